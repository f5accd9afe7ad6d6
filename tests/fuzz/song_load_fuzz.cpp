// The song loader on arbitrary bytes: a refused file changes nothing; an
// accepted one sets every setting in range, takes each byte of the song image
// from its place in the file (or zero past its end) and writes nothing else.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "settings_check.h"
#include "song/song_file.h"
#include "song/song_image.h"

using namespace qv;

namespace {

bool startsWith(const fuzz::FuzzTracker& t, std::string_view prefix) {
    if (t.fileSize() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (t.fileByte(i) != static_cast<uint8_t>(prefix[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzTracker t({data, size}, "FUZZ.QVR");
    const SongSettings before = t.state.song;
    const EditingState editBefore = t.state.edit;
    const bool accepted = loadSongFile(t.state, t.fileName);
    const SongSettings& s = t.state.song;
    const uint32_t arenaBytes = t.state.arena.arenaBytes();

    t.checkNothingOutsideTheArena();
    const bool older = startsWith(t, OLD_SONG_SIGNATURE);
    const bool current = startsWith(t, SONG_SIGNATURE);

    if (!accepted) {
        QV_FUZZ_CHECK(t.state.statusMessage == BAD_FORMAT_MESSAGE);
        QV_FUZZ_CHECK(fuzz::sameSettings(s, before) && fuzz::sameEditing(t.state.edit, editBefore));
        QV_FUZZ_CHECK(t.arenaZero(0, arenaBytes));
        return 0;
    }

    QV_FUZZ_CHECK(older || current);
    QV_FUZZ_CHECK(t.state.statusMessage.empty() || t.state.statusMessage == SHORT_FILE_MESSAGE);
    QV_FUZZ_CHECK(s.channelCount >= 1 && s.channelCount <= MAX_CHANNELS);
    QV_FUZZ_CHECK(s.fmVoiceSetting == s.channelCount);
    const uint32_t perPattern = uint32_t(s.channelCount) * 256;
    QV_FUZZ_CHECK(uint32_t(s.maxPatterns) == std::min((arenaBytes - SONG_HEADER_BYTES) / perPattern, uint32_t{256}));
    QV_FUZZ_CHECK(s.patternCount >= 1 && s.patternCount <= s.maxPatterns);
    QV_FUZZ_CHECK(s.songLength >= 1 && s.songLength <= MAX_SONG_LENGTH);
    QV_FUZZ_CHECK(s.restartPosition >= 0 && s.restartPosition <= 0xFF);
    QV_FUZZ_CHECK(t.state.edit.songPosition == 0);

    const uint32_t storeBytes = uint32_t(s.patternCount) * perPattern;
    if (older) {
        QV_FUZZ_CHECK(s.instrumentCount == 64);
        QV_FUZZ_CHECK(deviceNumber(s.outputDevice) == (t.fileByte(52) <= 6 ? t.fileByte(52) : 2));
        QV_FUZZ_CHECK(s.timerDivisor == (t.fileByte(50) | t.fileByte(51) << 8));
        QV_FUZZ_CHECK(t.copiedFromFile(SONG_NAME_OFFSET, 6, NAME_BYTES));
        QV_FUZZ_CHECK(t.copiedFromFile(ORDER_LIST_OFFSET, 53, 4'352));
        QV_FUZZ_CHECK(t.arenaZero(ORDER_LIST_OFFSET + 4'352, SONG_HEADER_BYTES));
        // One block at most: the size mod 64 KiB, a multiple standing for a full block.
        const uint32_t n = storeBytes % 65'536 == 0 ? 65'536 : storeBytes % 65'536;
        QV_FUZZ_CHECK(t.copiedFromFile(SONG_HEADER_BYTES, OLD_SONG_PATTERN_OFFSET, n));
        QV_FUZZ_CHECK((t.state.statusMessage == SHORT_FILE_MESSAGE) == (t.fileSize() < OLD_SONG_PATTERN_OFFSET + n));
        QV_FUZZ_CHECK(t.arenaZero(SONG_HEADER_BYTES + n, arenaBytes));
    } else {
        QV_FUZZ_CHECK(s.instrumentCount >= 0 && s.instrumentCount <= MAX_INSTRUMENTS);
        QV_FUZZ_CHECK(s.outputDevice == OutputDevice::Adl);
        const uint32_t area = 276 + INSTRUMENT_RECORD_BYTES * uint32_t(s.instrumentCount);
        QV_FUZZ_CHECK(t.copiedFromFile(0, SONG_FILE_HEADER_BYTES, area));
        QV_FUZZ_CHECK(t.arenaZero(area, SONG_HEADER_BYTES));
        QV_FUZZ_CHECK(t.copiedFromFile(SONG_HEADER_BYTES, SONG_FILE_HEADER_BYTES + area, storeBytes));
        QV_FUZZ_CHECK((t.state.statusMessage == SHORT_FILE_MESSAGE) ==
                      (t.fileSize() < SONG_FILE_HEADER_BYTES + area + storeBytes));
        QV_FUZZ_CHECK(t.arenaZero(SONG_HEADER_BYTES + storeBytes, arenaBytes));
    }
    return 0;
}
