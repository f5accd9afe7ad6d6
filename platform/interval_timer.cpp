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
    c.reload = value == 0 ? 65'536 : value;
    c.counting = true;
    c.start = time;
    c.changed = time;
}

uint8_t IntervalTimer::in(uint16_t port, uint64_t time) {
    if (port == CONTROL_PORT) return 0xFF;
    Channel& c = channels_[port - CHANNEL0_PORT];
    const uint16_t value = c.latched ? c.latch : count(port - CHANNEL0_PORT, time);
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
    if (port == CONTROL_PORT) {
        const int index = value >> 6;
        if (index == 3) return;  // read-back command: not used by anything here
        Channel& c = channels_[index];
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
        c.changed = time;
        return;
    }
    Channel& c = channels_[port - CHANNEL0_PORT];
    switch (c.access) {
    case 1: load(c, value, time); break;
    case 2: load(c, uint32_t{value} << 8, time); break;
    default:
        if (!c.writeHigh) {
            c.pendingLow = value;
            c.writeHigh = true;
        } else {
            load(c, uint32_t{value} << 8 | c.pendingLow, time);
            c.writeHigh = false;
        }
        break;
    }
}

uint64_t IntervalTimer::nextRise(int channel, uint64_t time) const {
    const Channel& c = channels_[channel];
    if (!running(c)) return std::numeric_limits<uint64_t>::max();
    if (time < c.start) return c.start + c.reload;
    return c.start + ((time - c.start) / c.reload + 1) * c.reload;
}

uint64_t IntervalTimer::risesBetween(int channel, uint64_t from, uint64_t to) const {
    const Channel& c = channels_[channel];
    if (!running(c) || to <= from) return 0;
    auto upTo = [&](uint64_t t) { return t < c.start ? 0 : (t - c.start) / c.reload; };
    return upTo(to) - upTo(from);
}

void IntervalTimer::setGate(int channel, bool high, uint64_t time) {
    Channel& c = channels_[channel];
    if (high != c.gate && beforeWrite) beforeWrite(time);
    if (high == c.gate) return;
    c.gate = high;
    c.changed = time;
    if (high) c.start = time;  // a rising gate reloads the count
}

bool IntervalTimer::output(int channel, uint64_t time) const {
    const Channel& c = channels_[channel];
    if (!running(c) || time < c.start) return true;  // square-wave output idles high
    return (time - c.start) % c.reload < (c.reload + 1) / 2;
}

uint64_t IntervalTimer::highClocks(int channel, uint64_t from, uint64_t to) const {
    if (to <= from) return 0;
    const Channel& c = channels_[channel];
    if (!running(c)) return to - from;
    const uint64_t high = (c.reload + 1) / 2;
    // High cycles in [start, t).
    auto upTo = [&](uint64_t t) -> uint64_t {
        if (t <= c.start) return t;  // idle high before the count began
        const uint64_t e = t - c.start;
        return c.start + e / c.reload * high + std::min<uint64_t>(e % c.reload, high);
    };
    return upTo(to) - upTo(from);
}

uint16_t IntervalTimer::count(int channel, uint64_t time) const {
    const Channel& c = channels_[channel];
    if (!running(c) || time < c.start) return static_cast<uint16_t>(c.reload);
    const uint64_t e = time - c.start;
    if (c.mode == 3 || c.mode == 7) {
        // Square wave: each half period counts the (even) reload down by two.
        const uint32_t even = c.reload & ~1u;
        const uint32_t half = std::max<uint32_t>(even / 2, 1);
        return static_cast<uint16_t>(even - 2 * (e % c.reload % half));
    }
    return static_cast<uint16_t>(c.reload - e % c.reload);
}

}  // namespace qv::platform
