// The tracker in its real window with the real audio device, played by a
// script on the host's clock: the CPU it uses while it idles on the main
// menu and while it plays the demo song (9 FM channels), and the time from
// the P key, or a note typed in the pattern editor, to the first sound
// handed to the audio device. The latency is
// measured on a song of one note whose voice sounds at full level from its
// first sample, so the figure is the tracker's and not an instrument's
// attack.
//
// Needs a display and an audio device; without them it says so and ends:
//   xvfb-run -a env SDL_AUDIODRIVER=dummy build/bench/bench_tracker_live [SECONDS] [TRIALS] [THRESHOLD] [SCALE|full]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <filesystem>

#include "platform/machine.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_window.h"
#include "shell/embedded_pictures.h"
#include "state/program_state.h"
#include "shell/startup.h"
#include "shell/tracker.h"
#include "song/song_file.h"
#include "song/song_image.h"
#include "sound/fm_output.h"

namespace {

using Clock = std::chrono::steady_clock;
using qv::platform::Machine;
using qv::platform::SdlAudio;
using qv::platform::SdlWindow;

constexpr uint16_t KEY_P = 'p', KEY_L = 'l', KEY_E = 'e', KEY_A = 'a', KEY_ESCAPE = 0x011B;
constexpr int AUDITION_NOTES = 50;
// Far louder than what the attenuated voice of a stopped song leaves, and
// reached by the test note within its first samples.
constexpr int16_t DEFAULT_SOUND_THRESHOLD = 1024;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of the whole process (every thread) against the wall clock.
struct CpuWindow {
    std::clock_t cpu0 = std::clock();
    Clock::time_point wall0 = Clock::now();
    double percent() const {
        const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
        return 100.0 * cpu / seconds(Clock::now() - wall0);
    }
};

// The window as the host, with a script of steps at wall-clock times. A step
// that gives the program input returns at once, as a real key would wake
// the window's wait.
class ScriptedWindow final : public qv::platform::HostDriver {
public:
    using Step = std::function<bool()>;  // true: done, go on to the next
    ScriptedWindow(SdlWindow& window, std::vector<Step> steps) : window_(window), steps_(std::move(steps)) {}
    void idle(Machine& machine) override {
        if (runSteps()) return;
        window_.idle(machine);
    }
    void waitVerticalRetrace(Machine& machine) override {
        runSteps();
        window_.waitVerticalRetrace(machine);
    }
    void keepAlive(Machine& machine) override { window_.keepAlive(machine); }
    bool endRequested() const override { return next_ >= steps_.size() || window_.quitRequested(); }

private:
    bool runSteps() {
        bool acted = false;
        while (next_ < steps_.size() && steps_[next_]()) {
            ++next_;
            acted = true;
        }
        return acted;
    }
    SdlWindow& window_;
    std::vector<Step> steps_;
    size_t next_ = 0;
};

// LATENCY.QVR: one track, C-4 on row 0 with a voice of instant attack at
// full level.
bool writeLatencySong(const std::filesystem::path& directory) {
    Machine machine(qv::platform::MachineConfig{.startDirectory = directory.string()});
    qv::ProgramState state(machine);
    if (!qv::startTrackerState(state)) return false;
    state.song.channelCount = 1;
    state.song.fmVoiceSetting = 1;
    state.song.outputDevice = qv::OutputDevice::Adl;
    state.song.instrumentCount = 1;
    qv::computeMaxPatterns(state);
    const uint32_t voice = state.songPlace().instrumentVoiceAddress(1);
    const std::pair<uint32_t, uint8_t> bytes[] = {
        {qv::VOICE_KIND, qv::FM_VOICE_KIND}, {qv::VOICE_MOD_20, 0x21}, {qv::VOICE_MOD_40, 0x3F},
        {qv::VOICE_MOD_60, 0xF0},           {qv::VOICE_MOD_80, 0x0F}, {qv::VOICE_C0, 0x01},
        {qv::VOICE_CAR_20, 0x21},           {qv::VOICE_CAR_40, 0x00}, {qv::VOICE_CAR_60, 0xF0},
        {qv::VOICE_CAR_80, 0x0F},
    };
    for (auto [offset, value] : bytes) machine.memory.write8(voice + offset, value);
    qv::writeCell(state, 0, 0, 0, {0x41, 1, 0, 0});
    return qv::saveSongFile(state, "LATENCY.QVR");
}

}  // namespace

int main(int argc, char** argv) {
    const double windowSeconds = argc > 1 ? std::stod(argv[1]) : 10.0;
    const int trials = argc > 2 ? std::stoi(argv[2]) : 20;
    const auto threshold = static_cast<int16_t>(argc > 3 ? std::stoi(argv[3]) : DEFAULT_SOUND_THRESHOLD);
    qv::platform::SdlWindowOptions windowOptions;
    if (argc > 4) {
        // A scale, or "full" for the desktop's full screen.
        if (std::string(argv[4]) == "full") {
            windowOptions.fullScreen = true;
        } else {
            windowOptions.scale = std::stoi(argv[4]);
        }
    }

    const std::filesystem::path work = std::filesystem::temp_directory_path() / "qv-bench-live";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    if (!writeLatencySong(work)) {
        std::printf("bench_tracker_live: could not write the test song in %s\n", work.string().c_str());
        return 1;
    }
    Machine machine(qv::platform::MachineConfig{.startDirectory = work.string()});
    qv::ProgramState state(machine);
    std::string error;
    const auto window = SdlWindow::open(machine, windowOptions, error);
    if (!window) {
        std::printf("bench_tracker_live: skipped, no window (%s); run it under xvfb-run\n", error.c_str());
        return 0;
    }
    const auto audio = SdlAudio::open(machine, {}, error);
    if (!audio) {
        std::printf("bench_tracker_live: skipped, no audio device (%s); try SDL_AUDIODRIVER=dummy\n", error.c_str());
        return 0;
    }
    audio->start();

    const Clock::time_point start = Clock::now();
    auto at = [&](double s) { return Clock::now() >= start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)); };
    Clock::time_point mark = start;
    auto after = [&](double s) { return Clock::now() >= mark + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)); };
    auto click = [&](int x, int y) {
        machine.mouse.move(2 * x, 2 * y);
        machine.mouse.press(0);
        machine.mouse.release(0);
    };

    CpuWindow cpu;
    double idlePercent = 0, playingPercent = 0;
    std::vector<double> latencies, auditions, typed;
    Clock::time_point pressed{};

    std::vector<ScriptedWindow::Step> steps;
    // Start-up and its sweep, then the idle main menu.
    steps.push_back([&] { return at(3.0) && (cpu = CpuWindow{}, true); });
    steps.push_back([&] { return at(3.0 + windowSeconds) && (idlePercent = cpu.percent(), true); });
    // LOAD QVR, two clicks on the one song file (the row under "." and "..").
    auto loadTheSong = [&] {
        steps.push_back([&] { return machine.keyboard.push(KEY_L), mark = Clock::now(), true; });
        steps.push_back([&] { return after(0.5) && (click(120, 85), mark = Clock::now(), true); });
        steps.push_back([&] { return after(0.3) && (click(120, 85), mark = Clock::now(), true); });
    };
    // Waits for the sound watched for since `pressed` (at most 2 s) and
    // notes how long it took into `into`.
    auto heardInto = [&](std::vector<double>& values) {
        return [&, into = &values] {
            const auto seen = audio->soundSeenAt();
            if (!seen && Clock::now() < pressed + std::chrono::seconds(2)) return false;
            if (seen) into->push_back(1000.0 * seconds(*seen - pressed));
            mark = Clock::now();
            return true;
        };
    };
    // The sound path alone: a note written straight to the chip from the
    // program's thread, as the editors' auditions do.
    for (int i = 0; i < trials; ++i) {
        steps.push_back([&, i] {
            if (!after(0.2 + 0.0031 * (i % 5))) return false;
            qv::sound::SoundEngine& fm = state.sound;
            for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x20, 0x21}, {0x40, 0x3F}, {0x60, 0xF0}, {0x80, 0x0F},
                                      {0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x0F}, {0xC0, 0x01},
                                      {0xA0, 0x6B}}) {
                qv::sound::writeFmRegister(fm, reg, value);
            }
            audio->watchForSound(threshold);
            pressed = Clock::now();
            qv::sound::writeFmRegister(fm, 0xB0, 0x32);
            return true;
        });
        steps.push_back(heardInto(auditions));
        steps.push_back([&] {
            qv::sound::writeFmRegister(state.sound, 0x43, 0x3F);
            qv::sound::writeFmRegister(state.sound, 0xB0, 0x12);
            return true;
        });
    }
    loadTheSong();
    // The pattern editor on the one-note song's instrument: a piano key
    // typed, the note auditioned on FM channel 0. Between notes the channel
    // is keyed off and left to fall silent, so each note is heard anew.
    steps.push_back([&] {
        if (!after(0.7)) return false;
        state.edit.currentInstrument = 1;
        machine.keyboard.push(KEY_E);
        mark = Clock::now();
        return true;
    });
    for (int i = 0; i < AUDITION_NOTES; ++i) {
        steps.push_back([&] {
            if (!after(0.15)) return false;
            qv::sound::writeFmRegister(state.sound, 0xB0, 0x00);
            mark = Clock::now();
            return true;
        });
        steps.push_back([&, i] {
            if (!after(0.15 + 0.0031 * (i % 5))) return false;
            audio->watchForSound(threshold);
            machine.keyboard.push(KEY_A);
            pressed = Clock::now();
            return true;
        });
        steps.push_back(heardInto(typed));
    }
    steps.push_back([&] { return after(0.2) && (machine.keyboard.push(KEY_ESCAPE), mark = Clock::now(), true); });
    for (int i = 0; i < trials; ++i) {
        // From the top each time, a little later within a display frame.
        steps.push_back([&, i] {
            if (!after(0.7 + 0.0031 * (i % 5))) return false;
            state.edit.songPosition = 0;
            audio->watchForSound(threshold);
            machine.keyboard.push(KEY_P);
            pressed = Clock::now();
            return true;
        });
        steps.push_back(heardInto(latencies));
        steps.push_back([&] { return after(0.3) && (machine.keyboard.push(KEY_ESCAPE), mark = Clock::now(), true); });
    }
    // ADL again empties the song; then the demo song takes its place.
    steps.push_back([&] { return after(1.0) && (click(110, 14), mark = Clock::now(), true); });
    steps.push_back([&] {
        if (!after(0.3)) return false;
        std::filesystem::remove(work / "LATENCY.QVR");
        std::filesystem::copy_file(std::filesystem::path(QV_SONGS_DIR) / "ZUNDALE.QVR", work / "ZUNDALE.QVR");
        return true;
    });
    loadTheSong();
    steps.push_back([&] { return after(1.0) && (machine.keyboard.push(KEY_P), mark = Clock::now(), true); });
    steps.push_back([&] { return after(1.0) && (cpu = CpuWindow{}, mark = Clock::now(), true); });
    steps.push_back([&] { return after(windowSeconds) && (playingPercent = cpu.percent(), true); });
    steps.push_back([&] { return machine.keyboard.push(KEY_ESCAPE), mark = Clock::now(), true; });
    steps.push_back([&] { return after(1.0); });

    ScriptedWindow host(*window, std::move(steps));
    machine.setDriver(&host);
    qv::runTracker(state, {qv::embeddedMainPicture(), qv::embeddedDialogPicture()},
                   [] { return qv::HostEnd::Quit; });
    machine.setDriver(nullptr);
    std::filesystem::remove_all(work);

    std::printf("audio: %s, %d Hz, buffer %u frames\n", audio->format().driver.c_str(), audio->format().rate,
                audio->format().bufferFrames);
    std::printf("window: %s, drawn through %s\n", windowOptions.fullScreen ? "full screen" : (std::to_string(windowOptions.scale) + "x").c_str(),
                window->drawingPath().c_str());
    std::printf("CPU idle on the main menu:      %5.2f %% of one core over %.0f s\n", idlePercent, windowSeconds);
    std::printf("CPU playing ZUNDALE (9 FM ch.): %5.2f %% of one core over %.0f s\n", playingPercent, windowSeconds);
    auto report = [&](const char* what, std::vector<double>& values) {
        if (values.empty()) {
            std::printf("%s: no sound seen\n", what);
            return false;
        }
        std::sort(values.begin(), values.end());
        double sum = 0;
        for (double v : values) sum += v;
        std::printf("%s, first sample above %d in the device buffer, %zu trials: min %.1f ms, median %.1f ms, mean %.1f ms, max %.1f ms\n",
                    what, threshold, values.size(), values.front(), values[values.size() / 2], sum / double(values.size()),
                    values.back());
        return true;
    };
    std::printf("device callbacks that took longer than their buffer lasts: %llu of %llu\n",
                static_cast<unsigned long long>(audio->overruns()), static_cast<unsigned long long>(audio->callbacks()));
    const bool direct = report("a chip write from the program", auditions);
    const bool note = report("a note typed in the pattern editor", typed);
    if (!report("the P key", latencies) || !direct || !note) return 1;
    return 0;
}
