// Our YM3812 against the chip's documented behaviour: pitch, envelope rates,
// levels, LFOs, rhythm mode, timers, waveform select and the DAC format.

#include "platform/opl2/ym3812.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::platform {
namespace {

constexpr double RATE = Ym3812::SAMPLE_RATE;
constexpr uint8_t MOD[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

struct Voice {
    uint8_t car20 = 0x21, car40 = 0x00, car60 = 0xF0, car80 = 0x00;
    uint8_t carE0 = 0x00;
};

// A chip with one audible operator on `channel`: the carrier, in additive
// connection with a modulator that never attacks (so it stays silent).
void loadCarrierOnly(Ym3812& chip, int channel, const Voice& v) {
    uint8_t m = MOD[channel];
    chip.writeRegister(0x20 + m, 0x01);
    chip.writeRegister(0x40 + m, 0x3F);
    chip.writeRegister(0x60 + m, 0x00);  // AR 0: never sounds
    chip.writeRegister(0x80 + m, 0x0F);
    chip.writeRegister(0x23 + m, v.car20);
    chip.writeRegister(0x43 + m, v.car40);
    chip.writeRegister(0x63 + m, v.car60);
    chip.writeRegister(0x83 + m, v.car80);
    chip.writeRegister(0xE3 + m, v.carE0);
    chip.writeRegister(0xC0 + channel, 0x01);
}

void keyOn(Ym3812& chip, int channel, int fnum, int block) {
    chip.writeRegister(0xA0 + channel, fnum & 0xFF);
    chip.writeRegister(0xB0 + channel, 0x20 | (block << 2) | (fnum >> 8));
}

std::vector<int16_t> render(Ym3812& chip, size_t n) {
    std::vector<int16_t> out(n);
    chip.generate(out);
    return out;
}

// Positive-going zero crossings: cycles of the fundamental.
int cycles(const std::vector<int16_t>& s, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < to; ++i) n += (s[i - 1] < 0 && s[i] >= 0);
    return n;
}

// Frequency from the first to the last positive-going zero crossing, each
// placed between its two samples by linear interpolation.
double frequency(const std::vector<int16_t>& s, size_t from, size_t to) {
    double first = -1, last = -1;
    int n = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            double t = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++n;
        }
    }
    return n > 1 ? (n - 1) * RATE / (last - first) : 0.0;
}

int peak(const std::vector<int16_t>& s, size_t from, size_t to) {
    int p = 0;
    for (size_t i = from; i < to; ++i) p = std::max(p, std::abs(static_cast<int>(s[i])));
    return p;
}

double dB(double a, double b) { return 20.0 * std::log10(a / b); }

TEST(Ym3812Dac, WordsAndSteps) {
    struct Case {
        int32_t sum;
        int16_t value;
        int exponent;
    };
    // Exact below 512; above, multiples of 2, 4, ... 64, rounded toward minus
    // infinity; the sum saturates to 16 bits first.
    const Case cases[] = {
        {0, 0, 1},          {-1, -1, 1},        {511, 511, 1},       {-512, -512, 1},     {512, 512, 2},
        {513, 512, 2},      {-513, -514, 2},    {1023, 1022, 2},     {1024, 1024, 3},     {4095, 4088, 4},
        {-4085, -4088, 4},  {4096, 4096, 5},    {16383, 16352, 6},   {16384, 16384, 7},   {32767, 32704, 7},
        {40000, 32704, 7},  {-32768, -32768, 7}, {-40000, -32768, 7},
    };
    for (const Case& c : cases) {
        uint16_t word = Ym3812::encodeDacWord(c.sum);
        EXPECT_EQ(word >> 10, c.exponent) << c.sum;
        EXPECT_EQ(Ym3812::decodeDacWord(word), c.value) << c.sum;
    }
    // Every 16-bit value: the smallest exponent that fits, and the step it
    // implies.
    for (int32_t x = -32768; x <= 32767; ++x) {
        uint16_t word = Ym3812::encodeDacWord(x);
        int e = word >> 10;
        int32_t v = Ym3812::decodeDacWord(word);
        int32_t step = 1 << (e - 1);
        ASSERT_TRUE(v <= x && x - v < step) << x;
        ASSERT_TRUE(e == 1 || (x >> (e - 2)) < -512 || (x >> (e - 2)) > 511) << x;
    }
}

TEST(Ym3812Pitch, FnumBlockAndMultiple) {
    struct Case {
        int fnum, block, mult;
        double multiple;
    };
    // The step per sample is F-number x 2^block / 2 (block 0 drops the
    // F-number's low bit) times the multiple, in 1/2^19 of a cycle.
    const Case cases[] = {
        {577, 4, 1, 1.0}, {577, 0, 1, 1.0}, {343, 0, 1, 1.0},  {1023, 7, 1, 1.0}, {577, 4, 0, 0.5},
        {577, 2, 2, 2.0}, {432, 3, 5, 5.0}, {432, 2, 11, 10.0}, {432, 2, 13, 12.0}, {300, 1, 15, 15.0},
    };
    for (const Case& c : cases) {
        Ym3812 chip;
        loadCarrierOnly(chip, 4, {.car20 = static_cast<uint8_t>(0x20 | c.mult)});
        keyOn(chip, 4, c.fnum, c.block);
        const size_t n = Ym3812::SAMPLE_RATE;
        auto s = render(chip, n);
        double step = std::floor((c.fnum << c.block) / 2.0) * c.multiple;
        double expected = step * RATE / (1 << 19);
        EXPECT_NEAR(frequency(s, 0, n), expected, expected * 1e-4 + 0.01)
            << c.fnum << " block " << c.block << " mult " << c.mult;
    }
}

// Samples at which an operator's envelope value changes, while it does.
std::vector<size_t> envelopeSteps(Ym3812& chip, int channel, size_t n) {
    std::vector<size_t> at;
    uint16_t last = chip.envelope(channel, 1);
    for (size_t i = 0; i < n; ++i) {
        chip.generateSample();
        uint16_t e = chip.envelope(channel, 1);
        if (e != last) at.push_back(i);
        last = e;
    }
    return at;
}

TEST(Ym3812Envelope, StepPatternsWithinAnOctaveOfRates) {
    // Rates 4h + l below 48 make 4 + l steps per 2^(15-h) samples, spread
    // as measured on the chip: rate 36 a step every 16 samples, 37 steps of
    // 16,16,16,8,8 samples, 38 of 16,8,8,16,8,8, 39 of 16,8,8,8,8,8,8.
    struct Case {
        int dr;   // DR; key scale adds l
        int ksn;  // KSR on: the key scale number adds to the rate
        std::vector<size_t> cycle;
    };
    const Case cases[] = {
        {9, 0, {16}}, {9, 1, {16, 16, 16, 8, 8}}, {9, 2, {16, 8, 8, 16, 8, 8}}, {9, 3, {16, 8, 8, 8, 8, 8, 8}},
        {10, 0, {8}}, {10, 1, {8, 8, 8, 4, 4}},   {11, 0, {4}},                 {11, 1, {4, 4, 4, 2, 2}},
    };
    for (const Case& c : cases) {
        Ym3812 chip;
        // KSR on: key scale number = block * 2 + F-number bit 9.
        loadCarrierOnly(chip, 0, {.car20 = 0x11, .car60 = static_cast<uint8_t>(0xF0 | c.dr), .car80 = 0xF0});
        keyOn(chip, 0, (c.ksn & 1) << 9, c.ksn >> 1);
        auto steps = envelopeSteps(chip, 0, 3000);
        ASSERT_GT(steps.size(), 40u);
        std::vector<size_t> gaps;
        for (size_t i = 10; i + 1 < steps.size(); ++i) gaps.push_back(steps[i + 1] - steps[i]);
        // The gaps repeat the cycle, from some point in it.
        bool found = false;
        for (size_t shift = 0; shift < c.cycle.size() && !found; ++shift) {
            bool all = true;
            for (size_t i = 0; i < gaps.size() && all; ++i) all = gaps[i] == c.cycle[(i + shift) % c.cycle.size()];
            found = all;
        }
        EXPECT_TRUE(found) << "DR " << c.dr << " ksn " << c.ksn;
    }
}

// Samples from key-on until the carrier's envelope reaches `level`, to
// within `grain` samples (rendered in blocks of that size).
size_t timeToLevel(Ym3812& chip, int channel, uint16_t level, bool rising, size_t limit, size_t grain) {
    std::vector<int16_t> block(grain);
    for (size_t i = 0; i < limit; i += grain) {
        chip.generate(block);
        uint16_t e = chip.envelope(channel, 1);
        if (rising ? e >= level : e <= level) return i + grain;
    }
    return limit;
}

TEST(Ym3812Envelope, DecayAndAttackTimesFollowTheRateTable) {
    // The datasheet's table: rate 4 (a rate register of 1, no key scaling)
    // decays 0 to 96 dB in 39,280.64 ms and attacks in 2,826.24 ms; every
    // rate 4 higher halves the time, and the two low rate bits l scale it by
    // 4 / (4 + l). The die is a few percent slower than the table's figures.
    for (int rate : {8, 11, 14, 19, 29, 39, 42, 47, 48, 50, 54, 59}) {
        int reg = rate / 4, l = rate % 4;
        double scale = std::ldexp(4.0 / (4 + l), -(reg - 1));
        // Blocks of about a thousandth of the decay time.
        size_t grain = std::max<size_t>(1, std::bit_floor(static_cast<size_t>(39.28064 * scale * RATE / 1000.0)));
        // KSR on with block b, F-number bit 9 = l & 1: key scale number l.
        int fnum = (l & 1) << 9, block = l >> 1;

        Ym3812 decay;
        // Decay to SL 15, then on at the same rate (RR, envelope type 0).
        loadCarrierOnly(decay, 0,
                        {.car20 = 0x11, .car60 = static_cast<uint8_t>(0xF0 | reg), .car80 = static_cast<uint8_t>(0xF0 | reg)});
        keyOn(decay, 0, fnum, block);
        double decayMs = timeToLevel(decay, 0, 0x1FF, true, 1u << 22, grain) * 1000.0 / RATE;
        EXPECT_NEAR(decayMs / (39280.64 * scale), 1.0, 0.08) << "decay rate " << rate;

        Ym3812 attack;
        loadCarrierOnly(attack, 0, {.car20 = 0x11, .car60 = static_cast<uint8_t>(reg << 4), .car80 = 0x00});
        keyOn(attack, 0, fnum, block);
        double attackMs = timeToLevel(attack, 0, 0, false, 1u << 20, std::max<size_t>(1, grain / 16)) * 1000.0 / RATE;
        if (rate < 48) EXPECT_NEAR(attackMs / (2826.24 * scale), 1.0, 0.08) << "attack rate " << rate;
        else EXPECT_LT(attackMs, 2826.24 * scale * 1.5) << "attack rate " << rate;
    }
    // Rates 60-63 attack at once; rate 0 never moves.
    Ym3812 chip;
    loadCarrierOnly(chip, 0, {.car60 = 0xF0});
    keyOn(chip, 0, 512, 4);
    chip.generateSample();
    EXPECT_EQ(chip.envelope(0, 1), 0);
    Ym3812 still;
    loadCarrierOnly(still, 0, {.car60 = 0x00});
    keyOn(still, 0, 512, 4);
    render(still, 10000);
    EXPECT_EQ(still.envelope(0, 1), 0x1FF);
}

TEST(Ym3812Envelope, SustainReleaseAndEnvelopeType) {
    // DR to the sustain level, then hold (EG-TYP 1) or go on at the release
    // rate (EG-TYP 0); key-off releases at RR.
    for (bool sustained : {true, false}) {
        Ym3812 chip;
        loadCarrierOnly(chip, 0,
                        {.car20 = static_cast<uint8_t>(sustained ? 0x21 : 0x01), .car60 = 0xF8, .car80 = 0x56});
        keyOn(chip, 0, 512, 4);
        render(chip, 20000);
        if (sustained) EXPECT_EQ(chip.envelope(0, 1) >> 4, 5);  // SL 5 = 15 dB
        else EXPECT_GT(chip.envelope(0, 1) >> 4, 5);
    }
    Ym3812 chip;
    loadCarrierOnly(chip, 0, {.car20 = 0x21, .car60 = 0xF0, .car80 = 0x0C});
    keyOn(chip, 0, 512, 4);
    render(chip, 1000);
    EXPECT_EQ(chip.envelope(0, 1), 0);
    chip.writeRegister(0xB0, 0x10);  // key off: RR 12 (+2 from block 4) is 3/4 step a sample
    render(chip, 500);
    EXPECT_NEAR(chip.envelope(0, 1), 375, 2);
    render(chip, 300);
    EXPECT_EQ(chip.envelope(0, 1), 0x1FF);
}

TEST(Ym3812Envelope, AnAttackEndingAtSustainLevelZeroTakesNoDecayStep) {
    // SL 0: the attack ends at the sustain level, and the envelope holds
    // there (EG-TYP 1) however fast the decay rate and wherever the note
    // falls on the envelope clock.
    for (uint8_t decay : {0x4, 0x8, 0xF}) {
        for (size_t idle = 0; idle < 16; ++idle) {
            SCOPED_TRACE("DR " + std::to_string(decay) + ", key-on after " + std::to_string(idle) + " samples");
            Ym3812 chip;
            loadCarrierOnly(chip, 0, {.car20 = 0x21, .car60 = static_cast<uint8_t>(0xF0 | decay), .car80 = 0x05});
            render(chip, idle);
            keyOn(chip, 0, 512, 4);
            for (int i = 0; i < 64; ++i) {
                render(chip, 1);
                ASSERT_EQ(chip.envelope(0, 1), 0) << "sample " << i;
            }
        }
    }
}

TEST(Ym3812Envelope, KeyOffAndOnBetweenTwoSamplesRestartsTheNote) {
    Ym3812 chip;
    loadCarrierOnly(chip, 0, {.car60 = 0xAA, .car80 = 0x8A});  // sustains at SL 8
    keyOn(chip, 0, 512, 4);
    render(chip, 30000);
    ASSERT_EQ(chip.envelope(0, 1), 8 << 4);
    chip.writeRegister(0xB0, 0x12);
    chip.writeRegister(0xB0, 0x32);
    render(chip, 200);
    // Restarted: a new attack from where the envelope stood, rather than the
    // sustain carrying on.
    EXPECT_LT(chip.envelope(0, 1), 8 << 4);
}

double peakDb(int tl, int ksl, int fnum, int block) {
    Ym3812 chip;
    loadCarrierOnly(chip, 0, {.car40 = static_cast<uint8_t>((ksl << 6) | tl)});
    keyOn(chip, 0, fnum, block);
    auto s = render(chip, 4000);
    return dB(peak(s, 1000, 4000), 4084.0);
}

TEST(Ym3812Level, TotalLevelSteps) {
    // TL attenuates 0.75 dB a step, to 47.25 dB at 63 (within the output's
    // integer steps).
    for (int tl : {0, 1, 2, 8, 16, 31, 40, 63}) {
        double expected = 4084.0 * std::pow(10.0, -0.75 * tl / 20.0);
        EXPECT_NEAR(4084.0 * std::pow(10.0, peakDb(tl, 0, 512, 4) / 20.0), expected, 1.5 + expected * 0.01)
            << "TL " << tl;
    }
}

TEST(Ym3812Level, KeyScaleLevelSlopes) {
    // KSL 1, 2, 3: 3, 1.5 and 6 dB per octave; none at 0. At F-number 512
    // (top bits 8) the 3 dB/octave table gives 18 dB at block 7, and each
    // block down takes 3 dB off until it reaches zero.
    struct Case {
        int ksl;
        double perOctave;
    };
    for (const Case c : {Case{0, 0.0}, Case{1, 3.0}, Case{2, 1.5}, Case{3, 6.0}}) {
        EXPECT_NEAR(peakDb(0, c.ksl, 512, 7), -18.0 * c.perOctave / 3.0, 0.2) << "KSL " << c.ksl;
        for (int block = 4; block <= 7; ++block) {
            double octave = peakDb(0, c.ksl, 512, block - 1) - peakDb(0, c.ksl, 512, block);
            EXPECT_NEAR(octave, c.perOctave, 0.2) << "KSL " << c.ksl << " block " << block;
        }
        EXPECT_NEAR(peakDb(0, c.ksl, 512, 1), 0.0, 0.05) << "KSL " << c.ksl;
    }
}

// Peak level of 64-sample windows of a steady tone, over one whole cycle of
// the tremolo.
std::vector<int> windowPeaks(Ym3812& chip, size_t windows) {
    std::vector<int> peaks;
    for (size_t w = 0; w < windows; ++w) {
        auto s = render(chip, 64);
        peaks.push_back(peak(s, 0, 64));
    }
    return peaks;
}

TEST(Ym3812Lfo, TremoloDepthAndRate) {
    // A triangle of 210 steps of 64 samples (13,440 samples, 3.7 Hz), 4.8 dB
    // deep with BD bit 7, 1 dB without.
    for (bool deep : {true, false}) {
        Ym3812 chip;
        chip.writeRegister(0xBD, deep ? 0x80 : 0x00);
        loadCarrierOnly(chip, 0, {.car20 = 0xA1});
        keyOn(chip, 0, 0x200, 7);  // high enough that every window holds a crest
        auto peaks = windowPeaks(chip, 2 * 210);
        int hi = *std::max_element(peaks.begin(), peaks.end());
        int lo = *std::min_element(peaks.begin(), peaks.end());
        EXPECT_NEAR(dB(hi, lo), deep ? 4.875 : 1.125, 0.1);
        // The quietest windows come once a cycle, 210 windows apart.
        std::vector<size_t> quiet;
        for (size_t i = 0; i < peaks.size(); ++i) {
            if (peaks[i] == lo && (quiet.empty() || i > quiet.back() + 100)) quiet.push_back(i);
        }
        ASSERT_EQ(quiet.size(), 2u);
        EXPECT_EQ(quiet[1] - quiet[0], 210u);
    }
}

TEST(Ym3812Lfo, VibratoDepthAndRate) {
    // Eight positions of 1,024 samples (8,192 samples, 6.1 Hz): 0, +1/2, +1,
    // +1/2, 0, -1/2, -1, -1/2 of the top three F-number bits, so about 14
    // cents deep with BD bit 6 and 7 cents without.
    for (bool deep : {true, false}) {
        Ym3812 chip;
        chip.writeRegister(0xBD, deep ? 0x40 : 0x00);
        loadCarrierOnly(chip, 0, {.car20 = 0x61});
        const int fnum = 1023;
        keyOn(chip, 0, fnum, 5);
        std::array<double, 8> perPosition{};
        const int periods = 4;
        for (int p = 0; p < periods; ++p) {
            for (int pos = 0; pos < 8; ++pos) {
                auto s = render(chip, 1024);
                perPosition[pos] += frequency(s, 0, 1024) / periods;
            }
        }
        double centre = perPosition[0];
        double cents = 1200.0 * std::log2(perPosition[2] / centre);
        double depth = deep ? (fnum >> 7) : (fnum >> 8);  // F-number steps
        EXPECT_NEAR(cents, 1200.0 * std::log2((fnum + depth) / double(fnum)), 0.3);
        EXPECT_NEAR(cents, deep ? 14.0 : 7.0, 3.0);
        EXPECT_NEAR(perPosition[4], centre, centre * 0.0002);
        EXPECT_NEAR(perPosition[6] / centre, 2.0 - perPosition[2] / centre, 0.0002);
        double half = deep ? (fnum >> 8) : (fnum >> 9);  // half the swing, rounded down
        EXPECT_NEAR(perPosition[1] / centre, (fnum + half) / double(fnum), 0.0002);
    }
}

TEST(Ym3812Rhythm, DrumsKeyFromRegisterBD) {
    // In rhythm mode channels 6-8 become bass drum (6), hi-hat and snare (7
    // modulator, carrier), tom-tom and cymbal (8 modulator, carrier), keyed
    // by BD bits 4, 0, 3, 2, 1; each drum's output counts twice.
    auto drum = [](uint8_t bd) {
        Ym3812 chip;
        for (int c = 6; c < 9; ++c) {
            uint8_t m = MOD[c];
            for (uint8_t off : {0, 3}) {
                chip.writeRegister(0x20 + m + off, 0x21);
                chip.writeRegister(0x40 + m + off, 0x00);
                chip.writeRegister(0x60 + m + off, 0xF0);
                chip.writeRegister(0x80 + m + off, 0x0F);
            }
            chip.writeRegister(0xC0 + c, 0x00);
            chip.writeRegister(0xA0 + c, 0x40);
            chip.writeRegister(0xB0 + c, 0x09);  // F-number, block 2, no key
        }
        chip.writeRegister(0xBD, 0x20 | bd);
        return render(chip, 8000);
    };
    auto silent = drum(0x00);
    EXPECT_EQ(peak(silent, 0, silent.size()), 0);
    for (uint8_t bit : {0x10, 0x08, 0x04, 0x02, 0x01}) {
        auto s = drum(bit);
        EXPECT_GT(peak(s, 100, s.size()), 1000) << "BD bit " << int(bit);
    }
    // The tom-tom is a plain operator at channel 8's pitch, doubled.
    auto tom = drum(0x04);
    EXPECT_NEAR(peak(tom, 100, tom.size()), 2 * 4084, 16);
    double step = std::floor((0x140 << 2) / 2.0) * 1.0;
    EXPECT_NEAR(cycles(tom, 0, tom.size()) * RATE / tom.size(), step * RATE / (1 << 19), 8.0);
    // Snare and hi-hat take the noise generator: not periodic, yet the
    // same every run.
    auto hh = drum(0x01);
    EXPECT_EQ(hh, drum(0x01));
    size_t repeats = 0;
    for (size_t lag = 1; lag < 400; ++lag) {
        bool same = true;
        for (size_t i = 2000; i < 6000 && same; ++i) same = hh[i] == hh[i + lag];
        repeats += same;
    }
    EXPECT_EQ(repeats, 0u);
}

TEST(Ym3812Timers, PeriodsFlagsMasksAndReset) {
    // Timer 1 counts every 80 us (4 samples), timer 2 every 320 us (16), from
    // the loaded value up to 256; the overflow sets its flag and bit 7.
    Ym3812 chip;
    EXPECT_EQ(chip.readStatus() & 0xE0, 0x00);
    chip.writeRegister(0x02, 0xFF);  // one count to overflow
    chip.writeRegister(0x04, 0x01);
    render(chip, 4);
    EXPECT_EQ(chip.readStatus() & 0xE0, 0xC0);
    chip.writeRegister(0x04, 0x80);  // IRQ reset clears the flags
    EXPECT_EQ(chip.readStatus() & 0xE0, 0x00);

    for (int start : {0xF0, 0x00}) {
        Ym3812 t1;
        t1.writeRegister(0x02, start);
        t1.writeRegister(0x04, 0x01);
        size_t n = 0;
        while (!(t1.readStatus() & 0x40) && n < 5000) {
            t1.generateSample();
            ++n;
        }
        EXPECT_NEAR(double(n), 4.0 * (256 - start), 4.0) << start;
    }
    Ym3812 t2;
    t2.writeRegister(0x03, 0xF0);
    t2.writeRegister(0x04, 0x02);
    size_t n = 0;
    while (!(t2.readStatus() & 0x20) && n < 5000) {
        t2.generateSample();
        ++n;
    }
    EXPECT_NEAR(double(n), 16.0 * 16, 16.0);
    EXPECT_EQ(t2.readStatus() & 0xE0, 0xA0);

    // A masked timer runs but raises nothing.
    Ym3812 masked;
    masked.writeRegister(0x02, 0xFF);
    masked.writeRegister(0x04, 0x41);
    render(masked, 100);
    EXPECT_EQ(masked.readStatus() & 0xE0, 0x00);
}

TEST(Ym3812Waveforms, SelectNeedsTheEnableBitWhenWritten) {
    // Half-sine (waveform 1): silent on the second half of each cycle.
    auto negativeShare = [](Ym3812& chip) {
        auto s = render(chip, 4000);
        size_t neg = std::count_if(s.begin() + 500, s.end(), [](int16_t v) { return v < -10; });
        return double(neg) / 3500.0;
    };
    Ym3812 chip;
    loadCarrierOnly(chip, 0, {.carE0 = 0x01});  // written while 01 bit 5 is clear
    keyOn(chip, 0, 512, 4);
    EXPECT_GT(negativeShare(chip), 0.4);  // discarded: still a sine
    chip.writeRegister(0x01, 0x20);
    EXPECT_GT(negativeShare(chip), 0.4);  // setting the bit does not bring it back
    chip.writeRegister(0xE3, 0x01);
    EXPECT_EQ(negativeShare(chip), 0.0);  // written with the bit set
    chip.writeRegister(0x01, 0x00);
    EXPECT_EQ(negativeShare(chip), 0.0);  // and kept once the bit is cleared
}

// A busy stream for the consistency tests: every channel, feedback, both
// connections, AM/VIB, all waveforms, writes every few hundred samples.
void busyStream(Ym3812& chip, int step, bool blocks, std::vector<int16_t>& out) {
    if (step == 0) {
        chip.writeRegister(0x01, 0x20);
        chip.writeRegister(0xBD, 0xC0);
    }
    for (int c = 0; c < 9; ++c) {
        uint8_t m = MOD[c];
        int k = step + c * 7;
        chip.writeRegister(0x20 + m, 0x21 | ((k & 3) << 6));
        chip.writeRegister(0x23 + m, 0x21 + (k % 3));
        chip.writeRegister(0x40 + m, 0x10 + (k % 9));
        chip.writeRegister(0x60 + m, 0xF2 - (k % 5) * 0x10);
        chip.writeRegister(0x63 + m, 0xF3);
        chip.writeRegister(0x83 + m, 0x15 + (k % 4) * 0x10);
        chip.writeRegister(0xC0 + c, (k % 8) << 1 | (k & 1));
        chip.writeRegister(0xE0 + m, k & 3);
        chip.writeRegister(0xA0 + c, 0x40 + k * 13);
        chip.writeRegister(0xB0 + c, ((k % 5 == 0) ? 0x00 : 0x20) | ((k % 6) << 2) | (k & 1));
    }
    size_t n = 300 + (step * 37) % 500;
    std::vector<int16_t> s(n);
    if (blocks) chip.generate(s);
    else for (int16_t& v : s) v = chip.generateSample();
    out.insert(out.end(), s.begin(), s.end());
}

TEST(Ym3812Consistency, BlockAndSampleRenderingAgreeAndRepeat) {
    std::vector<int16_t> a, b, c;
    Ym3812 x, y, z;
    for (int step = 0; step < 200; ++step) {
        busyStream(x, step, true, a);
        busyStream(y, step, false, b);
        busyStream(z, step, true, c);
    }
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == c);
    EXPECT_GT(peak(a, 0, a.size()), 4000);
}

// The silent-block shortcut against the full path: the same writes, the
// same samples, whatever comes after the silence. Each case is a script of
// (register, value) writes and sample counts; the samples are rendered in
// uneven pieces, so the shortcut starts and stops anywhere in a block.
struct SilenceStep {
    std::vector<std::pair<uint8_t, uint8_t>> writes;
    size_t samples = 0;
    bool ahead = false;  // the writes as bus writes, landing a sample later
};

std::vector<int16_t> renderSteps(const std::vector<SilenceStep>& steps, bool shortcut, uint64_t* silent,
                                 std::vector<uint16_t>* words) {
    Ym3812 chip;
    chip.allowSilentBlocks(shortcut);
    std::vector<int16_t> out;
    static constexpr size_t PIECES[] = {1, 63, 7, 256, 130, 2, 999, 64};
    size_t piece = 0;
    for (const SilenceStep& step : steps) {
        for (auto [reg, value] : step.writes) {
            if (step.ahead) chip.writeRegisterAhead(reg, value, 0);
            else chip.writeRegister(reg, value);
        }
        for (size_t left = step.samples; left > 0;) {
            const size_t n = std::min(left, PIECES[piece++ % std::size(PIECES)]);
            std::vector<int16_t> s(n);
            chip.generate(s);
            out.insert(out.end(), s.begin(), s.end());
            words->push_back(chip.lastDacWord());
            words->push_back(chip.readStatus());
            left -= n;
        }
    }
    for (int c = 0; c < 9; ++c) {
        for (int op = 0; op < 2; ++op) words->push_back(chip.envelope(c, op));
    }
    *silent = chip.silentSamples();
    return out;
}

// A voice with feedback, tremolo and vibrato on `channel`, keyed on.
std::vector<std::pair<uint8_t, uint8_t>> voiceOn(int channel, int fnum, int block, uint8_t release = 0xF8) {
    const uint8_t m = MOD[channel];
    return {{uint8_t(0x20 + m), 0xE1}, {uint8_t(0x23 + m), 0xC1}, {uint8_t(0x40 + m), 0x12},
            {uint8_t(0x43 + m), 0x00}, {uint8_t(0x60 + m), 0xF4}, {uint8_t(0x63 + m), 0xF2},
            {uint8_t(0x80 + m), release}, {uint8_t(0x83 + m), release}, {uint8_t(0xE0 + m), 0x01},
            {uint8_t(0xC0 + channel), 0x0E}, {uint8_t(0xA0 + channel), uint8_t(fnum)},
            {uint8_t(0xB0 + channel), uint8_t(0x20 | block << 2 | fnum >> 8)}};
}
std::pair<uint8_t, uint8_t> keyOff(int channel, int fnum, int block) {
    return {uint8_t(0xB0 + channel), uint8_t(block << 2 | fnum >> 8)};
}

TEST(Ym3812Silence, ShortcutGivesTheFullPathsSamplesAfterAnySilence) {
    const std::pair<uint8_t, uint8_t> deepLfos{0xBD, 0xC0}, waves{0x01, 0x20};
    const std::vector<std::vector<SilenceStep>> cases = {
        // Silence from power-on, then a note: the LFOs and envelope clock
        // have run on through it.
        {{{waves, deepLfos}, 70'001}, {voiceOn(4, 0x2AE, 4), 9'000}},
        // A note released to silence, a long gap across vibrato and tremolo
        // steps, then notes on other channels and the same one again.
        {{{waves, deepLfos}, 10}, {voiceOn(0, 0x181, 5), 4'000}, {{keyOff(0, 0x181, 5)}, 60'000},
         {voiceOn(7, 0x1C9, 3), 5'000}, {{keyOff(7, 0x1C9, 3)}, 33'333}, {voiceOn(0, 0x181, 5), 6'000}},
        // The timers count through the silence (their flags are compared),
        // and writes to silent channels change what the shortcut moves.
        {{{waves, {0x02, 0x40}, {0x03, 0x10}, {0x04, 0x03}}, 20'000},
         {{{0xA2, 0x55}, {0xB2, 0x0D}, {0x22, 0x4F}}, 25'000},
         {{{0x04, 0x80}}, 3'000},
         {voiceOn(2, 0x255, 6), 4'000}},
        // Silent channels 7 and 8 with their frequencies set, then rhythm
        // mode's hi-hat alone: it plays the noise generator and the bits of
        // the cymbal's free-running phase, both moved on by the shortcut.
        {{{waves, {0xA7, 0x38}, {0xB7, 0x09}, {0xA8, 0x71}, {0xB8, 0x0E}, {0x31, 0x21}, {0x51, 0x00},
           {0x71, 0xF0}, {0x91, 0x0F}, {0x35, 0x03}}, 41'017},
         {{{0xBD, 0x21}}, 6'000}},
        // Additive connection: the carrier released at once, the modulator
        // slowly, so the channel is heard with only one operator muted.
        {{voiceOn(3, 0x1B0, 5), 3'000},
         {{{0x88, 0x07}, {0x8B, 0x0F}, {0xC3, 0x01}, keyOff(3, 0x1B0, 5)}, 40'000},
         {voiceOn(3, 0x1B0, 5), 3'000}},
        // A fast release cut while the feedback still rings, then a key-on
        // as a bus write a few samples into a block.
        {{voiceOn(5, 0x3FF, 7, 0xFF), 2'500}, {{keyOff(5, 0x3FF, 7)}, 12'003},
         {voiceOn(5, 0x3FF, 7, 0xFF), 3'000, true}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        uint64_t fastSilent = 0, fullSilent = 0;
        std::vector<uint16_t> fastWords, fullWords;
        const auto fast = renderSteps(cases[i], true, &fastSilent, &fastWords);
        const auto full = renderSteps(cases[i], false, &fullSilent, &fullWords);
        ASSERT_EQ(fast.size(), full.size());
        const auto diff = std::ranges::mismatch(fast, full);
        EXPECT_TRUE(diff.in1 == fast.end()) << "case " << i << ": first differing sample "
                                            << (diff.in1 - fast.begin());
        EXPECT_EQ(fastWords, fullWords) << "case " << i << ": DAC words, status or envelopes";
        EXPECT_GT(fastSilent, 10'000u) << "case " << i << ": the shortcut was taken";
        EXPECT_EQ(fullSilent, 0u);
        EXPECT_GT(peak(fast, fast.size() - 2'000, fast.size()), 1'000) << "case " << i << ": the last note sounds";
    }
}

TEST(Ym3812Ports, AddressThenDataWritesARegister) {
    Ym3812 viaPorts, direct;
    loadCarrierOnly(direct, 3, {});
    keyOn(direct, 3, 600, 4);
    for (auto [reg, val] : std::initializer_list<std::pair<uint8_t, uint8_t>>{
             {0x28, 0x01}, {0x48, 0x3F}, {0x68, 0x00}, {0x88, 0x0F}, {0x2B, 0x21}, {0x4B, 0x00},
             {0x6B, 0xF0}, {0x8B, 0x00}, {0xEB, 0x00}, {0xC3, 0x01}, {0xA3, 600 & 0xFF}, {0xB3, 0x32}}) {
        viaPorts.writeAddress(reg);
        viaPorts.writeData(val);
    }
    EXPECT_EQ(render(viaPorts, 2000), render(direct, 2000));
}

// Writes that wait for the boundary after the next sample keep their order
// and their boundary however many come in one burst (loading nine voices
// is over a hundred writes).
TEST(Ym3812Ports, ALongBurstOfLateWritesLandsTogether) {
    auto burst = [](int padding) {
        Ym3812 chip;
        loadCarrierOnly(chip, 0, {});
        keyOn(chip, 0, 600, 4);
        render(chip, 1000);
        chip.writeRegisterAhead(0x43, 0x30, 0);  // the carrier much softer
        for (int i = 0; i < padding; ++i) chip.writeRegisterAhead(0xC0, 0x01, 0);
        return render(chip, 200);
    };
    EXPECT_EQ(burst(70), burst(10));
    EXPECT_NE(burst(10), [] {
        Ym3812 chip;
        loadCarrierOnly(chip, 0, {});
        keyOn(chip, 0, 600, 4);
        render(chip, 1000);
        return render(chip, 200);
    }()) << "the level write is heard";
}

// A write handed over a sample ahead of its boundary reaches the sample
// before it when its data pulse leads the boundary enough: 84 clocks plus 4
// for each slot the chip takes in before this one, for an operator's level
// and waveform and the tremolo bit of 20-35; the multiplier and the rest of
// 20-35 wait for the boundary however early they came.
TEST(Ym3812Ports, LevelWaveformAndTremoloBitReachTheSampleBeforeBySlot) {
    struct Case {
        const char* what;
        uint8_t reg, value;
        bool early;
    };
    const Case cases[] = {
        {"carrier level, slot 3", 0x43, 0x00, true},
        {"carrier waveform, slot 3", 0xE3, 0x02, true},
        {"carrier tremolo bit, slot 3", 0x23, 0xA1, true},
        {"carrier multiplier, slot 3", 0x23, 0x23, false},
        {"modulator level of channel 8, slot 14", 0x52, 0x00, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int channel = c.reg == 0x52 ? 8 : 0;
        const int slot = c.reg == 0x52 ? 14 : 3;
        auto play = [&](int lead) {
            Ym3812 chip;
            chip.writeRegister(0x01, 0x20);  // waveform select
            chip.writeRegister(0xBD, 0x80);  // deep tremolo
            loadCarrierOnly(chip, channel, {.car40 = 0x10});
            if (channel == 8) {
                // FM, with a sounding modulator whose level moves the carrier's phase.
                for (auto [reg, value] : {std::pair{0x20, 0x21}, {0x40, 0x3F}, {0x60, 0xF0}}) {
                    chip.writeRegister(static_cast<uint8_t>(reg + MOD[8]), static_cast<uint8_t>(value));
                }
                chip.writeRegister(0xC8, 0x00);
            }
            keyOn(chip, channel, 600, 4);
            render(chip, 4000);  // well into the tremolo's cycle
            if (lead >= 0) chip.writeRegisterAhead(c.reg, c.value, static_cast<uint32_t>(lead));
            return render(chip, 3);
        };
        const int threshold = static_cast<int>(Ym3812::STANDARD_LEAD) + std::max(0, 48 - 4 * slot);
        const std::vector<int16_t> none = play(-1), late = play(threshold - 1), early = play(threshold);
        EXPECT_EQ(late[0], none[0]) << "a lead short of the slot's time waits for the boundary";
        EXPECT_NE(late[1], none[1]) << "and then lands";
        if (c.early) EXPECT_NE(early[0], none[0]) << "the slot's time reaches the sample before";
        else EXPECT_EQ(early, late);
    }
}

}  // namespace
}  // namespace qv::platform
