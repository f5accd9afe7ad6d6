#pragma once
// The programmable interval timer (ports 0x40..0x43). Channel 0 drives the
// system-timer interrupt, channel 2 the speaker tone. Counts are worked out
// from the clock when asked, so the timer costs nothing between accesses:
// a channel loaded at time L with reload N has its output rise at L + kN and,
// in square-wave mode, counts down by two per input clock.

#include <array>
#include <cstdint>

#include "platform/pc.h"
#include <functional>

#include "platform/port_bus.h"

namespace qv::platform {

class IntervalTimer : public PortDevice {
public:

    // The BIOS leaves channel 0 in square-wave mode at 65,536, counting from
    // power-on; channel 2 waits for a count.
    IntervalTimer();

    void attach(PortBus& bus) { bus.attach(port::TIMER_CHANNEL0, port::TIMER_CONTROL, *this); }

    uint8_t in(uint16_t port, uint64_t time) override;
    void out(uint16_t port, uint8_t value, uint64_t time) override;

    // Channel 0: the reload value (1..65,536) and the first rise of its
    // output strictly after `time`; UINT64_MAX while it has no count.
    uint32_t reload(int channel) const { return channels_[channel].reload; }
    uint64_t nextRise(int channel, uint64_t time) const;
    // Rises of channel 0 in (from, to].
    uint64_t risesBetween(int channel, uint64_t from, uint64_t to) const;

    // Channel 2's gate (port 0x61 bit 0). Raising it restarts the count.
    void setGate(int channel, bool high, uint64_t time);

    // The channel's output on the clock cycle starting at `time`, and the
    // first clock after `time` where it changes (UINT64_MAX if never).
    bool output(int channel, uint64_t time) const;
    uint64_t nextOutputChange(int channel, uint64_t time) const;

    // The live count as a read of the data port would see it (16 bits).
    uint16_t count(int channel, uint64_t time) const;

    // Counts the changes to any channel's count, mode or gate: what was
    // worked out from the timer stays true while this is the same.
    uint64_t changes() const { return changes_; }

    // Called with the access time before any write reaches the timer, so a
    // listener (the speaker) can finish the waveform up to that moment.
    std::function<void(uint64_t)> beforeWrite;

private:
    struct Channel {
        uint8_t mode = 3;
        uint8_t access = 3;       // 1 low byte, 2 high byte, 3 low then high
        bool writeHigh = false;   // next data write is the high byte
        bool readHigh = false;    // next data read is the high byte
        bool latched = false;
        uint16_t latch = 0;
        uint8_t pendingLow = 0;
        bool counting = false;
        bool gate = true;
        uint32_t reload = 65'536;
        uint64_t start = 0;       // when the current count began
        // A count written while the channel runs takes over at the end of
        // the current period, so rewriting the same count keeps the tone.
        uint32_t pendingReload = 0;
        uint64_t pendingAt = 0;
    };
    struct Segment {
        bool running;
        uint64_t start;
        uint32_t reload;
    };
    void load(Channel& c, uint32_t value, uint64_t time);
    void settle(Channel& c, uint64_t time);
    // The count in force at `time`.
    static Segment segment(const Channel& c, uint64_t time);
    static uint64_t nextRiseIn(const Segment& s, uint64_t time);

    std::array<Channel, 3> channels_{};
    uint64_t changes_ = 0;
};

}  // namespace qv::platform
