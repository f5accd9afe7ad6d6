#include <gtest/gtest.h>

#include "arena/flat_memory.h"
#include "song/song_image.h"
#include "support/tracker.h"

namespace qv {
namespace {

TEST(SongImage, AddressesFollowTheLayout) {
    test::TestTracker t(100);
    ProgramState& s = t.state;
    s.song.channelCount = 4;
    const uint32_t song = s.arena.songBase;
    const uint32_t patterns = s.arena.patternBase;
    EXPECT_EQ(patterns - song, 16'660u);
    EXPECT_EQ(s.songPlace().cellAddress(2, 63, 3) - patterns, 3'068u);
    EXPECT_EQ(s.songPlace().instrumentVoiceAddress(1) - song, 296u);
    EXPECT_EQ(s.songPlace().instrumentNameAddress(1) - song, 340u);
    EXPECT_EQ(s.songPlace().instrumentNameAddress(63) - song, 4'308u);
    EXPECT_EQ(s.songPlace().instrumentNameAddress(0), song) << "instrument 0 names the song";
    EXPECT_EQ(s.songPlace().instrumentVoiceAddress(256) + VOICE_BYTES, patterns) << "the last voice ends at the patterns";
    EXPECT_EQ(s.songPlace().orderEntryAddress(255) - song, 275u);

    s.song.channelCount = 32;  // offsets past 64 KB need 32 bits
    EXPECT_EQ(s.songPlace().cellAddress(255, 63, 31) - patterns, 255u * 8192 + 63 * 128 + 124);
}

TEST(SongImage, NoteAndCellTexts) {
    struct Case {
        uint8_t note;
        const char* text;
    } cases[] = {{0x00, "---"}, {0x25, "E-2"}, {0x41, "C-4"}, {0x4C, "B-4"}, {0xF2, "C#F"}, {0x10, "--1"}, {0x3D, "??3"}};
    for (const Case& c : cases) EXPECT_EQ(noteText(c.note), c.text) << int(c.note);
    EXPECT_EQ(cellText({0x41, 1, 0, 0}), "C-4 1 0 00");
    EXPECT_EQ(cellText({0, 0x1F, 0xFA, 0x0B}), "--- 1F A 0B") << "the effect's upper bits are not shown";
}

TEST(SongImage, MaxPatternsFromArenaAndChannels) {
    struct Case {
        uint16_t arenaKb;
        int16_t channels;
        int16_t expected;
    } cases[] = {
        {80, 32, 7},        // (81,920 - 16,660) / 8,192
        {80, 8, 31},
        {81, 8, 32},
        {80, 1, 254},       // 65,260 / 256
        {16'384, 1, 256},   // capped
        {16'384, 32, 256},
        {32'767, 1, 256},   // the largest arena the signed size allows: no overflow
    };
    for (const Case& c : cases) {
        test::TestTracker t(c.arenaKb);
        t.state.song.channelCount = c.channels;
        computeMaxPatterns(t.state);
        EXPECT_EQ(t.state.song.maxPatterns, c.expected) << c.arenaKb << " KB, " << c.channels << " channels";
    }
}

TEST(SongImage, ClearSongEmptiesTheImageButKeepsItsOwnSettings) {
    test::TestTracker t(200);
    ProgramState& s = t.state;
    Memory& m = t.machine.memory;
    flatFillBytes(m, s.arena.songBase, 0x55, 16'660 + 100'000);
    s.song = {.channelCount = 8, .fmVoiceSetting = 8, .patternCount = 9, .maxPatterns = 20, .songLength = 30,
              .restartPosition = 4, .instrumentCount = 17, .timerDivisor = 1000, .headerSpareByte = 0x42,
              .outputDevice = OutputDevice::Sbl};
    s.edit.songPosition = 5;
    s.edit.currentPattern = 7;
    s.edit.selectedTrack = 0x0203;

    clearSong(s);
    EXPECT_EQ(flatPeekByte(m, s.arena.songBase), 0);
    EXPECT_EQ(flatPeekByte(m, s.songPlace().instrumentVoiceAddress(256) + 43), 0);
    EXPECT_EQ(flatPeekByte(m, s.arena.patternBase + 65'535), 0);
    EXPECT_EQ(flatPeekByte(m, s.arena.patternBase + 65'536), 0x55) << "beyond the first 64 KB stays";

    EXPECT_EQ(s.song.outputDevice, OutputDevice::None);
    EXPECT_EQ(s.song.songLength, 1);
    EXPECT_EQ(s.song.patternCount, 1);
    EXPECT_EQ(s.song.restartPosition, 0);
    EXPECT_EQ(s.song.timerDivisor, DEFAULT_TIMER_DIVISOR);
    EXPECT_EQ(s.edit.songPosition, 0);
    EXPECT_EQ(s.edit.currentPattern, 0);
    EXPECT_EQ(s.edit.selectedTrack, 0);
    EXPECT_EQ(s.song.instrumentCount, 17);
    EXPECT_EQ(s.song.fmVoiceSetting, 8);
    EXPECT_EQ(s.song.channelCount, 8);
    EXPECT_EQ(s.song.headerSpareByte, 0x42);
}

TEST(SongImage, ClearSongStaysInsideASmallArena) {
    test::TestTracker t(80);  // the header and 64 KB of patterns do not both fit
    flatFillBytes(t.machine.memory, t.state.arena.songBase, 0x55, t.state.arena.arenaBytes());
    clearSong(t.state);
    EXPECT_EQ(flatPeekByte(t.machine.memory, t.state.arena.arenaEnd() - 1), 0);
    EXPECT_EQ(flatPeekByte(t.machine.memory, t.state.arena.arenaEnd()), 0);
}

TEST(SongImage, LoweringThePatternCountZeroesTheDroppedPattern) {
    test::TestTracker t(200);
    ProgramState& s = t.state;
    s.song.channelCount = 4;
    computeMaxPatterns(s);
    s.song.patternCount = 3;
    s.edit.currentPattern = 2;
    flatFillBytes(t.machine.memory, s.arena.patternBase, 0x77, 3 * 1024);

    setPatternCount(s, 2);
    EXPECT_EQ(s.song.patternCount, 2);
    EXPECT_EQ(s.edit.currentPattern, 1);
    EXPECT_EQ(readCell(s, 2, 0, 0), PatternCell{});
    EXPECT_EQ(readCell(s, 2, 63, 3), PatternCell{});
    EXPECT_EQ(readCell(s, 1, 63, 3), (PatternCell{0x77, 0x77, 0x77, 0x77}));

    setPatternCount(s, 3);  // raising clears nothing, pattern 2 shows empty
    EXPECT_EQ(s.song.patternCount, 3);
    EXPECT_EQ(readCell(s, 2, 10, 1), PatternCell{});

    setPatternCount(s, 0);
    EXPECT_EQ(s.song.patternCount, 1) << "never below 1";
    setPatternCount(s, 10'000);
    EXPECT_EQ(s.song.patternCount, s.song.maxPatterns);
}

}  // namespace
}  // namespace qv
