#include "shell/startup_services.h"

#include <algorithm>

#include "arena/arena.h"
#include "arena/flat_memory.h"
#include "shell/dialogs.h"
#include "input/pointer_input.h"
#include "platform/vga.h"
#include "play/indicators.h"
#include "song/picture_file.h"
#include "song/song_image.h"
#include "sound/replay.h"
#include "sound/speaker_replay.h"

namespace qv {

namespace {

using platform::Vga;

constexpr uint16_t HEADER_SIGNATURE_BYTES = 24;
constexpr uint16_t LENGTH_DIGITS = 8;
constexpr uint16_t HEADER_BLANKS = 18;
constexpr int INDICATOR_RAMP_FIRST = 16;

constexpr std::array<std::array<char, 2>, 13> NOTE_NAMES = {{
    {'-', '-'}, {'C', '-'}, {'C', '#'}, {'D', '-'}, {'D', '#'}, {'E', '-'}, {'F', '-'},
    {'F', '#'}, {'G', '-'}, {'G', '#'}, {'A', '-'}, {'A', '#'}, {'B', '-'},
}};

// A picture file read in order, as from a file handle: a read past the end
// delivers what is left (nothing at the end) and leaves the rest of the
// buffer as it was.
class PictureReader {
public:
    explicit PictureReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // Reads up to `count` bytes to segment:offset, never past the segment's
    // 64 KiB; gives the number read.
    uint32_t read(platform::Memory& memory, uint16_t segment, uint16_t offset, uint32_t count) {
        const uint32_t room = 0x10000u - offset;
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>({count, room, bytes_.size() - at_}));
        for (uint32_t i = 0; i < n; ++i) memory.write8(linearAddress(segment, 0) + offset + i, bytes_[at_ + i]);
        at_ += n;
        return n;
    }
    uint8_t readByte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

uint8_t hexDigitValue(uint8_t c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return 0;  // the length is not tested: a stray byte counts as 0
}

// The header into segment:0; gives the length field (coded pixels plus tag).
uint32_t readPictureHeader(platform::Memory& memory, PictureReader& file, uint16_t segment) {
    file.read(memory, segment, 0, HEADER_SIGNATURE_BYTES);
    const uint16_t lengthAt = HEADER_SIGNATURE_BYTES;
    std::fill_n(memory.bytes(linearAddress(segment, lengthAt), LENGTH_DIGITS).begin(), LENGTH_DIGITS, uint8_t{0});
    file.read(memory, segment, lengthAt, LENGTH_DIGITS);
    uint32_t length = 0;
    for (uint16_t i = 0; i < LENGTH_DIGITS; ++i) {
        length = length * 16 + hexDigitValue(peekByte(memory, segment, static_cast<uint16_t>(lengthAt + i)) & 0xFF);
    }
    file.read(memory, segment, lengthAt + LENGTH_DIGITS, HEADER_BLANKS);
    return length;
}

void decodePicture(platform::Memory& memory, uint16_t codedSegment, uint16_t pixelSegment) {
    uint16_t in = 0, out = 0;
    decodeRunLength(memory, codedSegment, in, pixelSegment, out, static_cast<uint16_t>(PICTURE_PIXELS));
}

}  // namespace

void sweepIndicatorColours(ProgramState& state) { fadeOutIndicators(state); }

void fillNoteTables(StartupData& s) {
    s.noteNames = NOTE_NAMES;
    // The engine's pitches, but for the speaker's two lowest notes, which
    // the timer's largest divisor plays.
    s.speakerDivisors = sound::SPEAKER_DIVISOR_TABLE;
    s.speakerDivisors[0] = s.speakerDivisors[1] = 0xFFFF;
    s.fmPitchWords = sound::NOTE_TABLE;
}

namespace {

// The two pictures into their buffers and the first one's palette into the
// DAC and its copies.
void readPictures(ProgramState& state, const StartupPictures& pictures) {
    platform::Machine& machine = state.machine;
    platform::Memory& memory = state.memory();
    StartupData& s = state.startup;
    using Buffers = ConventionalBuffers;

    // The main screen: its coded pixels go through the dialog buffer, which
    // the sheet fills only afterwards; its palette serves both pictures.
    PictureReader mainFile(pictures.mainScreen);
    const uint32_t mainLength = readPictureHeader(memory, mainFile, Buffers::SPRITE_SEGMENT);
    for (int i = 0; i < 256; ++i) {
        const auto index = static_cast<uint8_t>(i);
        machine.ports.out(platform::port::DAC_WRITE_INDEX, index);
        for (std::array<uint8_t, 256>* component : {&s.red, &s.green, &s.blue}) {
            const auto value = static_cast<uint8_t>(mainFile.readByte() >> 2);
            (*component)[index] = value;
            machine.ports.out(platform::port::DAC_DATA, value);
        }
    }
    mainFile.read(memory, Buffers::SPRITE_SEGMENT, 0, mainLength);
    decodePicture(memory, Buffers::SPRITE_SEGMENT, Buffers::BACKGROUND_SEGMENT);

    PictureReader sheetFile(pictures.dialogSheet);
    const uint32_t sheetLength = readPictureHeader(memory, sheetFile, Buffers::TRANSFER_SEGMENT);
    sheetFile.read(memory, Buffers::TRANSFER_SEGMENT, 0, PICTURE_PALETTE_BYTES);
    sheetFile.read(memory, Buffers::TRANSFER_SEGMENT, 0, sheetLength);
    decodePicture(memory, Buffers::TRANSFER_SEGMENT, Buffers::SPRITE_SEGMENT);
}

void setUpPointer(ProgramState& state) {
    state.pointer.minX = 0;
    state.pointer.minY = 0;
    state.pointer.maxX = PICTURE_WIDTH - 1;
    state.pointer.maxY = PICTURE_HEIGHT - 1;
    setUpMouse(state);
    createPointerBuffers(state);
}

void showBackground(ProgramState& state) {
    flatCopyBytes(state.memory(), linearAddress(ConventionalBuffers::BACKGROUND_SEGMENT, 0), Vga::FRAME_BUFFER,
                  PICTURE_PIXELS);
}

// The message box needs a screen to stand on. A DOS machine would still
// show its text screen here; this one has only the graphics mode, so the
// main screen, its palette and the pointer come up first.
void showMemoryFailure(ProgramState& state, const StartupPictures& pictures) {
    flatFillBytes(state.memory(), Vga::FRAME_BUFFER, 0, Vga::FRAME_BYTES);
    readPictures(state, pictures);
    setUpPointer(state);
    showBackground(state);
    confirmDialog(state, MEMORY_FAILURE_TITLE, MEMORY_FAILURE_TEXT);  // either button ends the program
}

}  // namespace

StartupResult runStartupServices(ProgramState& state, const StartupPictures& pictures) {
    switch (createArena(state)) {
    case ArenaResult::Created: break;
    case ArenaResult::MemoryFailure: showMemoryFailure(state, pictures); return StartupResult::MemoryFailure;
    case ArenaResult::ProtectedMode: return StartupResult::ProtectedMode;
    }

    platform::Memory& memory = state.memory();
    StartupData& s = state.startup;

    state.sbBasePort = DEFAULT_SB_BASE_PORT;
    // A keyboard that does not take the rate keeps its own: nothing to report.
    setFastKeyRepeat(state);
    state.pointer.minX = 0;
    state.pointer.minY = 0;
    state.pointer.maxX = PICTURE_WIDTH - 1;
    state.pointer.maxY = PICTURE_HEIGHT - 1;

    state.edit.selectedTrack = 0;
    state.song.songLength = 1;
    state.song.fmVoiceSetting = 1;
    state.song.patternCount = 1;
    state.song.timerDivisor = DEFAULT_TIMER_DIVISOR;
    fillNoteTables(s);

    // Switching to the 256-colour mode leaves a black screen.
    state.machine.vga.setMode(Vga::Mode::Colour320x200);
    flatFillBytes(memory, Vga::FRAME_BUFFER, 0, Vga::FRAME_BYTES);

    setUpMouse(state);
    readPictures(state, pictures);

    for (int j = 0; j < 16; ++j) {
        const int entry = INDICATOR_RAMP_FIRST + j;
        s.indicatorRamp[j] = {s.red[entry], s.green[entry], s.blue[entry]};
    }
    createPointerBuffers(state);

    clearSong(state);
    showBackground(state);
    sweepIndicatorColours(state);
    return StartupResult::Ready;
}

}  // namespace qv
