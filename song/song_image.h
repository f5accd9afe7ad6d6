#pragma once
// The song image in the arena: its cells read and written, the song emptied,
// patterns added and dropped, and its bytes as the editors show them. Its
// byte layout and addresses are in layout/song_layout.h.

#include <cstdint>

#include "arena/flat_memory.h"
#include "layout/song_layout.h"
#include "state/program_state.h"

namespace qv {

// A cell's four bytes at any address (the pattern store or a buffer).
void pokeCell(Memory& memory, uint32_t address, PatternCell cell);

PatternCell readCell(const ProgramState& state, uint32_t pattern, uint32_t row, uint32_t channel);
void writeCell(ProgramState& state, uint32_t pattern, uint32_t row, uint32_t channel, PatternCell cell);

// maxPatterns from the arena size and channelCount, in 32-bit arithmetic, at most 256.
void computeMaxPatterns(ProgramState& state);
// Empties the song: the first 64 KB of both areas, and the song settings.
void clearSong(ProgramState& state);
// Raises or lowers patternCount (1..maxPatterns); patterns that leave the song are zeroed.
void setPatternCount(ProgramState& state, int n);

// The note as the pattern editor shows it: "---" for no note, else the name
// of the low nibble ("--", "C-" .. "B-") and the octave as one hex digit.
// Low nibbles 13 to 15 name no semitone and show as "??".
DosText noteText(uint8_t note);
// A whole cell, "C-4 1 0 00": note, instrument, effect and parameter in hex.
DosText cellText(PatternCell cell);

}  // namespace qv
