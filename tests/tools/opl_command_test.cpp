// qvtool opl, run as the built binary: a register stream rendered to WAV,
// and its refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/sound_file.h"
#include "platform/opl2/register_stream.h"
#include "support/run_qvtool.h"
#include "support/temp_dir.h"

namespace qv::platform {
namespace {

using test::qvtool;

TEST(QvtoolOpl, RendersAStreamToWav) {
    test::TempDir dir;
    const std::string text = "w 20 01\nw 23 01\nw 40 10\nw 63 F0\nw 60 F0\nw A0 41\nw B0 32\ns 30\nw 43 08\ns 3000\n";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    dir.writeFile("song.txt", bytes);
    auto run = qvtool(dir, "opl song.txt out.wav --skip 30");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto wav = readSoundFile(dir.path() / "out.wav");
    ASSERT_TRUE(wav.data) << wav.error;
    EXPECT_EQ(wav.data->sampleRate, 49716u);
    auto stream = parseRegisterStream(text);
    EXPECT_EQ(wav.data->samples, renderRegisterStream(*stream.stream, 30));
}

TEST(QvtoolOpl, BadArgumentsAndFilesFailWithOneLine) {
    test::TempDir dir;
    dir.writeFile("bad.txt", {'w', ' ', 'Z', 'Z', ' ', '0', '0', '\n'});
    dir.writeFile("ok.txt", {'s', ' ', '5', '\n'});
    dir.writeFile("keep.wav", {'o', 'l', 'd'});
    const char* cases[] = {
        "opl",
        "opl ok.txt",
        "opl ok.txt a.wav b.wav",
        "opl ok.txt a.wav --skip",
        "opl ok.txt a.wav --skip x",
        "opl ok.txt a.wav --skip 6",
        "opl ok.txt a.wav --frobnicate",
        "opl missing.txt a.wav",
        "opl bad.txt keep.wav",
        "opl ok.txt no/such/dir/a.wav",
    };
    for (const char* args : cases) {
        auto run = qvtool(dir, args);
        EXPECT_EQ(run.exitCode, 1) << args;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << args << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << args;
    }
    EXPECT_EQ(dir.readFile("keep.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.wav"));
    auto help = qvtool(dir, "opl --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--skip"), std::string::npos);
}

}  // namespace
}  // namespace qv::platform
