// Load and save of the largest song: 256 patterns of 32 channels (2 MiB of
// pattern data) in a 16,384 KB arena. Goal: each under 5 ms.
//
//   bench_song_file [DIRECTORY] [ROUNDS]
//
// DIRECTORY (default: the system's temporary folder) is where the song file
// goes; the save flushes the file to the disk, so the disk's flush time is
// part of the save figure.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arena/flat_memory.h"
#include "platform/machine.h"
#include "state/program_state.h"
#include "shell/startup.h"
#include "song/song_file.h"
#include "song/song_image.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double best = 1e9;
    double median = 0;
    double mean = 0;
};

Figures summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.best = ms.front();
    f.median = ms[ms.size() / 2];
    for (double v : ms) f.mean += v;
    f.mean /= double(ms.size());
    return f;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    const fs::path dir = base / ("qv-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);

    qv::platform::Machine machine(qv::platform::MachineConfig{.xms = {.freeKb = 16'384 + 64}, .startDirectory = dir},
                                  std::make_unique<qv::platform::RecordingTextScreen>());
    qv::ProgramState state(machine);
    if (!qv::startTrackerState(state)) {
        std::fprintf(stderr, "bench_song_file: arena not created\n");
        return 1;
    }
    state.song.channelCount = 32;
    qv::computeMaxPatterns(state);
    state.song.patternCount = 256;
    state.song.instrumentCount = 255;
    state.song.songLength = 256;
    if (state.song.maxPatterns != 256) {
        std::fprintf(stderr, "bench_song_file: only %d patterns fit\n", state.song.maxPatterns);
        return 1;
    }
    const uint32_t patternBytes = 32u * 256 * 256;
    const uint32_t total = qv::SONG_HEADER_BYTES + patternBytes;
    std::mt19937 rng(1);
    auto image = state.memory().bytes(state.arena.songBase, total);
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> original(image.begin(), image.end());

    std::vector<double> saves, loads;
    bool ok = true;
    for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
        auto start = Clock::now();
        ok &= qv::saveSongFile(state, "BIG.QVR");
        const double save = millisecondsSince(start);

        std::fill(image.begin(), image.end(), uint8_t{0});
        start = Clock::now();
        ok &= qv::loadSongFile(state, "BIG.QVR");
        const double load = millisecondsSince(start);
        state.song.outputDevice = qv::OutputDevice::Sbp;

        // The last instrument's name is not stored; everything else must come back.
        const uint32_t stored = 276 + 64 * 255;
        ok &= std::equal(image.begin(), image.begin() + stored, original.begin()) &&
              std::equal(image.begin() + qv::SONG_HEADER_BYTES, image.end(),
                         original.begin() + qv::SONG_HEADER_BYTES);
        std::copy(original.begin(), original.end(), image.begin());
        if (round > 0) {
            saves.push_back(save);
            loads.push_back(load);
        }
    }
    const auto fileBytes = fs::file_size(dir / "BIG.QVR");
    fs::remove_all(dir);
    if (!ok) {
        std::fprintf(stderr, "bench_song_file: a save or load failed or lost bytes (%s)\n",
                     state.statusMessage.c_str());
        return 1;
    }
    const Figures s = summarise(saves);
    const Figures l = summarise(loads);
    std::printf("song file, 32 channels x 256 patterns, %ju bytes, %d rounds in %s\n", static_cast<uintmax_t>(fileBytes),
                rounds, base.string().c_str());
    std::printf("  save (incl. flush to disk): best %.2f ms, median %.2f ms, mean %.2f ms\n", s.best, s.median, s.mean);
    std::printf("  load:                       best %.2f ms, median %.2f ms, mean %.2f ms\n", l.best, l.median, l.mean);
    std::printf("  goal: each under 5 ms -> save %s, load %s (median)\n", s.median < 5 ? "met" : "NOT met",
                l.median < 5 ? "met" : "NOT met");
    return 0;
}
