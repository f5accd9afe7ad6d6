// The speaker variant: only track 0, divisors to timer channel 2 on every
// tick, the gate for on and off; and the tone the machine makes of it.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/sound_output.h"
#include "sound/engine_rig.h"
#include "sound/speaker_replay.h"

namespace qv::test {
namespace {

struct SpeakerWrite {
    uint64_t tick;
    uint16_t port;
    uint8_t value;
    bool operator==(const SpeakerWrite&) const = default;
};

std::vector<SpeakerWrite> speakerWrites(const EngineRig& rig) {
    std::vector<SpeakerWrite> out;
    for (const PortAccess& a : rig.log) {
        const bool shown = a.port == 0x42 || a.port == 0x61 || (a.port == 0x43 && a.value >> 6 == 2);
        if (a.isWrite && shown) out.push_back({a.tick, a.port, a.value});
    }
    return out;
}

// The divisor written to channel 2 on each tick.
std::vector<uint16_t> divisors(const EngineRig& rig) {
    std::vector<uint16_t> out;
    int low = -1;
    for (const SpeakerWrite& w : speakerWrites(rig)) {
        if (w.port != 0x42) continue;
        if (low < 0) {
            low = w.value;
        } else {
            out.push_back(static_cast<uint16_t>(w.value << 8 | low));
            low = -1;
        }
    }
    return out;
}

TEST(SpeakerTables, OctaveFourAIs2712AndOutOfTableNotesAreZero) {
    EXPECT_EQ(sound::SPEAKER_DIVISOR_TABLE[0x4A - 1], 2712);
    EXPECT_EQ(sound::SPEAKER_DIVISOR_TABLE[0x01 - 1], 65279);
    EXPECT_EQ(sound::SPEAKER_DIVISOR_TABLE[0x02 - 1], 65279);
    EXPECT_EQ(sound::SPEAKER_DIVISOR_TABLE[0x7C - 1], 302);
    EXPECT_EQ(sound::SPEAKER_DIVISOR_TABLE[0x0D - 1], 0);
    EXPECT_EQ(sound::SPEAKER_DIVISOR_TABLE[0x81 - 1], 0);
}

TEST(SpeakerReplay, StartsSilentThenANoteProgramsChannelTwoAndOpensTheGate) {
    EngineRig rig(4);
    rig.engine.replay.speed = 2;
    rig.cell(0, 1, 0, {0x4A, 1, 0, 0});
    rig.cell(0, 1, 1, {0x41, 1, 0, 0});  // tracks 1..3 are never read
    rig.cell(0, 1, 3, {0x41, 1, 0, 0});
    rig.startSpeaker();
    rig.ticks(4);
    const std::vector<SpeakerWrite> expected = {
        {0, 0x61, 0x00},                                      // start: gate closed
        {1, 0x42, 0x0F}, {1, 0x42, 0x00},                     // 0x000F until the first note
        {2, 0x42, 0x0F}, {2, 0x42, 0x00},
        {3, 0x43, 0xB6}, {3, 0x61, 0x03}, {3, 0x42, 0x98}, {3, 0x42, 0x0A},  // 2712
        {4, 0x42, 0x98}, {4, 0x42, 0x0A},                     // written again, unchanged
    };
    EXPECT_EQ(speakerWrites(rig), expected);
    for (uint16_t c = 0; c < 9; ++c) {
        EXPECT_EQ(sound::takeNoteStarted(rig.engine, c), c == 0 ? 255 : 0) << "slot " << c;
    }
}

TEST(SpeakerReplay, SlideOneWithTenLowersTheDivisorBySixteenPerTick) {
    EngineRig rig;
    rig.engine.replay.speed = 8;
    rig.cell(0, 0, 0, {0x4A, 0, 1, 0x10});
    rig.startSpeaker();
    rig.ticks(4);
    EXPECT_EQ(divisors(rig), (std::vector<uint16_t>{2712, 2696, 2680, 2664}));
}

TEST(SpeakerReplay, ArpeggioMovesTheWholeDivisorAndRetriggerReturnsToTheNote) {
    EngineRig rig;
    rig.engine.replay.speed = 1;
    // G-4 is 3044 (0x0BE4): +0x1C carries out of the low ten bits, which
    // the FM engine's field masking would not.
    rig.cell(0, 0, 0, {0x48, 0, 0, 0x1C});
    rig.cell(0, 2, 0, {0x48, 0, 1, 0x10});
    rig.cell(0, 3, 0, {0, 0, 0xA, 0x02});
    rig.startSpeaker();
    rig.ticks(7);
    EXPECT_EQ(divisors(rig), (std::vector<uint16_t>{3072, 3016, 3044, 3028, 3012, 3044, 3028}));
}

TEST(SpeakerReplay, NoteCutClosesTheGateUntilTheNextNote) {
    EngineRig rig;
    rig.engine.replay.speed = 1;
    rig.cell(0, 0, 0, {0x4A, 0, 0, 0});
    rig.cell(0, 1, 0, {0, 0, 0xF, 0x02});
    rig.cell(0, 3, 0, {0x3A, 0, 0, 0});
    rig.startSpeaker();
    rig.ticks(5);
    std::vector<SpeakerWrite> gate;
    for (const SpeakerWrite& w : speakerWrites(rig)) {
        if (w.port == 0x61) gate.push_back(w);
    }
    EXPECT_EQ(gate, (std::vector<SpeakerWrite>{{0, 0x61, 0}, {1, 0x61, 3}, {2, 0x61, 0}, {4, 0x61, 3}}));
    EXPECT_EQ(divisors(rig), (std::vector<uint16_t>{2712, 2712, 2712, 5424, 5424}));
}

TEST(SpeakerReplay, StopClosesTheGateAndGivesTheTimerBack) {
    EngineRig rig;
    rig.cell(0, 0, 0, {0x4A, 0, 0, 0});
    rig.startSpeaker();
    rig.ticks(3);
    rig.log.clear();
    sound::stopSpeakerReplay(rig.engine);
    EXPECT_EQ(speakerWrites(rig), (std::vector<SpeakerWrite>{{3, 0x61, 0}}));
    EXPECT_EQ(rig.machine().timer.reload(0), 65'536u);
    EXPECT_EQ(rig.machine().vectors.get(8), rig.engine.savedTimerVector);
}

// Zero crossings per second of the machine's output while track 0 plays.
double toneHz(EngineRig& rig, double seconds, double* rms) {
    platform::SoundOutput out(rig.machine());
    std::vector<int16_t> samples(static_cast<size_t>(seconds * platform::FM_SAMPLE_RATE));
    out.render(samples);
    // Skip the DC blocker's settling.
    const size_t from = samples.size() / 4;
    int crossings = 0;
    double sum = 0;
    for (size_t i = from + 1; i < samples.size(); ++i) {
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
        sum += double(samples[i]) * samples[i];
    }
    *rms = std::sqrt(sum / double(samples.size() - from));
    return crossings / 2.0 / (double(samples.size() - from) / platform::FM_SAMPLE_RATE);
}

TEST(SpeakerSound, TheMachinePlaysTheDivisorsToneAndNothingWithTheGateShut) {
    EngineRig rig;
    rig.cell(0, 0, 0, {0x4A, 0, 0, 0});
    rig.startSpeaker();
    double rms = 0;
    EXPECT_NEAR(toneHz(rig, 1.0, &rms), 1'193'182.0 / 2712, 2.0);
    EXPECT_GT(rms, 2'000.0);
    sound::stopSpeakerReplay(rig.engine);
    toneHz(rig, 1.0, &rms);
    EXPECT_LT(rms, 5.0);
}

TEST(SpeakerSound, AHighToneDoesNotFoldBackIntoTheAudibleBand) {
    // Divisor 13: a 91.8 kHz square wave, far above what 49,716 Hz can hold.
    // Sampled point by point it would alias to a loud tone; filtered over
    // each sample period only a faint residue is left.
    EngineRig rig;
    rig.machine().ports.out(0x43, 0xB6);
    rig.machine().ports.out(0x42, 13);
    rig.machine().ports.out(0x42, 0);
    rig.machine().ports.out(0x61, 3);
    double rms = 0;
    toneHz(rig, 0.5, &rms);
    EXPECT_LT(rms, 20.0);  // sampled point by point: about 5,000
}

}  // namespace
}  // namespace qv::test
