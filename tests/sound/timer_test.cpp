// The tick interrupt: install and removal, and tempo on the virtual clock.

#include <gtest/gtest.h>

#include "sound/engine_rig.h"
#include "sound/timer.h"

namespace qv::test {
namespace {

uint32_t biosTicks(platform::Machine& m) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= uint32_t{m.memory.read8(platform::Machine::BIOS_TICK_COUNT + i)} << (8 * i);
    return v;
}

TEST(TickHandler, PlayTakesTheTimerOverAndTheStopGivesItBack) {
    EngineRig rig;
    platform::Machine& m = rig.machine();
    const platform::FarAddress system = m.vectors.get(8);
    const uint8_t mask = m.pic.mask();
    m.run(5 * 65'536);
    const uint32_t before = biosTicks(m);
    EXPECT_GE(before, 5u);  // the system's clock runs while nothing plays

    rig.startFm();
    EXPECT_EQ(m.vectors.get(8), rig.engine.handlerAddress());
    EXPECT_EQ(rig.engine.savedTimerVector, system);
    EXPECT_EQ(m.timer.reload(0), rig.state().song.timerDivisor);
    m.run(platform::TIMER_INPUT_HZ);
    EXPECT_EQ(biosTicks(m), before);  // time of day stands still during play
    EXPECT_EQ(rig.engine.ticksRun, 70u);

    sound::stopFmReplay(rig.engine);
    EXPECT_EQ(m.vectors.get(8), system);
    EXPECT_EQ(m.timer.reload(0), 65'536u);
    EXPECT_EQ(m.pic.mask(), mask);
    m.run(3 * 65'536);
    EXPECT_GE(biosTicks(m), before + 2);
    EXPECT_EQ(rig.engine.ticksRun, 70u);
}

TEST(TickHandler, ReadTimerCounterReadsLowThenHighWithoutALatch) {
    EngineRig rig;
    rig.startFm();
    rig.log.clear();
    const uint16_t count = sound::readTimerCounter(rig.machine());
    ASSERT_EQ(rig.log.size(), 2u);
    EXPECT_EQ(rig.log[0].port, 0x40);
    EXPECT_EQ(rig.log[1].port, 0x40);
    EXPECT_FALSE(rig.log[0].isWrite || rig.log[1].isWrite);
    EXPECT_EQ(count & 1, 0);  // square-wave mode counts in twos
    EXPECT_LE(count, rig.state().song.timerDivisor);
}

// The timer and interrupt-controller accesses of a play, with FM data
// writes shown as "FM" so their place in the sequence is pinned.
std::vector<std::string> controlLog(const EngineRig& rig) {
    std::vector<std::string> out;
    for (const PortAccess& a : rig.log) {
        char text[24];
        if (a.port == 0x389 && a.isWrite) {
            if (out.empty() || out.back() != "FM") out.emplace_back("FM");
            continue;
        }
        if (a.port != 0x20 && a.port != 0x21 && a.port != 0x40 && a.port != 0x43) continue;
        std::snprintf(text, sizeof text, "%s %02X %02X", a.isWrite ? "out" : "in", a.port, a.isWrite ? a.value : 0);
        out.emplace_back(text);
    }
    return out;
}

TEST(TickHandler, InstallFrameAndRemovalRunInTheirOrder) {
    for (bool player : {false, true}) {
        EngineRig rig;
        rig.engine.reprogramEveryTick = player;
        rig.cell(0, 0, 0, {0x41, 0, 0, 0});
        const uint8_t mask = rig.machine().pic.mask();
        char restore[16];
        std::snprintf(restore, sizeof restore, "out 21 %02X", mask);
        rig.startFm();
        rig.ticks(1);
        sound::stopFmReplay(rig.engine);
        std::vector<std::string> expected = {"FM", "in 21 00", "out 21 FF", "out 43 36", "out 40 8F", "out 40 42",
                                             restore,
                                             // tick 1
                                             "in 21 00", "out 21 FF"};
        if (player) expected.insert(expected.end(), {"out 43 36", "out 40 8F", "out 40 42"});
        expected.insert(expected.end(), {"FM", "out 20 20", restore,
                                         // removal: the timer back to 65,536, then the silence
                                         "in 21 00", "out 21 FF", "out 43 36", "out 40 00", "out 40 00", "FM",
                                         restore});
        EXPECT_EQ(controlLog(rig), expected) << (player ? "player" : "tracker");
    }
}

// Times of the first tick of each row.
std::vector<uint64_t> rowTimes(EngineRig& rig, uint64_t ticks) {
    std::vector<uint64_t> out;
    for (uint64_t i = 0; i < ticks; ++i) {
        rig.ticks(1);
        if (rig.engine.replay.tick == 1 % rig.engine.replay.speed) out.push_back(rig.machine().clock.now());
    }
    return out;
}

// When each tick's handler frame began (its first write masks every line).
std::vector<uint64_t> frameStarts(const EngineRig& rig) {
    std::vector<uint64_t> out;
    bool installed = false;
    for (const PortAccess& a : rig.log) {
        if (a.port != platform::port::PIC_MASK || !a.isWrite || a.value != 0xFF) continue;
        if (installed) out.push_back(a.time);
        installed = true;  // the first one is the install's
    }
    return out;
}

TEST(Tempo, DefaultDivisorTicksEvery14Point28MsAndTheTrackerPlaysTenRowsASecond) {
    EngineRig rig;
    rig.startFm();
    rig.ticks(8);
    const auto starts = frameStarts(rig);
    ASSERT_EQ(starts.size(), 8u);
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i] - starts[i - 1], 17'039u);
        EXPECT_NEAR(double(starts[i] - starts[i - 1]) / platform::TIMER_INPUT_HZ * 1000, 14.28, 0.005);
    }
    const auto rows = rowTimes(rig, 7 * 20);
    const double seconds = double(rows.back() - rows.front()) / platform::TIMER_INPUT_HZ;
    EXPECT_NEAR(double(rows.size() - 1) / seconds, 10.0, 0.01);
}

TEST(Tempo, ThePlayerRestartsTheCountEveryTickAndPlays17Point5RowsASecond) {
    EngineRig rig;
    rig.engine.reprogramEveryTick = true;
    rig.engine.replay.speed = sound::PLAYER_INITIAL_SPEED;
    rig.startFm(0, 0, 0);
    const auto rows = rowTimes(rig, 4 * 40);
    const double seconds = double(rows.back() - rows.front()) / platform::TIMER_INPUT_HZ;
    EXPECT_NEAR(double(rows.size() - 1) / seconds, 17.5, 0.01);
    // The divisor is written again in every tick, right after the frame masks the lines.
    int reprograms = 0;
    for (const PortAccess& a : rig.log) reprograms += a.isWrite && a.port == 0x43 && a.value == 0x36 && a.tick > 0;
    EXPECT_GE(reprograms, 4 * 40 - 1);
}

TEST(Tempo, NoDriftOverAnHourOfVirtualPlay) {
    EngineRig rig;
    rig.startFm();
    uint64_t loaded = 0;  // when the divisor's high byte reached the timer
    for (const PortAccess& a : rig.log) {
        if (a.isWrite && a.port == 0x40) loaded = a.time;
    }
    rig.log.clear();
    uint64_t lastFrame = 0;
    rig.machine().ports.observer = [&](uint16_t port, uint8_t value, bool isWrite, uint64_t time) {
        if (isWrite && port == platform::port::PIC_MASK && value == 0xFF) lastFrame = time;
    };
    const uint64_t hour = uint64_t{platform::TIMER_INPUT_HZ} * 3600;
    rig.machine().runUntil(loaded + hour);
    EXPECT_EQ(rig.engine.ticksRun, hour / 17'039);
    // The last tick of the hour began on its rise, as the first one did.
    EXPECT_EQ(lastFrame - loaded - rig.engine.ticksRun * 17'039, 2u);  // the mask read, then this write
}

}  // namespace
}  // namespace qv::test
