#include "platform/sound_output.h"

#include <algorithm>
#include <array>

namespace qv::platform {

namespace {
constexpr size_t BLOCK = 256;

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
    std::array<int16_t, BLOCK> speaker{};
    while (!out.empty()) {
        const size_t n = std::min(out.size(), BLOCK);
        const uint64_t end = (next_ + n) * CLOCKS_PER_FM_SAMPLE;
        {
            MachineHeld held(machine_.interrupts);
            machine_.runUntil(end);
            std::fill_n(out.begin(), n, int16_t{0});
            if (Opl2Port* fm = machine_.fm()) {
                fm->renderUntil(end);
                fm->drain(out.first(n));
            }
            machine_.speaker.renderUntil(end);
            const size_t got = machine_.speaker.drain(std::span(speaker).first(n));
            for (size_t i = 0; i < got; ++i) {
                out[i] = static_cast<int16_t>(std::clamp(int32_t{out[i]} + speaker[i], -32768, 32767));
            }
        }
        next_ += n;
        out = out.subspan(n);
    }
}

}  // namespace qv::platform
