#pragma once
// The timer interrupt: the engine takes vector 8 and timer channel 0 over
// for the length of a play and gives both back at the stop.

#include <cstdint>

#include "sound/sound_engine.h"

namespace qv::sound {

constexpr uint8_t CHANNEL0_SQUARE_WAVE = 0x36;  // channel 0, low then high byte, mode 3, binary

// Saves vector 8, installs the engine's handler frame running `tick`, and
// programs channel 0 to `divisor` (0 = 65,536).
void installTickHandler(SoundEngine& engine, TickFunction tick, uint16_t divisor);
// Puts vector 8 back, returns channel 0 to 65,536 and runs `silence` before
// the interrupt lines open again.
void removeTickHandler(SoundEngine& engine, TickFunction silence);
// Channel 0's live count: two reads of port 0x40, low byte first, no latch.
uint16_t readTimerCounter(platform::Machine& machine);

// What every timer interrupt runs while the engine is installed.
void runTickHandlerFrame(SoundEngine& engine);

}  // namespace qv::sound
