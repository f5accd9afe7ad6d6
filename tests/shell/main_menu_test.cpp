// The main menu: its hit tests, the spin buttons and their clamps, the
// device column, the name field, the flash of a button that cannot act, and
// QUIT. Input is scheduled on the virtual machine; the run ends by QUIT or
// when the script's time is up.

#include <gtest/gtest.h>

#include <vector>

#include "editors/status_panel.h"
#include "screen/image.h"
#include "shell/main_menu.h"
#include "input/pointer_input.h"
#include "song/song_image.h"
#include "support/screen_field.h"
#include "support/scripted_host.h"
#include "support/tracker.h"

namespace qv::test {
namespace {

constexpr uint64_t FRAME = platform::TIMER_INPUT_HZ / 70;
constexpr uint16_t ENTER = 0x1C0D, BACKSPACE = 0x0E08;
uint16_t letter(char c) { return static_cast<uint16_t>(static_cast<uint8_t>(c)); }

struct MenuRig {
    explicit MenuRig(uint16_t arenaKb = 16'384) : tracker(arenaKb) {
        for (uint32_t i = 0; i < IMAGE_BYTES; ++i) {
            const auto v = static_cast<uint8_t>(i % 23 + 40);
            m().memory.write8(FRAME_BUFFER.base + i, v);
            m().memory.write8(BACKGROUND_IMAGE.base + i, v);
            m().memory.write8(SPRITE_SHEET.base + i, static_cast<uint8_t>(i % 7 + 100));
        }
        setUpMouse(state());
        host.idleClocks = platform::TIMER_INPUT_HZ / 1000;
        at = m().clock.now() + FRAME;
    }
    platform::Machine& m() { return tracker.machine; }
    ProgramState& state() { return tracker.state; }
    uint8_t pixel(int x, int y) { return m().memory.read8(FRAME_BUFFER.base + pixelOffset(uint16_t(x), uint16_t(y))); }

    // Left button down at (x, y) for `frames` frames.
    MenuRig& click(int x, int y, uint64_t frames = 2) {
        m().scheduleMouse(at, 2 * x, 2 * y, 1);
        m().scheduleMouse(at + frames * FRAME, 2 * x, 2 * y, 0);
        at += (frames + 3) * FRAME;
        return *this;
    }
    MenuRig& key(uint16_t code) {
        m().scheduleKey(at, code);
        at += 3 * FRAME;
        return *this;
    }
    MenuRig& type(std::string_view text) {
        for (char c : text) key(letter(c));
        return *this;
    }
    // Runs the menu until QUIT or until the script's time is up; true for QUIT.
    bool run() {
        host.endAtClock = at + 5 * FRAME;
        try {
            runMainMenu(state());
            return true;
        } catch (const platform::RunEnded&) {
            return false;
        }
    }
    TestTracker tracker;
    // Lets time pass like the virtual machine does, until the script's time is up.
    ScriptedHost host{tracker.machine};
    uint64_t at = 0;
};

uint8_t order(ProgramState& s, int i) { return s.memory().read8(s.songPlace().orderEntryAddress(uint32_t(i))); }

TEST(MainMenuHits, BordersBelongToNoRegion) {
    // Clicks on the grid with no device: PLAY only flashes, so the song
    // state tells nothing; the LOAD QVR button's file box would open, so use
    // the device column and the spin buttons, whose effects are visible.
    struct Case {
        int x, y;
        int16_t device;  // expected outputDevice after the click
    };
    const Case cases[] = {{105, 1, 0}, {106, 1, 1}, {118, 7, 1}, {119, 5, 0}, {110, 8, 0}, {110, 11, 2}};
    for (const Case& c : cases) {
        MenuRig rig;
        rig.click(c.x, c.y);
        rig.run();
        EXPECT_EQ(deviceNumber(rig.state().song.outputDevice), c.device) << c.x << "," << c.y;
    }
    // FM VOICE up (row 7, x 89..94, y 78..86): 88 and 95 are borders.
    for (auto [x, y, voices] : {std::tuple{89, 78, 2}, {88, 80, 1}, {95, 80, 1}, {90, 77, 1}, {94, 87, 1}}) {
        MenuRig rig;
        rig.click(x, y);
        rig.run();
        EXPECT_EQ(rig.state().song.fmVoiceSetting, voices) << x << "," << y;
    }
}

TEST(MainMenuHits, PlayAtItsFirstInnerPixelFlashesWithoutADeviceAndPlaysNothing) {
    for (int x : {121, 122}) {
        MenuRig rig;
        std::vector<uint8_t> lit;
        const uint8_t before = rig.pixel(130, 4);
        rig.click(x, 1);
        // Look at the button on every frame of the run.
        rig.host.beforeRetrace = [&](platform::Machine&) { lit.push_back(rig.pixel(130, 4)); };
        rig.run();
        const bool flashed = std::find(lit.begin(), lit.end(), uint8_t(before ^ HIGHLIGHT_COLOUR)) != lit.end();
        EXPECT_EQ(flashed, x == 122) << x;
        EXPECT_EQ(rig.pixel(130, 4), before);
        EXPECT_EQ(rig.state().sound.tick, nullptr);
        EXPECT_EQ(rig.state().sound.ticksRun, 0u);
    }
}

TEST(MainMenuSteps, PositionLengthAndPatternCountKeepTheirClampsAndTheOrderList) {
    MenuRig rig;
    ProgramState& s = rig.state();
    s.song.outputDevice = OutputDevice::Adl;
    s.song.channelCount = 4;
    computeMaxPatterns(s);
    s.song.songLength = 3;
    s.song.patternCount = 5;
    for (int i = 0; i < 3; ++i) s.memory().write8(s.songPlace().orderEntryAddress(uint32_t(i)), uint8_t(2 + i));
    writeCell(s, 4, 10, 1, {0x41, 1, 0, 0});

    // POSITION up at the last position: clamped, PATTERN unchanged.
    s.edit.songPosition = 2;
    s.edit.currentPattern = 0;
    EXPECT_TRUE(stepField(s, 0));
    EXPECT_EQ(s.edit.songPosition, 2);
    EXPECT_EQ(s.edit.currentPattern, 0);
    EXPECT_TRUE(panelShows(s.memory(), 0, "002"));
    // POSITION down at 0 stays 0 but takes order[0].
    s.edit.songPosition = 0;
    EXPECT_TRUE(stepField(s, 1));
    EXPECT_EQ(s.edit.currentPattern, 2);
    // NUM PATT down 5 -> 4 zeroes pattern 4 and moves entries above 3 to 3.
    EXPECT_TRUE(stepField(s, 7));
    EXPECT_EQ(s.song.patternCount, 4);
    EXPECT_EQ(readCell(s, 4, 10, 1), PatternCell{});
    EXPECT_EQ(order(s, 2), 3);
    EXPECT_EQ(order(s, 1), 3);
    EXPECT_EQ(order(s, 0), 2);
    EXPECT_TRUE(panelShows(s.memory(), 3, "004"));
    // LENGTH down pulls POSITION and RESTART in.
    s.edit.songPosition = 2;
    s.song.restartPosition = 2;
    EXPECT_TRUE(stepField(s, 3));
    EXPECT_EQ(s.song.songLength, 2);
    EXPECT_EQ(s.edit.songPosition, 1);
    EXPECT_EQ(s.song.restartPosition, 1);
    EXPECT_EQ(s.edit.currentPattern, 3);
    // LENGTH up at 256 stays and zeroes order[255].
    s.song.songLength = 256;
    s.memory().write8(s.songPlace().orderEntryAddress(255), 7);
    EXPECT_TRUE(stepField(s, 2));
    EXPECT_EQ(s.song.songLength, 256);
    EXPECT_EQ(order(s, 255), 0);
    // NUM PATT down at 1 stays and zeroes nothing.
    s.song.patternCount = 1;
    writeCell(s, 1, 0, 0, {0x41, 1, 0, 0});
    EXPECT_TRUE(stepField(s, 7));
    EXPECT_EQ(s.song.patternCount, 1);
    EXPECT_EQ(readCell(s, 1, 0, 0).note, 0x41);
    // PATTERN up is kept below patternCount and written to the order list.
    s.song.patternCount = 3;
    s.edit.songPosition = 0;
    s.edit.currentPattern = 2;
    EXPECT_TRUE(stepField(s, 4));
    EXPECT_EQ(s.edit.currentPattern, 2);
    EXPECT_EQ(order(s, 0), 2);
}

TEST(MainMenuSteps, InstrumentFieldsAreHexAndNbInstrPullsInstrumDown) {
    MenuRig rig;
    ProgramState& s = rig.state();
    s.song.outputDevice = OutputDevice::Adl;
    s.song.instrumentCount = 11;
    s.edit.currentInstrument = 10;
    const std::string_view name = "FLUTE";
    for (uint32_t i = 0; i < name.size(); ++i) s.memory().write8(s.songPlace().instrumentNameAddress(10) + i, uint8_t(name[i]));
    EXPECT_TRUE(stepField(s, 11));  // INSTRUM down to 9
    EXPECT_TRUE(stepField(s, 10));  // and up to 10 (00A)
    EXPECT_TRUE(panelShows(s.memory(), 5, "00A"));
    EXPECT_TRUE(fieldShows(s.memory(), NAME_X, NAME_Y, NAME_WIDTH, 5, "FLUTE", NAME_COLOUR, 2));
    EXPECT_TRUE(stepField(s, 10));  // at most instrumentCount
    EXPECT_TRUE(stepField(s, 10));
    EXPECT_EQ(s.edit.currentInstrument, 11);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(stepField(s, 13));
    EXPECT_EQ(s.song.instrumentCount, 8);
    EXPECT_EQ(s.edit.currentInstrument, 8);
    EXPECT_TRUE(panelShows(s.memory(), 6, "008"));
    EXPECT_TRUE(panelShows(s.memory(), 5, "008"));
    s.song.instrumentCount = 255;
    EXPECT_TRUE(stepField(s, 12));
    EXPECT_TRUE(stepField(s, 12));
    EXPECT_EQ(s.song.instrumentCount, 256);
    EXPECT_TRUE(panelShows(s.memory(), 6, "100"));
}

TEST(MainMenuSteps, WhatRunsWithAndWithoutADevice) {
    MenuRig rig;
    ProgramState& s = rig.state();
    for (int cell = 0; cell < 14; ++cell) EXPECT_FALSE(stepField(s, cell)) << cell;
    EXPECT_TRUE(stepField(s, 14));
    for (int i = 0; i < 40; ++i) stepField(s, 14);
    EXPECT_EQ(s.song.fmVoiceSetting, 32);
    for (int i = 0; i < 40; ++i) stepField(s, 15);
    EXPECT_EQ(s.song.fmVoiceSetting, 1);
    s.song.outputDevice = OutputDevice::Speaker;
    EXPECT_FALSE(stepField(s, 14));
    for (int cell = 16; cell < 20; ++cell) EXPECT_FALSE(stepField(s, cell));
}

TEST(MainMenuSteps, AHeldSpinButtonRepeatsAfter21ThenEvery6Retraces) {
    struct Case {
        uint64_t heldFrames;
        int steps;
    };
    // One step at once, the next after 21 frames, then one per 6.
    for (const Case& c : {Case{2, 1}, Case{20, 1}, Case{23, 2}, Case{28, 2}, Case{30, 3}, Case{42, 5}}) {
        MenuRig fresh;
        fresh.click(90, 80, c.heldFrames);
        fresh.run();
        EXPECT_EQ(fresh.state().song.fmVoiceSetting, 1 + c.steps) << c.heldFrames << " frames";
    }
}

TEST(MainMenuDevices, SwitchingKeepsTheSongAndTheSameCellClearsIt) {
    MenuRig rig;
    const uint8_t spk = rig.pixel(110, 4), adl = rig.pixel(110, 14);
    rig.click(90, 80).click(90, 80);  // FM VOICE 3
    rig.click(110, 4);                // SPK
    rig.run();
    ProgramState& s = rig.state();
    EXPECT_EQ(s.song.outputDevice, OutputDevice::Speaker);
    EXPECT_EQ(s.song.channelCount, 3);
    EXPECT_EQ(s.song.maxPatterns, 256);
    EXPECT_EQ(rig.pixel(110, 4), spk ^ HIGHLIGHT_COLOUR);
    EXPECT_FALSE(menuButtonRuns(s, MENU_INSTRUMENT));

    s.edit.currentInstrument = 1;
    writeCell(s, 0, 5, 2, {0x41, 1, 0, 0});
    s.song.songLength = 9;
    MenuRig& again = rig;
    again.at = again.m().clock.now() + FRAME;
    again.click(110, 14);  // ADL: moves the highlight, keeps the song
    again.run();
    EXPECT_EQ(s.song.outputDevice, OutputDevice::Adl);
    EXPECT_EQ(rig.pixel(110, 4), spk);
    EXPECT_EQ(rig.pixel(110, 14), adl ^ HIGHLIGHT_COLOUR);
    EXPECT_EQ(readCell(s, 0, 5, 2).note, 0x41);
    EXPECT_TRUE(menuButtonRuns(s, MENU_INSTRUMENT));

    again.at = again.m().clock.now() + FRAME;
    again.click(110, 14);  // ADL again: deselect and clear
    again.run();
    EXPECT_EQ(s.song.outputDevice, OutputDevice::None);
    EXPECT_EQ(rig.pixel(110, 14), adl);
    EXPECT_EQ(readCell(s, 0, 5, 2), PatternCell{});
    EXPECT_EQ(s.song.songLength, 1);
    EXPECT_TRUE(panelShows(s.memory(), 1, "009"));  // not redrawn until a step
}

TEST(MainMenuDevices, OneVoiceOnAHugeArenaGives256Patterns) {
    MenuRig rig(32'000);
    rig.state().song.fmVoiceSetting = 1;
    selectOutputDevice(rig.state(), OutputDevice::Adl);
    EXPECT_EQ(rig.state().song.maxPatterns, 256);
    MenuRig small(80);
    small.state().song.fmVoiceSetting = 4;
    selectOutputDevice(small.state(), OutputDevice::Adl);
    EXPECT_EQ(small.state().song.maxPatterns, (80 * 1024 - 16'660) / 1024);
}

TEST(MainMenuName, EditedNameIsStoredWithZerosAndGapsCloseOnScreen) {
    MenuRig rig;
    ProgramState& s = rig.state();
    s.song.outputDevice = OutputDevice::Adl;
    const char stored[] = {'A', 0, 'B', 'C'};
    for (uint32_t i = 0; i < 20; ++i) s.memory().write8(s.arena.songBase + i, i < 4 ? uint8_t(stored[i]) : 0);
    refreshStatusPanel(s);
    for (uint32_t i = 4; i < 20; ++i) s.memory().write8(s.arena.songBase + i, 0);
    showNameField(s);
    EXPECT_TRUE(fieldShows(s.memory(), NAME_X, NAME_Y, NAME_WIDTH, 5, "ABC", NAME_COLOUR, 2));

    rig.click(20, 103);
    for (int i = 0; i < 3; ++i) rig.key(BACKSPACE);
    rig.type("TUNE5").key(ENTER);
    rig.run();
    const std::string_view expected = "TUNE5";
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(s.memory().read8(s.arena.songBase + i), i < expected.size() ? uint8_t(expected[i]) : 0) << i;
    }
}

TEST(MainMenuName, Instrument256HasNoNameToEditAndPattern0KeepsItsCells) {
    MenuRig rig;
    ProgramState& s = rig.state();
    s.song.outputDevice = OutputDevice::Adl;
    s.song.instrumentCount = 256;
    s.edit.currentInstrument = 256;
    writeCell(s, 0, 0, 0, {0x41, 0x42, 0x03, 0x44});
    rig.click(20, 103);
    rig.type("OOPS").key(ENTER);
    rig.run();
    EXPECT_EQ(readCell(s, 0, 0, 0), (PatternCell{0x41, 0x42, 0x03, 0x44}));
    EXPECT_EQ(readCell(s, 0, 1, 0), PatternCell{});
}

TEST(MainMenuStatus, AFileErrorIsShownOnTheStatusLineThenCleared) {
    MenuRig rig;
    ProgramState& s = rig.state();
    s.reportError(53);
    EXPECT_EQ(s.statusMessage, "QV-DOS: ERROR N\xF8 53 FOUND!");
    showStatusLine(s);
    EXPECT_TRUE(fieldShows(s.memory(), STATUS_X, STATUS_Y, STATUS_WIDTH, 5, "QV-DOS: ERROR N\xF8 53 FOUND!", 12, 1));
    EXPECT_TRUE(s.statusMessage.empty());
}

TEST(MainMenuQuit, CancelGoesOnAndOkReleasesTheArenaAndLeavesTextMode) {
    MenuRig rig;
    rig.state().statusMessage.clear();
    showStatusLine(rig.state());  // as the loop leaves the line after its first turn
    const std::vector<uint8_t> before(rig.m().memory.bytes(FRAME_BUFFER.base, IMAGE_BYTES).begin(),
                                      rig.m().memory.bytes(FRAME_BUFFER.base, IMAGE_BYTES).end());
    rig.key(letter('Q')).key(letter('C'));
    EXPECT_FALSE(rig.run());
    const auto after = rig.m().memory.bytes(FRAME_BUFFER.base, IMAGE_BYTES);
    for (uint32_t i = 0; i < IMAGE_BYTES; ++i) {
        if (before[i] != after[i]) ADD_FAILURE() << "pixel " << i % 320 << "," << i / 320 << " changed";
    }
    EXPECT_TRUE(rig.state().arena.created);

    const uint16_t freeBefore = rig.m().xms.queryFree().totalKb;
    rig.at = rig.m().clock.now() + FRAME;
    rig.key(letter('Q')).key(letter('O'));
    EXPECT_TRUE(rig.run());
    EXPECT_FALSE(rig.state().arena.created);
    EXPECT_GT(rig.m().xms.queryFree().totalKb, freeBefore);
    EXPECT_EQ(rig.m().vga.mode(), platform::Vga::Mode::Text);
}

TEST(MainMenuFiles, FileStemDropsTheDotAndExtension) {
    EXPECT_EQ(fileStemOf("SONG.QVR"), "SONG");
    EXPECT_EQ(fileStemOf("A.MOD"), "A");
    EXPECT_EQ(fileStemOf("AB"), "AB");
    EXPECT_EQ(fileStemOf("NOEXT"), "NOEXT");
    EXPECT_EQ(fileStemOf(".QVR"), "");
}

}  // namespace
}  // namespace qv::test
