#pragma once
// The one virtual clock, counted in the timer's input clocks. Every rate on
// the PC (timer ticks, FM samples, the display refresh) derives from the same
// crystal, so positions computed from it never drift against each other.

#include <cstdint>

#include "platform/pc.h"

namespace qv::platform {

class Clock {
public:
    uint64_t now() const { return now_; }
    void advance(uint64_t clocks) { now_ += clocks; }
    void advanceTo(uint64_t time) {
        if (time > now_) now_ = time;
    }

private:
    uint64_t now_ = 0;
};

// The display refresh against the timer's crystal / 12, exactly: frame k
// begins at the first clock at or after k x CLOCKS_PER_FRAME_NUM /
// CLOCKS_PER_FRAME_DEN.
constexpr uint64_t CLOCKS_PER_FRAME_NUM = CRYSTAL_HZ * DOTS_PER_LINE * LINES_PER_FRAME;
constexpr uint64_t CLOCKS_PER_FRAME_DEN = 12 * DOT_CLOCK_HZ;
static_assert(CLOCKS_PER_FRAME_NUM == 14'318'180ull * 800 * 449 && CLOCKS_PER_FRAME_DEN == 12ull * 25'175'000);

// The first frame boundary strictly after `time`.
uint64_t nextFrameBoundary(uint64_t time);

}  // namespace qv::platform
