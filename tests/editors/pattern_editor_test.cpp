// The pattern editor, driven by keys on the virtual machine: what each key
// writes into the pattern store, what the grid shows afterwards (compared
// with a full redraw at the cursor the keys should have left), and what the
// auditions send to the FM chip and the speaker.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/pattern_editor.h"
#include "editors/status_panel.h"
#include "shell/startup_services.h"
#include "input/keys.h"
#include "screen/image.h"
#include "song/song_image.h"
#include "sound/speaker_replay.h"
#include "support/scripted_host.h"
#include "support/screen_field.h"
#include "support/tracker.h"

namespace qv::test {
namespace {

// Runs the pattern editor on lists of key codes and checks the cells it stores, the grid it leaves
// on screen and the notes it sounds on the FM chip or the speaker. A rig sets up a small song,
// queues the keys plus a final Escape as script steps, and records port writes while the editor
// consumes them. Grid tests compare the screen after scrolling with a full redraw at the expected
// cursor, so the screen must be copied before redrawing. The song and the edit state outlive a
// run, while the cursor begins again at the first character of row 0, track 0.
uint16_t ext(uint8_t scanCode) { return static_cast<uint16_t>(scanCode << 8); }
// Keys without a character carry their scan code in the high byte and zero in the low byte.
const uint16_t UP = ext(scan::UP), DOWN = ext(scan::DOWN), LEFT = ext(scan::LEFT), RIGHT = ext(scan::RIGHT);
const uint16_t INSERT = ext(scan::INSERT), DEL = ext(scan::DELETE), F1 = ext(scan::F1), F2 = ext(scan::F2);
const uint16_t F3 = ext(scan::F3), F4 = ext(scan::F4), F7 = ext(scan::F7), F8 = ext(scan::F8);
constexpr uint16_t ESCAPE = 0x011B;

std::vector<uint16_t> typed(std::string_view text) {
    std::vector<uint16_t> keys;
    // A typed character has its code in the low byte and no scan code. The cast to an unsigned
    // byte keeps a character above 0x7F from being sign-extended into the high byte.
    for (char c : text) keys.push_back(static_cast<uint8_t>(c));
    return keys;
}
// The count must not be negative, since it is converted to size_t. Parentheses choose the
// constructor that repeats a value; braces would make a list of two elements.
std::vector<uint16_t> times(uint16_t key, int n) { return std::vector<uint16_t>(size_t(n), key); }
// Joins key lists as well as lists of chip writes. T is deduced from both operands, so a braced
// list has to be spelled out as a std::vector before it can be added.
template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A register and its value for the FM chip; in the speaker list reg holds the low byte of the port
// number instead.
struct FmWrite {
    uint8_t reg, value;
    bool operator==(const FmWrite&) const = default;
};

// Holds the machine, the host and the port writes of one or more editor runs on the same song. The
// observer captures this, so the rig must not be moved or copied.
struct PatternRig {
    explicit PatternRig(int16_t channels = 4, OutputDevice device = OutputDevice::Adl) {
        ProgramState& s = state();
        s.song.channelCount = s.song.fmVoiceSetting = channels;
        s.song.outputDevice = device;
        // The second pattern gives the track copy test a place to copy to.
        s.song.patternCount = 2;
        computeMaxPatterns(s);
        fillNoteTables(s.startup);
        host.endWhenScriptRunsOut = true;  // a key the editor misses ends the run instead of hanging it
        tracker.machine.ports.observer = [this](uint16_t port, uint8_t value, bool isWrite, uint64_t) {
            if (!isWrite) return;
            // Remembers the selected register until the data write that belongs to it arrives.
            if (port == platform::port::FM_ADDRESS) address = value;
            if (port == platform::port::FM_DATA) fm.push_back({address, value});
            // Timer and gate writes share one list, so their order relative to each other can be
            // checked too.
            if (port == platform::port::TIMER_CHANNEL2 || port == platform::port::SPEAKER_GATE ||
                port == platform::port::TIMER_CONTROL) {
                speaker.push_back({static_cast<uint8_t>(port), value});
            }
        };
    }
    ProgramState& state() { return tracker.state; }
    platform::Memory& memory() { return tracker.machine.memory; }

    // Runs the editor on `keys` and an Escape; false when it did not leave.
    bool run(const std::vector<uint16_t>& keys) {
        // Escape is added here, so key lists should not end with their own. One key is pushed per
        // script step.
        for (uint16_t k : keys + std::vector<uint16_t>{ESCAPE}) {
            host.script.push_back([k](platform::Machine& m) { m.keyboard.push(k); });
        }
        try {
            runPatternEditor(state());
            return true;
        } catch (const platform::RunEnded&) {
            return false;
        }
    }
    // The order here is row, track, pattern, with pattern last so that it can default to 0;
    // readCell takes the pattern first.
    PatternCell cell(uint32_t row, uint32_t track, uint32_t pattern = 0) {
        return readCell(state(), pattern, row, track);
    }
    std::vector<uint8_t> grid() {
        const auto bytes = memory().bytes(FRAME_BUFFER.base + pixelOffset(0, 131), 66 * SCREEN_PITCH);
        return {bytes.begin(), bytes.end()};
    }
    // The grid as a full redraw at `cursor` gives it.
    std::vector<uint8_t> redrawnGrid(PatternCursor cursor) {
        // Draws over the frame buffer. Take grid() first when the editor's own picture is still
        // needed.
        drawPatternView(state(), cursor);
        return grid();
    }

    TestTracker tracker;
    // Takes tracker.machine, so tracker must be declared first.
    ScriptedHost host{tracker.machine};
    uint8_t address = 0;
    std::vector<FmWrite> fm, speaker;
};

TEST(PatternEditor, KeysWriteTheCellsTheyShould) {
    struct Case {
        const char* what;
        // A cell has eight cursor positions: the note at 0, its octave at 2, the instrument digits
        // at 3 and 4, the effect at 5 and the parameter digits at 6 and 7. So eight Rights reach
        // the next track.
        std::vector<uint16_t> keys;
        uint32_t row, track;
        PatternCell expected;
        // The octave and instrument expected afterwards; a case that leaves them out expects 4 and
        // 0.
        int16_t octave = 4, instrument = 0;
    };
    // A note byte has the octave in its high nibble and 1 to 12 for C to B in the low one, so A-4
    // is 0x4A. An entry moves the cursor down, which is why many lists go Up before touching the
    // same cell again. For 3F, the 3 stores 0x30 on row 0, Up returns there, Right goes to the low
    // digit and F completes it.
    const std::vector<Case> cases = {
        {"A at octave 4 is C-4 with the current instrument", typed("A"), 0, 0, {0x41, 0, 0, 0}},
        {"lower-case keys act as capitals", typed("j"), 0, 0, {0x4C, 0, 0, 0}},
        {"Q and A, Z and W are the same keys", typed("QZ") + times(UP, 2) + typed("AW"), 1, 0, {0x42, 0, 0, 0}},
        {"F2 raises the octave, F4 the instrument", std::vector<uint16_t>{F2, F4, F4} + typed("S"), 0, 0,
         {0x53, 2, 0, 0}, 5, 2},
        {"F1 stops at octave 0, F3 at instrument 0", times(F1, 6) + times(F3, 2) + typed("D"), 0, 0, {0x05, 0, 0, 0},
         0, 0},
        {"an octave 8 note is stored", std::vector<uint16_t>{RIGHT, RIGHT} + typed("8") + times(UP, 1) +
                                           std::vector<uint16_t>{LEFT, LEFT} + typed("H"),
         0, 0, {0x8A, 0, 0, 0}, 8},
        {"A on the effect field is effect 10", times(RIGHT, 5) + typed("a"), 0, 0, {0, 0, 10, 0}},
        {"4 on the high instrument digit of 0 is lowered to 3F", times(RIGHT, 3) + typed("4"), 0, 0, {0, 0x3F, 0, 0},
         4, 0x3F},
        {"the cursor stays on its field: a second 4 a row down", times(RIGHT, 3) + typed("44"), 1, 0,
         {0, 0x3F, 0, 0}, 4, 0x3F},
        {"F on the low digit of 30 gives 3F", times(RIGHT, 3) + typed("3") + std::vector<uint16_t>{UP, RIGHT} +
                                                  typed("F"),
         0, 0, {0, 0x3F, 0, 0}, 4, 0x3F},
        {"parameter digits high then low", times(RIGHT, 6) + typed("C") + std::vector<uint16_t>{UP, RIGHT} +
                                               typed("5"),
         0, 0, {0, 0, 0, 0xC5}},
        {"an octave digit on an empty note sets only the octave", times(RIGHT, 2) + typed("7"), 0, 0, {0, 0, 0, 0}, 7},
        {"an octave digit moves a note", typed("E") + std::vector<uint16_t>{UP, RIGHT, RIGHT} + typed("2"), 0, 0,
         {0x24, 0, 0, 0}, 2},
        {"Space clears the note, keeps the instrument, moves down",
         std::vector<uint16_t>{F4} + typed("G") + std::vector<uint16_t>{UP} + typed(" G"), 0, 0, {0, 1, 0, 0}, 4, 1},
        {"other keys on the note field only move down", typed("G") + std::vector<uint16_t>{UP} + typed("5"), 0, 0,
         {0x48, 0, 0, 0}},
        {"piano letters that are no hex digit do nothing elsewhere", times(RIGHT, 5) + typed("GQ") + typed("1"), 0, 0,
         {0, 0, 1, 0}},
        {"a note on row 63 stays on row 63", times(DOWN, 63) + typed("AS"), 63, 0, {0x43, 0, 0, 0}},
        {"Right moves to the next track", times(RIGHT, 8) + typed("A"), 0, 1, {0x41, 0, 0, 0}},
        {"Right stops at the last character of track 3 of 4", times(RIGHT, 40) + typed("9"), 0, 3, {0, 0, 0, 0x09}},
        {"Left stops at the far left", times(LEFT, 3) + typed("A"), 0, 0, {0x41, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // A new rig per case, so that no octave, instrument or note carries over from the one
        // before.
        PatternRig rig;
        ASSERT_TRUE(rig.run(c.keys)) << c.what;
        EXPECT_EQ(rig.cell(c.row, c.track), c.expected) << c.what;
        EXPECT_EQ(rig.state().edit.currentOctave, c.octave) << c.what;
        EXPECT_EQ(rig.state().edit.currentInstrument, c.instrument) << c.what;
    }
}

TEST(PatternEditor, TwelveTracksScrollOneTrackAtATimeUntilTrackElevenIsLast) {
    PatternRig rig(12);
    // Track 7 is the last visible; each Right past it scrolls by one track.
    ASSERT_TRUE(rig.run(times(RIGHT, 8 * 8) + typed("A") + std::vector<uint16_t>{UP} + times(RIGHT, 8 * 8) +
                        typed("5")));
    // 64 Rights are eight tracks of eight characters, so A lands on the note of track 8. The next
    // 64 would pass the end and stop at position 95, track 11's last digit.
    EXPECT_EQ(rig.cell(0, 8), (PatternCell{0x41, 0, 0, 0}));
    EXPECT_EQ(rig.cell(0, 11), (PatternCell{0, 0, 0, 0x05})) << "the cursor ended on track 11's last character";
    // Copied before the redraw below, which overwrites the same part of the frame buffer.
    const std::vector<uint8_t> shown = rig.grid();
    // cursorTrack counts from the first visible track: 4 + 7 is track 11. The row is 1 because
    // typing 5 moved the cursor down.
    EXPECT_EQ(rig.redrawnGrid({.cursorRow = 1, .cursorField = 7, .cursorTrack = 7, .firstTrack = 4}), shown)
        << "tracks 4 to 11 are shown";
}

TEST(PatternEditor, TheRightEdgeOfTwelveTracksKeepsTheCursorOnTheLastDigit) {
    PatternRig rig(12);
    // 200 Rights are more than twice the 96 positions of twelve tracks, so a cursor that wrapped
    // round would write somewhere else.
    ASSERT_TRUE(rig.run(times(RIGHT, 200) + typed("7")));
    EXPECT_EQ(rig.cell(0, 11), (PatternCell{0, 0, 0, 0x07}));
}

TEST(PatternEditor, ScrollingShowsWhatAFullRedrawShows) {
    // Down then Up through the pattern's ends: the lines outside the
    // pattern stay empty and nothing is left behind by the moves.
    struct Case {
        std::vector<uint16_t> keys;
        // The row after stopping at the ends: 70 Downs give 63, and 10 Downs with 20 Ups give 0.
        int row;
    };
    const Case cases[] = {{{}, 0},
                          {times(DOWN, 3), 3},
                          {times(DOWN, 30), 30},
                          {times(DOWN, 61), 61},
                          {times(DOWN, 70), 63},
                          {times(DOWN, 63) + times(UP, 5), 58},
                          {times(DOWN, 10) + times(UP, 20), 0}};
    for (const Case& c : cases) {
        PatternRig rig;
        // Notes and instruments differ from row to row and the filled track changes too, so a line
        // drawn at the wrong height or left behind cannot look right.
        for (uint32_t r = 0; r < 64; ++r) writeCell(rig.state(), 0, r, r % 4, {uint8_t(0x11 + r), uint8_t(r), 3, 0x44});
        ASSERT_TRUE(rig.run(c.keys));
        // The editor's scrolled picture must be saved before redrawnGrid() replaces it.
        const std::vector<uint8_t> shown = rig.grid();
        EXPECT_EQ(rig.redrawnGrid({.cursorRow = c.row}), shown) << c.keys.size() << " keys";
    }
}

TEST(PatternEditor, UpAtRowZeroAndDownAtRow63ChangeNothingOnScreen) {
    for (int down : {0, 63}) {
        PatternRig rig;
        // Row 60 is three lines above row 63, so it is visible there. At row 0 it would appear
        // four lines above the cursor if the view wrapped round, and that place must stay empty.
        writeCell(rig.state(), 0, 60, 0, {0x41, 1, 0, 0});
        PatternRig reference;
        writeCell(reference.state(), 0, 60, 0, {0x41, 1, 0, 0});
        ASSERT_TRUE(reference.run(times(DOWN, down)));
        // The same way to the edge as the reference, then three more presses against it.
        ASSERT_TRUE(rig.run(times(DOWN, down) + times(down == 0 ? UP : DOWN, 3)));
        EXPECT_EQ(rig.grid(), reference.grid()) << down;
    }
}

TEST(PatternEditor, CellsShowNoteInstrumentEffectAndParameter) {
    PatternRig rig;
    // Values beyond what the grid can show in full: effect 0x1A appears as A, its low digit alone.
    writeCell(rig.state(), 0, 0, 0, {0x41, 0x1F, 0x1A, 0x07});
    // Low nibble 12 is B and the high nibble is printed in hexadecimal, so 0xFC reads B-F.
    writeCell(rig.state(), 0, 0, 1, {0xFC, 0x05, 0, 0});
    writeCell(rig.state(), 0, 1, 0, {0x0D, 0, 0, 0});
    // Drawn directly, without running the editor; the default cursor is on row 0.
    drawPatternView(rig.state(), {});
    const platform::Memory& m = rig.memory();
    const int16_t y = 161;  // row 0 on the cursor line
    EXPECT_TRUE(fieldShows(m, 4, y, 8, 5, "00", 12, 1));
    EXPECT_TRUE(fieldShows(m, 16, y, 32, 5, "C-41FA07", 12, 1)) << "two instrument digits at x + 12";
    EXPECT_TRUE(fieldShows(m, 52, y, 12, 5, "B-F", 12, 1));
    EXPECT_TRUE(fieldShows(m, 64, y, 20, 5, " 5000", 12, 1)) << "one digit at x + 16";
    EXPECT_TRUE(fieldShows(m, 16, y + 6, 12, 5, "??0", 12, 1)) << "a low nibble past B";
    // Tracks are 36 pixels apart, from x 16 to 52 to 88: 32 pixels for the eight characters and a
    // gap of 4.
    EXPECT_TRUE(fieldShows(m, 88, y, 32, 5, "--- 0000", 12, 1)) << "an empty cell";
    EXPECT_TRUE(fieldShows(m, 4, 131, 8, 5, "", 12, 1)) << "line 0 lies before row 0";
}

TEST(PatternEditor, InsertAndDeleteMoveTheCursorTrackOnly) {
    auto filled = [](PatternRig& rig) {
        for (uint32_t r = 0; r < 64; ++r) {
            // The note r + 1 tells which row a cell came from and is never 0, so a zero note means
            // an emptied cell. The instrument tells the track.
            for (uint32_t t = 0; t < 4; ++t) writeCell(rig.state(), 0, r, t, {uint8_t(r + 1), uint8_t(t), 0, 0});
        }
    };
    struct Case {
        std::vector<uint16_t> keys;
        int row;  // cursor row of the Insert or Delete
        bool insert;
    };
    for (const Case& c : {Case{times(DOWN, 10) + std::vector<uint16_t>{INSERT}, 10, true},
                          Case{times(DOWN, 63) + std::vector<uint16_t>{INSERT}, 63, true},
                          Case{times(DOWN, 10) + std::vector<uint16_t>{DEL}, 10, false},
                          Case{times(DOWN, 63) + std::vector<uint16_t>{DEL}, 63, false}}) {
        PatternRig rig;
        filled(rig);
        ASSERT_TRUE(rig.run(times(RIGHT, 8) + c.keys));  // track 1
        for (uint32_t r = 0; r < 64; ++r) {
            // Works out the note each row should hold. An Insert at row 10 puts old row 10, note
            // 11, into row 11, and row 63 receives note 63 while its old 64 drops off. A Delete at
            // row 10 brings note 12 up into row 10 and empties row 63.
            uint8_t note = uint8_t(r + 1);
            if (c.insert && int(r) == c.row) note = 0;
            if (c.insert && int(r) > c.row) note = uint8_t(r);
            if (!c.insert && int(r) >= c.row) note = r == 63 ? 0 : uint8_t(r + 2);
            // An emptied cell loses its instrument as well as its note.
            const PatternCell expected = note == 0 ? PatternCell{} : PatternCell{note, 1, 0, 0};
            EXPECT_EQ(rig.cell(r, 1), expected) << (c.insert ? "insert at " : "delete at ") << c.row << ", row " << r;
            EXPECT_EQ(rig.cell(r, 2), (PatternCell{uint8_t(r + 1), 2, 0, 0})) << "other tracks stay";
        }
    }
}

TEST(PatternEditor, F7SelectsATrackThatF8CopiesIntoAnotherPattern) {
    PatternRig rig;
    for (uint32_t r = 0; r < 64; ++r) writeCell(rig.state(), 0, r, 2, {uint8_t(r + 1), 7, 1, uint8_t(r)});
    // 16 Rights are two tracks, so F7 selects track 2.
    ASSERT_TRUE(rig.run(times(RIGHT, 16) + std::vector<uint16_t>{F7}));
    EXPECT_EQ(rig.state().edit.selectedTrack, 2);
    // The pattern changes between the runs, but the copy must still come from pattern 0, where the
    // track was selected. The second run starts at track 0 again, so eight Rights lead to track 1.
    rig.state().edit.currentPattern = 1;
    ASSERT_TRUE(rig.run(times(RIGHT, 8) + std::vector<uint16_t>{F8}));
    for (uint32_t r = 0; r < 64; ++r) EXPECT_EQ(rig.cell(r, 1, 1), rig.cell(r, 2, 0)) << r;

    // Onto itself nothing changes.
    PatternRig self;
    for (uint32_t r = 0; r < 64; ++r) writeCell(self.state(), 0, r, 0, {uint8_t(r + 1), 7, 1, uint8_t(r)});
    // Pattern 0 whole: 256 bytes for each of the four tracks, 64 rows of four bytes. It is copied
    // next, so that the second run cannot change what it is compared with.
    const auto before = self.memory().bytes(self.state().arena.patternBase, 4 * 256);
    const std::vector<uint8_t> copy(before.begin(), before.end());
    ASSERT_TRUE(self.run({F7, F8}));
    const auto after = self.memory().bytes(self.state().arena.patternBase, 4 * 256);
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.end()), copy);
}

TEST(PatternEditor, TheFmAuditionPlaysTheNoteWithTheCurrentVoiceOnChannelZero) {
    // Written at the start of an audition, before any voice or pitch.
    const std::vector<FmWrite> start = {{0xB0, 0}, {0x01, 0}, {0x04, 0}, {0x08, 0}, {0xBD, 0xC0}};
    // The values are the record bytes' own indexes, which the loop below writes. Byte 11 is sent
    // nowhere.
    const std::vector<FmWrite> voice = {{0x20, 1}, {0x23, 7},  {0x40, 2}, {0x43, 8},  {0x60, 3}, {0x63, 9},
                                        {0x80, 4}, {0x83, 10}, {0xC0, 5}, {0xE0, 6}, {0xE3, 12}};
    // Leaving keys channel 0 off and sets operator 1's level register to 0xFF, even when nothing
    // was played.
    const std::vector<FmWrite> escape = {{0xB0, 0}, {0x43, 0xFF}};
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        std::vector<FmWrite> expected;
    };
    std::vector<FmWrite> withVoice = start + voice;
    withVoice.push_back({0xA0, 343 & 0xFF});
    // C-4 has frequency number 343, 0x157: 0x57 goes to 0xA0, and octave 4 shifted by 2 with the
    // top bit 1 is 0x11, which key-on makes 0x31.
    withVoice.push_back({0xB0, (4 << 2 | 343 >> 8) | 0x20});
    std::vector<FmWrite> noVoice = start;
    noVoice.push_back({0xA0, 343 & 0xFF});
    noVoice.push_back({0xB0, (4 << 2 | 343 >> 8) | 0x20});
    // Four F2 presses lead from octave 4 to 8, where the note is keyed on with a zero pitch. The
    // instrument is still 0, so no voice is written.
    std::vector<FmWrite> noPitch = start;
    noPitch.push_back({0xA0, 0});
    noPitch.push_back({0xB0, 0x20});
    const Case cases[] = {
        {"instrument 1's voice, whatever its kind byte", std::vector<uint16_t>{F4} + typed("A"), withVoice + escape},
        {"instrument 0: the voice already on the channel", typed("A"), noVoice + escape},
        {"octave 8: keyed on without a pitch", times(F2, 4) + typed("A"), noPitch + escape},
        {"digits do not audition", times(RIGHT, 5) + typed("5"), escape},
    };
    for (const Case& c : cases) {
        PatternRig rig(4, OutputDevice::Sbp);
        const uint32_t record = rig.state().songPlace().instrumentVoiceAddress(1);
        // Starts at byte 1 and leaves the kind byte alone, since the audition must not depend on
        // it.
        for (uint32_t k = 1; k <= 12; ++k) rig.memory().write8(record + k, uint8_t(k));
        ASSERT_TRUE(rig.run(c.keys)) << c.what;
        EXPECT_EQ(rig.fm, c.expected) << c.what;
        EXPECT_TRUE(rig.speaker.empty()) << c.what;
    }
}

TEST(PatternEditor, TheSpeakerAuditionSoundsElevenFramesAtTheNotesDivisor) {
    struct Case {
        std::vector<uint16_t> keys;
        uint16_t divisor;
    };
    // The table index is the note byte minus one. At octave 0, S is D, 0x03, so index 2; at octave
    // 4, H is 0x4A, so index 0x49. Five F2 presses reach octave 9, which gives divisor 0.
    const Case cases[] = {{times(F1, 4) + typed("A"), 0xFFFF},  // the two lowest notes
                          {times(F1, 4) + typed("S"), sound::SPEAKER_DIVISOR_TABLE[2]},
                          {typed("H"), sound::SPEAKER_DIVISOR_TABLE[0x49]},
                          {times(F2, 5) + typed("A"), 0}};  // octave 9 has no pitch
    for (const Case& c : cases) {
        PatternRig rig(4, OutputDevice::Speaker);
        int framesAtOn = -1, framesAtOff = -1;
        // Replaces the observer set up by the rig, so it repeats the FM recording and adds the
        // frame numbers. It refers to locals of this loop pass, and the editor runs within that
        // pass.
        rig.tracker.machine.ports.observer = [&](uint16_t port, uint8_t value, bool isWrite, uint64_t) {
            if (!isWrite) return;
            if (port == platform::port::FM_ADDRESS) rig.address = value;
            if (port == platform::port::FM_DATA) rig.fm.push_back({rig.address, value});
            if (port != platform::port::SPEAKER_GATE && port != platform::port::TIMER_CHANNEL2 &&
                port != platform::port::TIMER_CONTROL) {
                return;
            }
            rig.speaker.push_back({static_cast<uint8_t>(port), value});
            // Bits 0 and 1 of the gate port switch the speaker, so a value with either set records
            // the on frame and one with both clear the off frame.
            if (port == platform::port::SPEAKER_GATE) (value & 3 ? framesAtOn : framesAtOff) = rig.host.frames;
        };
        ASSERT_TRUE(rig.run(c.keys));
        // Stops here on a wrong count, because the lines below index five entries.
        ASSERT_EQ(rig.speaker.size(), 5u);
        // 0xB6 prepares timer channel 2 as a square wave that takes its divisor low byte first, so
        // this write must come before the two divisor bytes.
        EXPECT_EQ(rig.speaker[0], (FmWrite{0x43, 0xB6}));
        EXPECT_EQ(rig.speaker[1], (FmWrite{0x42, uint8_t(c.divisor)}));
        EXPECT_EQ(rig.speaker[2], (FmWrite{0x42, uint8_t(c.divisor >> 8)}));
        EXPECT_EQ(rig.speaker[3].value & 3, 3) << "on";
        EXPECT_EQ(rig.speaker[4].value & 3, 0) << "off";
        // Counted between the two gate writes, so the time the editor needs before and after the
        // sound does not matter.
        EXPECT_EQ(framesAtOff - framesAtOn, 11);
        EXPECT_EQ(rig.fm, (std::vector<FmWrite>{{0xB0, 0}, {0x43, 0xFF}})) << "only Escape's silence on the chip";
    }
}

TEST(PatternEditor, TheFieldsShowInstrumentNameAndOctave) {
    PatternRig rig;
    const std::string_view title = "TITLE";
    for (uint32_t i = 0; i < title.size(); ++i) rig.memory().write8(rig.state().arena.songBase + i, uint8_t(title[i]));
    const uint32_t name = rig.state().songPlace().instrumentNameAddress(2);
    // The byte between the two letters is not written here, and the field is still expected to
    // read BD.
    rig.memory().write8(name, 'B');
    rig.memory().write8(name + 2, 'D');
    ASSERT_TRUE(rig.run({F4, F4, F2}));
    // Refers to live memory, so the last check sees the screen after the second run.
    const platform::Memory& m = rig.memory();
    EXPECT_TRUE(panelShows(m, 5, "002"));
    EXPECT_TRUE(fieldShows(m, NAME_X, NAME_Y, NAME_WIDTH, 5, "BD", NAME_COLOUR, 2));
    EXPECT_TRUE(fieldShows(m, OCTAVE_X, OCTAVE_Y, 7, 5, "05", NAME_COLOUR, 1));
    // The second run starts from instrument 2. Two F3 presses reach 0 and the third must stay
    // there.
    ASSERT_TRUE(rig.run({F3, F3, F3}));
    EXPECT_TRUE(fieldShows(m, NAME_X, NAME_Y, NAME_WIDTH, 5, "TITLE", NAME_COLOUR, 2)) << "instrument 0: the song name";
}

}  // namespace
}  // namespace qv::test
