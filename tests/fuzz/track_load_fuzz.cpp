// The track loader on arbitrary bytes, into track 5 of pattern 2 of an
// 8-channel song: only that track's 64 cells change, each from its place in
// the file (or zero past its end), and no setting moves.

#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "settings_check.h"
#include "song/song_file.h"
#include "song/song_image.h"
#include "song/track_file.h"

using namespace qv;

namespace {
constexpr int CHANNELS = 8;
constexpr uint32_t PATTERN = 2;
constexpr uint32_t CHANNEL = 5;
constexpr size_t TRACK_AT = 50;  // behind the header
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzTracker t({data, size}, "FUZZ.TRK");
    // A song set up as choosing an output device with FM VOICE 8 makes it.
    t.state.song.fmVoiceSetting = CHANNELS;
    t.state.song.channelCount = CHANNELS;
    t.state.song.outputDevice = OutputDevice::Adl;
    computeMaxPatterns(t.state);
    t.state.song.patternCount = 3;
    t.state.edit.selectedTrack = PATTERN * 256 + CHANNEL;
    const SongSettings before = t.state.song;
    const EditingState editBefore = t.state.edit;

    const bool accepted = loadTrackFile(t.state, t.fileName);
    t.checkNothingOutsideTheArena();
    QV_FUZZ_CHECK(fuzz::sameSettings(t.state.song, before) && fuzz::sameEditing(t.state.edit, editBefore));

    bool signature = size >= TRACK_SIGNATURE.size();
    for (size_t i = 0; signature && i < TRACK_SIGNATURE.size(); ++i) {
        signature = data[i] == static_cast<uint8_t>(TRACK_SIGNATURE[i]);
    }
    QV_FUZZ_CHECK(accepted == signature);
    if (!accepted) {
        QV_FUZZ_CHECK(t.state.statusMessage == BAD_FORMAT_MESSAGE);
        QV_FUZZ_CHECK(t.arenaZero(0, t.state.arena.arenaBytes()));
        return 0;
    }
    QV_FUZZ_CHECK(t.state.statusMessage.empty());

    const uint32_t rowBytes = CHANNELS * CELL_BYTES;
    const uint32_t pattern = SONG_HEADER_BYTES + PATTERN * CHANNELS * 256;
    QV_FUZZ_CHECK(t.arenaZero(0, pattern));
    for (uint32_t row = 0; row < ROWS_PER_PATTERN; ++row) {
        const uint32_t rowStart = pattern + row * rowBytes;
        const uint32_t cell = rowStart + CHANNEL * CELL_BYTES;
        QV_FUZZ_CHECK(t.arenaZero(rowStart, cell));
        for (uint32_t b = 0; b < CELL_BYTES; ++b) {
            QV_FUZZ_CHECK(t.arenaByte(cell + b) == t.fileByte(TRACK_AT + row * CELL_BYTES + b));
        }
        QV_FUZZ_CHECK(t.arenaZero(cell + CELL_BYTES, rowStart + rowBytes));
    }
    QV_FUZZ_CHECK(t.arenaZero(pattern + CHANNELS * 256, t.state.arena.arenaBytes()));
    return 0;
}
