#pragma once
// The fourteen indicator bars: palette blocks 16k .. 16k + 15, k = 1..14, one
// per track. A block lights up with the ramp colours when a note starts on
// its track and decays one colour a step to the background. The palette
// copy and the DAC always change together.

#include <cstdint>

#include "state/program_state.h"

namespace qv {

constexpr int INDICATOR_BLOCKS = 14;
constexpr int INDICATOR_BLOCK_COLOURS = 16;
constexpr uint8_t INDICATOR_BACKGROUND = 2;  // the colour a block decays to

// One pass over blocks 1..n: a block whose track started a note since the
// last pass takes the ramp colours, every other block decays one step. The
// palette copy and the DAC change together.
void updateIndicators(ProgramState& state, int n);
// One decay step of block k (1..14).
void decayIndicator(ProgramState& state, int k);
// 16 decay steps of all 14 blocks, two display frames apart, which leaves
// every block the background colour: after a stop, and the colour sweep of
// start-up.
void fadeOutIndicators(ProgramState& state);

}  // namespace qv
