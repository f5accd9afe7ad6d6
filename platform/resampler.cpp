#include "platform/resampler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

namespace qv::platform {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double STOPBAND_DB = 90.0;
constexpr double PASS_FRACTION = 0.45;  // of the lower rate
constexpr double PASS_LIMIT_HZ = 20'000.0;
constexpr size_t LANES = 8;             // row width granule: two vector registers
constexpr double INTERPOLATION_ERROR = 1e-5;
// Consumed input is dropped in batches of at least this many samples.
constexpr size_t COMPACT_AFTER = 8'192;

// The zeroth-order modified Bessel function, by its power series.
double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
        term *= q / (double(k) * double(k));
        sum += term;
    }
    return sum;
}

// Four floats the compiler keeps in one vector register (GCC and Clang, on
// every target); the dot products are written with them because the
// optimiser at -O2 does not reliably vectorise the plain loops.
using Lanes = float __attribute__((vector_size(16)));

Lanes load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

float sum(Lanes v) { return (v[0] + v[2]) + (v[1] + v[3]); }

// Clamped and rounded half away from zero, without a branch on the sign
// (music changes sign too often for the predictor) and without the
// library's rounding call.
// The filter's gain is near 1, so |v| stays far below 2^31.
int16_t toSample(float v) {
    const auto rounded = static_cast<int32_t>(v + std::copysign(0.5f, v));
    return static_cast<int16_t>(std::clamp<int32_t>(rounded, -32768, 32767));
}

}  // namespace

uint64_t Resampler::outputFramesFor(uint64_t inputFrames, uint32_t inputRate, uint32_t outputRate) {
    return (inputFrames * outputRate + inputRate / 2) / inputRate;
}

Resampler::Resampler(uint32_t inputRate, uint32_t outputRate) : inputRate_(inputRate), outputRate_(outputRate) {
    const uint64_t g = std::gcd(inputRate, outputRate);
    step_ = inputRate / g;
    slots_ = outputRate / g;

    // Kaiser's design rules: the window's shape from the stopband depth,
    // its length from the width of the transition band.
    const double lower = std::min(inputRate, outputRate);
    const double pass = std::min(PASS_FRACTION * lower, PASS_LIMIT_HZ);
    const double stop = lower - pass;  // what passes above here folds back above `pass` at worst
    const double cutoff = (pass + stop) / 2.0 / inputRate;  // cycles per input sample
    const double transition = (stop - pass) / inputRate;
    const double beta = 0.1102 * (STOPBAND_DB - 8.7);
    const double halfWidth = (STOPBAND_DB - 7.95) / (2.285 * 2.0 * PI * transition) / 2.0;
    const size_t reach = static_cast<size_t>(std::ceil(halfWidth));  // samples each side
    taps_ = (2 * reach + LANES - 1) / LANES * LANES;
    lead_ = taps_ - reach;  // entry lead_ - 1 of a row meets the input sample at base_

    // Straight-line interpolation between neighbouring rows is off by about
    // w^2 / (8 P^2) of the kernel (w its top frequency in radians per
    // sample, P rows per sample): enough rows to keep that under 1e-5.
    const double w = 2.0 * PI * cutoff;
    phases_ = 16;
    while (w * w / (8.0 * double(phases_) * double(phases_)) > INTERPOLATION_ERROR) phases_ *= 2;
    rows_.assign((phases_ + 1) * taps_, 0.0f);
    const double windowNorm = besselI0(beta);
    for (size_t p = 0; p <= phases_; ++p) {
        const double phase = double(p) / double(phases_);
        float* row = &rows_[p * taps_];
        double sum = 0.0;
        for (size_t i = 0; i < taps_; ++i) {
            const double d = double(i) - double(lead_ - 1) - phase;
            const double r = d / halfWidth;
            if (std::fabs(r) >= 1.0) continue;
            const double x = 2.0 * cutoff * d;
            const double sinc = x == 0.0 ? 1.0 : std::sin(PI * x) / (PI * x);
            const double h = 2.0 * cutoff * sinc * besselI0(beta * std::sqrt(1.0 - r * r)) / windowNorm;
            row[i] = static_cast<float>(h);
            sum += h;
        }
        // Each row passes a constant exactly, so no fraction adds a ripple.
        for (size_t i = 0; i < taps_; ++i) row[i] = static_cast<float>(row[i] / sum);
    }

    // The samples before the first are silence.
    input_.assign(lead_ - 1, 0.0f);
    inputStart_ = -static_cast<int64_t>(lead_ - 1);
}

void Resampler::produce(std::vector<int16_t>& output, uint64_t limit) {
    // Outputs whose rows lie wholly inside the input held. The state is
    // worked on in locals, and the output written in place, so the loop
    // keeps it all in registers; no division in it.
    const int64_t end = inputStart_ + static_cast<int64_t>(input_.size());
    const int64_t reachBack = static_cast<int64_t>(lead_ - 1);
    const uint64_t rowsPerStep = step_ * phases_ / slots_;  // the step in rows, whole and in slots_ths
    const uint64_t slotsPerStep = step_ * phases_ % slots_;
    const uint64_t rowMask = phases_ - 1;
    const int rowShift = std::countr_zero(phases_);
    const size_t taps = taps_;
    const float toWeight = 1.0f / float(slots_);
    int64_t base = base_;
    uint64_t row = row_, slot = slot_;
    const uint64_t room = std::min<uint64_t>(limit - produced_,
                                             static_cast<uint64_t>(std::max<int64_t>(0, end - base)) * slots_ / step_ + 2);
    const size_t at = output.size();
    output.resize(at + room);
    int16_t* out = output.data() + at;
    uint64_t made = 0;
    while (made < room) {
        const int64_t first = base - reachBack;
        if (first + static_cast<int64_t>(taps) > end) break;
        const float* x = &input_[static_cast<size_t>(first - inputStart_)];
        const float* h0 = &rows_[row * taps];
        const float* h1 = h0 + taps;
        Lanes a0{}, b0{}, a1{}, b1{};
        for (size_t i = 0; i < taps; i += LANES) {
            const Lanes xa = load(x + i), xb = load(x + i + 4);
            a0 += xa * load(h0 + i);
            b0 += xb * load(h0 + i + 4);
            a1 += xa * load(h1 + i);
            b1 += xb * load(h1 + i + 4);
        }
        const float y0 = sum(a0 + b0);
        const float y1 = sum(a1 + b1);
        out[made++] = toSample(y0 + float(static_cast<int64_t>(slot)) * toWeight * (y1 - y0));
        slot += slotsPerStep;
        row += rowsPerStep;
        if (slot >= slots_) {
            slot -= slots_;
            ++row;
        }
        base += static_cast<int64_t>(row >> rowShift);
        row &= rowMask;
    }
    output.resize(at + made);
    produced_ += made;
    base_ = base;
    row_ = row;
    slot_ = slot;
    // Drop what no later output reads.
    const int64_t keepFrom = base_ - static_cast<int64_t>(lead_ - 1);
    const auto consumed = static_cast<size_t>(std::max<int64_t>(0, keepFrom - inputStart_));
    if (consumed >= COMPACT_AFTER) {
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(consumed));
        inputStart_ += static_cast<int64_t>(consumed);
    }
}

void Resampler::push(std::span<const int16_t> input, std::vector<int16_t>& output) {
    input_.insert(input_.end(), input.begin(), input.end());
    produce(output, UINT64_MAX);
}

void Resampler::finish(uint64_t total, std::vector<int16_t>& output) {
    const std::array<int16_t, 256> silence{};
    while (produced_ < total) {
        input_.insert(input_.end(), silence.begin(), silence.end());
        produce(output, total);
    }
}

}  // namespace qv::platform
