#pragma once
// The speaker gate (port 0x61: bit 0 gates timer channel 2, bit 1 passes its
// output to the speaker) and the speaker's sound. The speaker's input is a
// two-level signal that changes on whole timer clocks; it is kept as a list
// of its edges and filtered, clock by clock, by a windowed-sinc low-pass
// before it is sampled at the FM chip's rate, so even the highest notes do
// not fold back into the audible band. Each sample covers the eight sample
// periods before its end, so the speaker runs 4 samples (80 us) behind the
// chip. A DC blocker stands in for the speaker's coupling.

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/pc.h"
#include <deque>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "platform/interval_timer.h"
#include "platform/port_bus.h"
#include "platform/sample_queue.h"

namespace qv::platform {

class Speaker : public PortDevice {
public:
    static constexpr double AMPLITUDE = 10'000.0;
    static constexpr uint32_t WINDOW_CLOCKS = 8 * CLOCKS_PER_FM_SAMPLE;

    explicit Speaker(IntervalTimer& timer);

    void attach(PortBus& bus) { bus.attach(port::SPEAKER_GATE, port::SPEAKER_GATE, *this); }

    uint8_t in(uint16_t port, uint64_t time) override;
    void out(uint16_t port, uint8_t value, uint64_t time) override;

    // Renders every sample whose window has ended by `time`.
    void renderUntil(uint64_t time);
    size_t drain(std::span<int16_t> out) { return queue_.drain(out); }
    // Adds up to out.size() buffered samples to `out` (clamped to 16 bits),
    // oldest first, and returns how many. Those known to be silence are
    // only dropped: out is then left as it is, which is what adding them
    // gives.
    size_t mixInto(std::span<int16_t> out);
    size_t buffered() const { return queue_.size(); }
    uint64_t samplesRendered() const { return rendered_; }

private:
    bool level(uint64_t time) const;
    // Extends the edge list to `time` with the present settings.
    void traceUntil(uint64_t time);
    double filtered(uint64_t windowStart) const;

    IntervalTimer& timer_;
    uint8_t value_ = 0;
    uint64_t traced_ = 0;             // the signal is known up to here
    bool tracedLevel_ = false;        // its level just before traced_
    struct Edge {
        uint64_t time;
        bool level;  // from this clock on
    };
    std::deque<Edge> edges_;          // within the current window and after
    bool levelBeforeEdges_ = false;
    std::array<double, WINDOW_CLOCKS + 1> kernelSum_{};  // prefix sums of the filter
    uint64_t rendered_ = 0;
    double lastIn_ = 0;
    double lastOut_ = 0;
    SampleQueue queue_;
};

}  // namespace qv::platform
