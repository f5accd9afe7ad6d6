#pragma once
// The FM register writes of a play with the time of each, as `regs --clock`
// prints them and the VGM and DRO files carry them.
//
// Times are timer clocks (1,193,182 a second) from the start of the FM
// sample period in which play started: sample k of `render` begins at clock
// 24k. Files count in their own units (44,100ths of a second, milliseconds)
// at the chip's 49,716 samples a second, the rate of render's files, so a
// log file lasts exactly as long as the render of the same play: a time in
// those units is the clock's, rounded down, so the waits between writes
// carry their remainders and add up to the whole length whatever it is.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace qv::platform {
class Machine;
}

namespace qv::tool {

class SongPlay;

struct TimedWrite {
    uint64_t time = 0;  // clocks for a play's log, the file's units for a file read back
    uint8_t reg = 0;
    uint8_t value = 0;
    bool operator==(const TimedWrite&) const = default;
};

// Timer clocks in a second at the chip's nominal rate.
inline constexpr uint64_t LOG_CLOCKS_PER_SECOND = uint64_t{platform::CLOCKS_PER_FM_SAMPLE} * platform::FM_SAMPLE_RATE;

// A clock time in units of which `unitsPerSecond` make a second, rounded down.
constexpr uint64_t logTimeIn(uint64_t clocks, uint64_t unitsPerSecond) {
    return clocks / LOG_CLOCKS_PER_SECOND * unitsPerSecond +
           clocks % LOG_CLOCKS_PER_SECOND * unitsPerSecond / LOG_CLOCKS_PER_SECOND;
}

// Where a play started now is timed from: the start of the present sample
// period.
uint64_t logOrigin(const platform::Machine& machine);

struct RegisterLog {
    std::vector<TimedWrite> writes;  // in the order made; times in clocks
    uint64_t end = 0;                // where the log stops, in clocks
    // Where the part that repeats begins: when the row that play came back
    // to at the end first played. None when play never came back within
    // the limit, or came back to a row it had not played.
    std::optional<uint64_t> loopStart;
    uint32_t passes = 0;  // how many times play came back
    // How the log ended, for the user: "stopped at the loop (...)" or the limit.
    std::string ending;
};

// Each pass may last this long before the log stops without a loop, as
// `render` stops.
inline constexpr uint64_t LOG_PASS_LIMIT_SECONDS = 600;

// Starts `play` and logs its FM writes until play has come back `passes`
// times (a pass ends at the tick that would play a row again, a wrap to
// the restart position or a jump back, as `render` stops) or a pass has
// lasted the limit; then stops it. The stop's own writes are not logged.
RegisterLog recordRegisterLog(SongPlay& play, uint32_t passes);

// The song's name from the song header play started on, without the spaces
// and zeros after it, in code page 437.
std::string playedSongName(SongPlay& play);

}  // namespace qv::tool
