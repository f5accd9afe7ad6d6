// The sound path's shortcuts against their plain forms, sample by sample:
// the FM port that leaves the samples before a write to the next rendering
// and renders straight into the caller's buffer, and the speaker that drops its known silence instead
// of adding it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/interval_timer.h"
#include "platform/opl2/opl2_port.h"
#include "platform/port_bus.h"
#include "platform/speaker.h"

namespace qv::platform {
namespace {

struct FmRun {
    std::vector<int16_t> samples;
    std::vector<uint8_t> status;
};

// Notes on three channels in bursts, timer 1 started and its flag read and
// reset in the middle, gaps of silence, and renderings at uneven times
// (some between a write and its boundary).
FmRun playFm(bool deferred) {
    Clock clock;
    PortBus bus(clock);
    Opl2Port fm(7, 1u << 20);
    fm.allowDeferredRendering(deferred);
    fm.attach(bus);
    FmRun run;
    auto write = [&](uint8_t reg, uint8_t value) {
        bus.out(platform::port::FM_ADDRESS, reg);
        bus.out(platform::port::FM_DATA, value);
    };
    auto render = [&] {
        fm.renderUntil(clock.now());
        std::vector<int16_t> got(fm.buffered());
        fm.drain(got);
        run.samples.insert(run.samples.end(), got.begin(), got.end());
    };
    for (int c = 0; c < 3; ++c) {
        const auto m = static_cast<uint8_t>(c);
        for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x20, 0x21}, {0x23, 0x01}, {0x40, 0x10}, {0x43, 0x00},
                                  {0x60, 0xF4}, {0x63, 0xF3}, {0x80, 0x24}, {0x83, 0x25}}) {
            write(static_cast<uint8_t>(reg + m), value);
        }
        write(static_cast<uint8_t>(0xC0 + c), 0x06);
    }
    write(0x02, 0xE0);
    for (int tick = 0; tick < 40; ++tick) {
        for (int c = 0; c < 3; ++c) {
            const int fnum = 300 + 37 * c + 11 * tick;
            write(static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>(fnum));
            write(static_cast<uint8_t>(0xB0 + c), static_cast<uint8_t>((tick % 5 == 4 ? 0 : 0x20) | 0x10 | fnum >> 8));
        }
        if (tick == 10) write(0x04, 0x01);  // timer 1 runs: status reads must see it move
        if (tick == 25) write(0x04, 0x80);
        if (tick == 30) write(0x04, 0x00);
        clock.advance(3 + tick % 7);
        run.status.push_back(bus.in(platform::port::FM_ADDRESS));
        clock.advance(tick % 3 == 0 ? 5'000 : 611);
        if (tick % 4 == 1) {
            render();
        }
    }
    clock.advance(20'000);
    render();
    return run;
}

TEST(SoundPathShortcuts, FmPortDeferringItsSamplesGivesThePlainPortsSamplesAndStatus) {
    const FmRun deferred = playFm(true);
    const FmRun plain = playFm(false);
    ASSERT_EQ(deferred.samples.size(), plain.samples.size());
    const auto diff = std::ranges::mismatch(deferred.samples, plain.samples);
    EXPECT_TRUE(diff.in1 == deferred.samples.end()) << "first differing sample " << (diff.in1 - deferred.samples.begin());
    EXPECT_EQ(deferred.status, plain.status);
    EXPECT_GT(*std::ranges::max_element(plain.samples), 1'000) << "the notes sound";
    EXPECT_NE(std::ranges::count(plain.status, uint8_t{0x06}), static_cast<std::ptrdiff_t>(plain.status.size()))
        << "the timer flag was seen";
}

// A held note whose pitch moves, rendered at points inside the chip's LFO
// steps; after each, a write (or a status read) whose sample falls before,
// at, inside or past the end of the step the rendering ended in.
enum class Take { Drain, Into };
FmRun playAroundSteps(bool deferred, Take take) {
    constexpr uint64_t START = 5;
    Clock clock;
    PortBus bus(clock);
    Opl2Port fm(START, 1u << 20);
    fm.allowDeferredRendering(deferred);
    fm.attach(bus);
    auto write = [&](uint8_t reg, uint8_t value) {
        bus.out(platform::port::FM_ADDRESS, reg);
        bus.out(platform::port::FM_DATA, value);
    };
    FmRun run;
    std::vector<int16_t>& samples = run.samples;
    auto render = [&] {
        const uint64_t due = (clock.now() - START) / CLOCKS_PER_FM_SAMPLE;
        if (take == Take::Into) {
            // Now and then a few are left buffered for the next time.
            const auto all = static_cast<size_t>(due - samples.size());
            std::vector<int16_t> got(all - (all > 10 && samples.size() % 3 == 0 ? 5 : 0));
            EXPECT_EQ(fm.renderInto(clock.now(), got), got.size());
            samples.insert(samples.end(), got.begin(), got.end());
        } else {
            fm.renderUntil(clock.now());
            std::vector<int16_t> got(fm.buffered());
            fm.drain(got);
            samples.insert(samples.end(), got.begin(), got.end());
        }
    };
    for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x20, 0x21}, {0x23, 0x01}, {0x40, 0x10}, {0x43, 0x00},
                              {0x60, 0xF4}, {0x63, 0xF3}, {0x80, 0x24}, {0x83, 0x25}, {0xC0, 0x06}, {0xA0, 0x44}, {0xB0, 0x32}}) {
        write(reg, value);
    }
    write(0x02, 0xF8);  // timer 1: 32 samples, so status reads see the chip's time
    write(0x04, 0x01);
    // Samples after the rendering's end at which the write lands.
    static constexpr int64_t LANDS[] = {-1, 0, 1, 2, 17, 40, 62, 63, 64, 65, 130};
    uint64_t sample = 300;
    for (int round = 0; round < 3; ++round) {
        for (size_t k = 0; k < std::size(LANDS); ++k) {
            const bool read = round == 2 && k % 2 == 0;
            sample += 64 + (7 * k + 11 * round) % 63;  // never at a step's start
            if (read) {
                // Early in a step, the timer restarted just before: its
                // flag comes up inside the step a rendering ended in.
                sample = sample - sample % 64 + 3;
                clock.advanceTo(START + sample * CLOCKS_PER_FM_SAMPLE - 60);
                write(0x04, 0x80);
                write(0x04, 0x01);
            }
            clock.advanceTo(START + sample * CLOCKS_PER_FM_SAMPLE);
            render();
            // A data write at time t is handed before sample ceil((t + 28) / 24) - 1.
            const uint64_t at = static_cast<uint64_t>(static_cast<int64_t>(sample) + LANDS[k]);
            clock.advanceTo(std::max(clock.now(), START + (at + 1) * CLOCKS_PER_FM_SAMPLE - 28 - 2));
            if (read) {
                run.status.push_back(bus.in(platform::port::FM_ADDRESS));
            } else {
                write(0xA0, static_cast<uint8_t>(0x40 + 9 * k + round));
            }
        }
    }
    clock.advanceTo(START + (sample + 500) * CLOCKS_PER_FM_SAMPLE + 7);
    render();
    render();  // the few left
    return run;
}

TEST(SoundPathShortcuts, FmPortRenderingInPiecesGivesThePlainPortsSamples) {
    const FmRun plain = playAroundSteps(false, Take::Drain);
    ASSERT_GT(*std::ranges::max_element(plain.samples), 1'000) << "the note sounds";
    ASSERT_NE(std::ranges::count(plain.status, uint8_t{0xC6}), 0) << "the timer flag was seen";
    ASSERT_NE(std::ranges::count(plain.status, uint8_t{0x06}), 0) << "and not yet seen";
    for (Take take : {Take::Drain, Take::Into}) {
        const FmRun pieces = playAroundSteps(true, take);
        const char* how = take == Take::Into ? "into the buffer: " : "drained: ";
        ASSERT_EQ(pieces.samples.size(), plain.samples.size());
        const auto diff = std::ranges::mismatch(pieces.samples, plain.samples);
        EXPECT_TRUE(diff.in1 == pieces.samples.end()) << how << "first differing sample " << (diff.in1 - pieces.samples.begin());
        EXPECT_EQ(pieces.status, plain.status) << how;
    }
}

// A tone, the gate shut long enough for the speaker to settle to silence,
// a high tone, silence again; mixed onto a loud signal near the clamp, in
// uneven blocks.
std::vector<int16_t> mixSpeaker(bool shortcut) {
    Clock clock;
    PortBus bus(clock);
    IntervalTimer timer;
    Speaker speaker(timer);
    timer.attach(bus);
    speaker.attach(bus);
    auto tone = [&](uint16_t divisor) {
        bus.out(platform::port::TIMER_CONTROL, 0xB6);
        bus.out(platform::port::TIMER_CHANNEL2, static_cast<uint8_t>(divisor));
        bus.out(platform::port::TIMER_CHANNEL2, static_cast<uint8_t>(divisor >> 8));
        bus.out(platform::port::SPEAKER_GATE, 3);
    };
    std::vector<int16_t> out;
    uint64_t samples = 0;
    auto block = [&](size_t n) {
        samples += n;
        clock.advanceTo(samples * CLOCKS_PER_FM_SAMPLE);
        speaker.renderUntil(clock.now());
        std::vector<int16_t> mixed(n);
        for (size_t i = 0; i < n; ++i) mixed[i] = static_cast<int16_t>((out.size() + i) % 2 ? 31'000 : -31'000);
        if (shortcut) {
            EXPECT_EQ(speaker.mixInto(mixed), n);
        } else {
            std::vector<int16_t> got(n);
            EXPECT_EQ(speaker.drain(got), n);
            for (size_t i = 0; i < n; ++i) mixed[i] = static_cast<int16_t>(std::clamp(mixed[i] + got[i], -32768, 32767));
        }
        out.insert(out.end(), mixed.begin(), mixed.end());
    };
    static constexpr size_t BLOCKS[] = {256, 1, 700, 13, 4'096};
    size_t b = 0;
    auto play = [&](size_t total) {
        for (size_t done = 0; done < total; ++b) {
            const size_t n = std::min(BLOCKS[b % std::size(BLOCKS)], total - done);
            block(n);
            done += n;
        }
    };
    play(3'000);
    tone(2'712);
    play(10'000);
    bus.out(platform::port::SPEAKER_GATE, 0);
    play(60'000);
    tone(40);
    play(5'000);
    bus.out(platform::port::SPEAKER_GATE, 0);
    play(60'000);
    return out;
}

TEST(SoundPathShortcuts, SpeakerMixingOnlyWhatIsNotSilenceGivesTheFullMix) {
    const auto fast = mixSpeaker(true);
    const auto full = mixSpeaker(false);
    ASSERT_EQ(fast.size(), full.size());
    const auto diff = std::ranges::mismatch(fast, full);
    EXPECT_TRUE(diff.in1 == fast.end()) << "first differing sample " << (diff.in1 - fast.begin());
    EXPECT_TRUE(std::ranges::any_of(full, [](int16_t v) { return v == 32767 || v == -32768; })) << "the clamp acts";
}

}  // namespace
}  // namespace qv::platform
