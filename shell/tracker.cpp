#include "shell/tracker.h"

#include "arena/arena.h"

namespace qv {

int runTracker(ProgramState& state, const StartupPictures& pictures, const std::function<bool()>& endRequested) {
    const StartupResult started = runStartupServices(state, pictures);
    int code = 1;
    if (started == StartupResult::Ready) {
        while (!endRequested()) state.machine.idle();
        code = 0;
    }
    releaseArena(state);
    return code;
}

}  // namespace qv
