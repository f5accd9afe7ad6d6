#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "arena/flat_memory.h"
#include "dos/file_services.h"
#include "support/temp_dir.h"
#include "support/tracker.h"

namespace qv {
namespace {

constexpr uint16_t SEG = ConventionalBuffers::TRANSFER_SEGMENT;
const std::string ERROR_53 = "QV-DOS: ERROR N\xF8 53 FOUND!";

class FileServices : public ::testing::Test {
protected:
    test::TempDir dir;
    test::TestTracker tracker{100, dir.str()};
    ProgramState& state = tracker.state;
    Memory& memory = tracker.machine.memory;
};

TEST_F(FileServices, ErrorReporterTextCarriesTheDegreeSignAsByte248) {
    state.reportError(FILE_ERROR_CODE);
    ASSERT_EQ(state.statusMessage, ERROR_53);
    EXPECT_EQ(static_cast<uint8_t>(state.statusMessage[15]), 248);
}

TEST_F(FileServices, OpenCreatesAMissingFileAndNeverTruncates) {
    FileHandle h = NO_FILE;
    openFile(state, "NEW.QVR", h);
    ASSERT_GE(h, 0);
    closeFile(state, h);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "NEW.QVR"));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "NEW.QVR"), 0u);

    dir.writeFile("keep.bin", {1, 2, 3});
    openFile(state, "KEEP.BIN", h);
    closeFile(state, h);
    EXPECT_EQ(dir.readFile("keep.bin").size(), 3u);
    EXPECT_EQ(state.statusMessage, WELCOME_MESSAGE) << "no error on the way";
}

TEST_F(FileServices, NamesMatchWhateverTheirCase) {
    dir.writeFile("song.qvr", {7, 8, 9});
    probeFile(state, "SONG.QVR");
    EXPECT_EQ(state.statusMessage, WELCOME_MESSAGE);
    EXPECT_EQ(fileLength(state, "Song.Qvr"), 3u);
    FileHandle h = NO_FILE;
    openFile(state, "SONG.QVR", h);
    uint16_t count = 3;
    readFile(state, h, SEG, 0, count);
    closeFile(state, h);
    EXPECT_EQ(peekByte(memory, SEG, 2), 9);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "SONG.QVR")) << "opened the existing file, made none";
}

TEST_F(FileServices, ReadingPastTheEndKeepsTheCountAndZeroesTheRest) {
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    dir.writeFile("data.bin", bytes);
    fillBytes(memory, SEG, 0, 0xAA, 2000);  // stale buffer contents

    FileHandle h = NO_FILE;
    openFile(state, "DATA.BIN", h);
    uint32_t offset = 90;
    seekFile(state, h, offset);
    uint16_t count = 1000;
    readFile(state, h, SEG, 0, count);
    closeFile(state, h);
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(offset, 90u);
    EXPECT_EQ(peekByte(memory, SEG, 0), 91);
    EXPECT_EQ(peekByte(memory, SEG, 9), 100);
    for (uint16_t i = 10; i < 1000; ++i) ASSERT_EQ(peekByte(memory, SEG, i), 0) << i;
    EXPECT_EQ(peekByte(memory, SEG, 1000), 0xAA) << "nothing beyond the count";
    EXPECT_EQ(state.statusMessage, WELCOME_MESSAGE);
}

TEST_F(FileServices, FailingHandleServicesReport53AndEmptyTheirOutValues) {
    FileHandle h = NO_FILE;
    openFile(state, "F.BIN", h);
    FileHandle closed = h;
    closeFile(state, h);
    EXPECT_EQ(h, closed) << "success leaves the handle";
    EXPECT_EQ(state.statusMessage, WELCOME_MESSAGE);

    closeFile(state, h);  // already closed
    EXPECT_EQ(state.statusMessage, ERROR_53);
    EXPECT_EQ(h, NO_FILE);

    struct Step {
        const char* what;
        std::function<uint32_t()> run;  // returns the out-value
    };
    const Step steps[] = {
        {"read", [&] { uint16_t c = 10; readFile(state, closed, SEG, 0, c); return uint32_t{c}; }},
        {"write", [&] { uint16_t c = 10; writeFile(state, closed, SEG, 0, c); return uint32_t{c}; }},
        {"seek", [&] { uint32_t o = 5; seekFile(state, closed, o); return o; }},
        {"open in a missing directory", [&] { FileHandle x = 3; openFile(state, "NODIR\\X.BIN", x); return uint32_t(uint16_t(x)); }},
    };
    for (const Step& s : steps) {
        state.statusMessage.clear();
        fillBytes(memory, SEG, 0, 0xEE, 16);  // stale bytes a failed read must not leave
        const uint32_t out = s.run();
        EXPECT_EQ(state.statusMessage, ERROR_53) << s.what;
        EXPECT_EQ(out, std::string(s.what).starts_with("open") ? 0xFFFFu : 0u) << s.what;
        if (std::string(s.what) == "read") {
            EXPECT_EQ(peekDword(memory, SEG, 4), 0u) << "a failed read delivers zeros";
        }
    }
}

TEST_F(FileServices, StandardOperationsReportTheirNumbers) {
    struct Case {
        const char* what;
        std::function<void()> run;
        std::string message;
    };
    const Case cases[] = {
        {"probe of a missing file", [&] { probeFile(state, "MISSING.QVR"); }, ERROR_53},
        {"length of a missing file", [&] { EXPECT_EQ(fileLength(state, "MISSING.QVR"), 0u); }, ERROR_53},
        {"delete of a missing file", [&] { deleteFile(state, "MISSING.QVR"); }, ERROR_53},
        {"create in a missing directory", [&] { createEmptyFile(state, "NODIR\\A.QVR"); }, errorMessage(76)},
        {"change to a missing directory", [&] { changeDirectory(state, "NODIR"); }, errorMessage(76)},
        {"probe of another drive", [&] { probeFile(state, "A:\\SONG.QVR"); }, errorMessage(76)},
    };
    for (const Case& c : cases) {
        state.statusMessage.clear();
        c.run();
        EXPECT_EQ(state.statusMessage, c.message) << c.what;
    }
}

TEST_F(FileServices, CreateEmptyTruncatesAndDeleteRemoves) {
    dir.writeFile("old.qvr", std::vector<uint8_t>(500, 1));
    createEmptyFile(state, "OLD.QVR");
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "old.qvr"), 0u);
    deleteFile(state, "old.QVR");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "old.qvr"));
    EXPECT_EQ(state.statusMessage, WELCOME_MESSAGE);
}

TEST_F(FileServices, ACreateWithNoHandleLeftLeavesNoFileBehind) {
    std::vector<FileHandle> held;
    for (;;) {
        FileHandle h = NO_FILE;
        state.statusMessage.clear();
        openFile(state, "HOLD" + std::to_string(held.size() % 10) + ".BIN", h);
        if (h == NO_FILE) break;
        held.push_back(h);
        ASSERT_LT(held.size(), 1000u) << "the handle table never fills";
    }
    EXPECT_EQ(state.statusMessage, ERROR_53);
    state.statusMessage.clear();
    FileHandle h = NO_FILE;
    openFile(state, "FRESH.BIN", h);
    EXPECT_EQ(h, NO_FILE);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "FRESH.BIN"));
    for (FileHandle& x : held) closeFile(state, x);
}

// The 11-byte entries of a listing, as "NAME    EXT" strings.
std::vector<std::string> list(ProgramState& state, std::string_view pattern, uint16_t attribute) {
    uint16_t count = 100;
    listDirectory(state, pattern, attribute, SEG, 0, count);
    std::vector<std::string> out;
    for (uint16_t i = 0; i < count; ++i) {
        std::string entry;
        for (uint16_t b = 0; b < 11; ++b) entry += static_cast<char>(peekByte(state.memory(), SEG, 11 * i + b));
        out.push_back(entry);
    }
    return out;
}

TEST_F(FileServices, ListingsShowShortUpperCaseNamesThatStillOpen) {
    dir.writeFile("tune.qvr", {});
    dir.writeFile("B.QVR", {});
    dir.writeFile("my long song name.qvr", {1, 2, 3, 4});
    dir.writeFile(".hidden.qvr", {});
    dir.writeFile("other.trk", {});
    std::filesystem::create_directory(dir.path() / "sub");
    std::filesystem::create_directory(dir.path() / ".git");

    const auto files = list(state, "*.QVR", ATTRIBUTE_FILE);
    EXPECT_EQ(files, (std::vector<std::string>{"B       QVR", "MYLONG~1QVR", "TUNE    QVR"}));
    EXPECT_EQ(fileLength(state, "MYLONG~1.QVR"), 4u) << "the short name opens the long file";

    // The directory pass takes plain directories only: no files, no hidden ones.
    const auto dirs = list(state, "*.*", ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(dirs, (std::vector<std::string>{"           ", "        .  ", "SUB        "}));

    uint16_t count = 2;  // capacity
    listDirectory(state, "*.*", ATTRIBUTE_FILE, SEG, 0, count);
    EXPECT_EQ(count, 2);
    count = 10;
    listDirectory(state, "*.XYZ", ATTRIBUTE_FILE, SEG, 0, count);
    EXPECT_EQ(count, 0);
}

// DOS lengths are 32-bit: a file of 4 GiB or more would show a wrapped
// length and open as a short file. It is as absent as a device instead
// (error 53, not listed), and a create under its name leaves it whole.
// The files are sparse: they cost no disk.
TEST_F(FileServices, FilesOfFourGibibytesOrMoreAreNotThereForDos) {
    constexpr uint64_t FOUR_GIB = uint64_t{1} << 32;
    struct Case {
        uint64_t size;
        uint32_t length;  // as DOS gives it
        std::string status;
        std::vector<std::string> listed;
    } cases[] = {
        {FOUR_GIB - 1, UINT32_MAX, std::string(WELCOME_MESSAGE), {"BIG     BIN"}},
        {FOUR_GIB, 0, ERROR_53, {}},
        {FOUR_GIB + 5, 0, ERROR_53, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        dir.writeFile("big.bin", {1, 2, 3});
        std::filesystem::resize_file(dir.path() / "big.bin", c.size);
        state.statusMessage = WELCOME_MESSAGE;
        EXPECT_EQ(fileLength(state, "BIG.BIN"), c.length);
        EXPECT_EQ(state.statusMessage, c.status);
        EXPECT_EQ(list(state, "*.BIN", ATTRIBUTE_FILE), c.listed);
        FileHandle h = NO_FILE;
        openFile(state, "BIG.BIN", h);
        EXPECT_EQ(h == NO_FILE, c.length == 0);
        if (h != NO_FILE) closeFile(state, h);
        EXPECT_EQ(std::filesystem::file_size(dir.path() / "big.bin"), c.size) << "nothing truncated";
        createEmptyFile(state, "BIG.BIN");
        EXPECT_EQ(std::filesystem::file_size(dir.path() / "big.bin"), c.length == 0 ? c.size : 0u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no second file";
        std::filesystem::remove(dir.path() / "big.bin");
    }
}

TEST_F(FileServices, ChangingDirectoryStaysInForceAndTheRootHasNoDotEntries) {
    std::filesystem::create_directory(dir.path() / "Songs");
    dir.writeFile("Songs/a.qvr", {5});
    changeDirectory(state, "SONGS");
    EXPECT_EQ(fileLength(state, "A.QVR"), 1u);
    changeDirectory(state, "..");
    EXPECT_EQ(fileLength(state, "SONGS\\A.QVR"), 1u);
    EXPECT_EQ(state.statusMessage, WELCOME_MESSAGE);

    selectDrive(state, 0);  // A: does not exist; nothing changes
    EXPECT_EQ(fileLength(state, "SONGS\\A.QVR"), 1u);

    changeDirectory(state, "C:\\");
    const auto dirs = list(state, "*.*", ATTRIBUTE_DIRECTORY);
    ASSERT_FALSE(dirs.empty());
    EXPECT_NE(dirs[0], "           ") << "no '.' at the root";
}

}  // namespace
}  // namespace qv
