// Benchmark of the sound path while nothing plays: what the audio thread
// does for a tracker that idles. A machine with the FM chip silent after a
// note that has died away, rendered in the device's 256-sample blocks and
// converted to 48 kHz, as the callback does; once with the silence
// shortcuts (chip and converter) and once without. Prints the CPU time per
// second of sound as a share of one core (the device's own work and the
// thread's wake-ups come on top of this).
//
//   cmake --build build --target bench_idle_sound && build/bench/bench_idle_sound

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/machine.h"
#include "platform/resampler.h"
#include "platform/sound_output.h"

namespace {

using namespace qv::platform;

constexpr int SECONDS = 120;

struct QuietScreen : TextScreen {
    void writeLine(std::string_view) override {}
};

struct Result {
    double share;        // of one core
    uint64_t checksum;   // so the work cannot be left out
};

Result run(bool shortcuts) {
    Machine machine(MachineConfig{}, std::make_unique<QuietScreen>());
    Opl2Port& fm = *machine.fm();
    fm.chip().allowSilentBlocks(shortcuts);
    // A short note, keyed off: it has died away long before the timing starts.
    for (auto [reg, value] : std::initializer_list<std::pair<uint8_t, uint8_t>>{
             {0x20, 0x01}, {0x23, 0x01}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x0F}, {0xA0, 0x41}, {0xB0, 0x32}}) {
        fm.chip().writeRegister(reg, value);
    }
    SoundOutput sound(machine);
    Resampler resampler(FM_SAMPLE_RATE, 48'000);
    resampler.allowSilentRuns(shortcuts);
    std::array<int16_t, 256> block{};
    std::vector<int16_t> converted;
    converted.reserve(1024);
    uint64_t checksum = 0;
    auto render = [&](uint64_t samples) {
        for (uint64_t done = 0; done < samples; done += block.size()) {
            sound.render(block);
            converted.clear();
            resampler.push(block, converted);
            for (int16_t v : converted) checksum = checksum * 31 + static_cast<uint16_t>(v);
        }
    };
    render(FM_SAMPLE_RATE / 10);
    fm.chip().writeRegister(0xB0, 0x12);  // key off
    render(FM_SAMPLE_RATE);
    const auto t0 = std::chrono::steady_clock::now();
    render(uint64_t{FM_SAMPLE_RATE} * SECONDS);
    const double cpu = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {cpu / SECONDS, checksum};
}

}  // namespace

int main() {
    const Result fast = run(true);
    const Result full = run(false);
    std::printf("idle sound, %d s at 49,716 Hz -> 48 kHz in 256-sample blocks\n", SECONDS);
    std::printf("  with the silence shortcuts:    %.4f %% of a core\n", 100 * fast.share);
    std::printf("  without (every sample filtered and synthesised): %.4f %% of a core\n", 100 * full.share);
    std::printf("  same output: %s\n", fast.checksum == full.checksum ? "yes" : "NO");
    return fast.checksum == full.checksum ? 0 : 1;
}
