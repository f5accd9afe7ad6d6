#pragma once
// Typed keys as the BIOS keyboard gives them: one character, or for the
// function and cursor keys a 0 and the key's scan code. The editors poll
// for them; letters come upper-cased, so either case acts the same.

#include <cstdint>

#include "state/program_state.h"

namespace qv {

struct TypedKey {
    uint8_t character = 0;  // 0 for a function or cursor key
    uint8_t scanCode = 0;
    bool extended() const { return character == 0; }
    bool is(uint8_t scan) const { return character == 0 && scanCode == scan; }
};

// Scan codes of the keys that type no character.
namespace scan {
constexpr uint8_t F1 = 0x3B;
constexpr uint8_t F2 = 0x3C;
constexpr uint8_t F3 = 0x3D;
constexpr uint8_t F4 = 0x3E;
constexpr uint8_t F7 = 0x41;
constexpr uint8_t F8 = 0x42;
constexpr uint8_t UP = 0x48;
constexpr uint8_t LEFT = 0x4B;
constexpr uint8_t RIGHT = 0x4D;
constexpr uint8_t DOWN = 0x50;
constexpr uint8_t INSERT = 0x52;
constexpr uint8_t DELETE = 0x53;
}  // namespace scan

constexpr uint8_t ESCAPE_CHARACTER = 27;

// Polls the keyboard until a key is typed; the pointer is not shown.
TypedKey readTypedKey(ProgramState& state);

// The semitone 1..12 (C..B) of a piano key, 0 for any other key. The first
// two keys answer to their letter on either keyboard layout: Q or A for C,
// Z or W for C#.
uint8_t pianoSemitone(TypedKey key);

}  // namespace qv
