// ReplacingFile: the old file stays until the new one is complete, and no
// end of the writer, a kill included, leaves a temporary file for good.

#include "platform/host/replacing_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "support/temp_dir.h"

namespace qv::platform {
namespace {

std::set<std::string> namesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::string textOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(ReplacingFile& file, const std::string& text) { ASSERT_TRUE(file.write(text.data(), text.size())); }

int partsIn(const std::filesystem::path& dir) {
    int n = 0;
    for (const auto& name : namesIn(dir)) n += name.find(".part") != std::string::npos;
    return n;
}

// The two ways a file system allows: unnamed files, or named locked ones.
struct Way {
    const char* name;
    bool named;
};
constexpr Way WAYS[] = {{"unnamed", false}, {"named", true}};

TEST(ReplacingFile, TheOldFileStaysUntilTheCommitAndNothingIsLeftEitherWay) {
    for (const Way& way : WAYS) {
        SCOPED_TRACE(way.name);
        std::optional<ReplacingFile::NamedOnly> named;
        if (way.named) named.emplace();
        test::TempDir dir;
        const auto target = dir.path() / "OUT.DAT";
        std::ofstream(target) << "old";
        {
            ReplacingFile file(target);
            ASSERT_TRUE(file.ok()) << std::strerror(file.error());
            put(file, "new");
            EXPECT_EQ(textOf(target), "old");
            EXPECT_EQ(partsIn(dir.path()), way.named ? 1 : 0) << "a name only on the named way";
            EXPECT_EQ(file.temporaryPath().empty(), !way.named);
        }
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"OUT.DAT"})) << "abandoned: dropped";
        EXPECT_EQ(textOf(target), "old");

        ReplacingFile file(target);
        put(file, "new");
        ASSERT_TRUE(file.commit()) << std::strerror(file.error());
        EXPECT_EQ(textOf(target), "new");
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"OUT.DAT"}));

        // Keep: an existing name is never overwritten; a free one is taken.
        ReplacingFile again(target);
        put(again, "newer");
        EXPECT_FALSE(again.commit(ReplacingFile::Existing::Keep));
        EXPECT_EQ(again.error(), EEXIST);
        EXPECT_EQ(textOf(target), "new");
        ReplacingFile fresh(dir.path() / "FRESH.DAT");
        put(fresh, "fresh");
        EXPECT_TRUE(fresh.commit(ReplacingFile::Existing::Keep)) << std::strerror(fresh.error());
        EXPECT_EQ(textOf(dir.path() / "FRESH.DAT"), "fresh");
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"FRESH.DAT", "OUT.DAT"}));
    }
}

TEST(ReplacingFile, FailuresLeaveTheTargetAndNothingElse) {
    for (const Way& way : WAYS) {
        SCOPED_TRACE(way.name);
        std::optional<ReplacingFile::NamedOnly> named;
        if (way.named) named.emplace();
        test::TempDir dir;
        std::filesystem::create_directory(dir.path() / "SUB");
        std::ofstream(dir.path() / "SUB" / "inside") << "x";
        ReplacingFile noDir(dir.path() / "NODIR" / "X.DAT");
        EXPECT_FALSE(noDir.ok());
        EXPECT_EQ(noDir.error(), ENOENT);
        ReplacingFile ontoDir(dir.path() / "SUB");  // the last step fails
        ASSERT_TRUE(ontoDir.ok());
        put(ontoDir, "data");
        EXPECT_FALSE(ontoDir.commit());
        EXPECT_NE(ontoDir.error(), 0);
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"SUB"}));
        EXPECT_EQ(namesIn(dir.path() / "SUB"), (std::set<std::string>{"inside"}));
    }
}

// SIGKILL cannot be caught: unnamed files vanish with the process; named
// ones stay until the next writer in that directory, which removes those of
// dead writers but not the file of a live one. SIGTERM, SIGINT and SIGHUP
// are caught and remove the named file at once.
TEST(ReplacingFile, AWriterKilledAnyWayLeavesNoTemporaryFileForGood) {
    struct Case {
        const char* name;
        int sig;
        bool named;
        int partsAfterDeath;
    } cases[] = {
        {"SIGKILL, unnamed", SIGKILL, false, 0}, {"SIGTERM, unnamed", SIGTERM, false, 0},
        {"SIGKILL, named", SIGKILL, true, 1},    {"SIGTERM, named", SIGTERM, true, 0},
        {"SIGINT, named", SIGINT, true, 0},      {"SIGHUP, named", SIGHUP, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto target = dir.path() / "SONG.QVR";
        std::ofstream(target) << "old";
        EXPECT_EXIT(
            {
                // A program that leaves these signals as they come (a test
                // before may have opened a window, which catches SIGHUP).
                for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
                std::optional<ReplacingFile::NamedOnly> way;
                if (c.named) way.emplace();
                ReplacingFile file(target);
                file.write("half", 4);
                std::raise(c.sig);  // in the middle of the write
                std::exit(0);
            },
            testing::KilledBySignal(c.sig), "");
        EXPECT_EQ(textOf(target), "old");
        EXPECT_EQ(partsIn(dir.path()), c.partsAfterDeath);

        ReplacingFile::NamedOnly named;
        ReplacingFile live(dir.path() / "OTHER.DAT");  // this writer stays alive
        ASSERT_TRUE(live.ok());
        EXPECT_EQ(partsIn(dir.path()), 1) << "the dead writer's file is gone, the live one's is there";
        EXPECT_EQ(ReplacingFile::removeStale(dir.path()), 0) << "a live writer's file is kept";
        ASSERT_TRUE(live.commit());
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"OTHER.DAT", "SONG.QVR"}));
    }
}

TEST(ReplacingFile, CleanUpTakesOnlyTemporaryNames) {
    test::TempDir dir;
    const std::set<std::string> others{"notes.part", "x.part1234567", "x.partial", ".part123456", "song.qvr",
                                       "~QVSAV00.TMP", "backup.part1", "OUT.wav.part42"};
    for (const auto& name : others) std::ofstream(dir.path() / name) << "keep";
    // What killed writers leave, older renders' included.
    for (const char* name : {"OUT.wav.part424242", "SHOT.png.part000007", "SONG.QVR.part999999"}) {
        std::ofstream(dir.path() / name) << "stale";
    }
    EXPECT_EQ(ReplacingFile::removeStale(dir.path()), 3);
    EXPECT_EQ(namesIn(dir.path()), others);
}

}  // namespace
}  // namespace qv::platform
