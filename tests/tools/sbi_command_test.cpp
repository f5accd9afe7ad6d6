// qvtool sbi, run as the built binary on songs saved here by the tracker's
// saver: instruments out to SBI files and back in.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "song/file_fixtures.h"
#include "song/song_file.h"
#include "song/song_image.h"
#include "support/run_qvtool.h"
#include "support/temp_dir.h"
#include "support/tracker.h"

namespace qv {
namespace {

using test::qvtool;
using test::ToolRun;

// Voice bytes 0..12 with every byte different, byte 11 included.
const std::vector<uint8_t> VOICE = {FM_VOICE_KIND, 0x21, 0x4A, 0xF2, 0x14, 0x0B, 0x01,
                                    0x32, 0x85, 0xE3, 0x26, 0x5C, 0x02};
// The whole 44-byte record instrument 2 holds.
std::vector<uint8_t> voiceRecord() {
    std::vector<uint8_t> r = VOICE;
    r.resize(VOICE_BYTES, 0);
    return r;
}
// The same voice as an SBI file: the registers in the format's order,
// modulator and carrier by turns (20h 23h 40h 43h 60h 63h 80h 83h E0h E3h),
// then C0h and five zero bytes.
std::vector<uint8_t> sbiOf(const std::string& name, const std::vector<uint8_t>& registers) {
    std::vector<uint8_t> f = {'S', 'B', 'I', 0x1A};
    std::vector<uint8_t> field(32, 0);
    std::copy(name.begin(), name.end(), field.begin());
    test::append(f, field);
    test::append(f, registers);
    return f;
}
const std::vector<uint8_t> VOICE_AS_SBI_REGISTERS = {0x21, 0x32, 0x4A, 0x85, 0xF2, 0xE3, 0x14, 0x26,
                                                     0x01, 0x02, 0x0B, 0, 0, 0, 0, 0};

// Four instruments: 1 and 4 plain, 2 the voice above named "BRASS 2", 3 a
// module's sample (kind 0); one pattern of one track. (A song file keeps
// no name for its last instrument.)
void saveSong(const test::TempDir& dir, const std::string& name) {
    test::TestTracker t(256, dir.str());
    ProgramState& s = t.state;
    s.song.channelCount = 1;
    s.song.fmVoiceSetting = 1;
    computeMaxPatterns(s);
    s.song.patternCount = 1;
    s.song.songLength = 1;
    s.song.instrumentCount = 4;
    for (uint32_t k : {1u, 4u}) {
        test::pokeBytes(s, s.songPlace().instrumentVoiceAddress(k),
                        {FM_VOICE_KIND, 0x01, 0x10, 0xF0, 0x77, 0, 0, 0x01, 0, 0xF0, 0x77, 0, 0});
    }
    test::pokeBytes(s, s.songPlace().instrumentVoiceAddress(2), VOICE);
    test::pokeBytes(s, s.songPlace().instrumentNameAddress(2), {'B', 'R', 'A', 'S', 'S', ' ', '2'});
    test::pokeBytes(s, s.songPlace().instrumentNameAddress(3), {'s', 'a', 'm', 'p', 'l', 'e'});
    writeCell(s, 0, 0, 0, {0x41, 2, 0, 0});
    ASSERT_TRUE(saveSongFile(s, name)) << s.statusMessage;
}

struct Loaded {
    int instruments = 0;
    std::vector<uint8_t> voice, name, patterns;
};

Loaded load(const test::TempDir& dir, const std::string& name, uint32_t k) {
    test::TestTracker t(256, dir.str());
    EXPECT_TRUE(loadSongFile(t.state, name)) << t.state.statusMessage;
    const SongPlace place = t.state.songPlace();
    return {t.state.song.instrumentCount, test::peekBytes(t.state, place.instrumentVoiceAddress(k), VOICE_BYTES),
            test::peekBytes(t.state, place.instrumentNameAddress(k), NAME_BYTES),
            test::peekBytes(t.state, place.patternBase, place.patternBytes())};
}

TEST(SbiCommand, ExportWritesTheRegistersInTheFormatsOrderAndImportGivesTheVoiceBack) {
    test::TempDir dir;
    saveSong(dir, "SONG.QVR");
    const std::vector<uint8_t> song = dir.readFile("SONG.QVR");

    ToolRun run = qvtool(dir, "sbi export SONG.QVR 2 BRASS.SBI");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(dir.readFile("BRASS.SBI"), sbiOf("BRASS 2", VOICE_AS_SBI_REGISTERS));

    // Back into the same instrument: the song file does not change by a byte.
    run = qvtool(dir, "sbi import SONG.QVR 2 BRASS.SBI");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(dir.readFile("SONG.QVR"), song);

    // Into an instrument past NB INSTR: raised to it, the voice the same,
    // every other instrument as it was. It is the last instrument now, whose
    // name a song file does not keep: the tool says so.
    const Loaded first = load(dir, "SONG.QVR", 1), sample = load(dir, "SONG.QVR", 3);
    run = qvtool(dir, "sbi import SONG.QVR 9 BRASS.SBI");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("instrument 9 is the song's last, and a song file keeps no name for its last instrument"),
              std::string::npos)
        << run.err;
    const Loaded before = load(dir, "SONG.QVR", 2), after = load(dir, "SONG.QVR", 9);
    EXPECT_EQ(after.instruments, 9);
    for (uint32_t b : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 12u}) EXPECT_EQ(after.voice[b], VOICE[b]) << b;
    EXPECT_EQ(after.voice[VOICE_CAR_C0], 0) << "byte 11 has no place in the file: left as it was";
    EXPECT_EQ(after.patterns, before.patterns);
    EXPECT_EQ(before.voice, voiceRecord());
    EXPECT_EQ(load(dir, "SONG.QVR", 1).voice, first.voice);
    EXPECT_EQ(load(dir, "SONG.QVR", 3).voice, sample.voice);
    EXPECT_EQ(load(dir, "SONG.QVR", 3).name, sample.name);

    // Into the sample slot 3, not the last: voice and name, and out again the same.
    run = qvtool(dir, "sbi import SONG.QVR 3 BRASS.SBI");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(load(dir, "SONG.QVR", 3).name, before.name);
    run = qvtool(dir, "sbi export SONG.QVR 3 AGAIN.SBI");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(dir.readFile("AGAIN.SBI"), dir.readFile("BRASS.SBI"));
}

TEST(SbiCommand, ImportThenExportKeepsTheElevenRegisterBytes) {
    test::TempDir dir;
    saveSong(dir, "SONG.QVR");
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::vector<uint8_t> exported;  // what export then writes
    } cases[] = {
        {"a full file with a long name and its spare bytes used",
         sbiOf("A NAME LONGER THAN TWENTY BYTES", {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18, 0x03, 0x07, 0x3F,
                                                   9, 9, 9, 9, 9}),
         sbiOf("A NAME LONGER THAN T", {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18, 0x03, 0x07, 0x3F, 0, 0, 0, 0, 0})},
        {"a 51-byte file", test::slice(sbiOf("SHORT", VOICE_AS_SBI_REGISTERS), 0, 51),
         sbiOf("SHORT", VOICE_AS_SBI_REGISTERS)},
        {"no padding at all (47 bytes)", test::slice(sbiOf("", VOICE_AS_SBI_REGISTERS), 0, 47),
         sbiOf("", VOICE_AS_SBI_REGISTERS)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.writeFile("IN.SBI", c.file);
        ToolRun run = qvtool(dir, "sbi import SONG.QVR 1 IN.SBI");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        run = qvtool(dir, "sbi export SONG.QVR 1 OUT.SBI");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(dir.readFile("OUT.SBI"), c.exported);
    }
}

TEST(SbiCommand, BadInputGetsOneLineAndLeavesEveryFileAsItWas) {
    test::TempDir dir;
    saveSong(dir, "SONG.QVR");
    const auto good = sbiOf("GOOD", VOICE_AS_SBI_REGISTERS);
    dir.writeFile("GOOD.SBI", good);
    dir.writeFile("EMPTY.SBI", {});
    dir.writeFile("CUT.SBI", test::slice(good, 0, 46));
    std::vector<uint8_t> wrong = good;
    wrong[3] = 0x1D;
    dir.writeFile("WRONG.SBI", wrong);
    dir.writeFile("TINY.SBI", {'S', 'B'});
    dir.writeFile("KEEP.SBI", {'k', 'e', 'e', 'p'});
    dir.writeFile("NOTES.QVR", {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g'});
    dir.writeFile("TUNE.MOD", std::vector<uint8_t>(2'000, 0));
    const std::vector<uint8_t> song = dir.readFile("SONG.QVR");
    std::vector<uint8_t> cut(song.begin(), song.begin() + std::ptrdiff_t(song.size() / 2));
    dir.writeFile("CUT.QVR", cut);
    std::filesystem::create_directory(dir.path() / "TAKEN.SBI");
    const auto before = test::filesIn(dir.path());
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"sbi", "export or import?"},
        {"sbi copy SONG.QVR 1 GOOD.SBI", "'copy' is neither export nor import"},
        {"sbi import SONG.QVR 1", "needs a song file, an instrument number and an instrument file"},
        {"sbi import SONG.QVR 1 GOOD.SBI MORE", "too many arguments"},
        {"sbi import SONG.QVR 0 GOOD.SBI", "the instrument number is 1 to 255, not '0'"},
        {"sbi import SONG.QVR 256 GOOD.SBI", "the instrument number is 1 to 255, not '256'"},
        {"sbi export SONG.QVR x GOOD.SBI", "the instrument number is 1 to 255, not 'x'"},
        {"sbi import SONG.QVR 1 MISSING.SBI", "cannot open 'MISSING.SBI': no such file"},
        {"sbi import SONG.QVR 1 EMPTY.SBI", "cannot read 'EMPTY.SBI': the file is empty"},
        {"sbi import SONG.QVR 1 CUT.SBI", "'CUT.SBI' ends early: 46 bytes, where the name and the 11 register bytes take 47"},
        {"sbi import SONG.QVR 1 WRONG.SBI", "'WRONG.SBI' is no SBI instrument file"},
        {"sbi import SONG.QVR 1 TINY.SBI", "'TINY.SBI' is no SBI instrument file"},
        {"sbi import SONG.QVR 1 SONG.QVR", "'SONG.QVR' is no SBI instrument file"},
        {"sbi import MISSING.QVR 1 GOOD.SBI", "cannot open 'MISSING.QVR': no such file"},
        {"sbi import NOTES.QVR 1 GOOD.SBI", "'NOTES.QVR' is no song, track or module file"},
        {"sbi import TUNE.MOD 1 GOOD.SBI", "'TUNE.MOD' is a module: instruments live in song files"},
        {"sbi import CUT.QVR 1 GOOD.SBI", "THE FILE ENDS EARLY - THE REST OF THE SONG IS EMPTY. (not written back)"},
        {"sbi export SONG.QVR 5 NEW.SBI", "'SONG.QVR' has 4 instruments: there is no instrument 5"},
        {"sbi export SONG.QVR 3 NEW.SBI", "instrument 3 of 'SONG.QVR' is no FM voice (kind 0)"},
        {"sbi export MISSING.QVR 1 NEW.SBI", "cannot open 'MISSING.QVR': no such file"},
        {"sbi export SONG.QVR 1 NO/SUCH/DIR.SBI", "cannot write 'NO/SUCH/DIR.SBI': no such file"},
        {"sbi export SONG.QVR 1 TAKEN.SBI", "cannot write 'TAKEN.SBI'"},
        {"sbi export SONG.QVR 1 --arena-kb 10 KEEP.SBI", "--arena-kb needs a number from 80 to 32767"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = qvtool(dir, c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(test::filesIn(dir.path()), before) << "nothing written, nothing left behind";
        EXPECT_EQ(dir.readFile("SONG.QVR"), song);
        EXPECT_EQ(dir.readFile("KEEP.SBI"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    }
    const ToolRun help = qvtool(dir, "sbi --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("waveform-select enable off"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace qv
