#pragma once
// A bounded queue of samples between a sound source that renders as the
// clock moves on and the audio side that drains them.

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace qv::platform {

class SampleQueue {
public:
    explicit SampleQueue(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

    size_t size() const { return end_ - head_ + silence_; }
    size_t capacity() const { return capacity_; }
    size_t room() const { return capacity_ - std::min(capacity_, size()); }
    // The queue's last samples that are silence appended as such.
    size_t silentTail() const { return silence_; }

    // Drops the oldest samples until `n` more fit; returns how many went.
    size_t makeRoom(size_t n) {
        const size_t wanted = size() + std::min(n, capacity_);
        const size_t excess = wanted > capacity_ ? wanted - capacity_ : 0;
        return discard(excess);
    }
    // `n` new samples at the end, for the caller to fill. The storage is
    // kept between drains, so a steady stream is not zeroed before it is
    // written.
    std::span<int16_t> append(size_t n) {
        const size_t zeros = std::exchange(silence_, 0);
        if (head_ > 0 && head_ >= end_ / 2) {
            std::copy(data_.begin() + static_cast<std::ptrdiff_t>(head_), data_.begin() + static_cast<std::ptrdiff_t>(end_),
                      data_.begin());
            end_ -= head_;
            head_ = 0;
        }
        if (end_ + zeros + n > data_.size()) data_.resize(end_ + zeros + n);
        std::fill_n(data_.begin() + static_cast<std::ptrdiff_t>(end_), zeros, int16_t{0});
        const size_t old = end_ + zeros;
        end_ = old + n;
        return {data_.data() + old, n};
    }
    // `n` samples of silence at the end, only counted until samples follow
    // them (a source that knows it is silent need not write them out).
    void appendSilence(size_t n) { silence_ += n; }
    // Moves up to out.size() samples, oldest first; returns how many.
    size_t drain(std::span<int16_t> out) {
        const size_t n = std::min(out.size(), size());
        const size_t stored = std::min(n, end_ - head_);
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(head_), stored, out.begin());
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(stored), n - stored, int16_t{0});
        return discard(n);
    }

    // Drops up to `n` samples, oldest first; returns how many.
    size_t discard(size_t n) {
        n = std::min(n, size());
        const size_t stored = std::min(n, end_ - head_);
        head_ += stored;
        silence_ -= n - stored;
        if (head_ == end_) head_ = end_ = 0;
        return n;
    }

private:
    size_t capacity_;
    std::vector<int16_t> data_;  // samples [head_, end_) are queued
    size_t head_ = 0, end_ = 0;
    size_t silence_ = 0;         // then this many zeros, not stored
};

}  // namespace qv::platform
