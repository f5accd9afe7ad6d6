#pragma once
// The speaker gate (port 0x61: bit 0 gates timer channel 2, bit 1 passes its
// output to the speaker) and the speaker's sound. The square wave is
// integrated exactly, clock by clock, over a two-sample window before it is
// sampled at the FM chip's rate, so even the highest notes do not fold back
// into the audible band; a DC blocker stands in for the speaker's coupling.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/interval_timer.h"
#include "platform/port_bus.h"

namespace qv::platform {

class Speaker : public PortDevice {
public:
    static constexpr uint16_t PORT = 0x61;
    static constexpr double AMPLITUDE = 10'000.0;

    explicit Speaker(IntervalTimer& timer);

    void attach(PortBus& bus) { bus.attach(PORT, PORT, *this); }

    uint8_t in(uint16_t port, uint64_t time) override;
    void out(uint16_t port, uint8_t value, uint64_t time) override;

    // Renders every sample whose period (24 clocks) has ended by `time`.
    void renderUntil(uint64_t time);
    size_t drain(std::span<int16_t> out);
    size_t buffered() const { return buffer_.size() - readPos_; }
    uint64_t samplesRendered() const { return rendered_; }
    // Whether the speaker has moved since the last quiet stretch (lets the
    // mixer skip it when it is idle).
    bool active() const { return active_; }

private:
    static constexpr uint32_t SLOT_CLOCKS = 12;  // half a sample
    double slotLevel(uint64_t slot) const;

    IntervalTimer& timer_;
    uint8_t value_ = 0;
    uint64_t rendered_ = 0;
    double previousSlots_[2] = {0, 0};  // the pair before the current one
    double lastIn_ = 0;
    double lastOut_ = 0;
    bool active_ = false;
    std::vector<int16_t> buffer_;
    size_t readPos_ = 0;
};

}  // namespace qv::platform
