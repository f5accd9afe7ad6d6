#pragma once
// The tracker as a program, whatever host it runs on: the window on the
// desktop, a script in qvtool drive, a test. The host says when and how the
// run should end.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "state/program_state.h"
#include "shell/startup_services.h"

namespace qv {

enum class HostEnd {
    None,          // go on
    Quit,          // the user ended the tracker as QUIT does
    WindowClosed,  // the window went away (or the system asked the program to end)
    HungUp,        // the terminal that started the tracker went away (SIGHUP)
    DisplayLost,   // the connection to the display is gone
};
// Every end but None and Quit saves a song in work first (the rescue).

inline constexpr std::string_view RESCUE_FILE_NAME = "QVRESCUE.QVR";
// Later rescues beside an earlier one: QVRESC01.QVR to QVRESC99.QVR.
inline constexpr int RESCUE_NAMES = 100;
std::string rescueFileName(int n);

// The exit code when the run ended with a song in work that no place took.
inline constexpr int EXIT_RESCUE_FAILED = 3;

// Start-up, then the main screen until the host ends the run. Returns the
// exit code: 0 after a normal end, 1 when start-up refused to run,
// EXIT_RESCUE_FAILED. rescueFallbacks: host directories for the rescue when
// the current directory takes no file, tried in order.
int runTracker(ProgramState& state, const StartupPictures& pictures, const std::function<HostEnd()>& hostEnd,
               const std::vector<std::string>& rescueFallbacks = {});

// Saves a song in work under the first rescue name that names no file yet:
// in the current directory, else in the first of `fallbacks` that takes
// it. Standard error says why (`end`), under which name and where. False
// when there was a song and no place took it.
bool rescueSong(ProgramState& state, HostEnd end, const std::vector<std::string>& fallbacks);

// For a host that finds its display gone inside one of the program's waits,
// where the run cannot unwind (the process ends right after): the rescue of
// a run past start-up, at most once. Gives the exit code the process should
// end with: 0, EXIT_RESCUE_FAILED, or 1 outside such a run.
int rescueNow(ProgramState& state, HostEnd end, const std::vector<std::string>& fallbacks);

// Whether the song holds anything a fresh start-up would not: a name,
// order entries, instruments, notes or changed settings.
bool songHasContent(ProgramState& state);

}  // namespace qv
