// The sample queue against a plain double-ended queue of the same
// capacity: silence counted instead of stored must drain, drop and make room
// exactly as written zeros would.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "platform/sample_queue.h"

namespace qv::platform {
namespace {

TEST(SampleQueue, CountedSilenceBehavesAsWrittenZeros) {
    constexpr size_t CAPACITY = 300;
    SampleQueue queue(CAPACITY);
    std::deque<int16_t> model;
    std::mt19937 rng(11);
    // Counts up from 1, so a written sample is nonzero until the counter has run through all 16
    // bits; a zero in the model before that came from counted silence.
    int16_t next = 1;
    size_t silenceDrained = 0;
    for (int step = 0; step < 5'000; ++step) {
        // From 0 to 89: empty requests are tried too, and no single request exceeds the capacity.
        const size_t n = rng() % 90;
        switch (rng() % 5) {
            case 0: {  // samples, the oldest dropped past the capacity
                // Room is made before appending. With 280 held and n = 50, 30 must go; as n stays
                // below the capacity, the model always has that many to pop.
                const size_t dropped = queue.makeRoom(n);
                ASSERT_EQ(dropped, (model.size() + n > CAPACITY) ? model.size() + n - CAPACITY : 0);
                for (size_t i = 0; i < dropped; ++i) model.pop_front();
                for (int16_t& v : queue.append(n)) {
                    v = next;
                    model.push_back(next++);
                }
                break;
            }
            case 1: {
                // Cut to the room left, so silence never pushes out older samples here.
                const size_t m = std::min(n, queue.room());
                queue.appendSilence(m);
                model.insert(model.end(), m, int16_t{0});
                break;
            }
            case 2:
            case 3: {
                // Prefilled with a marker, so a write past the returned count shows up.
                std::vector<int16_t> out(n, int16_t{0x7777});
                const size_t got = queue.drain(out);
                ASSERT_EQ(got, std::min(n, model.size()));
                for (size_t i = 0; i < got; ++i) {
                    ASSERT_EQ(out[i], model.front()) << "step " << step << ", sample " << i;
                    silenceDrained += model.front() == 0;
                    model.pop_front();
                }
                // Also keeps the index inside the buffer when the drain filled it, or when n is 0.
                if (got < n) {
                    ASSERT_EQ(out[got], int16_t{0x7777}) << "nothing written past what was drained";
                }
                break;
            }
            default: {
                const size_t gone = queue.discard(n);
                ASSERT_EQ(gone, std::min(n, model.size()));
                model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(gone));
            }
        }
        ASSERT_EQ(queue.size(), model.size()) << "step " << step;
        ASSERT_LE(queue.size(), CAPACITY);
    }
    // Guards against a run that passes without having drained much silence.
    EXPECT_GT(silenceDrained, 1'000u) << "silence went through";
}

}  // namespace
}  // namespace qv::platform
