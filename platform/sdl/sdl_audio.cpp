#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace qv::platform {

namespace {

// The chip's rate to the nearest hertz.
constexpr uint32_t CHIP_RATE = FM_SAMPLE_RATE;

std::string sdlError(const char* what) {
    const char* detail = SDL_GetError();
    std::string message = what;
    if (detail != nullptr && *detail != '\0') message += std::string(": ") + detail;
    // One line, whatever the driver said.
    std::replace(message.begin(), message.end(), '\n', ' ');
    return message;
}

// Standard error sent to /dev/null for a while. The sound libraries behind
// SDL (ALSA's above all) print their own complaints there while SDL probes
// for a device; what went wrong still reaches the caller through SDL's error.
class QuietStderr {
public:
    explicit QuietStderr(bool quiet) {
        if (!quiet) return;
        std::fflush(stderr);
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

}  // namespace

std::unique_ptr<SdlAudio> SdlAudio::open(Machine& machine, const SdlAudioOptions& options, std::string& error) {
    // Only the audio part of SDL: its handlers for SIGINT and SIGTERM would
    // turn them into quit events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    auto audio = std::make_unique<SdlAudio>(Key{}, machine);
    const QuietStderr quiet(options.quietDrivers);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = sdlError("cannot start the audio system");
        return nullptr;
    }
    audio->subsystem_ = true;

    SDL_AudioSpec want{};
    want.freq = options.rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = std::clamp<uint16_t>(options.bufferFrames, 16, MAX_BUFFER_FRAMES);
    want.callback = &SdlAudio::callback;
    want.userdata = audio.get();
    SDL_AudioSpec have{};
    audio->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                         SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                                             SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (audio->device_ == 0) {
        error = sdlError("cannot open the audio device");
        return nullptr;
    }
    if (have.freq != static_cast<int>(CHIP_RATE)) {
        audio->resampler_.emplace(CHIP_RATE, static_cast<uint32_t>(have.freq));
        // Room for a block at any rate up to 192 kHz, so the callback never allocates.
        audio->converted_.reserve(4 * std::tuple_size_v<decltype(block_)> + 64);
    }
    audio->stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 1, have.freq, have.format, have.channels, have.freq);
    if (audio->stream_ == nullptr) {
        error = sdlError("cannot convert to the audio device's format");
        return nullptr;
    }
    audio->frameBytes_ = static_cast<int>(SDL_AUDIO_BITSIZE(have.format) / 8 * have.channels);
    audio->silence_ = have.silence;
    const char* driver = SDL_GetCurrentAudioDriver();
    audio->format_ = {.rate = have.freq,
                      .channels = have.channels,
                      .sdlFormat = have.format,
                      .sampleType = std::to_string(SDL_AUDIO_BITSIZE(have.format)) + "-bit " +
                                    (SDL_AUDIO_ISFLOAT(have.format)    ? "float"
                                     : SDL_AUDIO_ISSIGNED(have.format) ? "signed"
                                                                        : "unsigned"),
                      .bufferFrames = have.samples,
                      .driver = driver != nullptr ? driver : ""};
    return audio;
}

SdlAudio::~SdlAudio() {
    // The callback thread ends before what it uses goes.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (stream_ != nullptr) SDL_FreeAudioStream(stream_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::start() { SDL_PauseAudioDevice(device_, 0); }

void SdlAudio::drain() {
    using namespace std::chrono;
    // Two device buffers beyond the present moment have been handed over;
    // then one buffer's time to play the last of them.
    const uint64_t target = framesDelivered() + 2u * format_.bufferFrames;
    const auto bufferTime = microseconds(1'000'000ll * format_.bufferFrames / std::max(format_.rate, 1));
    const auto giveUp = steady_clock::now() + milliseconds(250);
    while (framesDelivered() < target && steady_clock::now() < giveUp) std::this_thread::sleep_for(milliseconds(2));
    std::this_thread::sleep_for(bufferTime);
}

void SdlAudio::callback(void* self, uint8_t* stream, int length) {
    auto& audio = *static_cast<SdlAudio*>(self);
    const auto begun = std::chrono::steady_clock::now();
    audio.fill(stream, length);
    // A fill that outlasts the buffer it fills leaves the device a gap.
    const auto took = std::chrono::steady_clock::now() - begun;
    const auto lasts = std::chrono::duration<double>(double(audio.format_.bufferFrames) / std::max(audio.format_.rate, 1));
    audio.callbacks_.fetch_add(1, std::memory_order_relaxed);
    if (took > lasts) audio.overruns_.fetch_add(1, std::memory_order_relaxed);
}

void SdlAudio::fill(uint8_t* out, int length) {
    // Render ahead until the converter holds enough for the device. Each
    // round adds a block; a converter that takes nothing ends it.
    constexpr int BLOCK_BYTES = static_cast<int>(sizeof(int16_t) * std::tuple_size_v<decltype(block_)>);
    bool sounding = false;
    const bool watching = watching_.load(std::memory_order_acquire);
    for (int rounds = 0; SDL_AudioStreamAvailable(stream_) < length && rounds < 256; ++rounds) {
        sound_.render(block_);
        if (watching && !sounding) {
            const int threshold = threshold_.load(std::memory_order_relaxed);
            sounding = std::any_of(block_.begin(), block_.end(), [&](int16_t v) { return std::abs(int{v}) > threshold; });
        }
        int put = 0;
        if (resampler_) {
            converted_.clear();
            resampler_->push(block_, converted_);
            put = converted_.empty() ? 0
                                     : SDL_AudioStreamPut(stream_, converted_.data(),
                                                          static_cast<int>(converted_.size() * sizeof(int16_t)));
        } else {
            put = SDL_AudioStreamPut(stream_, block_.data(), BLOCK_BYTES);
        }
        if (put != 0) break;
    }
    const int got = std::max(SDL_AudioStreamGet(stream_, out, length), 0);
    if (got < length) std::memset(out + got, silence_, static_cast<size_t>(length - got));
    if (frameBytes_ > 0) framesDelivered_.fetch_add(static_cast<uint64_t>(length / frameBytes_), std::memory_order_relaxed);
    if (sounding) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        soundSeenNs_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(), std::memory_order_release);
        watching_.store(false, std::memory_order_release);
    }
}

void SdlAudio::watchForSound(int16_t threshold) {
    threshold_.store(threshold, std::memory_order_relaxed);
    soundSeenNs_.store(-1, std::memory_order_release);
    watching_.store(true, std::memory_order_release);
}

std::optional<std::chrono::steady_clock::time_point> SdlAudio::soundSeenAt() const {
    const int64_t ns = soundSeenNs_.load(std::memory_order_acquire);
    if (ns < 0) return std::nullopt;
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(ns)));
}

}  // namespace qv::platform
