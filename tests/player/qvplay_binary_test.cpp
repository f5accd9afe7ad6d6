// The built qvplay as a person runs it: what it says and returns on bad
// input or no sound device, that it plays through the device until standard
// input ends (bytes before that are no keys) and leaves silence behind, and
// that on a terminal it runs in raw mode and gives the terminal back, also
// when it is terminated.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/host/sound_file.h"
#include "song/file_fixtures.h"
#include "support/run_qvtool.h"
#include "support/temp_dir.h"

#ifdef QV_QVPLAY_PATH

namespace qv::test {
namespace {

struct PlayRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the shell script `script` in `dir`; QVPLAY in it names the binary.
// The script leaves qvplay's exit code in rc.txt, its output in out.txt and
// err.txt.
PlayRun runScript(const TempDir& dir, const std::string& script) {
    {
        std::ofstream file(dir.path() / "run.sh");
        file << "QVPLAY='" QV_QVPLAY_PATH "'\n" << script;
    }
    const std::string command = "cd '" + dir.str() + "' && sh ./run.sh";
    if (std::system(command.c_str()) != 0) return {};
    const std::string rc = readText(dir.path() / "rc.txt");
    if (rc.empty()) return {};
    return {std::stoi(rc), readText(dir.path() / "out.txt"), readText(dir.path() / "err.txt")};
}

// qvplay with the given arguments, environment and standard input.
PlayRun qvplay(const TempDir& dir, const std::string& env, const std::string& args, const std::string& input) {
    return runScript(dir, env + " \"$QVPLAY\" " + args + " <" + input + " >out.txt 2>err.txt; echo $? >rc.txt\n");
}

// One channel, one pattern: a sustained sine note on row 0, looping.
std::vector<uint8_t> oneNoteSong() {
    std::vector<uint8_t> area(276 + 64, 0);
    const std::vector<uint8_t> voice = {2, 0x21, 0x3F, 0xF0, 0x05, 0x00, 0x00, 0x21, 0x00, 0xF0, 0x05, 0x00, 0x00};
    std::copy(voice.begin(), voice.end(), area.begin() + 296);
    std::vector<uint8_t> pattern(64 * 4, 0);
    pattern[0] = 0x41;  // C-4
    pattern[1] = 1;
    SongHeader header{.channelsLess1 = 0, .patternsLess1 = 0, .lengthLess1 = 0, .instruments = 1, .restart = 0};
    header.bodyLength = static_cast<unsigned>(area.size() + pattern.size() + 11);
    return songFile(header, area, pattern);
}

TEST(QvplayBinary, BadInputAndNoDeviceGiveOneLineAndExitCode) {
    struct Case {
        const char* what;
        std::vector<uint8_t> song;  // ZUNDALE.QVR; empty: none
        const char* env;
        const char* args;
        int exitCode;
        const char* err;  // the whole of standard error
    };
    const std::vector<uint8_t> song = oneNoteSong();
    const std::vector<uint8_t> shortSong(song.begin(), song.begin() + 49);
    const std::vector<Case> cases = {
        {"no song file", {}, "SDL_AUDIODRIVER=dummy", "", 1,
         "qvplay: ZUNDALE.QVR: no such file in the current directory\n"},
        {"one byte short of a header", shortSong, "SDL_AUDIODRIVER=dummy", "", 1,
         "qvplay: ZUNDALE.QVR: too short for a song file (49 bytes; the header alone has 50)\n"},
        {"a named file that is missing", song, "SDL_AUDIODRIVER=dummy", "OTHER.QVR", 1,
         "qvplay: OTHER.QVR: no such file in the current directory\n"},
        // The file's fault is named first, device or not.
        {"no song and no device", {}, "SDL_AUDIODRIVER=none-such", "", 1,
         "qvplay: ZUNDALE.QVR: no such file in the current directory\n"},
        {"all zeros", std::vector<uint8_t>(4'096, 0), "SDL_AUDIODRIVER=dummy", "", 1,
         "qvplay: ZUNDALE.QVR: not a song file (it starts with neither song signature)\n"},
        {"a song, input at its end", song, "SDL_AUDIODRIVER=dummy", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (!c.song.empty()) dir.writeFile("ZUNDALE.QVR", c.song);
        const PlayRun run = qvplay(dir, c.env, c.args, "/dev/null");
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }

    // No device: one line naming it, and none of the sound libraries' chatter.
    TempDir dir;
    dir.writeFile("ZUNDALE.QVR", song);
    const PlayRun run = qvplay(dir, "SDL_AUDIODRIVER=none-such", "", "/dev/null");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("qvplay: cannot start the audio system: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// Samples of a 16-bit stereo raw file, left channel.
std::vector<int16_t> leftChannel(const std::filesystem::path& path) {
    const std::string bytes = readText(path);
    std::vector<int16_t> left;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        left.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    }
    return left;
}

int peak(const std::vector<int16_t>& s, size_t from, size_t to) {
    int p = 0;
    for (size_t i = from; i < to && i < s.size(); ++i) p = std::max(p, std::abs(int{s[i]}));
    return p;
}

// Normalised correlation of a[lag + from, lag + from + n) with b[from, from + n).
double correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t lag, size_t from, size_t n) {
    if (lag + from + n > a.size() || from + n > b.size()) return 0;
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = from; i < from + n; ++i) {
        const double x = a[lag + i], y = b[i];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// One channel, one pattern: a new note on every row, all over two octaves,
// so that sound a few samples out of place no longer matches.
std::vector<uint8_t> melodySong() {
    std::vector<uint8_t> area(276 + 64, 0);
    const std::vector<uint8_t> voice = {2, 0x21, 0x18, 0xF4, 0x25, 0x00, 0x00, 0x21, 0x00, 0xF4, 0x25, 0x00, 0x00};
    std::copy(voice.begin(), voice.end(), area.begin() + 296);
    std::vector<uint8_t> pattern(64 * 4, 0);
    for (size_t row = 0; row < 64; ++row) {
        pattern[4 * row] = static_cast<uint8_t>((row % 2 == 0 ? 0x51 : 0x41) + (row * 5) % 12);
        pattern[4 * row + 1] = 1;
    }
    SongHeader header{.channelsLess1 = 0, .patternsLess1 = 0, .lengthLess1 = 0, .instruments = 1, .restart = 0};
    header.bodyLength = static_cast<unsigned>(area.size() + pattern.size() + 11);
    return songFile(header, area, pattern);
}

TEST(QvplayBinary, PlaysInRealTimeAsTheOfflineRenderUntilInputEndsThenLeavesSilence) {
    TempDir dir;
    dir.writeFile("ZUNDALE.QVR", melodySong());
    // SDL's disk driver plays in real time into out.raw. Input is a pipe
    // kept open while a quarter second plays, then fed bytes, then kept
    // open until two seconds have played.
    const PlayRun run = runScript(dir, R"SH(
mkfifo in
(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw "$QVPLAY" -v <in >out.txt 2>err.txt; echo $? >rc.txt) &
exec 3>in
played() { i=0; while [ "$( (wc -c <out.raw) 2>/dev/null || echo 0)" -lt "$1" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done; }
played 48000
printf 'q\033[A\n' >&3
played 384000
exec 3>&-
wait
)SH");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The device's format as obtained, asked for 16-bit stereo.
    ASSERT_NE(run.err.find("qvplay: audio driver disk, 48000 Hz, 2 channels, 16-bit signed, buffer 512 frames"),
              std::string::npos)
        << run.err;

    const std::vector<int16_t> played = leftChannel(dir.path() / "out.raw");
    // Played on past the bytes, for the two seconds.
    ASSERT_GE(played.size(), 96'000u);

    // The same song as the virtual machine renders it, converted the same
    // way. Aligned on its first tenth of a second, the played sound must
    // still match it at one and a half seconds: no drift, no lost block.
    const ToolRun render = qvtool(dir, "render ZUNDALE.QVR ref.wav --seconds 2 --rate 48000 --player");
    ASSERT_EQ(render.exitCode, 0) << render.err;
    const platform::SoundFileReadResult ref = platform::readSoundFile(dir.path() / "ref.wav");
    ASSERT_TRUE(ref.data) << ref.error;
    const std::vector<int16_t>& offline = ref.data->samples;
    size_t lag = 0;
    double best = -1;
    for (size_t l = 0; l < 9'600; ++l) {
        const double c = correlation(played, offline, l, 2'400, 4'800);
        if (c > best) best = c, lag = l;
    }
    EXPECT_GT(best, 0.999) << "lag " << lag;
    EXPECT_GT(correlation(played, offline, lag, 72'000, 4'800), 0.999) << "lag " << lag;

    // The last 5 ms came after the stop: the silenced chip.
    const int playing = peak(played, 4'800, 72'000);
    EXPECT_GT(playing, 2'000);
    EXPECT_LT(peak(played, played.size() - 240, played.size()), playing / 20);
}

// A pseudo-terminal through script(1), where it exists.
bool haveScript() { return std::system("command -v script >/dev/null 2>&1") == 0; }

TEST(QvplayBinary, OnATerminalRunsRawAndRestoresTheTerminal) {
    if (!haveScript()) GTEST_SKIP() << "script(1) not installed";
    struct Case {
        const char* what;
        const char* bytes;   // typed once raw mode is on; empty: none
        const char* action;  // shell run once raw mode is on
        int exitCode;
        const char* launch = "";  // before qvplay on its command line
    };
    // A job the shell starts in the background ignores SIGINT and SIGQUIT
    // unless told otherwise, and an ignored signal never arrives.
    const char* quitDefault = "env --default-signal=QUIT";
    const std::vector<Case> cases = {
        {"a key", "x", "", 0},
        {"an escape sequence", "\\033[A", "", 0},
        {"terminated", "", "kill -TERM $p", 143},
        {"quit", "", "kill -QUIT $p", 131, quitDefault},
    };
    const bool envResetsSignals = std::system("env --default-signal=QUIT true >/dev/null 2>&1") == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.launch != '\0' && !envResetsSignals) {
            std::cerr << "env(1) cannot reset a signal to its default here: case '" << c.what << "' not run\n";
            continue;
        }
        TempDir dir;
        dir.writeFile("ZUNDALE.QVR", oneNoteSong());
        // Inside the terminal: qvplay runs, raw.txt records the terminal
        // once it has gone raw, after.txt once qvplay has ended.
        {
            std::ofstream inner(dir.path() / "inner.sh");
            inner << "ulimit -c 0\n"  // a quit would leave a core file
                  << "SDL_AUDIODRIVER=dummy " << c.launch << " '" QV_QVPLAY_PATH "' </dev/tty >out.txt 2>err.txt & p=$!\n"
                  << "i=0; until stty -a </dev/tty | grep -q -- -icanon || [ $i -ge 500 ]; do sleep 0.02; i=$((i+1)); "
                     "done\n"
                  << "stty -a </dev/tty >raw.txt\n"
                  << c.action << "\n"
                  << "wait $p; echo $? >rc.tmp\n"
                  << "stty -a </dev/tty >after.txt; mv rc.tmp rc.txt\n";
        }
        // Outside: the keys go in once raw.txt is there; the input stays
        // open until qvplay has ended, so that its end is no key.
        const PlayRun run = runScript(dir, std::string(R"(
wait_for() { i=0; until [ -s "$1" ] || [ $i -ge 500 ]; do sleep 0.02; i=$((i+1)); done; }
{ wait_for raw.txt; printf ')") + c.bytes + R"('; wait_for rc.txt; } | script -qec 'sh ./inner.sh' /dev/null >/dev/null
)");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out, "");
        const std::string raw = readText(dir.path() / "raw.txt");
        const std::string after = readText(dir.path() / "after.txt");
        EXPECT_NE(raw.find("-icanon"), std::string::npos) << raw;
        EXPECT_NE(raw.find("-echo "), std::string::npos) << raw;
        EXPECT_NE(raw.find("-isig"), std::string::npos) << raw;
        EXPECT_EQ(after.find("-icanon"), std::string::npos) << after;
        EXPECT_EQ(after.find("-echo "), std::string::npos) << after;
        EXPECT_EQ(after.find("-isig"), std::string::npos) << after;
    }
}

}  // namespace
}  // namespace qv::test

#endif  // QV_QVPLAY_PATH
