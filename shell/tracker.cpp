#include "shell/tracker.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "arena/arena.h"
#include "dos/file_services.h"
#include "editors/status_panel.h"
#include "shell/main_menu.h"
#include "song/song_file.h"
#include "song/song_image.h"

namespace qv {

namespace {

bool anyByteSet(ProgramState& state, uint32_t address, uint32_t count) {
    const auto bytes = state.memory().bytes(address, count);
    for (uint8_t b : bytes) {
        if (b != 0) return true;
    }
    return false;
}

std::string_view reasonOf(HostEnd end) {
    switch (end) {
        case HostEnd::HungUp: return "the terminal hung up";
        case HostEnd::DisplayLost: return "the display connection was lost";
        default: return "the window was closed";
    }
}

// A DOS status line for the terminal: its one non-ASCII sign (N°) in
// UTF-8, any other high byte as '?'.
std::string forTerminal(std::string_view dosText) {
    std::string out;
    for (const char c : dosText) {
        const auto b = static_cast<unsigned char>(c);
        out += b == 0xF8 ? std::string("\xC2\xB0") : b >= 0x80 || b < 0x20 ? std::string("?") : std::string(1, c);
    }
    return out;
}

// A name that opens, or is a directory, is an earlier file: never replaced.
bool nameTaken(ProgramState& state, const std::string& name) {
    state.statusMessage.clear();
    probeFile(state, name);
    return state.statusMessage.empty() || state.statusMessage == errorMessage(ERROR_PERMISSION_DENIED);
}

// The first free rescue name in `directory` (a DOS path ending in a
// separator, or empty for the current directory) takes the song; the name
// saved under, else empty with `why` saying what stopped it.
std::string saveUnderFreeName(ProgramState& state, const std::string& directory, std::string& why) {
    why = "all " + std::to_string(RESCUE_NAMES) + " rescue names are taken";
    for (int n = 0; n < RESCUE_NAMES; ++n) {
        const std::string name = directory + rescueFileName(n);
        if (nameTaken(state, name)) continue;
        if (saveNewSongFile(state, name)) return name;
        // Taken since the look (another tracker's rescue): the next name.
        const std::string error = state.statusMessage;
        if (nameTaken(state, name)) continue;
        why = forTerminal(error);
        return {};
    }
    return {};
}

// Exactly one rescue per run, whichever way the run ends.
std::atomic<ProgramState*> runningTracker{nullptr};

}  // namespace

std::string rescueFileName(int n) {
    if (n <= 0) return std::string(RESCUE_FILE_NAME);
    const char digits[] = {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10), '\0'};
    return std::string("QVRESC") + digits + ".QVR";
}

bool rescueSong(ProgramState& state, HostEnd end, const std::vector<std::string>& fallbacks) {
    if (!songHasContent(state)) return true;
    const DosText kept = state.statusMessage;
    auto& dos = state.machine.dos;
    const std::string here = dos.hostPath(".").value_or("the current directory");
    std::string failures;
    std::string saved;
    std::string why;
    saved = saveUnderFreeName(state, "", why);
    if (saved.empty()) failures = here + ": " + why;
    for (size_t i = 0; saved.empty() && i < fallbacks.size(); ++i) {
        if (fallbacks[i].empty() || fallbacks[i] == here) continue;
        saved = saveUnderFreeName(state, fallbacks[i] + (fallbacks[i].back() == '/' ? "" : "/"), why);
        if (saved.empty()) failures += "; " + fallbacks[i] + ": " + why;
    }
    state.statusMessage = kept;
    const std::string reason(reasonOf(end));
    if (saved.empty()) {
        std::fprintf(stderr, "qvrxa2_2: %s and the song could NOT be saved (%s)\n", reason.c_str(), failures.c_str());
        return false;
    }
    const std::string path = dos.hostPath(saved).value_or(saved);
    const bool earlier = path.substr(path.rfind('/') + 1) != RESCUE_FILE_NAME;
    std::fprintf(stderr, "qvrxa2_2: %s; the song was saved as %s%s%s\n", reason.c_str(), path.c_str(),
                 earlier ? " (earlier rescue files are kept)" : "",
                 failures.empty() ? "" : (" because the current directory took no file (" + failures + ")").c_str());
    return true;
}

int rescueNow(ProgramState& state, HostEnd end, const std::vector<std::string>& fallbacks) {
    ProgramState* running = &state;
    if (!runningTracker.compare_exchange_strong(running, nullptr)) return 1;
    return rescueSong(state, end, fallbacks) ? 0 : EXIT_RESCUE_FAILED;
}

bool songHasContent(ProgramState& state) {
    const SongSettings fresh;
    const SongSettings& s = state.song;
    if (s.channelCount != fresh.channelCount || s.patternCount != fresh.patternCount ||
        s.songLength != fresh.songLength || s.restartPosition != fresh.restartPosition ||
        s.instrumentCount != fresh.instrumentCount) {
        return true;
    }
    const uint32_t header = HEADER_SPARE_OFFSET + INSTRUMENT_RECORD_BYTES * uint32_t(std::max<int16_t>(s.instrumentCount, 1));
    return anyByteSet(state, state.arena.songBase, header) ||
           anyByteSet(state, state.arena.patternBase, state.songPlace().patternBytes() * uint32_t(std::max<int16_t>(s.patternCount, 1)));
}

int runTracker(ProgramState& state, const StartupPictures& pictures, const std::function<HostEnd()>& hostEnd,
               const std::vector<std::string>& rescueFallbacks) {
    int code = 1;
    try {
        if (runStartupServices(state, pictures) == StartupResult::Ready) {
            code = 0;
            runningTracker = &state;
            refreshStatusPanel(state);
            runMainMenu(state);
        }
    } catch (const platform::RunEnded&) {
        // Play control has stopped the engine on its way out.
        const HostEnd end = hostEnd();
        ProgramState* running = &state;
        if (code == 0 && end != HostEnd::None && end != HostEnd::Quit &&
            runningTracker.compare_exchange_strong(running, nullptr)) {
            // The run is over for the host too: a display going away must not
            // be looked at again in the middle of the save.
            platform::HostDriver* const driver = state.machine.driver();
            state.machine.setDriver(nullptr);
            if (!rescueSong(state, end, rescueFallbacks)) code = EXIT_RESCUE_FAILED;
            state.machine.setDriver(driver);
        }
    }
    ProgramState* running = &state;
    runningTracker.compare_exchange_strong(running, nullptr);
    releaseArena(state);
    return code;
}

}  // namespace qv
