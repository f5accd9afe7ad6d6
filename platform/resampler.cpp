#include "platform/resampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace qv::platform {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double STOPBAND_DB = 90.0;
constexpr double PASS_FRACTION = 0.45;  // of the lower rate
constexpr double PASS_LIMIT_HZ = 20'000.0;
constexpr size_t LANES = 8;             // row width granule, for the vector unit
// Beyond this many coefficients the rows go on a fixed grid instead.
constexpr size_t MAX_COEFFICIENTS = size_t{1} << 20;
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

int16_t toSample(float v) {
    const float rounded = std::nearbyint(v);
    return static_cast<int16_t>(std::clamp(rounded, -32768.0f, 32767.0f));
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
    const size_t reach = static_cast<size_t>(std::ceil(halfWidth));  // K: samples each side
    const size_t span = 2 * reach;
    taps_ = (span + LANES - 1) / LANES * LANES;
    lead_ = taps_ - reach;  // row entry lead_ - 1 is the input sample at base_, entry 0 the earliest

    exact_ = slots_ * taps_ <= MAX_COEFFICIENTS;
    phases_ = exact_ ? static_cast<size_t>(slots_) : std::max<size_t>(1, MAX_COEFFICIENTS / taps_);
    rows_.assign(phases_ * taps_, 0.0f);
    const double windowNorm = besselI0(beta);
    for (size_t p = 0; p < phases_; ++p) {
        // Exact rows are stored in the order the fractions come round:
        // output k uses fraction (k * step) mod slots.
        const double phase = exact_ ? double((p * step_) % slots_) / double(slots_) : double(p) / double(phases_);
        float* row = &rows_[p * taps_];
        double sum = 0.0;
        for (size_t i = 0; i < taps_; ++i) {
            // Entry i holds input sample base_ + i - (lead_ - 1).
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

size_t Resampler::rowFor() const {
    if (exact_) return static_cast<size_t>(cycle_);
    return static_cast<size_t>((fraction_ * phases_ + slots_ / 2) / slots_);  // may be phases_: next sample, row 0
}

void Resampler::produce(std::vector<int16_t>& output, uint64_t limit) {
    // Outputs whose rows lie wholly inside the input held.
    const int64_t end = inputStart_ + static_cast<int64_t>(input_.size());
    while (produced_ < limit) {
        size_t row = rowFor();
        int64_t base = base_;
        if (row == phases_) {
            row = 0;
            ++base;
        }
        const int64_t first = base - static_cast<int64_t>(lead_ - 1);
        if (first + static_cast<int64_t>(taps_) > end) break;
        const float* x = &input_[static_cast<size_t>(first - inputStart_)];
        const float* h = &rows_[row * taps_];
        std::array<float, LANES> acc{};
        for (size_t i = 0; i < taps_; i += LANES) {
            for (size_t l = 0; l < LANES; ++l) acc[l] += x[i + l] * h[i + l];
        }
        const float y = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
        output.push_back(toSample(y));

        ++produced_;
        fraction_ += step_ % slots_;
        base_ += static_cast<int64_t>(step_ / slots_);
        if (fraction_ >= slots_) {
            fraction_ -= slots_;
            ++base_;
        }
        if (++cycle_ == slots_) cycle_ = 0;
    }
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
