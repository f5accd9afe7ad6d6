#pragma once
// A band-limited sample rate converter for mono 16-bit sound: a
// Kaiser-windowed sinc filter applied in polyphase form. Every output
// sample k sits at input time k * inputRate / outputRate, kept as an exact
// fraction, so long renders never drift.
//
// The filter passes up to 0.45 of the lower of the two rates (at most
// 20 kHz) and is down about 90 dB from where anything it lets through
// would fold back below that edge. Its coefficients are tabled at a few
// hundred fractional positions per input sample (as few as keep the error
// near -100 dB, so the table stays in the cache) and each output blends
// the two rows either side of its own position.
//
// Deterministic: the same input gives the same output, bit for bit.

#include <cstdint>
#include <span>
#include <vector>

namespace qv::platform {

class Resampler {
public:
    Resampler(uint32_t inputRate, uint32_t outputRate);

    uint32_t inputRate() const { return inputRate_; }
    uint32_t outputRate() const { return outputRate_; }
    // The output length that matches `inputFrames` of input: their
    // duration at the output rate, rounded to the nearest frame.
    static uint64_t outputFramesFor(uint64_t inputFrames, uint32_t inputRate, uint32_t outputRate);

    // Takes more input and appends every output sample whose filter span
    // the input now covers.
    void push(std::span<const int16_t> input, std::vector<int16_t>& output);
    // Ends the input with silence and appends output samples until `total`
    // have been made in all (none when that many are made already).
    void finish(uint64_t total, std::vector<int16_t>& output);

    uint64_t produced() const { return produced_; }
    size_t taps() const { return taps_; }
    size_t phases() const { return phases_; }  // rows per input sample

private:
    void produce(std::vector<int16_t>& output, uint64_t limit);

    uint32_t inputRate_, outputRate_;
    uint64_t step_ = 1;    // the ratio in lowest terms: step_ / slots_ input samples per output
    uint64_t slots_ = 1;
    size_t taps_ = 0;      // per row, a multiple of the vector width
    size_t lead_ = 0;      // input samples before the output's own in its row
    size_t phases_ = 0;
    std::vector<float> rows_;  // phases_ + 1 rows: fractions 0, 1/P, ..., 1

    // Output `produced_` sits at input sample
    // base_ + (row_ + slot_ / slots_) / phases_, exactly.
    uint64_t produced_ = 0;
    int64_t base_ = 0;
    uint64_t row_ = 0;
    uint64_t slot_ = 0;

    std::vector<float> input_;  // input samples from inputStart_ on
    int64_t inputStart_ = 0;
};

}  // namespace qv::platform
