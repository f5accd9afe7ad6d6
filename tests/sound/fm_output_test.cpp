// FM output: the fixed write sequences and the two waits.

#include <gtest/gtest.h>

#include "sound/engine_rig.h"
#include "sound/fm_output.h"
#include "sound/timer.h"

namespace qv::test {
namespace {

TEST(FmSequences, StartAndSilenceWriteTheirRegistersInOrder) {
    EngineRig rig;
    rig.engine.replay.noDelay = 1;
    sound::resetFmChip(rig.engine);
    std::vector<FmWrite> start;
    for (int c = 0; c < 9; ++c) start.push_back({0, uint8_t(0xB0 + c), 0});
    start.insert(start.end(), {{0, 0xBD, 0xC0}, {0, 0x01, 0}, {0, 0x04, 0}, {0, 0x08, 0}});
    EXPECT_EQ(rig.fmWrites(), start);

    rig.log.clear();
    sound::silenceFmChip(rig.engine);
    const auto w = rig.fmWrites();
    ASSERT_EQ(w.size(), 18u);
    EXPECT_EQ(w[0], (FmWrite{0, 0xB8, 0}));
    EXPECT_EQ(w[1], (FmWrite{0, 0x55, 0xFF}));
    EXPECT_EQ(w[2], (FmWrite{0, 0xB7, 0}));
    EXPECT_EQ(w[3], (FmWrite{0, 0x54, 0xFF}));
    EXPECT_EQ(w[16], (FmWrite{0, 0xB0, 0}));
    EXPECT_EQ(w[17], (FmWrite{0, 0x43, 0xFF}));
}

// Status reads between the register number and the value, and timer reads
// after the value, for one write.
struct WaitCount {
    int statusReads = 0;
    int timerReads = 0;
    std::vector<uint8_t> highBytes;  // of each counter read after the value
};

WaitCount countWaits(EngineRig& rig, uint16_t divisor, uint8_t noDelay) {
    // Channel 0 at the divisor, as a play has it.
    rig.machine().ports.out(platform::port::TIMER_CONTROL, sound::CHANNEL0_SQUARE_WAVE);
    rig.machine().ports.out(platform::port::TIMER_CHANNEL0, static_cast<uint8_t>(divisor));
    rig.machine().ports.out(platform::port::TIMER_CHANNEL0, static_cast<uint8_t>(divisor >> 8));
    rig.engine.replay.noDelay = noDelay;
    rig.log.clear();
    sound::writeFmRegister(rig.engine, 0x20, 0x01);
    WaitCount n;
    bool valueWritten = false;
    for (const PortAccess& a : rig.log) {
        if (a.isWrite && a.port == 0x389) valueWritten = true;
        if (!a.isWrite && a.port == 0x388 && !valueWritten) ++n.statusReads;
        if (!a.isWrite && a.port == 0x40) {
            if (n.timerReads % 2 == 1) n.highBytes.push_back(a.value);
            ++n.timerReads;
        }
    }
    return n;
}

TEST(FmWaits, SixStatusReadsAndATimerWaitOnlyWithoutNoDelay) {
    EngineRig rig;
    const WaitCount waits = countWaits(rig, 0x428F, 0);
    EXPECT_EQ(waits.statusReads, 6);
    EXPECT_GE(waits.timerReads, 4);  // at least one poll after the first read
    const WaitCount none = countWaits(rig, 0x428F, 1);
    EXPECT_EQ(none.statusReads, 0);
    EXPECT_EQ(none.timerReads, 0);
}

TEST(FmWaits, TheDataWaitEndsForEveryDivisorAndRunsItsCourseFrom512Up) {
    EngineRig rig;
    // The wait alone: no handler runs between its reads.
    rig.machine().ports.out(platform::port::PIC_MASK, 0xFF);
    for (uint32_t divisor : {0u, 0xFFFFu, 0x428Fu, 0x1000u, 512u, 511u, 300u, 256u, 2u, 1u}) {
        // Many writes, so the wait starts at every phase of the count.
        int longest = 0;
        for (int i = 0; i < 200; ++i) {
            const WaitCount w = countWaits(rig, static_cast<uint16_t>(divisor), 0);
            longest = std::max(longest, w.timerReads / 2);
            rig.machine().run(static_cast<uint64_t>(i) * 7 % 131);
        }
        EXPECT_LE(longest, sound::FM_DATA_WAIT_MAX_POLLS) << "divisor " << divisor;
        if (divisor == 0 || divisor >= 512) {
            // The wait lasts while the high byte is h or h + 1, and ends on the first other.
            const WaitCount w = countWaits(rig, static_cast<uint16_t>(divisor), 0);
            ASSERT_GE(w.highBytes.size(), 2u);
            const uint8_t h = w.highBytes.front();
            for (size_t k = 1; k + 1 < w.highBytes.size(); ++k) {
                EXPECT_TRUE(w.highBytes[k] == h || w.highBytes[k] == uint8_t(h + 1)) << "divisor " << divisor;
            }
            EXPECT_TRUE(w.highBytes.back() != h && w.highBytes.back() != uint8_t(h + 1)) << "divisor " << divisor;
        }
        // A high byte that can leave {h, h + 1} does so within 128 clocks.
        if (divisor == 0 || divisor >= 512) {
            EXPECT_LE(longest, 66) << "divisor " << divisor;
        }
    }
}

TEST(FmWaits, TheWaitsAlsoEndInsideTheTimerInterrupt) {
    // A tick that loads nine voices with the waits on, at a rate where the
    // count is short: every tick still finishes.
    EngineRig rig(9);
    rig.voice(1, markedVoice());
    for (uint32_t t = 0; t < 9; ++t) rig.cell(0, 0, t, {0x41, 1, 0, 0});
    rig.state().song.timerDivisor = 300;
    rig.engine.replay.speed = 1;
    rig.startFm(0, 0, /*noDelay=*/0);
    rig.ticks(70);
    EXPECT_EQ(rig.engine.ticksRun, 70u);
}

}  // namespace
}  // namespace qv::test
