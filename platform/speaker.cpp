#include "platform/speaker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv::platform {

namespace {
constexpr size_t CAPACITY = 1u << 20;
constexpr double DC_POLE = 0.999;      // about 8 Hz at 49,716 Hz
constexpr double CUTOFF_HZ = 15'000.0;  // well below the 24,858 Hz the samples can hold
}  // namespace

Speaker::Speaker(IntervalTimer& timer) : timer_(timer), queue_(CAPACITY) {
    timer_.beforeWrite = [this](uint64_t time) { renderUntil(time); };
    // Blackman-windowed sinc over the window, normalised to unit gain, kept
    // as prefix sums so a run of equal clocks costs one subtraction.
    std::array<double, WINDOW_CLOCKS> taps{};
    const double fc = CUTOFF_HZ / TIMER_INPUT_HZ;
    double total = 0;
    for (uint32_t i = 0; i < WINDOW_CLOCKS; ++i) {
        const double x = i + 0.5 - WINDOW_CLOCKS / 2.0;
        const double sinc = x == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * x) / (std::numbers::pi * x);
        const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / WINDOW_CLOCKS) +
                         0.08 * std::cos(4 * std::numbers::pi * (i + 0.5) / WINDOW_CLOCKS);
        taps[i] = sinc * w;
        total += taps[i];
    }
    for (uint32_t i = 0; i < WINDOW_CLOCKS; ++i) kernelSum_[i + 1] = kernelSum_[i] + taps[i] / total;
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

bool Speaker::level(uint64_t time) const { return (value_ & 2) && timer_.output(2, time); }

void Speaker::traceUntil(uint64_t time) {
    uint64_t t = traced_;
    if (t >= time) return;
    if (level(t) != tracedLevel_) edges_.push_back({t, !tracedLevel_});
    bool current = level(t);
    // With the data bit off nothing the timer does reaches the speaker.
    while (value_ & 2) {
        const uint64_t next = timer_.nextOutputChange(2, t);
        if (next >= time) break;
        const bool l = timer_.output(2, next);
        if (l != current) {
            edges_.push_back({next, l});
            current = l;
        }
        t = next;
    }
    traced_ = time;
    tracedLevel_ = current;
}

double Speaker::filtered(uint64_t windowStart) const {
    // Sum of the kernel over the clocks where the signal is high.
    double sum = 0;
    bool l = levelBeforeEdges_;
    uint64_t from = windowStart;
    const uint64_t end = windowStart + WINDOW_CLOCKS;
    for (const Edge& e : edges_) {
        if (e.time >= end) break;
        if (e.time > from) {
            if (l) sum += kernelSum_[e.time - windowStart] - kernelSum_[from - windowStart];
            from = e.time;
        }
        l = e.level;
    }
    if (l) sum += kernelSum_[WINDOW_CLOCKS] - kernelSum_[from - windowStart];
    return sum;
}

void Speaker::renderUntil(uint64_t time) {
    // The signal up to this moment is what the present settings made; a
    // change may follow right after.
    traceUntil(time);
    const uint64_t due = time / CLOCKS_PER_FM_SAMPLE;
    if (due <= rendered_) return;
    for (; rendered_ < due; ++rendered_) {
        const uint64_t end = (rendered_ + 1) * CLOCKS_PER_FM_SAMPLE;
        const uint64_t start = end >= WINDOW_CLOCKS ? end - WINDOW_CLOCKS : 0;
        // Edges before the window only matter for the level they leave.
        while (!edges_.empty() && edges_.front().time <= start) {
            levelBeforeEdges_ = edges_.front().level;
            edges_.pop_front();
        }
        if (edges_.empty() && lastOut_ == 0.0 && lastIn_ == (levelBeforeEdges_ ? kernelSum_[WINDOW_CLOCKS] : 0.0)) {
            // Nothing moves until `time` and the blocker has settled: the
            // rest is silence (the usual case while the FM chip plays).
            queue_.appendSilence(static_cast<size_t>(std::min<uint64_t>(due - rendered_, queue_.room())));
            rendered_ = due;
            break;
        }
        const double in = end >= WINDOW_CLOCKS ? filtered(start) : 0.0;
        double out = in - lastIn_ + DC_POLE * lastOut_;
        // Let the decay reach zero instead of crawling through denormals.
        if (std::fabs(out) < 1e-7) out = 0.0;
        lastIn_ = in;
        lastOut_ = out;
        if (queue_.room() > 0) queue_.append(1)[0] = static_cast<int16_t>(std::lround(std::clamp(out, -1.0, 1.0) * AMPLITUDE));
    }
}

size_t Speaker::mixInto(std::span<int16_t> out) {
    const size_t n = std::min(out.size(), queue_.size());
    const size_t loud = std::min(n, queue_.size() - queue_.silentTail());
    std::array<int16_t, 256> scratch;
    for (size_t done = 0; done < loud;) {
        const size_t m = queue_.drain(std::span(scratch).first(std::min(scratch.size(), loud - done)));
        for (size_t i = 0; i < m; ++i) {
            out[done + i] = static_cast<int16_t>(std::clamp(int32_t{out[done + i]} + scratch[i], -32768, 32767));
        }
        done += m;
    }
    queue_.discard(n - loud);
    return n;
}

}  // namespace qv::platform
