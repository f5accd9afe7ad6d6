// The tracker end to end: qvtool drive plays the user on the virtual
// machine; the files it leaves are compared byte for byte and its shots by
// the fields the main screen shows.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host/png_file.h"
#include "song/file_fixtures.h"
#include "song/song_file.h"
#include "support/png_field.h"
#include "support/run_qvtool.h"
#include "support/temp_dir.h"
#include "support/tracker.h"

namespace qv::test {
namespace {

// Places on the main screen and in the file box, inside their regions.
constexpr const char* START = "wait 130\n";  // start-up and the colour sweep
constexpr const char* ADL = "click 110 14\n";
constexpr const char* LENGTH_UP = "click 91 16\n";
constexpr const char* NUM_PATT_UP = "click 91 38\n";
constexpr const char* CONFIG = "click 215 4\n";
constexpr const char* LOAD_MOD = "click 175 26\n";
constexpr const char* LOAD_TRACK = "click 300 15\n";

// Saves through the file box with a typed name and Enter, then OK.
std::string saveAs(std::string_view stem) {
    // A device must be chosen before this runs, since SAVE without one only flashes and the rest
    // of the script would then act on the main screen.
    return "key S\nwait 2\nclick 120 136\ntype " + std::string(stem) + "\nkey Enter\nclick 130 146\nwait 3\n";
}
// Two clicks on list row `row` of the file box (0 and 1 are "." and "..").
std::string twoClicksOnRow(int row) {
    // Rows are six pixels high and row 0 is clicked at y 73, so row 2 is at 85. It is the first
    // row after "." and "..", where the tests expect their file.
    const std::string click = "click 120 " + std::to_string(73 + 6 * row) + "\n";
    return click + click + "wait 3\n";
}

// Script, shots and the tracker's own files all lie in the test's temporary directory, so every
// test starts without files from another one.
ToolRun drive(const TempDir& dir, const std::string& script) {
    dir.writeFile("script.txt", std::vector<uint8_t>(script.begin(), script.end()));
    return qvtool(dir, "drive script.txt --shots .");
}

std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    const std::string text = readText(path);
    return {text.begin(), text.end()};
}

// A missing or unreadable shot is reported as a failure that does not end the test, because fatal
// assertions need a function returning void. The caller then goes on with an empty image.
platform::RgbImage shot(const TempDir& dir, const std::string& name) {
    std::string error;
    auto image = platform::readPng(dir.path() / name, error);
    if (!image) ADD_FAILURE() << name << ": " << error;
    return image ? *image : platform::RgbImage{};
}

// The panel's rows are 11 pixels apart from y 3 on: row 1 is at 14, row 3 at 36 and row 7 at 80.
// The field is 12 pixels wide and holds three digits.
bool panelShows(const platform::RgbImage& image, int row, std::string_view text) {
    return shotFieldShows(image, 75, static_cast<int16_t>(3 + 11 * row), 12, 5, text, 1);
}

TEST(TrackerDrive, ASongSavedThroughTheFileBoxLoadsBackByTwoClicksWithTheSameBytes) {
    TempDir dir;
    // The song starts with one pattern and length 1, so one click and two clicks make 2 and 3. ADL
    // is a switch: the second click turns it off before loading, so the device found in the second
    // file must have come from the first.
    const std::string script = std::string(START) + ADL + NUM_PATT_UP + LENGTH_UP + LENGTH_UP +
                               "click 20 103\ntype MYSONG\nkey Enter\n" + saveAs("SONG") + ADL +  // deselect
                               "key L\nwait 2\n" + twoClicksOnRow(2) + "shot loaded.png\n" + saveAs("AGAIN");
    const ToolRun run = drive(dir, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "SONG.QVR"));
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "AGAIN.QVR"));
    // Whatever the loader dropped or changed would show here as a difference, because the second
    // file is written from the loaded song.
    EXPECT_EQ(fileBytes(dir.path() / "SONG.QVR"), fileBytes(dir.path() / "AGAIN.QVR"));

    // Reads the saved file into a separate tracker inside the test's own process, so the values
    // are checked apart from what the driven run shows.
    TestTracker t(16'384, dir.str());
    ASSERT_TRUE(loadSongFile(t.state, "SONG.QVR"));
    EXPECT_EQ(t.state.song.patternCount, 2);
    EXPECT_EQ(t.state.song.songLength, 3);
    EXPECT_EQ(t.state.song.outputDevice, OutputDevice::Adl);
    // The seventh byte, a zero, shows that nothing follows the typed name.
    EXPECT_EQ(peekBytes(t.state, t.state.arena.songBase, 7), (std::vector<uint8_t>{'M', 'Y', 'S', 'O', 'N', 'G', 0}));

    const platform::RgbImage loaded = shot(dir, "loaded.png");
    EXPECT_TRUE(panelShows(loaded, 1, "003"));
    EXPECT_TRUE(panelShows(loaded, 3, "002"));
    // Shows that the field comparison can also say no; otherwise the checks above would prove
    // little.
    EXPECT_FALSE(panelShows(loaded, 3, "001"));
    EXPECT_TRUE(shotFieldShows(loaded, 43, 101, 208, 5, "MYSONG", 2));
}

TEST(TrackerDrive, AModulePlayedAndStoppedDuringPosition5LeavesPosition5OnThePanel) {
    TempDir dir;
    // Eight patterns at speed 1: 64 ticks each, position 5 from tick 320 to 383.
    ModBuilder mod("M.K.", 4, 8);
    mod.title("TUNE").length(8);
    for (int p = 0; p < 8; ++p) {
        mod.order(p, uint8_t(p));
        // Effect F with 1 in the first row sets speed 1, one tick for each of the 64 rows. Every
        // pattern carries it.
        mod.cell(p, 0, 0, modCell(428, 1, 0xF, 1));
    }
    dir.writeFile("TUNE.MOD", mod.bytes());
    // Tick 352 is the middle of position 5, with about 32 ticks to spare on either side. The shot
    // comes 40 ticks after Escape, at 392, when a song still playing would already be in position
    // 6.
    const std::string script = std::string(START) + LOAD_MOD + "wait 2\n" + twoClicksOnRow(2) +
                               "shot imported.png\nkey P\nwait 352\nkey Escape\nwait 40\nshot stopped.png\n";
    const ToolRun run = drive(dir, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const platform::RgbImage imported = shot(dir, "imported.png");
    EXPECT_TRUE(panelShows(imported, 1, "008"));
    EXPECT_TRUE(panelShows(imported, 7, "004"));
    EXPECT_TRUE(shotFieldShows(imported, 43, 101, 208, 5, "TUNE", 2));
    const platform::RgbImage stopped = shot(dir, "stopped.png");
    // Pattern p stands at order p, so position 5 plays pattern 5 and both rows read 005.
    EXPECT_TRUE(panelShows(stopped, 0, "005"));
    EXPECT_TRUE(panelShows(stopped, 2, "005"));
}

TEST(TrackerDrive, AnEightTrackModuleKeepsItsTracksWhenTheDeviceChanges) {
    TempDir dir;
    ModBuilder mod("8CHN", 8, 1);
    // The cell lies in the last of the eight tracks, which would be the first to go if the change
    // of device cut the track count.
    mod.length(1).cell(0, 5, 7, modCell(428, 2, 0, 0));
    dir.writeFile("WIDE.MOD", mod.bytes());
    const std::string script = std::string(START) + LOAD_MOD + "wait 2\n" + twoClicksOnRow(2) + "shot wide.png\n" +
                               "click 110 24\n" + saveAs("WIDE");  // SBL instead of ADL, then save
    const ToolRun run = drive(dir, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(panelShows(shot(dir, "wide.png"), 7, "008"));
    TestTracker t(16'384, dir.str());
    ASSERT_TRUE(loadSongFile(t.state, "WIDE.QVR"));
    EXPECT_EQ(t.state.song.channelCount, 8);
    EXPECT_EQ(readCell(t.state, 0, 5, 7), (PatternCell{convertModPeriod(428), 2, 0, 0}));
    // Another track of the same row must stay empty: the note was neither copied across nor moved.
    EXPECT_EQ(readCell(t.state, 0, 5, 3), PatternCell{});
}

TEST(TrackerDrive, ConfigStepsSpeedAndTheSavedSongCarriesTheDivisor) {
    TempDir dir;
    // The click at 166, 15 is one step of the speed. The right click then leaves CONFIG, because
    // saveAs starts from the main screen.
    const std::string script = std::string(START) + ADL + CONFIG + "wait 2\nclick 166 15\nwait 2\nrclick 250 100\nwait 2\n" +
                               saveAs("FAST");
    const ToolRun run = drive(dir, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    TestTracker t(16'384, dir.str());
    ASSERT_TRUE(loadSongFile(t.state, "FAST.QVR"));
    // One step adds 16 to the start-up's divisor, which gives 17,055 in the file.
    EXPECT_EQ(t.state.song.timerDivisor, 17'039 + 16);
}

TEST(TrackerDrive, AFailingFileServiceLeavesError53OnTheStatusLine) {
    TempDir dir;
    const std::string script = std::string(START) + ADL + LOAD_TRACK +
                               "wait 2\nclick 120 136\ntype NOPE\nkey Enter\nclick 130 146\nwait 3\nshot error.png\n";
    const ToolRun run = drive(dir, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // 0xF8 is the degree sign in the PC's character set. The space after it also ends the hex
    // escape, which would otherwise take in the digits 53.
    EXPECT_TRUE(shotFieldShows(shot(dir, "error.png"), 59, 111, 260, 5, "QV-DOS: ERROR N\xF8 53 FOUND!", 1));
}

TEST(TrackerDrive, QuitAsksAndCancelGoesOnWhileOkEndsTheRunWithCode0) {
    TempDir dir;
    // After Cancel the script can still take a shot; after OK the run has to end before the last
    // line, so never.png must not appear.
    const std::string script = std::string(START) + "key Q\nwait 2\nshot asked.png\nkey C\nwait 2\nshot after.png\n" +
                               "key Q\nwait 2\nkey O\nwait 2\nshot never.png\n";
    const ToolRun run = drive(dir, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "after.png"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "never.png")) << "the run goes on after OK";
    const platform::RgbImage asked = shot(dir, "asked.png");
    // The question's box covers the middle of the screen, where the pattern view was.
    const platform::RgbImage after = shot(dir, "after.png");
    size_t differing = 0;
    // Counts colour bytes, three to a pixel. A box left standing after Cancel would make the two
    // shots nearly alike. The double bound also covers a shot that could not be read.
    for (size_t i = 0; i < asked.rgb.size() && i < after.rgb.size(); ++i) differing += asked.rgb[i] != after.rgb[i];
    EXPECT_GT(differing, 1'000u);
}

// CONFIG's speed one step up, with no device chosen.
constexpr const char* SPEED_UP = "click 215 4\nwait 2\nclick 166 15\nwait 2\nrclick 250 100\nwait 2\n";

TEST(TrackerDrive, AModuleThatIsRefusedLeavesNoDeviceAndAnEmptySongButKeepsTheSpeed) {
    TempDir dir;
    // The title and the sample name are there to be looked for afterwards: the saved song must
    // hold neither.
    ModBuilder mod("ABCD", 4, 1);
    mod.title("NOT ONE").sampleName(0, "SAMPLE").length(1);
    dir.writeFile("BAD.MOD", mod.bytes());
    // The refusal's message box, then OK; then SAVE must only flash.
    const std::string script = std::string(START) + SPEED_UP + LOAD_MOD + "wait 2\n" + twoClicksOnRow(2) +
                               "shot refused.png\nclick 130 129\nwait 3\nshot after.png\n" + ADL + saveAs("EMPTY");
    const ToolRun run = drive(dir, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(shotFieldShows(shot(dir, "after.png"), 59, 111, 260, 5,
                               "ERROR: NOT A STANDART 31 INSTRUMENTS AMIGA MODULE!", 1));
    // With ADL chosen afterwards the song saved is an empty one.
    TestTracker t(16'384, dir.str());
    // Had the refused module left ADL on, the click in the script would have switched it off and
    // no file would have been saved. That the file loads therefore also shows that no device was
    // left chosen.
    ASSERT_TRUE(loadSongFile(t.state, "EMPTY.QVR"));
    EXPECT_EQ(peekBytes(t.state, t.state.arena.songBase, 20), std::vector<uint8_t>(20, 0));
    // Instruments count from 1 and the builder's samples from 0, so this is where "SAMPLE" would
    // have gone.
    EXPECT_EQ(peekBytes(t.state, t.state.songPlace().instrumentNameAddress(1), 20), std::vector<uint8_t>(20, 0));
    EXPECT_EQ(t.state.song.timerDivisor, 17'039 + 16) << "the speed set on CONFIG stays";
}

TEST(TrackerDrive, AModuleWhoseNameHoldsAnUnderscoreLoadsByItsTypedName) {
    TempDir dir;
    ModBuilder mod("M.K.", 4, 1);
    mod.title("UNDERSCORED").length(1);
    dir.writeFile("intro_4.mod", mod.bytes());
    // The name is typed without its extension. No click on ADL comes before saveAs, because the
    // import itself chooses the device.
    const std::string script = std::string(START) + LOAD_MOD +
                               "wait 2\nclick 120 136\ntype intro_4\nkey Enter\nclick 130 146\nwait 3\n" + saveAs("AFTER");
    const ToolRun run = drive(dir, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    TestTracker t(16'384, dir.str());
    ASSERT_TRUE(loadSongFile(t.state, "AFTER.QVR")) << "the module was imported and ADL chosen, so SAVE ran";
    EXPECT_EQ(peekBytes(t.state, t.state.arena.songBase, 11),
              (std::vector<uint8_t>{'U', 'N', 'D', 'E', 'R', 'S', 'C', 'O', 'R', 'E', 'D'}));
}

TEST(TrackerDrive, AModuleThatCannotBeOpenedChangesNothing) {
    TempDir dir;
    const std::string script = std::string(START) + SPEED_UP + LOAD_MOD +
                               "wait 2\nclick 120 136\ntype NOPE\nkey Enter\nclick 130 146\nwait 3\nshot error.png\n" +
                               ADL + saveAs("AFTER");
    const ToolRun run = drive(dir, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(shotFieldShows(shot(dir, "error.png"), 59, 111, 260, 5, "QV-DOS: ERROR N\xF8 53 FOUND!", 1));
    TestTracker t(16'384, dir.str());
    // As with a refused module, the single click on ADL turns it on only if the failed load left
    // no device behind.
    ASSERT_TRUE(loadSongFile(t.state, "AFTER.QVR"));
    EXPECT_EQ(t.state.song.timerDivisor, 17'039 + 16);
}

TEST(TrackerDrive, ClosingTheWindowInsideADialogOrWhilePlayingSavesTheSong) {
    for (const char* where : {"key L\n", "click 175 4\nwait 30\n"}) {  // the file box; PATTERN playing
        // A new directory for each round, so that the rescue file of the first cannot pass for
        // that of the second.
        TempDir dir;
        const std::string script = std::string(START) + ADL + "click 20 103\ntype KEEPME\nkey Enter\n" + where +
                                   "close\n";
        const ToolRun run = drive(dir, script);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        TestTracker t(16'384, dir.str());
        // The close asks for no name, so the song is looked for under the fixed one.
        ASSERT_TRUE(loadSongFile(t.state, "QVRESCUE.QVR")) << where;
        EXPECT_EQ(peekBytes(t.state, t.state.arena.songBase, 6), (std::vector<uint8_t>{'K', 'E', 'E', 'P', 'M', 'E'}));
    }
}

}  // namespace
}  // namespace qv::test
