// qvtool render: a song's sound, as the tracker (or QVPLAY) plays it on the
// virtual machine, written to a WAV or FLAC file.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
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
    "usage: qvtool render SONG.QVR|MODULE.MOD OUT.wav|OUT.flac [--seconds S] [--loops N] [--fade S]\n"
    "                     [--stems DIR] [--rate R] [--device fm|fm-wait|speaker] [--start P]\n"
    "                     [--player] [--arena-kb K]\n"
    "Loads the song on a freshly started tracker (a module through the tracker's MOD import),\n"
    "starts it as PLAY does (or as QVPLAY does with --player) and writes what the machine\n"
    "sounds, FM chip and speaker mixed, as mono 16-bit WAV or FLAC (chosen by OUT's extension).\n"
    "A module's instruments are samples, not FM voices: it plays silent, as in the tracker,\n"
    "until it is saved as a song with FM instruments (qvtool sbi import puts one in).\n"
    "  --seconds S       write S seconds (decimals allowed, up to 3600); by default the\n"
    "                    render stops where the song loops: where play comes back to a\n"
    "                    position and row it has played (a wrap to the restart position, a\n"
    "                    jump back, a one-pattern song starting over), or after 10 minutes\n"
    "  --loops N         play N passes, 1 to 99 (default 1): the first to where play comes\n"
    "                    back, each further one round the loop to where it comes back again;\n"
    "                    the passes after the first stop at 60 minutes of sound in all\n"
    "                    (not with --seconds)\n"
    "  --fade S          after the end (the last pass, the limit or --seconds) play on for S\n"
    "                    seconds more (decimals allowed, up to 600) while the level falls\n"
    "                    in a straight line to silence: the last sample is 0\n"
    "  --stems DIR       also write one file per track that sounds into DIR (made if it\n"
    "                    does not exist): TRACK01.wav for the first track, TRACK02.wav ...\n"
    "                    (.flac when OUT is FLAC), each the same render with only that\n"
    "                    track's chip channel heard (the song runs once more for each), as\n"
    "                    long as OUT, with the same rate conversion and fade. FM plays\n"
    "                    tracks 1 to 9 (a song's tracks past the ninth are never played),\n"
    "                    the speaker only track 1, whose stem is then OUT itself. The chip\n"
    "                    rounds each channel's sound to its converter's grid on its own, so\n"
    "                    the stems add up to OUT within that rounding (a few units in a\n"
    "                    loud passage, plus one per stem for a rate conversion or a fade),\n"
    "                    except where OUT itself clips\n"
    "  --rate R          sample rate of the files, 8000 to 192000 (default 49716, the FM\n"
    "                    chip's own rate; others are converted with a band-limited filter)\n"
    "  --device fm       FM chip without register waits (devices 4-6), the default\n"
    "  --device fm-wait  FM chip with the waits (devices 2-3)\n"
    "  --device speaker  the PC speaker\n"
    "  --start P         start at order-list position P (default 0)\n"
    "  --player          play as QVPLAY: speed 4, position 0, FM chip (song files only)\n"
    "  --arena-kb K      the tracker's arena size (default 16384)\n"
    "SONG must be a regular file of at most 32 MiB. What the tracker's status line says of a\n"
    "song it loads anyway (one that ends early, say) is repeated on stderr as a warning.\n"
    "OUT and every stem are written beside their names as files without a name (NAME.partN\n"
    "where the file system has no such files) and take their own names only when all of\n"
    "them are complete, so a failed or interrupted render leaves any old files as they\n"
    "were and nothing else; a stem directory it made goes too, unless the process is\n"
    "killed outright (it is empty then).\n";

// The chip's sample rate rounded to the hertz (the machine makes a sample
// every 24 timer clocks: 49,715.9 Hz).
constexpr uint32_t FM_RATE = platform::Ym3812::SAMPLE_RATE;
constexpr double MAX_SECONDS = 3'600.0;
constexpr double MAX_FADE_SECONDS = 600.0;
constexpr uint32_t LOOP_LIMIT_SECONDS = 600;     // the first pass
constexpr uint32_t LOOPS_LIMIT_SECONDS = 3'600;  // all passes
constexpr uint32_t MAX_LOOPS = 99;
constexpr uint32_t MIN_RATE = 8'000;
constexpr uint32_t MAX_RATE = 192'000;
constexpr size_t CHUNK = 4'096;  // samples rendered at a time
constexpr int PROGRESS_WIDTH = 30;
// The share of a run's bar the music has when a fade follows it (how long
// the music lasts is known only at its end).
constexpr double MUSIC_SHARE_BEFORE_FADE = 0.9;

std::optional<double> parseSeconds(std::string_view text, double most) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size() || !(value > 0) || value > most) {
        return std::nullopt;
    }
    return value;
}

uint64_t framesFor(double seconds, uint32_t rate) { return static_cast<uint64_t>(std::llround(seconds * rate)); }

struct Settings {
    PlayOptions options;
    std::optional<double> seconds;
    uint32_t loops = 1;
    std::optional<double> fade;
    std::string stems;
    uint32_t rate = FM_RATE;
    std::string song;
    std::string output;
    PlayOptionsGiven given;
    bool loopsGiven = false;
};

// Reads the arguments; an exit code when they end the command (help or error).
std::optional<int> parse(Arguments args, Settings& s) {
    s.options.fmChip = true;
    OptionReader reader("render", USAGE, OptionReader::Refusal::WithHelp);
    reader.helpAnywhere = true;
    reader.flag("--player", s.options.asPlayer)
        .value("--seconds",
               [&](OptionReader::Value v) -> OptionReader::Problem {
                   s.seconds = v ? parseSeconds(*v, MAX_SECONDS) : std::nullopt;
                   if (!s.seconds) return "--seconds needs a number of seconds above 0, at most 3600 (e.g. 2.5)";
                   return std::nullopt;
               })
        .number("--loops", 1, MAX_LOOPS,
                [&](uint32_t n) {
                    s.loops = n;
                    s.loopsGiven = true;
                })
        .value("--fade",
               [&](OptionReader::Value v) -> OptionReader::Problem {
                   s.fade = v ? parseSeconds(*v, MAX_FADE_SECONDS) : std::nullopt;
                   if (!s.fade) return "--fade needs a number of seconds above 0, at most 600 (e.g. 4)";
                   return std::nullopt;
               })
        .value("--stems",
               [&](OptionReader::Value v) -> OptionReader::Problem {
                   if (!v || v->empty()) return "--stems needs a directory";
                   s.stems = std::string(*v);
                   return std::nullopt;
               })
        .number("--rate", MIN_RATE, MAX_RATE, [&](uint32_t n) { s.rate = n; })
        .positional({&s.song, &s.output}, "one song and one output file only");
    readPlayOptions(reader, s.options, s.given, true);
    if (const auto exit = reader.read(args)) return exit;
    if (s.song.empty()) return reader.refuse("no song file given");
    if (s.output.empty()) return reader.refuse("no output file given");
    if (!platform::soundFileFormatFor(s.output)) {
        return reader.refuse("'" + s.output + "': the output file's name must end in .wav or .flac");
    }
    if (s.options.asPlayer && (s.given.start || s.given.device)) {
        return reader.refuse(
            "--player starts at position 0 on the FM chip without waits: --start and --device fm-wait or speaker do "
            "not apply");
    }
    if (s.seconds && s.loopsGiven) return reader.refuse("--seconds sets the length: --loops does not apply");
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
    // `fraction` of the whole job (every run).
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

// Run `run` of `runs` (the mix, then each stem), `fraction` through it, as
// a part of the whole job.
double jobFraction(size_t run, size_t runs, double fraction) {
    return (double(run) + std::clamp(fraction, 0.0, 1.0)) / double(runs);
}

// Where the music of the render ends, in the chip's samples and in the
// file's, and the fade after it.
struct Span {
    uint64_t musicInput = 0;
    uint64_t musicOutput = 0;
    uint64_t fadeInput = 0;
    uint64_t fadeOutput = 0;
    uint64_t totalInput() const { return musicInput + fadeInput; }
    uint64_t totalOutput() const { return musicOutput + fadeOutput; }
};

// One file of the render: the chip-rate samples converted to the file's
// rate where that differs, faded over the file's last samples, written.
class Track {
public:
    Track(const std::filesystem::path& path, platform::SoundFileFormat format, uint32_t rate)
        : file_(path, format, rate) {
        if (rate != FM_RATE) resampler_.emplace(FM_RATE, rate);
    }

    platform::SoundFileWriter& file() { return file_; }
    // From file sample `start` on, `length` samples fall to silence.
    void fadeFrom(uint64_t start, uint64_t length) {
        fadeStart_ = start;
        fadeLength_ = length;
    }
    bool push(std::span<const int16_t> samples) {
        if (!resampler_) return write(samples);
        converted_.clear();
        resampler_->push(samples, converted_);
        return write(converted_);
    }
    // Completes the file to `total` samples (the converter's tail) and ends
    // its sound data; it takes its name at the commit.
    bool finish(uint64_t total) {
        if (resampler_) {
            converted_.clear();
            resampler_->finish(total, converted_);
            if (!write(converted_)) return false;
        }
        return written_ == total && file_.finish();
    }

private:
    bool write(std::span<const int16_t> samples) {
        if (written_ + samples.size() > fadeStart_) {
            // A straight line from full level down to 0 at the last sample.
            const uint64_t end = fadeStart_ + fadeLength_;
            const int64_t steps = int64_t(std::max<uint64_t>(fadeLength_, 2) - 1);
            faded_.assign(samples.begin(), samples.end());
            for (size_t i = 0; i < faded_.size(); ++i) {
                const uint64_t k = written_ + i;
                if (k < fadeStart_) continue;
                const int64_t x = int64_t{faded_[i]} * (k < end ? int64_t(end - 1 - k) : 0);
                faded_[i] = static_cast<int16_t>((x + (x >= 0 ? steps / 2 : -(steps / 2))) / steps);
            }
            samples = faded_;
        }
        written_ += samples.size();
        return file_.write(samples);
    }

    platform::SoundFileWriter file_;
    std::optional<platform::Resampler> resampler_;
    std::vector<int16_t> converted_, faded_;
    uint64_t written_ = 0;
    uint64_t fadeStart_ = UINT64_MAX, fadeLength_ = 0;
};

// How the music of the mix ended.
struct Ending {
    uint32_t passes = 0;            // passes that ended where play came back
    bool limit = false;             // stopped at a time limit instead
    std::string cameBack;           // where play came back the last time
};

std::unique_ptr<SongPlay> loadPlay(const Settings& s, std::string& error) {
    auto play = SongPlay::load(s.song, s.options, error);
    if (play && play->machine().fm() == nullptr) {
        error = "the machine has no FM chip";
        play.reset();
    }
    return play;
}

// The mix: plays to the music's end (the length asked for, the last pass
// or a limit), then on through the fade; sets where the music ended.
bool renderMix(SongPlay& play, const Settings& s, Track& out, Progress& progress, size_t runs, Span& span,
               Ending& ending) {
    platform::Machine& machine = play.machine();
    const sound::ReplayState& replay = play.engine().replay;
    platform::SoundOutput sound(machine);
    const uint64_t first = sound.samplesProduced();
    play.start();

    LoopWatch watch;
    const uint64_t fadeFrames = s.fade ? framesFor(*s.fade, FM_RATE) : 0;
    const double musicShare = s.fade ? MUSIC_SHARE_BEFORE_FADE : 1.0;
    std::vector<int16_t> block(CHUNK);
    uint64_t done = 0;
    bool music = true;
    bool good = true;
    auto endMusic = [&] {
        music = false;
        span.musicInput = done;
        span.musicOutput = s.rate == FM_RATE ? done
                           : s.seconds       ? framesFor(*s.seconds, s.rate)
                                             : platform::Resampler::outputFramesFor(done, FM_RATE, s.rate);
        span.fadeInput = fadeFrames;
        span.fadeOutput = s.fade ? framesFor(*s.fade, s.rate) : 0;
        out.fadeFrom(span.musicOutput, span.fadeOutput);
    };
    while (good && (music || done < span.totalInput())) {
        // The music's end as far as it is known: the length asked for, or
        // the limit of the pass under way.
        const uint64_t end = !music    ? span.totalInput()
                             : s.seconds ? framesFor(*s.seconds, FM_RATE)
                                         : uint64_t{ending.passes == 0 ? LOOP_LIMIT_SECONDS : LOOPS_LIMIT_SECONDS} * FM_RATE;
        uint64_t n = std::min<uint64_t>(end - done, CHUNK);
        bool comesBack = false;
        if (music && !s.seconds) {
            // Blocks end just past each tick, so every row step is seen
            // before the next one; a row that comes back ends the pass and
            // is not rendered when it is the last.
            const uint64_t rise = machine.timer.nextRise(0, machine.clock.now());
            const uint64_t tickSample = rise == UINT64_MAX ? UINT64_MAX : rise / platform::CLOCKS_PER_FM_SAMPLE - first;
            if (tickSample < done + n) {
                n = tickSample + 1 - done;
                if (replay.tick == 0 && watch.comesBack(replay, tickSample)) {
                    ending.cameBack = watch.cameBack();
                    if (++ending.passes == s.loops) {
                        comesBack = true;
                        n = tickSample - done;
                    }
                }
            }
        }
        const std::span<int16_t> samples = std::span(block).first(n);
        sound.render(samples);
        done += n;
        good = out.push(samples);
        if (music && (comesBack || done == end)) {
            ending.limit = !comesBack && !s.seconds;
            endMusic();
        }
        if (progress.due()) {
            double fraction = 0;
            std::string note;
            if (!music) {
                fraction = musicShare + (1 - musicShare) * double(done - span.musicInput) / double(std::max<uint64_t>(fadeFrames, 1));
                note = "fade-out";
            } else if (s.seconds) {
                fraction = musicShare * double(done) / double(end);
            } else {
                // Through the song by position, the passes one after another.
                const double through = (replay.position + replay.row / 64.0) / (replay.lastPosition + 1.0);
                fraction = musicShare * std::min(1.0, (ending.passes + std::min(through, 1.0)) / s.loops);
                note = "position " + std::to_string(replay.position) + " row " + std::to_string(replay.row);
                if (s.loops > 1) note += ", pass " + std::to_string(ending.passes + 1) + " of " + std::to_string(s.loops);
            }
            progress.show(jobFraction(0, runs, fraction), double(done) / FM_RATE, note);
        }
    }
    play.stop();
    return good && out.finish(span.totalOutput());
}

// A stem: the same play, as long as the mix, with one chip channel heard.
bool renderStem(SongPlay& play, uint8_t channel, Track& out, Progress& progress, size_t run, size_t runs,
                const Span& span) {
    play.machine().fm()->chip().setHeardChannels(uint16_t(1u << channel));
    platform::SoundOutput sound(play.machine());
    play.start();
    out.fadeFrom(span.musicOutput, span.fadeOutput);
    std::vector<int16_t> block(CHUNK);
    bool good = true;
    for (uint64_t done = 0; good && done < span.totalInput();) {
        const auto samples = std::span(block).first(std::min<uint64_t>(span.totalInput() - done, CHUNK));
        sound.render(samples);
        done += samples.size();
        good = out.push(samples);
        if (progress.due()) {
            progress.show(jobFraction(run, runs, double(done) / double(span.totalInput())), double(done) / FM_RATE,
                          "stem " + std::to_string(run) + " of " + std::to_string(runs - 1));
        }
    }
    play.stop();
    return good && out.finish(span.totalOutput());
}

std::string stemName(size_t track, const std::string& extension) {
    const std::string number = std::to_string(track + 1);
    return "TRACK" + std::string(number.size() < 2 ? 1 : 0, '0') + number + extension;
}

// Makes the stem directory where there is none, and takes it away again
// (it is empty then) unless the render keeps it.
class StemDirectory {
public:
    StemDirectory() = default;
    ~StemDirectory() {
        std::error_code ec;
        if (!made_.empty()) std::filesystem::remove(made_, ec);
    }
    StemDirectory(const StemDirectory&) = delete;
    StemDirectory& operator=(const StemDirectory&) = delete;

    bool make(const std::filesystem::path& path, std::string& error) {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) return true;
        if (!std::filesystem::create_directory(path, ec)) {
            error = "cannot make the stem directory '" + path.string() +
                    "': " + (ec ? ec.message() : std::string("a file has that name"));
            return false;
        }
        made_ = path;
        return true;
    }
    void keep() { made_.clear(); }

private:
    std::filesystem::path made_;
};

}  // namespace

int runRenderCommand(Arguments args) {
    Settings s;
    if (const auto exit = parse(args, s)) return *exit;
    const platform::SoundFileFormat format = *platform::soundFileFormatFor(s.output);
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "qvtool render: %s\n", message.c_str());
        return 1;
    };

    std::string error;
    auto play = loadPlay(s, error);
    if (!play) return fail(error);
    if (!play->warning().empty()) std::fprintf(stderr, "qvtool render: %s\n", play->warning().c_str());

    // The mix first, then a stem for each track that sounds.
    const std::vector<uint8_t> channels = s.stems.empty() ? std::vector<uint8_t>{} : play->trackChannels();
    StemDirectory stemDirectory;
    if (!s.stems.empty() && !stemDirectory.make(s.stems, error)) return fail(error);
    const std::string extension = std::filesystem::path(s.output).extension().string();
    std::vector<std::unique_ptr<Track>> tracks;
    tracks.push_back(std::make_unique<Track>(s.output, format, s.rate));
    for (size_t t = 0; t < channels.size(); ++t) {
        const std::filesystem::path path = std::filesystem::path(s.stems) / stemName(t, extension);
        std::error_code ec;
        if (std::filesystem::weakly_canonical(path, ec) == std::filesystem::weakly_canonical(s.output, ec)) {
            return fail("'" + s.output + "' is also the name of a stem");
        }
        tracks.push_back(std::make_unique<Track>(path, format, s.rate));
    }
    for (const auto& track : tracks) {
        if (!track->file().ok()) return fail(track->file().error());
    }

    Progress progress(platform::isTerminal(platform::STANDARD_ERROR_FD));
    Span span;
    Ending ending;
    bool good = renderMix(*play, s, *tracks[0], progress, tracks.size(), span, ending);
    play.reset();
    for (size_t t = 0; good && t < channels.size(); ++t) {
        auto stem = loadPlay(s, error);
        if (!stem) return fail(error);
        good = renderStem(*stem, channels[t], *tracks[t + 1], progress, t + 1, tracks.size(), span);
    }
    progress.clear();
    // Every file is complete before any of them takes its name.
    for (size_t i = 0; good && i < tracks.size(); ++i) good = tracks[i]->file().commit();
    if (!good) {
        for (const auto& track : tracks) {
            if (!track->file().error().empty()) return fail(track->file().error());
        }
        return fail("cannot write '" + s.output + "'");
    }
    stemDirectory.keep();

    std::string how;
    if (s.seconds) {
        how = "the length asked for";
    } else if (ending.limit && ending.passes == 0) {
        how = "no loop within " + std::to_string(LOOP_LIMIT_SECONDS / 60) + " minutes: stopped at the limit";
    } else if (ending.limit) {
        how = "pass " + std::to_string(ending.passes + 1) + " of " + std::to_string(s.loops) + " not over within " +
              std::to_string(LOOPS_LIMIT_SECONDS / 60) + " minutes: stopped at the limit";
    } else {
        how = s.loops == 1 ? "stopped at the loop" : "stopped after " + std::to_string(s.loops) + " passes";
        how += " (" + ending.cameBack + ")";
    }
    if (s.fade) how += ", then " + std::to_string(span.fadeOutput) + " frames of fade-out";
    const uint64_t frames = span.totalOutput();
    std::printf("%s: %.3f s, %llu frames at %u Hz, mono 16-bit %s; %s\n", s.output.c_str(), double(frames) / s.rate,
                static_cast<unsigned long long>(frames), s.rate,
                format == platform::SoundFileFormat::Wav ? "WAV" : "FLAC", how.c_str());
    if (!channels.empty()) {
        std::printf("%s: %zu stem%s, %s to %s, each as long as %s\n", s.stems.c_str(), channels.size(),
                    channels.size() == 1 ? "" : "s", stemName(0, extension).c_str(),
                    stemName(channels.size() - 1, extension).c_str(), s.output.c_str());
    }
    return 0;
}

}  // namespace qv::tool
