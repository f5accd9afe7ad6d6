// The tracker's entry point on the host: the window as the machine's
// display and input, the audio device as its time and sound, then the
// start-up and the main menu until QUIT. Closing the window, a signal to end
// or a lost display ends the run from whatever screen is open (a song in
// work is saved first).

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/user_places.h"
#include "platform/machine.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_window.h"
#include "shell/embedded_pictures.h"
#include "state/program_state.h"
#include "shell/tracker.h"

namespace {

using qv::platform::Machine;
using qv::platform::SdlAudio;
using qv::platform::SdlWindow;

constexpr std::string_view USAGE =
    "usage: qvrxa2_2\n"
    "The QUORVANEX tracker in a window; QUIT (or Q) ends it. Closing the window,\n"
    "SIGTERM, SIGINT, SIGHUP (the terminal closed) or losing the display end it too,\n"
    "after saving a song in work as QVRESCUE.QVR here (an earlier one is kept: then\n"
    "QVRESC01.QVR, ...), or where this directory takes no file, in $HOME or $TMPDIR\n"
    "(else /tmp); standard error says where. Exit code 3: no place took the song.\n"
    "  -h, --help  this text\n";

// The window as the machine's host, with the close button ending the run
// out of any wait.
class WindowHost final : public qv::platform::HostDriver {
public:
    explicit WindowHost(SdlWindow& window) : window_(window) {}
    void idle(Machine& machine) override { window_.idle(machine); }
    void waitVerticalRetrace(Machine& machine) override { window_.waitVerticalRetrace(machine); }
    void keepAlive(Machine& machine) override { window_.keepAlive(machine); }
    bool endRequested() const override { return window_.quitRequested(); }

private:
    SdlWindow& window_;
};

}  // namespace

int main(int argc, char** argv) {
    // The tracker takes no arguments; a stray one (a launcher's file name)
    // does not stop it from starting.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
            return 0;
        }
    }
    if (argc > 1) std::fprintf(stderr, "qvrxa2_2: arguments are not used (see qvrxa2_2 --help)\n");

    Machine machine;
    qv::ProgramState state(machine);

    std::string error;
    const std::unique_ptr<SdlWindow> window = SdlWindow::open(machine, {}, error);
    if (!window) {
        std::fprintf(stderr, "qvrxa2_2: %s\n", error.c_str());
        return 1;
    }
    std::string audioError;
    const std::unique_ptr<SdlAudio> audio = SdlAudio::open(machine, {}, audioError);
    if (audio) {
        audio->start();
    } else {
        // Silent, but the time still runs: the window moves the clock.
        std::fprintf(stderr, "qvrxa2_2: no sound: %s\n", audioError.c_str());
        window->setRunsClock(true);
    }
    WindowHost host(*window);
    machine.setDriver(&host);

    const std::vector<std::string> fallbacks = qv::platform::fallbackDirectories();
    window->onDisplayLost([&] {
        // The waits would go back to the display; the sound stops where it is.
        machine.setDriver(nullptr);
        qv::platform::MachineHeld held(machine.interrupts);
        return qv::rescueNow(state, qv::HostEnd::DisplayLost, fallbacks);
    });
    const int code = qv::runTracker(
        state, {qv::embeddedMainPicture(), qv::embeddedDialogPicture()},
        [&] {
            if (SdlWindow::hungUp()) return qv::HostEnd::HungUp;
            return window->quitRequested() ? qv::HostEnd::WindowClosed : qv::HostEnd::None;
        },
        fallbacks);
    machine.setDriver(nullptr);
    return code;
}
