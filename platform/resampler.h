#pragma once
// A band-limited sample rate converter for mono 16-bit sound: a
// Kaiser-windowed sinc filter applied in polyphase form. Every output
// sample k sits at input time k * inputRate / outputRate, kept as an exact
// fraction, so long renders never drift.
//
// The filter passes up to 0.39 of the lower of the two rates (18.7 kHz at
// 48 kHz, at most 20 kHz) and is designed, by Kaiser's rule, to be down at
// least 75 dB from where anything it lets through would fold back below
// that edge: what folds lands only in the top few kilohertz. Each output
// uses one row of coefficients: its own exact row when the ratio has few
// distinct fractions (the common rates), else the nearest of enough tabled
// rows to keep the timing error under the stopband depth.
//
// With exact rows (while their table stays small) the outputs are made
// eight at a time in integers: the rows are rounded to 16 bits (each still
// summing to exactly one, so no fraction adds a ripple), and the input is
// held as pairs of neighbouring samples, so that one multiply-add of
// 16-bit pairs does two taps for eight outputs. The cost is in the columns
// a group of eight spans, so the window is as wide as they allow: 23
// samples at 48 kHz (24 columns), 25 at 44.1 kHz (26). Measured on the
// whole rounded filter, the stop band is 78.2 dB down at 48 kHz and 78.6 dB
// at 44.1 kHz. Other ratios, the chip's exact fractional rate among them,
// keep float rows (24 taps at 44.1 and 48 kHz).
//
// Deterministic: the same input gives the same output, bit for bit.

#include <cstdint>
#include <span>
#include <vector>

namespace qv::platform {

class Resampler {
public:
    Resampler(uint32_t inputRate, uint32_t outputRate) : Resampler(inputRate, 1, outputRate) {}
    // An input rate that is not a whole number of hertz, as a fraction
    // (the chip's exact rate is 1,193,182 / 24 Hz); the ratio is still
    // kept exactly.
    Resampler(uint64_t inputNumerator, uint32_t inputDenominator, uint32_t outputRate);

    uint32_t inputRate() const { return inputRate_; }  // to the nearest hertz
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

    // Outputs whose whole span of input is silence are zero: they are
    // written as such without the filter (the input they pass over is
    // still held and dropped as usual, so what follows is unchanged). Off
    // only to check that against the filter.
    void allowSilentRuns(bool allow) { allowSilentRuns_ = allow; }
    uint64_t silentOutputs() const { return silentOutputs_; }

    // Groups use eight-lane vectors where the processor has them, else
    // four-lane ones, for the same samples. Off only to check that.
    void allowWideVectors(bool allow) { wide_ = allow && wideAvailable_; }

    uint64_t produced() const { return produced_; }
    // Entries per row; the window may leave one of them zero (see above).
    size_t taps() const { return taps_; }
    size_t phases() const { return phases_; }  // rows per input sample
    // The depth Kaiser's rule gives the window, not a measurement (at
    // 48 kHz it says 78.1 dB, where 78.2 is measured).
    double stopbandDb() const { return stopbandDb_; }
    // The worst error the choice of row makes on a tone at the pass band's
    // edge, relative to the tone; -infinity when every output has its own row.
    double phaseErrorDb() const { return phaseErrorDb_; }

private:
    void append(std::span<const int16_t> input);
    void produce(std::vector<int16_t>& output, uint64_t limit);
    template <size_t TAPS>
    void produceWith(std::vector<int16_t>& output, uint64_t limit, bool silent);
    void produceGroups(std::vector<int16_t>& output, uint64_t limit, bool silent);
    struct Design;
    int64_t baseOf(uint64_t k) const;
    uint64_t slotOf(uint64_t k) const;
    size_t groupWidth(size_t length) const;
    bool planGroups(Design& design);
    void fillRows(Design& design);

    uint32_t inputRate_, outputRate_;
    uint64_t step_ = 1;    // the ratio in lowest terms: step_ / slots_ input samples per output
    uint64_t slots_ = 1;
    size_t taps_ = 0;      // per row, a multiple of the vector width
    size_t lead_ = 0;      // input samples before the output's own in its row
    size_t phases_ = 0;
    uint64_t rowScale_ = 0;  // slot -> row, in 32-bit fixed point
    double stopbandDb_ = 0, phaseErrorDb_ = 0;
    // phases_ + 1 rows for fractions 0, 1/P, ..., 1, from rowOffset_ on
    // (where they start on a cache line).
    std::vector<float> rowStorage_;
    size_t rowOffset_ = 0;

    // When the fractions repeat with a short period, outputs go in groups
    // of eight, one per vector lane: lane l of a group reads the input from
    // the group's start + l, with its row shifted by laneBack_ taps, so the
    // eight are made with plain vector loads and no sum across lanes.
    // groupTaps_ columns per group, groups_ groups in a period; empty when
    // not used. The coefficients are 16-bit, scaled by 2^coefShift_, and go
    // by pairs of columns: for each pair, lane by lane, the first column's
    // and the second's.
    std::vector<int16_t> groupStorage_;
    size_t groupOffset_ = 0;  // where the table starts on a cache line
    std::vector<int16_t> laneBack_;      // 8 per group
    std::vector<int32_t> groupStep_;     // from one group's first input read to the next's
    size_t groups_ = 0, groupTaps_ = 0;
    int coefShift_ = 0;
    bool wideAvailable_ = false;  // the processor has eight-lane integer vectors
    bool wide_ = false;

    // Output `produced_` sits at input sample base_ + slot_ / slots_, exactly.
    uint64_t produced_ = 0;
    int64_t base_ = 0;
    uint64_t slot_ = 0;

    // Drops the input before `keepFrom` (no later output reads it), in
    // batches.
    void dropBefore(int64_t keepFrom);
    // Input samples from inputStart_ on, the first heldSize_ of them: as
    // floats for float rows, as pairs for groups (entry n holds sample n
    // in its low half and sample n + 1 in its high half, 0 there until
    // that sample comes).
    std::vector<float> input_;
    std::vector<uint32_t> pairs_;
    size_t heldSize_ = 0;
    int64_t inputStart_ = 0;
    size_t zeroTail_ = 0;       // how many of input_'s last samples are 0
    size_t reachBack_ = 0;      // from an output's base to the first input any lane reads
    bool allowSilentRuns_ = true;
    uint64_t silentOutputs_ = 0;
};

}  // namespace qv::platform
