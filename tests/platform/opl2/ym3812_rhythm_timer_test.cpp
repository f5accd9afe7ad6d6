// Our YM3812's rhythm voices, timers, CSM, NOTE-SEL and status register,
// each against a property the chip's documentation states.

#include "platform/opl2/ym3812.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qv::platform {
namespace {

constexpr uint8_t MOD[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// BD register: rhythm mode and the five drum key bits.
constexpr uint8_t RHYTHM = 0x20, BD = 0x10, SD = 0x08, TT = 0x04, CY = 0x02, HH = 0x01;

std::vector<int16_t> render(Ym3812& chip, size_t n) {
    std::vector<int16_t> out(n);
    chip.generate(out);
    return out;
}

int peak(const std::vector<int16_t>& s, size_t from = 0) {
    int p = 0;
    for (size_t i = from; i < s.size(); ++i) p = std::max(p, std::abs(static_cast<int>(s[i])));
    return p;
}

// Both operators of a channel: full level, instant attack, held at the top
// (EG-TYP 1, SL 0), so a keyed operator sits at envelope 0 and an unkeyed
// one at 0x1FF.
void loadHeldOperators(Ym3812& chip, int channel, uint8_t rr) {
    for (uint8_t off : {0, 3}) {
        uint8_t slot = static_cast<uint8_t>(MOD[channel] + off);
        chip.writeRegister(0x20 + slot, 0x21);
        chip.writeRegister(0x40 + slot, 0x00);
        chip.writeRegister(0x60 + slot, 0xF0);
        chip.writeRegister(0x80 + slot, rr);
    }
}

void setFrequency(Ym3812& chip, int channel, int fnum, int block, bool key = false) {
    chip.writeRegister(0xA0 + channel, fnum & 0xFF);
    chip.writeRegister(0xB0 + channel, (key ? 0x20 : 0) | (block << 2) | (fnum >> 8));
}

// The three rhythm channels loaded and tuned, then BD written. `idle`
// samples pass first with nothing written: every phase step is zero then,
// so only the free-running noise generator (and the timer/LFO dividers,
// unused here) end up in a different state.
std::vector<int16_t> drums(uint8_t bd, int fnum7, int fnum8, size_t idle = 0, size_t n = 4000) {
    Ym3812 chip;
    render(chip, idle);
    for (int c = 6; c < 9; ++c) {
        loadHeldOperators(chip, c, 0x00);
        chip.writeRegister(0xC0 + c, 0x00);
    }
    setFrequency(chip, 6, 0x200, 3);
    setFrequency(chip, 7, fnum7, 3);
    setFrequency(chip, 8, fnum8, 3);
    chip.writeRegister(0xBD, bd);
    return render(chip, n);
}

TEST(Ym3812Rhythm, EachBdBitKeysExactlyItsOperators) {
    // Operators as {channel 6 mod, 6 car, 7 mod, 7 car, 8 mod, 8 car}:
    // bass drum both of channel 6, hi-hat 7's modulator, snare 7's carrier,
    // tom-tom 8's modulator, cymbal 8's carrier. Without bit 5 the drum bits
    // key nothing.
    struct Case {
        uint8_t bd;
        std::array<bool, 6> keyed;
    };
    const Case cases[] = {
        {RHYTHM | BD, {1, 1, 0, 0, 0, 0}}, {RHYTHM | HH, {0, 0, 1, 0, 0, 0}}, {RHYTHM | SD, {0, 0, 0, 1, 0, 0}},
        {RHYTHM | TT, {0, 0, 0, 0, 1, 0}}, {RHYTHM | CY, {0, 0, 0, 0, 0, 1}}, {RHYTHM, {0, 0, 0, 0, 0, 0}},
        {0x1F, {0, 0, 0, 0, 0, 0}},        {RHYTHM | 0x1F, {1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        Ym3812 chip;
        for (int ch = 6; ch < 9; ++ch) {
            loadHeldOperators(chip, ch, 0x00);
            setFrequency(chip, ch, 0x200, 3);
        }
        chip.writeRegister(0xBD, c.bd);
        render(chip, 16);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(chip.envelope(6 + i / 2, i % 2), c.keyed[i] ? 0 : 0x1FF)
                << "BD " << std::hex << int(c.bd) << " channel " << std::dec << 6 + i / 2 << " op " << i % 2;
        }
    }
}

TEST(Ym3812Rhythm, BassDrumCountsTwice) {
    // The same voice on channel 6 (a carrier whose modulator never sounds):
    // as a melodic note, and as the bass drum, which the chip outputs twice.
    auto voice = [](bool rhythm) {
        Ym3812 chip;
        chip.writeRegister(0x20 + 0x10, 0x01);
        chip.writeRegister(0x40 + 0x10, 0x3F);
        chip.writeRegister(0x60 + 0x10, 0x00);  // AR 0: the modulator stays silent
        chip.writeRegister(0x23 + 0x10, 0x21);
        chip.writeRegister(0x43 + 0x10, 0x00);
        chip.writeRegister(0x63 + 0x10, 0xF0);
        chip.writeRegister(0x83 + 0x10, 0x00);
        chip.writeRegister(0xC6, 0x00);
        setFrequency(chip, 6, 0x200, 4, !rhythm);
        if (rhythm) chip.writeRegister(0xBD, RHYTHM | BD);
        return peak(render(chip, 4000), 100);
    };
    int melodic = voice(false), drum = voice(true);
    ASSERT_GT(melodic, 3000);
    EXPECT_NEAR(double(drum) / melodic, 2.0, 0.02);
}

TEST(Ym3812Rhythm, NoiseDrivesHiHatAndSnareButNotCymbal) {
    // Hi-hat and snare take the noise generator's bit; the cymbal's phase is
    // built from the two operators' phase bits alone. The same notes played
    // after the noise generator has run on for a while: the cymbal repeats
    // sample for sample, hi-hat and snare do not.
    struct Case {
        uint8_t bit;
        bool noisy;
    };
    for (const Case c : {Case{HH, true}, Case{SD, true}, Case{CY, false}}) {
        auto now = drums(RHYTHM | c.bit, 0x200, 0x180);
        auto later = drums(RHYTHM | c.bit, 0x200, 0x180, 1000);
        ASSERT_GT(peak(now), 1000) << "BD bit " << int(c.bit);
        if (c.noisy) EXPECT_NE(now, later) << "BD bit " << int(c.bit);
        else EXPECT_EQ(now, later) << "BD bit " << int(c.bit);
    }
    // Snare and hi-hat are not periodic even when both phase sources are:
    // channel 7 at a phase period of exactly 256 samples, channel 8 of 512.
    for (uint8_t bit : {HH, SD}) {
        auto s = drums(RHYTHM | bit, 0x200, 0x100);
        size_t repeats = 0;
        for (size_t lag = 1; lag <= 600; ++lag) {
            bool same = true;
            for (size_t i = 100; i + lag < s.size() && same; ++i) same = s[i] == s[i + lag];
            repeats += same;
        }
        EXPECT_EQ(repeats, 0u) << "BD bit " << int(bit);
    }
    // Control for the above: the cymbal, noise-free, does repeat.
    auto cy = drums(RHYTHM | CY, 0x200, 0x100);
    bool same = true;
    for (size_t i = 100; i + 512 < cy.size() && same; ++i) same = cy[i] == cy[i + 512];
    EXPECT_TRUE(same);
}

TEST(Ym3812Rhythm, NoiseRepeatsAfter2To23Minus1Samples) {
    // The noise generator is a 23-bit LFSR stepped once a sample, found on
    // the chip to run millions of samples before repeating: only the maximal
    // period, 2^23 - 1 = 47 x 178,481, is that long. With channel 7's phase
    // held at zero (F-number 0) the snare's output follows the noise bit
    // alone: it repeats after that many samples, and not after 2^23 - 1
    // divided by 47 or by 178,481 (which any shorter period would divide).
    constexpr size_t PERIOD = (1u << 23) - 1, WINDOW = 4096, START = 64;
    Ym3812 chip;
    loadHeldOperators(chip, 7, 0x00);
    setFrequency(chip, 7, 0, 0);
    chip.writeRegister(0xBD, RHYTHM | SD);
    std::vector<uint8_t> high;
    high.reserve(START + PERIOD + WINDOW);
    std::vector<int16_t> block(1 << 16);
    while (high.size() < START + PERIOD + WINDOW) {
        chip.generate(block);
        for (int16_t v : block) high.push_back(v > 1000);
    }
    size_t ones = std::count(high.begin() + START, high.begin() + START + WINDOW, 1);
    ASSERT_GT(ones, WINDOW / 4);  // two levels, both frequent
    ASSERT_LT(ones, WINDOW * 3 / 4);
    auto repeatsAt = [&](size_t lag) {
        return std::equal(high.begin() + START, high.begin() + START + WINDOW, high.begin() + START + lag);
    };
    EXPECT_TRUE(repeatsAt(PERIOD));
    EXPECT_FALSE(repeatsAt(PERIOD / 47));
    EXPECT_FALSE(repeatsAt(PERIOD / 178481));
}

TEST(Ym3812Rhythm, CymbalTakesBitsThreeAndFiveOfChannelEightWhileChannelSevenStandsStill) {
    // The cymbal plays the negative half of the sine unless hi-hat (channel 7
    // modulator) bits 2 and 7 agree and hi-hat bit 3 and cymbal (channel 8
    // carrier) bits 3 and 5 all agree. Channel 7 held at phase zero leaves
    // "cymbal bits 3 and 5 both zero": a square a quarter of each period
    // positive and three quarters negative (an XOR of the two would give
    // half and half).
    auto s = drums(RHYTHM | CY, 0, 0x100, 0, 512 + 8 * 512);  // channel 8: a 512-sample period
    size_t positive = std::count_if(s.begin() + 512, s.begin() + 512 + 8 * 512, [](int16_t v) { return v > 1000; });
    size_t negative = std::count_if(s.begin() + 512, s.begin() + 512 + 8 * 512, [](int16_t v) { return v < -1000; });
    EXPECT_EQ(positive + negative, 8u * 512);
    EXPECT_EQ(negative, 3 * positive);
}

TEST(Ym3812Rhythm, HiHatAndCymbalShareTheirPhaseBits) {
    // Hi-hat and cymbal combine bits of channel 7's modulator and channel
    // 8's carrier phases, so each follows both channels' frequencies; the
    // snare takes channel 7's phase (and the noise), the tom-tom only its
    // own channel 8.
    struct Case {
        uint8_t bit;
        bool follows7, follows8;
    };
    const Case cases[] = {{HH, true, true}, {CY, true, true}, {SD, true, false}, {TT, false, true}};
    for (const Case& c : cases) {
        auto base = drums(RHYTHM | c.bit, 0x200, 0x180);
        auto other7 = drums(RHYTHM | c.bit, 0x2C3, 0x180);
        auto other8 = drums(RHYTHM | c.bit, 0x200, 0x237);
        ASSERT_GT(peak(base), 1000) << "BD bit " << int(c.bit);
        EXPECT_EQ(base != other7, c.follows7) << "BD bit " << int(c.bit) << ", channel 7's F-number";
        EXPECT_EQ(base != other8, c.follows8) << "BD bit " << int(c.bit) << ", channel 8's F-number";
    }
}

TEST(Ym3812Rhythm, ALeadInRewoundEndsWithTheNoiseAndLfosAtTheirResetPhase) {
    // A chip rewound by n samples and then idle for n plays what a fresh
    // chip plays: hi-hat and snare (the noise generator, both of its read
    // points) and a note with tremolo and vibrato (the LFOs).
    auto play = [](uint32_t leadIn) {
        Ym3812 chip;
        chip.rewindDividers(leadIn);
        render(chip, leadIn);
        for (int c : {0, 7}) loadHeldOperators(chip, c, 0x00);
        chip.writeRegister(0x20, 0xE1);  // AM, VIB, EG-TYP 1, MULT 1
        chip.writeRegister(0x23, 0xE1);
        setFrequency(chip, 7, 0x2C3, 3);
        setFrequency(chip, 0, 0x200, 4, true);
        chip.writeRegister(0xBD, 0xC0 | RHYTHM | HH | SD);
        return render(chip, 20000);
    };
    const auto fresh = play(0);
    ASSERT_GT(peak(fresh), 1000);
    for (uint32_t leadIn : {1u, 74u, 5000u}) EXPECT_EQ(play(leadIn), fresh) << "lead-in " << leadIn;
}

TEST(Ym3812Csm, TimerOneOverflowKeysEveryChannelOnThenOff) {
    // With reg 08 bit 7 set, each timer 1 overflow keys every channel on and
    // straight off again: each envelope attacks, then releases. Without the
    // bit the timer keys nothing.
    for (bool csm : {true, false}) {
        Ym3812 chip;
        for (int c = 0; c < 9; ++c) {
            loadHeldOperators(chip, c, 0x0F);  // RR 15: a quick release
            setFrequency(chip, c, 0x200, 4);
        }
        chip.writeRegister(0x08, csm ? 0x80 : 0x00);
        chip.writeRegister(0x02, 0x00);  // 1,024 samples to the overflow
        chip.writeRegister(0x04, 0x01);
        std::array<uint16_t, 18> least{};
        least.fill(0x1FF);
        for (int i = 0; i < 1000; ++i) chip.generateSample();
        for (int k = 0; k < 18; ++k) ASSERT_EQ(chip.envelope(k / 2, k % 2), 0x1FF) << "before the overflow";
        for (int i = 0; i < 400; ++i) {
            chip.generateSample();
            for (int k = 0; k < 18; ++k) least[k] = std::min(least[k], chip.envelope(k / 2, k % 2));
        }
        for (int k = 0; k < 18; ++k) {
            EXPECT_EQ(least[k], csm ? 0 : 0x1FF) << "CSM " << csm << " channel " << k / 2 << " op " << k % 2;
            EXPECT_EQ(chip.envelope(k / 2, k % 2), 0x1FF) << "released: channel " << k / 2 << " op " << k % 2;
        }
    }
}

TEST(Ym3812NoteSel, PicksTheFnumBitOfTheKeyScaleNumber) {
    // Key scale number = block * 2 + F-number bit 9 (NOTE-SEL 0) or bit 8
    // (NOTE-SEL 1); with KSR on it adds to the rate. Decay at DR 9 (rate 36
    // or 37) from the same start: equal key scale numbers decay alike, and
    // 1 faster than 0.
    auto decayed = [](bool noteSel, int fnum) {
        Ym3812 chip;
        chip.writeRegister(0x08, noteSel ? 0x40 : 0x00);
        chip.writeRegister(0x20, 0x01);
        chip.writeRegister(0x40, 0x3F);
        chip.writeRegister(0x23, 0x11);  // KSR on, EG-TYP 0
        chip.writeRegister(0x43, 0x00);
        chip.writeRegister(0x63, 0xF9);
        chip.writeRegister(0x83, 0xF9);
        chip.writeRegister(0xC0, 0x01);
        setFrequency(chip, 0, fnum, 0, true);
        render(chip, 4000);
        return chip.envelope(0, 1);
    };
    uint16_t one = decayed(false, 0x200), zero = decayed(false, 0x100);
    EXPECT_GT(one, zero + 30);
    EXPECT_EQ(decayed(true, 0x100), one);
    EXPECT_EQ(decayed(true, 0x200), zero);
}

TEST(Ym3812Status, FlagsIrqAndTheFixedBits) {
    // Bit 7 IRQ, 6 timer 1, 5 timer 2; bits 1 and 2 read set on this chip.
    // A masked timer raises nothing; reg 04 bit 7 clears the flags and
    // leaves the timers running with their masks.
    struct Case {
        uint8_t reg04, status;
    };
    const Case cases[] = {{0x00, 0x06}, {0x01, 0xC6}, {0x02, 0xA6}, {0x03, 0xE6},
                          {0x43, 0xA6}, {0x23, 0xC6}, {0x63, 0x06}};
    for (const Case& c : cases) {
        Ym3812 chip;
        EXPECT_EQ(chip.readStatus(), 0x06);
        chip.writeRegister(0x02, 0xFF);
        chip.writeRegister(0x03, 0xFF);
        chip.writeRegister(0x04, c.reg04);
        render(chip, 40);
        EXPECT_EQ(chip.readStatus(), c.status) << "reg 04 = " << std::hex << int(c.reg04);
        chip.writeRegister(0x04, 0x80);
        EXPECT_EQ(chip.readStatus(), 0x06) << "after IRQ reset, reg 04 = " << std::hex << int(c.reg04);
        render(chip, 40);
        EXPECT_EQ(chip.readStatus(), c.status) << "running on, reg 04 = " << std::hex << int(c.reg04);
    }
}

TEST(Ym3812Timer, OverflowsRepeatFromThePreset) {
    // Timer 1 counts every 80 us (4 samples), timer 2 every 320 us (16),
    // from the preset up to 256; an overflow reloads the preset, so every
    // period after the first is exactly (256 - preset) counts. Clearing the
    // flag (reg 04 bit 7) leaves the timer counting.
    struct Case {
        int timer;
        uint8_t preset;
        size_t samplesPerCount;
    };
    const Case cases[] = {{1, 0xF0, 4}, {1, 0x80, 4}, {1, 0xFF, 4}, {2, 0xF8, 16}, {2, 0xC0, 16}};
    for (const Case& c : cases) {
        Ym3812 chip;
        chip.writeRegister(c.timer == 1 ? 0x02 : 0x03, c.preset);
        chip.writeRegister(0x04, c.timer == 1 ? 0x01 : 0x02);
        const uint8_t flag = c.timer == 1 ? 0x40 : 0x20;
        const size_t period = c.samplesPerCount * (256 - c.preset);
        auto untilFlag = [&] {
            size_t n = 0;
            while (!(chip.readStatus() & flag) && n < 3 * period + 100) {
                chip.generateSample();
                ++n;
            }
            chip.writeRegister(0x04, 0x80);
            return n;
        };
        size_t first = untilFlag();
        EXPECT_NEAR(double(first), double(period), double(c.samplesPerCount)) << "timer " << c.timer;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(untilFlag(), period) << "timer " << c.timer << " preset " << int(c.preset) << " period " << k;
        }
    }
}

}  // namespace
}  // namespace qv::platform
