#pragma once
// The tracker as a program, whatever host it runs on: the window on the
// desktop, a script in qvtool drive, a test. The host decides when the run
// should end (the window closed, the script done).

#include <functional>

#include "shell/program_state.h"
#include "song/startup_services.h"

namespace qv {

// Start-up, then the main screen until `endRequested` says so. Returns the
// exit code: 0 after a normal end, 1 when start-up refused to run.
int runTracker(ProgramState& state, const StartupPictures& pictures, const std::function<bool()>& endRequested);

}  // namespace qv
