#include "platform/speaker.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"

namespace qv::platform {

namespace {
constexpr size_t CAPACITY = 1u << 20;
constexpr double DC_POLE = 0.999;  // about 8 Hz at 49,716 Hz
}  // namespace

Speaker::Speaker(IntervalTimer& timer) : timer_(timer) {
    timer_.beforeWrite = [this](uint64_t time) { renderUntil(time); };
}

uint8_t Speaker::in(uint16_t, uint64_t) {
    // Bits 0 to 3 read back as written; the status bits above are not used.
    return value_ & 0x0F;
}

void Speaker::out(uint16_t, uint8_t value, uint64_t time) {
    renderUntil(time);
    value_ = value;
    timer_.setGate(2, value & 1, time);
}

double Speaker::slotLevel(uint64_t slot) const {
    if (!(value_ & 2)) return 0.0;
    const uint64_t from = slot * SLOT_CLOCKS;
    return static_cast<double>(timer_.highClocks(2, from, from + SLOT_CLOCKS)) / SLOT_CLOCKS;
}

void Speaker::renderUntil(uint64_t time) {
    const uint64_t due = time / CLOCKS_PER_FM_SAMPLE;
    if (due <= rendered_) return;
    if (readPos_ > 0 && readPos_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(readPos_));
        readPos_ = 0;
    }
    for (; rendered_ < due; ++rendered_) {
        const double a = slotLevel(2 * rendered_);
        const double b = slotLevel(2 * rendered_ + 1);
        // Weights 1, 2, 2, 1 over four half-sample slots: a triangle-like
        // window two samples wide.
        const double level = (previousSlots_[0] + 2 * previousSlots_[1] + 2 * a + b) / 6.0;
        previousSlots_[0] = a;
        previousSlots_[1] = b;
        const double out = level - lastIn_ + DC_POLE * lastOut_;
        lastIn_ = level;
        lastOut_ = out;
        active_ = std::fabs(out) > 1e-4;
        if (buffered() < CAPACITY) {
            buffer_.push_back(static_cast<int16_t>(std::lround(std::clamp(out, -1.0, 1.0) * AMPLITUDE)));
        }
    }
}

size_t Speaker::drain(std::span<int16_t> out) {
    const size_t n = std::min(out.size(), buffered());
    std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(readPos_), n, out.begin());
    readPos_ += n;
    return n;
}

}  // namespace qv::platform
