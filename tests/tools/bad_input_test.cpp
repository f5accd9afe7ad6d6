// Every qvtool command that reads a file, fed what is not a file of its kind:
// each is refused at once with one line in plain words, exit 1, and nothing
// written. Runs are killed after 10 s, so a tool that blocked on a FIFO or
// read /dev/zero without end fails its row instead of hanging the tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "song/file_fixtures.h"
#include "support/run_qvtool.h"
#include "support/temp_dir.h"
#include "tools/qvtool/input_files.h"

namespace qv {
namespace {

using test::qvtool;
using test::ToolRun;

constexpr unsigned TIMEOUT_SECONDS = 10;
constexpr uint64_t FOUR_GIB = uint64_t{1} << 32;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A shell command's success, run in dir (for what the tests make with
// tools: FIFOs, mounts).
bool shell(const test::TempDir& dir, const std::string& command) {
    return std::system(("cd '" + dir.str() + "' && " + command).c_str()) == 0;
}

// Grows a file to `size` with a hole: it costs no disk.
void growSparse(const test::TempDir& dir, const std::string& name, uint64_t size) {
    std::filesystem::resize_file(dir.path() / name, size);
}

struct Command {
    const char* args;  // FILE stands for the input
    platform::InputKind kind;
    std::vector<uint8_t> good;       // a file of the kind (large files start with it)
    std::vector<uint8_t> truncated;  // the same, cut short
    int truncatedExit;
    const char* truncatedSays;  // of a file named CUT: on stdout for dump, else on stderr
};

std::string withFile(std::string args, const std::string& file) {
    args.replace(args.find("FILE"), 4, file);
    return args;
}

// A VGM file of one YM3812 write and a wait, and a DRO file of the same.
std::vector<uint8_t> vgmFile() {
    std::vector<uint8_t> bytes(0x80);
    auto put32 = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
    };
    put32(0x00, 0x206D6756);  // "Vgm "
    put32(0x08, 0x151);
    put32(0x34, 0x80 - 0x34);
    put32(0x50, 3'579'545);
    for (uint8_t b : {0x5A, 0x20, 0x01, 0x61, 0x10, 0x27, 0x66}) bytes.push_back(b);
    put32(0x04, uint32_t(bytes.size() - 4));
    return bytes;
}
std::vector<uint8_t> droFile() {
    std::vector<uint8_t> bytes = bytesOf("DBRAWOPL");
    for (uint8_t b : {2, 0, 0, 0, 2, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 1, 2, 1, 0x20, 0, 0x01, 1, 9}) bytes.push_back(b);
    return bytes;
}

std::vector<Command> commands() {
    const auto song = test::songFile({}, test::randomBytes(596, 1), test::randomBytes(2'048, 2));
    const std::vector<uint8_t> cutSong(song.begin(), song.begin() + 60);
    const char* ends = "loaded, but the tracker says: WARNING: THE FILE ENDS EARLY";
    std::vector<uint8_t> sbi = bytesOf("SBI\x1A");
    sbi.resize(52, 0x11);
    const std::vector<uint8_t> vgm = vgmFile(), dro = droFile();
    return {
        {"dump FILE", tool::SONG_INPUT, song, cutSong, 0, "THE FILE ENDS EARLY"},
        {"regs FILE --ticks 1", tool::SONG_INPUT, song, cutSong, 0, ends},
        {"render FILE OUT.wav --seconds 0.01", tool::SONG_INPUT, song, cutSong, 0, ends},
        // QVPLAY plays what a short file holds and says nothing of it.
        {"render FILE OUT.wav --seconds 0.01 --player", tool::SONG_INPUT, song, cutSong, 0, ""},
        {"opl FILE OUT.wav", tool::STREAM_INPUT, bytesOf("w 20 01\ns 10\n"), bytesOf("w 20"), 1,
         "line 1: "},
        {"opl FILE OUT.wav", tool::STREAM_INPUT, vgm, {vgm.begin(), vgm.end() - 3}, 1, "VGM file cut short"},
        {"opl FILE OUT.wav", tool::STREAM_INPUT, dro, {dro.begin(), dro.end() - 1}, 1, "DRO file cut short"},
        {"vgm FILE OUT.vgm", tool::SONG_INPUT, song, cutSong, 0, ends},
        {"dro FILE OUT.dro", tool::SONG_INPUT, song, cutSong, 0, ends},
        {"drive FILE", tool::SCRIPT_INPUT, bytesOf("wait 100\nquit\n"), bytesOf("wait 100\nclick 10"), 1,
         "CUT:2: "},
        {"render FILE OUT.wav --seconds 0.01 --stems ST --fade 0.01", tool::SONG_INPUT, song, cutSong, 0, ends},
        // The instrument file is read before the song, which is not there.
        {"sbi import S.QVR 1 FILE", tool::INSTRUMENT_INPUT, sbi, std::vector<uint8_t>(sbi.begin(), sbi.begin() + 40),
         1, "'CUT' ends early: 40 bytes"},
    };
}

struct BadInput {
    const char* what;
    std::string file;
    std::string says;  // what the message holds; %SIZE%, %KIND%, %LIMIT%: the kind's limit+1, name, limit
    // Makes the input in dir; false: the row does not apply here.
    std::function<bool(const test::TempDir&, const Command&)> make;
};

std::vector<BadInput> badInputs() {
    auto none = [](const test::TempDir&, const Command&) { return true; };
    return {
        {"missing", "NOPE.X", "cannot open 'NOPE.X': no such file", none},
        {"directory", "SUB", "cannot read 'SUB': not a regular file (a directory)",
         [](const test::TempDir& d, const Command&) { return std::filesystem::create_directory(d.path() / "SUB"); }},
        {"FIFO without a writer", "PIPE", "cannot read 'PIPE': not a regular file (a FIFO)",
         [](const test::TempDir& dir, const Command&) { return shell(dir, "mkfifo PIPE"); }},
        {"endless device", "/dev/zero", "cannot read '/dev/zero': not a regular file (a device)", none},
        {"one byte over the limit", "BIG", "cannot read 'BIG': too large (%SIZE% bytes; %KIND% has at most %LIMIT%)",
         [](const test::TempDir& dir, const Command& c) {
             dir.writeFile("BIG", c.good);
             growSparse(dir, "BIG", c.kind.maxBytes + 1);
             return true;
         }},
        {"4 GiB and more", "HUGE", "cannot read 'HUGE': too large (4294967301 bytes; %KIND% has at most %LIMIT%)",
         [](const test::TempDir& dir, const Command& c) {
             dir.writeFile("HUGE", c.good);
             growSparse(dir, "HUGE", FOUR_GIB + 5);
             return true;
         }},
        // Fails for root too: the kernel will not read a process's memory at 0.
        {"unreadable", "/proc/self/mem", "cannot read '/proc/self/mem': input/output error", none},
        // Root reads a file of mode 000 all the same: this row only runs for other users.
        {"no permission", "LOCKED", "cannot open 'LOCKED': permission denied",
         [](const test::TempDir& dir, const Command& c) {
             dir.writeFile("LOCKED", c.good);
             std::filesystem::permissions(dir.path() / "LOCKED", std::filesystem::perms::none);
             return shell(dir, "[ \"$(id -u)\" -ne 0 ]");
         }},
        {"empty", "EMPTY", "cannot read 'EMPTY': the file is empty",
         [](const test::TempDir& dir, const Command&) {
             dir.writeFile("EMPTY", {});
             return true;
         }},
    };
}

std::string expected(std::string says, const Command& c) {
    auto put = [&says](const std::string& key, const std::string& value) {
        if (const size_t at = says.find(key); at != std::string::npos) says.replace(at, key.size(), value);
    };
    put("%SIZE%", std::to_string(c.kind.maxBytes + 1));
    put("%KIND%", c.kind.name);
    put("%LIMIT%", platform::byteSizeText(c.kind.maxBytes));
    return says;
}

TEST(BadInput, EveryCommandRefusesWhatIsNotAFileOfItsKindInOneLine) {
    for (const Command& c : commands()) {
        for (const BadInput& input : badInputs()) {
            SCOPED_TRACE(std::string(c.args) + ": " + input.what);
            test::TempDir dir;
            if (!input.make(dir, c)) continue;
            const auto before = test::filesIn(dir.path());
            const ToolRun run = qvtool(dir, withFile(c.args, input.file), TIMEOUT_SECONDS);
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_NE(run.err.find(expected(input.says, c)), std::string::npos) << run.err;
            EXPECT_EQ(test::filesIn(dir.path()), before) << "nothing written, nothing left behind";
        }
    }
}

TEST(BadInput, ATruncatedFileIsTakenAsTheTrackerTakesItOrRefusedByItsLine) {
    for (const Command& c : commands()) {
        SCOPED_TRACE(c.args);
        test::TempDir dir;
        dir.writeFile("CUT", c.truncated);
        const ToolRun run = qvtool(dir, withFile(c.args, "CUT"), TIMEOUT_SECONDS);
        EXPECT_EQ(run.exitCode, c.truncatedExit) << run.err;
        const std::string says = c.truncatedSays;
        const bool onStdout = std::string_view(c.args).starts_with("dump");
        EXPECT_NE((onStdout ? run.out : run.err).find(says), std::string::npos) << run.out << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), says.empty() || onStdout ? 0 : 1) << run.err;
    }
}

TEST(BadInput, HelpTextsNameEachLimit) {
    test::TempDir dir;
    for (const Command& c : commands()) {
        const std::string command(c.args, std::string_view(c.args).find(' '));
        const ToolRun help = qvtool(dir, command + " --help");
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_NE(help.out.find("at most " + platform::byteSizeText(c.kind.maxBytes)), std::string::npos)
            << command << ": " << help.out;
    }
}

TEST(BadInput, DriveScriptsThatEndBeforeTheTrackerIsUpSaySo) {
    for (const char* script : {"# a comment and nothing else\n", "wait 1\n", "wait 50\nquit\n"}) {
        SCOPED_TRACE(script);
        test::TempDir dir;
        dir.writeFile("S.drive", bytesOf(script));
        const ToolRun run = qvtool(dir, "drive S.drive", TIMEOUT_SECONDS);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("qvtool drive: S.drive: the script ended after "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("before the tracker had started"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST(BadInput, NamesDosWouldTakeAsWildcardsAreRefusedByName) {
    const auto song = test::songFile({}, test::randomBytes(596, 1), test::randomBytes(2'048, 2));
    for (const char* args : {"dump 'A?.QVR'", "regs 'A?.QVR'", "render 'A?.QVR' OUT.wav", "dump 'B*.QVR'",
                             "vgm 'A?.QVR' OUT.vgm", "dro 'B*.QVR' OUT.dro"}) {
        SCOPED_TRACE(args);
        test::TempDir dir;
        dir.writeFile("A?.QVR", song);
        dir.writeFile("B*.QVR", song);
        const ToolRun run = qvtool(dir, args, TIMEOUT_SECONDS);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("to DOS (a name with '\\', '*', '?' or a drive-like ':')"), std::string::npos)
            << run.err;
    }
}

// A small file system of its own, for writes that run out of room;
// mounting needs root, so without it the test is skipped.
class SmallDisk {
public:
    explicit SmallDisk(const std::filesystem::path& at) : path_(at) {
        std::filesystem::create_directory(at);
        const std::string mount = "mount -t tmpfs -o size=64k tmpfs '" + at.string() + "' 2>/dev/null";
        mounted_ = std::system(mount.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) (void)std::system(("umount '" + path_.string() + "'").c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path path_;
    bool mounted_ = false;
};

TEST(BadInput, AFullDiskSaysSoAndLeavesNothing) {
    test::TempDir dir;
    dir.writeFile("S.QVR", test::songFile({}, test::randomBytes(596, 1), test::randomBytes(2'048, 2)));
    std::filesystem::copy_file(QV_SOURCE_DIR "/assets/songs/ZUNDALE.QVR", dir.path() / "DEMO.QVR");
    SmallDisk disk(dir.path() / "FULL");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount here (needs root)";
    struct Case {
        const char* shell;  // after "qvtool "
        const char* says;
    } cases[] = {
        {"render S.QVR FULL/OUT.wav --seconds 5", "qvtool render: cannot write 'FULL/OUT.wav"},
        {"render DEMO.QVR FULL/OUT.flac --seconds 60", "qvtool render: cannot write 'FULL/OUT.flac"},
        {"vgm DEMO.QVR FULL/OUT.vgm --loops 3", "qvtool vgm: cannot write 'FULL/OUT.vgm'"},
        {"dro DEMO.QVR FULL/OUT.dro --loops 3", "qvtool dro: cannot write 'FULL/OUT.dro'"},
        {"regs S.QVR --ticks 100000 >/dev/full", "qvtool regs: cannot write the output: disk full"},
        {"dump S.QVR --json >/dev/full", "qvtool dump: cannot write the output: disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shell);
        (void)shell(dir,
                    "(timeout -s KILL 60 '" QV_QVTOOL_PATH "' " + std::string(c.shell) + " 2>err.txt; echo $? >rc.txt)");
        const std::string err = test::readText(dir.path() / "err.txt");
        EXPECT_EQ(test::readText(dir.path() / "rc.txt"), "1\n") << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_NE(err.find("disk full"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "FULL")) << "nothing left on the full disk";
    }
}

}  // namespace
}  // namespace qv
