#include "input/pointer_input.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "screen/image.h"
#include "support/scripted_host.h"
#include "support/tracker.h"

namespace qv {
namespace {

using platform::Machine;
using platform::Mouse;

constexpr uint16_t KEY_Q = 0x1071;
constexpr uint16_t KEY_SHIFT_Z = 0x2C5A;
constexpr uint16_t KEY_HOME = 0x4700;
constexpr uint16_t KEY_END = 0x4F00;
constexpr uint16_t KEY_ESCAPE = 0x011B;
constexpr uint16_t KEY_ENTER = 0x1C0D;
constexpr uint16_t KEY_BACKSPACE = 0x0E08;
constexpr uint16_t KEY_F1 = 0x3B00;
constexpr uint16_t KEY_UP = 0x4800;
constexpr uint16_t KEY_DOWN = 0x5000;
constexpr uint16_t KEY_LEFT = 0x4B00;
constexpr uint16_t KEY_RIGHT = 0x4D00;
constexpr uint16_t KEY_2 = 0x0332;
constexpr uint16_t KEY_4 = 0x0534;
constexpr uint16_t KEY_6 = 0x0736;
constexpr uint16_t KEY_8 = 0x0938;

using Frame = std::vector<uint8_t>;

Frame frameBuffer(Machine& machine) {
    const auto bytes = machine.memory.bytes(FRAME_BUFFER.base, IMAGE_BYTES);
    return Frame(bytes.begin(), bytes.end());
}

class PointerInputTest : public ::testing::Test {
protected:
    PointerInputTest() {
        createPointerBuffers(state);
        // The host keeps what the screen showed at every retrace (the
        // pointer is drawn then) and lets virtual time pass.
        host.retraceClocks = 19'900;
        host.beforeRetrace = [this](Machine& m) { frames.push_back(frameBuffer(m)); };
        host.beforeIdle = [this](Machine&) {
            if (host.idles >= 200'000) throw std::runtime_error("the wait never ended");
        };
        // A background that no pointer pixel equals and that a wrong restore
        // would not reproduce.
        for (uint16_t y = 0; y < SCREEN_HEIGHT; ++y) {
            for (uint16_t x = 0; x < SCREEN_WIDTH; ++x) {
                background[pixelOffset(x, y)] = static_cast<uint8_t>((x * 3 + y * 7) % 251 + 1);
            }
        }
        for (uint32_t i = 0; i < IMAGE_BYTES; ++i) machine.memory.write8(FRAME_BUFFER.base + i, background[i]);
    }

    void withoutMouse() {
        machine.mouse.setPresent(false);
        setUpMouse(state);
    }
    void withMouse(int driverX, int driverY) {
        setUpMouse(state);
        machine.mouse.setPosition(driverX, driverY);
    }
    void place(int16_t x, int16_t y) {
        state.pointer.x = x;
        state.pointer.y = y;
    }
    void later(uint64_t clocks, uint16_t key) { machine.scheduleKey(machine.clock.now() + clocks, key); }

    struct Result {
        PointerEvent event;
        DosText key;
    };
    Result read() {
        const PointerInput input = readPointerEvent(state);
        return {input.event, input.key};
    }

    // The background with the pointer drawn at (x, y).
    Frame withPointerAt(int x, int y) const {
        Frame frame = background;
        if (x < 313 && y < 190) {
            const auto image = pointerImage();
            for (int row = 0; row < POINTER_HEIGHT; ++row) {
                for (int column = 0; column < POINTER_WIDTH; ++column) {
                    frame[pixelOffset(static_cast<uint16_t>(x + column), static_cast<uint16_t>(y + row))] |=
                        image[static_cast<size_t>(row * POINTER_WIDTH + column)];
                }
            }
        } else {
            frame[pixelOffset(static_cast<uint16_t>(x), static_cast<uint16_t>(y))] = 255;
        }
        return frame;
    }

    test::TestTracker tracker{1'024};
    Machine& machine = tracker.machine;
    ProgramState& state = tracker.state;
    std::vector<Frame> frames;  // the screen at each retrace
    test::ScriptedHost host{machine};
    Frame background = Frame(IMAGE_BYTES);
};

TEST_F(PointerInputTest, KeysEndTheWaitWithTheirEventsEvenWithoutAMouse) {
    struct Case {
        uint16_t code;
        PointerEvent event;
        const char* key;
    };
    const Case cases[] = {
        {KEY_Q, PointerEvent::Key, "Q"},          {KEY_SHIFT_Z, PointerEvent::Key, "Z"},
        {KEY_HOME, PointerEvent::Select, ""},     {KEY_END, PointerEvent::Alternate, ""},
        {KEY_ESCAPE, PointerEvent::Escape, ""},
    };
    withoutMouse();
    place(40, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        machine.keyboard.push(c.code);
        const Result result = read();
        EXPECT_EQ(result.event, c.event);
        EXPECT_EQ(result.key, c.key);
        EXPECT_EQ(state.pointer.x, 40);
        EXPECT_EQ(state.pointer.y, 30);
        EXPECT_EQ(frameBuffer(machine), background) << "the pointer stays behind";
    }
}

TEST_F(PointerInputTest, OtherKeysNeitherMoveNorEndTheWait) {
    withoutMouse();
    place(40, 30);
    for (uint16_t code : {KEY_ENTER, KEY_BACKSPACE, KEY_F1}) machine.keyboard.push(code);
    later(50'000, KEY_ESCAPE);
    const Result result = read();
    EXPECT_EQ(result.event, PointerEvent::Escape);
    EXPECT_EQ(result.key, "");
    EXPECT_EQ(state.pointer.x, 40);
    EXPECT_EQ(state.pointer.y, 30);
}

TEST_F(PointerInputTest, CursorAndDigitKeysMoveThePointerWithinItsBounds) {
    struct Case {
        int16_t x, y;
        std::vector<uint16_t> keys;
        int16_t expectedX, expectedY;
    };
    const Case cases[] = {
        {0, 0, {KEY_LEFT, KEY_UP, KEY_6}, 5, 0},
        {319, 199, {KEY_RIGHT, KEY_DOWN, KEY_2}, 319, 199},
        {100, 100, {KEY_DOWN, KEY_RIGHT, KEY_2, KEY_8, KEY_8, KEY_4}, 96, 96},
        {2, 197, {KEY_4, KEY_2}, 0, 199},
    };
    withoutMouse();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        place(c.x, c.y);
        for (uint16_t code : c.keys) machine.keyboard.push(code);
        machine.keyboard.push(KEY_HOME);
        EXPECT_EQ(read().event, PointerEvent::Select);
        EXPECT_EQ(state.pointer.x, c.expectedX);
        EXPECT_EQ(state.pointer.y, c.expectedY);
    }
}

TEST_F(PointerInputTest, NarrowerBoundsClampThePointerAndTheDriver) {
    withMouse(100, 100);
    state.pointer.minX = 60;
    state.pointer.maxX = 200;
    state.pointer.minY = 20;
    state.pointer.maxY = 150;
    place(0, 199);
    machine.keyboard.push(KEY_4);
    machine.keyboard.push(KEY_ESCAPE);
    read();
    EXPECT_EQ(state.pointer.x, 60);
    EXPECT_EQ(state.pointer.y, 150);
    EXPECT_EQ(machine.mouse.minX(), 120);
    EXPECT_EQ(machine.mouse.maxX(), 401);
    EXPECT_EQ(machine.mouse.minY(), 40);
    EXPECT_EQ(machine.mouse.maxY(), 301);
}

TEST_F(PointerInputTest, KeysMoveTheMouseToo) {
    // Otherwise the next mouse poll would pull the pointer back.
    withMouse(100, 100);
    place(50, 50);
    machine.keyboard.push(KEY_6);
    machine.keyboard.push(KEY_DOWN);
    later(50'000, KEY_HOME);
    EXPECT_EQ(read().event, PointerEvent::Select);
    EXPECT_EQ(state.pointer.x, 55);
    EXPECT_EQ(state.pointer.y, 51);
    EXPECT_EQ(machine.mouse.state(), (Mouse::State{110, 102, 0}));
}

TEST_F(PointerInputTest, ThePointerIsAnArrowWhereItFitsElseOnePixel) {
    struct Case {
        int16_t x, y;
    };
    withoutMouse();
    for (const Case c : {Case{312, 189}, Case{315, 100}, Case{100, 195}, Case{0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        frames.clear();
        place(c.x, c.y);
        later(10'000, KEY_ESCAPE);
        read();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], withPointerAt(c.x, c.y));
        EXPECT_EQ(frameBuffer(machine), background);
    }
}

TEST_F(PointerInputTest, EachFrameShowsThePointerOnceAndMovingRestoresThePixelsUnderIt) {
    withoutMouse();
    // Overlapping moves, and one between the arrow and the single pixel.
    for (uint16_t code : {KEY_RIGHT, KEY_DOWN}) machine.keyboard.push(code);
    later(30'000, KEY_6);
    later(60'000, KEY_6);
    later(90'000, KEY_ESCAPE);
    place(303, 100);
    read();
    const std::vector<std::pair<int, int>> shown = {{303, 100}, {304, 100}, {304, 101}, {309, 101}, {314, 101}};
    ASSERT_EQ(frames.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i], withPointerAt(shown[i].first, shown[i].second));
    }
    EXPECT_EQ(frameBuffer(machine), background);
}

TEST_F(PointerInputTest, AClickMadeBeforeTheCallIsNotReturned) {
    withMouse(200, 100);
    place(100, 50);
    for (int button : {Mouse::LEFT, Mouse::RIGHT}) {
        machine.mouse.press(button);
        machine.mouse.release(button);
    }
    later(50'000, KEY_ESCAPE);
    EXPECT_EQ(read().event, PointerEvent::Escape);
}

TEST_F(PointerInputTest, AMoveIsShownBeforeTheClickMadeWithIt) {
    struct Case {
        uint16_t buttons;
        PointerEvent event;
    };
    for (const Case c : {Case{1, PointerEvent::Select}, Case{2, PointerEvent::Alternate}}) {
        SCOPED_TRACE(c.buttons);
        withMouse(100, 100);
        place(50, 50);
        frames.clear();
        machine.scheduleMouse(machine.clock.now() + 5'000, 301, 201, c.buttons);
        const Result result = read();
        EXPECT_EQ(result.event, c.event);
        EXPECT_EQ(result.key, "");
        EXPECT_EQ(state.pointer.x, 150);
        EXPECT_EQ(state.pointer.y, 100);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0], withPointerAt(50, 50));
        EXPECT_EQ(frames[1], withPointerAt(150, 100));
        machine.mouse.release(Mouse::LEFT);
        machine.mouse.release(Mouse::RIGHT);
    }
}

TEST_F(PointerInputTest, MouseSetUpAndButtons) {
    setUpMouse(state);
    EXPECT_TRUE(state.pointer.mousePresent);
    EXPECT_EQ(machine.mouse.maxX(), 639);
    EXPECT_EQ(machine.mouse.maxY(), 399);
    machine.mouse.press(Mouse::LEFT);
    EXPECT_EQ(readMouseButtons(state), 1);

    withoutMouse();
    EXPECT_FALSE(state.pointer.mousePresent);
    EXPECT_EQ(readMouseButtons(state), 0);
}

TEST_F(PointerInputTest, FastKeyRepeatNeedsTheKeyboardsAcknowledge) {
    EXPECT_EQ(setFastKeyRepeat(state), 0);
    EXPECT_EQ(machine.keyboardController.repeatSetting(), 0x00);

    // A keyboard that stops answering: the data port still shows the last
    // acknowledge, which is no answer to the new bytes.
    machine.keyboardController.setResponding(false);
    EXPECT_EQ(setFastKeyRepeat(state), 1);

    test::TestTracker silent{1'024};
    silent.machine.keyboardController.setResponding(false);
    EXPECT_EQ(setFastKeyRepeat(silent.state), 1);
    EXPECT_EQ(silent.machine.keyboardController.repeatSetting(), 0x2B) << "the rate is left as it was";
}

}  // namespace
}  // namespace qv
