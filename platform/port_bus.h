#pragma once
// The I/O port space. Devices register for the ports they decode; an access
// to a port nobody decodes reads FFh (a floating ISA bus) and writes nowhere.
// Each access costs bus time on the clock, so a program that polls a port
// always sees time pass.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.h"
#include "platform/interrupt_lock.h"

namespace qv::platform {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t in(uint16_t port, uint64_t time) = 0;
    virtual void out(uint16_t port, uint8_t value, uint64_t time) = 0;
};

class PortBus {
public:
    // Roughly one ISA I/O cycle (about 1 us) in timer clocks.
    static constexpr uint64_t CLOCKS_PER_ACCESS = 1;

    explicit PortBus(Clock& clock);

    // A device whose accesses can make no interrupt due (`quiet`) lets the
    // bus leave out afterAccess while interrupts are off and the clock is
    // before quietUntil.
    void attach(uint16_t first, uint16_t last, PortDevice& device, bool quiet = false);
    void detach(PortDevice& device);

    // Inline: the replay engine makes two of these for every FM register
    // it writes, and a call with its frame costs about as much as the
    // access.
    [[gnu::always_inline]] uint8_t in(uint16_t port) {
        const Guarded held(lock);
        clock_.advance(CLOCKS_PER_ACCESS);
        const Slot& slot = slots_[port];
        const uint8_t value = slot.device ? slot.device->in(port, clock_.now()) : 0xFF;
        afterDevice(slot, port, value, false);
        return value;
    }
    [[gnu::always_inline]] void out(uint16_t port, uint8_t value) {
        const Guarded held(lock);
        clock_.advance(CLOCKS_PER_ACCESS);
        const Slot& slot = slots_[port];
        if (slot.device) slot.device->out(port, value, clock_.now());
        afterDevice(slot, port, value, true);
    }

    // Sees every access after the device did (tools log port writes, tests
    // count status reads). Reads report the value returned.
    std::function<void(uint16_t port, uint8_t value, bool isWrite, uint64_t time)> observer;
    // Runs after every access: the machine takes interrupts that fell due.
    std::function<void()> afterAccess;
    // Before this time nothing falls due on its own (the machine's next
    // timer rise, as the timer stands): with interrupts off, an access to
    // a quiet device then has nothing for afterAccess to do.
    uint64_t quietUntil = 0;
    // Held around every access when set (the machine's lock).
    InterruptLock* lock = nullptr;

private:
    struct Guarded {
        explicit Guarded(InterruptLock* lock) : lock(lock) {
            if (lock) lock->lockMachine();
        }
        ~Guarded() {
            if (lock) lock->unlockMachine();
        }
        Guarded(const Guarded&) = delete;
        Guarded& operator=(const Guarded&) = delete;
        InterruptLock* lock;
    };
    struct Slot {
        PortDevice* device = nullptr;
        bool quiet = false;
    };
    bool skipsAfterAccess(const Slot& slot) const {
        return slot.quiet && lock && !lock->enabled() && clock_.now() < quietUntil;
    }
    [[gnu::always_inline]] void afterDevice(const Slot& slot, uint16_t port, uint8_t value, bool isWrite) {
        if (observer) observer(port, value, isWrite, clock_.now());
        if (afterAccess && !skipsAfterAccess(slot)) afterAccess();
    }

    Clock& clock_;
    std::vector<Slot> slots_;  // one per port
};

// A device that remembers every access, for tests and register logs.
class RecordingPortDevice : public PortDevice {
public:
    struct Access {
        uint64_t time;
        uint16_t port;
        uint8_t value;
        bool isWrite;
        bool operator==(const Access&) const = default;
    };

    uint8_t in(uint16_t port, uint64_t time) override;
    void out(uint16_t port, uint8_t value, uint64_t time) override;

    // What reads return, per port (FFh where nothing was set).
    void setReadValue(uint16_t port, uint8_t value);

    std::vector<Access> accesses;

private:
    std::vector<std::pair<uint16_t, uint8_t>> readValues_;
};

}  // namespace qv::platform
