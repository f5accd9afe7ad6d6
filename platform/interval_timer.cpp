#include "platform/interval_timer.h"

#include <algorithm>
#include <limits>

namespace qv::platform {

IntervalTimer::IntervalTimer() {
    channels_[0].counting = true;
    channels_[1].counting = true;
    channels_[1].reload = 18;  // memory refresh; nothing here listens to it
}

void IntervalTimer::load(Channel& c, uint32_t value, uint64_t time) {
    const uint32_t reload = value == 0 ? 65'536 : value;
    c.writeHigh = false;
    if (c.counting && c.gate && (c.mode == 2 || c.mode == 3)) {
        if (c.pendingReload == 0 && reload == c.reload) return;
        c.pendingReload = reload;
        c.pendingAt = nextRiseIn(segment(c, time), time);
        return;
    }
    c.reload = reload;
    c.pendingReload = 0;
    c.counting = true;
    c.start = time;
}

void IntervalTimer::settle(Channel& c, uint64_t time) {
    if (c.pendingReload != 0 && time >= c.pendingAt) {
        c.start = c.pendingAt;
        c.reload = c.pendingReload;
        c.pendingReload = 0;
    }
}

IntervalTimer::Segment IntervalTimer::segment(const Channel& c, uint64_t time) {
    if (c.pendingReload != 0 && time >= c.pendingAt) return {true, c.pendingAt, c.pendingReload};
    return {c.counting && c.gate, c.start, c.reload};
}

uint64_t IntervalTimer::nextRiseIn(const Segment& s, uint64_t time) {
    if (!s.running) return std::numeric_limits<uint64_t>::max();
    if (time < s.start) return s.start + s.reload;
    return s.start + ((time - s.start) / s.reload + 1) * s.reload;
}

uint8_t IntervalTimer::in(uint16_t port, uint64_t time) {
    if (port == port::TIMER_CONTROL) return 0xFF;
    Channel& c = channels_[port - port::TIMER_CHANNEL0];
    settle(c, time);
    const uint16_t value = c.latched ? c.latch : count(port - port::TIMER_CHANNEL0, time);
    uint8_t byte = 0;
    switch (c.access) {
    case 1: byte = static_cast<uint8_t>(value); c.latched = false; break;
    case 2: byte = static_cast<uint8_t>(value >> 8); c.latched = false; break;
    default:
        byte = c.readHigh ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
        if (c.readHigh) c.latched = false;
        c.readHigh = !c.readHigh;
        break;
    }
    return byte;
}

void IntervalTimer::out(uint16_t port, uint8_t value, uint64_t time) {
    if (beforeWrite) beforeWrite(time);
    ++changes_;
    if (port == port::TIMER_CONTROL) {
        const int index = value >> 6;
        if (index == 3) return;  // read-back command: not used by anything here
        Channel& c = channels_[index];
        settle(c, time);
        const uint8_t access = (value >> 4) & 3;
        if (access == 0) {  // counter latch
            if (!c.latched) {
                c.latch = count(index, time);
                c.latched = true;
            }
            return;
        }
        c.access = access;
        c.mode = (value >> 1) & 7;
        c.writeHigh = false;
        c.readHigh = false;
        c.latched = false;
        // A new mode holds the counter until its count is written.
        c.counting = false;
        c.pendingReload = 0;
        return;
    }
    Channel& c = channels_[port - port::TIMER_CHANNEL0];
    settle(c, time);
    switch (c.access) {
    case 1: load(c, value, time); break;
    case 2: load(c, uint32_t{value} << 8, time); break;
    default:
        if (!c.writeHigh) {
            c.pendingLow = value;
            c.writeHigh = true;
        } else {
            load(c, uint32_t{value} << 8 | c.pendingLow, time);
        }
        break;
    }
}

uint64_t IntervalTimer::nextRise(int channel, uint64_t time) const {
    const Channel& c = channels_[channel];
    const uint64_t rise = nextRiseIn(segment(c, time), time);
    // The switch to a pending count is itself a rise.
    if (c.pendingReload != 0 && time < c.pendingAt) return std::min(rise, c.pendingAt);
    return rise;
}

uint64_t IntervalTimer::risesBetween(int channel, uint64_t from, uint64_t to) const {
    if (to <= from) return 0;
    const Channel& c = channels_[channel];
    auto count = [](const Segment& s, uint64_t a, uint64_t b) -> uint64_t {
        if (!s.running) return 0;
        auto upTo = [&](uint64_t t) { return t < s.start ? 0 : (t - s.start) / s.reload; };
        return upTo(b) - upTo(a);
    };
    if (c.pendingReload != 0 && from < c.pendingAt && c.pendingAt <= to) {
        // Rises of the old count up to the switch (which is one), then the new.
        return count(segment(c, from), from, c.pendingAt) + count(segment(c, c.pendingAt), c.pendingAt, to);
    }
    return count(segment(c, to), from, to);
}

void IntervalTimer::setGate(int channel, bool high, uint64_t time) {
    Channel& c = channels_[channel];
    if (high != c.gate && beforeWrite) beforeWrite(time);
    settle(c, time);
    if (high == c.gate) return;
    ++changes_;
    c.gate = high;
    if (high) {
        c.start = time;  // a rising gate reloads the count
        c.pendingReload = 0;
    }
}

bool IntervalTimer::output(int channel, uint64_t time) const {
    const Segment s = segment(channels_[channel], time);
    if (!s.running || time < s.start) return true;  // square-wave output idles high
    return (time - s.start) % s.reload < (s.reload + 1) / 2;
}

uint64_t IntervalTimer::nextOutputChange(int channel, uint64_t time) const {
    const Channel& c = channels_[channel];
    const Segment s = segment(c, time);
    uint64_t next = std::numeric_limits<uint64_t>::max();
    if (s.running && s.reload > 1) {
        if (time < s.start) {
            next = s.start + (s.reload + 1) / 2;
        } else {
            const uint64_t period = s.start + (time - s.start) / s.reload * s.reload;
            const uint64_t fall = period + (s.reload + 1) / 2;
            next = time < fall ? fall : period + s.reload;
        }
    }
    if (c.pendingReload != 0 && time < c.pendingAt) next = std::min(next, c.pendingAt);
    return next;
}

uint16_t IntervalTimer::count(int channel, uint64_t time) const {
    const Channel& c = channels_[channel];
    const Segment s = segment(c, time);
    if (!s.running || time < s.start) return static_cast<uint16_t>(s.reload);
    const uint64_t e = time - s.start;
    if (c.mode == 3 || c.mode == 7) {
        // Square wave: each half period counts the (even) reload down by two.
        const uint32_t even = s.reload & ~1u;
        const uint32_t half = std::max<uint32_t>(even / 2, 1);
        return static_cast<uint16_t>(even - 2 * (e % s.reload % half));
    }
    return static_cast<uint16_t>(s.reload - e % s.reload);
}

}  // namespace qv::platform
