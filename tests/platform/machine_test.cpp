#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/machine.h"

namespace qv::platform {
namespace {

TEST(PortBus, RoutesAccessesToTheirDeviceAndChargesBusTime) {
    Clock clock;
    PortBus bus(clock);
    RecordingPortDevice fm;
    bus.attach(0x388, 0x389, fm);
    fm.setReadValue(0x388, 0x06);

    bus.out(0x388, 0xB0);
    bus.out(0x389, 0x32);
    EXPECT_EQ(bus.in(0x388), 0x06);
    EXPECT_EQ(bus.in(0x201), 0xFF) << "nobody decodes the port";
    bus.out(0x38A, 1);  // outside the device's range

    using A = RecordingPortDevice::Access;
    EXPECT_EQ(fm.accesses, (std::vector<A>{{1, 0x388, 0xB0, true}, {2, 0x389, 0x32, true}, {3, 0x388, 0x06, false}}));
    EXPECT_EQ(clock.now(), 5u) << "every access costs time, decoded or not";

    bus.detach(fm);
    bus.out(0x388, 0);
    EXPECT_EQ(fm.accesses.size(), 3u);
}

TEST(Machine, TimerInterruptsFollowACountWrittenBetweenTicks) {
    // Accesses between two rises of channel 0 take the next rise as known;
    // a count written in between must be seen at once, both ways.
    Machine m({}, std::make_unique<RecordingTextScreen>());
    auto program = [&](uint8_t mode, uint16_t count) {
        m.ports.out(port::TIMER_CONTROL, static_cast<uint8_t>(0x30 | mode << 1));  // channel 0, low then high
        m.ports.out(port::TIMER_CHANNEL0, static_cast<uint8_t>(count));
        m.ports.out(port::TIMER_CHANNEL0, static_cast<uint8_t>(count >> 8));
        return m.clock.now();
    };
    auto pollUntil = [&](uint64_t time) {
        while (m.clock.now() < time) m.ports.in(port::SPEAKER_GATE);
    };
    pollUntil(1'000);
    EXPECT_EQ(m.timerInterrupts(), 0u) << "the first rise of the BIOS's 65,536 is far off";
    // Mode 2 with a new count starts it at once: a rise every 1,193 clocks.
    const uint64_t fast = program(2, 1'193);
    pollUntil(fast + 10 * 1'193 + 5);
    EXPECT_EQ(m.timerInterrupts(), 10u);
    // Back to a long count: no rise until it has run out.
    const uint64_t slow = program(2, 60'000);
    pollUntil(slow + 59'990);
    EXPECT_EQ(m.timerInterrupts(), 10u);
    pollUntil(slow + 60'010);
    EXPECT_EQ(m.timerInterrupts(), 11u);
}

// The FM chip's ports let the bus skip the machine's after-access check
// while nothing can be due; the interrupts taken must be those of ports
// that always run it, on the same clocks.
std::vector<uint64_t> interruptsAroundAccesses(uint16_t dataPort) {
    Machine m({}, std::make_unique<RecordingTextScreen>());
    std::vector<uint64_t> taken;  // clock, plus 1 << 40 for the keyboard line; 2 << 40: requests seen
    auto handler = [&](uint64_t tag) {
        return m.vectors.registerHandler([&m, &taken, tag] {
            taken.push_back(m.clock.now() | tag);
            m.ports.out(port::PIC_COMMAND, InterruptController::END_OF_INTERRUPT);
        });
    };
    m.vectors.set(Machine::TIMER_VECTOR, handler(0));
    m.vectors.set(Machine::TIMER_VECTOR + 1, handler(uint64_t{1} << 40));
    auto program = [&](uint16_t count) {
        m.ports.out(port::TIMER_CONTROL, 0x34);
        m.ports.out(port::TIMER_CHANNEL0, static_cast<uint8_t>(count));
        m.ports.out(port::TIMER_CHANNEL0, static_cast<uint8_t>(count >> 8));
    };
    auto accesses = [&](int n) {
        for (int i = 0; i < n; ++i) m.ports.out(static_cast<uint16_t>(dataPort - (i % 2 == 0)), static_cast<uint8_t>(i));
    };
    program(500);
    accesses(1'700);  // interrupts on: ticks at their rises
    // Inside, the requests as the controller shows them, every few accesses.
    auto watched = [&](int n) {
        for (int done = 0; done < n; done += 25) {
            accesses(25);
            taken.push_back(m.ports.in(port::PIC_COMMAND) | uint64_t{2} << 40);
        }
    };
    {
        InterruptsDisabled off(m.interrupts);
        watched(700);  // a rise passes
        program(200);  // a sooner one, still inside
        watched(450);
    }
    accesses(300);
    m.pic.request(1);  // a key: the next access takes it
    accesses(1);
    m.pic.request(1);
    m.interrupts.disable();
    accesses(3);
    m.interrupts.enable();
    return taken;
}

TEST(Machine, QuietFmAccessesTakeTheInterruptsAnyAccessWould) {
    const std::vector<uint64_t> plain = interruptsAroundAccesses(0x301);  // decoded by nobody
    ASSERT_GE(std::ranges::count_if(plain, [](uint64_t t) { return t >> 40 == 0; }), 4);
    ASSERT_EQ(std::ranges::count_if(plain, [](uint64_t t) { return t >> 40 == 1; }), 2);
    EXPECT_EQ(interruptsAroundAccesses(port::FM_DATA), plain);
}

TEST(InterruptLock, ItsHolderTakesItAgainAndOtherThreadsWait) {
    InterruptLock lock;
    int calls = 0;
    lock.onEnabled = [&] { ++calls; };
    // Nested holds and brackets on one thread: the interrupt flag comes
    // back only with the outermost enable.
    lock.lockMachine();
    lock.disable();
    lock.disable();
    lock.lockMachine();
    EXPECT_FALSE(lock.enabled());
    lock.unlockMachine();
    lock.enable();
    EXPECT_EQ(calls, 0);
    lock.enable();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(lock.enabled());
    lock.unlockMachine();
    // Two threads counting under nested holds lose no count.
    int64_t count = 0;
    auto work = [&] {
        for (int i = 0; i < 100'000; ++i) {
            MachineHeld outer(lock);
            MachineHeld inner(lock);
            count = count + 1;
        }
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(count, 200'000);
}

TEST(InterruptVectors, HandlerAddressesGivenUpAreTakenAgainSoTheyNeverRunOut) {
    Memory memory;
    InterruptVectors vectors(memory);
    int calls = 0;
    // Far more handlers than the segment has addresses, each gone before the next.
    for (int i = 0; i < 10'000; ++i) {
        const FarAddress a = vectors.registerHandler([&calls] { ++calls; });
        ASSERT_NE(a & 0xFFFF, 0u) << i;
        ASSERT_TRUE(vectors.call(a)) << i;
        vectors.unregisterHandler(a);
        ASSERT_FALSE(vectors.call(a)) << i;
    }
    EXPECT_EQ(calls, 10'000);
    // Live ones keep their own addresses until the segment is full.
    std::vector<FarAddress> live;
    for (int i = 0; i < 4'095; ++i) live.push_back(vectors.registerHandler([] {}));
    std::sort(live.begin(), live.end());
    EXPECT_EQ(std::adjacent_find(live.begin(), live.end()), live.end());
    EXPECT_THROW(vectors.registerHandler([] {}), std::length_error);
}

TEST(Clock, FrameBoundariesKeepTheDisplayRateWithoutDrift) {
    // Over an hour of frames the boundary stays within one clock of the exact rate.
    uint64_t t = 0;
    const int frames = 70 * 3600;
    for (int i = 0; i < frames; ++i) t = nextFrameBoundary(t);
    const double exact = frames * (double(CLOCKS_PER_FRAME_NUM) / double(CLOCKS_PER_FRAME_DEN));
    EXPECT_NEAR(double(t), exact, 1.0);
    EXPECT_NEAR(double(CLOCKS_PER_FRAME_NUM) / double(CLOCKS_PER_FRAME_DEN), TIMER_INPUT_HZ / 70.086, 0.5);
}

TEST(Xms, LocksAndFreesLikeTheDriver) {
    Memory memory;
    XmsDriver xms(memory, {.freeKb = 300});
    const auto a = xms.allocate(100);
    const auto b = xms.allocate(150);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(xms.allocate(51)) << "only 50 KB left";
    EXPECT_EQ(xms.queryFree().totalKb, 50);

    const auto addressA = xms.lock(*a);
    const auto addressB = xms.lock(*b);
    ASSERT_TRUE(addressA && addressB);
    EXPECT_EQ(*addressA, XmsDriver::FIRST_BLOCK_ADDRESS);
    EXPECT_EQ(*addressB, *addressA + 100 * 1024) << "blocks do not overlap";
    memory.write8(*addressB, 9);
    EXPECT_EQ(memory.read8(*addressB), 9);

    EXPECT_FALSE(xms.release(*b)) << "a locked block cannot be freed";
    EXPECT_TRUE(xms.unlock(*b));
    EXPECT_FALSE(xms.unlock(*b)) << "not locked any more";
    EXPECT_TRUE(xms.release(*b));
    EXPECT_FALSE(xms.lock(*b)) << "the handle is gone";
    EXPECT_EQ(xms.queryFree().totalKb, 200);
    EXPECT_EQ(memory.read8(*addressB), 0);
}

}  // namespace
}  // namespace qv::platform
