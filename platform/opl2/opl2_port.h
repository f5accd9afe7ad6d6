#pragma once
// The FM chip on the machine's port bus: 0x388 (register number / status)
// and 0x389 (data). The chip is kept in step with the clock: the samples
// that have fallen due (one every 24 timer clocks) are rendered into a
// buffer that the audio side drains, before a status read (so it sees the
// timer flags as of the access time) and whenever the audio side asks. A
// data write lands as the real bus write does: at the first sample boundary
// at or after the end of its transaction, early enough for some channels to
// hear it a sample sooner (the same timing the register-stream renderer
// gives schedule files).

#include <array>
#include <cstdint>

#include "platform/pc.h"
#include <span>
#include <vector>

#include "platform/clock.h"
#include "platform/opl2/ym3812.h"
#include "platform/port_bus.h"
#include "platform/sample_queue.h"

namespace qv::platform {

class Opl2Port : public PortDevice {
public:
    // Samples kept for the audio side; past this the oldest are dropped.
    static constexpr size_t DEFAULT_CAPACITY = 1u << 20;

    // `start` is the clock time at which the chip's first sample period
    // begins.
    explicit Opl2Port(uint64_t start = 0, size_t capacity = DEFAULT_CAPACITY);

    // The chip's timers raise no interrupt here: its ports are quiet.
    void attach(PortBus& bus) { bus.attach(port::FM_ADDRESS, port::FM_DATA, *this, true); }

    uint8_t in(uint16_t port, uint64_t time) override;
    void out(uint16_t port, uint8_t value, uint64_t time) override;

    // Renders every sample whose period has ended by `time`.
    void renderUntil(uint64_t time);
    // renderUntil(time), then drain(out); while nothing is buffered the
    // chip renders straight into `out`.
    size_t renderInto(uint64_t time, std::span<int16_t> out);

    // Off: every access renders up to its time first, as a plain port
    // would. Only to check the deferred path against it.
    void allowDeferredRendering(bool allow) { deferred_ = allow; }

    // Moves up to out.size() buffered samples, oldest first; returns how
    // many.
    size_t drain(std::span<int16_t> out) { return queue_.drain(out); }
    size_t buffered() const { return queue_.size(); }
    uint64_t samplesRendered() const { return rendered_; }
    uint64_t samplesDropped() const { return dropped_; }

    Ym3812& chip() { return chip_; }

    // A data write's bus transaction: 84 master clocks from the data pulse
    // to its end; it lands at the first sample boundary at or after the end.
    static constexpr uint32_t DATA_TO_END = 84;
    static constexpr uint32_t MASTER_CLOCKS_PER_TIMER_CLOCK = 3;

private:
    // A data write waiting for its boundary, handed to the chip just before
    // the sample ahead of it (where it may still reach that sample).
    struct PendingWrite {
        uint64_t handBefore;  // sample index
        uint8_t reg;
        uint8_t value;
        uint32_t lead;        // master clocks from the data pulse to the boundary
    };
    void generateTo(uint64_t sample);
    // Whether the next `n` samples go straight to the caller's buffer: it
    // has room and nothing is queued before them.
    bool fitsDirect(size_t n) const { return n <= directRoom_ && queue_.size() == 0; }
    std::span<int16_t> takeDirect(size_t n);
    // Gives the oldest pending write to the chip; `waiting` carries the
    // order of those handed over at one boundary.
    void handOver(bool& waiting);
    void outSlowly(uint16_t port, uint8_t value, uint64_t time);
    void queue(uint8_t value, uint64_t time);

    // Writes held before the samples up to them are made anyway. That
    // leaves only those not yet due, a few samples' worth, so the ring of
    // twice as many never fills, and queuing needs no allocation.
    static constexpr uint32_t MAX_PENDING = 1024;
    static constexpr uint32_t PENDING_RING = 2 * MAX_PENDING;  // a power of two
    PendingWrite& pendingAt(uint32_t n) { return pending_[n % PENDING_RING]; }

    Ym3812 chip_;
    std::span<int16_t> direct_;  // the rest of the caller's buffer during renderInto
    size_t directRoom_ = 0;      // what of it may still be filled (never more than direct_)
    uint8_t address_ = 0;
    std::array<PendingWrite, PENDING_RING> pending_{};
    uint32_t pendingHead_ = 0, pendingTail_ = 0;  // counts that wrap: the ring holds [head, tail)
    bool deferred_ = true;
    uint64_t start_;
    uint64_t rendered_ = 0;
    uint64_t dropped_ = 0;
    SampleQueue queue_;
};

}  // namespace qv::platform
