/*
 * Keeps the FM chip and the speaker on one sample count: construction empties both up to a shared
 * boundary, then each block runs the machine first and collects both sources for the same span.
 */
#include "platform/sound_output.h"

#include <algorithm>
#include <array>

namespace qv::platform {

namespace {
// The most samples made per turn of the machine. Each turn splits the
// chip's rendering once more; a device's callback asks for fewer anyway.
constexpr size_t BLOCK = 4096;

// A full scratch may mean more is queued, so only a short read ends the loop; exactly 4096 queued
// samples take a second, empty drain.
void discard(auto& source) {
    std::array<int16_t, BLOCK> scratch{};
    while (source.drain(scratch) == scratch.size()) {
    }
}
}  // namespace

SoundOutput::SoundOutput(Machine& machine) : machine_(machine) {
    MachineHeld held(machine_.interrupts);
    next_ = machine_.clock.now() / CLOCKS_PER_FM_SAMPLE;
    const uint64_t start = next_ * CLOCKS_PER_FM_SAMPLE;
    if (Opl2Port* fm = machine_.fm()) {
        fm->renderUntil(start);
        discard(*fm);
    }
    machine_.speaker.renderUntil(start);
    discard(machine_.speaker);
}

void SoundOutput::render(std::span<int16_t> out) {
    while (!out.empty()) {
        const size_t n = std::min(out.size(), BLOCK);
        const uint64_t end = (next_ + n) * CLOCKS_PER_FM_SAMPLE;
        {
            MachineHeld held(machine_.interrupts);
            machine_.runUntil(end);
            size_t got = 0;
            if (Opl2Port* fm = machine_.fm()) got = fm->renderInto(end, out.first(n));
            // mixInto adds to what is already there, so samples the chip did not fill, or the
            // whole block without a chip, must be zeroed first.
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.begin() + static_cast<std::ptrdiff_t>(n), int16_t{0});
            machine_.speaker.renderUntil(end);
            machine_.speaker.mixInto(out.first(n));
        }
        next_ += n;
        out = out.subspan(n);
    }
}

}  // namespace qv::platform
