#include "platform/resampler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

#include <immintrin.h>

namespace qv::platform {

namespace {

constexpr double PI = 3.14159265358979323846;
// The least stopband depth the filter is designed for; the tap count is
// rounded up to whole vectors, and the spare length deepens it further.
constexpr double STOPBAND_DB = 75.0;
// The pass band ends at this fraction of the lower rate (at most 20 kHz)
// and the stopband starts as far above the lower rate's half as the pass
// band ends below it: whatever the filter lets through in between folds
// back only above the pass band, into the top few kilohertz.
constexpr double PASS_FRACTION = 0.39;
constexpr double PASS_LIMIT_HZ = 20'000.0;
constexpr size_t LANES = 8;  // row width granule: two vector registers
// The tap count of float rows at 44.1 and 48 kHz, which gets a loop of its
// own.
constexpr size_t COMMON_TAPS = 24;
constexpr uint64_t GROUP = 8;                     // outputs made side by side
// A row's entries for a window `width` samples wide: an odd width leaves
// one end of each row zero, so rows keep an even count.
constexpr size_t tapsFor(size_t width) { return width + width % 2; }
constexpr size_t MAX_GROUP_TABLE = 2 << 20;       // bytes
// Grouped rows are scaled by 2^15 where the sums allow (each row sums to
// that exactly).
constexpr int COEF_SHIFT = 15;
// Consumed input is dropped in batches of at least this many samples: what
// is left to move is only a filter's reach, and a small buffer leaves more
// of the cache to the coefficients.
constexpr size_t COMPACT_AFTER = 1'024;

// Four floats the compiler keeps in one vector register (GCC and Clang, on
// every target); the dot products are written with them because at -O2 the
// optimiser does not vectorise a float reduction by itself (it may not
// reorder the additions).
using Lanes = float __attribute__((vector_size(16)));

Lanes load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

using Ints = int32_t __attribute__((vector_size(16)));

// A row times the input, eight taps a step in two independent sums, left
// as four partial sums. TAPS fixes the length at compile time for the
// common design, or is 0 for any multiple of 8.
template <size_t TAPS>
[[gnu::always_inline]] inline Lanes dot(const float* x, const float* h, size_t taps) {
    const size_t n = TAPS != 0 ? TAPS : taps;
    Lanes lo = load(x) * load(h), hi = load(x + 4) * load(h + 4);
    for (size_t i = 8; i < n; i += 8) {
        lo += load(x + i) * load(h + i);
        hi += load(x + i + 4) * load(h + i + 4);
    }
    return lo + hi;
}

// The partial sums added up, in one fixed order. reduce4 does four at a
// time, one per lane, in the same order, so it gives the same floats.
float reduce(Lanes s) { return (s[0] + s[2]) + (s[1] + s[3]); }

Lanes reduce4(Lanes a, Lanes b, Lanes c, Lanes d) {
    const Lanes ab = __builtin_shufflevector(a, b, 0, 1, 4, 5) + __builtin_shufflevector(a, b, 2, 3, 6, 7);
    const Lanes cd = __builtin_shufflevector(c, d, 0, 1, 4, 5) + __builtin_shufflevector(c, d, 2, 3, 6, 7);
    return __builtin_shufflevector(ab, cd, 0, 2, 4, 6) + __builtin_shufflevector(ab, cd, 1, 3, 5, 7);
}

// Clamped and rounded half away from zero, without a branch on the sign
// (music changes sign too often for the predictor) and without the
// library's rounding call.
int16_t toSample(float v) {
    v = std::min(std::max(v, -32768.0f), 32767.0f);
    return static_cast<int16_t>(static_cast<int32_t>(v + std::copysign(0.5f, v)));
}

// The same for four at once.
void toSamples(Lanes v, int16_t* out) {
    const Lanes low = {-32768.0f, -32768.0f, -32768.0f, -32768.0f};
    const Lanes high = {32767.0f, 32767.0f, 32767.0f, 32767.0f};
    v = v > low ? v : low;  // the forms of the vector max and min
    v = v < high ? v : high;
    const Ints sign = std::bit_cast<Ints>(v) & static_cast<int32_t>(0x80000000u);
    const Lanes half = std::bit_cast<Lanes>(sign | std::bit_cast<int32_t>(0.5f));
    using Shorts = int16_t __attribute__((vector_size(8)));
    const Shorts whole = __builtin_convertvector(__builtin_convertvector(v + half, Ints), Shorts);
    std::memcpy(out, &whole, sizeof whole);
}

// Whole groups of outputs, from group `g` on, while they lie before `stop`
// and their input is held. `from` is where output k's row would start in
// the input held without its lane's step back.
struct GroupRun {
    const uint32_t* held;    // the input as pairs
    const int16_t* coefs;    // `columns` columns a group
    const int16_t* laneBack;
    const int32_t* step;     // from one group's first input read to the next's
    int16_t* out;  // indexed by output number
    size_t groups, columns;
    uint64_t k, stop;
    int64_t from, size;
    uint64_t g;
    int shift;
};

// A sum of products scaled back to a sample: rounded (half up), then
// clamped, as the vector pack instructions clamp.
int16_t toSample(int32_t sum, int shift) {
    const int32_t v = (sum + (int32_t{1} << (shift - 1))) >> shift;
    return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
}

// Walks the groups, handing each one's input, coefficients and outputs to
// `make`. The run is worked on in locals: the vector stores may alias
// anything, so fields of `r` would be reloaded after every one.
template <typename Make>
[[gnu::always_inline]] inline void walkGroups(GroupRun& r, Make make) {
    const uint32_t* held = r.held;
    const int32_t* step = r.step;
    int16_t* out = r.out;
    const uint64_t groups = r.groups, stop = r.stop;
    const size_t columns = r.columns;
    // The last first read whose group still has all its input.
    const int64_t last = r.size - static_cast<int64_t>(GROUP - 1 + columns);
    const int16_t* first = r.coefs;
    uint64_t k = r.k, g = r.g;
    const int16_t* coefs = first + g * columns * GROUP;
    int64_t from = r.from - r.laneBack[g * GROUP];
    while (k + GROUP <= stop && from <= last) {
        make(held + from, coefs, out + k);
        k += GROUP;
        from += step[g];
        coefs += columns * GROUP;
        if (++g == groups) [[unlikely]] {
            g = 0;
            coefs = first;
        }
    }
    r.k = k;
    r.g = g;
    r.from = from + r.laneBack[g * GROUP];
}

// Lane l's 32 bits of a pair column hold its two inputs; those of the
// coefficients its two coefficients: one multiply-add makes both taps.
// Integer sums, so the order they are added in changes nothing and every
// path gives the same samples. COLUMNS fixes the count at compile time for
// the common design (the loop is then unrolled, with no exit to predict),
// or is 0 for any even count.
template <size_t COLUMNS>
struct NarrowGroup {
    size_t columns;
    __m128i round, shift;
    static __m128i pairs(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    void operator()(const uint32_t* x, const int16_t* c, int16_t* out) const {
        const size_t n = COLUMNS != 0 ? COLUMNS : columns;
        __m128i lo = _mm_madd_epi16(pairs(x), pairs(c)), hi = _mm_madd_epi16(pairs(x + 4), pairs(c + 8));
#pragma GCC unroll 16
        for (size_t j = 1; j < n / 2; ++j) {
            lo = _mm_add_epi32(lo, _mm_madd_epi16(pairs(x + 2 * j), pairs(c + 16 * j)));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(pairs(x + 2 * j + 4), pairs(c + 16 * j + 8)));
        }
        lo = _mm_sra_epi32(_mm_add_epi32(lo, round), shift);
        hi = _mm_sra_epi32(_mm_add_epi32(hi, round), shift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(lo, hi));
    }
};

template <size_t COLUMNS>
void runGroups(GroupRun& r) {
    walkGroups(r, NarrowGroup<COLUMNS>{r.columns, _mm_set1_epi32(int32_t{1} << (r.shift - 1)), _mm_cvtsi32_si128(r.shift)});
}

// The same with all eight lanes in one AVX2 register, where the processor
// has them.
template <size_t COLUMNS>
struct WideGroup {
    size_t columns;
    int shift;
    [[gnu::target("avx2"), gnu::always_inline]] static __m256i pairs(const void* p) {
        return _mm256_loadu_si256(static_cast<const __m256i*>(p));
    }
    [[gnu::target("avx2")]] void operator()(const uint32_t* x, const int16_t* c, int16_t* out) const {
        const size_t n = COLUMNS != 0 ? COLUMNS : columns;
        const __m256i round = _mm256_set1_epi32(int32_t{1} << (shift - 1));
        __m256i sum = _mm256_madd_epi16(pairs(x), pairs(c));
#pragma GCC unroll 16
        for (size_t j = 1; j < n / 2; ++j) {
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pairs(x + 2 * j), pairs(c + 16 * j)));
        }
        sum = _mm256_sra_epi32(_mm256_add_epi32(sum, round), _mm_cvtsi32_si128(shift));
        const __m128i samples = _mm_packs_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), samples);
    }
};

// Flattened: the walk is built for any processor, so the AVX2 step can be
// inlined only once the walk is inlined here.
template <size_t COLUMNS>
[[gnu::target("avx2"), gnu::flatten]] void runGroupsWide(GroupRun& r) {
    walkGroups(r, WideGroup<COLUMNS>{r.columns, r.shift});
}

// The same run with every input known to be silence: the same outputs
// and the same steps, all zero.
void runGroupsSilent(GroupRun& r) {
    walkGroups(r, [](const uint32_t*, const int16_t*, int16_t* out) { std::fill_n(out, GROUP, int16_t{0}); });
}

template <size_t COLUMNS>
void runGroupsOf(GroupRun& r, bool wide) {
    if (wide) {
        runGroupsWide<COLUMNS>(r);
    } else {
        runGroups<COLUMNS>(r);
    }
}

// The designs at 48 and 44.1 kHz (24 and 26 columns) get loops of a fixed
// length.
void runAnyGroups(GroupRun& r, bool wide) {
    switch (r.columns) {
    case 24: return runGroupsOf<24>(r, wide);
    case 26: return runGroupsOf<26>(r, wide);
    default: return runGroupsOf<0>(r, wide);
    }
}

}  // namespace

uint64_t Resampler::outputFramesFor(uint64_t inputFrames, uint32_t inputRate, uint32_t outputRate) {
    return (inputFrames * outputRate + inputRate / 2) / inputRate;
}

// The Kaiser-windowed sinc, row by row. Thousands of rows are designed at
// construction, so the sines come by angle addition from one per row, and
// the window's Bessel series is summed for all taps of a row side by side
// (independent sums, where one at a time is a chain of dependent steps).
// The window is `width` input samples wide, centred on the output; a row
// holds `taps` entries (taps - 1 <= width <= taps), so an odd width leaves
// one end of each row zero: the left end once the output is half a sample
// or more past entry lead - 1, else the right.
struct Resampler::Design {
    Design(double cutoff, double beta, size_t taps, size_t width)
        : cutoff_(cutoff), halfWidth_(double(width) / 2.0), taps_(taps), lead_(taps / 2),
          sinStep_(taps), cosStep_(taps), q_((taps + 3) / 4 * 4, -1.0), window_(q_.size()) {
        const double angle = PI * 2.0 * cutoff;  // per tap
        for (size_t i = 0; i < taps; ++i) {
            sinStep_[i] = std::sin(angle * double(i));
            cosStep_[i] = std::cos(angle * double(i));
        }
        // I0(x) = sum over k of (x^2 / 4)^k / (k!)^2: as many terms as the
        // largest argument, beta, needs.
        const double most = beta * beta / 4.0;
        beta2_ = beta * beta;
        double term = 1.0, sum = 1.0;
        for (terms_ = 1; terms_ < inverseSquares_.size(); ++terms_) {
            inverseSquares_[terms_] = 1.0 / (double(terms_) * double(terms_));
            if (term <= sum * 1e-17) break;
            term *= most * inverseSquares_[terms_];
            sum += term;
        }
    }

    // The row for an output `phase` (0 to 1) of a sample after entry
    // lead - 1, summing to 1, so each row passes a constant exactly and no
    // fraction adds a ripple.
    void row(double phase, std::span<double> h) {
        const double start = -(double(lead_ - 1) + phase);  // d at tap 0
        const double angle = PI * 2.0 * cutoff_ * start;
        const double sinStart = std::sin(angle), cosStart = std::cos(angle);
        for (size_t i = 0; i < taps_; ++i) {
            const double r = (double(i) + start) / halfWidth_;
            q_[i] = std::fabs(r) < 1.0 ? beta2_ * (1.0 - r * r) / 4.0 : -1.0;
        }
        // Four taps at a time (q_ is padded to a multiple of 4), in two
        // vectors of two, the terms kept in registers.
        using Doubles = double __attribute__((vector_size(16)));
        for (size_t i = 0; i < taps_; i += 4) {
            Doubles q0, q1, term0 = Doubles{} + 1.0, term1 = term0, window0 = term0, window1 = term0;
            std::memcpy(&q0, &q_[i], sizeof q0);
            std::memcpy(&q1, &q_[i + 2], sizeof q1);
            for (size_t k = 1; k < terms_; ++k) {
                term0 *= q0 * inverseSquares_[k];
                term1 *= q1 * inverseSquares_[k];
                window0 += term0;
                window1 += term1;
            }
            std::memcpy(&window_[i], &window0, sizeof window0);
            std::memcpy(&window_[i + 2], &window1, sizeof window1);
        }
        double sum = 0.0;
        for (size_t i = 0; i < taps_; ++i) {
            h[i] = 0.0;
            if (q_[i] < 0.0) continue;  // outside the window
            const double d = double(i) - double(lead_ - 1) - phase;
            const double x = PI * 2.0 * cutoff_ * d;
            const double sine = sinStart * cosStep_[i] + cosStart * sinStep_[i];
            const double sinc = d == 0.0 ? 1.0 : sine / x;
            h[i] = sinc * window_[i];
            sum += h[i];
        }
        // The sinc's and the window's constant factors would cancel here,
        // so they were left out.
        const double unit = 1.0 / sum;
        for (double& v : h) v *= unit;
    }

private:
    double cutoff_, halfWidth_, beta2_ = 0;
    size_t taps_, lead_, terms_ = 0;
    std::array<double, 64> inverseSquares_{};
    std::vector<double> sinStep_, cosStep_, q_, window_;
};

Resampler::Resampler(uint64_t inputNumerator, uint32_t inputDenominator, uint32_t outputRate)
    : inputRate_(static_cast<uint32_t>((inputNumerator + inputDenominator / 2) / inputDenominator)),
      outputRate_(outputRate) {
    const uint64_t outputUnits = uint64_t{inputDenominator} * outputRate;
    const uint64_t g = std::gcd(inputNumerator, outputUnits);
    step_ = inputNumerator / g;
    slots_ = outputUnits / g;

    const double inputRate = double(inputNumerator) / double(inputDenominator);
    const double lower = std::min<double>(inputRate, outputRate);
    const double pass = std::min(PASS_FRACTION * lower, PASS_LIMIT_HZ);
    const double stop = lower - pass;
    const double cutoff = (pass + stop) / 2.0 / inputRate;  // cycles per input sample
    const double transition = 2.0 * PI * (stop - pass) / inputRate;  // radians per input sample

    // One row per output fraction. When the ratio has few distinct
    // fractions (1,225 for 44.1 kHz, 4,000 for 48 kHz) each gets its exact
    // row. Otherwise each output takes the nearest of `phases_` rows: its
    // time is then off by up to 1 / (2 phases_) of a sample, which moves a
    // tone at the pass band's edge (f cycles per sample) by at most
    // pi f / phases_ of its amplitude; enough rows keep that below the
    // stopband target.
    const double rowsForDepth = std::ceil(PI * pass / inputRate * std::pow(10.0, STOPBAND_DB / 20.0));
    phases_ = slots_ <= rowsForDepth ? slots_ : static_cast<size_t>(rowsForDepth);
    // slot -> row as (slot * rowScale_ + 2^31) >> 32: the identity for
    // exact rows, else the nearest row to slot / slots_.
    rowScale_ = phases_ == slots_ ? uint64_t{1} << 32 : (uint64_t(phases_) << 32) / slots_;
    phaseErrorDb_ = phases_ == slots_ ? -INFINITY : 20.0 * std::log10(PI * pass / inputRate / double(phases_));

    // Kaiser's rule gives the window's length for the depth. A window
    // `width` samples wide, centred anywhere between two input samples,
    // covers `width` of them. Float rows take that length rounded up to
    // whole vectors; groups of integer rows, the most their columns hold
    // (see groupWidth). Either way the window is widened to fill them: the
    // depth is then what the full width buys at this transition.
    const auto length = static_cast<size_t>(std::ceil((STOPBAND_DB - 7.95) / (2.285 * transition)));
    auto designFor = [&](size_t width) {
        taps_ = tapsFor(width);
        lead_ = taps_ / 2;  // entry lead_ - 1 of a row meets the input sample at base_
        stopbandDb_ = 7.95 + 2.285 * transition * double(width);
        return Design(cutoff, 0.1102 * (stopbandDb_ - 8.7), taps_, width);
    };
    bool grouped = false;
    if (phases_ == slots_) {
        if (const size_t width = groupWidth(length); width != 0) {
            Design design = designFor(width);
            grouped = planGroups(design);
        }
    }
    if (!grouped) {
        Design design = designFor((length + LANES - 1) / LANES * LANES);
        fillRows(design);
    }
    wideAvailable_ = groups_ != 0 && __builtin_cpu_supports("avx2");
    wide_ = wideAvailable_;

    // The samples before the first are silence (as far back as any lane
    // of a group reaches).
    const int64_t furthest = laneBack_.empty() ? 0 : *std::max_element(laneBack_.begin(), laneBack_.end());
    const auto back = static_cast<size_t>(std::max<int64_t>(0, static_cast<int64_t>(lead_) - 1 + furthest));
    if (groups_ != 0) {
        pairs_.assign(back, 0);
    } else {
        input_.assign(back, 0.0f);
    }
    heldSize_ = back;
    inputStart_ = -static_cast<int64_t>(back);
    zeroTail_ = back;
    reachBack_ = back;
}

void Resampler::fillRows(Design& design) {
    // Rows start on a cache line boundary (taps_ is a multiple of 8 floats);
    // the storage is over-allocated by one line to allow for that.
    constexpr size_t LINE = 64 / sizeof(float);
    rowStorage_.assign((phases_ + 1) * taps_ + LINE, 0.0f);
    const auto address = reinterpret_cast<uintptr_t>(rowStorage_.data());
    rowOffset_ = ((LINE * sizeof(float) - address % (LINE * sizeof(float))) % (LINE * sizeof(float))) / sizeof(float);
    float* rows = rowStorage_.data() + rowOffset_;
    std::vector<double> h(taps_);
    for (size_t p = 0; p <= phases_; ++p) {
        design.row(double(p) / double(phases_), h);
        for (size_t i = 0; i < taps_; ++i) rows[p * taps_ + i] = static_cast<float>(h[i]);
    }
}

namespace {

// A row rounded to whole multiples of 2^-shift, still summing to exactly
// one: what the rounding leaves over goes to the coefficients it moved
// furthest the other way. False when the row does not fit: a coefficient
// beyond 16 bits, or a sum of products with the rounding beyond 32 for
// some input.
bool quantise(std::span<const double> h, int shift, std::span<int16_t> q) {
    const double scale = std::ldexp(1.0, shift);
    int64_t total = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        const long v = std::lround(h[i] * scale);
        if (v < -32'767 || v > 32'767) return false;
        q[i] = static_cast<int16_t>(v);
        total += v;
    }
    for (int64_t left = (int64_t{1} << shift) - total; left != 0;) {
        const int sign = left > 0 ? 1 : -1;
        size_t best = 0;
        for (size_t i = 1; i < h.size(); ++i) {
            if (sign * (h[i] * scale - q[i]) > sign * (h[best] * scale - q[best])) best = i;
        }
        if (std::abs(q[best] + sign) > 32'767) return false;
        q[best] = static_cast<int16_t>(q[best] + sign);
        left -= sign;
    }
    int64_t reach = 0;  // the largest sum of products any input can give
    for (const int16_t c : q) reach += int64_t{std::abs(c)} * 32'768;
    return reach + (int64_t{1} << (shift - 1)) <= INT32_MAX;
}

}  // namespace

// Where output k sits, relative to output 0: input sample baseOf(k), and
// the fraction slotOf(k) / slots_ of a sample past it.
int64_t Resampler::baseOf(uint64_t k) const { return static_cast<int64_t>(k * step_ / slots_); }
uint64_t Resampler::slotOf(uint64_t k) const { return k * step_ % slots_; }

// A group's lanes read the input one sample apart; lane l's row starts
// baseOf(k) - baseOf(first) - l samples further on, which over eight
// lanes grows by at most a sample or two. A group's columns span every
// lane's nonzero entries, in whole pairs, and every group has as many as
// the widest. Of the window widths from `length` on, this takes the widest
// that needs no more columns than any: an odd width, whose rows each leave
// out one end, can fill what an even one leaves over. 0 when even the
// narrowest would make too big a table.
size_t Resampler::groupWidth(size_t length) const {
    const uint64_t groups = slots_ / std::gcd<uint64_t>(slots_, GROUP);
    auto columnsFor = [&](size_t width) {
        const auto taps = static_cast<int64_t>(tapsFor(width));
        const int64_t lead = taps / 2;
        const auto w = static_cast<int64_t>(width), slots = static_cast<int64_t>(slots_);
        // Entry i is inside the window when |i - (lead - 1) - slot / slots|
        // < width / 2, in integers.
        auto inside = [&](int64_t i, int64_t slot) {
            const int64_t d = 2 * slots * (i - lead + 1) - 2 * slot;
            return d < w * slots && -d < w * slots;
        };
        int64_t widest = 0;
        for (uint64_t g = 0; g < groups; ++g) {
            int64_t low = INT64_MAX, high = INT64_MIN;
            for (uint64_t l = 0; l < GROUP; ++l) {
                const uint64_t k = g * GROUP + l;
                const auto slot = static_cast<int64_t>(slotOf(k));
                const int64_t shift = baseOf(k) - baseOf(g * GROUP) - static_cast<int64_t>(l);
                int64_t first = 0, last = taps - 1;
                while (!inside(first, slot)) ++first;
                while (!inside(last, slot)) --last;
                low = std::min(low, shift + first);
                high = std::max(high, shift + last);
            }
            widest = std::max(widest, high - low + 1);
        }
        return static_cast<size_t>(widest + 1) / 2 * 2;
    };
    const size_t fewest = std::min(columnsFor(length), columnsFor(length + 1));
    if (groups * fewest * GROUP * sizeof(int16_t) > MAX_GROUP_TABLE) return 0;
    size_t width = length;
    while (columnsFor(width + 1) <= fewest) ++width;
    return width;
}

bool Resampler::planGroups(Design& design) {
    const uint64_t groups = slots_ / std::gcd<uint64_t>(slots_, GROUP);

    // The rows, rounded. Row P - s is row s backwards (its output lies as
    // far before entry lead_ as row s's after entry lead_ - 1), so only
    // half are designed. The scale is the largest that keeps every sum of
    // a row's products, rounding included, within 32 bits for any input.
    // Only the window's entries are rounded: those outside stay zero, so
    // the columns a row needs are known from the design.
    const size_t P = phases_;
    std::vector<int16_t> rounded(P * taps_);
    std::vector<double> h(taps_);
    auto roundRows = [&](int shift) {
        std::fill(rounded.begin(), rounded.end(), int16_t{0});
        for (size_t s = 0; s <= P / 2; ++s) {
            design.row(double(s) / double(P), h);
            const auto nonzero = [](double v) { return v != 0.0; };
            const auto first = static_cast<size_t>(std::find_if(h.begin(), h.end(), nonzero) - h.begin());
            const auto end = static_cast<size_t>(std::find_if(h.rbegin(), h.rend(), nonzero).base() - h.begin());
            const std::span<int16_t> q(rounded.data() + s * taps_, taps_);
            if (!quantise(std::span(h).subspan(first, end - first), shift, q.subspan(first, end - first))) return false;
            if (s != 0) std::reverse_copy(q.begin(), q.end(), rounded.begin() + static_cast<std::ptrdiff_t>((P - s) * taps_));
        }
        return true;
    };
    int shift = COEF_SHIFT;
    while (!roundRows(shift) && shift > 1) --shift;  // at one bit, any row fits
    coefShift_ = shift;

    // Each row's first and last nonzero entry.
    std::vector<std::pair<int64_t, int64_t>> extent(P);
    for (size_t r = 0; r < P; ++r) {
        const int16_t* q = rounded.data() + r * taps_;
        int64_t first = 0, last = static_cast<int64_t>(taps_) - 1;
        while (first < last && q[first] == 0) ++first;
        while (last > first && q[last] == 0) --last;
        extent[r] = {first, last};
    }
    // Per group, the column of the first entry any lane needs, counted
    // from where lane 0's row starts, and the columns from there to the
    // last.
    std::vector<int64_t> start(groups);
    int64_t widest = 0;
    for (uint64_t g = 0; g < groups; ++g) {
        int64_t low = INT64_MAX, high = INT64_MIN;
        for (uint64_t l = 0; l < GROUP; ++l) {
            const uint64_t k = g * GROUP + l;
            const int64_t shift = baseOf(k) - baseOf(g * GROUP) - static_cast<int64_t>(l);
            low = std::min(low, shift + extent[slotOf(k)].first);
            high = std::max(high, shift + extent[slotOf(k)].second);
        }
        start[g] = low;
        widest = std::max(widest, high - low + 1);
    }
    const size_t columns = static_cast<size_t>(widest + 1) / 2 * 2;  // whole pairs
    if (groups * columns * GROUP * sizeof(int16_t) > MAX_GROUP_TABLE) return false;

    groups_ = groups;
    groupTaps_ = columns;
    laneBack_.assign(groups * GROUP, 0);
    groupStep_.assign(groups, 0);
    // Every group has the same columns (those a group with less step back
    // leaves empty hold zeros), so the loops have a fixed length. From a
    // cache line on: each pair column (16 coefficients) is then one aligned
    // vector.
    const size_t size = groups * columns * GROUP;
    constexpr size_t LINE = 64 / sizeof(int16_t);
    groupStorage_.assign(size + LINE, 0);
    const auto address = reinterpret_cast<uintptr_t>(groupStorage_.data());
    groupOffset_ = ((64 - address % 64) % 64) / sizeof(int16_t);
    int16_t* table = groupStorage_.data() + groupOffset_;
    for (uint64_t g = 0; g < groups; ++g) {
        const uint64_t first = g * GROUP;
        int16_t* coefs = table + g * columns * GROUP;
        for (uint64_t l = 0; l < GROUP; ++l) {
            const uint64_t k = first + l;
            // Entry i of lane l's row sits in column back + i (back < 0
            // when its first entries are zeros left out).
            const int64_t back = baseOf(k) - baseOf(first) - static_cast<int64_t>(l) - start[g];
            laneBack_[g * GROUP + l] = static_cast<int16_t>(back);
            const int16_t* q = rounded.data() + slotOf(k) * taps_;
            for (int64_t i = extent[slotOf(k)].first; i <= extent[slotOf(k)].second; ++i) {
                const auto column = static_cast<size_t>(back + i);
                coefs[(column / 2) * 2 * GROUP + l * 2 + column % 2] = q[i];
            }
        }
    }
    for (uint64_t g = 0; g < groups; ++g) {
        // The next group's rows start this much further on, less its lane
        // 0's step back, plus this one's.
        const uint64_t next = g + 1 == groups ? 0 : g + 1;
        const int64_t advance = baseOf((g + 1) * GROUP) - baseOf(g * GROUP);
        groupStep_[g] = static_cast<int32_t>(advance - laneBack_[next * GROUP] + laneBack_[g * GROUP]);
    }
    return true;
}

void Resampler::append(std::span<const int16_t> input) {
    // The storage only grows, so a steady stream is not zeroed before it
    // is written.
    const size_t at = heldSize_;
    heldSize_ += input.size();
    if (groups_ != 0) {
        if (heldSize_ > pairs_.size()) pairs_.resize(heldSize_);
        uint32_t* to = pairs_.data() + at;
        auto bits = [](int16_t v) { return uint32_t{static_cast<uint16_t>(v)}; };
        if (at > 0 && !input.empty()) to[-1] = (to[-1] & 0xFFFFu) | bits(input[0]) << 16;
        // Eight pairs at a time: the samples interleaved with themselves
        // one later.
        size_t i = 0;
        for (; i + 9 <= input.size(); i += 8) {
            const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input.data() + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input.data() + i + 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi16(now, next));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 4), _mm_unpackhi_epi16(now, next));
        }
        for (; i < input.size(); ++i) to[i] = bits(input[i]) | (i + 1 < input.size() ? bits(input[i + 1]) << 16 : 0);
    } else {
        if (heldSize_ > input_.size()) input_.resize(heldSize_);
        float* to = input_.data() + at;
        // Eight at a time in vectors: at -O2 the compiler leaves a plain loop
        // scalar (and insert() from a range of another type converts one
        // element at a time).
        using Shorts8 = int16_t __attribute__((vector_size(16)));
        using Floats8 = float __attribute__((vector_size(32)));
        size_t i = 0;
        for (; i + 8 <= input.size(); i += 8) {
            Shorts8 v;
            std::memcpy(&v, input.data() + i, sizeof v);
            const Floats8 f = __builtin_convertvector(v, Floats8);
            std::memcpy(to + i, &f, sizeof f);
        }
        std::copy(input.begin() + static_cast<std::ptrdiff_t>(i), input.end(), to + i);  // the last few
    }
    size_t end = input.size();  // the zeros that end this input begin here
    while (end > 0 && input[end - 1] == 0) --end;
    const size_t zeros = input.size() - end;
    zeroTail_ = zeros == input.size() ? zeroTail_ + zeros : zeros;
}

void Resampler::produce(std::vector<int16_t>& output, uint64_t limit) {
    // Every output made now reads from its base's reach back on, and the
    // bases only move forward: when all of that is zeros, so are they.
    const int64_t firstRead = base_ - static_cast<int64_t>(reachBack_) - inputStart_;
    const bool silent =
        allowSilentRuns_ && firstRead >= static_cast<int64_t>(heldSize_) - static_cast<int64_t>(zeroTail_);
    const uint64_t before = produced_;
    if (groups_ != 0) {
        produceGroups(output, limit, silent);
    } else if (taps_ == COMMON_TAPS) {
        produceWith<COMMON_TAPS>(output, limit, silent);
    } else {
        produceWith<0>(output, limit, silent);
    }
    zeroTail_ = std::min(zeroTail_, heldSize_);
    if (silent) silentOutputs_ += produced_ - before;
}

template <size_t TAPS>
void Resampler::produceWith(std::vector<int16_t>& output, uint64_t limit, bool silent) {
    // Outputs whose rows lie wholly inside the input held. The state is
    // worked on in locals, and the output written in place, so the loop
    // keeps it all in registers; no division and no unpredictable branch.
    const int64_t end = inputStart_ + static_cast<int64_t>(heldSize_);
    const int64_t reachBack = static_cast<int64_t>(lead_ - 1);
    const auto wholeStep = static_cast<int64_t>(step_ / slots_);
    const uint64_t slotStep = step_ % slots_, slots = slots_, rowScale = rowScale_;
    const size_t taps = taps_;
    const float* rows = rowStorage_.data() + rowOffset_;
    int64_t base = base_;
    uint64_t slot = slot_;
    const uint64_t room = std::min<uint64_t>(limit - produced_,
                                             static_cast<uint64_t>(std::max<int64_t>(0, end - base)) * slots_ / step_ + 2);
    const size_t at = output.size();
    output.resize(at + room);
    int16_t* out = output.data() + at;
    uint64_t made = 0;
    const float* held = input_.data();
    const int64_t heldFrom = inputStart_ + reachBack;  // base of an output whose row starts at held[0]
    auto row = [&] { return rows + ((slot * rowScale + (uint64_t{1} << 31)) >> 32) * taps; };
    auto advance = [&] {
        slot += slotStep;
        const bool carry = slot >= slots;
        slot -= carry ? slots : 0;
        base += wholeStep + carry;
    };
    // Four outputs a round while the last of them has its span in; their
    // sums are finished together.
    const int64_t span4 = 3 * (wholeStep + 1) - reachBack + static_cast<int64_t>(taps);
    while (silent && made + 4 <= room && base + span4 <= end) {
        for (int i = 0; i < 4; ++i) advance();
        std::fill_n(out + made, 4, int16_t{0});
        made += 4;
    }
    while (made + 4 <= room && base + span4 <= end) {
        const Lanes s0 = dot<TAPS>(held + (base - heldFrom), row(), taps);
        advance();
        const Lanes s1 = dot<TAPS>(held + (base - heldFrom), row(), taps);
        advance();
        const Lanes s2 = dot<TAPS>(held + (base - heldFrom), row(), taps);
        advance();
        const Lanes s3 = dot<TAPS>(held + (base - heldFrom), row(), taps);
        advance();
        toSamples(reduce4(s0, s1, s2, s3), out + made);
        made += 4;
    }
    while (made < room && base - reachBack + static_cast<int64_t>(taps) <= end) {
        out[made++] = silent ? int16_t{0} : toSample(reduce(dot<TAPS>(held + (base - heldFrom), row(), taps)));
        advance();
    }
    output.resize(at + made);
    produced_ += made;
    base_ = base;
    slot_ = slot;
    dropBefore(base_ - reachBack);
}

void Resampler::dropBefore(int64_t keepFrom) {
    const auto consumed = static_cast<size_t>(std::max<int64_t>(0, keepFrom - inputStart_));
    if (consumed < COMPACT_AFTER) return;
    auto drop = [&](auto& held) {
        std::copy(held.begin() + static_cast<std::ptrdiff_t>(consumed), held.begin() + static_cast<std::ptrdiff_t>(heldSize_),
                  held.begin());
    };
    if (groups_ != 0) {
        drop(pairs_);
    } else {
        drop(input_);
    }
    heldSize_ -= consumed;
    inputStart_ += static_cast<int64_t>(consumed);
}

void Resampler::push(std::span<const int16_t> input, std::vector<int16_t>& output) {
    append(input);
    produce(output, UINT64_MAX);
}

void Resampler::finish(uint64_t total, std::vector<int16_t>& output) {
    const std::array<int16_t, 256> silence{};
    while (produced_ < total) {
        append(silence);
        produce(output, total);
    }
}

void Resampler::produceGroups(std::vector<int16_t>& output, uint64_t limit, bool silent) {
    const int64_t end = inputStart_ + static_cast<int64_t>(heldSize_);
    const int64_t reachBack = static_cast<int64_t>(lead_ - 1);
    const auto wholeStep = static_cast<int64_t>(step_ / slots_);
    const uint64_t slotStep = step_ % slots_, slots = slots_;
    const size_t columns = groupTaps_;
    const uint32_t* held = pairs_.data();
    const int16_t* table = groupStorage_.data() + groupOffset_;
    int64_t base = base_;
    uint64_t slot = slot_, k = produced_;
    const uint64_t room = std::min<uint64_t>(limit - produced_,
                                             static_cast<uint64_t>(std::max<int64_t>(0, end - base)) * slots_ / step_ + 2);
    const uint64_t stop = produced_ + room;
    const size_t at = output.size();
    output.resize(at + room);
    int16_t* out = output.data() + at - produced_;  // indexed by output number
    auto advance = [&] {
        slot += slotStep;
        const bool carry = slot >= slots;
        slot -= carry ? slots : 0;
        base += wholeStep + carry;
    };
    // One output on its own, lane `l` of its group, from the group's
    // coefficients: integer sums, so the same sample as the group makes,
    // and where the input is cut makes no difference.
    auto single = [&] {
        const uint64_t g = k / GROUP % groups_, l = k % GROUP;
        const int64_t from = base - reachBack - laneBack_[g * GROUP + l] - inputStart_;
        if (from + static_cast<int64_t>(columns) > static_cast<int64_t>(heldSize_)) return false;
        if (silent) {
            out[k++] = 0;
            advance();
            return true;
        }
        const int16_t* c = table + g * columns * GROUP + l * 2;
        int32_t sum = 0;
        for (size_t i = 0; i < columns; ++i) {
            sum += static_cast<int16_t>(held[from + static_cast<int64_t>(i)] & 0xFFFFu) * c[(i / 2) * 2 * GROUP + i % 2];
        }
        out[k++] = toSample(sum, coefShift_);
        advance();
        return true;
    };
    while (k < stop && k % GROUP != 0) {
        if (!single()) break;
    }
    if (k % GROUP == 0) {
        // Whole groups: base and slot move by the group's advance, exactly.
        GroupRun run{held, table, laneBack_.data(), groupStep_.data(), out, groups_, columns,
                     k, stop, base - reachBack - inputStart_, static_cast<int64_t>(heldSize_), k / GROUP % groups_,
                     coefShift_};
        if (silent) {
            runGroupsSilent(run);
        } else {
            runAnyGroups(run, wide_);
        }
        base += run.from - (base - reachBack - inputStart_);
        k = run.k;
        slot = k % slots * slotStep % slots;
    }
    while (k < stop) {
        if (!single()) break;
    }
    output.resize(at + (k - produced_));
    produced_ = k;
    base_ = base;
    slot_ = slot;
    dropBefore(base_ - reachBack - static_cast<int64_t>(columns));
}

}  // namespace qv::platform
