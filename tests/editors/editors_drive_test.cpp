// The editors end to end: qvtool drive writes a tune in the pattern editor
// and a voice in the instrument editor, saves it through the file box,
// loads it back and saves it again; the two files must be the same bytes,
// and the saved song must play the typed notes with the edited voice.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "song/song_file.h"
#include "song/song_image.h"
#include "support/run_qvtool.h"
#include "support/temp_dir.h"
#include "support/tracker.h"

namespace qv::test {
namespace {

std::string repeat(const std::string& line, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += line;
    return out;
}

std::string saveAs(std::string_view stem) {
    return "key S\nwait 2\nclick 120 136\ntype " + std::string(stem) + "\nkey Enter\nclick 130 146\nwait 3\n";
}

// FM VOICE up to 2, ADL; in the pattern editor instrument 1 (F4), C D E F
// down track 0, G A B down track 1, and on track 1 row 3 effect 5 with
// parameter 20; then INSTRUMEN: FM on, TL +2, FB +1, MULT +1, EXIT.
const std::string SCRIPT = "wait 130\nclick 91 82\nclick 110 14\n"
                           "key E\nkey F4\ntype ASDF\n" +
                           repeat("key Right\n", 8) + repeat("key Up\n", 4) + "type GHJ\n" + repeat("key Right\n", 5) +
                           "type 5\nkey Up\nkey Right\ntype 2\nkey Up\nkey Right\ntype 0\nkey Escape\n"
                           "click 180 16\nclick 80 125\nclick 60 180\nclick 60 180\nclick 140 180\nclick 60 144\n"
                           "click 10 125\n" +
                           saveAs("TUNE") + "click 110 14\nkey L\nwait 2\nclick 120 85\nclick 120 85\nwait 3\n" +
                           saveAs("AGAIN");

std::string fileText(const std::filesystem::path& path) { return readText(path); }

TEST(EditorsDrive, ATuneAndAVoiceMadeInTheEditorsSurviveASaveAndReload) {
    TempDir dir;
    dir.writeFile("script.txt", std::vector<uint8_t>(SCRIPT.begin(), SCRIPT.end()));
    const ToolRun run = qvtool(dir, "drive script.txt");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "TUNE.QVR"));
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "AGAIN.QVR"));
    EXPECT_EQ(fileText(dir.path() / "TUNE.QVR"), fileText(dir.path() / "AGAIN.QVR"));

    TestTracker t(16'384, dir.str());
    ASSERT_TRUE(loadSongFile(t.state, "TUNE.QVR"));
    ProgramState& s = t.state;
    EXPECT_EQ(s.song.channelCount, 2);
    EXPECT_EQ(s.song.instrumentCount, 1) << "the voice made raised NB INSTR, so the file keeps it";
    const uint8_t notes0[] = {0x41, 0x43, 0x45, 0x46}, notes1[] = {0x48, 0x4A, 0x4C};
    for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(readCell(s, 0, r, 0), (PatternCell{notes0[r], 1, 0, 0})) << r;
    for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(readCell(s, 0, r, 1), (PatternCell{notes1[r], 1, 0, 0})) << r;
    EXPECT_EQ(readCell(s, 0, 3, 1), (PatternCell{0, 0, 5, 0x20}));
    const uint32_t voice = s.songPlace().instrumentVoiceAddress(1);
    std::vector<uint8_t> bytes;
    for (uint32_t k = 0; k < 13; ++k) bytes.push_back(s.memory().read8(voice + k));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 0x02, 0x12, 0xF0, 0x77, 0x02, 0x00, 0x01, 0x00, 0xF0, 0x77, 0x00, 0x00}))
        << "MULT 2, TL 18, FB 1 on the default voice";

    // Track 0 plays on chip channel 1, track 1 on channel 0: the edited
    // voice, then C-4 and G-4 keyed on in the first row.
    const ToolRun regs = qvtool(dir, "regs TUNE.QVR --ticks 2");
    ASSERT_EQ(regs.exitCode, 0) << regs.err;
    for (const char* line : {"1 21 02", "1 41 12", "1 C1 02", "1 A1 57", "1 B1 31", "1 20 02", "1 40 12", "1 C0 02",
                             "1 A0 02", "1 B0 32"}) {
        EXPECT_NE(regs.out.find(std::string(line) + "\n"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace qv::test
