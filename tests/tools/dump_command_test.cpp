// qvtool dump, run as the built binary on fixture files.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "arena/flat_memory.h"
#include "song/file_fixtures.h"
#include "song/loader_display.h"
#include "song/mod_import.h"
#include "song/song_file.h"
#include "song/song_image.h"
#include "song/track_file.h"
#include "support/run_qvtool.h"
#include "support/temp_dir.h"
#include "support/tracker.h"
#include "tools/qvtool/text_output.h"

namespace qv {
namespace {

using test::randomBytes;

using test::qvtool;
using test::ToolRun;
using test::readText;

// The raw text of a value in a flat JSON object whose keys are unique: a
// string's characters (escapes kept) or a number's or literal's spelling.
std::string jsonValue(const std::string& json, const std::string& key) {
    const std::string quoted = "\"" + key + "\":";
    size_t at = json.find(quoted);
    if (at == std::string::npos) return "<no " + key + ">";
    at += quoted.size();
    while (json[at] == ' ') ++at;
    if (json[at] == '"') {
        size_t end = at + 1;
        while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
        return json.substr(at + 1, end - at - 1);
    }
    const size_t end = json.find_first_of(",}", at);
    return json.substr(at, end - at);
}

std::string hexOf(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

const char* const SETTING_NAMES[] = {"channelCount",    "patternCount",    "maxPatterns",    "songLength",
                                     "restartPosition", "instrumentCount", "timerDivisor",   "headerSpareByte",
                                     "outputDevice",    "fmVoiceSetting",  "songPosition",   "currentInstrument"};

std::vector<long> settingValues(const ProgramState& s) {
    return {s.song.channelCount,  s.song.patternCount,    s.song.maxPatterns,     s.song.songLength,
            s.song.restartPosition, s.song.instrumentCount, s.song.timerDivisor,   s.song.headerSpareByte,
            deviceNumber(s.song.outputDevice),  s.song.fmVoiceSetting,  s.edit.songPosition,    s.edit.currentInstrument};
}

// A minimal 4-channel "M.K." module: one pattern with two notes.
std::vector<uint8_t> modFile() {
    std::vector<uint8_t> m(20 + 31 * 30, 0);
    std::copy_n("tiny module", 11, m.begin());
    std::copy_n("first sample", 12, m.begin() + 20);
    m.push_back(1);    // song length
    m.push_back(127);  // restart
    m.resize(m.size() + 128, 0);
    test::append(m, "M.K.");
    std::vector<uint8_t> pattern(1'024, 0);
    const uint8_t cell[] = {0x11, 0xAC, 0x1C, 0x20};  // sample 17, period 428, effect C parameter 20h
    std::copy_n(cell, 4, pattern.begin() + 16 * 3 + 2 * 4);
    test::append(m, pattern);
    return m;
}

struct Fixture {
    const char* kind;
    const char* file;
    std::vector<uint8_t> bytes;
};

std::vector<Fixture> fixtures() {
    std::vector<Fixture> out;
    out.push_back({"qvr", "SONG.QVR", test::songFile({.spare = 0x3C}, randomBytes(596, 40), randomBytes(2'048, 41))});
    std::vector<uint8_t> old = test::OldSongHeader{}.bytes();
    test::append(old, randomBytes(4'352 + 65'536, 42));
    out.push_back({"qvr-old", "OLD.QVR", old});
    std::vector<uint8_t> track(50, ' ');
    std::copy_n("QVRX", 4, track.begin());
    test::append(track, randomBytes(256, 43));
    test::append(track, "[VEXA-LUMO]");
    out.push_back({"trk", "PART.TRK", track});
    out.push_back({"mod", "tiny.Mod", modFile()});
    return out;
}

// What the tracker's own loader makes of the file, on the same start-up.
bool loadInProcess(ProgramState& s, const std::string& kind, const std::string& name) {
    if (kind == "trk") {
        s.song.fmVoiceSetting = 4;
        s.song.channelCount = 4;
        computeMaxPatterns(s);
        return loadTrackFile(s, name);
    }
    if (kind == "mod") {
        QuietLoaderDisplay display;
        return importModFile(s, name, display);
    }
    return loadSongFile(s, name);
}

TEST(DumpCommand, JsonShowsWhatTheLoaderLeaves) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.kind);
        test::TempDir dir;
        dir.writeFile(f.file, f.bytes);
        const ToolRun run = qvtool(dir, std::string("dump ") + f.file + " --arena-kb 300 --json");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string& json = run.out;
        ASSERT_EQ(json.front(), '{');
        EXPECT_EQ(json.find('\n'), json.size() - 1) << "one line";
        EXPECT_EQ(jsonValue(json, "kind"), f.kind);
        EXPECT_EQ(jsonValue(json, "accepted"), "true");
        EXPECT_EQ(jsonValue(json, "statusMessage"), "");

        test::TestTracker t(300, dir.str());
        ProgramState& s = t.state;
        ASSERT_TRUE(loadInProcess(s, f.kind, f.file));
        const auto values = settingValues(s);
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(jsonValue(json, SETTING_NAMES[i]), std::to_string(values[i])) << SETTING_NAMES[i];
        }
        EXPECT_EQ(jsonValue(json, "header"), hexOf(test::peekBytes(s, s.arena.songBase, SONG_HEADER_BYTES)));
        const std::string patterns = jsonValue(json, "patterns");
        if (std::string(f.kind) == "trk") {
            // Track 0 of pattern 0 in a 4-channel song: the track's bytes as the file holds them.
            std::vector<uint8_t> gathered;
            for (uint32_t row = 0; row < 64; ++row) {
                test::append(gathered, test::peekBytes(s, s.songPlace().cellAddress(0, row, 0), 4));
            }
            EXPECT_EQ(gathered, test::slice(f.bytes, 50, 256));
            EXPECT_EQ(patterns, hexOf(gathered));
        } else {
            const uint32_t size = s.songPlace().patternBytes() * uint32_t(s.song.patternCount);
            EXPECT_EQ(patterns, hexOf(test::peekBytes(s, s.arena.patternBase, size)));
        }
    }
}

TEST(DumpCommand, RefusedFilesStillExitZeroWithAcceptedFalse) {
    test::TempDir dir;
    dir.writeFile("WIDE.QVR", test::songFile({.channelsLess1 = 0x20}, randomBytes(596, 44), randomBytes(99, 45)));
    std::vector<uint8_t> mod = modFile();
    std::copy_n("M&K!", 4, mod.begin() + 1'080);
    dir.writeFile("BAD.MOD", mod);

    ToolRun run = qvtool(dir, "dump WIDE.QVR --json --arena-kb 100");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(jsonValue(run.out, "accepted"), "false");
    EXPECT_EQ(jsonValue(run.out, "statusMessage"), BAD_FORMAT_MESSAGE);
    EXPECT_EQ(jsonValue(run.out, "channelCount"), "1") << "start values kept";

    run = qvtool(dir, "dump BAD.MOD --json --arena-kb 100");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(jsonValue(run.out, "kind"), "mod");
    EXPECT_EQ(jsonValue(run.out, "accepted"), "false");
    EXPECT_EQ(jsonValue(run.out, "statusMessage"), MOD_REFUSED_MESSAGE);
}

TEST(DumpCommand, TextSummaryShowsNamesOrderInstrumentsAndCells) {
    test::TempDir dir;
    {
        test::TestTracker t(200, dir.str());
        ProgramState& s = t.state;
        s.song.channelCount = 2;
        computeMaxPatterns(s);
        s.song.songLength = 3;
        s.song.instrumentCount = 2;  // the last one's name is not stored
        test::pokeBytes(s, s.arena.songBase, {'D', 'E', 'M', 'O', ' ', 'S', 0xF8, 'N', 'G'});
        test::pokeBytes(s, s.songPlace().orderEntryAddress(0), {0, 0, 0});
        flatPokeByte(s.memory(), s.songPlace().instrumentVoiceAddress(1), FM_VOICE_KIND);
        test::pokeBytes(s, s.songPlace().instrumentNameAddress(1), {'L', 'E', 'A', 'D'});
        writeCell(s, 0, 0, 0, {0x41, 1, 0, 0});
        writeCell(s, 0, 1, 1, {0x25, 0x1F, 0x0A, 0x0B});
        ASSERT_TRUE(saveSongFile(s, "DEMO.QVR"));
    }
    const ToolRun run = qvtool(dir, "dump DEMO.QVR --arena-kb 200");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string& out = run.out;
    for (const char* expected : {"kind: qvr", "channelCount 2", "songLength 3", "outputDevice 2",
                                 "song name: \"DEMO S\u00b0NG\"", "order list (3 positions):\n  0 0 0\n",
                                 "  01 FM \"LEAD\"\n  02 none \"\"\n", "  00 | C-4 1 0 00 | --- 0 0 00 |\n",
                                 "  01 | --- 0 0 00 | E-2 1F A 0B |\n"}) {
        EXPECT_NE(out.find(expected), std::string::npos) << "missing: " << expected << "\n" << out.substr(0, 1'500);
    }
    EXPECT_EQ(out.find("pattern 1:"), std::string::npos) << "one pattern only";
}

TEST(DumpCommand, BadArgumentsAndUnreadableFilesGiveOneLineAndExitOne) {
    test::TempDir dir;
    dir.writeFile("S.QVR", test::songFile({}, randomBytes(596, 46), randomBytes(2'048, 47)));
    dir.writeFile("NOTES.TXT", {'h', 'i'});
    dir.writeFile("TUNE.BIN", modFile());  // a module, but not by its name
    std::filesystem::create_directory(dir.path() / "SUB.QVR");
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"dump", "no FILE"},
        {"dump MISSING.QVR", "no such file"},
        {"dump S.QVR --bogus", "unknown option"},
        {"dump S.QVR --arena-kb", "--arena-kb"},
        {"dump S.QVR --arena-kb 79", "80 to 32767"},
        {"dump S.QVR --arena-kb 32768", "80 to 32767"},
        {"dump S.QVR --arena-kb 12x", "80 to 32767"},
        {"dump S.QVR S.QVR", "one FILE"},
        {"dump NOTES.TXT", "no song, track or module"},
        {"dump TUNE.BIN", "no song, track or module"},
        {"dump SUB.QVR", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = qvtool(dir, c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_EQ(qvtool(dir, "dump S.QVR --arena-kb=80 --json").exitCode, 0) << "the smallest arena";
}

TEST(DumpCommand, HelpTextsDescribeTheCommand) {
    test::TempDir dir;
    const ToolRun top = qvtool(dir, "--help");
    EXPECT_EQ(top.exitCode, 0);
    EXPECT_NE(top.out.find("dump"), std::string::npos);
    EXPECT_NE(top.out.find("JSON"), std::string::npos);

    const ToolRun help = qvtool(dir, "dump --help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"--json", "--arena-kb", "16384", "\"qvr-old\"", "\"trk\"", ".MOD", "accepted",
                             "statusMessage", "\\u00f8", "headerSpareByte", "currentInstrument", "patterns",
                             "C-4 1 0 00", "Exit status"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
}

TEST(DumpText, JsonStringsCarryEachByteAsItsOwnCodePoint) {
    struct Case {
        std::string bytes;
        std::string json;
    } cases[] = {
        {"", "\"\""},
        {"QV-DOS: ERROR N\xF8 53 FOUND!", "\"QV-DOS: ERROR N\\u00f8 53 FOUND!\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("\x00\x1F\x7F\xFF", 4), "\"\\u0000\\u001f\\u007f\\u00ff\""},
    };
    for (const Case& c : cases) EXPECT_EQ(tool::jsonString(c.bytes), c.json);
    EXPECT_EQ(tool::dosTextToUtf8("N\xF8 \x01"), "N\u00b0 .") << "CP437 248 is the degree sign";
}

}  // namespace
}  // namespace qv
