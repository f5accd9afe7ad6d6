// The tracker's run: closing the window keeps a song in work.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "shell/embedded_pictures.h"
#include "shell/tracker.h"
#include "song/song_file.h"
#include "song/song_image.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "support/tracker.h"
#include "song/file_fixtures.h"

namespace qv::test {
namespace {

// Runs the tracker in `dir`; `work` runs on the main screen, then the run ends as `end` says.
int runThenEnd(const TempDir& dir, const std::function<void(ProgramState&)>& work, HostEnd end) {
    // The machine comes first because the state is built on it and must be gone before it.
    platform::Machine machine(platform::MachineConfig{.startDirectory = dir.str(), .fmChip = false},
                              std::make_unique<platform::RecordingTextScreen>());
    ProgramState state(machine);
    // `work` at the main menu's first wait, then the run ends.
    ScriptedHost host(machine);
    // Both captures are by reference, which holds because the host, the state and `work` all
    // outlive the run.
    host.beforeIdle = [&](platform::Machine&) { work(state); };
    host.endAfterIdles = 1;
    // The script decides when the run ends, and this lambda decides why: the tracker asks it for
    // the reason and gets `end` whatever happened before.
    return runTracker(state, {embeddedMainPicture(), embeddedDialogPicture()}, [&] { return end; });
}

// Three runs separate the two conditions for a rescue. An untouched song with the window closed
// leaves no file, nor does an edited song ended by Quit; only the edited song whose window closes
// is written.
TEST(TrackerRun, ClosingTheWindowSavesASongInWorkAndNothingElse) {
    TempDir empty;
    EXPECT_EQ(runThenEnd(empty, [](ProgramState&) {}, HostEnd::WindowClosed), 0);
    EXPECT_FALSE(std::filesystem::exists(empty.path() / "QVRESCUE.QVR"));

    TempDir ended;
    EXPECT_EQ(runThenEnd(ended, [](ProgramState& s) { writeCell(s, 0, 12, 0, {0x41, 1, 0xC, 0x00}); }, HostEnd::Quit), 0);
    EXPECT_FALSE(std::filesystem::exists(ended.path() / "QVRESCUE.QVR"));

    TempDir worked;
    EXPECT_EQ(runThenEnd(worked, [](ProgramState& s) { writeCell(s, 0, 12, 0, {0x41, 1, 0xC, 0x00}); },
                         HostEnd::WindowClosed),
              0);
    ASSERT_TRUE(std::filesystem::exists(worked.path() / "QVRESCUE.QVR"));
    // A second run in the same directory loads the rescue as a user would. It ends with Quit, so
    // it writes no rescue of its own.
    EXPECT_EQ(runThenEnd(worked,
                         [](ProgramState& s) {
                             EXPECT_TRUE(loadSongFile(s, "QVRESCUE.QVR")) << s.statusMessage;
                             EXPECT_EQ(readCell(s, 0, 12, 0), (PatternCell{0x41, 1, 0xC, 0x00}));
                         },
                         HostEnd::Quit),
              0);
}

// A run in `directory` that ends as `end` after `work`, with `fallbacks`
// for the rescue; the exit code and what standard error said.
struct Ended {
    // What runTracker returned: 0 when the song was saved or needed no saving, EXIT_RESCUE_FAILED
    // when no place took it.
    int code;
    std::string err;
    int looksAfterEnd;  // the host's keepAlive called once it had ended the run
};

// Adding endRequested() to the count means that calls made before the end add nothing, so a count
// of 0 proves the tracker left the host alone afterwards.
struct EndingHost final : ScriptedHost {
    using ScriptedHost::ScriptedHost;
    int looksAfterEnd = 0;
    void keepAlive(platform::Machine&) override { looksAfterEnd += endRequested(); }
};
// Differs from runThenEnd in taking a plain path, which may name a directory that goes away during
// the run, and in passing on the fallback directories.
Ended runInThenEnd(const std::string& directory, const std::function<void(ProgramState&)>& work, HostEnd end,
                   const std::vector<std::string>& fallbacks) {
    platform::Machine machine(platform::MachineConfig{.startDirectory = directory, .fmChip = false},
                              std::make_unique<platform::RecordingTextScreen>());
    ProgramState state(machine);
    EndingHost host(machine);
    host.beforeIdle = [&](platform::Machine&) { work(state); };
    host.endAfterIdles = 1;
    // Capture wraps only the run. gtest allows one capture of standard error at a time, so each
    // must be closed by GetCapturedStderr before the next run starts.
    testing::internal::CaptureStderr();
    const int code = runTracker(state, {embeddedMainPicture(), embeddedDialogPicture()}, [&] { return end; },
                                fallbacks);
    return {code, testing::internal::GetCapturedStderr(), host.looksAfterEnd};
}

// One cell at pattern 0, row 12, track 0 is enough to make the song count as work. holdsTheWork
// compares against the same four values, so change both together.
void someWork(ProgramState& s) { writeCell(s, 0, 12, 0, {0x41, 1, 0xC, 0x00}); }

// Loads the file into a fresh tracker, so nothing left from the run can pass for saved data. The
// cell is read only if loading succeeded.
bool holdsTheWork(const std::filesystem::path& dir, const std::string& name) {
    TestTracker t(16'384, dir.string());
    return loadSongFile(t.state, name) && readCell(t.state, 0, 12, 0) == PatternCell{0x41, 1, 0xC, 0x00};
}

// Each reason gets its own directory and no fallbacks, so the rescue can only land in the current
// directory under the first name.
TEST(TrackerRun, EveryEndButQuitSavesTheSongAndSaysWhyAndWhere) {
    const std::pair<HostEnd, const char*> ends[] = {{HostEnd::WindowClosed, "the window was closed"},
                                                    {HostEnd::HungUp, "the terminal hung up"},
                                                    {HostEnd::DisplayLost, "the display connection was lost"}};
    for (const auto& [end, why] : ends) {
        SCOPED_TRACE(why);
        TempDir dir;
        const Ended run = runInThenEnd(dir.str(), someWork, end, {});
        EXPECT_EQ(run.code, 0);
        EXPECT_TRUE(holdsTheWork(dir.path(), "QVRESCUE.QVR"));
        EXPECT_EQ(run.looksAfterEnd, 0) << "the rescue does not go back to a host (a display) that is gone";
        // The reason, the fixed wording and the full path are matched as one string, so their
        // order on standard error is checked too.
        EXPECT_NE(run.err.find(std::string(why) + "; the song was saved as " + (dir.path() / "QVRESCUE.QVR").string()),
                  std::string::npos)
            << run.err;
    }
}

TEST(TrackerRun, AnEarlierRescueIsNeverReplacedTheNextFreeNameIsTaken) {
    // Names are taken in order, and a lower-case file or a directory blocks a name as well. In the
    // second case qvrescue.qvr blocks QVRESCUE.QVR and QVRESC01.QVR is there, so QVRESC02.QVR is
    // next. The last case shows that the first free name wins, not the one after the highest.
    struct Case {
        std::vector<std::string> there;  // files, or directories when ending in '/'
        std::string taken;
    } cases[] = {
        {{"QVRESCUE.QVR"}, "QVRESC01.QVR"},
        {{"qvrescue.qvr", "QVRESC01.QVR"}, "QVRESC02.QVR"},
        {{"QVRESCUE.QVR", "QVRESC01.QVR/"}, "QVRESC02.QVR"},
        {{"QVRESC01.QVR"}, "QVRESCUE.QVR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken);
        TempDir dir;
        std::set<std::string> expected{c.taken};
        for (const std::string& name : c.there) {
            if (name.ends_with('/')) {
                std::filesystem::create_directory(dir.path() / name);
                // Directory listings give names without the slash, so it is cut off before the
                // comparison.
                expected.insert(name.substr(0, name.size() - 1));
            } else {
                dir.writeFile(name, {'o', 'l', 'd'});
                expected.insert(name);
            }
        }
        const Ended run = runInThenEnd(dir.str(), someWork, HostEnd::WindowClosed, {});
        EXPECT_EQ(run.code, 0);
        EXPECT_TRUE(holdsTheWork(dir.path(), c.taken));
        // Comparing the whole listing also catches a stray temporary file or a second rescue.
        EXPECT_EQ(filesIn(dir.path()), expected);
        for (const std::string& name : c.there) {
            if (!name.ends_with('/')) {
                EXPECT_EQ(dir.readFile(name), (std::vector<uint8_t>{'o', 'l', 'd'})) << "kept as it was";
            }
        }
        EXPECT_NE(run.err.find("saved as " + (dir.path() / c.taken).string()), std::string::npos) << run.err;
    }
}

// A current directory that takes no file even for root: one removed after
// the tracker started in it.
TEST(TrackerRun, WhereTheCurrentDirectoryTakesNoFileTheRescueGoesToTheFirstFallbackThatDoes) {
    TempDir dir;
    const auto gone = dir.path() / "gone";
    const auto home = dir.path() / "home";
    std::filesystem::create_directory(home);
    // The first fallback does not exist, so the rescue has to pass over it and go on to `home`.
    const std::vector<std::string> fallbacks{(dir.path() / "missing").string(), home.string()};
    const Ended run = runInThenEnd(gone.string(), [&](ProgramState& s) {
        someWork(s);
        std::filesystem::remove(gone);
    }, HostEnd::HungUp, fallbacks);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(holdsTheWork(home, "QVRESCUE.QVR"));
    // Neither `missing` nor `gone` may appear: a rescue uses directories that exist and creates
    // none.
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"home"}));
    EXPECT_NE(run.err.find("saved as " + (home / "QVRESCUE.QVR").string()), std::string::npos) << run.err;
    // C2 B0 is the degree sign in UTF-8. On the tracker's own status line the same sign is the
    // single byte F8, so the text must be converted before it reaches standard error.
    EXPECT_NE(run.err.find("the current directory took no file (" + gone.string() + ": QV-DOS: ERROR N\xC2\xB0 76"),
              std::string::npos)
        << "the status line in UTF-8: " << run.err;

    // No place at all: the exit code says the song is lost.
    const Ended lost = runInThenEnd(gone.string(), [&](ProgramState& s) {
        std::filesystem::create_directory(gone);
        someWork(s);
        std::filesystem::remove(gone);
    }, HostEnd::WindowClosed, {(dir.path() / "missing").string()});
    EXPECT_EQ(lost.code, EXIT_RESCUE_FAILED);
    EXPECT_NE(lost.err.find("could NOT be saved"), std::string::npos) << lost.err;
    EXPECT_NE(lost.err.find((dir.path() / "missing").string()), std::string::npos) << "each place tried is named";
    // The failed rescue leaves nothing behind, and the file saved by the first run is still the
    // only one in `home`.
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"home"}));
    EXPECT_EQ(filesIn(home), (std::set<std::string>{"QVRESCUE.QVR"}));
}

// What a lost display runs inside the wait that found it: one rescue, and
// only in a run past start-up.
TEST(TrackerRun, ARescueFromInsideAWaitHappensOnceAndOnlyInARun) {
    TempDir dir;
    // Starting at -1, which is neither expected result, shows that the calls inside the run really
    // took place.
    int first = -1, second = -1;
    const Ended run = runInThenEnd(dir.str(), [&](ProgramState& s) {
        someWork(s);
        first = rescueNow(s, HostEnd::DisplayLost, {});
        second = rescueNow(s, HostEnd::DisplayLost, {});
    }, HostEnd::WindowClosed, {});
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1) << "not twice";
    EXPECT_EQ(run.code, 0);
    // The run ends with WindowClosed and a song in work, which would normally write QVRESC01.QVR;
    // the rescue made earlier must stop that.
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"QVRESCUE.QVR"})) << "the run's end saves no second copy";
    EXPECT_TRUE(holdsTheWork(dir.path(), "QVRESCUE.QVR"));

    // This state was never handed to runTracker, so there is no run to rescue and the call returns
    // 1.
    TestTracker outside(16'384, dir.str());
    EXPECT_EQ(rescueNow(outside.state, HostEnd::DisplayLost, {}), 1);
}

// Index 0 has the unnumbered name; from 1 on, two digits replace the last two letters, which keeps
// the name at eight characters. Index 99 is the last.
TEST(TrackerRun, RescueNamesRunFromQvrescueToQvresc99) {
    EXPECT_EQ(rescueFileName(0), "QVRESCUE.QVR");
    EXPECT_EQ(rescueFileName(1), "QVRESC01.QVR");
    EXPECT_EQ(rescueFileName(42), "QVRESC42.QVR");
    EXPECT_EQ(rescueFileName(RESCUE_NAMES - 1), "QVRESC99.QVR");
}

}  // namespace
}  // namespace qv::test
