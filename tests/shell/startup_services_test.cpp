// Start-up on a virtual machine with the built-in pictures: the palette in
// the DAC and its copies, the decoded pictures in their buffers and on the
// screen, the colour sweep, the start values, and the arena's refusal.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "arena/arena.h"
#include "arena/flat_memory.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "shell/embedded_pictures.h"
#include "input/pointer_input.h"
#include "state/program_state.h"
#include "song/picture_file.h"
#include "shell/startup_services.h"
#include "sound/replay.h"
#include "sound/speaker_replay.h"
#include "support/scripted_host.h"

namespace qv::test {
namespace {

using platform::Vga;

// Pixels decoded here on their own, straight from the packet rule, so a
// fault in the start-up's reading shows as a difference.
std::vector<uint8_t> referencePixels(std::span<const uint8_t> file) {
    std::vector<uint8_t> out;
    size_t at = PICTURE_HEADER_BYTES + PICTURE_PALETTE_BYTES;
    // Decoding stops at a full picture or at the end of the file, whichever comes first. Every
    // read is guarded by `at`, so a short file gives fewer pixels instead of a read past the span.
    while (out.size() < PICTURE_PIXELS && at < file.size()) {
        const uint8_t c = file[at++];
        // A code byte below 0x80 repeats the next byte c + 1 times: 0x05 0x1E gives six bytes of
        // 0x1E. From 0x80 up, c - 127 bytes are copied as they stand, so 0x82 copies three.
        if (c < 0x80) {
            if (at < file.size()) out.insert(out.end(), size_t{c} + 1, file[at++]);
        } else {
            for (int i = 0; i < c - 127 && at < file.size(); ++i) out.push_back(file[at++]);
        }
    }
    // The last packet may run past the picture's end and a short file may stop before it; this
    // cuts the surplus or fills up with zeros, so two results can be compared whole.
    out.resize(PICTURE_PIXELS);
    return out;
}

// Palette entries follow the header as three bytes each, eight bits a colour. The DAC takes six
// bits, hence the shift by two: 255 becomes 63, and 0 to 3 all become 0.
Vga::Color pictureColour(std::span<const uint8_t> file, int index) {
    const size_t at = PICTURE_HEADER_BYTES + size_t(index) * 3;
    return {uint8_t(file[at] >> 2), uint8_t(file[at + 1] >> 2), uint8_t(file[at + 2] >> 2)};
}

// Returns a copy, not the span, so a picture taken in the middle of a run stays as it was when the
// program draws over that memory later.
std::vector<uint8_t> bytesAt(const platform::Memory& memory, uint32_t linear) {
    const auto span = memory.bytes(linear, PICTURE_PIXELS);
    return {span.begin(), span.end()};
}

// Runs the whole start-up in its constructor. A constructor cannot carry a fatal assertion, so the
// outcome is kept in `result`, and each test asserts it before looking at anything else.
struct Started {
    // `before` leaves values behind that the start-up must replace.
    explicit Started(uint16_t freeKb = 16'448, void (*before)(ProgramState&) = nullptr)
        : machine(platform::MachineConfig{.xms = {.freeKb = freeKb}}, std::make_unique<platform::RecordingTextScreen>()),
          state(machine) {
        if (before) before(state);
        result = runStartupServices(state, {embeddedMainPicture(), embeddedDialogPicture()});
    }
    // `state` is built on `machine`, and members are constructed in the order of their
    // declaration, so the machine has to stay first.
    platform::Machine machine;
    ProgramState state;
    StartupResult result{};
};

TEST(StartupServices, PaletteGoesToTheDacAndTheIndicatorsSweepToEntryTwo) {
    Started s;
    ASSERT_EQ(s.result, StartupResult::Ready);
    const auto main = embeddedMainPicture();
    const Vga::Color fill = pictureColour(main, 2);
    int rampEntriesUnlikeFill = 0;
    for (int i = 16; i < 32; ++i) rampEntriesUnlikeFill += pictureColour(main, i) != fill;
    ASSERT_GT(rampEntriesUnlikeFill, 0) << "the picture's indicator colours must differ from entry 2 for this to test the sweep";

    for (int i = 0; i < 256; ++i) {
        const auto index = static_cast<uint8_t>(i);
        // Blocks 1 to 14 of sixteen entries are swept, which is 16 to 239. The first and the last
        // sixteen entries keep the picture's own colours.
        const Vga::Color expected = (i >= 16 && i < 240) ? fill : pictureColour(main, i);
        EXPECT_EQ(s.machine.vga.color(index), expected) << "DAC entry " << i;
        EXPECT_EQ((Vga::Color{s.state.startup.red[index], s.state.startup.green[index], s.state.startup.blue[index]}),
                  expected)
            << "palette copy " << i;
    }
    // The ramp keeps the indicator colours from before the sweep: DAC entry 16 ends as entry 2's
    // colour while ramp entry 0 still holds the picture's entry 16.
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(s.state.startup.indicatorRamp[j], pictureColour(main, 16 + j)) << "INDICATOR_RAMP entry " << j;
    }
}

TEST(StartupServices, PicturesDecodeIntoTheirBuffersAndTheMainScreenIsShown) {
    Started s;
    ASSERT_EQ(s.result, StartupResult::Ready);
    const auto mainPixels = referencePixels(embeddedMainPicture());
    const auto sheetPixels = referencePixels(embeddedDialogPicture());
    // With two equal pictures the checks below could not tell one buffer's contents from the
    // other's.
    ASSERT_NE(mainPixels, sheetPixels);
    const platform::Memory& m = s.machine.memory;
    EXPECT_EQ(bytesAt(m, linearAddress(ConventionalBuffers::BACKGROUND_SEGMENT, 0)), mainPixels);
    EXPECT_EQ(bytesAt(m, Vga::FRAME_BUFFER), mainPixels);
    EXPECT_EQ(bytesAt(m, linearAddress(ConventionalBuffers::SPRITE_SEGMENT, 0)), sheetPixels)
        << "the sheet replaces the main screen's coded bytes that passed through its buffer";
}

TEST(StartupServices, StartValuesTablesPointerAndClearedSong) {
    // Each value left here differs from the one expected below, so a field that the start-up skips
    // fails its check. The lambda captures nothing, which lets it convert to the plain function
    // pointer that Started takes.
    Started s(16'448, [](ProgramState& leftover) {
        leftover.sbBasePort = 0x260;
        leftover.edit.selectedTrack = 0x0203;
        leftover.song.songLength = 9;
        leftover.song.fmVoiceSetting = 0;
        leftover.song.patternCount = 4;
        leftover.song.timerDivisor = 5'000;
        leftover.song.outputDevice = OutputDevice::Sbl;
        leftover.pointer.maxX = 7;
        leftover.pointer.minY = 7;
    });
    ASSERT_EQ(s.result, StartupResult::Ready);
    ProgramState& st = s.state;
    EXPECT_EQ(st.sbBasePort, 0x220);
    EXPECT_EQ(st.edit.selectedTrack, 0);
    EXPECT_EQ(st.song.songLength, 1);
    EXPECT_EQ(st.song.fmVoiceSetting, 1);
    EXPECT_EQ(st.song.patternCount, 1);
    // With the PC timer's input of 1,193,182 Hz this divisor gives about 70 ticks a second.
    EXPECT_EQ(st.song.timerDivisor, 17'039);
    EXPECT_EQ((std::array<int16_t, 4>{st.pointer.minX, st.pointer.minY, st.pointer.maxX, st.pointer.maxY}),
              (std::array<int16_t, 4>{0, 0, 319, 199}));
    EXPECT_EQ(s.machine.keyboardController.repeatSetting(), 0x00) << "the fastest repeat";

    std::string names;
    // Appending by pointer and size copies every byte of a name, so a terminating zero kept inside
    // one would lengthen the string and fail the comparison.
    for (const auto& n : st.startup.noteNames) names.append(n.data(), n.size());
    EXPECT_EQ(names, "--C-C#D-D#E-F-F#G-G#A-A#B-");
    // The editors' note tables: the engine's, every note byte up to 0xFF
    // (octaves 8 to 15 without a pitch), the speaker's two lowest notes on
    // the largest divisor.
    EXPECT_EQ(st.startup.fmPitchWords, sound::NOTE_TABLE);
    // The tables begin at note byte 1, hence the - 1. The high digit is the octave and the low one
    // the note, so 41h is the first note of octave 4; its word is 343 plus the octave from bit 10
    // up, 4,439 in all.
    EXPECT_EQ(st.startup.fmPitchWords[0x41 - 1], 343 + 4 * 1024) << "note byte 41h: C-4";
    EXPECT_EQ(st.startup.fmPitchWords[0xFC - 1], 0) << "octave 15 has no pitch";
    // 0xFFFF is the most a 16-bit divisor can hold, about 18.2 Hz on the speaker. From the third
    // note on, the values are those of the sound table at the same index.
    EXPECT_EQ(st.startup.speakerDivisors[0x01 - 1], 0xFFFF);
    EXPECT_EQ(st.startup.speakerDivisors[0x02 - 1], 0xFFFF);
    EXPECT_EQ(st.startup.speakerDivisors[0x03 - 1], sound::SPEAKER_DIVISOR_TABLE[2]);
    EXPECT_EQ(st.startup.speakerDivisors[0x7C - 1], sound::SPEAKER_DIVISOR_TABLE[0x7B]);
    EXPECT_EQ(st.startup.speakerDivisors[0x8C - 1], 0) << "octave 8 has no pitch";

    EXPECT_TRUE(st.pointer.mousePresent);
    const auto image = pointerImage();
    const auto sprite = s.machine.memory.bytes(ConventionalBuffers::POINTER_SPRITE_LINEAR, uint32_t(image.size()));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), sprite.begin())) << "the pointer image is in its buffer";
    // The driver's ranges are twice as fine as the pointer's own limits in both directions: 0 to
    // 639 stands against 0 to 319, and 0 to 399 against 0 to 199.
    EXPECT_EQ((std::array<int16_t, 4>{s.machine.mouse.minX(), s.machine.mouse.maxX(), s.machine.mouse.minY(),
                                      s.machine.mouse.maxY()}),
              (std::array<int16_t, 4>{0, 639, 0, 399}));

    EXPECT_TRUE(st.arena.created);
    EXPECT_EQ(st.song.outputDevice, OutputDevice::None) << "the song was cleared";
}

TEST(StartupServices, MissingMouseKeepsTheDriverRangesUntouched) {
    // Started would run the start-up before the mouse could be taken away, so the machine and the
    // state are built by hand here.
    platform::Machine machine(platform::MachineConfig{}, std::make_unique<platform::RecordingTextScreen>());
    machine.mouse.setPresent(false);
    ProgramState state(machine);
    ASSERT_EQ(runStartupServices(state, {embeddedMainPicture(), embeddedDialogPicture()}), StartupResult::Ready);
    EXPECT_FALSE(state.pointer.mousePresent);
    EXPECT_EQ(machine.mouse.maxY(), platform::Mouse::DEFAULT_MAX_Y);
}

// Every step waits two retraces, then sends blocks 1 to 14, each moved one
// entry down with entry 2's colour at its end.
TEST(StartupServices, SweepStepsMoveEachBlockDownAfterTwoRetraces) {
    platform::Machine machine(platform::MachineConfig{}, std::make_unique<platform::RecordingTextScreen>());
    ProgramState state(machine);
    // All three values fit the DAC's six bits. Red gives an index's low six bits and green its
    // high six, so no two entries share a colour and a move by one entry shows.
    for (int i = 0; i < 256; ++i) {
        state.startup.red[i] = uint8_t(i & 63);
        state.startup.green[i] = uint8_t(i >> 2);
        state.startup.blue[i] = uint8_t((i * 7) & 63);
    }
    // Retraces and index writes share one log because their order is checked; the colour bytes go
    // into a vector of their own, where they can be found by position.
    std::vector<std::string> log;
    std::vector<uint8_t> data;
    ScriptedHost driver(machine);
    driver.idleClocks = 100;
    driver.retraceClocks = 17'000;
    driver.beforeRetrace = [&](platform::Machine&) { log.push_back("retrace"); };
    machine.ports.observer = [&](uint16_t port, uint8_t value, bool isWrite, uint64_t) {
        if (!isWrite) return;
        if (port == platform::port::DAC_WRITE_INDEX) log.push_back("index " + std::to_string(value));
        if (port == platform::port::DAC_DATA) data.push_back(value);
    };
    sweepIndicatorColours(state);
    // The observer refers to `log` and `data`, which are destroyed before `machine`, so it must
    // not stay attached beyond this point.
    machine.ports.observer = nullptr;

    std::vector<std::string> expected;
    // A block has sixteen entries and each step brings in one copy of entry 2's colour, so after
    // sixteen steps the whole block shows it. Every entry gets an index write of its own, 224 in
    // each step.
    for (int step = 0; step < 16; ++step) {
        expected.insert(expected.end(), {"retrace", "retrace"});
        for (int e = 16; e < 240; ++e) expected.push_back("index " + std::to_string(e));
    }
    EXPECT_EQ(log, expected);
    ASSERT_EQ(data.size(), 16u * 224 * 3);
    // First step, block 1: entries 16..30 show 17..31, entry 31 shows entry 2.
    for (int j = 0; j < 16; ++j) {
        // Entry 16 takes the colour of 17 and entry 30 that of 31; entry 31, the block's end,
        // takes entry 2's. Each entry sends three bytes, red first and blue last, so entry 16
        // sends red 17 and blue 119 & 63 = 55.
        const int from = j < 15 ? 17 + j : 2;
        EXPECT_EQ(data[size_t(j) * 3], uint8_t(from & 63)) << "entry " << 16 + j;
        EXPECT_EQ(data[size_t(j) * 3 + 2], uint8_t((from * 7) & 63)) << "entry " << 16 + j;
    }
    // Entry 2 was filled with red 2, green 2 >> 2 = 0 and blue 2 * 7 = 14.
    EXPECT_EQ(machine.vga.color(239), (Vga::Color{2, 0, 14}));
    // The loop above filled the copies, not the DAC. Had block 15 been sent, entry 240 would no
    // longer be black.
    EXPECT_EQ(machine.vga.color(240), (Vga::Color{0, 0, 0})) << "block 15 is not swept";
}

// The box stands on the main screen with its palette, waits for its
// answer, and gives the screen back; nothing of the song's start follows.
TEST(StartupServices, TooLittleExtendedMemoryShowsTheBoxAndEndsWithTheArenaFailure) {
    // One kilobyte below the reserve and the smallest arena together, the largest amount that must
    // still be refused.
    platform::Machine machine(platform::MachineConfig{.xms = {.freeKb = ARENA_RESERVE_KB + MIN_ARENA_KB - 1}},
                              std::make_unique<platform::RecordingTextScreen>());
    ProgramState state(machine);
    std::vector<uint8_t> shown;
    ScriptedHost driver(machine);
    driver.retraceClocks = 17'045;
    driver.afterIdle = [&](platform::Machine& m) {
        // The start-up's banner waits retraces only; the first idle is the box's.
        if (shown.empty()) shown = bytesAt(m.memory, Vga::FRAME_BUFFER);
    };
    const uint64_t answerAt = 5 * platform::TIMER_INPUT_HZ;
    // The high byte is the scan code 18h and the low byte the character 6Fh. The key arrives five
    // seconds in, so the clock check below fails if the box returns without waiting.
    machine.scheduleKey(answerAt, 0x186F);  // "o": OK
    const StartupResult result = runStartupServices(state, {embeddedMainPicture(), embeddedDialogPicture()});

    EXPECT_EQ(result, StartupResult::MemoryFailure);
    EXPECT_FALSE(state.arena.created);
    EXPECT_GE(machine.clock.now(), answerAt) << "the box waited for its answer";
    EXPECT_FALSE(machine.keyboard.available());
    const auto mainPixels = referencePixels(embeddedMainPicture());
    // The loop below indexes `shown` up to PICTURE_PIXELS, so an empty vector has to end the test
    // here.
    ASSERT_FALSE(shown.empty());
    // The box on the main screen: what differs lies within its 124 x 81 and
    // the pointer's 8 x 11 next to it.
    int left = 320, right = -1, top = 200, bottom = -1;
    // Finds the smallest rectangle around all differing pixels. Index 32,165 is row 100, column
    // 165. The bounds start inside out, so `right` stays below `left` when nothing differs.
    for (int i = 0; i < int(PICTURE_PIXELS); ++i) {
        if (shown[size_t(i)] == mainPixels[size_t(i)]) continue;
        left = std::min(left, i % 320), right = std::max(right, i % 320);
        top = std::min(top, i / 320), bottom = std::max(bottom, i / 320);
    }
    EXPECT_GE(right, left) << "the box was on the screen";
    EXPECT_LE(right - left + 1, 124);
    EXPECT_LE(bottom - top + 1, 81 + int(POINTER_HEIGHT));
    EXPECT_EQ(bytesAt(machine.memory, Vga::FRAME_BUFFER), mainPixels) << "and is gone again";
    EXPECT_EQ(machine.vga.color(7), pictureColour(embeddedMainPicture(), 7)) << "the box can be seen";
    // A sweep would have left entry 2's colour here.
    EXPECT_EQ(machine.vga.color(20), pictureColour(embeddedMainPicture(), 20)) << "no sweep";
}

}  // namespace
}  // namespace qv::test
