// The converter's shortcut for silence against its filter: the same output,
// sample for sample, whatever follows the silence and however the input is
// cut into pieces.

#include "platform/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qv::platform {
namespace {

// Noise, then silence broken by a single click, a tone, and a long silence:
// the shortcut must stop exactly where a nonzero sample enters an output's
// span and resume once it has left.
std::vector<int16_t> silenceWithEvents() {
    std::vector<int16_t> in;
    uint32_t seed = 12345;
    for (int i = 0; i < 3'000; ++i) {
        seed = seed * 1'103'515'245u + 12'345u;
        in.push_back(static_cast<int16_t>(seed >> 16));
    }
    in.resize(in.size() + 20'000, 0);
    in.push_back(-32768);
    in.resize(in.size() + 9'001, 0);
    for (int i = 0; i < 2'000; ++i) in.push_back(static_cast<int16_t>(std::lround(9'000 * std::sin(i * 0.3))));
    in.resize(in.size() + 30'000, 0);
    return in;
}

// In uneven pieces, or one sample at a time (then the shortcut is weighed
// at every input position, the edges of the silence included).
std::vector<int16_t> convert(uint32_t rate, const std::vector<int16_t>& in, bool shortcut, bool singly,
                             uint64_t* silent) {
    Resampler r(49'716, rate);
    r.allowSilentRuns(shortcut);
    std::vector<int16_t> out;
    static constexpr size_t PIECES[] = {256, 1, 77, 512, 3, 1'000, 256, 255};
    size_t at = 0;
    for (size_t p = 0; at < in.size(); ++p) {
        const size_t n = singly ? 1 : std::min(PIECES[p % std::size(PIECES)], in.size() - at);
        r.push(std::span(in).subspan(at, n), out);
        at += n;
    }
    r.finish(Resampler::outputFramesFor(in.size(), 49'716, rate), out);
    *silent = r.silentOutputs();
    return out;
}

TEST(ResamplerSilence, ShortcutGivesTheFiltersOutputAtEveryRate) {
    const auto in = silenceWithEvents();
    // Grouped outputs (44.1, 48, 96 kHz), single outputs with exact rows,
    // and nearest rows (a ratio with many fractions).
    bool nearestRows = false;
    for (const uint32_t rate : {44'100u, 48'000u, 96'000u, 22'050u, 8'000u, 44'056u}) {
        for (const bool singly : {false, true}) {
            uint64_t fastSilent = 0, fullSilent = 0;
            const auto fast = convert(rate, in, true, singly, &fastSilent);
            const auto full = convert(rate, in, false, singly, &fullSilent);
            ASSERT_EQ(fast.size(), full.size()) << rate;
            const auto diff = std::ranges::mismatch(fast, full);
            EXPECT_TRUE(diff.in1 == fast.end())
                << rate << " Hz" << (singly ? ", singly" : "") << ": first differing output " << (diff.in1 - fast.begin());
            EXPECT_GT(fastSilent, fast.size() / 2) << rate << " Hz: the shortcut was taken";
            EXPECT_EQ(fullSilent, 0u);
            EXPECT_NE(std::ranges::count(fast, int16_t{0}), static_cast<std::ptrdiff_t>(fast.size())) << rate;
        }
        nearestRows = nearestRows || std::isfinite(Resampler(49'716, rate).phaseErrorDb());
    }
    EXPECT_TRUE(nearestRows) << "one rate takes the nearest-row path";
}

}  // namespace
}  // namespace qv::platform
