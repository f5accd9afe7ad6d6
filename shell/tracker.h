#pragma once
// The tracker as a program, whatever host it runs on: the window on the
// desktop, a script in qvtool drive, a test. The host says when and how the
// run should end.

#include <functional>

#include "state/program_state.h"
#include "shell/startup_services.h"

namespace qv {

enum class HostEnd {
    None,          // go on
    Quit,          // the user ended the tracker as QUIT does
    WindowClosed,  // the window went away: a song in work is saved first
};

inline constexpr std::string_view RESCUE_FILE_NAME = "QVRESCUE.QVR";

// Start-up, then the main screen until the host ends the run. Returns the
// exit code: 0 after a normal end, 1 when start-up refused to run.
int runTracker(ProgramState& state, const StartupPictures& pictures, const std::function<HostEnd()>& hostEnd);

// Whether the song holds anything a fresh start-up would not: a name,
// order entries, instruments, notes or changed settings.
bool songHasContent(ProgramState& state);

}  // namespace qv
