// Benchmark of the whole sound path: 10 minutes of a busy 9-channel song,
// loaded from its file on a fresh machine, played by the replay engine from
// the timer interrupt, synthesised by our YM3812, mixed with the (idle)
// speaker and converted to 48,000 Hz, as `qvtool render --rate 48000` does.
// Beside it the chip alone on the same register writes, each placed at the
// sample it reached (to the sample, not to the clock within it, so its
// samples are not compared with the whole path's), so the cost of
// everything around the chip shows as a share of the chip's own; and the
// conversion and the idle speaker on their own, to tell the shares apart.
// The machine may be shared: processor time is what counts, and the chip
// and the paths take turns a second of sound at a time.
// Goal: engine, speaker, mixing and conversion under 10 % of the chip.
//
// The song: every channel strikes a note on every row at speed 3, reloads
// its voice every fourth row, and slides or arpeggiates, so every channel's
// pitch is written on every tick.
//
//   cmake --build build --target bench_engine && build/bench/bench_engine [RUNS]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "arena/arena.h"
#include "arena/flat_memory.h"
#include "platform/machine.h"
#include "platform/opl2/ym3812.h"
#include "platform/resampler.h"
#include "platform/sound_output.h"
#include "state/program_state.h"
#include "shell/startup.h"
#include "song/song_file.h"
#include "song/song_image.h"
#include "sound/replay.h"
#include "sound/sound_engine.h"

namespace {

// Processor time of this (single-threaded) process, not the wall clock:
// on a shared machine, time spent waiting for a processor would otherwise
// swamp differences of a few per cent.
double cpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }
namespace platform = qv::platform;

constexpr uint32_t SECONDS = 600;
constexpr uint32_t FM_RATE = platform::Ym3812::SAMPLE_RATE;
constexpr uint64_t FRAMES = uint64_t{SECONDS} * FM_RATE;
constexpr uint32_t OUTPUT_RATE = 48'000;
constexpr size_t BLOCK = 4'096;
constexpr uint16_t ARENA_KB = 1'024;
constexpr int CHANNELS = 9;
constexpr int PATTERNS = 4;

std::unique_ptr<platform::Machine> freshMachine(const std::filesystem::path& dir) {
    return std::make_unique<platform::Machine>(
        platform::MachineConfig{.xms = {.freeKb = ARENA_KB + qv::ARENA_RESERVE_KB}, .startDirectory = dir.string()},
        std::make_unique<platform::RecordingTextScreen>());
}

bool saveBusySong(const std::filesystem::path& dir) {
    auto machine = freshMachine(dir);
    qv::ProgramState s(*machine);
    if (!qv::startTrackerState(s)) return false;
    s.song.channelCount = CHANNELS;
    s.song.fmVoiceSetting = CHANNELS;
    qv::computeMaxPatterns(s);
    s.song.patternCount = PATTERNS;
    s.song.songLength = PATTERNS;
    s.song.restartPosition = 0;
    s.song.instrumentCount = 4;
    s.song.outputDevice = qv::OutputDevice::Sbp;
    const uint8_t voices[4][13] = {
        {2, 0x21, 0x10, 0xF2, 0x14, 0x0A, 0x00, 0x21, 0x00, 0xF3, 0x25, 0x00, 0x00},
        {2, 0x61, 0x12, 0xFA, 0x03, 0x0C, 0x01, 0xA1, 0x05, 0xF8, 0x04, 0x00, 0x02},
        {2, 0x31, 0x20, 0xE5, 0x22, 0x0D, 0x00, 0x21, 0x08, 0xE6, 0x33, 0x00, 0x03},
        {2, 0x27, 0x2A, 0xF6, 0x25, 0x0E, 0x02, 0x23, 0x10, 0xF7, 0x26, 0x00, 0x00},
    };
    for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t i = 0; i < 13; ++i) qv::flatPokeByte(s.memory(), s.songPlace().instrumentVoiceAddress(k + 1) + i, voices[k][i]);
    }
    for (uint32_t p = 0; p < PATTERNS; ++p) qv::flatPokeByte(s.memory(), s.songPlace().orderEntryAddress(p), uint8_t(p));
    std::mt19937 rng(5);
    for (uint32_t p = 0; p < PATTERNS; ++p) {
        for (uint32_t row = 0; row < 64; ++row) {
            for (uint32_t c = 0; c < CHANNELS; ++c) {
                qv::PatternCell cell;
                cell.note = static_cast<uint8_t>((2 + (row + c) % 5) * 16 + 1 + rng() % 12);
                if ((row + c) % 4 == 0) cell.instrument = static_cast<uint8_t>(1 + (row / 4 + c) % 4);
                // Slides up and down and arpeggios: a pitch write on every tick.
                const uint8_t effects[3] = {0x0, 0x1, 0x2};
                cell.effect = effects[(row + c) % 3];
                cell.parameter = static_cast<uint8_t>(cell.effect == 0 ? 0x0C : 1 + rng() % 6);
                if (row == 0 && c == CHANNELS - 1) {
                    cell.effect = 0x0B;  // speed 3; the last track decides
                    cell.parameter = 3;
                }
                qv::writeCell(s, p, row, c, cell);
            }
        }
    }
    return qv::saveSongFile(s, "BUSY.QVR");
}

struct FmWrite {
    uint64_t sample;  // relative to the first rendered sample
    uint8_t reg, value;
};

struct PipelineRun {
    double seconds = 0;
    uint64_t checksum = 0;
    uint64_t outputFrames = 0;
    uint64_t ticks = 0;
    std::vector<FmWrite> writes;   // when captured
    std::vector<int16_t> samples;  // when captured
};

// Times what `f` does into `total`.
template <typename F>
void timed(double& total, F&& f) {
    const double start = cpuSeconds();
    f();
    total += cpuSeconds() - start;
}

// The whole path: load, start, render FRAMES, optionally convert, in
// steps. With `capture`, every FM write and sample is kept (that run is
// not timed).
class Pipeline {
public:
    Pipeline(const std::filesystem::path& dir, bool convert, bool capture)
        : machine_(freshMachine(dir)), state_(*machine_), capture_(capture) {
        if (!qv::startTrackerState(state_) || !qv::loadSongFile(state_, "BUSY.QVR")) {
            std::fprintf(stderr, "bench_engine: the song did not load (%s)\n", state_.statusMessage.c_str());
            std::exit(1);
        }
        engine_.emplace(*machine_);
        sound_.emplace(*machine_);
        const uint64_t first = sound_->samplesProduced();
        if (capture) {
            machine_->ports.observer = [this, first](uint16_t port, uint8_t value, bool isWrite, uint64_t time) {
                if (!isWrite) return;
                if (port == 0x388) address_ = value;
                // A write lands at the first sample boundary after its transaction.
                if (port == 0x389) run_.writes.push_back({(time + 28 + 23) / 24 - first, address_, value});
            };
        }
        const qv::ProgramState& s = state_;
        qv::sound::startFmReplay(*engine_, s.arena.patternBase, s.arena.songBase, 0, uint32_t(s.song.channelCount),
                                 uint32_t(s.song.songLength - 1), uint32_t(s.song.restartPosition),
                                 s.song.timerDivisor, 1);
        if (convert) resampler_.emplace(FM_RATE, OUTPUT_RATE);
        block_.resize(BLOCK);
        converted_.reserve(BLOCK * 2);
    }

    // Renders (and converts) up to frame `until`.
    void advanceTo(uint64_t until) {
        while (done_ < until) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(BLOCK, until - done_));
            const std::span<int16_t> samples = std::span(block_).first(n);
            sound_->render(samples);
            done_ += n;
            if (resampler_) {
                resampler_->push(samples, converted_);
                take(converted_);
                converted_.clear();
            } else {
                take(samples);
            }
            if (capture_) run_.samples.insert(run_.samples.end(), samples.begin(), samples.end());
        }
    }

    PipelineRun finish() {
        if (resampler_) {
            resampler_->finish(platform::Resampler::outputFramesFor(FRAMES, FM_RATE, OUTPUT_RATE), converted_);
            take(converted_);
        }
        qv::sound::stopFmReplay(*engine_);
        machine_->ports.observer = nullptr;
        run_.ticks = engine_->ticksRun;
        return std::move(run_);
    }

private:
    void take(std::span<const int16_t> out) {
        for (int16_t v : out) run_.checksum = run_.checksum * 31 + uint16_t(v);
        run_.outputFrames += out.size();
    }

    std::unique_ptr<platform::Machine> machine_;
    qv::ProgramState state_;
    std::optional<qv::sound::SoundEngine> engine_;
    std::optional<platform::SoundOutput> sound_;
    std::optional<platform::Resampler> resampler_;
    std::vector<int16_t> block_, converted_;
    uint64_t done_ = 0;
    bool capture_;
    uint8_t address_ = 0;
    PipelineRun run_;
};

// The chip alone: the captured writes at their samples, nothing else.
class ChipAlone {
public:
    explicit ChipAlone(const std::vector<FmWrite>& writes) : writes_(writes), block_(BLOCK) {}

    void advanceTo(uint64_t until) {
        while (done_ < until) {
            while (next_ < writes_.size() && writes_[next_].sample <= done_) {
                chip_.writeRegister(writes_[next_].reg, writes_[next_].value);
                ++next_;
            }
            uint64_t end = std::min<uint64_t>(done_ + BLOCK, until);
            if (next_ < writes_.size()) end = std::min(end, writes_[next_].sample);
            const std::span<int16_t> samples = std::span(block_).first(static_cast<size_t>(end - done_));
            chip_.generate(samples);
            for (int16_t v : samples) checksum_ = checksum_ * 31 + uint16_t(v);
            done_ = end;
        }
    }
    uint64_t checksum() const { return checksum_; }

private:
    const std::vector<FmWrite>& writes_;
    platform::Ym3812 chip_;
    std::vector<int16_t> block_;
    size_t next_ = 0;
    uint64_t done_ = 0;
    uint64_t checksum_ = 0;
};

// The speaker alone, idle as it is under an FM song: what SoundOutput asks
// of it, block by block.
double runIdleSpeaker(const std::filesystem::path& dir) {
    auto machine = freshMachine(dir);
    const double start = cpuSeconds();
    std::vector<int16_t> block(BLOCK);
    uint64_t checksum = 0;
    for (uint64_t done = 0; done < FRAMES;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(BLOCK, FRAMES - done));
        done += n;
        machine->speaker.renderUntil(done * platform::CLOCKS_PER_FM_SAMPLE);
        const size_t got = machine->speaker.drain(std::span(block).first(n));
        for (size_t i = 0; i < got; ++i) checksum += uint16_t(block[i]);
    }
    const double seconds = cpuSeconds() - start;
    return checksum == 0 ? seconds : -seconds;  // an idle speaker is silent
}

// The conversion alone, on the sound the whole path made. Only the
// converter is timed: the checksum of its output (a serial chain a sample
// long, about 1 ns a sample) is taken afterwards.
PipelineRun runConversion(const std::vector<int16_t>& sound) {
    PipelineRun run;
    const uint64_t total = platform::Resampler::outputFramesFor(sound.size(), FM_RATE, OUTPUT_RATE);
    std::vector<int16_t> converted;
    converted.resize(static_cast<size_t>(total) + BLOCK);  // its pages touched before the timing
    converted.clear();
    timed(run.seconds, [&] {
        platform::Resampler resampler(FM_RATE, OUTPUT_RATE);
        for (size_t at = 0; at < sound.size(); at += BLOCK) {
            resampler.push(std::span(sound).subspan(at, std::min(BLOCK, sound.size() - at)), converted);
        }
        resampler.finish(total, converted);
    });
    for (int16_t v : converted) run.checksum = run.checksum * 31 + uint16_t(v);
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qv-bench-engine-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    if (!saveBusySong(dir)) {
        std::fprintf(stderr, "bench_engine: the song could not be made\n");
        fs::remove_all(dir);
        return 1;
    }
    const PipelineRun captured = [&] {
        Pipeline p(dir, false, true);
        p.advanceTo(FRAMES);
        return p.finish();
    }();

    // The chip alone and the whole path, without and with the conversion,
    // are run side by side, a second of sound of each in turn, so a change
    // in the machine's load hits all three alike; the shares over the chip
    // are the medians of each run's own.
    constexpr uint64_t SLICE = FM_RATE;
    std::vector<double> chip, native, converted, conversion, speaker, nativeShare, convertedShare;
    uint64_t chipSum = 0, nativeSum = 0, convertedSum = 0, convertedFrames = 0;
    for (int r = 0; r < runs; ++r) {
        double c = 0, n = 0, k = 0;
        std::optional<ChipAlone> alone;
        std::optional<Pipeline> plain, withConversion;
        timed(c, [&] { alone.emplace(captured.writes); });
        timed(n, [&] { plain.emplace(dir, false, false); });
        timed(k, [&] { withConversion.emplace(dir, true, false); });
        for (uint64_t at = 0; at < FRAMES;) {
            at = std::min(at + SLICE, FRAMES);
            timed(c, [&] { alone->advanceTo(at); });
            timed(n, [&] { plain->advanceTo(at); });
            timed(k, [&] { withConversion->advanceTo(at); });
        }
        PipelineRun nr, kr;
        timed(n, [&] { nr = plain->finish(); });
        timed(k, [&] { kr = withConversion->finish(); });
        conversion.push_back(runConversion(captured.samples).seconds);
        speaker.push_back(runIdleSpeaker(dir));
        chip.push_back(c);
        native.push_back(n);
        converted.push_back(k);
        nativeShare.push_back(n / c - 1);
        convertedShare.push_back(k / c - 1);
        chipSum = alone->checksum();
        nativeSum = nr.checksum;
        convertedSum = kr.checksum;
        convertedFrames = kr.outputFrames;
    }
    fs::remove_all(dir);

    const double tChip = median(chip), tNative = median(native), tConverted = median(converted);
    const double tConversion = median(conversion), tSpeaker = median(speaker);
    const double overNative = median(nativeShare), overConverted = median(convertedShare);
    std::printf("bench_engine: %u s of a busy 9-channel song (%llu ticks, %zu FM writes), %d runs, medians of processor time:\n", SECONDS,
                static_cast<unsigned long long>(captured.ticks), captured.writes.size(), runs);
    std::printf("  chip alone, same writes:          %7.3f s = %6.1fx real time (checksum %016llx)\n", tChip,
                SECONDS / tChip, static_cast<unsigned long long>(chipSum));
    std::printf("  whole path at 49,716 Hz:          %7.3f s = %6.1fx real time, %+.1f %% over the chip "
                "(checksum %016llx)\n",
                tNative, SECONDS / tNative, 100 * overNative, static_cast<unsigned long long>(nativeSum));
    std::printf("  whole path converted to 48,000 Hz: %6.3f s = %6.1fx real time, %+.1f %% over the chip "
                "(%llu frames, checksum %016llx)\n",
                tConverted, SECONDS / tConverted, 100 * overConverted,
                static_cast<unsigned long long>(convertedFrames), static_cast<unsigned long long>(convertedSum));
    std::printf("  conversion alone, to 48,000 Hz:    %6.3f s = %6.1fx real time, %.1f %% of the chip\n", tConversion,
                SECONDS / tConversion, 100 * tConversion / tChip);
    std::printf("  idle speaker alone:                %6.3f s = %6.1fx real time, %.1f %% of the chip%s\n",
                std::fabs(tSpeaker), SECONDS / std::fabs(tSpeaker), 100 * std::fabs(tSpeaker) / tChip,
                tSpeaker < 0 ? " (NOT silent)" : "");
    std::printf("  goal: engine, speaker, mixing and conversion under 10 %% of the chip -> %s\n",
                overConverted < 0.10 ? "met" : "NOT met");
    return 0;
}
