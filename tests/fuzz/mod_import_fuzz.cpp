// The module importer on arbitrary bytes: it never writes outside the arena,
// takes every byte it uses from the file (or zero past its end), keeps the
// settings in range and leaves the rest of the song image alone.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "song/loader_display.h"
#include "song/mod_import.h"
#include "song/song_image.h"

using namespace qv;

namespace {

void checkUntouchedInstruments(const fuzz::FuzzTracker& t) {
    // The spare bytes, every voice and the names past sample 31 are never written.
    QV_FUZZ_CHECK(t.arenaZero(HEADER_SPARE_OFFSET, INSTRUMENTS_OFFSET));
    for (uint32_t k = 1; k <= MAX_INSTRUMENTS; ++k) {
        const uint32_t voice = INSTRUMENTS_OFFSET + INSTRUMENT_RECORD_BYTES * (k - 1);
        QV_FUZZ_CHECK(t.arenaZero(voice, voice + VOICE_BYTES));
        if (k > MOD_SAMPLE_COUNT && k < MAX_INSTRUMENTS) QV_FUZZ_CHECK(t.arenaZero(voice + VOICE_BYTES, voice + 64));
    }
}

void checkHeaderCopied(const fuzz::FuzzTracker& t) {
    for (uint32_t i = 0; i < NAME_BYTES; ++i) QV_FUZZ_CHECK(t.arenaByte(SONG_NAME_OFFSET + i) == t.fileByte(i));
    for (uint32_t s = 0; s < MOD_SAMPLE_COUNT; ++s) {
        const uint32_t name = 276 + INSTRUMENT_RECORD_BYTES * (s + 1);
        for (uint32_t i = 0; i < NAME_BYTES; ++i) {
            QV_FUZZ_CHECK(t.arenaByte(name + i) == t.fileByte(MOD_SAMPLE_HEADERS_OFFSET + MOD_SAMPLE_HEADER_BYTES * s + i));
        }
    }
    // Order entries past the module's 128 stay as the empty song had them.
    QV_FUZZ_CHECK(t.arenaZero(ORDER_LIST_OFFSET + MOD_ORDER_ENTRIES, ORDER_LIST_OFFSET + MAX_SONG_LENGTH));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzTracker t({data, size}, "FUZZ.MOD");
    const SongSettings before = t.state.song;
    QuietLoaderDisplay display;
    const bool accepted = importModFile(t.state, t.fileName, display);
    const SongSettings& s = t.state.song;
    const uint32_t patternStore = SONG_HEADER_BYTES;

    t.checkNothingOutsideTheArena();
    checkUntouchedInstruments(t);
    checkHeaderCopied(t);
    QV_FUZZ_CHECK(s.songLength == std::max<int>(1, t.fileByte(MOD_LENGTH_OFFSET)));
    QV_FUZZ_CHECK(s.instrumentCount == before.instrumentCount);

    std::array<uint8_t, 4> signature{};
    for (uint32_t i = 0; i < 4; ++i) signature[i] = t.fileByte(MOD_SIGNATURE_OFFSET + i);
    const int channels = modChannelCount(signature);
    QV_FUZZ_CHECK(accepted == (channels != 0));

    if (!accepted) {
        QV_FUZZ_CHECK(t.state.statusMessage == MOD_REFUSED_MESSAGE);
        QV_FUZZ_CHECK(s.restartPosition == t.fileByte(MOD_RESTART_OFFSET));
        QV_FUZZ_CHECK(s.channelCount == before.channelCount && s.patternCount == before.patternCount);
        QV_FUZZ_CHECK(s.maxPatterns == before.maxPatterns && s.outputDevice == before.outputDevice);
        for (uint32_t i = 0; i < MOD_ORDER_ENTRIES; ++i) {
            QV_FUZZ_CHECK(t.arenaByte(ORDER_LIST_OFFSET + i) == t.fileByte(MOD_ORDER_OFFSET + i));
        }
        QV_FUZZ_CHECK(t.arenaZero(patternStore, t.state.arena.arenaBytes()));
        return 0;
    }

    QV_FUZZ_CHECK(t.state.statusMessage.empty());
    QV_FUZZ_CHECK(s.channelCount == channels && channels >= 1 && channels <= MAX_CHANNELS);
    QV_FUZZ_CHECK(s.fmVoiceSetting == channels && s.outputDevice == OutputDevice::Adl);
    const uint32_t perPattern = uint32_t(channels) * 256;
    const uint32_t fitting = (t.state.arena.arenaBytes() - SONG_HEADER_BYTES) / perPattern;
    QV_FUZZ_CHECK(uint32_t(s.maxPatterns) == std::min({MOD_PATTERN_LIMIT_BYTES / perPattern, fitting, uint32_t{256}}));
    QV_FUZZ_CHECK(s.patternCount >= 1 && s.patternCount <= s.maxPatterns);
    QV_FUZZ_CHECK(s.restartPosition >= 0 && s.restartPosition < s.songLength);
    QV_FUZZ_CHECK(s.timerDivisor == DEFAULT_TIMER_DIVISOR && t.state.edit.songPosition == 0);

    int highest = 0;
    for (uint32_t i = 0; i < MOD_ORDER_ENTRIES; ++i) {
        const int entry = t.arenaByte(ORDER_LIST_OFFSET + i);
        QV_FUZZ_CHECK(entry == std::min<int>(t.fileByte(MOD_ORDER_OFFSET + i), s.maxPatterns - 1));
        highest = std::max(highest, entry);
    }
    QV_FUZZ_CHECK(s.patternCount == highest + 1);

    // Every converted cell comes from its place in the file, and nothing follows them.
    const uint32_t cells = uint32_t(s.patternCount) * perPattern / CELL_BYTES;
    // Runs of one raw cell (the zeros past a short file's end) convert once.
    std::array<uint8_t, 4> lastRaw{};
    PatternCell expected = convertModCell(lastRaw);
    uint32_t stored = 0;  // expected, as the arena holds it
    {
        const std::array<uint8_t, 4> bytes = {expected.note, expected.instrument, expected.effect, expected.parameter};
        std::memcpy(&stored, bytes.data(), CELL_BYTES);
    }
    const std::span<const uint8_t> arena = t.arena();
    QV_FUZZ_CHECK(patternStore + uint64_t{cells} * CELL_BYTES <= arena.size());
    for (uint32_t c = 0; c < cells; ++c) {
        const size_t from = MOD_HEADER_BYTES + size_t{c} * CELL_BYTES;
        std::array<uint8_t, 4> raw{};
        if (from + CELL_BYTES <= size) {
            std::memcpy(raw.data(), data + from, CELL_BYTES);
        } else if (from < size) {
            for (uint32_t b = 0; b < CELL_BYTES; ++b) raw[b] = t.fileByte(from + b);
        }
        if (raw != lastRaw) {
            lastRaw = raw;
            expected = convertModCell(raw);
            QV_FUZZ_CHECK(expected.effect <= 0x0F);
            const std::array<uint8_t, 4> bytes = {expected.note, expected.instrument, expected.effect,
                                                  expected.parameter};
            std::memcpy(&stored, bytes.data(), CELL_BYTES);
        }
        uint32_t found = 0;
        std::memcpy(&found, arena.data() + patternStore + c * CELL_BYTES, CELL_BYTES);
        QV_FUZZ_CHECK(found == stored);
    }
    QV_FUZZ_CHECK(t.arenaZero(patternStore + cells * CELL_BYTES, t.state.arena.arenaBytes()));
    return 0;
}
