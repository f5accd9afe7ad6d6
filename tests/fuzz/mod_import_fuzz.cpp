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
    // The spare bytes, every voice and the names past sample 31 are never
    // written: the voices of the samples' records, then every record after
    // them whole but for the last one's name.
    auto record = [](uint32_t k) { return INSTRUMENTS_OFFSET + INSTRUMENT_RECORD_BYTES * (k - 1); };
    QV_FUZZ_CHECK(t.arenaZero(HEADER_SPARE_OFFSET, INSTRUMENTS_OFFSET));
    for (uint32_t k = 1; k <= MOD_SAMPLE_COUNT; ++k) QV_FUZZ_CHECK(t.arenaZero(record(k), record(k) + VOICE_BYTES));
    QV_FUZZ_CHECK(t.arenaZero(record(MOD_SAMPLE_COUNT + 1), record(MAX_INSTRUMENTS) + VOICE_BYTES));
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

// What each part of a module cell converts to, taken from the converter
// itself: the note from the 12-bit period, the instrument from the two high
// nibbles, the effect and its parameter from the effect nibble and the
// parameter byte. The importer converts whole cells; its cells matching
// these parts also says that no part of a cell reaches another's result,
// and costs a few look-ups a cell instead of a conversion.
struct CellParts {
    std::array<uint8_t, 0x1000> note{};
    std::array<uint8_t, 0x100> instrument{};
    std::array<std::array<uint8_t, 2>, 0x1000> effect{};

    CellParts() {
        for (uint32_t i = 0; i < 0x1000; ++i) {
            const auto hi = uint8_t(i >> 8), lo = uint8_t(i);
            note[i] = convertModCell(std::array<uint8_t, 4>{hi, lo, 0, 0}).note;
            const PatternCell e = convertModCell(std::array<uint8_t, 4>{0, 0, hi, lo});
            QV_FUZZ_CHECK(e.effect <= 0x0F);
            effect[i] = {e.effect, e.parameter};
        }
        for (uint32_t i = 0; i < 0x100; ++i) {
            instrument[i] = convertModCell(std::array<uint8_t, 4>{uint8_t(i & 0xF0), 0, uint8_t(i << 4), 0}).instrument;
        }
    }
    PatternCell expected(const std::array<uint8_t, 4>& b) const {
        const auto& [fx, parameter] = effect[size_t(b[2] & 0x0F) << 8 | b[3]];
        return {.note = note[size_t(b[0] & 0x0F) << 8 | b[1]],
                .instrument = instrument[size_t(b[0] & 0xF0) | b[2] >> 4],
                .effect = fx,
                .parameter = parameter};
    }
};

const CellParts& cellParts() {
    static const CellParts parts;
    return parts;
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
    // Cells are compared as the four bytes they are, in one word.
    auto storedForm = [](const PatternCell& c) {
        const std::array<uint8_t, 4> bytes = {c.note, c.instrument, c.effect, c.parameter};
        uint32_t word = 0;
        std::memcpy(&word, bytes.data(), CELL_BYTES);
        return word;
    };
    const CellParts& parts = cellParts();
    const std::span<const uint8_t> arena = t.arena();
    QV_FUZZ_CHECK(patternStore + uint64_t{cells} * CELL_BYTES <= arena.size());
    // Past the file's end every cell is the empty one; where that is stored
    // as zeros, the rest of the patterns are checked as one run of zeros.
    const uint32_t inFile = size <= MOD_HEADER_BYTES ? 0 : uint32_t(std::min<size_t>(cells, (size - MOD_HEADER_BYTES + CELL_BYTES - 1) / CELL_BYTES));
    const bool emptyIsZero = storedForm(convertModCell(std::array<uint8_t, 4>{})) == 0;
    const uint32_t checkedOneByOne = emptyIsZero ? inFile : cells;
    if (emptyIsZero) QV_FUZZ_CHECK(t.arenaZero(patternStore + inFile * CELL_BYTES, patternStore + cells * CELL_BYTES));
    for (uint32_t c = 0; c < checkedOneByOne; ++c) {
        const size_t from = MOD_HEADER_BYTES + size_t{c} * CELL_BYTES;
        std::array<uint8_t, 4> raw{};
        if (from + CELL_BYTES <= size) {
            std::memcpy(raw.data(), data + from, CELL_BYTES);
        } else if (from < size) {
            for (uint32_t b = 0; b < CELL_BYTES; ++b) raw[b] = t.fileByte(from + b);
        }
        const uint32_t stored = storedForm(parts.expected(raw));
        uint32_t found = 0;
        std::memcpy(&found, arena.data() + patternStore + c * CELL_BYTES, CELL_BYTES);
        QV_FUZZ_CHECK(found == stored);
    }
    QV_FUZZ_CHECK(t.arenaZero(patternStore + cells * CELL_BYTES, t.state.arena.arenaBytes()));
    return 0;
}
