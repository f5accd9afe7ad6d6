// qvtool drive, run as the built binary: the tracker starts up on the
// virtual machine, the script's shots show what the window would.

#include <gtest/gtest.h>

#include <set>

#include "platform/host/png_file.h"
#include "support/run_qvtool.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

std::array<uint8_t, 3> pixel(const platform::RgbImage& image, int x, int y) {
    const size_t at = (size_t(y) * size_t(image.width) + size_t(x)) * 3;
    return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

TEST(DriveCommand, ShotsShowTheMainScreenAfterStartUpWithItsBarsSweptDark) {
    TempDir dir;
    {
        const std::string script = "# the banner, the pictures, the sweep\nwait 20\nshot early.png\nwait 120\nshot main.png\n";
        dir.writeFile("start.txt", std::vector<uint8_t>(script.begin(), script.end()));
    }
    const ToolRun run = qvtool(dir, "drive start.txt --shots .");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string error;
    const auto early = platform::readPng(dir.path() / "early.png", error);
    const auto main = platform::readPng(dir.path() / "main.png", error);
    ASSERT_TRUE(early && main) << error;
    EXPECT_EQ(main->width, 320);
    EXPECT_EQ(main->height, 200);
    // During the banner the screen is still dark; afterwards it is the main screen.
    std::set<std::array<uint8_t, 3>> earlyColours, mainColours;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            earlyColours.insert(pixel(*early, x, y));
            mainColours.insert(pixel(*main, x, y));
        }
    }
    EXPECT_EQ(earlyColours.size(), 1u);
    EXPECT_GT(mainColours.size(), 8u);
    // The fourteen bars have all taken the colour of the value cells (entry 2).
    const auto cell = pixel(*main, 80, 5);  // POSITION's value cell
    for (int x = 125; x < 315; x += 7) EXPECT_EQ(pixel(*main, x, 78), cell) << "x " << x;
}

TEST(DriveCommand, ScriptErrorsNameTheirLine) {
    TempDir dir;
    const std::string script = "wait 1\nkey Up\nkey Hyper\n";
    dir.writeFile("bad.txt", std::vector<uint8_t>(script.begin(), script.end()));
    const ToolRun run = qvtool(dir, "drive bad.txt");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("bad.txt:3: unknown key 'Hyper'"), std::string::npos) << run.err;
    const ToolRun missing = qvtool(dir, "drive nothing.txt");
    EXPECT_EQ(missing.exitCode, 1);
}

}  // namespace
}  // namespace qv::test
