#pragma once
// "Interrupts disabled". Program code brackets its critical sections with
// disable()/enable() (CLI ... STI); the machine takes an interrupt only while
// the flag is clear of every such bracket. The same recursive mutex keeps
// the machine to one thread at a time: on the real-time back end the audio
// thread runs the timer ticks while the foreground runs the program, and
// every port access, every tick and every CLI section holds it.

#include <cstdint>
#include <functional>
#include <mutex>

namespace qv::platform {

class InterruptLock {
public:
    void disable() {
        mutex_.lock();
        ++depth_;
    }
    void enable() {
        if (--depth_ == 0 && onEnabled) onEnabled();
        mutex_.unlock();
    }
    // Whether an interrupt may be taken now. Ask only while holding the lock.
    bool enabled() const { return depth_ == 0; }

    // Exclusion without touching the interrupt flag.
    void lockMachine() { mutex_.lock(); }
    void unlockMachine() { mutex_.unlock(); }

    // What the processor does on entering and leaving a handler: the flag is
    // cleared, and IRET sets it again.
    void enterHandler() { ++depth_; }
    void leaveHandler() { --depth_; }

    // Run on the STI that leaves the last bracket: an interrupt that waited
    // is taken there.
    std::function<void()> onEnabled;

private:
    std::recursive_mutex mutex_;
    uint32_t depth_ = 0;
};

// Scoped CLI ... STI.
class InterruptsDisabled {
public:
    explicit InterruptsDisabled(InterruptLock& lock) : lock_(lock) { lock_.disable(); }
    ~InterruptsDisabled() { lock_.enable(); }
    InterruptsDisabled(const InterruptsDisabled&) = delete;
    InterruptsDisabled& operator=(const InterruptsDisabled&) = delete;

private:
    InterruptLock& lock_;
};

// Scoped hold on the machine, for a back end's thread.
class MachineHeld {
public:
    explicit MachineHeld(InterruptLock& lock) : lock_(lock) { lock_.lockMachine(); }
    ~MachineHeld() { lock_.unlockMachine(); }
    MachineHeld(const MachineHeld&) = delete;
    MachineHeld& operator=(const MachineHeld&) = delete;

private:
    InterruptLock& lock_;
};

}  // namespace qv::platform
