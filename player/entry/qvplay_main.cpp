// qvplay: the standalone player on the host. Plays ZUNDALE.QVR from the
// current directory (or the file named) on the audio device until a key is
// pressed, or, without a terminal, until standard input ends.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/terminal_input.h"
#include "platform/sdl/sdl_audio.h"
#include "player/qvplay.h"

namespace {

using qv::platform::HostDriver;
using qv::platform::Machine;
using qv::platform::SdlAudio;
using qv::platform::TerminalInput;

constexpr std::string_view USAGE =
    "usage: qvplay [-v] [FILE.QVR]\n"
    "Plays FILE.QVR (ZUNDALE.QVR in the current directory when none is named)\n"
    "until a key is pressed; without a terminal, until standard input ends.\n"
    "  -v, --verbose  name the audio device's format on standard error, and let\n"
    "                 the sound libraries say what they find\n"
    "  -h, --help     this text\n";

constexpr uint16_t ESC_KEY = 0x011B;

// The player's waits. The device starts with the first of them: by then
// the song is loaded and the engine started, so the audio thread never
// meets a machine being set up. Without a device no time would ever pass,
// so the wait ends at once and the caller reports the missing device.
class PlayerHost : public HostDriver {
public:
    PlayerHost(TerminalInput& input, SdlAudio* audio) : input_(input), audio_(audio) {}

    void idle(Machine& machine) override {
        if (!running(machine)) return;
        input_.idle(machine);
    }
    void waitVerticalRetrace(Machine& machine) override {
        if (!running(machine)) return;
        input_.waitVerticalRetrace(machine);
    }

private:
    bool running(Machine& machine) {
        if (audio_ == nullptr) {
            machine.keyboard.push(ESC_KEY);
            return false;
        }
        if (!started_) {
            audio_->start();
            started_ = true;
        }
        return true;
    }

    TerminalInput& input_;
    SdlAudio* audio_;
    bool started_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    std::string named;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
            return 0;
        }
        if (arg == "-v" || arg == "--verbose") {
            verbose = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "qvplay: unknown option '%s' (see qvplay --help)\n", argv[i]);
            return 2;
        } else if (!named.empty()) {
            std::fprintf(stderr, "qvplay: one song at a time (see qvplay --help)\n");
            return 2;
        } else {
            named = arg;
        }
    }

    // A named file is opened from its own directory, as DOS would.
    std::string directory;
    std::string fileName(qv::player::SONG_FILE_NAME);
    if (!named.empty()) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(named, ec);
        if (ec || !absolute.has_filename()) {
            std::fprintf(stderr, "qvplay: '%s' names no file\n", named.c_str());
            return 1;
        }
        directory = absolute.parent_path().string();
        fileName = absolute.filename().string();
    }

    Machine machine(qv::platform::MachineConfig{.startDirectory = directory},
                    std::make_unique<qv::platform::RecordingTextScreen>());
    TerminalInput input;  // before the audio thread exists: see its header
    std::string audioError;
    const std::unique_ptr<SdlAudio> audio = SdlAudio::open(machine, {.quietDrivers = !verbose}, audioError);
    if (audio && verbose) {
        const auto& f = audio->format();
        std::fprintf(stderr, "qvplay: audio driver %s, %d Hz, %d channels, %s, buffer %u frames\n", f.driver.c_str(),
                     f.rate, f.channels, f.sampleType.c_str(), unsigned{f.bufferFrames});
    }

    PlayerHost host(input, audio.get());
    machine.setDriver(&host);
    std::string error;
    const int code = qv::player::runPlayer(machine, fileName, error);
    machine.setDriver(nullptr);
    if (code != 0) {
        std::fprintf(stderr, "qvplay: %s\n", error.c_str());
        return code;
    }
    if (!audio) {
        std::fprintf(stderr, "qvplay: %s\n", audioError.c_str());
        return 1;
    }
    // Let the silence the stop wrote be heard before the device closes.
    audio->drain();
    return 0;
}
