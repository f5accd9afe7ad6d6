// qvtool vgm and dro, run as the built binary: their files read back equal
// the engine's own write log (regs --clock) write for write and wait for
// wait, last as long as the render of the same play, loop where it loops;
// opl plays them; and bad input is refused in one line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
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
#include "tools/qvtool/dro_file.h"
#include "tools/qvtool/register_file.h"
#include "tools/qvtool/vgm_file.h"

namespace qv {
namespace {

using test::qvtool;
using test::ToolRun;
using tool::RegisterFile;
using tool::TimedWrite;

struct Effect {
    int pattern, row;
    uint8_t effect, parameter;
};

// A one-channel song of three patterns, a note at the top of each quarter,
// played in `order`, with effects on top.
struct TestSong {
    std::vector<uint8_t> order = {0};
    int restart = 0;
    std::vector<Effect> effects;
    std::vector<uint8_t> name = {'T', 'U', 'N', 'E'};
};

void saveTestSong(const test::TempDir& dir, const std::string& file, const TestSong& song) {
    test::TestTracker t(256, dir.str());
    ProgramState& s = t.state;
    test::setUpOneTrackSong(s, 3, song.order, song.restart);
    test::pokeBytes(s, s.songPlace().instrumentNameAddress(0), song.name);
    test::pokeBytes(s, s.songPlace().instrumentVoiceAddress(1),
                    {FM_VOICE_KIND, 0x01, 0x10, 0xF2, 0x14, 0x0A, 0x00, 0x01, 0x00, 0xF3, 0x25, 0x00, 0x00});
    for (int p = 0; p < 3; ++p) {
        for (int q = 0; q < 4; ++q) writeCell(s, p, 16 * q, 0, {uint8_t(0x41 + 4 * q + p), 1, 0, 0});
    }
    for (const Effect& e : song.effects) {
        PatternCell cell = readCell(s, e.pattern, e.row, 0);
        cell.effect = e.effect;
        cell.parameter = e.parameter;
        writeCell(s, e.pattern, e.row, 0, cell);
    }
    ASSERT_TRUE(saveSongFile(s, file)) << s.statusMessage;
}

// One line of regs --clock.
struct LoggedWrite {
    uint64_t tick;
    TimedWrite write;  // time in timer clocks
};

std::vector<LoggedWrite> engineLog(const test::TempDir& dir, const std::string& args) {
    const ToolRun run = qvtool(dir, "regs " + args + " --clock");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<LoggedWrite> log;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        uint64_t tick = 0, clock = 0;
        unsigned reg = 0, value = 0;
        fields >> tick >> clock >> std::hex >> reg >> value;
        log.push_back({tick, {clock, uint8_t(reg), uint8_t(value)}});
    }
    return log;
}

RegisterFile readBack(const test::TempDir& dir, const std::string& name) {
    const std::vector<uint8_t> bytes = dir.readFile(name);
    tool::RegisterFileRead read = tool::readRegisterFile(bytes);
    EXPECT_TRUE(read.file) << name << ": " << read.error;
    return read.file.value_or(RegisterFile{});
}

uint64_t renderedSamples(const test::TempDir& dir, const std::string& args) {
    const ToolRun run = qvtool(dir, "render " + args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const platform::SoundFileReadResult wav = platform::readSoundFile(dir.path() / "R.wav");
    EXPECT_TRUE(wav.data) << wav.error;
    return wav.data ? wav.data->samples.size() : 0;
}

uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes.at(at)} | uint32_t{bytes.at(at + 1)} << 8 | uint32_t{bytes.at(at + 2)} << 16 |
           uint32_t{bytes.at(at + 3)} << 24;
}

constexpr uint64_t TICK = 7;  // ticks a row at the tracker's first speed
constexpr uint64_t CLOCKS_PER_SECOND = 24 * 49'716;

TEST(LogExport, FilesReadBackAsTheEngineLogWithTheLoopWherePlayComesBack) {
    struct Case {
        const char* what;
        TestSong song;
        uint64_t ticks;                 // ticks of the pass: the next one would play a row again
        std::optional<uint64_t> loopTick;  // the tick that first played the row play comes back to
    } cases[] = {
        {"a wrap to the restart position", {.order = {0, 1, 2}, .restart = 1}, 192 * TICK, 1 + 64 * TICK},
        {"a jump back to position 1 (C01)", {.order = {0, 1, 2}, .effects = {{2, 3, 0x0C, 0x01}}}, 132 * TICK,
         1 + 64 * TICK},
        {"a pattern break ahead (F01), then a wrap", {.order = {0, 1}, .effects = {{0, 7, 0x0F, 0x01}}}, 72 * TICK, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        saveTestSong(dir, "S.QVR", c.song);
        std::vector<LoggedWrite> engine = engineLog(dir, "S.QVR --ticks " + std::to_string(c.ticks));
        std::erase_if(engine, [&](const LoggedWrite& w) { return w.tick > c.ticks; });  // the stop
        ASSERT_FALSE(engine.empty());
        ASSERT_EQ(qvtool(dir, "vgm S.QVR OUT.vgm").exitCode, 0);
        ASSERT_EQ(qvtool(dir, "dro S.QVR OUT.dro").exitCode, 0);
        const RegisterFile vgm = readBack(dir, "OUT.vgm");
        const RegisterFile dro = readBack(dir, "OUT.dro");

        for (const RegisterFile* file : {&vgm, &dro}) {
            SCOPED_TRACE(file->format);
            ASSERT_EQ(file->writes.size(), engine.size());
            for (size_t i = 0; i < engine.size(); ++i) {
                const TimedWrite& e = engine[i].write;
                const TimedWrite expected{tool::logTimeIn(e.time, file->unitsPerSecond), e.reg, e.value};
                ASSERT_EQ(file->writes[i], expected) << "write " << i << " of tick " << engine[i].tick;
            }
            EXPECT_EQ(file->length, file->headerLength) << "the header's length is the sum of the waits";
            EXPECT_GE(file->length, file->writes.back().time);
        }
        // Both end where render ends.
        const uint64_t render = renderedSamples(dir, "S.QVR R.wav");
        EXPECT_NEAR(double(vgm.length), double(render) * 44'100 / 49'716, 1.0);
        EXPECT_NEAR(double(dro.length), double(render) * 1'000 / 49'716, 1.0);

        // The loop point sits between the last write before the loop tick
        // and the first of it; the loop runs from there to the end.
        ASSERT_TRUE(vgm.loopStart);
        const auto first = std::find_if(engine.begin(), engine.end(),
                                        [&](const LoggedWrite& w) { return w.tick >= *c.loopTick; });
        ASSERT_NE(first, engine.end());
        ASSERT_GT(first, engine.begin());
        const auto loopWrite = size_t(first - engine.begin());
        EXPECT_EQ(vgm.loopWrite, loopWrite);
        EXPECT_LE(*vgm.loopStart, vgm.writes[loopWrite].time);
        EXPECT_GE(*vgm.loopStart, vgm.writes[loopWrite - 1].time);
        EXPECT_EQ(vgm.headerLoopLength, vgm.length - *vgm.loopStart);
        EXPECT_EQ(vgm.chipClock, 3'579'545u);
        // The header's sizes: the VGM's end offset, the DRO's count of pairs.
        const std::vector<uint8_t> vgmBytes = dir.readFile("OUT.vgm");
        const std::vector<uint8_t> droBytes = dir.readFile("OUT.dro");
        EXPECT_EQ(u32At(vgmBytes, 0x04), vgmBytes.size() - 4);
        EXPECT_EQ(u32At(vgmBytes, 0x08), 0x151u);
        EXPECT_EQ(droBytes.size(), 26 + droBytes[25] + 2 * size_t{u32At(droBytes, 12)});
        EXPECT_EQ(droBytes[20], 0) << "OPL2";
        EXPECT_EQ(vgm.title, "TUNE");
        EXPECT_FALSE(dro.loopStart);
    }
}

// Three patterns at speed 255 take 11.6 minutes: no loop within the 10 a
// pass may last, so no loop point, and the file is 10 minutes to the sample.
TEST(LogExport, ASongThatDoesNotComeBackEndsAtTenMinutesWithoutALoopPoint) {
    test::TempDir dir;
    saveTestSong(dir, "SLOW.QVR", {.order = {0, 1, 2}, .effects = {{0, 0, 0x0B, 0xFF}}});
    const ToolRun run = qvtool(dir, "vgm SLOW.QVR OUT.vgm");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("no loop within 10 minutes"), std::string::npos) << run.out;
    ASSERT_EQ(qvtool(dir, "dro SLOW.QVR OUT.dro").exitCode, 0);
    const RegisterFile vgm = readBack(dir, "OUT.vgm");
    const RegisterFile dro = readBack(dir, "OUT.dro");
    EXPECT_FALSE(vgm.loopStart);
    EXPECT_EQ(vgm.headerLoopLength, 0u);
    EXPECT_EQ(vgm.length, 600u * 44'100);
    EXPECT_EQ(dro.length, 600'000u);

    std::vector<LoggedWrite> engine = engineLog(dir, "SLOW.QVR --ticks 42100");
    std::erase_if(engine, [](const LoggedWrite& w) { return w.write.time >= 600 * CLOCKS_PER_SECOND; });
    ASSERT_EQ(vgm.writes.size(), engine.size());
    ASSERT_EQ(dro.writes.size(), engine.size());
    for (size_t i = 0; i < engine.size(); ++i) {
        const TimedWrite& e = engine[i].write;
        ASSERT_EQ(vgm.writes[i], (TimedWrite{tool::logTimeIn(e.time, 44'100), e.reg, e.value})) << i;
        ASSERT_EQ(dro.writes[i], (TimedWrite{tool::logTimeIn(e.time, 1'000), e.reg, e.value})) << i;
    }
}

// Speed 255, jumping back after 158 rows: 9.6 minutes to the loop. The
// waits, rounded one by one, would drift; carried, they end with render.
TEST(LogExport, NearlyTenMinutesOfSongLastAsLongAsTheRender) {
    test::TempDir dir;
    saveTestSong(dir, "LONG.QVR", {.order = {0, 1, 2}, .effects = {{0, 0, 0x0B, 0xFF}, {2, 29, 0x0C, 0x00}}});
    const uint64_t render = renderedSamples(dir, "LONG.QVR R.wav");
    EXPECT_GT(render, 9u * 60 * 49'716);
    ASSERT_EQ(qvtool(dir, "vgm LONG.QVR OUT.vgm").exitCode, 0);
    ASSERT_EQ(qvtool(dir, "dro LONG.QVR OUT.dro").exitCode, 0);
    const RegisterFile vgm = readBack(dir, "OUT.vgm");
    EXPECT_NEAR(double(vgm.length), double(render) * 44'100 / 49'716, 1.0);
    EXPECT_EQ(vgm.headerLength, vgm.length);
    const RegisterFile dro = readBack(dir, "OUT.dro");
    EXPECT_NEAR(double(dro.length), double(render) * 1'000 / 49'716, 1.0);
    EXPECT_EQ(dro.headerLength, dro.length);
    // Played back through our chip, each as long as the render to a sample.
    for (const char* file : {"OUT.vgm", "OUT.dro"}) {
        ASSERT_EQ(qvtool(dir, std::string("opl ") + file + " P.wav").exitCode, 0) << file;
        const platform::SoundFileReadResult wav = platform::readSoundFile(dir.path() / "P.wav");
        ASSERT_TRUE(wav.data) << wav.error;
        EXPECT_NEAR(double(wav.data->samples.size()), double(render), std::string(file) == "OUT.vgm" ? 2.0 : 50.0)
            << file;
    }
}

TEST(LogExport, PassesDevicesAndTheTitle) {
    test::TempDir dir;
    // "Zundüle ½", the name in code page 437.
    saveTestSong(dir, "S.QVR", {.name = {'Z', 'u', 'n', 'd', 0x81, 'l', 'e', ' ', 0xAB, ' ', ' '}});
    ASSERT_EQ(qvtool(dir, "vgm S.QVR ONE.vgm").exitCode, 0);
    const ToolRun three = qvtool(dir, "vgm S.QVR THREE.vgm --loops 3");
    ASSERT_EQ(three.exitCode, 0) << three.err;
    const RegisterFile one = readBack(dir, "ONE.vgm");
    const RegisterFile more = readBack(dir, "THREE.vgm");
    EXPECT_EQ(one.title, "Zundüle ½");
    // One pattern at speed 7 comes back to row 0 after 448 ticks; the loop
    // begins at the first tick, after the start, in either file.
    ASSERT_TRUE(one.loopStart && more.loopStart);
    EXPECT_EQ(*more.loopStart, *one.loopStart);
    EXPECT_EQ(more.loopWrite, one.loopWrite);
    const double pass = double(one.length - *one.loopStart);
    EXPECT_NEAR(pass, 448 * 17'039 * 44'100.0 / CLOCKS_PER_SECOND, 1.0);
    EXPECT_NEAR(double(more.length - *more.loopStart), 3 * pass, 2.0);
    EXPECT_EQ(more.headerLoopLength, more.length - *more.loopStart);
    ASSERT_GT(more.writes.size(), one.writes.size());
    EXPECT_TRUE(std::equal(one.writes.begin(), one.writes.end(), more.writes.begin())) << "the first pass is the same";

    // The waits between writes move them later, not the writes themselves;
    // the player's speed 4 makes the pass shorter.
    ASSERT_EQ(qvtool(dir, "dro S.QVR WAIT.dro --device fm-wait").exitCode, 0);
    ASSERT_EQ(qvtool(dir, "dro S.QVR PLAIN.dro").exitCode, 0);
    const RegisterFile waits = readBack(dir, "WAIT.dro");
    const RegisterFile plain = readBack(dir, "PLAIN.dro");
    ASSERT_EQ(waits.writes.size(), plain.writes.size());
    for (size_t i = 0; i < plain.writes.size(); ++i) {
        ASSERT_EQ(waits.writes[i].reg, plain.writes[i].reg) << i;
        ASSERT_EQ(waits.writes[i].value, plain.writes[i].value) << i;
        ASSERT_GE(waits.writes[i].time, plain.writes[i].time) << i;
    }
    // The start's waits hold back the first tick a little: the pass is as long.
    EXPECT_NEAR(double(waits.length), double(plain.length), 3.0);
    ASSERT_EQ(qvtool(dir, "vgm S.QVR PLAYER.vgm --player").exitCode, 0);
    // Half a tick either way tells one tick from the next.
    EXPECT_NEAR(double(readBack(dir, "PLAYER.vgm").length), (1 + 64 * 4) * 17'039 * 44'100.0 / CLOCKS_PER_SECOND,
                17'039 / 2 * 44'100.0 / CLOCKS_PER_SECOND);
}

// Hand-made files: a VGM's 44,100ths and a DRO's milliseconds become the
// chip's samples, so each plays as the text stream with those samples does.
TEST(LogExport, OplPlaysVgmAndDroFilesAsTheEquivalentStream) {
    test::TempDir dir;
    const std::string text = "w 20 01\nw 23 01\nw 40 10\nw 63 F0\nw 60 F0\nw A0 41\nw B0 32\ns 49716\nw 43 08\ns 25631\n";
    dir.writeFile("S.txt", {text.begin(), text.end()});
    tool::ByteWriter vgm;
    vgm.bytes.resize(0x80);
    vgm.put32(0x00, 0x206D6756);
    vgm.put32(0x08, 0x151);
    vgm.put32(0x34, 0x4C);
    vgm.put32(0x50, 3'579'545);
    for (auto [r, v] : {std::pair{0x20, 0x01}, {0x23, 0x01}, {0x40, 0x10}, {0x63, 0xF0}, {0x60, 0xF0}, {0xA0, 0x41}}) {
        vgm.u8(0x5A), vgm.u8(uint8_t(r)), vgm.u8(uint8_t(v));
    }
    vgm.u8(0x50), vgm.u8(0x9F);  // a PSG write between: skipped
    vgm.u8(0x5A), vgm.u8(0xB0), vgm.u8(0x32);
    vgm.u8(0x61), vgm.u16(44'100);
    vgm.u8(0x5A), vgm.u8(0x43), vgm.u8(0x08);
    vgm.u8(0x61), vgm.u16(22'000), vgm.u8(0x62), vgm.u8(0x70);  // 22,000 + 735 + 1: 66,836 in all, 75,347 samples
    vgm.u8(0x66);
    dir.writeFile("S.vgm", vgm.bytes);

    tool::ByteWriter dro;
    dro.text("DBRAWOPL");
    dro.u16(2), dro.u16(0);
    dro.u32(10), dro.u32(1'268);
    for (uint8_t b : {0, 0, 0, 8, 9, 8}) dro.u8(b);  // OPL2, plain; delays 8 and 9; eight registers
    for (uint8_t reg : {0x20, 0x23, 0x40, 0x63, 0x60, 0xA0, 0xB0, 0x43}) dro.u8(reg);
    for (auto [c, v] : {std::pair{0, 0x01}, {1, 0x01}, {2, 0x10}, {3, 0xF0}, {4, 0xF0}, {5, 0x41}, {6, 0x32},
                        {9, 3}, {7, 0x08}, {8, 243}}) {  // 4 x 256 ms, a write, 244 ms
        dro.u8(uint8_t(c)), dro.u8(uint8_t(v));
    }
    dir.writeFile("S.dro", dro.bytes);

    ASSERT_EQ(qvtool(dir, "opl S.txt T.wav").exitCode, 0);
    const ToolRun vgmRun = qvtool(dir, "opl S.vgm V.wav");
    ASSERT_EQ(vgmRun.exitCode, 0) << vgmRun.err;
    const auto wav = [&](const char* name) { return platform::readSoundFile(dir.path() / name).data.value().samples; };
    EXPECT_EQ(wav("V.wav"), wav("T.wav"));

    // The DRO: 1,024 ms to the last write, 1,268 in all: samples 50,909 and 63,039.
    const std::string droText =
        "w 20 01\nw 23 01\nw 40 10\nw 63 F0\nw 60 F0\nw A0 41\nw B0 32\ns 50909\nw 43 08\ns 12130\n";
    dir.writeFile("D.txt", {droText.begin(), droText.end()});
    ASSERT_EQ(qvtool(dir, "opl D.txt T.wav").exitCode, 0);
    const ToolRun droRun = qvtool(dir, "opl S.dro D.wav");
    ASSERT_EQ(droRun.exitCode, 0) << droRun.err;
    EXPECT_EQ(wav("D.wav"), wav("T.wav"));

    // The same in the older version 0.1, with an escaped register 01 first
    // and a write to the second chip that ours does not have.
    std::vector<uint8_t> old = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 0, 0, 1, 0, 0xF4, 0x04, 0, 0};
    const std::vector<uint8_t> data = {0x04, 0x01, 0x00, 0x20, 0x01, 0x23, 0x01, 0x40, 0x10, 0x63, 0xF0, 0x60,
                                       0xF0, 0x03, 0x20, 0x3F, 0x02, 0xA0, 0x41, 0xB0, 0x32, 0x01, 0xFF, 0x03,
                                       0x43, 0x08, 0x00, 0xF3};  // delays of 1,024 and 244 ms
    for (uint8_t b : {uint8_t(data.size()), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0),
                      uint8_t(0), uint8_t(0)}) {
        old.push_back(b);
    }
    old.insert(old.end(), data.begin(), data.end());
    dir.writeFile("OLD.dro", old);
    const std::string oldText = "w 01 00\n" + droText;
    dir.writeFile("O.txt", {oldText.begin(), oldText.end()});
    ASSERT_EQ(qvtool(dir, "opl O.txt T.wav").exitCode, 0);
    const ToolRun oldRun = qvtool(dir, "opl OLD.dro O.wav");
    ASSERT_EQ(oldRun.exitCode, 0) << oldRun.err;
    EXPECT_EQ(wav("O.wav"), wav("T.wav"));
}

TEST(LogExport, BadInputIsRefusedInOneLineAndWritesNothing) {
    test::TempDir dir;
    saveTestSong(dir, "S.QVR", {});
    dir.writeFile("BAD.QVR", std::vector<uint8_t>(60, 'x'));
    dir.writeFile("KEEP.vgm", {'o', 'l', 'd'});
    ASSERT_EQ(qvtool(dir, "vgm S.QVR GOOD.vgm").exitCode, 0);
    ASSERT_EQ(qvtool(dir, "dro S.QVR GOOD.dro").exitCode, 0);
    const std::vector<uint8_t> vgm = dir.readFile("GOOD.vgm");
    const std::vector<uint8_t> dro = dir.readFile("GOOD.dro");
    auto cut = [](const std::vector<uint8_t>& bytes, size_t n) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(n)); };
    auto patched = [](std::vector<uint8_t> bytes, size_t at, uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    const size_t droPairs = 26 + dro[25];
    struct File {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {
        {"HEAD.vgm", cut(vgm, 0x30)},
        {"DATA.vgm", cut(vgm, 0x80 + 40)},
        {"NOCHIP.vgm", patched(patched(patched(vgm, 0x50, 0), 0x51, 0), 0x52, 0)},
        {"FAR.vgm", patched(vgm, 0x36, 0x7F)},
        {"ODD.vgm", patched(vgm, 0x80, 0x65)},
        {"HEAD.dro", cut(dro, 20)},
        {"PAIRS.dro", cut(dro, droPairs + 11)},
        {"OLD.dro", patched(dro, 8, 0)},
        {"CODE.dro", patched(dro, droPairs, 0x7E)},
        {"PACKED.vgz", {0x1F, 0x8B, 8, 0}},
        {"SHORT01.dro", {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 0, 0, 1, 0, 0, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 0x20, 1}},
    };
    for (const File& f : files) dir.writeFile(f.name, f.bytes);
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"vgm", "no song file given"},
        {"vgm S.QVR", "no output file given"},
        {"vgm MISSING.QVR OUT.vgm", "cannot open 'MISSING.QVR': no such file"},
        {"dro BAD.QVR OUT.dro", "the tracker refused 'BAD.QVR'"},
        {"vgm S.QVR OUT.vgm --loops 0", "--loops needs a number from 1 to 100"},
        {"dro S.QVR OUT.dro --loops 101", "--loops needs a number from 1 to 100"},
        {"vgm S.QVR OUT.vgm --start 256", "--start needs a number from 0 to 255"},
        {"dro S.QVR OUT.dro --device speaker", "--device is fm or fm-wait"},
        {"vgm S.QVR OUT.vgm --player --start 1", "--start does not apply"},
        {"vgm S.QVR NO/SUCH/OUT.vgm", "cannot write 'NO/SUCH/OUT.vgm': no such file"},
        {"opl HEAD.vgm OUT.wav", "VGM file cut short in its header"},
        {"opl DATA.vgm OUT.wav", "VGM file cut short"},
        {"opl NOCHIP.vgm OUT.wav", "VGM file without a YM3812"},
        {"opl FAR.vgm OUT.wav", "VGM file whose data offset points past its end"},
        {"opl ODD.vgm OUT.wav", "VGM file with an unknown command 65 at offset 128"},
        {"opl HEAD.dro OUT.wav", "DRO file cut short in its header"},
        {"opl PAIRS.dro OUT.wav", "DRO file cut short: it holds 5 of its"},
        {"opl OLD.dro OUT.wav", "DRO file of version 0.0: only versions 0.1 and 2.0 are read"},
        {"opl CODE.dro OUT.wav", "DRO file with code 126 outside its code map in pair 0"},
        {"opl PACKED.vgz OUT.wav", "gzip-compressed"},
        {"opl SHORT01.dro OUT.wav", "DRO file cut short: it holds 2 of its 50 bytes of data"},
        {"opl GOOD.vgm OUT.wav --bus-timing", "--bus-timing reads schedule files"},
        {"vgm BAD.QVR KEEP.vgm", "the tracker refused"},
    };
    const auto before = test::filesIn(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = qvtool(dir, c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        const std::string firstLine = run.err.substr(0, run.err.find('\n'));
        EXPECT_NE(firstLine.find(c.says), std::string::npos) << run.err;
        // Argument refusals print the help after their line; files are one line.
        if (std::string_view(c.args).starts_with("opl") || std::string_view(c.says).starts_with("cannot") ||
            std::string_view(c.says).starts_with("the tracker")) {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
    }
    EXPECT_EQ(test::filesIn(dir.path()), before) << "nothing written, nothing left behind";
    EXPECT_EQ(dir.readFile("KEEP.vgm"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

}  // namespace
}  // namespace qv
