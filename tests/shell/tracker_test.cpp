// The tracker's run: closing the window keeps a song in work.

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/embedded_pictures.h"
#include "shell/tracker.h"
#include "song/song_file.h"
#include "song/song_image.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

// Runs the tracker in `dir`; `work` runs on the main screen, then the window closes.
int closeWindowAfter(const TempDir& dir, const std::function<void(ProgramState&)>& work) {
    platform::Machine machine(platform::MachineConfig{.startDirectory = dir.str(), .fmChip = false},
                              std::make_unique<platform::RecordingTextScreen>());
    ProgramState state(machine);
    return runTracker(state, {embeddedMainPicture(), embeddedDialogPicture()}, [&] {
        work(state);
        return HostEnd::WindowClosed;
    });
}

TEST(TrackerRun, ClosingTheWindowSavesASongInWorkAndNothingElse) {
    TempDir empty;
    EXPECT_EQ(closeWindowAfter(empty, [](ProgramState&) {}), 0);
    EXPECT_FALSE(std::filesystem::exists(empty.path() / "QVRESCUE.QVR"));

    TempDir worked;
    EXPECT_EQ(closeWindowAfter(worked, [](ProgramState& s) { writeCell(s, 0, 12, 0, {0x41, 1, 0xC, 0x00}); }), 0);
    ASSERT_TRUE(std::filesystem::exists(worked.path() / "QVRESCUE.QVR"));

    platform::Machine machine(platform::MachineConfig{.startDirectory = worked.str(), .fmChip = false},
                              std::make_unique<platform::RecordingTextScreen>());
    ProgramState state(machine);
    ASSERT_EQ(runTracker(state, {embeddedMainPicture(), embeddedDialogPicture()}, [&] {
                  EXPECT_TRUE(loadSongFile(state, "QVRESCUE.QVR")) << state.statusMessage;
                  EXPECT_EQ(readCell(state, 0, 12, 0), (PatternCell{0x41, 1, 0xC, 0x00}));
                  return HostEnd::Quit;
              }),
              0);
}

}  // namespace
}  // namespace qv::test
