// The configuration screen: its fields, its four buttons, their limits, the
// held button's repeat, and the way out.

#include <gtest/gtest.h>

#include "screen/image.h"
#include "screen/text.h"
#include "input/pointer_input.h"
#include "shell/config_screen.h"
#include "support/scripted_host.h"
#include "support/tracker.h"

namespace qv::test {
namespace {

// Timer clocks in one frame at 70 Hz, rounded down by the integer division.
constexpr uint64_t FRAME = platform::TIMER_INPUT_HZ / 70;

// A tracker with patterned images and a queue of mouse events. Clicks are only scheduled, so a
// test queues them all first and then calls run() once.
struct ConfigRig {
    ConfigRig() {
        for (uint32_t i = 0; i < IMAGE_BYTES; ++i) {
            // The background gets values 30 to 46 and the sheet 90 to 94. The ranges don't meet,
            // and neither holds colour 2 or 12, so a pixel's value tells where it came from.
            m().memory.write8(BACKGROUND_IMAGE.base + i, static_cast<uint8_t>(i % 17 + 30));
            m().memory.write8(SPRITE_SHEET.base + i, static_cast<uint8_t>(i % 5 + 90));
        }
        setUpMouse(state());
        at = m().clock.now() + FRAME;
    }
    platform::Machine& m() { return tracker.machine; }
    ProgramState& state() { return tracker.state; }
    // A click at screen (x, y) with `button` held for `frames` frames.
    void click(int x, int y, uint16_t button, uint64_t frames = 2) {
        m().scheduleMouse(at, 2 * x, 2 * y, button);
        m().scheduleMouse(at + frames * FRAME, 2 * x, 2 * y, 0);
        // Three frames pass between a release and the next press, so successive clicks stay
        // separate: by default press at 0, release at 2, next press at 5.
        at += (frames + 3) * FRAME;
    }
    void run() {
        click(250, 100, 2);  // the right button leaves
        runConfigScreen(state());
    }
    std::vector<uint8_t> region(int x, int y, int w, int h) {
        std::vector<uint8_t> out;
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) out.push_back(m().memory.read8(FRAME_BUFFER.base + pixelOffset(uint16_t(x + c), uint16_t(y + r))));
        }
        return out;
    }
    TestTracker tracker;
    uint64_t at = 0;
};

// 17,039 is 0x428F, shown as 428. One step adds 16, giving 0x429F, so the last shown digit rises
// by one.
TEST(ConfigScreen, ShowsSpeedAsTheDivisorOverSixteenAndStepsIt) {
    EXPECT_EQ(configHex3(17'039 >> 4), "428");
    EXPECT_EQ(configHex3(0x220), "220");
    ConfigRig rig;
    ASSERT_EQ(rig.state().song.timerDivisor, 17'039);
    rig.click(166, 15, 1);
    rig.run();
    EXPECT_EQ(rig.state().song.timerDivisor, 17'055);
    EXPECT_EQ(configHex3(rig.state().song.timerDivisor >> 4), "429");
}

// Opposite corners of each button are clicked to prove the bounds inclusive, and the last case
// clicks one pixel beyond them. At the divisor's limits the first click still moves it, 0xFFEF to
// 0xFFFF, and the second must not, since 16 more would not fit in 16 bits.
TEST(ConfigScreen, ButtonsKeepTheirLimitsAndTheirInclusiveBounds) {
    struct Case {
        const char* what;
        uint16_t port, divisor;
        std::vector<std::pair<int, int>> clicks;
        uint16_t portAfter, divisorAfter;
    };
    const std::vector<Case> cases = {
        {"port up to 280", 0x220, 17'039, {{163, 4}, {172, 10}, {168, 7}, {168, 7}, {168, 7}}, 0x280, 17'039},
        {"port down to 220", 0x260, 17'039, {{175, 4}, {184, 10}, {180, 7}}, 0x220, 17'039},
        {"divisor up at FFEF, not at FFFF", 0x220, 0xFFEF, {{163, 13}, {172, 19}}, 0x220, 0xFFFF},
        {"divisor down at 1010, not at 1000", 0x220, 0x1010, {{175, 13}, {184, 19}}, 0x220, 0x1000},
        {"just outside hits nothing", 0x240, 17'039, {{162, 4}, {173, 7}, {185, 19}, {168, 11}, {168, 20}, {168, 3}},
         0x240, 17'039},
    };
    for (const Case& c : cases) {
        ConfigRig rig;
        rig.state().sbBasePort = c.port;
        rig.state().song.timerDivisor = c.divisor;
        for (const auto& [x, y] : c.clicks) rig.click(x, y, 1);
        rig.run();
        EXPECT_EQ(rig.state().sbBasePort, c.portAfter) << c.what;
        EXPECT_EQ(rig.state().song.timerDivisor, c.divisorAfter) << c.what;
    }
}

TEST(ConfigScreen, AHeldButtonRepeatsAfter21RetracesThenEvery6) {
    ConfigRig rig;
    // Held 42 frames: the first step, then at 21, 27, 33 and 39.
    rig.click(166, 15, 1, 42);
    rig.run();
    EXPECT_EQ(rig.state().song.timerDivisor, 17'039 + 5 * 16);
}

TEST(ConfigScreen, ThePanelIsDrawnAndTheBackgroundPutBack) {
    ConfigRig rig;
    std::vector<uint8_t> shown;
    {
        // Watch the panel while the screen waits for the right click.
        ScriptedHost look(rig.m());
        look.beforeIdle = [&](platform::Machine&) {
            // Only the first idle is kept; later ones would overwrite it.
            if (shown.empty()) shown = rig.region(121, 0, 199, 32);
        };
        rig.run();
    }
    ASSERT_EQ(shown.size(), 199u * 32);
    // The sheet's pixels outside the labels and fields, e.g. the top row.
    for (int c = 0; c < 199; ++c) EXPECT_EQ(shown[c], uint8_t((pixelOffset(uint16_t(119 + c), 81)) % 5 + 90));
    // The fields: colour 2 with the values in colour 12.
    EXPECT_EQ(shown[5 * 199 + (149 - 121) + 11], 2);
    // The rig puts this pattern in the background image and not in the frame buffer, so finding it
    // here shows that the area was copied back.
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 199; ++c) {
            ASSERT_EQ(rig.region(121 + c, r, 1, 1)[0], uint8_t(pixelOffset(uint16_t(121 + c), uint16_t(r)) % 17 + 30));
        }
    }
}

}  // namespace
}  // namespace qv::test
