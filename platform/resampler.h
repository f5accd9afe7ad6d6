#pragma once
// A band-limited sample rate converter for mono 16-bit sound: a
// Kaiser-windowed sinc filter applied in polyphase form. Every output
// sample k sits at input time k * inputRate / outputRate, kept as an exact
// fraction, so long renders never drift.
//
// The filter passes up to 0.45 of the lower of the two rates (at most
// 20 kHz) and is down about 90 dB from where anything it lets through
// would fold back below that edge. When the ratio in lowest terms has few
// enough output steps, there is one coefficient row per fractional
// position, stored in the order the positions come round; otherwise a
// fixed grid of positions is used and each output takes the nearest one.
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
    size_t phases() const { return phases_; }
    bool exactPhases() const { return exact_; }

private:
    void produce(std::vector<int16_t>& output, uint64_t limit);
    size_t rowFor() const;

    uint32_t inputRate_, outputRate_;
    uint64_t step_ = 1;    // the ratio in lowest terms: step_ / slots_ input samples per output
    uint64_t slots_ = 1;
    bool exact_ = true;    // one row per fraction, in the order they come
    size_t taps_ = 0;      // per row, a multiple of the vector width
    size_t lead_ = 0;      // input samples before the output's own in its row
    size_t phases_ = 0;
    std::vector<float> rows_;

    // Output `produced_` sits at input sample base_ + fraction_ / slots_.
    uint64_t produced_ = 0;
    int64_t base_ = 0;
    uint64_t fraction_ = 0;
    uint64_t cycle_ = 0;   // produced_ mod slots_ (exact rows)

    std::vector<float> input_;  // input samples from inputStart_ on
    int64_t inputStart_ = 0;
};

}  // namespace qv::platform
