#include "shell/tracker.h"

#include <algorithm>
#include <cstdio>

#include "arena/arena.h"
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

// Closing the window must not lose work: the song goes to the current
// directory first, and the terminal says where.
void rescueSong(ProgramState& state) {
    if (!songHasContent(state)) return;
    if (saveSongFile(state, RESCUE_FILE_NAME)) {
        std::fprintf(stderr, "qvrxa2_2: the window was closed; the song was saved as %s in the current directory\n",
                     RESCUE_FILE_NAME.data());
    } else {
        std::fprintf(stderr, "qvrxa2_2: the window was closed and the song could NOT be saved as %s (%s)\n",
                     RESCUE_FILE_NAME.data(), state.statusMessage.c_str());
    }
}

}  // namespace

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

int runTracker(ProgramState& state, const StartupPictures& pictures, const std::function<HostEnd()>& hostEnd) {
    int code = 1;
    try {
        if (runStartupServices(state, pictures) == StartupResult::Ready) {
            code = 0;
            refreshStatusPanel(state);
            runMainMenu(state);
        }
    } catch (const platform::RunEnded&) {
        // Play control has stopped the engine on its way out.
        if (code == 0 && hostEnd() == HostEnd::WindowClosed) rescueSong(state);
    }
    releaseArena(state);
    return code;
}

}  // namespace qv
