#pragma once
// A pattern cell's effect: the low four bits of its third byte, applied
// with the cell's fourth byte (xy) on the row's first tick. The pitch word
// is the FM chip's block and F-number, or on the speaker the timer divisor:
// there a word going down is a tone going up.

#include <cstdint>

namespace qv::sound {

enum class Effect : uint8_t {
    Arpeggio = 0x0,        // the pitch word sounds +xy and -xy on alternate ticks; 00 keeps the running one
    SlideDown = 0x1,       // the pitch word falls by xy every tick
    SlideUp = 0x2,         // the pitch word rises by xy every tick
    FinePitchUp = 0x3,     // the pitch word rises by xy once
    FinePitchDown = 0x4,   // the pitch word falls by xy once
    Volume = 0x5,          // xy to the carrier's key scale / level register (00 loudest); FM only
    PitchRetrigger = 0xA,  // every xy ticks the pitch word returns to the note's own (no new key-on)
    Speed = 0xB,           // xy ticks a row
    PositionJump = 0xC,    // the next row is the first of order position xy
    Control = 0xF,         // by xy, one of ControlCommand; any other xy does nothing
    // 6 to 9, D and E do nothing.
};

enum class ControlCommand : uint8_t {
    Restart = 0x00,       // the next row is the first of the restart position
    PatternBreak = 0x01,  // the next row is the first of the next position
    NoteCut = 0x02,       // the channel falls silent until its next note
};

constexpr Effect cellEffect(uint8_t effectByte) { return static_cast<Effect>(effectByte & 0x0F); }

}  // namespace qv::sound
