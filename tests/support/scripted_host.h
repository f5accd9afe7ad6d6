#pragma once
// The window and the user on the virtual machine, as a test wants them: each
// wait lets a set amount of time pass, the test's hooks look at the machine
// before or after it, a script of user actions is played one at a time
// whenever the program idles with no key waiting, keys land at given frames,
// and the run ends after so many frames or idles or at a given clock.
//
// It is the machine's driver for as long as it lives, so it must be
// declared after the machine.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>

#include "platform/machine.h"

namespace qv::test {

class ScriptedHost : public platform::HostDriver {
public:
    using Action = std::function<void(platform::Machine&)>;

    explicit ScriptedHost(platform::Machine& machine);
    ~ScriptedHost() override;
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    // How far an idle moves the clock; 0 leaves it where it is.
    uint64_t idleClocks = 1'000;
    // How far a retrace moves it: to the next frame boundary unless set; 0
    // leaves it where it is.
    std::optional<uint64_t> retraceClocks;

    // The test's looks, on either side of the time a wait lets pass.
    Action beforeIdle, afterIdle;
    Action beforeRetrace, afterRetrace;

    // The user: the next action is taken when the program idles with no key
    // waiting, after beforeIdle.
    std::deque<Action> script;
    // An idle with the script used up ends the run: the user walks away
    // from a program that still waits.
    bool endWhenScriptRunsOut = false;
    // Keys pressed at the retrace that completes the given frame, after
    // afterRetrace.
    std::map<int, uint16_t> keyAtFrame;

    // Waits seen so far.
    int frames = 0;
    int idles = 0;

    // The run ends (the next wait throws RunEnded) once any of these is reached.
    int endAfterFrames = -1;  // negative: never
    int endAfterIdles = -1;   // negative: never
    uint64_t endAtClock = UINT64_MAX;

    void idle(platform::Machine& machine) override;
    void waitVerticalRetrace(platform::Machine& machine) override;
    bool endRequested() const override;

private:
    platform::Machine& machine_;
};

}  // namespace qv::test
