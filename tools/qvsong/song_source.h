#pragma once
// The text form of a song: settings, order list, FM voices and patterns
// written track by track. Parsing gives the whole song as plain values, or
// the first problem with its line number. assets/songs/README.md describes
// the format.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "state/program_state.h"
#include "song/song_image.h"

namespace qv::songtool {

// A malformed source: what is wrong and on which line (1-based).
class SourceError : public std::runtime_error {
public:
    SourceError(int line, const std::string& message) : std::runtime_error(message), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

struct InstrumentSource {
    int number = 0;                 // 1..255
    std::string name;               // at most NAME_BYTES characters
    std::array<uint8_t, 13> voice{};  // VoiceData bytes 0..12, kind byte included
};

// One pattern: ROWS_PER_PATTERN rows of `channels` cells, row by row.
using PatternCells = std::vector<PatternCell>;

struct SongSource {
    std::string name;
    int channels = 0;
    uint16_t timerDivisor = DEFAULT_TIMER_DIVISOR;
    int restartPosition = 0;
    std::vector<uint8_t> order;                // pattern number per position
    std::vector<InstrumentSource> instruments;  // ascending numbers, gaps allowed
    std::vector<PatternCells> patterns;         // patterns 0..n-1

    // Records the song keeps: up to the highest instrument number.
    int instrumentCount() const { return instruments.empty() ? 0 : instruments.back().number; }
    const PatternCell& cell(size_t pattern, int row, int channel) const {
        return patterns[pattern][size_t(row) * size_t(channels) + size_t(channel)];
    }
};

// Throws SourceError on the first problem found.
SongSource parseSongSource(std::string_view text);

// Seconds from the start of position 0 until play comes back to a position
// it has already started (one pass of the loop), following speed changes
// and jumps; the replay's first speed is initialSpeed until a B effect.
double loopSeconds(const SongSource& song, int initialSpeed);

}  // namespace qv::songtool
