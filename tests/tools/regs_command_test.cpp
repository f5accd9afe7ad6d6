// qvtool regs, run as the built binary: the write log's format and ticks,
// the devices, the player's start, and refusals.

#include <gtest/gtest.h>

#include <sstream>

#include "arena/flat_memory.h"
#include "song/song_file.h"
#include "song/song_image.h"
#include "support/run_qvtool.h"
#include "support/temp_dir.h"
#include "support/tracker.h"

namespace qv::test {
namespace {

// One track, speed 1 set on row 0 (unless told otherwise) with A-4
// (instrument 1), C-4 on row 1.
void saveSong(const TempDir& dir, bool setSpeed = true) {
    TestTracker t(16'384, dir.str());
    ProgramState& s = t.state;
    s.song.instrumentCount = 1;
    flatPokeByte(s.memory(), s.songPlace().instrumentVoiceAddress(1), 2);
    for (uint32_t i = 1; i < 13; ++i) flatPokeByte(s.memory(), s.songPlace().instrumentVoiceAddress(1) + i, uint8_t(0x10 + i));
    writeCell(s, 0, 0, 0, {0x4A, 1, uint8_t(setSpeed ? 0xB : 0), uint8_t(setSpeed ? 1 : 0)});
    writeCell(s, 0, 1, 0, {0x41, 0, 0, 0});
    ASSERT_TRUE(saveSongFile(s, "SONG.QVR")) << s.statusMessage;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(RegsCommand, LogsTheStartEveryTickAndTheStop) {
    TempDir dir;
    saveSong(dir);
    const ToolRun run = qvtool(dir, "regs SONG.QVR --ticks 2");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> expected = {
        "0 B0 00", "0 B1 00", "0 B2 00", "0 B3 00", "0 B4 00", "0 B5 00", "0 B6 00", "0 B7 00", "0 B8 00",
        "0 BD C0", "0 01 00", "0 04 00", "0 08 00",
        // Tick 1: row 0 keys off, loads the voice into channel 0, then the pitch.
        "1 B0 00", "1 20 11", "1 23 17", "1 40 12", "1 43 18", "1 60 13", "1 63 19", "1 80 14", "1 83 1A",
        "1 C0 15", "1 E0 16", "1 E3 1C", "1 A0 41", "1 B0 32",
        "2 B0 00", "2 A0 57", "2 B0 31",
        // The stop: silence, channel 8 down to 0.
        "3 B8 00", "3 55 FF", "3 B7 00", "3 54 FF", "3 B6 00", "3 53 FF", "3 B5 00", "3 4D FF", "3 B4 00",
        "3 4C FF", "3 B3 00", "3 4B FF", "3 B2 00", "3 45 FF", "3 B1 00", "3 44 FF", "3 B0 00", "3 43 FF"};
    EXPECT_EQ(lines(run.out), expected);
}

TEST(RegsCommand, WaitsDoNotChangeTheWritesAndThePlayerStartsAtSpeedFour) {
    TempDir dir;
    saveSong(dir);
    const ToolRun plain = qvtool(dir, "regs SONG.QVR --ticks 40");
    const ToolRun waits = qvtool(dir, "regs SONG.QVR --ticks 40 --device fm-wait");
    ASSERT_EQ(waits.exitCode, 0) << waits.err;
    EXPECT_EQ(waits.out, plain.out);


    // Without a speed in the song, row 1 comes on tick 8 in the tracker
    // (speed 7) and on tick 5 in the player (speed 4).
    TempDir plainSpeed;
    saveSong(plainSpeed, false);
    auto row1Tick = [&](const char* args) {
        for (const std::string& l : lines(qvtool(plainSpeed, args).out)) {
            if (l.ends_with(" A0 57")) return std::stoi(l);
        }
        return -1;
    };
    EXPECT_EQ(row1Tick("regs SONG.QVR --ticks 10"), 8);
    EXPECT_EQ(row1Tick("regs SONG.QVR --ticks 10 --player"), 5);
}

// --clock adds each write's time in timer clocks from the start of the
// sample period play started in: the same writes, each two port accesses
// (a clock each) after the one before within a burst, every tick's burst
// one tick period (17,039 clocks) after the last one's when both do the
// same work.
TEST(RegsCommand, ClockGivesTheTimeOfEachDataWrite) {
    TempDir dir;
    saveSong(dir);
    const ToolRun plain = qvtool(dir, "regs SONG.QVR --ticks 6");
    const ToolRun timed = qvtool(dir, "regs SONG.QVR --ticks 6 --clock");
    ASSERT_EQ(timed.exitCode, 0) << timed.err;
    std::vector<std::string> withoutClock;
    std::vector<uint64_t> clocks, tickStarts;
    int lastTick = -1;
    for (const std::string& l : lines(timed.out)) {
        std::istringstream fields(l);
        int tick = 0;
        uint64_t clock = 0;
        std::string reg, value;
        fields >> tick >> clock >> reg >> value;
        withoutClock.push_back(std::to_string(tick) + " " + reg + " " + value);
        if (!clocks.empty()) {
            EXPECT_GT(clock, clocks.back()) << l;
        }
        if (tick != lastTick) {
            tickStarts.push_back(clock);
        } else {
            EXPECT_EQ(clock, clocks.back() + 2) << l;
        }
        clocks.push_back(clock);
        lastTick = tick;
    }
    EXPECT_EQ(withoutClock, lines(plain.out));
    EXPECT_LT(clocks.front(), 24u + 2) << "the start writes at once, in the first sample period";
    // Writes come at the start, on ticks 1 and 2 (rows 0 and 1 at speed 1) and at the stop.
    ASSERT_EQ(tickStarts.size(), 4u);
    EXPECT_EQ(tickStarts[2] - tickStarts[1], 17'039u) << "one tick period";
    EXPECT_GT(tickStarts[3], 6 * 17'039u) << "the stop comes after the sixth tick";

    // The waits of devices 2-3 hold each write back by its polls.
    const ToolRun waits = qvtool(dir, "regs SONG.QVR --ticks 6 --clock --device fm-wait");
    const std::vector<std::string> waited = lines(waits.out);
    ASSERT_EQ(waited.size(), clocks.size());
    for (size_t i = 1; i < waited.size(); ++i) {
        EXPECT_GT(std::stoull(waited[i].substr(waited[i].find(' ') + 1)), clocks[i]) << waited[i];
    }
}

TEST(RegsCommand, SpeakerLogsChannelTwoAndTheGate) {
    TempDir dir;
    saveSong(dir);
    const ToolRun run = qvtool(dir, "regs SONG.QVR --ticks 2 --device speaker");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(lines(run.out), (std::vector<std::string>{"0 61 00", "1 43 B6", "1 61 03", "1 42 98", "1 42 0A",
                                                        "2 43 B6", "2 61 03", "2 42 D1", "2 42 11", "3 61 00"}));
}

TEST(RegsCommand, RefusalsPrintNothingAndExitOne) {
    TempDir dir;
    dir.writeFile("BAD.QVR", std::vector<uint8_t>(60, 'x'));
    struct Case {
        const char* args;
        const char* errorHas;
    };
    for (const Case& c : {Case{"regs BAD.QVR",
                               "the tracker refused 'BAD.QVR': ERROR: FILE IS NOT A GOOD QUORVANEX FORMAT!"},
                          Case{"regs MISSING.QVR", "cannot open 'MISSING.QVR': no such file"}, Case{"regs BAD.QVR --ticks x", "--ticks"},
                          Case{"regs BAD.QVR --device organ", "--device"}, Case{"regs", "no song file"}}) {
        const ToolRun run = qvtool(dir, c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args;
        EXPECT_TRUE(run.out.empty()) << c.args;
        EXPECT_NE(run.err.find(c.errorHas), std::string::npos) << c.args << ": " << run.err;
    }
}

}  // namespace
}  // namespace qv::test
