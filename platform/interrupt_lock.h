#pragma once
// "Interrupts disabled". Program code brackets its critical sections with
// disable()/enable() (CLI ... STI); the machine takes an interrupt only while
// the flag is clear of every such bracket. The same recursive mutex keeps
// the machine to one thread at a time: on the real-time back end the audio
// thread runs the timer ticks while the foreground runs the program, and
// every port access, every tick and every CLI section holds it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace qv::platform {

class InterruptLock {
public:
    void disable() {
        acquire();
        ++depth_;
    }
    void enable() {
        if (--depth_ == 0 && onEnabled) onEnabled();
        release();
    }
    // Whether an interrupt may be taken now. Ask only while holding the lock.
    bool enabled() const { return depth_ == 0; }

    // Exclusion without touching the interrupt flag.
    void lockMachine() { acquire(); }
    void unlockMachine() { release(); }

    // What the processor does on entering and leaving a handler: the flag is
    // cleared, and IRET sets it again.
    void enterHandler() { ++depth_; }
    void leaveHandler() { --depth_; }

    // Run on the STI that leaves the last bracket: an interrupt that waited
    // is taken there.
    std::function<void()> onEnabled;

private:
    // Recursive. The holder takes it again by counting, without a call
    // into the mutex: every port access does, twice per FM register
    // write, inside a tick that already holds it. Only the holder ever
    // finds its own id in owner_, so relaxed order is enough.
    void acquire() {
        const std::thread::id me = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) != me) {
            mutex_.lock();
            owner_.store(me, std::memory_order_relaxed);
        }
        ++holds_;
    }
    void release() {
        if (--holds_ == 0) {
            owner_.store(std::thread::id{}, std::memory_order_relaxed);
            mutex_.unlock();
        }
    }

    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    uint32_t holds_ = 0;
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
