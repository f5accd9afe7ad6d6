/*
 * Loads a song file into one fixed buffer of machine memory and plays it until a key arrives. The
 * loader reads the text header, takes its numbers into a PlayerSong, then lays the body over the
 * header in the buffer. PlayerSong carries addresses rather than song data, so the buffer must
 * stay mapped for as long as the engine plays. The order is therefore load, start, wait, stop, and
 * a failed load returns before an engine exists.
 */
#include "player/qvplay.h"

#include <algorithm>
#include <array>
#include <vector>

#include "layout/song_layout.h"
#include "sound/fm_output.h"
#include "sound/replay.h"
#include "sound/timer.h"

namespace qv::player {

namespace {

// Offsets of the number fields in the header text. The last one, eight digits at 33, ends at
// offset 40, so every field lies within the 50 bytes that are checked before use.
constexpr uint32_t CHANNELS_AT = 10;
constexpr uint32_t LENGTH_AT = 19;
constexpr uint32_t INSTRUMENTS_AT = 22;
constexpr uint32_t RESTART_AT = 25;
constexpr uint32_t DIVISOR_AT = 28;
constexpr uint32_t BODY_AT = 33;
constexpr uint32_t HEADER_AREA_BYTES = 276;
// The furthest the engine can reach from the buffer: the header area of 255
// instruments, then order entry 255 of a 256-channel song, 64 rows deep.
constexpr uint32_t MAX_BODY_BYTES = HEADER_AREA_BYTES + 64u * 255 + 256u * 256 * 256;

// Reads until `into` is full or the file ends.
bool readAll(platform::HostDos& dos, uint16_t handle, std::span<uint8_t> into, uint32_t& got) {
    // A read may deliver less than was asked for, so the loop continues from `got`. Reaching the
    // end of the file early still returns true; the caller must compare `got` with the size it
    // needs.
    got = 0;
    while (got < into.size()) {
        const auto r = dos.read(handle, into.subspan(got));
        if (!r.ok()) return false;
        if (r.value == 0) break;
        got += r.value;
    }
    return true;
}

}  // namespace

uint32_t playerHexValue(std::string_view digits) {
    uint32_t value = 0;
    for (char c : digits) {
        const auto code = static_cast<uint8_t>(c);
        // "1A" gives 1 * 16 + (65 - 55) = 26. A small 'a' counts as 97 - 55 = 42, not 10. Codes
        // below '0' wrap around as unsigned numbers.
        value = value * 16 + (code <= '9' ? code - 48u : code - 55u);
    }
    return value;
}

// Once the file is open, each return path closes the handle itself, so a new early return must do
// so too.
LoadResult loadPlayerSong(platform::Machine& machine, std::string_view fileName) {
    LoadResult result;
    platform::HostDos& dos = machine.dos;
    const auto opened = dos.open(fileName, 0);
    if (!opened.ok()) {
        const bool missing =
            opened.error == platform::DOS_FILE_NOT_FOUND || opened.error == platform::DOS_PATH_NOT_FOUND;
        // Only a name without a separator or drive colon was looked up in the current directory,
        // so only then may the message say so.
        const bool bare = fileName.find_first_of("/\\:") == std::string_view::npos;
        result.message = std::string(fileName) + (!missing ? ": cannot be opened"
                                             : bare   ? ": no such file in the current directory"
                                                      : ": no such file");
        return result;
    }
    const auto handle = static_cast<uint16_t>(opened.value);

    std::array<uint8_t, FILE_HEADER_BYTES> header{};
    uint32_t got = 0;
    if (!readAll(dos, handle, header, got)) {
        dos.close(handle);
        result.message = std::string(fileName) + ": cannot be read";
        return result;
    }
    if (got < FILE_HEADER_BYTES) {
        dos.close(handle);
        result.message = std::string(fileName) + ": too short for a song file (" + std::to_string(got) +
                         " bytes; the header alone has 50)";
        return result;
    }
    const std::string_view text(reinterpret_cast<const char*>(header.data()), header.size());
    if (!text.starts_with(SONG_SIGNATURE) && !text.starts_with(OLD_SONG_SIGNATURE)) {
        dos.close(handle);
        result.message = std::string(fileName) + ": not a song file (it starts with neither song signature)";
        return result;
    }
    PlayerSong& song = result.song;
    // The header stores the channel count less one: "08" means 9 channels.
    song.channelCount = static_cast<uint8_t>(playerHexValue(text.substr(CHANNELS_AT, 2)) + 1);
    song.lastPosition = static_cast<uint8_t>(playerHexValue(text.substr(LENGTH_AT, 2)));
    song.instrumentCount = static_cast<uint8_t>(playerHexValue(text.substr(INSTRUMENTS_AT, 2)));
    song.restartPosition = static_cast<uint8_t>(playerHexValue(text.substr(RESTART_AT, 2)));
    song.timerDivisor = static_cast<uint16_t>(playerHexValue(text.substr(DIVISOR_AT, 4)));
    song.bodyBytes = playerHexValue(text.substr(BODY_AT, 8));

    // The body as the header counts it, less the tag; never more than the
    // file holds, so a damaged count cannot ask for gigabytes.
    const auto end = dos.seek(handle, 0, 2);
    // The full header has been read, so the file holds at least 50 bytes and the subtraction below
    // cannot wrap. If the seek fails, the file counts as header only and no body is read.
    const uint32_t fileBytes = end.ok() ? end.value : FILE_HEADER_BYTES;
    dos.seek(handle, FILE_HEADER_BYTES, 0);
    const uint32_t counted = song.bodyBytes > FILE_TAG_BYTES ? song.bodyBytes - FILE_TAG_BYTES : 0;
    // With a header figure of 5000 and a file of 3050 bytes, `counted` is 4989 but only 3000 bytes
    // follow the header, so 3000 are read.
    const uint32_t wanted = std::min({counted, fileBytes - FILE_HEADER_BYTES, MAX_BODY_BYTES});

    // The buffer takes first the header, then the body over it.
    const uint32_t bufferBytes = std::max(SONG_BUFFER_BYTES, wanted);
    // The block's size depends on the song, so the block of an earlier load is dropped first. That
    // song is gone from here on, even if this load fails.
    machine.memory.unmapExtended(SONG_BUFFER_ADDRESS);
    std::span<uint8_t> buffer;
    if (machine.memory.mapExtended(SONG_BUFFER_ADDRESS, bufferBytes)) {
        buffer = machine.memory.bytes(SONG_BUFFER_ADDRESS, bufferBytes);
    }
    // The span stays empty when mapping fails, and `bufferBytes` is never 0, so this one test
    // covers both a failed mapping and a short view.
    if (buffer.size() != bufferBytes) {
        dos.close(handle);
        result.message = std::string(fileName) + ": no room for the song in memory";
        return result;
    }
    // A body shorter than 50 bytes leaves the rest of the header in the buffer: after a body of 20
    // bytes, bytes 20 to 49 are still header text.
    std::copy(header.begin(), header.end(), buffer.begin());
    if (!readAll(dos, handle, buffer.first(wanted), song.bytesLoaded)) {
        dos.close(handle);
        result.message = std::string(fileName) + ": cannot be read";
        return result;
    }
    dos.close(handle);

    song.songHeader = SONG_BUFFER_ADDRESS;
    // Patterns follow the 276-byte area and 64 bytes per instrument: with 3 instruments they begin
    // 276 + 192 = 468 bytes into the buffer.
    song.patternArea = SONG_BUFFER_ADDRESS + HEADER_AREA_BYTES + 64u * song.instrumentCount;
    result.ok = true;
    return result;
}

void startPlayer(sound::SoundEngine& engine, const PlayerSong& song) {
    engine.reprogramEveryTick = true;
    sound::startFmReplay(engine, song.patternArea, song.songHeader, 0, song.channelCount, song.lastPosition,
                         song.restartPosition, song.timerDivisor, 0);
}

void stopPlayer(sound::SoundEngine& engine) { sound::stopFmReplay(engine); }

int runPlayer(platform::Machine& machine, std::string_view fileName, std::string& error) {
    const LoadResult loaded = loadPlayerSong(machine, fileName);
    if (!loaded.ok) {
        error = loaded.message;
        return 1;
    }
    sound::SoundEngine engine(machine, sound::PLAYER_INITIAL_SPEED);
    startPlayer(engine, loaded.song);
    while (!machine.keyboard.available()) machine.idle();
    // Takes the key that ended the wait, so it does not remain in the queue.
    machine.keyboard.pop();
    stopPlayer(engine);
    return 0;
}

}  // namespace qv::player
