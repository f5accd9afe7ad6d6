#include "song/mod_import.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "arena/flat_memory.h"
#include "dos/file_services.h"
#include "song/file_io.h"

namespace qv {

namespace {

constexpr uint16_t TRANSFER_SEGMENT = ConventionalBuffers::TRANSFER_SEGMENT;

// Amiga periods of five octaves, C to B each, octave 0 first.
constexpr std::array<uint16_t, 60> MOD_PERIODS = {
    1712, 1616, 1525, 1440, 1357, 1281, 1209, 1141, 1077, 1017, 961, 907,  //
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,  //
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,  //
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,  //
    107,  101,  95,   90,   85,   80,   76,   71,   67,   64,   60,  57,
};

// A period matches P when it lies strictly between P x 0.97 and P x 1.03,
// both rounded to the nearest integer (no table period makes a tie).
struct PeriodBand {
    uint16_t lo;
    uint16_t hi;
};
constexpr std::array<PeriodBand, 60> makeBands() {
    std::array<PeriodBand, 60> bands{};
    for (size_t i = 0; i < MOD_PERIODS.size(); ++i) {
        const uint32_t p = MOD_PERIODS[i];
        bands[i] = {static_cast<uint16_t>((p * 97 + 50) / 100), static_cast<uint16_t>((p * 103 + 50) / 100)};
    }
    return bands;
}
constexpr std::array<PeriodBand, 60> PERIOD_BANDS = makeBands();

// A cell's period has 12 bits, and a module has up to 32,768 cells a
// pattern: each is one look-up instead of a search through 60 bands.
constexpr uint32_t CELL_PERIODS = 0x1000;
static_assert(PERIOD_BANDS[0].hi <= CELL_PERIODS, "every band lies within a cell's 12 bits");
constexpr std::array<uint8_t, CELL_PERIODS> makePeriodNotes() {
    std::array<uint8_t, CELL_PERIODS> notes{};
    // Filled from the last band back, so where two bands overlap the
    // first of them wins, as a search from the first would find it.
    for (size_t i = PERIOD_BANDS.size(); i-- > 0;) {
        for (uint32_t p = PERIOD_BANDS[i].lo + 1u; p < PERIOD_BANDS[i].hi; ++p) {
            notes[p] = static_cast<uint8_t>((i / 12) * 16 + (i % 12) + 1);
        }
    }
    return notes;
}
constexpr std::array<uint8_t, CELL_PERIODS> PERIOD_NOTES = makePeriodNotes();

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The decimal number in a few signature characters: blanks are skipped and
// reading stops at the first other character, so "A8" reads as 0.
int signatureNumber(std::span<const uint8_t> chars) {
    int n = 0;
    for (uint8_t c : chars) {
        if (c == ' ') continue;
        if (!isDigit(c)) break;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Reads count bytes into the transfer buffer at offset 0. Past the end of the
// file the services deliver zeros; a failed read (already on the status line)
// is made to look the same, so no stale buffer bytes reach the song.
enum class BlockRead { Whole, FileEnded, Failed };
BlockRead readTransferBlock(ProgramState& state, FileHandle handle, uint16_t count) {
    uint16_t n = count;
    const uint16_t delivered = readFile(state, handle, TRANSFER_SEGMENT, 0, n);
    if (n != count) {
        fillBytes(state.memory(), TRANSFER_SEGMENT, 0, 0, count);
        return BlockRead::Failed;
    }
    return delivered == count ? BlockRead::Whole : BlockRead::FileEnded;
}

// The non-zero bytes of a name, as the name field shows them.
// Into `text`, which keeps its buffer from one name to the next.
void shownName(const Memory& m, uint32_t address, std::string& text) {
    text.clear();
    // Straight from the host bytes when the name lies whole in mapped memory.
    const std::span<const uint8_t> bytes = m.bytes(address, NAME_BYTES);
    for (uint32_t i = 0; i < NAME_BYTES; ++i) {
        const auto c = static_cast<char>(bytes.empty() ? flatPeekByte(m, address + i) : bytes[i]);
        if (c != 0) text += c;
    }
}

}  // namespace

int modChannelCount(std::span<const uint8_t, 4> s) {
    int count = 0;
    if (s[0] == 'M' && s[1] == '.' && s[2] == 'K' && s[3] == '.') {
        count = 4;
    } else if (s[2] == 'C' && s[3] == 'H') {
        count = signatureNumber(s.first(2));
    } else if (s[1] == 'C' && s[2] == 'H' && s[3] == 'N') {
        count = signatureNumber(s.first(1));
    } else if (s[0] == 'F' && s[1] == 'L' && s[2] == 'T') {
        count = signatureNumber(s.last(1));
    }
    // A song holds at most 32 channels; a wider module is no module we can take.
    return count <= MAX_CHANNELS ? count : 0;
}

uint8_t convertModPeriod(uint16_t period) {
    return period < CELL_PERIODS ? PERIOD_NOTES[period] : 0;
}

ConvertedEffect convertModEffect(uint8_t effect, uint8_t p) {
    // Results go through a byte, as the cell store does: (p AND 3Fh) x 8
    // keeps its low byte.
    auto result = [](unsigned e, unsigned param) {
        return ConvertedEffect{static_cast<uint8_t>(e), static_cast<uint8_t>(param & 0xFF)};
    };
    switch (effect & 0x0F) {
        case 0x0: return result(0x0, p);
        case 0x1: return result(0x3, (p & 0x3Fu) * 8);
        case 0x2: return result(0x4, (p & 0x3Fu) * 8);
        case 0xB: return result(0xF, 0x01);  // the jump target is lost
        case 0xC: {
            if (p == 0) return result(0xF, 0x02);
            const unsigned v = std::min<unsigned>(p, 63);
            return result(0x5, (63 - v) / 4);
        }
        case 0xD: return result(0xF, 0x01);
        case 0xE: {
            switch (p >> 4) {
                case 0x0: return result(0xE, 0x01);
                case 0x1: return result(0x3, p & 0x0Fu);
                case 0x2: return result(0x4, p & 0x0Fu);
                case 0x9: return result(0xA, p & 0x0Fu);
                case 0xC: return result(0xF, 0x02);
                default: return result(0, 0);  // the other sub-commands have no counterpart
            }
        }
        case 0xF:
            if (p > 0x1F) return result(0, 0);  // a tempo, which we cannot express
            return result(0xB, p + p / 2);
        default: return result(0, 0);  // effects 3 to 10 have no counterpart
    }
}

PatternCell convertModCell(std::span<const uint8_t, 4> b) {
    const uint16_t period = static_cast<uint16_t>((b[0] & 0x0F) << 8 | b[1]);
    const ConvertedEffect effect = convertModEffect(b[2] & 0x0F, b[3]);
    return PatternCell{
        .note = convertModPeriod(period),
        .instrument = static_cast<uint8_t>((b[0] & 0xF0) | (b[2] >> 4)),
        .effect = effect.effect,
        .parameter = effect.parameter,
    };
}

bool importModFile(ProgramState& state, std::string_view name, LoaderDisplay& display) {
    FileHandle handle = openProbedFile(state, name);
    if (handle == NO_FILE) return false;

    Memory& m = state.memory();
    const uint32_t buffer = ConventionalBuffers::transferLinear();
    const uint32_t songBase = state.arena.songBase;

    // Everything up to the first pattern in one block; a module shorter than
    // that reads as zeros from where it ends.
    readTransferBlock(state, handle, MOD_HEADER_BYTES);
    flatCopyBytes(m, buffer, songBase + SONG_NAME_OFFSET, NAME_BYTES);
    std::string shown;
    shown.reserve(NAME_BYTES);
    for (uint32_t i = 0; i < MOD_SAMPLE_COUNT; ++i) {
        const uint32_t nameAddress = state.songPlace().instrumentNameAddress(i + 1);
        flatCopyBytes(m, buffer + MOD_SAMPLE_HEADERS_OFFSET + i * MOD_SAMPLE_HEADER_BYTES, nameAddress, NAME_BYTES);
        shownName(m, nameAddress, shown);
        display.showName(shown);
    }
    // A length of 0 would leave the order list with nothing to play.
    state.song.songLength = static_cast<int16_t>(std::max<uint16_t>(1, flatPeekByte(m, buffer + MOD_LENGTH_OFFSET)));
    state.song.restartPosition = static_cast<int16_t>(flatPeekByte(m, buffer + MOD_RESTART_OFFSET));
    flatCopyBytes(m, buffer + MOD_ORDER_OFFSET, state.songPlace().orderEntryAddress(0), MOD_ORDER_ENTRIES);

    std::array<uint8_t, 4> signature{};
    for (uint32_t i = 0; i < signature.size(); ++i) {
        signature[i] = static_cast<uint8_t>(flatPeekByte(m, buffer + MOD_SIGNATURE_OFFSET + i));
    }
    const int channels = modChannelCount(signature);
    if (channels == 0) {
        display.showMessageBox(MOD_REFUSED_TITLE, MOD_REFUSED_BOX_TEXT);
        state.statusMessage = MOD_REFUSED_MESSAGE;
        closeFile(state, handle);
        return false;
    }

    state.song.channelCount = static_cast<int16_t>(channels);
    shownName(m, songBase + SONG_NAME_OFFSET, shown);
    display.showName(shown);

    computeMaxPatterns(state);  // what fits in the arena
    const uint32_t bytesPerPattern = state.songPlace().patternBytes();
    state.song.maxPatterns = static_cast<int16_t>(
        std::min<uint32_t>(MOD_PATTERN_LIMIT_BYTES / bytesPerPattern, static_cast<uint32_t>(state.song.maxPatterns)));
    const uint16_t maxPatterns = static_cast<uint16_t>(state.song.maxPatterns);

    uint16_t highest = 0;
    for (uint32_t position = 0; position < MOD_ORDER_ENTRIES; ++position) {
        const uint32_t entryAddress = state.songPlace().orderEntryAddress(position);
        uint16_t entry = flatPeekByte(m, entryAddress);
        if (entry >= maxPatterns) {
            entry = static_cast<uint16_t>(maxPatterns - 1);
            flatPokeByte(m, entryAddress, entry);
        }
        highest = std::max(highest, entry);
    }
    state.song.patternCount = static_cast<int16_t>(std::min<uint16_t>(highest + 1, maxPatterns));

    uint32_t destination = state.arena.patternBase;
    bool fileEnded = false;
    // One buffer for the progress line, not a new string for each pattern.
    constexpr std::string_view STATUS_PREFIX = "CONVERTING PATTERN: ";
    std::string status(STATUS_PREFIX);
    status.reserve(STATUS_PREFIX.size() + 3);
    for (int pattern = 0; pattern < state.song.patternCount; ++pattern) {
        status.resize(STATUS_PREFIX.size());
        status += std::to_string(pattern);
        display.showStatus(status);
        // Once the file has ended cleanly every later read would deliver
        // nothing: the block is zeros without asking DOS again (a module
        // whose order list names patterns it does not hold asks up to 256
        // times). A failed read is asked again, so each failure is reported.
        if (fileEnded) {
            fillBytes(m, TRANSFER_SEGMENT, 0, 0, static_cast<uint16_t>(bytesPerPattern));
        } else {
            fileEnded = readTransferBlock(state, handle, static_cast<uint16_t>(bytesPerPattern)) == BlockRead::FileEnded;
        }
        // A pattern is up to 32,768 memory accesses: straight through the
        // host bytes when both blocks lie whole in mapped memory, else byte
        // by byte, where unmapped bytes read 0 and take no writes.
        const std::span<const uint8_t> from = std::as_const(m).bytes(buffer, bytesPerPattern);
        const std::span<uint8_t> to = m.bytes(destination, bytesPerPattern);
        if (!from.empty() && !to.empty()) {
            convertModPatternBlock(from, to);
            destination += bytesPerPattern;
            continue;
        }
        for (uint32_t at = 0; at < bytesPerPattern; at += CELL_BYTES, destination += CELL_BYTES) {
            const uint32_t raw = flatPeekDword(m, buffer + at);
            const std::array<uint8_t, 4> bytes = {static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 8),
                                                  static_cast<uint8_t>(raw >> 16), static_cast<uint8_t>(raw >> 24)};
            pokeCell(m, destination, convertModCell(bytes));
        }
    }

    state.song.outputDevice = OutputDevice::Adl;
    state.song.timerDivisor = DEFAULT_TIMER_DIVISOR;
    if (state.song.restartPosition > state.song.songLength - 1) state.song.restartPosition = 0;
    closeFile(state, handle);
    state.edit.songPosition = 0;
    state.song.fmVoiceSetting = state.song.channelCount;
    state.edit.currentInstrument = 0;
    return true;
}

}  // namespace qv
