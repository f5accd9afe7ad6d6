// Writes at their bus times: the die harness's schedule as the bus-timing
// reading restores it, how close each reading of the die model's schedules
// comes to its renders over time, and the chip on the port bus when writes
// come closer together than a bus write lasts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/sound_file.h"
#include "platform/opl2/opl2_port.h"
#include "platform/opl2/register_stream.h"
#include "platform/opl2/ym3812.h"
#include "platform/pc.h"

namespace qv::platform {
namespace {

// Master clocks: a sample, a whole bus write, and its data pulse to its end.
constexpr int64_t SAMPLE = 72;
constexpr int64_t WRITE = 102;
constexpr int64_t DATA_TO_END = 84;

int64_t ceilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -(-a / b); }

struct TimedWrite {
    uint8_t reg;
    uint8_t value;
    int64_t end;  // master clocks; boundary k (before sample k) is at k * 72
};

struct HarnessTiming {
    std::vector<TimedWrite> writes;
    int bursts = 0;
    int movedBursts = 0;
};

// The die harness's write timing, worked forward from a stream: the writes
// before an `s` run back to back, the last one ending at that boundary; a
// burst that would overlap the next is moved earlier as a whole, to end
// where the next one starts.
HarnessTiming harnessTiming(const RegisterStream& stream) {
    HarnessTiming h;
    std::vector<std::pair<size_t, int64_t>> bursts;  // first write, boundary
    int64_t t = 0;
    bool inBurst = false;
    for (const auto& c : stream.commands) {
        if (!c.isWrite) {
            t += c.samples;
            inBurst = inBurst && c.samples == 0;
            continue;
        }
        if (!inBurst) bursts.emplace_back(h.writes.size(), t);
        inBurst = true;
        h.writes.push_back({c.reg, c.value, 0});
    }
    h.bursts = static_cast<int>(bursts.size());
    int64_t nextStart = std::numeric_limits<int64_t>::max();
    for (size_t b = bursts.size(); b-- > 0;) {
        const size_t first = bursts[b].first;
        const size_t last = b + 1 < bursts.size() ? bursts[b + 1].first : h.writes.size();
        const int64_t end = std::min(bursts[b].second * SAMPLE, nextStart);
        h.movedBursts += end < bursts[b].second * SAMPLE;
        for (size_t i = first; i < last; ++i) h.writes[i].end = end - static_cast<int64_t>(last - 1 - i) * WRITE;
        nextStart = end - static_cast<int64_t>(last - first) * WRITE;
    }
    return h;
}

// Such a timing as the reference's schedule files write it: each write at
// the first boundary at or after its end, `leadIn` samples later than in
// the stream; with each write's lead (its data pulse to that boundary).
struct Schedule {
    RegisterStream stream;
    std::vector<int64_t> positions;
    std::vector<uint32_t> leads;
};

Schedule scheduleOf(const HarnessTiming& h, uint64_t streamSamples, uint32_t leadIn) {
    Schedule s;
    int64_t at = 0;
    auto samples = [&](int64_t n) {
        RegisterStream::Command c;
        c.samples = static_cast<uint32_t>(n);
        s.stream.commands.push_back(c);
    };
    for (const TimedWrite& w : h.writes) {
        const int64_t boundary = ceilDiv(w.end, SAMPLE);
        const int64_t position = boundary + leadIn;
        if (position > at) samples(position - at);
        at = std::max(at, position);
        RegisterStream::Command c;
        c.isWrite = true;
        c.reg = w.reg;
        c.value = w.value;
        s.stream.commands.push_back(c);
        s.positions.push_back(position);
        s.leads.push_back(static_cast<uint32_t>(boundary * SAMPLE - (w.end - DATA_TO_END)));
    }
    const int64_t total = static_cast<int64_t>(streamSamples) + leadIn;
    if (total > at) samples(total - at);
    s.stream.totalSamples = static_cast<uint64_t>(total);
    s.stream.leadIn = leadIn;
    return s;
}

// A lead-in that puts every write at boundary 2 or later.
uint32_t leadInFor(const HarnessTiming& h) {
    int64_t first = 0;
    for (const TimedWrite& w : h.writes) first = std::min(first, ceilDiv(w.end, SAMPLE));
    return static_cast<uint32_t>(2 - first);
}

RegisterStream parsed(const std::string& text) {
    auto r = parseRegisterStream(text);
    EXPECT_TRUE(r.stream) << r.error;
    return r.stream.value_or(RegisterStream{});
}

std::vector<uint32_t> leadsOf(const RegisterStream& s) {
    std::vector<uint32_t> leads;
    for (const auto& c : s.commands) {
        if (c.isWrite) leads.push_back(c.lead);
    }
    return leads;
}

std::vector<int64_t> positionsOf(const RegisterStream& s) {
    std::vector<int64_t> positions;
    int64_t t = 0;
    for (const auto& c : s.commands) {
        if (c.isWrite) positions.push_back(t);
        else t += c.samples;
    }
    return positions;
}

// Two renders sample for sample, naming the first that differs.
::testing::AssertionResult sameSamples(const std::vector<int16_t>& ours, const std::vector<int16_t>& expected) {
    if (ours.size() != expected.size()) {
        return ::testing::AssertionFailure() << ours.size() << " samples, not " << expected.size();
    }
    const auto diff = std::mismatch(ours.begin(), ours.end(), expected.begin());
    if (diff.first == ours.end()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "sample " << (diff.first - ours.begin()) << " is " << *diff.first
                                         << ", not " << *diff.second;
}

const char* const DEFAULT_VOICE =
    "w 20 01\nw 23 01\nw 40 10\nw 43 00\nw 60 F0\nw 63 F0\nw 80 77\nw 83 77\nw C0 00\n"
    "w 25 01\nw 45 00\nw 65 F0\nw 85 77\nw 27 01\nw 4A 00\nw 6A F0\nw 8A 77\n";

TEST(BusTiming, ReadingRestoresTheHarnessTimesOfBurstsMovedEarlier) {
    struct Case {
        const char* what;
        std::string stream;
        int moved;  // bursts the harness had to move earlier
    };
    const Case cases[] = {
        {"key off, 2 samples, key on with two more channels' pitch",
         "s 20\nw B0 12\ns 2\nw A0 81\nw B0 31\nw A5 81\nw B5 31\ns 708\n", 1},
        {"a chain: each burst longer than the gap to the next",
         "s 20\nw B0 11\ns 2\nw A0 81\nw B0 31\nw B1 09\ns 2\nw A1 41\nw B1 2A\nw A5 81\nw B5 31\nw 43 03\ns 706\n", 2},
        {"one write a sample, each moved by the ones after it",
         "s 20\nw 40 00\ns 1\nw 40 01\ns 1\nw 40 02\ns 1\nw 40 03\ns 1\nw 40 04\ns 50\n", 4},
        {"a burst that fills its gap exactly leaves the one before in place",
         "s 20\nw B0 11\ns 17\nw 20 01\nw 23 01\nw 40 10\nw 43 00\nw 60 F0\nw 63 F0\nw 80 77\nw 83 77\nw C0 00\n"
         "w E0 00\nw A0 81\nw B0 31\ns 30\n",
         0},
        {"one more write and it moves",
         "s 20\nw B0 11\ns 17\nw 20 01\nw 23 01\nw 40 10\nw 43 00\nw 60 F0\nw 63 F0\nw 80 77\nw 83 77\nw C0 00\n"
         "w E0 00\nw E3 00\nw A0 81\nw B0 31\ns 30\n",
         1},
        {"the start-up before the first sample, moved by a write one sample in",
         std::string(DEFAULT_VOICE) + "w A0 81\nw B0 31\ns 1\nw B0 11\ns 2\nw B0 31\ns 2\nw B0 11\ns 2\nw B0 31\ns 60\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RegisterStream stream = parsed(c.stream);
        const HarnessTiming h = harnessTiming(stream);
        EXPECT_EQ(h.movedBursts, c.moved);
        Schedule s = scheduleOf(h, stream.totalSamples, leadInFor(h));
        assignBusTiming(s.stream);
        EXPECT_EQ(leadsOf(s.stream), s.leads);
    }
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::filesystem::path REFERENCE = std::filesystem::path(QV_SHARED_DIR) / "reference" / "opl";

std::vector<std::string> referenceStreams() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(REFERENCE / "renders" / "lle")) {
        const std::string file = e.path().filename().string();
        const std::string suffix = ".schedule.txt";
        if (file.size() > suffix.size() && file.ends_with(suffix)) names.push_back(file.substr(0, file.size() - suffix.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The reference's schedules are the harness's timing of its streams, and
// the reading gives every write of every one of them back the lead it had,
// song_pattern_b's 133 moved bursts included.
TEST(BusTiming, ReadingRestoresEveryWriteOfTheReferenceSchedules) {
    if (!std::filesystem::exists(REFERENCE / "renders" / "lle")) GTEST_SKIP() << "no reference renders";
    const auto names = referenceStreams();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const RegisterStream stream = parsed(readText(REFERENCE / "streams" / (name + ".txt")));
        RegisterStream file = parsed(readText(REFERENCE / "renders" / "lle" / (name + ".schedule.txt")));
        ASSERT_TRUE(file.leadIn);
        const HarnessTiming h = harnessTiming(stream);
        const Schedule s = scheduleOf(h, stream.totalSamples, *file.leadIn);
        EXPECT_EQ(positionsOf(file), s.positions) << "the harness's rule does not give this schedule";
        EXPECT_EQ(file.totalSamples, s.stream.totalSamples);
        assignBusTiming(file);
        EXPECT_EQ(leadsOf(file), s.leads);
        if (name == "song_pattern_b") {
            EXPECT_EQ(h.movedBursts, 133) << "of " << h.bursts;
        }
    }
}

// Our chip on each schedule, read as instant writes and with its bus
// timing, against the die model's render: over the whole stream, and per
// second of it (the last window ends at the stream's end), so that an error
// that grows with time shows. Below -40 dB a window counts as -40: far
// below every peer, where a few differing samples are noise.
TEST(BusTiming, TheBusReadingIsAtLeastAsCloseAndNoErrorGrowsWithTime) {
    if (!std::filesystem::exists(REFERENCE / "renders" / "lle")) GTEST_SKIP() << "no reference renders";
    constexpr size_t WINDOW = Ym3812::SAMPLE_RATE;
    constexpr double FLOOR_DB = -40.0;
    constexpr double GROWTH_DB = 3.0;
    constexpr double TIE_DB = 0.1;
    std::printf("%-18s %8s %8s   bus reading per second\n", "stream", "instant", "bus");
    for (const std::string& name : referenceStreams()) {
        SCOPED_TRACE(name);
        const std::filesystem::path lle = REFERENCE / "renders" / "lle";
        auto ref = readSoundFile(lle / (name + ".wav"));
        ASSERT_TRUE(ref.data && ref.data->pcm16 && ref.data->channels == 1) << ref.error;
        const std::vector<int16_t>& theirs = ref.data->samples;
        ASSERT_GE(theirs.size(), 2 * WINDOW);

        auto errorDb = [&](const std::vector<int16_t>& ours, size_t from, size_t to) {
            double err = 0, energy = 0;
            for (size_t i = from; i < to; ++i) {
                const double d = double(ours[i]) - theirs[i];
                err += d * d;
                energy += double(theirs[i]) * theirs[i];
            }
            return err > 0 ? 10.0 * std::log10(err / energy) : -INFINITY;
        };
        double whole[2] = {};
        std::vector<double> windows;
        for (int bus = 0; bus < 2; ++bus) {
            RegisterStream s = parsed(readText(lle / (name + ".schedule.txt")));
            ASSERT_TRUE(s.leadIn);
            if (bus) assignBusTiming(s);
            const std::vector<int16_t> ours = renderRegisterStream(s, *s.leadIn);
            ASSERT_EQ(ours.size(), theirs.size());
            whole[bus] = errorDb(ours, 0, ours.size());
            if (!bus) continue;
            for (size_t at = 0;; at += WINDOW) {
                const size_t from = std::min(at, theirs.size() - WINDOW);
                windows.push_back(std::max(FLOOR_DB, errorDb(ours, from, from + WINDOW)));
                if (from + WINDOW == theirs.size()) break;
            }
        }
        std::printf("%-18s %8.1f %8.1f  ", name.c_str(), whole[0], whole[1]);
        for (double w : windows) std::printf(" %6.1f", w);
        std::printf("\n");
        EXPECT_LE(whole[1], whole[0] + TIE_DB) << "the bus reading is further from the die than instant writes";
        const double worstLater = *std::max_element(windows.begin() + 1, windows.end());
        EXPECT_LE(worstLater, windows.front() + GROWTH_DB) << "the error grows with time";
    }
}

// The chip on the port bus, driven at the harness's times of a tracker's
// retriggers (each key off 2 samples before its key on, so the bursts had to
// move earlier), sounds as the schedule of the same times does.
TEST(Opl2PortTiming, RetriggerBurstsMovedEarlierLandAtTheirBusTimes) {
    std::string text = std::string(DEFAULT_VOICE) + "w A0 81\nw B0 31\nw A5 81\nw B5 2D\nw A2 41\nw B2 2E\ns 700\n";
    for (int row = 0; row < 6; ++row) {
        // Key off, 2 samples, key on, chained within the tick, with a level
        // write and other channels' pitch words in the chain.
        char tick[256];
        std::snprintf(tick, sizeof tick,
                      "w B0 11\ns 2\nw A0 %02X\nw B0 31\nw B2 0E\ns 2\nw A2 %02X\nw B2 2E\nw A5 %02X\nw B5 2D\nw 43 %02X\ns 600\n",
                      0x41 + 16 * row, 0x81 + 8 * row, 0x02 + 32 * row, 2 * row);
        text += tick;
    }
    const RegisterStream stream = parsed(text);
    const HarnessTiming h = harnessTiming(stream);
    ASSERT_GE(h.movedBursts, 12);
    const uint32_t leadIn = leadInFor(h);
    Schedule s = scheduleOf(h, stream.totalSamples, leadIn);
    for (size_t i = 0, w = 0; i < s.stream.commands.size(); ++i) {
        if (s.stream.commands[i].isWrite) s.stream.commands[i].lead = s.leads[w++];
    }
    const std::vector<int16_t> expected = renderRegisterStream(s.stream, 0);

    Opl2Port fm(0, 1u << 22);
    for (const TimedWrite& w : h.writes) {
        // 3 master clocks a timer clock; the address 18 master clocks before the data.
        const int64_t pulse = w.end - DATA_TO_END + static_cast<int64_t>(leadIn) * SAMPLE;
        ASSERT_EQ(pulse % 3, 0);
        fm.out(port::FM_ADDRESS, w.reg, static_cast<uint64_t>(pulse / 3 - 6));
        fm.out(port::FM_DATA, w.value, static_cast<uint64_t>(pulse / 3));
    }
    fm.renderUntil(s.stream.totalSamples * CLOCKS_PER_FM_SAMPLE);
    std::vector<int16_t> played(s.stream.totalSamples);
    ASSERT_EQ(fm.drain(played), played.size());
    EXPECT_TRUE(sameSamples(played, expected));
    EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 1000) << "the notes sound";
}

// Drives a port with single writes at given times, and writes down as a
// schedule where each must land: at the first boundary at or after the end
// of its bus write (as a write that ends there), with the lead of its data
// pulse kept beside it for registers the chip takes in early.
struct PortDrive {
    Opl2Port fm{0, 1u << 22};
    std::string schedule;
    std::vector<uint32_t> leads;
    uint64_t position = 0;

    void send(uint8_t reg, uint8_t value, uint64_t dataTime) {
        fm.out(port::FM_ADDRESS, reg, dataTime - 1);
        fm.out(port::FM_DATA, value, dataTime);
        const uint64_t boundary = (3 * dataTime + DATA_TO_END + SAMPLE - 1) / SAMPLE;
        leads.push_back(static_cast<uint32_t>(boundary * SAMPLE - 3 * dataTime));
        char w[48];
        std::snprintf(w, sizeof w, "s %llu\nw %02X %02X\n", static_cast<unsigned long long>(boundary - position), reg,
                      value);
        schedule += w;
        position = boundary;
    }
    // The schedule with every write at its own lead.
    RegisterStream withLeads(const std::string& tail) const {
        RegisterStream stream = parsed(schedule + tail);
        size_t w = 0;
        for (auto& c : stream.commands) {
            if (c.isWrite) c.lead = leads.at(w++);
        }
        return stream;
    }
    std::vector<int16_t> play(uint64_t samples) {
        fm.renderUntil(samples * CLOCKS_PER_FM_SAMPLE);
        std::vector<int16_t> out(samples);
        EXPECT_EQ(fm.drain(out), out.size());
        return out;
    }
};

const std::pair<uint8_t, uint8_t> QUIET_VOICE[] = {{0x20, 0x01}, {0x40, 0x3F}, {0x60, 0xF0}, {0x23, 0x01},
                                                   {0x43, 0x3F}, {0x63, 0xF0}, {0xC0, 0x01}, {0xA0, 0x41}};

// Writes closer together than a sample (a program that skips the chip's
// waits) land at one boundary, and none overtakes one written before it: a
// key-on that came early enough to reach the sample before still waits for
// the multiplier write ahead of it (which always waits for the boundary).
TEST(Opl2PortTiming, WritesWithinOneSampleLandInOrder) {
    constexpr uint64_t BOUNDARY = 100;
    // Data pulses 150 and 144 master clocks before boundary 100: both writes
    // end within the sample before it, and the key-on alone would reach it.
    const uint64_t keyTime = BOUNDARY * CLOCKS_PER_FM_SAMPLE - 48;
    ASSERT_GE(3 * (BOUNDARY * CLOCKS_PER_FM_SAMPLE - keyTime), Ym3812::earlyLead(0xB0));
    ASSERT_LT(3 * (BOUNDARY * CLOCKS_PER_FM_SAMPLE - keyTime + 2), Ym3812::earlyLead(0x23));

    PortDrive drive;
    uint64_t t = 0;
    for (auto [reg, value] : QUIET_VOICE) drive.send(reg, value, t += 2);
    drive.send(0x43, 0x00, t += 2);
    drive.send(0x23, 0x03, keyTime - 2);
    drive.send(0xB0, 0x32, keyTime);
    ASSERT_EQ(drive.position, BOUNDARY);
    RegisterStream inOrder = parsed(drive.schedule + "s 300\n");
    const std::vector<int16_t> expected = renderRegisterStream(inOrder);
    RegisterStream overtaking = inOrder;
    for (auto& c : overtaking.commands) {
        if (c.isWrite && c.reg == 0xB0) c.lead = Ym3812::earlyLead(0xB0);
    }
    ASSERT_FALSE(sameSamples(renderRegisterStream(overtaking), expected)) << "the case does not show the order";
    EXPECT_TRUE(sameSamples(drive.play(inOrder.totalSamples), expected));
}

// However many writes pile up before anything drains the chip, none is lost,
// reordered or held past its boundary.
TEST(Opl2PortTiming, AFloodOfWritesLandsInFullAtItsBoundaries) {
    PortDrive drive;
    uint64_t t = 0;
    for (auto [reg, value] : QUIET_VOICE) drive.send(reg, value, t += 2);
    t = (t / CLOCKS_PER_FM_SAMPLE + 1) * CLOCKS_PER_FM_SAMPLE + 20;  // a key-on that ends at its boundary
    drive.send(0xB0, 0x32, t);
    // The carrier level every 2 timer clocks, 4,000 times (far more than
    // the port keeps pending), with a few long gaps.
    for (int i = 0; i < 4000; ++i) {
        t += i % 700 == 0 ? 1000 : 2;
        drive.send(0x43, static_cast<uint8_t>((i * 7) % 64), t);
    }
    const RegisterStream stream = drive.withLeads("s 200\n");
    const std::vector<int16_t> expected = renderRegisterStream(stream);
    EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 1000) << "the level changes sound";
    EXPECT_TRUE(sameSamples(drive.play(stream.totalSamples), expected));
}

// A caller that stops the clock can queue more writes than the port
// holds. The oldest then reach the chip a little early, but none is lost:
// from their boundary on the sound is what they all make there.
TEST(Opl2PortTiming, WritesQueuedWithTheClockStoppedAreNotLost) {
    PortDrive drive;
    uint64_t t = 0;
    for (auto [reg, value] : QUIET_VOICE) drive.send(reg, value, t += 2);
    t = (t / CLOCKS_PER_FM_SAMPLE + 1) * CLOCKS_PER_FM_SAMPLE + 20;
    drive.send(0xB0, 0x32, t);
    // The carrier made loud, then the modulator's level thousands of
    // times, back to silent at the end: the oldest write is the one heard.
    t += 10 * CLOCKS_PER_FM_SAMPLE;
    drive.send(0x43, 0x00, t);
    for (int i = 0; i < 3000; ++i) drive.send(0x40, static_cast<uint8_t>(i % 64), t);
    drive.send(0x40, 0x3F, t);
    const RegisterStream stream = drive.withLeads("s 200\n");
    const std::vector<int16_t> expected = renderRegisterStream(stream);
    const std::vector<int16_t> got = drive.play(stream.totalSamples);
    const size_t from = static_cast<size_t>(t / CLOCKS_PER_FM_SAMPLE + 2);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_GT(*std::max_element(expected.begin() + static_cast<std::ptrdiff_t>(from), expected.end()), 1000);
    EXPECT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(from), got.end(),
                           expected.begin() + static_cast<std::ptrdiff_t>(from)));
}

}  // namespace
}  // namespace qv::platform
