// The tracker's run: closing the window keeps a song in work.

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/embedded_pictures.h"
#include "shell/tracker.h"
#include "song/song_file.h"
#include "song/song_image.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

// Runs the tracker in `dir`; `work` runs on the main screen, then the run ends as `end` says.
int runThenEnd(const TempDir& dir, const std::function<void(ProgramState&)>& work, HostEnd end) {
    platform::Machine machine(platform::MachineConfig{.startDirectory = dir.str(), .fmChip = false},
                              std::make_unique<platform::RecordingTextScreen>());
    ProgramState state(machine);
    // `work` at the main menu's first wait, then the run ends.
    ScriptedHost host(machine);
    host.beforeIdle = [&](platform::Machine&) { work(state); };
    host.endAfterIdles = 1;
    return runTracker(state, {embeddedMainPicture(), embeddedDialogPicture()}, [&] { return end; });
}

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
    EXPECT_EQ(runThenEnd(worked,
                         [](ProgramState& s) {
                             EXPECT_TRUE(loadSongFile(s, "QVRESCUE.QVR")) << s.statusMessage;
                             EXPECT_EQ(readCell(s, 0, 12, 0), (PatternCell{0x41, 1, 0xC, 0x00}));
                         },
                         HostEnd::Quit),
              0);
}

}  // namespace
}  // namespace qv::test
