// qvtool render: a song's sound, as the tracker (or QVPLAY) plays it on the
// virtual machine, written to a WAV or FLAC file.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/sound_file.h"
#include "platform/host/terminal_query.h"
#include "platform/opl2/ym3812.h"
#include "platform/resampler.h"
#include "platform/sound_output.h"
#include "tools/qvtool/commands.h"
#include "tools/qvtool/options.h"
#include "tools/qvtool/song_play.h"

namespace qv::tool {

namespace {

constexpr const char* USAGE =
    "usage: qvtool render SONG.QVR OUT.wav|OUT.flac [--seconds S] [--rate R] [--device fm|speaker]\n"
    "                     [--start P] [--player] [--arena-kb K]\n"
    "Loads the song on a freshly started tracker, starts it as PLAY does (or as QVPLAY does\n"
    "with --player) and writes what the machine sounds, FM chip and speaker mixed, as mono\n"
    "16-bit WAV or FLAC (chosen by OUT's extension).\n"
    "  --seconds S       write S seconds (decimals allowed, up to 3600); by default the\n"
    "                    render stops where the song loops: where play comes back to a\n"
    "                    position and row it has played (a wrap to the restart position, a\n"
    "                    jump back, a one-pattern song starting over), or after 10 minutes\n"
    "  --rate R          sample rate of the file, 8000 to 192000 (default 49716, the FM\n"
    "                    chip's own rate; others are converted with a band-limited filter)\n"
    "  --device fm       FM chip without register waits (devices 4-6), the default\n"
    "  --device speaker  the PC speaker\n"
    "  --start P         start at order-list position P (default 0)\n"
    "  --player          play as QVPLAY: speed 4, position 0, FM chip\n"
    "  --arena-kb K      the tracker's arena size (default 16384)\n"
    "SONG must be a regular file of at most 32 MiB. What the tracker's status line says of a\n"
    "song it loads anyway (one that ends early, say) is repeated on stderr as a warning.\n"
    "OUT is written beside it as a file without a name (OUT.partN where the file system has\n"
    "no such files) and takes its own name only when complete, so a failed or interrupted\n"
    "render leaves any old OUT as it was and nothing else.\n";

// The chip's sample rate rounded to the hertz (the machine makes a sample
// every 24 timer clocks: 49,715.9 Hz).
constexpr uint32_t FM_RATE = platform::Ym3812::SAMPLE_RATE;
constexpr double MAX_SECONDS = 3'600.0;
constexpr uint32_t LOOP_LIMIT_SECONDS = 600;
constexpr uint32_t MIN_RATE = 8'000;
constexpr uint32_t MAX_RATE = 192'000;
constexpr size_t CHUNK = 4'096;  // samples rendered at a time
constexpr int PROGRESS_WIDTH = 30;

std::optional<double> parseSeconds(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size() || !(value > 0) || value > MAX_SECONDS) {
        return std::nullopt;
    }
    return value;
}

struct Settings {
    PlayOptions options;
    std::optional<double> seconds;
    uint32_t rate = FM_RATE;
    std::string song;
    std::string output;
    bool startGiven = false;
    bool speakerGiven = false;
};

// Reads the arguments; an exit code when they end the command (help or error).
std::optional<int> parse(Arguments args, Settings& s) {
    s.options.fmChip = true;
    OptionReader reader("render", USAGE, OptionReader::Refusal::WithHelp);
    reader.helpAnywhere = true;
    reader.flag("--player", s.options.asPlayer)
        .value("--seconds",
               [&](OptionReader::Value v) -> OptionReader::Problem {
                   s.seconds = v ? parseSeconds(*v) : std::nullopt;
                   if (!s.seconds) return "--seconds needs a number of seconds above 0, at most 3600 (e.g. 2.5)";
                   return std::nullopt;
               })
        .number("--rate", MIN_RATE, MAX_RATE, [&](uint32_t n) { s.rate = n; })
        .number("--start", 0, 255,
                [&](uint32_t n) {
                    s.options.startPosition = n;
                    s.startGiven = true;
                })
        .number("--arena-kb", 80, 32'767, [&](uint32_t n) { s.options.arenaKb = static_cast<uint16_t>(n); })
        .value("--device",
               [&](OptionReader::Value v) -> OptionReader::Problem {
                   if (v == "fm") {
                       s.options.device = PlayDevice::Fm;
                   } else if (v == "speaker") {
                       s.options.device = PlayDevice::Speaker;
                       s.speakerGiven = true;
                   } else {
                       return "--device is fm or speaker";
                   }
                   return std::nullopt;
               })
        .positional({&s.song, &s.output}, "one song and one output file only");
    if (const auto exit = reader.read(args)) return exit;
    if (s.song.empty()) return reader.refuse("no song file given");
    if (s.output.empty()) return reader.refuse("no output file given");
    if (!platform::soundFileFormatFor(s.output)) {
        return reader.refuse("'" + s.output + "': the output file's name must end in .wav or .flac");
    }
    if (s.options.asPlayer && (s.startGiven || s.speakerGiven)) {
        return reader.refuse("--player starts at position 0 on the FM chip: --start and --device speaker do not apply");
    }
    return std::nullopt;
}

class Progress {
public:
    explicit Progress(bool shown) : shown_(shown) {}
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Redrawn at most ten times a second of wall time.
    bool due() {
        if (!shown_) return false;
        const auto now = std::chrono::steady_clock::now();
        if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return false;
        last_ = now;
        return true;
    }
    void show(double fraction, double seconds, const std::string& note) {
        const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * PROGRESS_WIDTH);
        std::fprintf(stderr, "\r[%s%s] %7.1f s %s\x1b[K", std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(PROGRESS_WIDTH - filled), '.').c_str(), seconds, note.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }
    void clear() {
        if (drawn_) std::fputs("\r\x1b[K", stderr);
        drawn_ = false;
    }

private:
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace

int runRenderCommand(Arguments args) {
    Settings s;
    if (const auto exit = parse(args, s)) return *exit;
    const platform::SoundFileFormat format = *platform::soundFileFormatFor(s.output);

    std::string error;
    auto play = SongPlay::load(s.song, s.options, error);
    if (!play) {
        std::fprintf(stderr, "qvtool render: %s\n", error.c_str());
        return 1;
    }
    if (!play->warning().empty()) std::fprintf(stderr, "qvtool render: %s\n", play->warning().c_str());
    platform::SoundFileWriter file(s.output, format, s.rate);
    if (!file.ok()) {
        std::fprintf(stderr, "qvtool render: cannot write '%s' (%s)\n", s.output.c_str(), file.error().c_str());
        return 1;
    }

    platform::Machine& machine = play->machine();
    const sound::ReplayState& replay = play->engine().replay;
    platform::SoundOutput sound(machine);
    const uint64_t first = sound.samplesProduced();
    play->start();

    const uint64_t inputFrames = s.seconds ? static_cast<uint64_t>(std::llround(*s.seconds * FM_RATE))
                                           : uint64_t{LOOP_LIMIT_SECONDS} * FM_RATE;
    std::optional<platform::Resampler> resampler;
    if (s.rate != FM_RATE) resampler.emplace(FM_RATE, s.rate);

    Progress progress(platform::isTerminal(platform::STANDARD_ERROR_FD));
    LoopWatch watch;
    std::vector<int16_t> block(CHUNK), converted;
    uint64_t done = 0;
    bool looped = false;
    bool good = true;
    while (good && done < inputFrames) {
        uint64_t n = std::min<uint64_t>(inputFrames - done, CHUNK);
        if (!s.seconds) {
            // Blocks end just past each tick, so every row step is seen
            // before the next one; a row that comes back is not rendered.
            const uint64_t rise = machine.timer.nextRise(0, machine.clock.now());
            const uint64_t tickSample = rise == UINT64_MAX ? UINT64_MAX : rise / platform::CLOCKS_PER_FM_SAMPLE - first;
            if (tickSample < done + n) {
                if (replay.tick == 0 && watch.comesBack(replay, tickSample)) {
                    looped = true;
                    n = tickSample - done;
                } else {
                    n = tickSample + 1 - done;
                }
            }
        }
        const std::span<int16_t> samples = std::span(block).first(n);
        sound.render(samples);
        done += n;
        if (resampler) {
            resampler->push(samples, converted);
            good = file.write(converted);
            converted.clear();
        } else {
            good = file.write(samples);
        }
        if (looped) break;
        if (progress.due()) {
            const double seconds = double(done) / FM_RATE;
            if (s.seconds) {
                progress.show(double(done) / double(inputFrames), seconds, "");
            } else {
                const double through = (replay.position + replay.row / 64.0) / (replay.lastPosition + 1.0);
                progress.show(through, seconds,
                              "position " + std::to_string(replay.position) + " row " + std::to_string(replay.row));
            }
        }
    }
    progress.clear();
    play->stop();

    uint64_t frames = done;
    if (good && resampler) {
        frames = s.seconds ? static_cast<uint64_t>(std::llround(*s.seconds * s.rate))
                           : platform::Resampler::outputFramesFor(done, FM_RATE, s.rate);
        resampler->finish(frames, converted);
        good = file.write(converted);
    }
    if (!good || !file.commit()) {
        std::fprintf(stderr, "qvtool render: %s\n", file.error().c_str());
        return 1;
    }
    std::string ending;
    if (s.seconds) {
        ending = "the length asked for";
    } else if (looped) {
        ending = "stopped at the loop (play came back to position " + std::to_string(watch.loopPosition()) + ", row " +
                 std::to_string(watch.loopRow()) + ")";
    } else {
        ending = "no loop within " + std::to_string(LOOP_LIMIT_SECONDS / 60) + " minutes: stopped at the limit";
    }
    std::printf("%s: %.3f s, %llu frames at %u Hz, mono 16-bit %s; %s\n", s.output.c_str(),
                double(frames) / s.rate, static_cast<unsigned long long>(frames), s.rate,
                format == platform::SoundFileFormat::Wav ? "WAV" : "FLAC", ending.c_str());
    return 0;
}

}  // namespace qv::tool
