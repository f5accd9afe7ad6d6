// Our sample rate converter against the resampling libraries of the
// distribution (libsoxr, libsamplerate), on what the sound path needs of
// one, from the chip's 49,716 Hz to 48,000 and 44,100 Hz:
//
// - pass band: the gain of tones up to our pass band's edge (18.7 kHz at
//   48 kHz, 17.2 kHz at 44.1 kHz), as a ripple (highest minus lowest);
// - stop band: the worst component any tone leaves below that edge
//   somewhere else than at its own frequency (what folded back), relative
//   to the tone; 75 dB at least is required;
// - speed: input samples per second of processor time, mono 16-bit in
//   and out, in blocks of 4,096 as the path feeds them;
// - rate tracking: the chip makes one sample every 24 timer clocks, at
//   1,193,182 / 24 = 49,715.9166 Hz, not 49,716. Each converter gets that
//   ratio (ours as the exact fraction, the libraries as the nearest double)
//   and ten minutes of a tone; the drift is how far the tone's phase at
//   the end has moved from where it was at the start, in output samples
//   (0 is exact); "held back" is what a converter still holds when its
//   input stops, the latency it adds to the device path;
// - determinism: the same input gives the same output bytes in a second
//   run and when cut into pieces of 1, 7, 256 and 4,096 samples.
//
// Built only where both libraries are installed (libsoxr-dev,
// libsamplerate0-dev); the sound path does not need them.
//
//   cmake --build build --target bench_resamplers && build/bench/bench_resamplers [RUNS]

#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/resampler.h"

namespace {

namespace platform = qv::platform;

constexpr double NOMINAL_RATE = platform::FM_SAMPLE_RATE;  // 49,716
constexpr uint64_t CHIP_CLOCK = platform::TIMER_INPUT_HZ;
constexpr uint32_t CLOCKS_PER_SAMPLE = platform::CLOCKS_PER_FM_SAMPLE;
constexpr double EXACT_RATE = double(CHIP_CLOCK) / CLOCKS_PER_SAMPLE;
constexpr double AMPLITUDE = 16'000;
constexpr size_t BLOCK = 4'096;

// Mono 16-bit in, mono 16-bit out, in pieces; finish() ends the input and
// tops the output up (with silence where a converter has nothing more) to
// `total` frames.
class Converter {
public:
    virtual ~Converter() = default;
    virtual void push(std::span<const int16_t> in, std::vector<int16_t>& out) = 0;
    virtual void finish(uint64_t total, std::vector<int16_t>& out) = 0;
};

class Ours : public Converter {
public:
    Ours(bool exact, uint32_t rate)
        : r_(exact ? platform::Resampler(CHIP_CLOCK, CLOCKS_PER_SAMPLE, rate)
                   : platform::Resampler(platform::FM_SAMPLE_RATE, rate)) {}
    void push(std::span<const int16_t> in, std::vector<int16_t>& out) override { r_.push(in, out); }
    void finish(uint64_t total, std::vector<int16_t>& out) override { r_.finish(total, out); }

private:
    platform::Resampler r_;
};

class Soxr : public Converter {
public:
    Soxr(double in, double out, unsigned long recipe, unsigned long flags) {
        const soxr_io_spec_t io = [] {
            soxr_io_spec_t s = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
            s.flags |= SOXR_NO_DITHER;  // rounded, as ours
            return s;
        }();
        const soxr_quality_spec_t quality = soxr_quality_spec(recipe, flags);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        s_ = soxr_create(in, out, 1, &error, &io, &quality, &runtime);
        if (error) {
            std::fprintf(stderr, "bench_resamplers: soxr: %s\n", error);
            std::exit(1);
        }
        ratio_ = out / in;
    }
    ~Soxr() override { soxr_delete(s_); }
    void push(std::span<const int16_t> in, std::vector<int16_t>& out) override { run(in.data(), in.size(), out); }
    void finish(uint64_t total, std::vector<int16_t>& out) override {
        // Null input: the end; soxr then gives what it still holds.
        for (size_t before = SIZE_MAX; out.size() < total && out.size() != before;) {
            before = out.size();
            run(nullptr, 0, out);
        }
        out.resize(total, 0);
    }

private:
    void run(const int16_t* in, size_t n, std::vector<int16_t>& out) {
        size_t used = 0;
        do {
            const size_t room = static_cast<size_t>(double(n - used) * ratio_) + 256;
            const size_t at = out.size();
            out.resize(at + room);
            size_t took = 0, made = 0;
            soxr_process(s_, in ? in + used : nullptr, n - used, &took, out.data() + at, room, &made);
            out.resize(at + made);
            used += took;
            if (!in) return;
        } while (used < n);
    }

    soxr_t s_ = nullptr;
    double ratio_ = 1;
};

class SampleRate : public Converter {
public:
    SampleRate(double in, double out, int type) : ratio_(out / in) {
        int error = 0;
        s_ = src_new(type, 1, &error);
        if (!s_) {
            std::fprintf(stderr, "bench_resamplers: libsamplerate: %s\n", src_strerror(error));
            std::exit(1);
        }
    }
    ~SampleRate() override { src_delete(s_); }
    void push(std::span<const int16_t> in, std::vector<int16_t>& out) override {
        // Its interface is float: the 16-bit samples in, rounded back out,
        // as an application using it would.
        input_.resize(in.size());
        for (size_t i = 0; i < in.size(); ++i) input_[i] = float(in[i]) / 32768.0f;
        run(false, out);
    }
    void finish(uint64_t total, std::vector<int16_t>& out) override {
        input_.clear();
        for (size_t before = SIZE_MAX; out.size() < total && out.size() != before;) {
            before = out.size();
            run(true, out);
        }
        out.resize(total, 0);
    }

private:
    void run(bool end, std::vector<int16_t>& out) {
        size_t used = 0;
        do {
            const size_t room = static_cast<size_t>(double(input_.size() - used) * ratio_) + 256;
            output_.resize(room);
            SRC_DATA d{};
            d.data_in = input_.data() + used;
            d.input_frames = static_cast<long>(input_.size() - used);
            d.data_out = output_.data();
            d.output_frames = static_cast<long>(room);
            d.end_of_input = end ? 1 : 0;
            d.src_ratio = ratio_;
            if (const int error = src_process(s_, &d)) {
                std::fprintf(stderr, "bench_resamplers: libsamplerate: %s\n", src_strerror(error));
                std::exit(1);
            }
            for (long i = 0; i < d.output_frames_gen; ++i) {
                const float v = std::clamp(output_[i] * 32768.0f, -32768.0f, 32767.0f);
                out.push_back(static_cast<int16_t>(std::lround(v)));
            }
            used += static_cast<size_t>(d.input_frames_used);
            if (end) return;
        } while (used < input_.size());
    }

    SRC_STATE* s_ = nullptr;
    double ratio_ = 1;
    std::vector<float> input_, output_;
};

struct Kind {
    const char* name;
    // Makes one for an input rate (the exact one or the nominal) and an output rate.
    std::function<std::unique_ptr<Converter>(bool exact, uint32_t rate)> make;
};

std::vector<Kind> kinds() {
    auto rateOf = [](bool exact) { return exact ? EXACT_RATE : NOMINAL_RATE; };
    std::vector<Kind> k;
    k.push_back({"ours", [](bool exact, uint32_t rate) { return std::make_unique<Ours>(exact, rate); }});
    // Ours given the chip's exact rate on every measure: the ratio then has
    // 576,000 fractions, too many for a row each, so each output takes the
    // nearest of the tabled rows, one at a time.
    k.push_back({"ours, exact rate", [](bool, uint32_t rate) { return std::make_unique<Ours>(true, rate); }});
    struct SoxrKind {
        const char* name;
        unsigned long recipe, flags;
    };
    // The last with the clock soxr offers for ratios it cannot hold exactly.
    for (const SoxrKind& s : {SoxrKind{"soxr HQ", SOXR_HQ, 0}, SoxrKind{"soxr VHQ", SOXR_VHQ, 0},
                              SoxrKind{"soxr VHQ hi-prec", SOXR_VHQ, SOXR_HI_PREC_CLOCK}}) {
        k.push_back({s.name, [=](bool exact, uint32_t rate) {
                         return std::make_unique<Soxr>(rateOf(exact), rate, s.recipe, s.flags);
                     }});
    }
    for (const auto& [name, type] : {std::pair{"src SINC_BEST", SRC_SINC_BEST_QUALITY},
                                     std::pair{"src SINC_MEDIUM", SRC_SINC_MEDIUM_QUALITY},
                                     std::pair{"src SINC_FASTEST", SRC_SINC_FASTEST}}) {
        k.push_back({name, [=](bool exact, uint32_t rate) {
                         return std::make_unique<SampleRate>(rateOf(exact), rate, type);
                     }});
    }
    return k;
}

std::vector<int16_t> convert(Converter& c, std::span<const int16_t> in, uint64_t total, size_t piece = BLOCK) {
    std::vector<int16_t> out;
    out.reserve(static_cast<size_t>(total) + 1024);
    for (size_t at = 0; at < in.size(); at += piece) c.push(in.subspan(at, std::min(piece, in.size() - at)), out);
    c.finish(total, out);
    return out;
}

std::vector<int16_t> tone(double hz, double rate, size_t count) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i) {
        s[i] = static_cast<int16_t>(std::lround(AMPLITUDE * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
    }
    return s;
}

struct Component {
    double amplitude, phase;  // phase of the cosine at sample 0
};

// The component at `hz` in s[from, to), through a Hann window so the
// strong tone elsewhere does not leak into it.
Component componentAt(std::span<const int16_t> s, double hz, double rate, size_t from, size_t to) {
    double re = 0, im = 0, weights = 0;
    for (size_t k = from; k < to; ++k) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(k - from) / double(to - from));
        const double angle = 2 * std::numbers::pi * hz * double(k) / rate;
        re += w * s[k] * std::cos(angle);
        im -= w * s[k] * std::sin(angle);
        weights += w;
    }
    return {2 * std::hypot(re, im) / weights, std::atan2(im, re)};
}

double passEdge(uint32_t rate) { return std::min(0.39 * std::min<double>(rate, NOMINAL_RATE), 20'000.0); }

// Gains of tones from 20 Hz to the pass band's edge: the ripple, and the
// largest loss, in dB.
std::pair<double, double> passBand(const Kind& kind, uint32_t rate) {
    const double edge = passEdge(rate);
    std::vector<double> tones = {20, 100, 1'000};
    for (int i = 1; i <= 24; ++i) tones.push_back(edge * i / 24.0);
    for (const double f : {0.98, 0.99, 0.995}) tones.push_back(edge * f);
    double low = INFINITY, high = -INFINITY;
    for (const double hz : tones) {
        const auto in = tone(hz, NOMINAL_RATE, 49'716);
        auto c = kind.make(false, rate);
        const auto out = convert(*c, in, rate);
        const double gain = 20 * std::log10(componentAt(out, hz, rate, rate / 20, rate - rate / 20).amplitude / AMPLITUDE);
        low = std::min(low, gain);
        high = std::max(high, gain);
    }
    return {high - low, low};
}

// The worst component a tone leaves below the pass band's edge away from
// its own frequency, relative to the tone, in dB (more negative is better),
// over tones from 200 Hz to the input's half rate; and the tone where it was.
std::pair<double, double> stopBand(const Kind& kind, uint32_t rate) {
    const double edge = passEdge(rate);
    double worst = -INFINITY, worstTone = 0;
    for (double hz = 200; hz < NOMINAL_RATE / 2; hz += 200) {
        const auto in = tone(hz, NOMINAL_RATE, 49'716);
        auto c = kind.make(false, rate);
        const auto out = convert(*c, in, rate);
        // Where what got through lands: the tone's images at m * 49,716 +- hz
        // seen at the output rate.
        for (int m = 0; m <= 2; ++m) {
            for (const double image : {m * NOMINAL_RATE + hz, m * NOMINAL_RATE - hz}) {
                double alias = std::fmod(std::fabs(image), double(rate));
                if (alias > rate / 2.0) alias = rate - alias;
                if (alias >= edge || alias < 20 || std::fabs(alias - hz) < 50) continue;
                const double left = componentAt(out, alias, rate, rate / 20, rate - rate / 20).amplitude;
                const double db = 20 * std::log10(std::max(left, 1e-9) / AMPLITUDE);
                if (db > worst) {
                    worst = db;
                    worstTone = hz;
                }
            }
        }
    }
    return {worst, worstTone};
}

// Input samples per second of each converter, median of `runs`, on a
// minute of busy sound: processor time, the converters in turn each round,
// so a change in a shared machine's load hits all alike.
std::vector<double> speeds(const std::vector<Kind>& kinds, uint32_t rate, int runs) {
    std::vector<int16_t> in(static_cast<size_t>(60 * NOMINAL_RATE));
    std::mt19937 rng(11);
    for (size_t i = 0; i < in.size(); ++i) {
        const double t = double(i) / NOMINAL_RATE;
        in[i] = static_cast<int16_t>(8'000 * std::sin(2 * std::numbers::pi * 440 * t) +
                                     5'000 * std::sin(2 * std::numbers::pi * 7'040 * t) + int(rng() % 8'000) - 4'000);
    }
    const uint64_t total = platform::Resampler::outputFramesFor(in.size(), platform::FM_SAMPLE_RATE, rate);
    std::vector<std::vector<double>> times(kinds.size());
    for (int r = 0; r < runs; ++r) {
        for (size_t i = 0; i < kinds.size(); ++i) {
            const std::clock_t start = std::clock();
            auto c = kinds[i].make(false, rate);
            const auto out = convert(*c, in, total);
            times[i].push_back(double(std::clock() - start) / CLOCKS_PER_SEC);
            if (out.size() != total) std::exit(2);
        }
    }
    std::vector<double> result;
    for (auto& t : times) {
        std::sort(t.begin(), t.end());
        result.push_back(double(in.size()) / t[t.size() / 2]);
    }
    return result;
}

struct Tracking {
    int64_t heldBack;     // the exact count minus the output frames made before the end
    double driftSamples;  // the tone's delay at the end minus at the start
    double delaySamples;  // at the start
};

// Ten minutes of a 1 kHz tone at the chip's exact rate; its phase in the
// first and the last second of the output, against the ideal tone at the
// output rate.
Tracking tracking(const Kind& kind, uint32_t rate) {
    constexpr double HZ = 1'000;
    const size_t count = static_cast<size_t>(600 * EXACT_RATE);
    const auto in = tone(HZ, EXACT_RATE, count);
    // count * rate / (1,193,182 / 24), to the nearest frame, in integers.
    const uint64_t exact = (uint64_t{count} * rate * CLOCKS_PER_SAMPLE + CHIP_CLOCK / 2) / CHIP_CLOCK;
    auto c = kind.make(true, rate);
    std::vector<int16_t> out;
    out.reserve(static_cast<size_t>(exact) + 4'096);
    for (size_t at = 0; at < in.size(); at += BLOCK) {
        c->push(std::span(in).subspan(at, std::min(BLOCK, in.size() - at)), out);
    }
    // What came out on its own, before the end is forced.
    const int64_t natural = static_cast<int64_t>(out.size());
    c->finish(exact, out);
    auto delayAt = [&](size_t from) {
        const Component k = componentAt(out, HZ, rate, from, from + rate);
        // The sine's phase is -pi/2 at 0; a delay of d samples lowers it by
        // 2 pi HZ d / rate.
        double p = -std::numbers::pi / 2 - k.phase;
        p = std::remainder(p, 2 * std::numbers::pi);
        return p / (2 * std::numbers::pi * HZ) * rate;
    };
    const double first = delayAt(rate);
    const double last = delayAt(static_cast<size_t>(exact) - 2 * rate);
    return {static_cast<int64_t>(exact) - natural, last - first, first};
}

// Whether a second run, and runs in pieces of 1, 7, 256 and 4,096, give the
// same bytes as one run on the whole input; and the most samples any
// differs in.
std::pair<bool, size_t> determinism(const Kind& kind, uint32_t rate) {
    std::vector<int16_t> in(200'000);
    std::mt19937 rng(3);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<int16_t>(12'000 * std::sin(double(i) * 0.013) + int(rng() % 12'000) - 6'000);
    }
    const uint64_t total = platform::Resampler::outputFramesFor(in.size(), platform::FM_SAMPLE_RATE, rate);
    auto reference = [&] {
        auto c = kind.make(false, rate);
        return convert(*c, in, total, in.size());
    };
    const auto whole = reference();
    size_t worst = reference() == whole ? 0 : SIZE_MAX;
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{256}, BLOCK}) {
        auto c = kind.make(false, rate);
        const auto out = convert(*c, in, total, piece);
        size_t differing = 0;
        for (size_t i = 0; i < std::min(out.size(), whole.size()); ++i) differing += out[i] != whole[i];
        differing += std::max(out.size(), whole.size()) - std::min(out.size(), whole.size());
        worst = std::max(worst, differing);
    }
    return {worst == 0, worst == SIZE_MAX ? whole.size() : worst};
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const auto all = kinds();
    std::printf("bench_resamplers: 49,716 Hz mono 16-bit to 48,000 and 44,100 Hz; speed is the median of %d runs\n",
                runs);
    for (const uint32_t rate : {48'000u, 44'100u}) {
        std::printf("\nto %u Hz (pass band to %.0f Hz; stop band: what folds below it)\n", rate, passEdge(rate));
        std::printf("  %-17s %9s %9s %10s %9s %11s %8s %10s %9s %s\n", "converter", "ripple", "min gain", "stop band",
                    "at tone", "Msamples/s", "vs ours", "held back", "drift", "deterministic");
        const std::vector<double> speed = speeds(all, rate, runs);
        const double ours = speed[0];
        for (size_t i = 0; i < all.size(); ++i) {
            const Kind& k = all[i];
            const auto [ripple, lowest] = passBand(k, rate);
            const auto [stop, stopTone] = stopBand(k, rate);
            const double samplesPerSecond = speed[i];
            const Tracking t = tracking(k, rate);
            const auto [same, differing] = determinism(k, rate);
            char determined[64];
            std::snprintf(determined, sizeof determined, same ? "yes" : "NO (%zu samples differ)", differing);
            std::printf("  %-17s %6.4f dB %6.3f dB %7.1f dB %7.0f Hz %11.1f %7.2fx %6.2f ms %+9.2e %s\n", k.name, ripple,
                        lowest, -stop, stopTone, samplesPerSecond / 1e6, samplesPerSecond / ours,
                        1e3 * double(t.heldBack) / rate, t.driftSamples, determined);
        }
    }
    std::printf("\nheld back: what a converter still holds when its input stops (latency it adds); drift: "
                "output samples the tone moved over ten minutes at 1,193,182 / 24 Hz (0 is exact)\n");
    return 0;
}
