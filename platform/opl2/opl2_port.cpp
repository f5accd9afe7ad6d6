#include "platform/opl2/opl2_port.h"

#include <algorithm>
#include <array>

namespace qv::platform {

Opl2Port::Opl2Port(uint64_t start, size_t capacity) : start_(start), queue_(capacity) {}

size_t Opl2Port::renderInto(uint64_t time, std::span<int16_t> out) {
    direct_ = out;
    // Only what the queue would have kept goes straight there, so nothing
    // it would have dropped is given instead.
    directRoom_ = std::min(out.size(), queue_.capacity());
    renderUntil(time);
    const size_t made = out.size() - direct_.size();
    direct_ = {};
    directRoom_ = 0;
    return made + queue_.drain(out.subspan(made));
}

void Opl2Port::renderUntil(uint64_t time) {
    if (time < start_) return;
    const uint64_t due = (time - start_) / CLOCKS_PER_FM_SAMPLE;
    while (rendered_ < due) {
        // Up to the next sample a pending write must be handed over before.
        uint64_t until = due;
        if (pendingHead_ != pendingTail_) until = std::min(until, pendingAt(pendingHead_).handBefore);
        generateTo(until);
        bool waiting = false;
        while (pendingHead_ != pendingTail_ && pendingAt(pendingHead_).handBefore <= rendered_) handOver(waiting);
    }
}

void Opl2Port::handOver(bool& waiting) {
    // Writes handed over together keep their order: once one of them waits
    // for the boundary, those after it wait too, however early they came
    // (a later one must not reach the sample before).
    const PendingWrite& w = pendingAt(pendingHead_++);
    const uint32_t lead = waiting ? std::min(w.lead, Ym3812::STANDARD_LEAD) : w.lead;
    waiting = waiting || lead < Ym3812::earlyLead(w.reg);
    chip_.writeRegisterAhead(w.reg, w.value, lead);
}

std::span<int16_t> Opl2Port::takeDirect(size_t n) {
    const std::span<int16_t> out = direct_.first(n);
    direct_ = direct_.subspan(n);
    directRoom_ -= n;
    return out;
}

void Opl2Port::generateTo(uint64_t sample) {
    if (sample <= rendered_) return;
    const uint64_t n = sample - rendered_;
    if (fitsDirect(static_cast<size_t>(n))) {
        chip_.generate(takeDirect(static_cast<size_t>(n)));
        rendered_ = sample;
        return;
    }
    // Samples beyond the capacity are still run (the chip's time moves on)
    // but not kept; samples nobody drained in time go from the front.
    const uint64_t keep = std::min<uint64_t>(n, queue_.capacity());
    dropped_ += (n - keep) + queue_.makeRoom(static_cast<size_t>(keep));
    if (n > keep) {
        std::array<int16_t, 512> scratch{};
        for (uint64_t skip = n - keep; skip > 0;) {
            size_t m = static_cast<size_t>(std::min<uint64_t>(skip, scratch.size()));
            chip_.generate(std::span(scratch.data(), m));
            skip -= m;
        }
    }
    chip_.generate(queue_.append(static_cast<size_t>(keep)));
    rendered_ = sample;
}

uint8_t Opl2Port::in(uint16_t port, uint64_t time) {
    // The chip drives the bus only for status reads (A0 low); the timer
    // flags there must be as of `time`.
    if (!deferred_ || port == port::FM_ADDRESS) renderUntil(time);
    return port == port::FM_ADDRESS ? chip_.readStatus() : 0xFF;
}

void Opl2Port::out(uint16_t port, uint8_t value, uint64_t time) {
    // The common case makes no call, so it needs no frame: the replay
    // engine comes here twice for every register it writes.
    if (!deferred_ || pendingTail_ - pendingHead_ >= MAX_PENDING || time < start_) [[unlikely]] {
        outSlowly(port, value, time);
        return;
    }
    if (port == port::FM_ADDRESS) {
        address_ = value;
        return;
    }
    queue(value, time);
}

void Opl2Port::outSlowly(uint16_t port, uint8_t value, uint64_t time) {
    // Without a consumer the writes must not pile up for ever.
    renderUntil(time);
    // What is left is not due yet. The bus takes a clock an access, so
    // only a caller that stops the clock can leave this many; the oldest
    // then go to the chip now, a sample or two early, rather than be lost.
    bool waiting = false;
    while (pendingTail_ - pendingHead_ >= MAX_PENDING) handOver(waiting);
    if (port == port::FM_ADDRESS) {
        address_ = value;
    } else if (time < start_) {
        chip_.writeRegister(address_, value);
    } else {
        queue(value, time);
    }
}

void Opl2Port::queue(uint8_t value, uint64_t time) {
    // The write lands at the first boundary at or after the end of its bus
    // transaction; from the data pulse's distance to that boundary the chip
    // decides whether the sample before it is still reached.
    const uint64_t pulse = (time - start_) * MASTER_CLOCKS_PER_TIMER_CLOCK;
    const uint64_t perSample = uint64_t{CLOCKS_PER_FM_SAMPLE} * MASTER_CLOCKS_PER_TIMER_CLOCK;
    const uint64_t boundary = (pulse + DATA_TO_END + perSample - 1) / perSample;
    const uint32_t lead = static_cast<uint32_t>(boundary * perSample - pulse);
    pendingAt(pendingTail_++) = {boundary - 1, address_, value, lead};
}

}  // namespace qv::platform
