#pragma once
// The machine's sound: the FM chip and the speaker mixed, mono 16-bit at the
// chip's 49,716 Hz. Rendering runs the machine along, so the timer ticks
// that fall inside a block are taken at their exact sample. Both back ends
// use it: the audio thread for the device, the tools for files.

#include <cstdint>
#include <span>

#include "platform/machine.h"

namespace qv::platform {

class SoundOutput {
public:
    // Starts at the machine's present moment: what was rendered before is
    // dropped.
    explicit SoundOutput(Machine& machine);

    // Fills `out` with the next samples, running the machine to their end.
    void render(std::span<int16_t> out);
    uint64_t samplesProduced() const { return next_; }

private:
    Machine& machine_;
    uint64_t next_;  // absolute index of the next sample
};

}  // namespace qv::platform
