#pragma once
// The real-time sound back end: the machine's sound on the host's audio
// device. The device's callback thread is what moves the machine's time on:
// whenever the device wants samples it renders the next block through
// SoundOutput, which takes the timer ticks that fall due on their exact
// sample, and converts the chip's 49,716 Hz mono to the device's rate with
// our band-limited Resampler, then to its format and channels with an SDL
// audio stream. (SDL 2's stream, fed in small blocks, loses a fraction of
// a frame at every block when it changes the rate: about 0.16 % fast, with
// a phase slip every few milliseconds. At one rate it only converts.)

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/resampler.h"
#include "platform/sound_output.h"

struct _SDL_AudioStream;

namespace qv::platform {

struct SdlAudioOptions {
    // Device buffer in frames: at most MAX_BUFFER_FRAMES, so that a change
    // made by the program is heard within about 10 ms.
    uint16_t bufferFrames = 512;
    int rate = 48'000;  // asked for; the device may choose another
    // Keep what the sound libraries print while the device is looked for
    // off standard error.
    bool quietDrivers = true;
};

struct SdlAudioFormat {
    int rate = 0;
    int channels = 0;
    uint16_t sdlFormat = 0;  // SDL_AudioFormat
    std::string sampleType;  // "16-bit signed", "32-bit float", ...
    uint16_t bufferFrames = 0;
    std::string driver;
};

class SdlAudio {
    struct Key {
        explicit Key() = default;
    };

public:
    static constexpr uint16_t MAX_BUFFER_FRAMES = 512;

    // Opens the default device, paused, for `machine`; null with `error`
    // set (one line) when SDL's audio or the device cannot be opened.
    static std::unique_ptr<SdlAudio> open(Machine& machine, const SdlAudioOptions& options, std::string& error);
    ~SdlAudio();
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // The device starts asking for samples, and the machine's time runs.
    void start();
    // Returns once what the machine has sounded up to now has gone to the
    // device and out of its buffer (at most about a quarter second).
    void drain();

    const SdlAudioFormat& format() const { return format_; }
    // Device callbacks so far, and those whose rendering took longer than
    // the buffer they filled lasts (the device ran dry).
    uint64_t callbacks() const { return callbacks_.load(std::memory_order_relaxed); }
    uint64_t overruns() const { return overruns_.load(std::memory_order_relaxed); }
    // Device frames handed over so far.
    uint64_t framesDelivered() const { return framesDelivered_.load(std::memory_order_relaxed); }

    // For latency measurements: from now on, note when the device is first
    // handed a sample louder than `threshold` (either sign).
    void watchForSound(int16_t threshold);
    // When that was (steady clock), once it happened.
    std::optional<std::chrono::steady_clock::time_point> soundSeenAt() const;

    // Through open() only.
    SdlAudio(Key, Machine& machine) : sound_(machine) {}

private:
    static void callback(void* self, uint8_t* stream, int length);
    void fill(uint8_t* out, int length);

    SoundOutput sound_;
    std::optional<Resampler> resampler_;  // none when the device runs at the chip's rate
    std::vector<int16_t> converted_;      // a block at the device's rate
    _SDL_AudioStream* stream_ = nullptr;
    uint32_t device_ = 0;  // SDL_AudioDeviceID, 0 when not open
    bool subsystem_ = false;
    int frameBytes_ = 0;
    uint8_t silence_ = 0;
    SdlAudioFormat format_;
    std::array<int16_t, 256> block_{};
    std::atomic<uint64_t> framesDelivered_{0};
    std::atomic<uint64_t> callbacks_{0};
    std::atomic<uint64_t> overruns_{0};
    std::atomic<bool> watching_{false};
    std::atomic<int16_t> threshold_{0};
    std::atomic<int64_t> soundSeenNs_{-1};  // steady-clock nanoseconds
};

}  // namespace qv::platform
