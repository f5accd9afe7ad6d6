// qvtool render, run as the built binary on songs made here with the
// tracker's own saver.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "arena/flat_memory.h"
#include "platform/host/sound_file.h"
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
constexpr double CLOCKS_PER_SAMPLE = 24.0;

struct Cell {
    int pattern, row;
    PatternCell cell;
};

struct SongSpec {
    std::vector<uint8_t> order = {0};
    int restart = 0;
    bool notes = true;          // a four-note figure in every pattern used
    std::vector<Cell> extra;    // effects
};

// A one-channel song with a sustained FM voice, saved by the tracker.
void saveSong(const test::TempDir& dir, const std::string& name, const SongSpec& spec) {
    test::TestTracker t(256, dir.str());
    ProgramState& s = t.state;
    test::setUpOneTrackSong(s, 4, spec.order, spec.restart);
    const uint32_t voice = s.songPlace().instrumentVoiceAddress(1);
    test::pokeBytes(s, voice, {FM_VOICE_KIND, 0x21, 0x10, 0xF2, 0x14, 0x0A, 0x00, 0x21, 0x00, 0xF3, 0x25, 0x00, 0x00});
    if (spec.notes) {
        for (int p = 0; p < 4; ++p) {
            const uint8_t notes[] = {0x41, 0x45, 0x48, 0x51};
            for (int i = 0; i < 4; ++i) writeCell(s, p, 16 * i, 0, {notes[i], uint8_t(i == 0 ? 1 : 0), 0, 0});
        }
    }
    for (const Cell& c : spec.extra) {
        PatternCell cell = readCell(s, c.pattern, c.row, 0);
        cell.effect = c.cell.effect;
        cell.parameter = c.cell.parameter;
        writeCell(s, c.pattern, c.row, 0, cell);
    }
    ASSERT_TRUE(saveSongFile(s, name)) << s.statusMessage;
}

platform::SoundFileData readBack(const std::filesystem::path& path) {
    platform::SoundFileReadResult r = platform::readSoundFile(path);
    EXPECT_TRUE(r.data) << r.error;
    return r.data.value_or(platform::SoundFileData{});
}

double rms(const std::vector<int16_t>& s) {
    if (s.empty()) return 0;
    double sum = 0;
    for (int16_t v : s) sum += double(v) * v;
    return std::sqrt(sum / double(s.size()));
}

int peak(const std::vector<int16_t>& s) {
    int p = 0;
    for (int16_t v : s) p = std::max(p, std::abs(int{v}));
    return p;
}

std::vector<std::string> filesIn(const test::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RenderCommand, IsDeterministicAndSoundsOnlyWhereThereAreNotes) {
    test::TempDir dir;
    saveSong(dir, "TUNE.QVR", {});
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
        const std::vector<uint8_t> first = dir.readFile(c.file);
        run = qvtool(dir, "render TUNE.QVR " + std::string(c.file) + args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(dir.readFile(c.file) == first) << "same song, same bytes";

        const platform::SoundFileData tune = readBack(dir.path() / c.file);
        EXPECT_GE(peak(tune.samples), c.minimumPeak);
        EXPECT_GT(rms(tune.samples), c.minimumPeak / 10.0);

        run = qvtool(dir, "render EMPTY.QVR " + std::string(c.file) + args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const platform::SoundFileData empty = readBack(dir.path() / c.file);
        EXPECT_EQ(empty.samples.size(), tune.samples.size());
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
        EXPECT_NE(run.out.find("stopped at the loop"), std::string::npos) << run.out;
        const platform::SoundFileData wav = readBack(dir.path() / "OUT.wav");
        EXPECT_EQ(wav.sampleRate, 49'716u);
        // Half a tick either way tells one tick from the next (the player,
        // which writes the divisor again on every tick, runs a little slow).
        const double expected = c.ticks * TICK_CLOCKS / CLOCKS_PER_SAMPLE;
        EXPECT_NEAR(double(wav.samples.size()), expected, TICK_CLOCKS / CLOCKS_PER_SAMPLE / 2);
    }
    // The one-pattern song at speed 7: 64 rows of 10 a second.
    saveSong(dir, "S.QVR", {});
    ASSERT_EQ(qvtool(dir, "render S.QVR OUT.wav").exitCode, 0);
    EXPECT_NEAR(double(readBack(dir.path() / "OUT.wav").samples.size()), 6.4 * FM_RATE, 0.02 * FM_RATE);
}

// Three patterns at speed 255 take 11.6 minutes to come round: the render
// stops at 10 (its own test, as it renders the whole 10 minutes).
TEST(RenderCommand, DefaultLengthStopsAtTenMinutes) {
    test::TempDir dir;
    saveSong(dir, "SLOW.QVR", {.order = {0, 1, 2}, .extra = {{0, 0, {0, 0, 0x0B, 0xFF}}}});
    const ToolRun run = qvtool(dir, "render SLOW.QVR SLOW.wav --rate 8000");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("no loop within 10 minutes"), std::string::npos) << run.out;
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
        if (std::string(c.file) == "F.flac") {
            EXPECT_NEAR(double(data.samples.size()), double(c.frames), 200.0) << "the loop's length, converted";
        } else {
            EXPECT_EQ(data.samples.size(), c.frames);
        }
        EXPECT_NE(run.out.find(std::to_string(data.samples.size()) + " frames at " + std::to_string(c.rate) + " Hz"),
                  std::string::npos)
            << run.out;
    }
    // The converted sound is the same sound: level and pitch kept.
    const auto native = readBack(dir.path() / "A.wav").samples;
    const auto converted = readBack(dir.path() / "B.WAV").samples;
    const std::vector<int16_t> nativeSecond(native.begin(), native.begin() + 49'716);
    EXPECT_NEAR(rms(converted), rms(nativeSecond), 0.01 * rms(nativeSecond));
    auto swings = [](const std::vector<int16_t>& s) {  // sign changes past +-500: the pitch, not the noise
        int n = 0;
        bool high = false;
        for (int16_t v : s) {
            if ((high && v < -500) || (!high && v > 500)) {
                high = !high;
                ++n;
            }
        }
        return n;
    };
    EXPECT_GT(swings(nativeSecond), 500);
    EXPECT_NEAR(swings(converted), swings(nativeSecond), 2);
}

// Three tracks, each with its own voice and notes, loud enough together
// that the chip's converter drops low bits (sums past 4,096).
void saveTrio(const test::TempDir& dir, const std::string& name, const std::vector<uint8_t>& order = {0, 1},
              int restart = 1) {
    test::TestTracker t(256, dir.str());
    ProgramState& s = t.state;
    s.song.channelCount = 3;
    s.song.fmVoiceSetting = 3;
    computeMaxPatterns(s);
    s.song.patternCount = 2;
    s.song.songLength = static_cast<int16_t>(order.size());
    s.song.restartPosition = static_cast<int16_t>(restart);
    s.song.instrumentCount = 3;
    s.song.outputDevice = OutputDevice::Sbp;
    test::pokeBytes(s, s.songPlace().orderEntryAddress(0), order);
    const std::vector<uint8_t> voices[3] = {
        {FM_VOICE_KIND, 0x21, 0x10, 0xF2, 0x14, 0x0A, 0x00, 0x21, 0x00, 0xF3, 0x25, 0x00, 0x00},
        {FM_VOICE_KIND, 0x01, 0x1A, 0xF5, 0x33, 0x06, 0x00, 0x02, 0x00, 0xD4, 0x46, 0x00, 0x00},
        {FM_VOICE_KIND, 0x31, 0x08, 0xA6, 0x23, 0x0E, 0x00, 0x01, 0x00, 0xF8, 0x19, 0x00, 0x00},
    };
    for (int k = 0; k < 3; ++k) test::pokeBytes(s, s.songPlace().instrumentVoiceAddress(k + 1), voices[k]);
    for (int p = 0; p < 2; ++p) {
        for (int track = 0; track < 3; ++track) {
            for (int i = 0; i < 4; ++i) {
                const uint8_t note = uint8_t(0x31 + 16 * track + ((i * 5 + track * 3 + p * 2) % 12));
                writeCell(s, p, 16 * i + 4 * track, track, {note, uint8_t(track + 1), 0, 0});
            }
        }
    }
    ASSERT_TRUE(saveSongFile(s, name)) << s.statusMessage;
}

// The converter's step at a level: what one rounding to its grid can lose.
int dacStep(int level) { return 1 << (((platform::Ym3812::encodeDacWord(level) >> 10) & 7) - 1); }

TEST(RenderCommand, StemsAddUpToTheMixWithinTheConvertersRounding) {
    test::TempDir dir;
    saveTrio(dir, "TRIO.QVR");
    struct Case {
        const char* options;
        size_t stems;
        int slack;  // beyond the grid: one per file rounded again (conversion, fade)
    } cases[] = {
        {"", 3, 0},
        {"--loops 2 --fade 1.5", 3, 4},
        {"--rate 44100", 3, 4},
        {"--device fm-wait", 3, 0},
        {"--player", 3, 0},
        {"--device speaker", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::filesystem::remove_all(dir.path() / "ST");
        const ToolRun run = qvtool(dir, std::string("render TRIO.QVR MIX.wav --stems ST ") + c.options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("ST: " + std::to_string(c.stems) + " stem"), std::string::npos) << run.out;
        const auto mix = readBack(dir.path() / "MIX.wav").samples;
        std::vector<std::vector<int16_t>> stems;
        for (size_t t = 0; t < c.stems; ++t) {
            stems.push_back(readBack(dir.path() / "ST" / ("TRACK0" + std::to_string(t + 1) + ".wav")).samples);
            ASSERT_EQ(stems.back().size(), mix.size()) << "stem " << t + 1;
            EXPECT_GT(peak(stems.back()), 1'000) << "stem " << t + 1 << " sounds";
        }
        EXPECT_EQ(test::filesIn(dir.path() / "ST").size(), c.stems) << "one file per track, nothing else";
        int worst = 0, worstOverBound = INT32_MIN, loudest = 0;
        for (size_t i = 0; i < mix.size(); ++i) {
            int sum = 0, bound = dacStep(mix[i]) + c.slack;
            for (const auto& stem : stems) {
                sum += stem[i];
                bound += dacStep(stem[i]);
            }
            loudest = std::max(loudest, std::abs(sum));
            worst = std::max(worst, std::abs(sum - mix[i]));
            worstOverBound = std::max(worstOverBound, std::abs(sum - mix[i]) - bound);
        }
        EXPECT_GT(loudest, 4'096) << "loud enough that the converter's grid is coarser than 1";
        if (c.slack == 0) {
            EXPECT_LE(worstOverBound, 0) << "each sample within its own rounding";
        } else {
            EXPECT_LE(worst, 64) << "within a few grid steps once filtered";
        }
        if (c.stems == 1) {
            EXPECT_EQ(stems[0], mix) << "the speaker plays track 1 alone";
        }
        std::printf("[ stems %s ] largest |sum - mix| %d at levels to %d\n", c.options, worst, loudest);
    }
}

TEST(RenderCommand, LoopsAddOneLoopSpanPerPassAndFadeEndsAtSilence) {
    test::TempDir dir;
    const double tick = TICK_CLOCKS / CLOCKS_PER_SAMPLE;
    struct Case {
        const char* what;
        SongSpec song;
        int firstTicks, loopTicks;
    } cases[] = {
        {"wrap to the restart position", {.order = {0, 1, 2}, .restart = 1}, 1 + 192 * 7, 128 * 7},
        {"jump back with C00", {.order = {0, 1}, .extra = {{1, 3, {0, 0, 0x0C, 0x00}}}}, 1 + 68 * 7, 68 * 7},
        {"one pattern repeating", {}, 1 + 64 * 7, 64 * 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        saveSong(dir, "S.QVR", c.song);
        ASSERT_EQ(qvtool(dir, "render S.QVR ONE.wav").exitCode, 0);
        const auto one = readBack(dir.path() / "ONE.wav").samples;
        EXPECT_NEAR(double(one.size()), c.firstTicks * tick, tick / 2);
        for (int loops : {2, 3}) {
            const ToolRun run = qvtool(dir, "render S.QVR MORE.wav --loops " + std::to_string(loops));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(run.out.find("stopped after " + std::to_string(loops) + " passes"), std::string::npos) << run.out;
            const auto more = readBack(dir.path() / "MORE.wav").samples;
            EXPECT_NEAR(double(more.size()), (c.firstTicks + (loops - 1) * c.loopTicks) * tick, tick / 2);
            ASSERT_GE(more.size(), one.size());
            EXPECT_TRUE(std::equal(one.begin(), one.end(), more.begin())) << "the first pass is the one-pass render";
        }

        // The fade follows the music: the same music, then 1.5 s falling to 0.
        const ToolRun run = qvtool(dir, "render S.QVR FADED.wav --loops 2 --fade 1.5");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto plain = readBack(dir.path() / "MORE.wav").samples;  // --loops 3 ran last: its 2 passes lead
        const auto faded = readBack(dir.path() / "FADED.wav").samples;
        const size_t music = size_t(std::lround((c.firstTicks + c.loopTicks) * tick));
        const size_t fade = size_t(std::lround(1.5 * FM_RATE));
        ASSERT_NEAR(double(faded.size()), double(music + fade), tick / 2);
        const size_t fadeStart = faded.size() - fade;
        EXPECT_TRUE(std::equal(faded.begin(), faded.begin() + std::ptrdiff_t(fadeStart), plain.begin()));
        EXPECT_EQ(faded.back(), 0) << "ends at silence";
        const std::vector<int16_t> early(faded.begin() + std::ptrdiff_t(fadeStart), faded.begin() + std::ptrdiff_t(fadeStart + fade / 4));
        const std::vector<int16_t> late(faded.end() - std::ptrdiff_t(fade / 4), faded.end());
        const std::vector<int16_t> same(plain.begin() + std::ptrdiff_t(fadeStart), plain.begin() + std::ptrdiff_t(fadeStart + fade / 4));
        EXPECT_GT(rms(early), 0.6 * rms(same)) << "the fade starts near full level";
        EXPECT_LT(rms(late), 0.2 * rms(early)) << "and falls";
        EXPECT_LE(peak(std::vector<int16_t>(faded.end() - 50, faded.end())), 10) << "to nothing";
    }
    // With a rate conversion and a fixed length the file still ends at 0.
    ASSERT_EQ(qvtool(dir, "render S.QVR CONV.flac --seconds 2 --fade 0.5 --rate 22050").exitCode, 0);
    const auto conv = readBack(dir.path() / "CONV.flac").samples;
    EXPECT_EQ(conv.size(), size_t(2.5 * 22'050));
    EXPECT_EQ(conv.back(), 0);
}

// A module as the tracker imports it: no FM voices come with it, so it
// plays silent, but it plays its order list at its speed.
TEST(RenderCommand, AModuleRendersAsTheTrackerImportsIt) {
    test::TempDir dir;
    std::vector<uint8_t> mod(20 + 31 * 30, 0);
    std::copy_n("two patterns", 12, mod.begin());
    mod.push_back(3);    // song length
    mod.push_back(127);  // restart
    mod.push_back(0), mod.push_back(1), mod.push_back(0);
    mod.resize(20 + 31 * 30 + 2 + 128, 0);
    test::append(mod, "M.K.");
    test::append(mod, std::vector<uint8_t>(2 * 1'024, 0));
    dir.writeFile("TUNE.mod", mod);
    ToolRun run = qvtool(dir, "render TUNE.mod OUT.wav");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("stopped at the loop (play came back to position 0, row 0)"), std::string::npos) << run.out;
    const auto wav = readBack(dir.path() / "OUT.wav").samples;
    EXPECT_NEAR(double(wav.size()), (1 + 3 * 64 * 7) * TICK_CLOCKS / CLOCKS_PER_SAMPLE, TICK_CLOCKS / CLOCKS_PER_SAMPLE / 2);
    run = qvtool(dir, "render TUNE.mod OUT.wav --player");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("'TUNE.mod' is a module: QVPLAY plays song files only"), std::string::npos) << run.err;
}

TEST(RenderCommand, TheWaitingFmDeviceSoundsTheSameNotesAsTheFastOne) {
    test::TempDir dir;
    saveSong(dir, "S.QVR", {});
    ASSERT_EQ(qvtool(dir, "render S.QVR FAST.wav --seconds 3").exitCode, 0);
    const ToolRun run = qvtool(dir, "render S.QVR WAIT.wav --seconds 3 --device fm-wait");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto fast = readBack(dir.path() / "FAST.wav").samples;
    const auto wait = readBack(dir.path() / "WAIT.wav").samples;
    ASSERT_EQ(wait.size(), fast.size());
    EXPECT_GT(peak(wait), 2'000);
    EXPECT_NEAR(rms(wait), rms(fast), 0.02 * rms(fast));
    // The waits spread a row's writes over a little time; the sound lags
    // the fast device's by at most a few samples a row.
    size_t differing = 0;
    for (size_t i = 0; i < fast.size(); ++i) differing += fast[i] != wait[i];
    EXPECT_GT(differing, 0u) << "the waits move the writes";
    std::printf("[ fm-wait ] %zu of %zu samples differ from the fast device's\n", differing, fast.size());
}

TEST(RenderCommand, BadArgumentsAndRefusedSongsExitOneAndLeaveNoFile) {
    test::TempDir dir;
    saveSong(dir, "S.QVR", {});
    dir.writeFile("NOTES.QVR", {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g'});
    dir.writeFile("KEEP.wav", {'k', 'e', 'e', 'p'});
    std::filesystem::create_directory(dir.path() / "TAKEN.wav");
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
        {"render S.QVR OUT.wav --device opl3", "--device is fm, fm-wait or speaker"},
        {"render S.QVR OUT.wav --player --device fm-wait", "do not apply"},
        {"render S.QVR OUT.wav --loops", "--loops needs a number from 1 to 99"},
        {"render S.QVR OUT.wav --loops 0", "--loops needs a number from 1 to 99"},
        {"render S.QVR OUT.wav --loops 100", "--loops needs a number from 1 to 99"},
        {"render S.QVR OUT.wav --loops two", "--loops needs a number from 1 to 99"},
        {"render S.QVR OUT.wav --seconds 2 --loops 2", "--loops does not apply"},
        {"render S.QVR OUT.wav --fade", "--fade needs"},
        {"render S.QVR OUT.wav --fade 0", "--fade needs"},
        {"render S.QVR OUT.wav --fade 600.5", "--fade needs"},
        {"render S.QVR OUT.wav --fade x", "--fade needs"},
        {"render S.QVR OUT.wav --stems", "--stems needs a directory"},
        {"render S.QVR OUT.wav --stems ''", "--stems needs a directory"},
        {"render S.QVR OUT.wav --stems KEEP.wav", "cannot make the stem directory 'KEEP.wav'"},
        {"render S.QVR OUT.wav --stems NO/SUCH", "cannot make the stem directory 'NO/SUCH'"},
        {"render S.QVR ST/TRACK01.wav --stems ST", "'ST/TRACK01.wav' is also the name of a stem"},
        {"render S.QVR NO/SUCH/DIR.wav --stems ST", "cannot write 'NO/SUCH/DIR.wav'"},
        {"render S.QVR TAKEN.wav --seconds 0.1 --stems ST", "cannot replace"},
        {"render MISSING.QVR OUT.wav --stems ST", "render: cannot open 'MISSING.QVR': no such file"},
        {"render S.QVR OUT.wav --start 256", "0 to 255"},
        {"render S.QVR OUT.wav --arena-kb 79", "80 to 32767"},
        {"render S.QVR OUT.wav --player --start 1", "do not apply"},
        {"render S.QVR OUT.wav --player --device speaker", "do not apply"},
        {"render S.QVR OUT.wav --bogus", "unknown option --bogus"},
        {"render MISSING.QVR OUT.wav", "render: cannot open 'MISSING.QVR': no such file"},
        {"render MISSING.QVR OUT.wav --player", "render: cannot open 'MISSING.QVR': no such file"},
        {"render NOTES.QVR KEEP.wav",
         "the tracker refused 'NOTES.QVR': ERROR: FILE IS NOT A GOOD QUORVANEX FORMAT!"},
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

TEST(RenderCommand, AnInterruptedRenderLeavesNothingUnderTheRealNameNorBesideIt) {
    for (const char* signal : {"KILL", "TERM", "INT"}) {
        SCOPED_TRACE(signal);
        test::TempDir dir;
        saveSong(dir, "S.QVR", {});
        dir.writeFile("OUT.wav", {'o', 'l', 'd'});
        const std::string command = "cd '" + dir.str() + "' && timeout -s " + signal + " 0.5 '" QV_QVTOOL_PATH
                                    "' render S.QVR OUT.wav --seconds 3600 >/dev/null 2>&1";
        (void)std::system(command.c_str());
        EXPECT_EQ(test::readText(dir.path() / "OUT.wav"), "old");
        EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"OUT.wav", "S.QVR"})) << "no temporary file left";
    }
}

}  // namespace
}  // namespace qv
