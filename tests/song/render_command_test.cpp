// qvtool render, run as the built binary on songs made here with the
// tracker's own saver; and the sample rate converter behind --rate.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "arena/flat_memory.h"
#include "platform/host/sound_file.h"
#include "platform/resampler.h"
#include "song/file_fixtures.h"
#include "song/song_file.h"
#include "song/song_image.h"
#include "support/run_qvtool.h"
#include "support/temp_dir.h"
#include "support/tracker.h"

namespace qv {
namespace {

using test::qvtool;
using test::ToolRun;

constexpr double FM_RATE = 49'716.0;
constexpr double TICK_CLOCKS = 17'039.0;  // the default divisor
// Timer clocks in one output frame. 24 x 49,716 is 1,193,184, about the input clock of the PC's
// timer, so a tick at the default divisor lasts 17,039 / 24 = 709.96 frames and there are about 70
// ticks a second.
constexpr double CLOCKS_PER_SAMPLE = 24.0;

struct Cell {
    int pattern, row;
    PatternCell cell;
};

// The defaults give the shortest looping song: pattern 0 alone, wrapping to position 0, with
// notes. The cases below name the members they change, and C++ wants those in the order declared
// here.
struct SongSpec {
    std::vector<uint8_t> order = {0};
    int restart = 0;
    bool notes = true;          // a four-note figure in every pattern used
    // saveSong takes just the effect and its parameter from each of these; the note and instrument
    // given here are ignored.
    std::vector<Cell> extra;    // effects
};

// A one-channel song with a sustained FM voice, saved by the tracker.
void saveSong(const test::TempDir& dir, const std::string& name, const SongSpec& spec) {
    test::TestTracker t(256, dir.str());
    ProgramState& s = t.state;
    s.song.channelCount = 1;
    s.song.fmVoiceSetting = 1;
    // The pattern limit follows from the channel count, so the count has to be set before this
    // call.
    computeMaxPatterns(s);
    s.song.patternCount = 4;
    s.song.songLength = static_cast<int16_t>(spec.order.size());
    s.song.restartPosition = static_cast<int16_t>(spec.restart);
    s.song.instrumentCount = 1;
    s.song.outputDevice = OutputDevice::Sbp;
    // The order list is written straight into the song image, and its size has already become
    // songLength above, so the two agree.
    test::pokeBytes(s, s.songPlace().orderEntryAddress(0), spec.order);
    const uint32_t voice = s.songPlace().instrumentVoiceAddress(1);
    test::pokeBytes(s, voice, {FM_VOICE_KIND, 0x21, 0x10, 0xF2, 0x14, 0x0A, 0x00, 0x21, 0x00, 0xF3, 0x25, 0x00, 0x00});
    if (spec.notes) {
        for (int p = 0; p < 4; ++p) {
            const uint8_t notes[] = {0x41, 0x45, 0x48, 0x51};
            // The notes fall on rows 0, 16, 32 and 48. The first names instrument 1 and the other
            // three leave the instrument at 0. All four patterns get the figure, whichever of them
            // the order list plays.
            for (int i = 0; i < 4; ++i) writeCell(s, p, 16 * i, 0, {notes[i], uint8_t(i == 0 ? 1 : 0), 0, 0});
        }
    }
    for (const Cell& c : spec.extra) {
        // Reading the cell first keeps a note that is already there: an effect on row 0 must not
        // silence the figure's first note.
        PatternCell cell = readCell(s, c.pattern, c.row, 0);
        cell.effect = c.cell.effect;
        cell.parameter = c.cell.parameter;
        writeCell(s, c.pattern, c.row, 0, cell);
    }
    // A failed ASSERT returns from this function alone, which is also why it returns void. The
    // calling test runs on and fails at its render.
    ASSERT_TRUE(saveSongFile(s, name)) << s.statusMessage;
}

platform::SoundFileData readBack(const std::filesystem::path& path) {
    // The helper returns a value, so it can use EXPECT but not ASSERT. After a failed read it
    // hands back empty data, and the caller's checks on rate and size then fail without touching a
    // missing result.
    platform::SoundFileReadResult r = platform::readSoundFile(path);
    EXPECT_TRUE(r.data) << r.error;
    return r.data.value_or(platform::SoundFileData{});
}

double rms(const std::vector<int16_t>& s) {
    // Without this an empty file would divide 0 by 0, and the NaN would make later comparisons
    // hard to read.
    if (s.empty()) return 0;
    double sum = 0;
    for (int16_t v : s) sum += double(v) * v;
    return std::sqrt(sum / double(s.size()));
}

int peak(const std::vector<int16_t>& s) {
    int p = 0;
    // Widened to int first, so that -32,768 has a positive counterpart (32,768 does not fit in 16
    // bits).
    for (int16_t v : s) p = std::max(p, std::abs(int{v}));
    return p;
}

std::vector<std::string> filesIn(const test::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // Directory iteration has no promised order. Sorting lets two listings be compared as plain
    // vectors.
    std::sort(names.begin(), names.end());
    return names;
}

// Each case renders the song twice under one name and compares the whole files, then renders the
// silent song over them. The cases cover the default sound, the speaker, the player and the rate
// converter with FLAC output.
TEST(RenderCommand, IsDeterministicAndSoundsOnlyWhereThereAreNotes) {
    test::TempDir dir;
    saveSong(dir, "TUNE.QVR", {});
    // The voice and the order list stay in this song; the notes alone are missing, so a sound in
    // its render could not come from a note.
    saveSong(dir, "EMPTY.QVR", {.notes = false});
    struct Case {
        const char* options;
        const char* file;
        int minimumPeak;  // with notes
    } cases[] = {
        {"", "A.wav", 2'000},
        {"--device speaker", "B.wav", 5'000},
        {"--player", "C.wav", 2'000},
        {"--rate 48000", "D.flac", 2'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string args = std::string(" --seconds 1.5 ") + c.options;
        ToolRun run = qvtool(dir, "render TUNE.QVR " + std::string(c.file) + args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Read before the second run, because that run writes to the same name.
        const std::vector<uint8_t> first = dir.readFile(c.file);
        run = qvtool(dir, "render TUNE.QVR " + std::string(c.file) + args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(dir.readFile(c.file) == first) << "same song, same bytes";

        const platform::SoundFileData tune = readBack(dir.path() / c.file);
        EXPECT_GE(peak(tune.samples), c.minimumPeak);
        // A lone click could reach the peak. An RMS above a tenth of it (200 for a minimum of
        // 2,000) asks for sound that lasts.
        EXPECT_GT(rms(tune.samples), c.minimumPeak / 10.0);

        run = qvtool(dir, "render EMPTY.QVR " + std::string(c.file) + args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const platform::SoundFileData empty = readBack(dir.path() / c.file);
        // --seconds fixes the length at 1.5 s for both songs, so the notes have no say in it.
        EXPECT_EQ(empty.samples.size(), tune.samples.size());
        // Exactly zero, not merely quiet: neither the sample rate conversion nor the FLAC path may
        // add noise of its own.
        EXPECT_EQ(peak(empty.samples), 0) << "no notes, no sound";
    }
}

// By default the render ends at the tick that would play a row again. The
// first tick comes one period after the start, so a song that plays R rows
// at S ticks each lasts 1 + R x S ticks.
TEST(RenderCommand, DefaultLengthEndsWherePlayComesBack) {
    test::TempDir dir;
    struct Case {
        const char* what;
        SongSpec song;
        const char* options;
        // Rows played times ticks a row, plus the first period. C00 on row 3 of the second pattern
        // gives 64 + 4 = 68 rows; F01 on row 7 of the first gives 8 + 64 = 72. With --start 1 the
        // 64 rows of the second position are all that is expected, as the wrap to 0 ends the
        // render. A speed set on row 0 already governs that row, hence 64 x 3.
        int ticks;
    } cases[] = {
        {"one pattern repeating", {}, "", 1 + 64 * 7},
        {"wrap to the restart position", {.order = {0, 1, 2}, .restart = 1}, "", 1 + 192 * 7},
        {"jump back with C00", {.order = {0, 1}, .extra = {{1, 3, {0, 0, 0x0C, 0x00}}}}, "", 1 + 68 * 7},
        {"skip on with F01, then wrap", {.order = {0, 1}, .extra = {{0, 7, {0, 0, 0x0F, 0x01}}}}, "", 1 + 72 * 7},
        {"speed 3 from the first row", {.extra = {{0, 0, {0, 0, 0x0B, 0x03}}}}, "", 1 + 64 * 3},
        {"a start further on, then back to 0", {.order = {0, 1}}, "--start 1", 1 + 64 * 7},
        {"the speaker", {}, "--device speaker", 1 + 64 * 7},
        {"the player's speed 4", {.order = {0, 1}}, "--player", 1 + 128 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        saveSong(dir, "S.QVR", c.song);
        const ToolRun run = qvtool(dir, std::string("render S.QVR OUT.wav ") + c.options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The reason is checked as well as the length, so that a render ended by the ten-minute
        // limit cannot pass for one that found its loop.
        EXPECT_NE(run.out.find("stopped at the loop"), std::string::npos) << run.out;
        const platform::SoundFileData wav = readBack(dir.path() / "OUT.wav");
        EXPECT_EQ(wav.sampleRate, 49'716u);
        // Half a tick either way tells one tick from the next (the player,
        // which writes the divisor again on every tick, runs a little slow).
        const double expected = c.ticks * TICK_CLOCKS / CLOCKS_PER_SAMPLE;
        // One pattern gives 449 ticks x 709.96 = 318,771 frames, and the tolerance is 355. A
        // render one tick too long or too short is therefore caught.
        EXPECT_NEAR(double(wav.samples.size()), expected, TICK_CLOCKS / CLOCKS_PER_SAMPLE / 2);
    }
    // The one-pattern song at speed 7: 64 rows of 10 a second.
    saveSong(dir, "S.QVR", {});
    ASSERT_EQ(qvtool(dir, "render S.QVR OUT.wav").exitCode, 0);
    // A check in seconds that uses neither the tick length nor the clock constants: 6.4 s is
    // 318,182 frames, and the extra first tick and rounding (589 frames) fit in the 994 allowed.
    EXPECT_NEAR(double(readBack(dir.path() / "OUT.wav").samples.size()), 6.4 * FM_RATE, 0.02 * FM_RATE);
}

// Three patterns at speed 255 take 11.6 minutes to come round: the render
// stops at 10 (its own test, as it renders the whole 10 minutes).
TEST(RenderCommand, DefaultLengthStopsAtTenMinutes) {
    test::TempDir dir;
    // The speed is set once, on the first row, and holds for the rest: 192 rows x 255 ticks is
    // 48,960 ticks, or about 699 s.
    saveSong(dir, "SLOW.QVR", {.order = {0, 1, 2}, .extra = {{0, 0, {0, 0, 0x0B, 0xFF}}}});
    // The low rate keeps the file to 4.8 million frames; at the default rate it would be nearly 30
    // million.
    const ToolRun run = qvtool(dir, "render SLOW.QVR SLOW.wav --rate 8000");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("no loop within 10 minutes"), std::string::npos) << run.out;
    // Exact, unlike the loop lengths, because this limit is a time and not a tick.
    EXPECT_EQ(readBack(dir.path() / "SLOW.wav").samples.size(), 600u * 8'000);
}

TEST(RenderCommand, SecondsAndRateSetTheLengthAndFormat) {
    test::TempDir dir;
    saveSong(dir, "S.QVR", {});
    struct Case {
        const char* args;
        const char* file;
        platform::SoundFileFormat format;
        uint32_t rate;
        // Seconds times rate, to the nearest frame: 2.5 x 49,716 = 124,290, and 0.001 x 44,100 =
        // 44.1 gives 44. The cases also mix the order of the options and the case of the
        // extensions, which must not matter.
        size_t frames;
    } cases[] = {
        {"--seconds 2.5", "A.wav", platform::SoundFileFormat::Wav, 49'716, 124'290},
        {"--seconds 1 --rate 48000", "B.WAV", platform::SoundFileFormat::Wav, 48'000, 48'000},
        {"--seconds 0.5 --rate 8000", "C.flac", platform::SoundFileFormat::Flac, 8'000, 4'000},
        {"--seconds 1.25 --rate 192000", "D.Flac", platform::SoundFileFormat::Flac, 192'000, 240'000},
        {"--rate 44100 --seconds 0.001", "E.wav", platform::SoundFileFormat::Wav, 44'100, 44},
        {"--rate 22050", "F.flac", platform::SoundFileFormat::Flac, 22'050,
         size_t(std::lround((1 + 64 * 7) * TICK_CLOCKS / CLOCKS_PER_SAMPLE * 22'050 / FM_RATE))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = qvtool(dir, std::string("render S.QVR ") + c.file + " " + c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const platform::SoundFileData data = readBack(dir.path() / c.file);
        EXPECT_EQ(data.format, c.format);
        EXPECT_EQ(data.channels, 1);
        EXPECT_TRUE(data.pcm16);
        EXPECT_EQ(data.sampleRate, c.rate);
        // The one case without --seconds, so its length comes from the loop. A tick is about 315
        // frames at 22,050 Hz, and the 200 allowed stays below that.
        if (std::string(c.file) == "F.flac") {
            EXPECT_NEAR(double(data.samples.size()), double(c.frames), 200.0) << "the loop's length, converted";
        } else {
            EXPECT_EQ(data.samples.size(), c.frames);
        }
        // The printed count is compared with what the file holds, not with the table, so the
        // report and the file must agree.
        EXPECT_NE(run.out.find(std::to_string(data.samples.size()) + " frames at " + std::to_string(c.rate) + " Hz"),
                  std::string::npos)
            << run.out;
    }
    // The converted sound is the same sound: level and pitch kept.
    const auto native = readBack(dir.path() / "A.wav").samples;
    const auto converted = readBack(dir.path() / "B.WAV").samples;
    // A.wav lasts 2.5 s and B.WAV 1 s. Level and swings can be compared only over the same stretch
    // of the song.
    const std::vector<int16_t> nativeSecond(native.begin(), native.begin() + 49'716);
    EXPECT_NEAR(rms(converted), rms(nativeSecond), 0.01 * rms(nativeSecond));
    auto swings = [](const std::vector<int16_t>& s) {  // sign changes past +-500: the pitch, not the noise
        int n = 0;
        bool high = false;
        for (int16_t v : s) {
            // The state flips only after the signal has crossed to the far threshold, so ripple
            // around zero counts for nothing and a full cycle counts as two swings.
            if ((high && v < -500) || (!high && v > 500)) {
                high = !high;
                ++n;
            }
        }
        return n;
    };
    // Two silent renders would both have 0 swings and agree; this makes sure there is a tone to
    // compare.
    EXPECT_GT(swings(nativeSecond), 500);
    EXPECT_NEAR(swings(converted), swings(nativeSecond), 2);
}

TEST(RenderCommand, BadArgumentsAndRefusedSongsExitOneAndLeaveNoFile) {
    test::TempDir dir;
    saveSong(dir, "S.QVR", {});
    dir.writeFile("NOTES.QVR", {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g'});
    // An output that exists already. A refused render must not empty or replace it.
    dir.writeFile("KEEP.wav", {'k', 'e', 'e', 'p'});
    // A directory in the output's place lets the render do its work and fail at the last step, the
    // replacing. That case asks for 0.1 s to stay quick.
    std::filesystem::create_directory(dir.path() / "TAKEN.wav");
    // Taken after the setup files are made. Each case must leave exactly this list, which also
    // shows up a forgotten temporary file.
    const std::vector<std::string> before = filesIn(dir);
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"render", "no song file"},
        {"render S.QVR", "no output file"},
        {"render S.QVR OUT.mp3", "must end in .wav or .flac"},
        {"render S.QVR OUT", "must end in .wav or .flac"},
        {"render S.QVR OUT.wav EXTRA.wav", "one song and one output"},
        {"render S.QVR OUT.wav --seconds", "--seconds needs"},
        {"render S.QVR OUT.wav --seconds 0", "--seconds needs"},
        {"render S.QVR OUT.wav --seconds -1", "--seconds needs"},
        {"render S.QVR OUT.wav --seconds 2s", "--seconds needs"},
        {"render S.QVR OUT.wav --seconds 3600.5", "--seconds needs"},
        {"render S.QVR OUT.wav --rate 7999", "8000 to 192000"},
        {"render S.QVR OUT.wav --rate 192001", "8000 to 192000"},
        {"render S.QVR OUT.wav --device fm-wait", "--device is fm or speaker"},
        {"render S.QVR OUT.wav --start 256", "0 to 255"},
        {"render S.QVR OUT.wav --arena-kb 79", "80 to 32767"},
        {"render S.QVR OUT.wav --player --start 1", "do not apply"},
        {"render S.QVR OUT.wav --player --device speaker", "do not apply"},
        {"render S.QVR OUT.wav --bogus", "unknown option --bogus"},
        {"render MISSING.QVR OUT.wav", "ERROR N\xF8 53 FOUND!"},
        {"render MISSING.QVR OUT.wav --player", "MISSING.QVR: no such file"},
        {"render NOTES.QVR KEEP.wav", BAD_FORMAT_MESSAGE.data()},
        {"render NOTES.QVR OUT.wav --player", "NOTES.QVR: too short for a song file"},
        {"render S.QVR NO/SUCH/DIR.wav", "cannot write 'NO/SUCH/DIR.wav'"},
        {"render S.QVR TAKEN.wav --seconds 0.1", "cannot replace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = qvtool(dir, c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(filesIn(dir), before) << "nothing written, nothing left behind";
        EXPECT_EQ(test::readText(dir.path() / "KEEP.wav"), "keep");
    }
}

TEST(RenderCommand, AnInterruptedRenderLeavesNothingUnderTheRealName) {
    test::TempDir dir;
    saveSong(dir, "S.QVR", {});
    dir.writeFile("OUT.wav", {'o', 'l', 'd'});
    // An hour of sound keeps the render busy well past half a second. SIGKILL cannot be caught, so
    // no cleanup code in the tool gets to run. The tool's path is a string literal joined to its
    // neighbours by the compiler.
    const std::string command = "cd '" + dir.str() + "' && timeout -s KILL 0.5 '" QV_QVTOOL_PATH
                                "' render S.QVR OUT.wav --seconds 3600 >/dev/null 2>&1";
    (void)std::system(command.c_str());
    EXPECT_EQ(test::readText(dir.path() / "OUT.wav"), "old");
    int partial = 0;
    // The prefix is matched, not the whole name, since the temporary name goes on after it. Each
    // match adds 1.
    for (const std::string& name : filesIn(dir)) partial += name.starts_with("OUT.wav.part");
    EXPECT_EQ(partial, 1) << "the unfinished render sits under its temporary name";
}

// The converter on its own: a sine in, the same sine out.
std::vector<int16_t> sine(double hz, double rate, size_t count, double amplitude) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i) {
        s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
    }
    return s;
}

// A chunk of 0 means the whole input in one push. Otherwise the input goes in pieces, the last one
// shorter: 20,000 frames in chunks of 997 make 20 full ones and one of 60.
std::vector<int16_t> convert(const std::vector<int16_t>& in, uint32_t rate, size_t chunk = 0) {
    platform::Resampler r(49'716, rate);
    std::vector<int16_t> out;
    if (chunk == 0) chunk = in.size();
    for (size_t at = 0; at < in.size(); at += chunk) {
        r.push(std::span(in).subspan(at, std::min(chunk, in.size() - at)), out);
    }
    // The final length is worked out from the whole input, never from the chunks, so every way of
    // cutting the input must end with the same number of frames.
    r.finish(platform::Resampler::outputFramesFor(in.size(), 49'716, rate), out);
    return out;
}

// The amplitude of the component at `hz` in s[from, to), through a Hann
// window so a strong tone elsewhere does not leak into it.
double amplitudeAt(const std::vector<int16_t>& s, double hz, double rate, size_t from, size_t to) {
    double re = 0, im = 0, weights = 0;
    for (size_t k = from; k < to; ++k) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(k - from) / double(to - from));
        const double angle = 2 * std::numbers::pi * hz * double(k) / rate;
        // Correlating with both a cosine and a sine finds the component whatever its phase; the
        // hypotenuse below joins the two.
        re += w * s[k] * std::cos(angle);
        im += w * s[k] * std::sin(angle);
        weights += w;
    }
    // A sine multiplied by itself averages one half, hence the factor 2. Dividing by the sum of
    // the weights undoes the window's own loss.
    return 2 * std::hypot(re, im) / weights;
}

TEST(RenderResampler, KeepsTonesInThePassBand) {
    // 191,999 Hz shares no factor with 49,716 Hz: each output takes the
    // nearest tabled row rather than its own.
    for (const uint32_t rate : {8'000u, 22'050u, 44'100u, 48'000u, 96'000u, 191'999u}) {
        // A low tone, and one just inside the band the filter keeps (the
        // ripple is largest there).
        const double edge = std::min(0.39 * std::min<double>(rate, FM_RATE), 20'000.0);
        for (const auto& [hz, minimumDb] : {std::pair{440.0, 80.0}, std::pair{0.97 * edge, 72.0}}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, tone " + std::to_string(hz));
            // Exactly one second of input, so the output must have as many frames as its rate.
            const std::vector<int16_t> out = convert(sine(hz, FM_RATE, 49'716, 12'000), rate);
            ASSERT_EQ(out.size(), rate);
            // Away from both ends (silence before, silence after), against the ideal tone.
            const size_t margin = rate / 50;
            double signal = 0, error = 0;
            for (size_t k = margin; k + margin < out.size(); ++k) {
                // The ideal tone starts at the same phase as the input. A converter that delayed
                // its output would fail here even with a perfect tone.
                const double ideal = 12'000 * std::sin(2 * std::numbers::pi * hz * double(k) / rate);
                signal += ideal * ideal;
                error += (out[k] - ideal) * (out[k] - ideal);
            }
            // 80 dB is an error of 1/10,000 of the signal, 72 dB about 1/4,000.
            EXPECT_GT(10 * std::log10(signal / error), minimumDb) << "signal to error, dB";
        }
    }
}

TEST(RenderResampler, StopsWhatWouldFoldIntoTheBand) {
    struct Case {
        uint32_t rate;
        double hz;     // the tone put in
        double alias;  // where what gets through of it lands
    };
    // Worked for 44,100 Hz: the image of 12,000 Hz lies at 49,716 - 12,000 = 37,716 Hz and would
    // fold to 44,100 - 37,716 = 6,384 Hz. At 96,000 Hz the image of 18,000 Hz, 31,716 Hz, is below
    // half the rate and would stay where it is.
    const Case cases[] = {
        // Tones the output rate cannot carry.
        {8'000, 5'000, 3'000},
        {22'050, 14'000, 8'050},
        // The input's image of a tone (at 49,716 Hz minus it) that would
        // fold back below half the output rate.
        {44'100, 12'000, 44'100 - (FM_RATE - 12'000)},
        {48'000, 12'000, 48'000 - (FM_RATE - 12'000)},
        {48'000, 18'000, 48'000 - (FM_RATE - 18'000)},
        {96'000, 18'000, FM_RATE - 18'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, tone " + std::to_string(c.hz));
        const std::vector<int16_t> out = convert(sine(c.hz, FM_RATE, 49'716, 12'000), c.rate);
        const size_t margin = c.rate / 50;
        const double left = amplitudeAt(out, c.alias, c.rate, margin, out.size() - margin);
        // -80 dB of 12,000 is an amplitude of 1.2. The floor of 1e-9 keeps the logarithm finite if
        // nothing at all gets through.
        EXPECT_LT(20 * std::log10(std::max(left, 1e-9) / 12'000), -80.0) << "dB";
    }
}

TEST(RenderResampler, ChunkingDoesNotChangeTheOutput) {
    std::vector<int16_t> noise(20'000);
    std::mt19937 rng(7);
    // The standard fixes mt19937's sequence but not that of its distributions, so the plain
    // remainder gives the same noise on every library. Values run from -20,000 to 19,999.
    for (auto& s : noise) s = static_cast<int16_t>(int(rng() % 40'000) - 20'000);
    // Outputs made in groups (44.1 and 48 kHz, and twice the chip rate,
    // where the group's lanes step back) and one at a time (the others).
    for (uint32_t rate : {8'000u, 44'100u, 48'000u, 99'432u, 191'999u}) {
        SCOPED_TRACE(rate);
        const std::vector<int16_t> whole = convert(noise, rate);
        EXPECT_EQ(whole.size(), platform::Resampler::outputFramesFor(noise.size(), 49'716, rate));
        // Compared sample for sample. One frame at a time is the extreme case; 997 is prime, so
        // its chunk ends drift across whatever grouping the converter uses.
        EXPECT_EQ(convert(noise, rate, 1), whole);
        EXPECT_EQ(convert(noise, rate, 997), whole);
    }
}

}  // namespace
}  // namespace qv
