#include "song/song_file.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "arena/flat_memory.h"
#include "dos/file_services.h"
#include "song/file_io.h"
#include "song/song_image.h"

namespace qv {

namespace {

constexpr uint16_t SEG = ConventionalBuffers::TRANSFER_SEGMENT;
constexpr uint8_t END_OF_FILE_MARK = 0x1A;

// Current variant: where each field starts.
constexpr uint16_t CHANNELS_AT = 10;
constexpr uint16_t SPARE_AT = 13;
constexpr uint16_t PATTERNS_AT = 16;
constexpr uint16_t LENGTH_AT = 19;
constexpr uint16_t INSTRUMENTS_AT = 22;
constexpr uint16_t RESTART_AT = 25;
constexpr uint16_t DIVISOR_AT = 28;

// Older variant.
constexpr uint16_t OLD_NAME_AT = 6;
constexpr uint16_t OLD_CHANNELS_AT = 27;
constexpr uint16_t OLD_PATTERNS_AT = 30;
constexpr uint16_t OLD_LENGTH_AT = 33;
constexpr uint16_t OLD_RESTART_AT = 36;
constexpr uint16_t OLD_DIVISOR_AT = 50;
constexpr uint16_t OLD_DEVICE_AT = 52;
constexpr uint16_t OLD_HEADER_AREA_AT = 53;
constexpr uint32_t OLD_HEADER_AREA_BYTES = 4'352;  // header bytes 20..4,371
constexpr int16_t OLD_INSTRUMENT_COUNT = 64;

constexpr uint32_t BYTE_FIELD = 3;  // two digits and the separator
constexpr uint32_t WORD_FIELD = 5;  // four digits and the separator

bool isBlank(char c) { return c == ' '; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

uint16_t readBytes(ProgramState& state, FileHandle handle, uint16_t offset, uint16_t count) {
    readFile(state, handle, SEG, offset, count);
    return count;
}

// The header bytes read so far, as the transfer buffer holds them.
std::string_view transferText(ProgramState& state, uint32_t count) {
    const auto bytes = state.memory().bytes(linearAddress(SEG, 0), count);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Field values as read, before any of them reaches the song settings: a
// refused file must change nothing.
struct HeaderFields {
    uint32_t channels = 0;
    uint32_t spare = 0;
    uint32_t patterns = 0;
    uint32_t length = 0;
    uint32_t instruments = 0;
    uint32_t restart = 0;
    uint32_t divisor = 0;
};

// A two-digit field can exceed FFh when its separator is a digit too; no
// saver writes that. What still fits is taken as the settings take it (the
// pattern count clamped, the length at most 256, the low byte of the spare
// byte and of the restart position, the low 16 bits of the divisor); what
// cannot be held is refused: more channels than a song has, or more
// instruments than the header area holds.
bool fieldsFit(const HeaderFields& f) {
    return f.channels + 1 <= MAX_CHANNELS && f.instruments <= MAX_INSTRUMENTS;
}

int16_t songLengthFrom(uint32_t length) {
    return static_cast<int16_t>(std::clamp<uint32_t>(length, 1, MAX_SONG_LENGTH));
}

void refuse(ProgramState& state, FileHandle& handle) {
    state.statusMessage = BAD_FORMAT_MESSAGE;
    closeFile(state, handle);
}

// Channel count first: maxPatterns depends on it, and the pattern count is
// clamped to that.
void takeShape(ProgramState& state, uint32_t channels, uint32_t patterns) {
    state.song.channelCount = static_cast<int16_t>(channels);
    computeMaxPatterns(state);
    state.song.patternCount = static_cast<int16_t>(std::min<uint32_t>(patterns, uint16_t(state.song.maxPatterns)));
}

uint32_t patternStoreBytes(const ProgramState& state) {
    return state.songPlace().patternBytes() * uint32_t(uint16_t(state.song.patternCount));
}

bool loadOldVariant(ProgramState& state, FileHandle& handle, uint32_t fileBytes) {
    Memory& m = state.memory();
    readBytes(state, handle, OLD_NAME_AT, OLD_HEADER_AREA_AT - OLD_NAME_AT);
    const std::string_view text = transferText(state, OLD_HEADER_AREA_AT);
    HeaderFields f;
    f.channels = readHexField(text.substr(OLD_CHANNELS_AT, BYTE_FIELD));
    f.patterns = readHexField(text.substr(OLD_PATTERNS_AT, BYTE_FIELD));
    f.length = readHexField(text.substr(OLD_LENGTH_AT, BYTE_FIELD));
    f.restart = readHexField(text.substr(OLD_RESTART_AT, BYTE_FIELD));
    if (!fieldsFit(f)) {
        refuse(state, handle);
        return false;
    }

    flatCopyBytes(m, linearAddress(SEG, OLD_NAME_AT), state.arena.songBase + SONG_NAME_OFFSET, NAME_BYTES);
    takeShape(state, f.channels + 1, f.patterns + 1);
    // Stored as the length itself; 0 is no length a song can have.
    state.song.songLength = songLengthFrom(f.length);
    state.song.restartPosition = static_cast<int16_t>(f.restart & 0xFF);
    state.song.timerDivisor = peekWord(m, SEG, OLD_DIVISOR_AT);
    // Only 1 to 6 name a device; any other non-zero byte is taken as the
    // FM chip, so play and the device column never see a seventh device.
    const uint8_t device = peekByte(m, SEG, OLD_DEVICE_AT);
    state.song.outputDevice = device <= OUTPUT_DEVICE_COUNT ? OutputDevice{device} : OutputDevice::Adl;

    readBytes(state, handle, 0, OLD_HEADER_AREA_BYTES);
    flatCopyBytes(m, linearAddress(SEG, 0), state.arena.songBase + ORDER_LIST_OFFSET, OLD_HEADER_AREA_BYTES);

    // This variant holds at most one 64 KiB block; a size of 0 mod 65,536 is a full one.
    uint32_t n = patternStoreBytes(state) % TRANSFER_BLOCK_BYTES;
    if (n == 0) n = TRANSFER_BLOCK_BYTES;
    readBytes(state, handle, 0, static_cast<uint16_t>(n - 1));
    readBytes(state, handle, static_cast<uint16_t>(n - 1), 1);
    flatCopyBytes(m, linearAddress(SEG, 0), state.arena.patternBase, n);
    closeFile(state, handle);
    if (fileBytes < OLD_SONG_PATTERN_OFFSET + n) state.statusMessage = SHORT_FILE_MESSAGE;

    state.song.fmVoiceSetting = state.song.channelCount;
    state.edit.songPosition = 0;
    state.song.instrumentCount = OLD_INSTRUMENT_COUNT;
    return true;
}

// The 50-byte header as the second pass writes it.
std::array<char, SONG_FILE_HEADER_BYTES + 1> headerText(const ProgramState& state, uint32_t bodyLength) {
    const SongSettings& s = state.song;
    std::array<char, SONG_FILE_HEADER_BYTES + 1> text{};
    std::snprintf(text.data(), text.size(), "%.*s%02X %02X %02X %02X %02X %02X %04X %08X        %c",
                  static_cast<int>(SONG_SIGNATURE.size()), SONG_SIGNATURE.data(), (s.channelCount - 1) & 0xFF,
                  s.headerSpareByte, (s.patternCount - 1) & 0xFF, (s.songLength - 1) & 0xFF,
                  s.instrumentCount & 0xFF, s.restartPosition & 0xFF, s.timerDivisor, bodyLength,
                  END_OF_FILE_MARK);
    return text;
}

uint32_t headerAreaBytes(int instrumentCount) { return 276 + INSTRUMENT_RECORD_BYTES * uint32_t(instrumentCount); }

}  // namespace

uint32_t readHexField(std::string_view chars) {
    uint32_t value = 0;
    for (char c : chars) {
        if (isBlank(c)) continue;
        const int digit = hexDigit(c);
        if (digit < 0) break;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

bool loadSongFile(ProgramState& state, std::string_view name) {
    FileHandle handle = openProbedFile(state, name);
    if (handle == NO_FILE) return false;
    const uint32_t fileBytes = fileLength(state, name);
    readBytes(state, handle, 0, static_cast<uint16_t>(OLD_SONG_SIGNATURE.size()));
    if (transferText(state, OLD_SONG_SIGNATURE.size()) == OLD_SONG_SIGNATURE) {
        return loadOldVariant(state, handle, fileBytes);
    }

    readBytes(state, handle, 6, static_cast<uint16_t>(SONG_SIGNATURE.size() - 6));
    if (transferText(state, SONG_SIGNATURE.size()) != SONG_SIGNATURE) {
        refuse(state, handle);
        return false;
    }
    // The fields, then the body length and the rest of the header, which
    // nothing uses.
    readBytes(state, handle, CHANNELS_AT, SONG_FILE_HEADER_BYTES - CHANNELS_AT);
    const std::string_view text = transferText(state, SONG_FILE_HEADER_BYTES);
    HeaderFields f;
    f.channels = readHexField(text.substr(CHANNELS_AT, BYTE_FIELD));
    f.spare = readHexField(text.substr(SPARE_AT, BYTE_FIELD));
    f.patterns = readHexField(text.substr(PATTERNS_AT, BYTE_FIELD));
    f.length = readHexField(text.substr(LENGTH_AT, BYTE_FIELD));
    f.instruments = readHexField(text.substr(INSTRUMENTS_AT, BYTE_FIELD));
    f.restart = readHexField(text.substr(RESTART_AT, BYTE_FIELD));
    f.divisor = readHexField(text.substr(DIVISOR_AT, WORD_FIELD));
    if (!fieldsFit(f)) {
        refuse(state, handle);
        return false;
    }

    takeShape(state, f.channels + 1, f.patterns + 1);
    state.song.headerSpareByte = static_cast<uint8_t>(f.spare);
    state.song.songLength = songLengthFrom(f.length + 1);
    state.song.instrumentCount = static_cast<int16_t>(f.instruments);
    state.song.restartPosition = static_cast<int16_t>(f.restart & 0xFF);
    state.song.timerDivisor = static_cast<uint16_t>(f.divisor);

    Memory& m = state.memory();
    const uint32_t area = headerAreaBytes(state.song.instrumentCount);
    readBytes(state, handle, 0, static_cast<uint16_t>(area));
    flatCopyBytes(m, linearAddress(SEG, 0), state.arena.songBase, area);
    // Only as many patterns as the arena holds; the rest of the file and the tag are not read.
    readArenaBlocks(state, handle, state.arena.patternBase, patternStoreBytes(state));
    closeFile(state, handle);
    if (fileBytes < SONG_FILE_HEADER_BYTES + area + patternStoreBytes(state)) state.statusMessage = SHORT_FILE_MESSAGE;

    state.edit.songPosition = 0;
    state.song.outputDevice = OutputDevice::Adl;
    state.song.fmVoiceSetting = state.song.channelCount;
    state.edit.currentInstrument = 0;
    return true;
}

namespace {

bool saveSong(ProgramState& state, std::string_view name, ExistingFile existing) {
    const int instruments = state.song.instrumentCount;
    if (instruments < 0 || instruments > 0xFF) {
        state.statusMessage = TOO_MANY_INSTRUMENTS_MESSAGE;
        return false;
    }
    SafeSave save(state, name, existing);
    if (!save.ok()) return false;
    const FileHandle handle = save.handle();
    // A zero header until the body length is known.
    const std::array<char, SONG_FILE_HEADER_BYTES> placeholder{};
    writeBytes(state, handle, std::string_view(placeholder.data(), placeholder.size()));
    writeArenaBlocks(state, handle, state.arena.songBase, headerAreaBytes(instruments));
    writeArenaBlocks(state, handle, state.arena.patternBase, patternStoreBytes(state));
    writeBytes(state, handle, FILE_TAG);

    // The body length is the file's own, as it ended up on disk.
    const uint32_t bodyLength = openFileLength(state, handle) - SONG_FILE_HEADER_BYTES;
    uint32_t start = 0;
    seekFile(state, handle, start);
    writeBytes(state, handle, std::string_view(headerText(state, bodyLength).data(), SONG_FILE_HEADER_BYTES));
    return save.commit();
}

}  // namespace

bool saveSongFile(ProgramState& state, std::string_view name) { return saveSong(state, name, ExistingFile::Replace); }

bool saveNewSongFile(ProgramState& state, std::string_view name) { return saveSong(state, name, ExistingFile::Keep); }

}  // namespace qv
