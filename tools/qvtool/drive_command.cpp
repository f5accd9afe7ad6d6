// qvtool drive: the tracker itself on the virtual machine, played by a
// script.

#include <cstdio>
#include <filesystem>
#include <string>

#include "arena/arena.h"
#include "platform/clock.h"
#include "shell/embedded_pictures.h"
#include "shell/tracker.h"
#include "tools/qvtool/commands.h"
#include "tools/qvtool/drive_script.h"
#include "tools/qvtool/input_files.h"
#include "tools/qvtool/options.h"
#include "tools/qvtool/song_play.h"

namespace qv::tool {

namespace {

// About how long the banner and the pictures take before the main screen.
constexpr unsigned STARTUP_FRAMES = 90;

constexpr const char* USAGE =
    "usage: qvtool drive SCRIPT [--shots DIR] [--arena-kb K]\n"
    "Runs the tracker on the virtual machine, fed by SCRIPT, one command a line:\n"
    "  key NAME       a letter, a digit, or Up Down Left Right Home End Insert Delete\n"
    "                 F1..F10 Escape Enter Backspace Space Tab PageUp\n"
    "  type TEXT      the characters of TEXT as keys\n"
    "  move X Y       the pointer to screen pixel (X, Y)\n"
    "  click X Y      left button there (rclick: right button); 3 frames pass after it\n"
    "  press X Y      hold the left button there; release lets it go\n"
    "  wait N         N frames of 1/70.086 s\n"
    "  shot NAME.png  the screen as the window shows it (320x200) into DIR\n"
    "  quit           end the run here, from whatever screen is open\n"
    "  close          as closing the window: a song in work is saved as QVRESCUE.QVR\n"
    "                 in the current directory first (an earlier one is kept: then\n"
    "                 QVRESC01.QVR, ...; exit code 3 when it cannot be saved)\n"
    "Lines starting with # are comments. The run ends at the end of the script (as quit),\n"
    "or when the tracker ends (QUIT answered OK); the exit code is the tracker's. Start-up\n"
    "takes about 90 frames: a script that ends sooner is an error. SCRIPT must be a regular\n"
    "file of at most 1 MiB.\n";

}  // namespace

int runDriveCommand(Arguments args) {
    std::string script;
    std::filesystem::path shots = ".";
    uint16_t arenaKb = 16'384;
    OptionReader reader("drive", USAGE, OptionReader::Refusal::WithHelp);
    reader.missingValueIsUnknown = true;  // so every value handed on is there
    reader.value("--shots",
                 [&](OptionReader::Value dir) {
                     shots = std::string(*dir);
                     return OptionReader::Problem();
                 })
        .number("--arena-kb", 80, 32'767, [&](uint32_t kb) { arenaKb = static_cast<uint16_t>(kb); })
        .positional({&script}, "one script only");
    if (const auto exit = reader.read(args)) return *exit;
    if (script.empty()) return reader.refuse("no script given");
    const platform::InputFileRead text = platform::readInputFile(script, SCRIPT_INPUT);
    if (!text.bytes) {
        std::fprintf(stderr, "qvtool drive: %s\n", text.error.c_str());
        return 1;
    }
    std::string error;
    auto commands = parseDriveScript(*text.bytes, error);
    if (!commands) {
        std::fprintf(stderr, "qvtool drive: %s:%s\n", script.c_str(), error.c_str());
        return 1;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(shots, ec)) {
        std::fprintf(stderr, "qvtool drive: no folder %s for the shots\n", shots.string().c_str());
        return 1;
    }

    platform::Machine machine(
        platform::MachineConfig{.xms = {.freeKb = static_cast<uint16_t>(arenaKb + ARENA_RESERVE_KB)}},
        std::make_unique<platform::RecordingTextScreen>());
    ProgramState state(machine);
    DriveHost host(std::move(*commands), shots);
    machine.setDriver(&host);
    const int code = runTracker(state, {embeddedMainPicture(), embeddedDialogPicture()},
                                [&] {
        if (!host.finished()) return HostEnd::None;
        return host.closed() ? HostEnd::WindowClosed : HostEnd::Quit;
    });
    machine.setDriver(nullptr);
    if (!host.error().empty()) {
        std::fprintf(stderr, "qvtool drive: %s\n", host.error().c_str());
        return code == 0 ? 1 : code;
    }
    if (code != 0) {
        // The tracker's start-up did not reach the main screen.
        const auto frames = static_cast<uint64_t>(double(machine.clock.now()) * platform::CLOCKS_PER_FRAME_DEN /
                                                  platform::CLOCKS_PER_FRAME_NUM);
        if (host.finished()) {
            std::fprintf(stderr,
                         "qvtool drive: %s: the script ended after %llu frames, before the tracker had started "
                         "(start-up takes about %u frames; begin with 'wait %u')\n",
                         script.c_str(), static_cast<unsigned long long>(frames), STARTUP_FRAMES,
                         STARTUP_FRAMES + 10);
        } else {
            std::fprintf(stderr, "qvtool drive: the tracker's start-up ended without reaching the main screen\n");
        }
    }
    return code;
}

}  // namespace qv::tool
