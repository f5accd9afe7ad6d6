#include "input/pointer_input.h"

#include <algorithm>
#include <optional>

#include "platform/interrupt_lock.h"
#include "platform/keyboard_controller.h"
#include "platform/mouse.h"
#include "screen/image.h"

namespace qv {

namespace {

using platform::KeyboardController;
using platform::Mouse;

constexpr uint32_t POINTER_BYTES = uint32_t{POINTER_WIDTH} * POINTER_HEIGHT;
constexpr Image SPRITE_BLOCK = packedBlock(ConventionalBuffers::POINTER_SPRITE_LINEAR, POINTER_BYTES);
constexpr Image SAVE_BLOCK = packedBlock(ConventionalBuffers::POINTER_SAVE_LINEAR, POINTER_BYTES);

// Key codes: ASCII in the low byte, scan code in the high byte.
constexpr uint8_t SCAN_HOME = 71;
constexpr uint8_t SCAN_UP = 72;
constexpr uint8_t SCAN_LEFT = 75;
constexpr uint8_t SCAN_RIGHT = 77;
constexpr uint8_t SCAN_END = 79;
constexpr uint8_t SCAN_DOWN = 80;
constexpr char ESCAPE_CHAR = 27;
constexpr int16_t DIGIT_STEP = 5;

constexpr uint32_t CONTROLLER_POLLS = 65'536;
constexpr int KEYBOARD_ATTEMPTS = 10;
constexpr uint8_t FASTEST_REPEAT = 0x00;

void clampPointer(PointerState& pointer) {
    pointer.x = std::clamp(pointer.x, pointer.minX, pointer.maxX);
    pointer.y = std::clamp(pointer.y, pointer.minY, pointer.maxY);
}

struct DrawnPointer {
    int16_t x = 0;
    int16_t y = 0;
    bool arrow = false;  // false: the one pixel
};

DrawnPointer drawPointer(ProgramState& state) {
    platform::Memory& memory = state.memory();
    const DrawnPointer drawn{state.pointer.x, state.pointer.y,
                             state.pointer.x < POINTER_ARROW_LIMIT_X && state.pointer.y < POINTER_ARROW_LIMIT_Y};
    // Bounds a caller set wider than the screen still draw nothing off it.
    if (drawn.x < 0 || drawn.y < 0 || drawn.x >= SCREEN_WIDTH || drawn.y >= SCREEN_HEIGHT) return drawn;
    const uint32_t offset = pixelOffset(static_cast<uint16_t>(drawn.x), static_cast<uint16_t>(drawn.y));
    if (drawn.arrow) {
        saveRect(memory, FRAME_BUFFER, offset, SAVE_BLOCK, 0, POINTER_WIDTH, POINTER_HEIGHT, SCREEN_PITCH);
        orRect(memory, SPRITE_BLOCK, 0, FRAME_BUFFER, offset, POINTER_WIDTH, POINTER_HEIGHT, SCREEN_PITCH);
    } else {
        saveRect(memory, FRAME_BUFFER, offset, SAVE_BLOCK, 0, 1, 1, SCREEN_PITCH);
        fillRect(memory, FRAME_BUFFER, offset, 1, 1, SCREEN_PITCH, POINTER_COLOUR);
    }
    return drawn;
}

void erasePointer(ProgramState& state, const DrawnPointer& drawn) {
    if (drawn.x < 0 || drawn.y < 0 || drawn.x >= SCREEN_WIDTH || drawn.y >= SCREEN_HEIGHT) return;
    const uint32_t offset = pixelOffset(static_cast<uint16_t>(drawn.x), static_cast<uint16_t>(drawn.y));
    const uint16_t width = drawn.arrow ? POINTER_WIDTH : 1;
    const uint16_t height = drawn.arrow ? POINTER_HEIGHT : 1;
    restoreRect(state.memory(), SAVE_BLOCK, 0, FRAME_BUFFER, offset, width, height, SCREEN_PITCH);
}

DosText keyText(uint16_t code) {
    const auto ascii = static_cast<char>(code & 0xFF);
    if (ascii != 0) return DosText(1, ascii);
    return DosText{'\0', static_cast<char>(code >> 8)};
}

// One key taken from the buffer: moves the pointer, or sets the event and
// the key text.
void takeKey(ProgramState& state, uint16_t code, PointerEvent& event, DosText& key) {
    PointerState& pointer = state.pointer;
    const DosText text = keyText(code);
    const char first = text[0];
    if (first == '\0') {
        switch (static_cast<uint8_t>(text[1])) {
        case SCAN_UP: --pointer.y; break;
        case SCAN_DOWN: ++pointer.y; break;
        case SCAN_LEFT: --pointer.x; break;
        case SCAN_RIGHT: ++pointer.x; break;
        case SCAN_HOME: event = PointerEvent::Select; break;
        case SCAN_END: event = PointerEvent::Alternate; break;
        default: break;
        }
    } else {
        switch (first) {
        case '8': pointer.y = static_cast<int16_t>(pointer.y - DIGIT_STEP); break;
        case '2': pointer.y = static_cast<int16_t>(pointer.y + DIGIT_STEP); break;
        case '4': pointer.x = static_cast<int16_t>(pointer.x - DIGIT_STEP); break;
        case '6': pointer.x = static_cast<int16_t>(pointer.x + DIGIT_STEP); break;
        case ESCAPE_CHAR: event = PointerEvent::Escape; break;
        default: break;
        }
    }
    clampPointer(pointer);

    const char upper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
    if (upper >= 'A' && upper <= 'Z') {
        event = PointerEvent::Key;
        key = DosText(1, upper);
        return;
    }
    // The mouse takes over from where the keys left the pointer.
    if (pointer.mousePresent) state.machine.mouse.setPosition(2 * pointer.x, 2 * pointer.y);
}

// Polls the keyboard, then the mouse, until something is to be shown or
// returned; idles between polls so that a host spends no time here.
void waitForChange(ProgramState& state, const DrawnPointer& drawn, PointerEvent& event, DosText& key) {
    platform::Machine& machine = state.machine;
    PointerState& pointer = state.pointer;
    for (;;) {
        if (const std::optional<uint16_t> code = machine.keyboard.pop()) {
            takeKey(state, *code, event, key);
            return;
        }
        if (pointer.mousePresent) {
            const Mouse::State mouse = machine.mouse.state();
            pointer.x = static_cast<int16_t>(mouse.x / 2);
            pointer.y = static_cast<int16_t>(mouse.y / 2);
            // A move is shown first; a click made meanwhile counts at the next
            // poll that finds the pointer still.
            if (pointer.x != drawn.x || pointer.y != drawn.y) return;
            if (machine.mouse.presses(Mouse::LEFT).count > 0) {
                event = PointerEvent::Select;
                return;
            }
            if (machine.mouse.presses(Mouse::RIGHT).count != 0) {
                event = PointerEvent::Alternate;
                return;
            }
        }
        machine.idle();
    }
}

// Polls the controller's status until `mask` reads as `wanted`.
bool waitForStatus(platform::PortBus& ports, uint8_t mask, uint8_t wanted) {
    for (uint32_t poll = 0; poll < CONTROLLER_POLLS; ++poll) {
        if ((ports.in(platform::port::KEYBOARD_STATUS) & mask) == wanted) return true;
    }
    return false;
}

bool sendToKeyboard(platform::PortBus& ports, uint8_t value) {
    for (int attempt = 0; attempt < KEYBOARD_ATTEMPTS; ++attempt) {
        waitForStatus(ports, KeyboardController::INPUT_FULL, 0);
        ports.out(platform::port::KEYBOARD_DATA, value);
        const bool answered =
            waitForStatus(ports, KeyboardController::OUTPUT_FULL, KeyboardController::OUTPUT_FULL);
        const uint8_t answer = ports.in(platform::port::KEYBOARD_DATA);
        // Without a fresh answer the data port still shows an old byte,
        // which may be an earlier acknowledge.
        if (answered && answer == KeyboardController::ACKNOWLEDGE) return true;
    }
    return false;
}

}  // namespace

std::array<uint8_t, POINTER_WIDTH * POINTER_HEIGHT> pointerImage() {
    std::array<uint8_t, POINTER_WIDTH * POINTER_HEIGHT> image{};
    for (size_t row = 0; row < POINTER_HEIGHT; ++row) {
        for (size_t column = 0; column < POINTER_WIDTH; ++column) {
            const bool set = (POINTER_SPRITE[row] >> (POINTER_WIDTH - 1 - column) & 1) != 0;
            image[row * POINTER_WIDTH + column] = set ? POINTER_COLOUR : 0;
        }
    }
    return image;
}

void createPointerBuffers(ProgramState& state) {
    const auto image = pointerImage();
    for (size_t i = 0; i < image.size(); ++i) state.memory().write8(ConventionalBuffers::POINTER_SPRITE_LINEAR + i, image[i]);
}

void setUpMouse(ProgramState& state) {
    Mouse& mouse = state.machine.mouse;
    state.pointer.mousePresent = mouse.reset().present;
    if (!state.pointer.mousePresent) return;
    mouse.setHorizontalRange(0, 639);
    mouse.setVerticalRange(0, 399);
}

PointerInput readPointerEvent(ProgramState& state) {
    PointerState& pointer = state.pointer;
    Mouse& mouse = state.machine.mouse;
    clampPointer(pointer);
    PointerInput input;

    if (pointer.mousePresent) {
        // Clicks made before this wait do not count.
        mouse.presses(Mouse::LEFT);
        mouse.presses(Mouse::RIGHT);
        mouse.setHorizontalRange(2 * pointer.minX, 2 * pointer.maxX + 1);
        mouse.setVerticalRange(2 * pointer.minY, 2 * pointer.maxY + 1);
    }

    for (;;) {
        const DrawnPointer drawn = drawPointer(state);
        waitForChange(state, drawn, input.event, input.key);
        // At most one redraw per frame, and never half drawn on the screen.
        waitVerticalRetrace(state.machine);
        erasePointer(state, drawn);
        if (input.event != PointerEvent::Key || !input.key.empty()) return input;
    }
}

uint16_t readMouseButtons(const ProgramState& state) {
    return state.pointer.mousePresent ? state.machine.mouse.state().buttons : 0;
}

namespace {

// Waits up to `retraces` frames; false as soon as the left button is up.
bool heldFor(ProgramState& state, int retraces) {
    for (int i = 0; i < retraces; ++i) {
        if (!(readMouseButtons(state) & 1)) return false;
        state.machine.waitVerticalRetrace();
    }
    return readMouseButtons(state) & 1;
}

}  // namespace

void repeatWhileHeld(ProgramState& state, const std::function<void()>& step) {
    if (!heldFor(state, AUTO_REPEAT_FIRST)) return;
    do {
        step();
    } while (heldFor(state, AUTO_REPEAT_NEXT));
}

uint16_t setFastKeyRepeat(ProgramState& state) {
    // The BIOS keyboard handler must not take the keyboard's answers.
    const platform::InterruptsDisabled noInterrupts(state.machine.interrupts);
    platform::PortBus& ports = state.machine.ports;
    const bool command = sendToKeyboard(ports, KeyboardController::SET_REPEAT);
    const bool data = sendToKeyboard(ports, FASTEST_REPEAT);
    return command && data ? 0 : 1;
}

}  // namespace qv
