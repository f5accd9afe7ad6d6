// The replay core on small songs built in the tests: what reaches the FM
// chip, tick by tick, and how play walks the order list.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/sound_output.h"
#include "sound/fm_output.h"
#include "sound/replay.h"
#include "support/tracker.h"
#include "sound/engine_rig.h"

namespace qv::test {
namespace {

constexpr uint8_t note(int octave, int semitone) { return static_cast<uint8_t>(octave * 16 + semitone + 1); }
constexpr PatternCell speedCell(uint8_t speed) { return {0, 0, 0xB, speed}; }

TEST(ReplayTables, NoteTableCarriesOctaveInTheBlockField) {
    EXPECT_EQ(sound::NOTE_TABLE[note(4, 0) - 1], 343 + 4 * 1024);
    EXPECT_EQ(sound::NOTE_TABLE[note(7, 0) - 1], 0x1D57);
    EXPECT_EQ(sound::NOTE_TABLE[note(0, 11) - 1], 647);
    EXPECT_EQ(sound::NOTE_TABLE[0x0D - 1], 0);  // semitone field 12
    EXPECT_EQ(sound::NOTE_TABLE[0x81 - 1], 0);  // octave 8
}

TEST(ReplayRows, SpeedZeroAndOneStepARowEveryTick) {
    for (uint8_t speed : {0, 1}) {
        EngineRig rig;
        rig.cell(0, 0, 0, speedCell(speed));
        for (uint32_t r = 1; r < 6; ++r) rig.cell(0, r, 0, {note(4, 0), 0, 0, 0});
        rig.startFm();
        rig.ticks(6);
        // Rows 1..5 each start a note: a key-off on the row step, then the pitch.
        std::vector<uint64_t> keyOffTicks;
        for (const FmWrite& w : rig.fmWrites()) {
            if (w.reg == 0xB0 && w.value == 0 && w.tick > 0) keyOffTicks.push_back(w.tick);
        }
        EXPECT_EQ(keyOffTicks, (std::vector<uint64_t>{2, 3, 4, 5, 6})) << "speed " << int(speed);
    }
}

TEST(ReplayRows, TheRowStepComesOnTheFirstTickOfEachRow) {
    EngineRig rig;
    rig.cell(0, 0, 0, {note(4, 9), 0, 0xB, 3});
    rig.cell(0, 1, 0, {note(4, 0), 0, 0, 0});
    rig.startFm();
    rig.ticks(7);
    // A-4 written on tick 1 (dirty), nothing on ticks 2 and 3, C-4 on tick 4.
    EXPECT_EQ(rig.fmWritesAt(1), (std::vector<FmWrite>{{1, 0xB0, 0}, {1, 0xA0, 0x41}, {1, 0xB0, 0x32}}));
    EXPECT_TRUE(rig.fmWritesAt(2).empty());
    EXPECT_TRUE(rig.fmWritesAt(3).empty());
    EXPECT_EQ(rig.fmWritesAt(4), (std::vector<FmWrite>{{4, 0xB0, 0}, {4, 0xA0, 0x57}, {4, 0xB0, 0x31}}));
}

TEST(ReplayRows, PitchlessNotesPlayPitchWordZeroKeyedOn) {
    for (uint8_t n : {uint8_t{0x0D}, uint8_t{0x81}, uint8_t{0xFF}}) {
        EngineRig rig;
        rig.cell(0, 0, 0, {n, 0, 0xB, 1});
        rig.startFm();
        rig.ticks(1);
        EXPECT_EQ(rig.pitchWrites(0), (std::vector<uint16_t>{0x2000})) << "note byte " << int(n);
    }
}

TEST(ReplayRows, HighestOctaveCIsSentWithTheKeyOn) {
    EngineRig rig;
    rig.cell(0, 0, 0, {note(7, 0), 0, 0xB, 1});
    rig.startFm();
    rig.ticks(1);
    EXPECT_EQ(rig.fmWritesAt(1).back(), (FmWrite{1, 0xB0, 0x3D}));
    EXPECT_EQ(rig.pitchWrites(0), (std::vector<uint16_t>{0x3D57}));
}

// Pitch words as the tick step writes them, for one channel at speed 1.
struct PitchCase {
    const char* what;
    std::vector<PatternCell> rows;
    uint64_t ticks;
    std::vector<uint16_t> expected;  // A0/B0 pairs including the key-on bit
};

class ReplayPitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(ReplayPitch, WritesThesePitchWords) {
    const PitchCase& c = GetParam();
    EngineRig rig;
    rig.cell(0, 0, 0, speedCell(1));
    for (uint32_t r = 0; r < c.rows.size(); ++r) rig.cell(0, r + 1, 0, c.rows[r]);
    rig.startFm();
    rig.ticks(c.ticks);
    EXPECT_EQ(rig.pitchWrites(0), c.expected);
}

constexpr uint8_t B4 = note(4, 11);  // 0x1287
constexpr uint8_t B3 = note(3, 11);  // 0x0E87

INSTANTIATE_TEST_SUITE_P(
    Effects, ReplayPitch,
    ::testing::Values(
        // 0x1287 + 0xFF + 0x74 = 0x13FA, then arpeggio 0C stays inside the F-number field.
        PitchCase{"arpeggio wraps inside the F-number",
                  {{B4, 0, 3, 0xFF}, {0, 0, 3, 0x74}, {0, 0, 0, 0x0C}, {}, {}},
                  6,
                  {0x3386, 0x33FA, 0x3006, 0x33EE, 0x3006}},
        // 0x0E87 + 0xFF + 0x79 = 0x0FFF; a slide of 1 carries into the block.
        PitchCase{"slide carries into the block",
                  {{B3, 0, 3, 0xFF}, {0, 0, 3, 0x79}, {0, 0, 2, 0x01}, {}},
                  5,
                  {0x2F86, 0x2FFF, 0x2FFF, 0x3000}},
        PitchCase{"slide down and steps", {{B4, 0, 1, 0x10}, {0, 0, 4, 0x01}, {}}, 4,
                  {0x3287, 0x3276, 0x3266}},
        PitchCase{"retrigger returns to the note", {{B4, 0, 2, 0x05}, {0, 0, 0xA, 0x03}, {}, {}, {}, {}}, 7,
                  {0x3287, 0x328C, 0x3291, 0x3296, 0x3287, 0x328C}},
        PitchCase{"note cut: no key-on until the next note", {{B4, 0, 2, 0x01}, {0, 0, 0xF, 0x02}, {}, {B4, 0, 0, 0}},
                  5, {0x3287, 0x1288, 0x1289, 0x3287}},
        PitchCase{"a step alone is written on its tick", {{B4, 0, 0, 0}, {}, {0, 0, 4, 0x01}, {}}, 5,
                  {0x3287, 0x3286}},
        PitchCase{"unused effects change nothing", {{B4, 0, 6, 0x11}, {0, 0, 0xD, 0x22}, {0, 0, 0xE, 0x33}}, 4,
                  {0x3287}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST(ReplayPitch, RetriggerCounterRunsWithoutAPeriodAndSnapsBackEvery256Ticks) {
    EngineRig rig;
    rig.cell(0, 0, 0, {B4, 0, 2, 0x01});
    rig.cell(0, 1, 0, speedCell(255));
    rig.startFm();
    rig.ticks(258);
    const auto p = rig.pitchWrites(0);
    ASSERT_EQ(p.size(), 258u);
    EXPECT_EQ(p[0], 0x3287);
    EXPECT_EQ(p[255], 0x3287 + 255);  // tick 256: then the counter wraps to 0 = period 0
    EXPECT_EQ(p[256], 0x3287);
    EXPECT_EQ(p[257], 0x3288);
}

TEST(ReplayRows, ANoteRaisesItsChannelsNoteStartedFlagUntilTaken) {
    EngineRig rig(3);
    rig.cell(0, 0, 0, {note(4, 0), 0, 0, 0});  // track 0 of 3: chip channel 2
    rig.cell(0, 0, 2, {0, 1, 0, 0});           // an instrument alone starts nothing
    rig.startFm();
    rig.ticks(1);
    for (uint16_t c = 0; c < 9; ++c) {
        EXPECT_EQ(sound::takeNoteStarted(rig.engine, c), c == 2 ? 255 : 0) << "channel " << c;
    }
    EXPECT_EQ(sound::takeNoteStarted(rig.engine, 2), 0);
}

// The index of the write that carries the base pitch again after the
// note's own first write of it.
size_t snapBack(const std::vector<uint16_t>& pitches, uint16_t base) {
    size_t first = 0;
    while (first < pitches.size() && pitches[first] != base) ++first;
    for (size_t i = first + 1; i < pitches.size(); ++i) {
        if (pitches[i] == base) return i;
    }
    return 0;
}

TEST(ReplayPitch, ANoteLeavesTheRetriggerCounterRunningAndAStartResetsIt) {
    EngineRig rig;
    rig.engine.replay.speed = 1;
    rig.cell(0, 0, 0, {0, 0, 0xA, 0x05});     // counter 0 after this row
    rig.cell(0, 2, 0, {B4, 0, 2, 0x01});      // a note: the counter runs on
    rig.cell(0, 3, 0, speedCell(255));
    rig.startFm();
    rig.ticks(262);
    // Every tick writes (the period 5 forces it until the note): write i is
    // tick i + 1. The counter reached 0 on tick 256 counting from row 0, so
    // tick 257 carries the base again.
    EXPECT_EQ(snapBack(rig.pitchWrites(0), 0x3287), 256u);

    sound::stopFmReplay(rig.engine);
    rig.log.clear();
    rig.cell(0, 0, 0, {B4, 0, 2, 0x01});
    rig.startFm();
    rig.ticks(260);
    EXPECT_EQ(snapBack(rig.pitchWrites(0), 0x3287), 256u);  // counted from this start, not from the last
}

TEST(ReplayEffects, VolumeEffectWritesTheCarrierLevelOfItsChannel) {
    EngineRig rig(3);
    rig.cell(0, 0, 1, {0, 0, 5, 0x3F});  // track 1 of 3: chip channel 1
    rig.startFm();
    rig.ticks(1);
    EXPECT_EQ(rig.fmWritesAt(1), (std::vector<FmWrite>{{1, 0x44, 0x3F}}));
}

TEST(ReplayEffects, TheLastSpeedOfARowWins) {
    EngineRig rig(3);
    rig.cell(0, 0, 0, speedCell(3));
    rig.cell(0, 0, 2, speedCell(5));
    rig.cell(0, 1, 0, {note(4, 0), 0, 0, 0});
    rig.startFm();
    rig.ticks(6);
    EXPECT_EQ(rig.engine.replay.speed, 5);
    EXPECT_TRUE(rig.fmWritesAt(5).empty());
    EXPECT_FALSE(rig.fmWritesAt(6).empty());  // row 1 on tick 6
}

TEST(ReplayVoices, AnInstrumentLoadsItsVoiceOnlyWhenItIsAnFmVoice) {
    EngineRig rig(5);
    rig.voice(1, markedVoice());
    auto notFm = markedVoice();
    notFm[0] = 1;
    rig.voice(2, notFm);
    rig.cell(0, 0, 0, {0, 1, 0, 0});  // track 0 of 5: chip channel 4
    rig.cell(0, 0, 1, {0, 2, 0, 0});
    rig.startFm();
    rig.ticks(1);
    const std::vector<FmWrite> expected = {{1, 0x29, 0x11}, {1, 0x2C, 0x17}, {1, 0x49, 0x12}, {1, 0x4C, 0x18},
                                           {1, 0x69, 0x13}, {1, 0x6C, 0x19}, {1, 0x89, 0x14}, {1, 0x8C, 0x1A},
                                           {1, 0xC4, 0x15}, {1, 0xE9, 0x16}, {1, 0xEC, 0x1C}};
    EXPECT_EQ(rig.fmWritesAt(1), expected);
}

TEST(ReplayTracks, TwelveTracksPlayTheFirstNineOnChannelsEightDownToZero) {
    EngineRig rig(12);
    for (uint32_t t = 0; t < 12; ++t) {
        rig.cell(0, 0, t, {note(2, static_cast<int>(t)), 0, t == 0 ? uint8_t{0xB} : uint8_t{0}, uint8_t(t == 0)});
        rig.cell(0, 1, t, {note(3, static_cast<int>(t)), 0, 0, 0});
    }
    rig.startFm();
    rig.ticks(2);
    for (int tick = 1; tick <= 2; ++tick) {
        std::vector<FmWrite> keyOffs;
        for (const FmWrite& w : rig.fmWritesAt(static_cast<uint64_t>(tick))) {
            if ((w.reg & 0xF0) == 0xB0 && w.value == 0) keyOffs.push_back(w);
        }
        ASSERT_EQ(keyOffs.size(), 9u);
        for (int t = 0; t < 9; ++t) EXPECT_EQ(keyOffs[static_cast<size_t>(t)].reg, 0xB0 + 8 - t);
    }
    // Row 1 is read 12 cells on: track 0 of row 1 is octave 3 C on chip channel 8.
    EXPECT_EQ(rig.pitchWrites(8).back(), 0x2000 | sound::NOTE_TABLE[note(3, 0) - 1]);
    EXPECT_EQ(rig.pitchWrites(0).back(), 0x2000 | sound::NOTE_TABLE[note(3, 8) - 1]);
}

TEST(ReplayOrder, OrderEntriesAddressPatternsAtFullWidth) {
    EngineRig rig(4);
    setPatternCount(rig.state(), 65);
    rig.order(0, 64);
    rig.cell(64, 0, 0, {note(5, 0), 0, 0xB, 1});  // pattern-area offset 65,536
    rig.startFm();
    rig.ticks(1);
    EXPECT_EQ(rig.engine.replay.rowCursor - 16, rig.state().arena.patternBase + 65'536);
    EXPECT_EQ(rig.pitchWrites(3), (std::vector<uint16_t>{0x2000 | sound::NOTE_TABLE[note(5, 0) - 1]}));
}

// Pattern p sits at position p; its row 0 moves play on at once, so at
// speed 1 the walk shows one position per tick.
struct WalkCase {
    const char* what;
    std::vector<PatternCell> firstRows;
    uint32_t lastPosition;
    uint32_t restart;
    uint32_t start;
    std::vector<int> expected;
};

class ReplayWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(ReplayWalk, VisitsThesePositions) {
    const WalkCase& c = GetParam();
    EngineRig rig;
    setPatternCount(rig.state(), static_cast<int>(c.firstRows.size()));
    for (uint32_t p = 0; p < c.firstRows.size(); ++p) {
        rig.order(p, static_cast<uint8_t>(p));
        rig.cell(p, 0, 0, c.firstRows[p]);
    }
    rig.engine.replay.speed = 1;  // the speed carries over from an earlier play
    rig.startFm(c.lastPosition, c.restart, 1, c.start);
    EXPECT_EQ(rig.positionsOverTicks(c.expected.size()), c.expected);
}

constexpr PatternCell NEXT{0, 0, 0xF, 0x01};
constexpr PatternCell TO_RESTART{0, 0, 0xF, 0x00};
constexpr PatternCell jumpTo(uint8_t p) { return {0, 0, 0xC, p}; }

INSTANTIATE_TEST_SUITE_P(
    Positions, ReplayWalk,
    ::testing::Values(WalkCase{"past the last position to restart", {NEXT, NEXT, NEXT}, 2, 1, 0, {1, 2, 1, 2, 1}},
                      WalkCase{"C above the last position to restart", {NEXT, NEXT, jumpTo(9), NEXT}, 3, 1, 0,
                               {1, 2, 1, 2, 1}},
                      WalkCase{"C00 to position 0", {NEXT, jumpTo(0)}, 1, 1, 0, {1, 0, 1, 0}},
                      WalkCase{"C to a position within the song", {jumpTo(3), NEXT, NEXT, jumpTo(1)}, 3, 0, 0,
                               {3, 1, 2, 3, 1}},
                      WalkCase{"F00 to restart", {NEXT, NEXT, TO_RESTART}, 5, 1, 0, {1, 2, 1, 2}},
                      // Every order entry past the first names pattern 0 (F01).
                      WalkCase{"256 positions wrap to 0, not to restart", {NEXT}, 255, 5, 254, {255, 0, 1, 2}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST(ReplayStop, SilencesAndLeavesTheChannelMuteUntilAVoiceIsLoadedAgain) {
    EngineRig rig(1, /*fmChip=*/true);
    const std::array<uint8_t, 13> loud = {2, 0x01, 0x10, 0xF0, 0x00, 0x00, 0, 0x01, 0x00, 0xF0, 0x00, 0, 0};  // organ-like, sustained
    rig.voice(1, loud);
    rig.cell(0, 0, 0, {note(4, 9), 1, 0xB, 1});
    rig.engine.replay.speed = 1;
    auto level = [&](uint64_t ticks) {
        platform::SoundOutput out(rig.machine());
        std::vector<int16_t> samples(static_cast<size_t>(ticks * 17'039 / 24));
        out.render(samples);
        double sum = 0;
        for (int16_t s : samples) sum += double(s) * s;
        return std::sqrt(sum / double(samples.size()));
    };
    rig.startFm();
    EXPECT_GT(level(20), 500.0);
    rig.log.clear();
    sound::stopFmReplay(rig.engine);
    std::vector<FmWrite> silence;
    for (int c = 8; c >= 0; --c) {
        silence.push_back({rig.engine.ticksRun - rig.firstTick, uint8_t(0xB0 + c), 0});
        silence.push_back({rig.engine.ticksRun - rig.firstTick, sound::carrierLevelRegister(c), 0xFF});
    }
    EXPECT_EQ(rig.fmWrites(), silence);

    // The same note without its instrument: keyed on, but the carrier is
    // still fully attenuated.
    rig.cell(0, 0, 0, {note(4, 9), 0, 0xB, 1});
    rig.startFm();
    EXPECT_LT(level(20), 50.0);
    sound::stopFmReplay(rig.engine);
    rig.cell(0, 0, 0, {note(4, 9), 1, 0xB, 1});
    rig.startFm();
    EXPECT_GT(level(20), 500.0);
}

TEST(ReplayStop, ASlideRunningAtTheStopIsWrittenEveryTickAfterTheNextStart) {
    EngineRig rig;
    rig.cell(0, 0, 0, {note(4, 0), 0, 2, 0x03});
    rig.engine.replay.speed = 1;
    rig.startFm();
    rig.ticks(2);
    sound::stopFmReplay(rig.engine);
    rig.cell(0, 0, 0, {});
    rig.log.clear();
    rig.startFm();
    rig.ticks(3);
    EXPECT_EQ(rig.pitchWrites(0), (std::vector<uint16_t>{0x200F, 0x2012, 0x2015}));
}

}  // namespace
}  // namespace qv::test
