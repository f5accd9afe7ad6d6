#include "song/song_image.h"

#include <algorithm>
#include <cstdio>

#include "arena/flat_memory.h"

namespace qv {

namespace {
constexpr uint32_t CLEAR_BYTES = 65'536;

// Bytes from address to the end of the arena, at most limit.
uint32_t boundedToArena(const ProgramState& state, uint32_t address, uint32_t limit) {
    const uint32_t end = state.arena.arenaEnd();
    return address >= end ? 0 : std::min(limit, end - address);
}
}  // namespace

PatternCell readCell(const ProgramState& state, uint32_t pattern, uint32_t row, uint32_t channel) {
    const uint32_t a = state.songPlace().cellAddress(pattern, row, channel);
    const Memory& m = state.machine.memory;
    return {static_cast<uint8_t>(flatPeekByte(m, a)), static_cast<uint8_t>(flatPeekByte(m, a + 1)),
            static_cast<uint8_t>(flatPeekByte(m, a + 2)), static_cast<uint8_t>(flatPeekByte(m, a + 3))};
}

void pokeCell(Memory& memory, uint32_t address, PatternCell cell) {
    flatPokeDword(memory, address,
                  uint32_t{cell.note} | uint32_t{cell.instrument} << 8 | uint32_t{cell.effect} << 16 |
                      uint32_t{cell.parameter} << 24);
}

void writeCell(ProgramState& state, uint32_t pattern, uint32_t row, uint32_t channel, PatternCell cell) {
    pokeCell(state.memory(), state.songPlace().cellAddress(pattern, row, channel), cell);
}

void computeMaxPatterns(ProgramState& state) {
    const uint32_t bytes = state.arena.arenaBytes() - SONG_HEADER_BYTES;
    const uint32_t perPattern = state.songPlace().patternBytes();
    const uint32_t count = perPattern == 0 ? MAX_PATTERNS : bytes / perPattern;
    state.song.maxPatterns = static_cast<int16_t>(std::min<uint32_t>(count, MAX_PATTERNS));
}

void clearSong(ProgramState& state) {
    Memory& m = state.memory();
    state.song.outputDevice = OutputDevice::None;
    const uint32_t patternBase = state.arena.patternBase;
    flatFillBytes(m, patternBase, 0, boundedToArena(state, patternBase, CLEAR_BYTES));
    const uint32_t songBase = state.arena.songBase;
    flatFillBytes(m, songBase, 0, boundedToArena(state, songBase, CLEAR_BYTES));
    state.edit.songPosition = 0;
    state.song.songLength = 1;
    state.edit.currentPattern = 0;
    state.song.patternCount = 1;
    state.song.restartPosition = 0;
    state.edit.selectedTrack = 0;
    state.song.timerDivisor = DEFAULT_TIMER_DIVISOR;
}

void setPatternCount(ProgramState& state, int n) {
    const int old = state.song.patternCount;
    n = std::clamp(n, 1, std::max<int>(1, state.song.maxPatterns));
    state.song.patternCount = static_cast<int16_t>(n);
    for (int p = n; p < old; ++p) {
        flatFillBytes(state.memory(), state.arena.patternBase + uint32_t(p) * state.songPlace().patternBytes(), 0, state.songPlace().patternBytes());
    }
    if (state.edit.currentPattern > n - 1) state.edit.currentPattern = static_cast<int16_t>(n - 1);
}

DosText noteText(uint8_t note) {
    static constexpr const char* NAMES[13] = {"--", "C-", "C#", "D-", "D#", "E-", "F-",
                                              "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note == 0) return "---";
    const unsigned low = note & 0x0F;
    DosText text = low < 13 ? NAMES[low] : "??";
    text += "0123456789ABCDEF"[note >> 4];
    return text;
}

DosText cellText(PatternCell cell) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %X %X %02X", cell.instrument, cell.effect & 0x0F, cell.parameter);
    return noteText(cell.note) + buf;
}

}  // namespace qv
