#include "support/scripted_host.h"

namespace qv::test {

ScriptedHost::ScriptedHost(platform::Machine& machine) : machine_(machine) { machine_.setDriver(this); }

ScriptedHost::~ScriptedHost() { machine_.setDriver(nullptr); }

void ScriptedHost::idle(platform::Machine& machine) {
    if (endWhenScriptRunsOut && script.empty()) throw platform::RunEnded{};
    if (beforeIdle) beforeIdle(machine);
    if (!script.empty() && !machine.keyboard.available()) {
        // Off the script before it runs, so an action may add to it.
        Action action = std::move(script.front());
        script.pop_front();
        action(machine);
    }
    // 0 runs nothing at all: even run(0) would take the interrupts due now.
    if (idleClocks) machine.run(idleClocks);
    if (afterIdle) afterIdle(machine);
    ++idles;
}

void ScriptedHost::waitVerticalRetrace(platform::Machine& machine) {
    if (beforeRetrace) beforeRetrace(machine);
    if (!retraceClocks) {
        machine.runUntil(platform::nextFrameBoundary(machine.clock.now()));
    } else if (*retraceClocks) {
        machine.run(*retraceClocks);
    }
    ++frames;
    if (afterRetrace) afterRetrace(machine);
    if (auto key = keyAtFrame.find(frames); key != keyAtFrame.end()) machine.keyboard.push(key->second);
}

bool ScriptedHost::endRequested() const {
    return (endAfterFrames >= 0 && frames >= endAfterFrames) || (endAfterIdles >= 0 && idles >= endAfterIdles) ||
           machine_.clock.now() >= endAtClock;
}

}  // namespace qv::test
