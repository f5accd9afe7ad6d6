// The sample rate converter behind qvtool render --rate, on its own: tones
// in the band come through, what would fold into it does not, and the way
// the input is cut up changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <random>
#include <ranges>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/resampler.h"

namespace qv {
namespace {

constexpr double FM_RATE = 49'716.0;

// A sine: what goes in should come out.
std::vector<int16_t> sine(double hz, double rate, size_t count, double amplitude) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i) {
        s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
    }
    return s;
}

std::vector<int16_t> convert(const std::vector<int16_t>& in, uint32_t rate, size_t chunk = 0, bool wide = true) {
    platform::Resampler r(49'716, rate);
    r.allowWideVectors(wide);
    std::vector<int16_t> out;
    if (chunk == 0) chunk = in.size();
    for (size_t at = 0; at < in.size(); at += chunk) {
        r.push(std::span(in).subspan(at, std::min(chunk, in.size() - at)), out);
    }
    r.finish(platform::Resampler::outputFramesFor(in.size(), 49'716, rate), out);
    return out;
}

// The amplitude of the component at `hz` in s[from, to), through a Hann
// window so a strong tone elsewhere does not leak into it.
double amplitudeAt(const std::vector<int16_t>& s, double hz, double rate, size_t from, size_t to) {
    double re = 0, im = 0, weights = 0;
    for (size_t k = from; k < to; ++k) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(k - from) / double(to - from));
        const double angle = 2 * std::numbers::pi * hz * double(k) / rate;
        re += w * s[k] * std::cos(angle);
        im += w * s[k] * std::sin(angle);
        weights += w;
    }
    return 2 * std::hypot(re, im) / weights;
}

TEST(RenderResampler, KeepsTonesInThePassBand) {
    // 191,999 Hz shares no factor with 49,716 Hz: each output takes the
    // nearest tabled row rather than its own.
    for (const uint32_t rate : {8'000u, 22'050u, 44'100u, 48'000u, 96'000u, 191'999u}) {
        // A low tone, and one just inside the band the filter keeps (the
        // ripple is largest there).
        const double edge = std::min(0.39 * std::min<double>(rate, FM_RATE), 20'000.0);
        for (const auto& [hz, minimumDb] : {std::pair{440.0, 80.0}, std::pair{0.97 * edge, 72.0}}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, tone " + std::to_string(hz));
            const std::vector<int16_t> out = convert(sine(hz, FM_RATE, 49'716, 12'000), rate);
            ASSERT_EQ(out.size(), rate);
            // Away from both ends (silence before, silence after), against the ideal tone.
            const size_t margin = rate / 50;
            double signal = 0, error = 0;
            for (size_t k = margin; k + margin < out.size(); ++k) {
                const double ideal = 12'000 * std::sin(2 * std::numbers::pi * hz * double(k) / rate);
                signal += ideal * ideal;
                error += (out[k] - ideal) * (out[k] - ideal);
            }
            EXPECT_GT(10 * std::log10(signal / error), minimumDb) << "signal to error, dB";
        }
    }
}

TEST(RenderResampler, StopsWhatWouldFoldIntoTheBand) {
    struct Case {
        uint32_t rate;
        double hz;     // the tone put in
        double alias;  // where what gets through of it lands
    };
    const Case cases[] = {
        // Tones the output rate cannot carry.
        {8'000, 5'000, 3'000},
        {22'050, 14'000, 8'050},
        // The input's image of a tone (at 49,716 Hz minus it) that would
        // fold back below half the output rate.
        {44'100, 12'000, 44'100 - (FM_RATE - 12'000)},
        {48'000, 12'000, 48'000 - (FM_RATE - 12'000)},
        {48'000, 18'000, 48'000 - (FM_RATE - 18'000)},
        {96'000, 18'000, FM_RATE - 18'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, tone " + std::to_string(c.hz));
        const std::vector<int16_t> out = convert(sine(c.hz, FM_RATE, 49'716, 12'000), c.rate);
        const size_t margin = c.rate / 50;
        const double left = amplitudeAt(out, c.alias, c.rate, margin, out.size() - margin);
        EXPECT_LT(20 * std::log10(std::max(left, 1e-9) / 12'000), -80.0) << "dB";
    }
}

// Where a tone of `hz` is in s[from, to), in output samples behind the
// ideal sine at `rate` (through a Hann window).
double delayOf(const std::vector<int16_t>& s, double hz, double rate, size_t from, size_t to) {
    double re = 0, im = 0;
    for (size_t k = from; k < to; ++k) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(k - from) / double(to - from));
        const double angle = 2 * std::numbers::pi * hz * double(k) / rate;
        re += w * s[k] * std::sin(angle);
        im += w * s[k] * std::cos(angle);
    }
    // s ~ sin(angle - phi): re ~ cos(phi), im ~ -sin(phi).
    return std::atan2(-im, re) / (2 * std::numbers::pi * hz) * rate;
}

TEST(RenderResampler, FollowsTheChipsExactRateWithoutDrift) {
    // The chip makes a sample every 24 timer clocks: 1,193,182 / 24 Hz, not
    // 49,716. A tone made at that rate and converted with the rate as that
    // fraction keeps its place against the ideal tone over a minute; taken
    // as 49,716 Hz it slips by 1.7 ppm, 4.8 samples at 48 kHz.
    constexpr double EXACT = 1'193'182.0 / 24.0;
    constexpr double HZ = 1'000;
    const std::vector<int16_t> in = sine(HZ, EXACT, static_cast<size_t>(60 * EXACT), 12'000);
    for (const bool exact : {true, false}) {
        SCOPED_TRACE(exact ? "as the fraction" : "as 49,716 Hz");
        platform::Resampler r = exact ? platform::Resampler(1'193'182, 24, 48'000) : platform::Resampler(49'716, 48'000);
        std::vector<int16_t> out;
        for (size_t at = 0; at < in.size(); at += 4'096) r.push(std::span(in).subspan(at, std::min<size_t>(4'096, in.size() - at)), out);
        ASSERT_GT(out.size(), 59u * 48'000);
        const double start = delayOf(out, HZ, 48'000, 4'800, 9'600);
        const double end = delayOf(out, HZ, 48'000, 58 * 48'000, 58 * 48'000 + 4'800);
        if (exact) {
            EXPECT_NEAR(start, 0.0, 0.01) << "output samples";
            EXPECT_NEAR(end - start, 0.0, 0.01) << "output samples of drift";
        } else {
            EXPECT_NEAR(end - start, -58 * 48'000 * (49'716 / EXACT - 1), 0.01) << "output samples of drift";
        }
    }
}

TEST(RenderResampler, ChunkingDoesNotChangeTheOutput) {
    std::vector<int16_t> noise(20'000);
    std::mt19937 rng(7);
    for (auto& s : noise) s = static_cast<int16_t>(int(rng() % 40'000) - 20'000);
    // Outputs made in groups (44.1 and 48 kHz, and twice the chip rate,
    // where the group's lanes step back) and one at a time (the others).
    for (uint32_t rate : {8'000u, 44'100u, 48'000u, 99'432u, 191'999u}) {
        SCOPED_TRACE(rate);
        const std::vector<int16_t> whole = convert(noise, rate);
        EXPECT_EQ(whole.size(), platform::Resampler::outputFramesFor(noise.size(), 49'716, rate));
        EXPECT_EQ(convert(noise, rate, 1), whole);
        EXPECT_EQ(convert(noise, rate, 997), whole);
    }
}

// Grouped outputs made with eight-lane vectors, with four-lane ones, and
// one at a time (where the input is cut short of a group) are the same
// samples. A full-scale square wave rings beyond the 16-bit range next to
// its edges: that is clamped, not wrapped round.
TEST(RenderResampler, VectorWidthsAgreeAndFullScaleClamps) {
    constexpr size_t HALF_PERIOD = 200;  // input samples, about 124 Hz
    std::vector<int16_t> in(10'000);
    std::mt19937 rng(11);
    for (auto& s : in) s = static_cast<int16_t>(int(rng() % 65'536) - 32'768);
    const size_t squareFrom = in.size();
    for (size_t i = 0; i < 20 * HALF_PERIOD; ++i) in.push_back(i / HALF_PERIOD % 2 == 0 ? 32'767 : -32'768);
    for (uint32_t rate : {44'100u, 48'000u, 96'000u, 99'432u}) {
        SCOPED_TRACE(rate);
        const std::vector<int16_t> wide = convert(in, rate);
        EXPECT_EQ(convert(in, rate, 0, false), wide);
        EXPECT_EQ(convert(in, rate, 1, false), wide);
        int clampedHigh = 0, clampedLow = 0;
        for (size_t k = 0; k < wide.size(); ++k) {
            // The input sample at this output's time, and how far it is from an edge.
            const double t = double(k) * FM_RATE / rate;
            if (t < double(squareFrom + HALF_PERIOD) || t + HALF_PERIOD > double(in.size())) continue;
            const double into = std::fmod(t - double(squareFrom), HALF_PERIOD);
            if (std::min(into, HALF_PERIOD - into) < 30) continue;
            const bool high = in[static_cast<size_t>(t)] > 0;
            EXPECT_EQ(wide[k] > 0, high) << "output " << k;
            if (std::min(into, HALF_PERIOD - into) > 60) {
                EXPECT_GT(std::abs(int(wide[k])), 32'000) << "output " << k;
            }
        }
        for (size_t k = 0; k < wide.size(); ++k) {
            clampedHigh += wide[k] == 32'767;
            clampedLow += wide[k] == -32'768;
        }
        EXPECT_GT(clampedHigh, 0);
        EXPECT_GT(clampedLow, 0);
    }
}

// The filter as rounded to 16 bits, recovered tap by tap at the two
// common rates: an impulse of -32768 comes out as minus one coefficient
// exactly (a sum scaled by 2^15, with nothing left to round). Its response
// against a constant's must ripple under 0.01 dB in the pass band and stay
// 75 dB down over the first 25 kHz of the stop band, where the window's
// highest side lobes are.
TEST(RenderResampler, RoundedFilterKeepsItsDepth) {
    for (const uint32_t rate : {44'100u, 48'000u}) {
        SCOPED_TRACE(rate);
        const uint32_t in = 49'716;
        const platform::Resampler probe(in, rate);
        const auto rows = static_cast<int64_t>(probe.phases());  // each output its own: rate / gcd
        const auto step = static_cast<int64_t>(in / std::gcd(in, rate));
        const auto taps = static_cast<int64_t>(probe.taps());
        ASSERT_EQ(rows, static_cast<int64_t>(rate / std::gcd(in, rate)));
        // Offsets of an input sample from an output's time, in 1 / rows of a
        // sample, from -taps to +taps samples.
        std::vector<int> taken(static_cast<size_t>(4 * taps * rows + 1), INT32_MIN);
        // Impulses further apart than a row's reach; as the spacing shares no
        // factor with the input samples of a period of rows (1,381 and 4,143),
        // over that many periods they meet every row at every tap.
        constexpr int64_t SPACING = 65, FIRST = 100;
        ASSERT_EQ(std::gcd(step, SPACING), 1);
        const int64_t length = (SPACING + 2) * step;
        std::vector<int16_t> impulses(static_cast<size_t>(length), 0);
        for (int64_t n = FIRST; n < length; n += SPACING) impulses[static_cast<size_t>(n)] = -32'768;
        const std::vector<int16_t> out = convert(impulses, rate);
        for (int64_t k = 0; k < static_cast<int64_t>(out.size()); ++k) {
            const int64_t time = k * step;  // in 1 / rows of an input sample
            if (time / rows < FIRST + taps || time / rows + taps + SPACING > length) continue;
            // The one impulse within reach of this output.
            const int64_t n = FIRST + (time / rows - FIRST + SPACING / 2) / SPACING * SPACING;
            const int64_t d = n * rows - time + 2 * taps * rows;
            ASSERT_GE(d, 0);
            ASSERT_LT(d, static_cast<int64_t>(taken.size()));
            int& c = taken[static_cast<size_t>(d)];
            ASSERT_TRUE(c == INT32_MIN || c == -out[static_cast<size_t>(k)]) << "output " << k;
            c = -out[static_cast<size_t>(k)];
        }
        int64_t sum = 0;
        for (int& c : taken) {
            if (c == INT32_MIN) c = 0;  // never met an impulse: beyond every row
            sum += c;
        }
        // Only the span the rows cover is summed over below.
        const auto nonzero = [](int c) { return c != 0; };
        const std::span<const int> filter(std::ranges::find_if(taken, nonzero),
                                          std::ranges::find_if(taken | std::views::reverse, nonzero).base());
        EXPECT_EQ(sum, rows * 32'768) << "every row sums to one";
        // |H(f)| / H(0), the taps at 1 / rows of the input's sample time
        // (a rotating phasor, in plain doubles: this is the test's bulk).
        auto gain = [&](double hz) {
            const double turn = -2 * std::numbers::pi * hz / (double(in) * double(rows));
            const double stepRe = std::cos(turn), stepIm = std::sin(turn);
            double re = 1, im = 0, totalRe = 0, totalIm = 0;
            for (const int c : filter) {
                totalRe += c * re;
                totalIm += c * im;
                const double next = re * stepRe - im * stepIm;
                im = re * stepIm + im * stepRe;
                re = next;
            }
            return std::hypot(totalRe, totalIm) / double(sum);
        };
        const double lower = std::min<double>(in, rate), pass = 0.39 * lower, stop = lower - pass;
        double low = 1, high = 1, worst = 0;
        for (double hz = 0; hz <= pass; hz += 200) {
            low = std::min(low, gain(hz));
            high = std::max(high, gain(hz));
        }
        for (double hz = stop; hz <= stop + 25'000; hz += 100) worst = std::max(worst, gain(hz));

        EXPECT_LT(20 * std::log10(high / low), 0.01) << "pass band ripple, dB";
        EXPECT_LT(20 * std::log10(worst), -75.0) << "stop band, dB";
    }
}

}  // namespace
}  // namespace qv
