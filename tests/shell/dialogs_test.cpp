// The message box, the text field and the ABOUT screen, driven by keys on
// the virtual machine; a host driver stands in for the user and looks at the
// screen each time the program waits.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "screen/image.h"
#include "shell/dialogs.h"
#include "support/scripted_host.h"
#include "support/tracker.h"

namespace qv::test {
namespace {

constexpr uint16_t HOME = 0x4700, ESCAPE = 0x011B, ENTER = 0x1C0D, BACKSPACE = 0x0E08;
uint16_t letter(char c) { return static_cast<uint16_t>(static_cast<uint8_t>(c)); }

struct DialogRig {
    DialogRig() {
        // A screen and a background with a pattern, a blank dialog sheet, so
        // that every pixel of colour 12 on the box is text.
        for (uint32_t i = 0; i < IMAGE_BYTES; ++i) {
            machine().memory.write8(FRAME_BUFFER.base + i, static_cast<uint8_t>(i * 7 % 11 + 40));
            machine().memory.write8(BACKGROUND_IMAGE.base + i, static_cast<uint8_t>(i % 13 + 60));
            machine().memory.write8(SPRITE_SHEET.base + i, 0);
        }
    }
    platform::Machine& machine() { return tracker.machine; }
    ProgramState& state() { return tracker.state; }
    std::vector<uint8_t> screen() {
        auto bytes = machine().memory.bytes(FRAME_BUFFER.base, IMAGE_BYTES);
        return {bytes.begin(), bytes.end()};
    }
    // The next key, once the program waits with none; `before` may put the
    // pointer somewhere first.
    void press(uint16_t key, std::function<void()> before = {}) {
        user.script.emplace_back([before = std::move(before), key](platform::Machine& m) {
            if (before) before();
            m.keyboard.push(key);
        });
    }
    std::function<void()> pointAt(int16_t x, int16_t y) {
        return [this, x, y] {
            state().pointer.x = x;
            state().pointer.y = y;
        };
    }
    TestTracker tracker;
    // Lets beforeIdle see the screen each time the program waits.
    ScriptedHost user{tracker.machine};
};

// Rows of the box holding pixels of the text colour, as seen while it waits.
std::set<int> textRows(DialogRig& rig, std::string_view title, std::string_view message) {
    std::set<int> rows;
    rig.user.beforeIdle = [&](platform::Machine&) {
        for (int y = 60; y < 141; ++y) {
            for (int x = 100; x < 224; ++x) {
                if (rig.machine().memory.read8(FRAME_BUFFER.base + pixelOffset(uint16_t(x), uint16_t(y))) == 12) {
                    rows.insert(y);
                }
            }
        }
    };
    rig.press(letter('O'));
    confirmDialog(rig.state(), title, message);
    return rows;
}

std::set<int> span(int from, int to) {
    std::set<int> s;
    for (int y = from; y <= to; ++y) s.insert(y);
    return s;
}

TEST(MessageBox, CutsTheMessageInto15CharacterLinesAroundTheMiddle) {
    struct Case {
        std::string_view message;
        std::set<int> rows;  // besides the title's 65..69
    };
    for (const Case& c : {Case{"", {}}, Case{"SAVED", span(97, 101)}, Case{"ARE YOU SURE ?", span(94, 98)},
                          Case{"0123456789ABCDEF", [] {
                                   auto s = span(94, 98);
                                   s.merge(span(100, 104));
                                   return s;
                               }()}}) {
        DialogRig rig;
        auto expected = span(65, 69);
        expected.insert(c.rows.begin(), c.rows.end());
        EXPECT_EQ(textRows(rig, "QUORVANEX 2.2", c.message), expected) << "message '" << c.message << "'";
    }
}

TEST(MessageBox, AnswersToOAndCAndToClicksOnItsButtonsAndRestoresTheScreen) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint16_t, std::pair<int16_t, int16_t>>> keys;  // key, pointer (-1: leave)
        uint16_t result;
    };
    const std::vector<Case> cases = {
        {"O", {{letter('O'), {-1, -1}}}, 1},
        {"small o", {{letter('o'), {-1, -1}}}, 1},
        {"C", {{letter('C'), {-1, -1}}}, 2},
        {"others ignored", {{ESCAPE, {-1, -1}}, {letter('X'), {-1, -1}}, {letter('C'), {-1, -1}}}, 2},
        {"click on OK", {{HOME, {130, 129}}}, 1},
        {"click on CANCEL", {{HOME, {200, 130}}}, 2},
        {"border of OK misses", {{HOME, {109, 129}}, {HOME, {158, 129}}, {HOME, {130, 133}}, {letter('C'), {-1, -1}}}, 2},
    };
    for (const Case& c : cases) {
        DialogRig rig;
        const auto before = rig.screen();
        for (const auto& [key, at] : c.keys) {
            rig.press(key, at.first < 0 ? std::function<void()>{} : rig.pointAt(at.first, at.second));
        }
        EXPECT_EQ(confirmDialog(rig.state(), "QUIT", "ARE YOU SURE ?"), c.result) << c.what;
        EXPECT_EQ(rig.screen(), before) << c.what;
    }
}

DosText typed(DialogRig& rig, DosText text, std::vector<uint16_t> keys, uint16_t max = 20) {
    for (uint16_t k : keys) rig.press(k);
    editTextField(rig.state(), "NAME:", text, 10, 150, 12, 2, 2, max);
    return text;
}

std::vector<uint16_t> letters(std::string_view s) {
    std::vector<uint16_t> out;
    for (char c : s) out.push_back(letter(c));
    return out;
}

TEST(TextField, EditsWithinItsLimitInCapitals) {
    DialogRig rig;
    auto keys = letters("abcdefghijklmnopqrstuv");  // 22 letters
    keys.push_back(ENTER);
    EXPECT_EQ(typed(rig, "", keys), "ABCDEFGHIJKLMNOPQRST");

    DialogRig again;
    EXPECT_EQ(typed(again, "", {BACKSPACE, BACKSPACE, letter('a'), BACKSPACE, letter('b'), ENTER}), "B");
    DialogRig named;
    EXPECT_EQ(typed(named, "OLD NAME", {letter('x'), ESCAPE}), "");
    DialogRig kept;
    EXPECT_EQ(typed(kept, "OLD", {0x4800 /* Up: code 0 */, BACKSPACE, letter('D'), ENTER}), "OLD");
}

TEST(TextField, BackspaceLeavesTheFieldAsItWasBeforeTheCharacter) {
    DialogRig rig;
    fillRect(rig.machine().memory, FRAME_BUFFER, pixelOffset(0, 148), 320, 9, SCREEN_PITCH, 2);
    DosText text;
    rig.press(letter('W'));
    rig.press(BACKSPACE);
    rig.press(ENTER);
    editTextField(rig.state(), "", text, 10, 150, 12, 2, 2, 20);
    // Typed and taken back, then the cursor erased: only colour 2 is left.
    for (int x = 10; x < 30; ++x) {
        for (int y = 150; y < 155; ++y) {
            EXPECT_EQ(rig.machine().memory.read8(FRAME_BUFFER.base + pixelOffset(uint16_t(x), uint16_t(y))), 2)
                << x << "," << y;
        }
    }
}

TEST(AboutScreen, LeavesOnlyByExitAndRestoresTheLowerScreen) {
    DialogRig rig;
    const auto before = rig.screen();
    bool shown = false;
    rig.user.beforeIdle = [&](platform::Machine&) {
        // The effects line in colour 9 at row 157.
        for (int x = 2; x < 300; ++x) {
            shown |= rig.machine().memory.read8(FRAME_BUFFER.base + pixelOffset(uint16_t(x), 157)) == 9;
        }
    };
    rig.press(ESCAPE);
    rig.press(letter('Q'));
    rig.press(HOME, rig.pointAt(50, 150));
    rig.press(HOME, rig.pointAt(20, 125));  // on the border: misses
    rig.press(HOME, rig.pointAt(10, 125));
    showAboutScreen(rig.state());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(rig.user.script.empty());
    const auto after = rig.screen();
    for (uint32_t i = 0; i < IMAGE_BYTES; ++i) {
        const uint8_t expected = i >= 119 * SCREEN_PITCH ? rig.machine().memory.read8(BACKGROUND_IMAGE.base + i)
                                                         : before[i];
        ASSERT_EQ(after[i], expected) << "pixel " << i % 320 << "," << i / 320;
    }
}

}  // namespace
}  // namespace qv::test
