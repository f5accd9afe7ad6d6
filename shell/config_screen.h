#pragma once
// The configuration screen: the Sound Blaster base port and the replay
// timer's divisor, each stepped by two arrow buttons.

#include <cstdint>

#include "input/pointer_input.h"
#include "state/program_state.h"

namespace qv {

constexpr uint16_t SB_PORT_MIN = 0x220;
constexpr uint16_t SB_PORT_MAX = 0x280;
constexpr uint16_t SB_PORT_STEP = 0x20;
constexpr uint16_t TIMER_DIVISOR_STEP = 16;
constexpr uint16_t TIMER_DIVISOR_RAISE_LIMIT = 0xFFEF;  // raised only while at most this
constexpr uint16_t TIMER_DIVISOR_LOWER_LIMIT = 0x1010;  // lowered only while at least this

// The value as the panel shows it: upper-case hex digits, at least three.
DosText configHex3(uint16_t value);

// Runs until the right button (or End): changes sbBasePort and the song's
// timerDivisor in place.
void runConfigScreen(ProgramState& state);

}  // namespace qv
