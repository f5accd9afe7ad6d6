#pragma once
// QVPLAY: loads one song file into its buffer, plays it on the FM chip from
// the timer interrupt until a key is pressed, silences the chip and ends.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "sound/sound_engine.h"

namespace qv::player {

inline constexpr std::string_view SONG_FILE_NAME = "ZUNDALE.QVR";
constexpr uint32_t SONG_BUFFER_BYTES = 11'584;
constexpr uint32_t FILE_HEADER_BYTES = 50;
constexpr uint32_t FILE_TAG_BYTES = 11;
// Where the buffer sits on our machine: its own block, away from the
// tracker's arena, so a song of any size fits and reads past it give 0.
constexpr uint32_t SONG_BUFFER_ADDRESS = 0x4000'0000;

// What the player takes from the file header.
struct PlayerSong {
    uint8_t channelCount = 0;
    uint8_t lastPosition = 0;
    uint8_t instrumentCount = 0;
    uint8_t restartPosition = 0;
    uint16_t timerDivisor = 0;
    uint32_t bodyBytes = 0;     // the header's figure
    uint32_t bytesLoaded = 0;   // what went into the buffer
    uint32_t songHeader = SONG_BUFFER_ADDRESS;
    uint32_t patternArea = 0;
};

struct LoadResult {
    bool ok = false;
    std::string message;  // one line for the user when not ok
    PlayerSong song;
};

// A header number the player's way: digits up to '9' count their value,
// every other character its code minus 55; no checks.
uint32_t playerHexValue(std::string_view digits);

LoadResult loadPlayerSong(platform::Machine& machine, std::string_view fileName);
// Starts the engine as the player does: position 0, no-delay off, the timer
// written again on every tick. The engine keeps its own speed (4 when new).
void startPlayer(sound::SoundEngine& engine, const PlayerSong& song);
void stopPlayer(sound::SoundEngine& engine);

// The whole program on `machine`: exit code 0 after a key, 1 (with `error`
// set) when the song cannot be loaded.
int runPlayer(platform::Machine& machine, std::string_view fileName, std::string& error);

}  // namespace qv::player
