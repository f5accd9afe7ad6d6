// The tracker as a person starts it, where no display answers: it must say
// so and end, not run on unseen.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_qvtool.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

TEST(TrackerBinary, WithoutADisplayItSaysSoAndEndsWithCode1) {
    if (std::filesystem::exists("/dev/dri")) GTEST_SKIP() << "a console display may answer on this machine";
    TempDir dir;
    const ToolRun run = runInDirectory(
        dir, "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy '" QV_TRACKER_PATH "'", 30);
    EXPECT_EQ(run.exitCode, 1) << "137 is the time limit's kill: the tracker ran on unseen";
    EXPECT_NE(run.err.find("no display is available"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace qv::test
