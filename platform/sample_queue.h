#pragma once
// A bounded queue of samples between a sound source that renders as the
// clock moves on and the audio side that drains them.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::platform {

class SampleQueue {
public:
    explicit SampleQueue(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

    size_t size() const { return end_ - head_; }
    size_t capacity() const { return capacity_; }
    size_t room() const { return capacity_ - std::min(capacity_, size()); }

    // Drops the oldest samples until `n` more fit; returns how many went.
    size_t makeRoom(size_t n) {
        const size_t wanted = size() + std::min(n, capacity_);
        const size_t excess = wanted > capacity_ ? wanted - capacity_ : 0;
        head_ += excess;
        return excess;
    }
    // `n` new samples at the end, for the caller to fill. The storage is
    // kept between drains, so a steady stream is not zeroed before it is
    // written.
    std::span<int16_t> append(size_t n) {
        if (head_ > 0 && head_ >= end_ / 2) {
            std::copy(data_.begin() + static_cast<std::ptrdiff_t>(head_), data_.begin() + static_cast<std::ptrdiff_t>(end_),
                      data_.begin());
            end_ -= head_;
            head_ = 0;
        }
        if (end_ + n > data_.size()) data_.resize(end_ + n);
        const size_t old = end_;
        end_ += n;
        return {data_.data() + old, n};
    }
    // Moves up to out.size() samples, oldest first; returns how many.
    size_t drain(std::span<int16_t> out) {
        const size_t n = std::min(out.size(), size());
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(head_), n, out.begin());
        return discard(n);
    }

    // Drops up to `n` samples, oldest first; returns how many.
    size_t discard(size_t n) {
        n = std::min(n, size());
        head_ += n;
        if (head_ == end_) head_ = end_ = 0;
        return n;
    }

private:
    size_t capacity_;
    std::vector<int16_t> data_;  // samples [head_, end_) are queued
    size_t head_ = 0, end_ = 0;
};

}  // namespace qv::platform
