// The demo song: its committed file is what the compiler makes of its
// committed source, it loads in the tracker as a nine-channel song that
// loops, and a broken source is refused by line without touching the output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arena/flat_memory.h"
#include "song/song_file.h"
#include "song/song_image.h"
#include "support/temp_dir.h"
#include "support/tracker.h"

namespace qv {
namespace {

// Points into the source tree, so the tests check the committed files themselves and not a copy.
const std::filesystem::path SONG_DIR = std::filesystem::path(QV_SOURCE_DIR) / "assets" / "songs";

// A file that cannot be opened gives an empty vector, not an error, so callers must check for
// emptiness where that matters.
std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Gives an empty string for a file that cannot be opened.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

#ifdef QV_QVSONG_PATH
// The -1 stays when the shell command itself failed, and it matches neither the 0 of a good
// compile nor the 1 of a refused one.
struct CompilerRun {
    int exitCode = -1;
    std::string err;
};

// Runs the compiler in dir; the captured output goes to a subfolder so the
// directory itself holds only what the compiler leaves there.
CompilerRun qvsong(const test::TempDir& dir, const std::string& source, const std::string& out) {
    const auto logs = dir.path() / "logs";
    std::filesystem::create_directories(logs);
    // The compiler's own exit code is echoed into a file, so the shell command succeeds even when
    // the compiler refuses its source. The paths stand in single quotes, so none of them may
    // contain one.
    const std::string command = "cd '" + dir.str() + "' && ('" QV_QVSONG_PATH "' '" + source + "' '" + out +
                                "' >'" + (logs / "out").string() + "' 2>'" + (logs / "err").string() +
                                "'; echo $? >'" + (logs / "rc").string() + "')";
    // A nonzero status here means the shell could not enter the directory or record the result,
    // not that the source was refused.
    if (std::system(command.c_str()) != 0) return {};
    // stoi stops at the newline that echo adds.
    return {std::stoi(fileText(logs / "rc")), fileText(logs / "err")};
}

TEST(DemoSong, CompilerRebuildsTheCommittedFileByteForByte) {
    test::TempDir dir;
    // The source is given by its full path because the compiler runs inside the temporary
    // directory, where the relative output name lands.
    const CompilerRun run = qvsong(dir, (SONG_DIR / "zundale.qvs").string(), "OUT.QVR");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto built = dir.readFile("OUT.QVR");
    const auto committed = fileBytes(SONG_DIR / "ZUNDALE.QVR");
    // fileBytes gives nothing for a missing file, so this separates a lost song from one that
    // merely differs.
    ASSERT_FALSE(committed.empty());
    // Comparing inside EXPECT_TRUE keeps gtest from printing the bytes of two song files on a
    // mismatch.
    EXPECT_TRUE(built == committed) << "rebuild assets/songs/ZUNDALE.QVR from zundale.qvs and commit both";
}

// A small valid song, then one broken line or setting per case.
const std::string PREFIX =
    "song \"T\"\n"                                  // 1
    "channels 9\n"                                  // 2
    "instrument 1 \"V\"\n"                          // 3
    "  mod mult 1 level 20 attack 15 decay 4\n"     // 4
    "  car mult 1 attack 15 decay 4\n"              // 5
    "define up C-4 . E-4 . G-4 .\n"                 // 6
    "pattern 0\n";                                  // 7

TEST(DemoSong, MalformedSourcesAreRefusedByLineAndNothingIsWritten) {
    struct Case {
        std::string source;
        int line;
        const char* says;
    } cases[] = {
        {PREFIX + "  0: C-4/1 H-4\norder 0\n", 8, "'H-4' is no note"},
        {PREFIX + "  0: C-8\norder 0\n", 8, "'C-8' is no note"},
        {PREFIX + "  0: C-4/2\norder 0\n", 8, "instrument 2 is not defined"},
        {PREFIX + "  0: C-4:5G0\norder 0\n", 8, "three hex digits"},
        {PREFIX + "  0: C-4:F02 ^\n  0: !B06 ^\norder 0\n", 9, "two effects"},
        {PREFIX + "  0: .*60 $up\norder 0\n", 8, "more than 64 rows"},
        {PREFIX + "  0: $up | .\norder 0\n", 8, "not a whole number of bars"},
        {PREFIX + "  0: $down\norder 0\n", 8, "'$down' is not defined"},
        {PREFIX + "  0: $up+60\norder 0\n", 8, "outside octaves 0 to 7"},
        {PREFIX + "  9: C-4\norder 0\n", 8, "names no track"},
        {PREFIX + "  0: C-4\nsustain 3\norder 0\n", 9, "unknown statement 'sustain'"},
        {PREFIX + "  0: C-4\norder 0 1\n", 9, "pattern 1, which is not defined"},
        {PREFIX + "  0: C-4\npattern 2\norder 0\n", 9, "pattern 1 is missing"},
        {PREFIX + "  0: C-4\norder 0\nrestart 1\n", 10, "restart position 1"},
        {PREFIX + "  0: C-4\norder 0\nsong \"NO END\n", 10, "no closing quote"},
        {"channels 9\ninstrument 1 \"V\"\n  mod level 64\n  car attack 15\norder 0\npattern 0\n", 3,
         "level wants a whole number from 0 to 63"},
        {"channels 9\ninstrument 1 \"V\"\n  mod attack 15\norder 0\npattern 0\n", 2, "needs a 'mod' and a 'car'"},
        {"channels 9\norder 0\n", 2, "no patterns"},
    };
    const std::vector<uint8_t> oldFile = {'O', 'L', 'D'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        test::TempDir dir;
        dir.writeFile("SONG.QVS", std::vector<uint8_t>(c.source.begin(), c.source.end()));
        // An output file is already in place, so a compiler that opened it before checking the
        // source would be caught by the changed bytes.
        dir.writeFile("OUT.QVR", oldFile);
        const CompilerRun run = qvsong(dir, "SONG.QVS", "OUT.QVR");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("SONG.QVS:" + std::to_string(c.line) + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(dir.readFile("OUT.QVR"), oldFile) << "the old file is kept";
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            names.insert(entry.path().filename().string());
        }
        // The `logs` folder is made by qvsong() itself. Anything else beyond the two files would
        // be a leftover of the compiler.
        EXPECT_EQ(names, (std::set<std::string>{"SONG.QVS", "OUT.QVR", "logs"})) << "no other file left behind";
    }

    // A good source that cannot be saved: the message says why, and no file appears.
    test::TempDir dir;
    const std::string good = PREFIX + "  0: C-4/1\norder 0\n";
    dir.writeFile("SONG.QVS", std::vector<uint8_t>(good.begin(), good.end()));
    const CompilerRun run = qvsong(dir, "SONG.QVS", "MISSING/OUT.QVR");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
    // The compiler must not create the missing folder to make the save work.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "MISSING"));
    // Proves that the failure above came from the destination and not from the source.
    EXPECT_EQ(qvsong(dir, "SONG.QVS", "OUT.QVR").exitCode, 0) << "the same source saves where it can";
}
#endif

// Seconds of one pass through the order list from position 0, following
// speed changes and jumps, and the position play goes on with after it.
struct Pass {
    // Playing time of the rows passed, each counted at the speed in force on it.
    double seconds = 0;
    int nextPosition = -1;
};

// Steps through the song row by row without playing it. `speed` is the number of ticks per row
// until the song sets its own, so two players with different starting speeds can be compared.
Pass firstPass(const ProgramState& s, int speed) {
    const int last = s.song.songLength - 1;
    std::set<int> started;
    int position = 0, row = 0;
    long ticks = 0;
    auto order = [&](int p) { return int(flatPeekByte(s.machine.memory, s.songPlace().orderEntryAddress(uint32_t(p)))); };
    // The set is touched only at row 0, and the loop ends when a position starts for the second
    // time. A song that loops therefore always ends the walk, whatever its jumps.
    while (row != 0 || started.insert(position).second) {
        for (int t = 0; t < std::min<int>(s.song.channelCount, 9); ++t) {
            const PatternCell c = readCell(s, uint32_t(order(position)), uint32_t(row), uint32_t(t));
            if (c.effect == 0xB) speed = c.parameter;
            // Setting row 63 makes the step below finish the pattern, and that step adds one to
            // the position. A parameter of 3 stores 2 here and play goes on at position 3.
            if (c.effect == 0xC) position = c.parameter - 1, row = 63;
            if (c.effect == 0xF && c.parameter == 0) position = s.song.restartPosition - 1, row = 63;
            if (c.effect == 0xF && c.parameter == 1) row = 63;
        }
        // A speed of 0 still counts as one tick, so no row is free of time.
        ticks += std::max(speed, 1);
        if (++row == ROWS_PER_PATTERN) {
            row = 0;
            // Running off the end of the order list, or jumping past it, leads to the restart
            // position.
            if (++position > last) position = s.song.restartPosition;
        }
    }
    // The PC timer runs at 1,193,182 Hz and ticks once per `timerDivisor` counts. With a divisor
    // of 17,039 that is about 70 ticks a second, so a row at speed 7 lasts about a tenth of a
    // second.
    return {double(ticks) * s.song.timerDivisor / 1'193'182.0, position};
}

TEST(DemoSong, CommittedFileIsANineChannelSongOfAboutAMinuteThatLoops) {
    test::TestTracker t(1'024, SONG_DIR.string());
    ProgramState& s = t.state;
    ASSERT_TRUE(loadSongFile(s, "ZUNDALE.QVR")) << s.statusMessage;
    EXPECT_EQ(s.song.channelCount, 9);
    EXPECT_EQ(s.song.timerDivisor, DEFAULT_TIMER_DIVISOR);
    ASSERT_GT(s.song.instrumentCount, 0);
    // Stops the test before a bad length could send the loops below past the order list.
    ASSERT_LE(s.song.songLength, MAX_SONG_LENGTH);

    std::set<int> speedsAtStart;
    for (int channel = 0; channel < 9; ++channel) {
        const int first = flatPeekByte(s.memory(), s.songPlace().orderEntryAddress(0));
        const PatternCell c = readCell(s, uint32_t(first), 0, uint32_t(channel));
        if (c.effect == 0xB) speedsAtStart.insert(c.parameter);
    }
    // A size of 1 demands two things: at least one channel sets a speed on the very first row, and
    // no two channels disagree.
    EXPECT_EQ(speedsAtStart.size(), 1u) << "row 0 sets the speed, so the tracker and the player start alike";

    for (int position = 0; position < s.song.songLength; ++position) {
        const int pattern = flatPeekByte(s.memory(), s.songPlace().orderEntryAddress(uint32_t(position)));
        // Fatal, because the walk in firstPass reads cells through these entries.
        ASSERT_LT(pattern, s.song.patternCount) << "position " << position;
    }
    for (int p = 0; p < s.song.patternCount; ++p) {
        for (int row = 0; row < ROWS_PER_PATTERN; ++row) {
            for (int channel = 0; channel < 9; ++channel) {
                const PatternCell c = readCell(s, uint32_t(p), uint32_t(row), uint32_t(channel));
                SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(row) + " track " +
                             std::to_string(channel));
                if (c.note != 0) {
                    // A note is octave * 16 + semitone + 1, with 0 for none. Note 42 gives 41,
                    // which is octave 2 and semitone 9; remainders 12 to 15 are no semitone.
                    EXPECT_LT((c.note - 1) % 16, 12);
                    EXPECT_LT((c.note - 1) / 16, 8);
                }
                if (c.instrument != 0) {
                    // Instruments count from 1 and 0 means none. The check is fatal because the
                    // number is used for an address on the next line.
                    ASSERT_LE(c.instrument, s.song.instrumentCount);
                    EXPECT_EQ(flatPeekByte(s.memory(), s.songPlace().instrumentVoiceAddress(c.instrument)), FM_VOICE_KIND);
                }
            }
        }
    }

    // Row 0 sets the speed, so both starting speeds should give the same length.
    for (int speed : {4, 7}) {  // the player's first speed and the tracker's
        const Pass pass = firstPass(s, speed);
        EXPECT_GT(pass.seconds, 50.0);
        EXPECT_LT(pass.seconds, 75.0);
        EXPECT_EQ(pass.nextPosition, 0) << "after the last position the song starts over";
    }
}

}  // namespace
}  // namespace qv
