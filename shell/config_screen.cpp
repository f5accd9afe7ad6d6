/*
 * Runs the small modal panel that changes the sound port and the timer divisor. It copies the
 * panel from the sprite sheet to the screen, then turns pointer events into button steps until the
 * alternate event arrives. Steps write straight into the program state, so closing the panel keeps
 * them and there is no cancel.
 */
#include "shell/config_screen.h"

#include <cstdio>

#include "screen/image.h"
#include "screen/text.h"
#include "input/pointer_input.h"

namespace qv {

namespace {

constexpr uint16_t PANEL_WIDTH = 199, PANEL_HEIGHT = 32;
constexpr uint16_t SHEET_X = 119, SHEET_Y = 81;
constexpr uint16_t SCREEN_X = 121, SCREEN_Y = 0;
constexpr uint8_t LABEL_COLOUR = 3, VALUE_COLOUR = 12, FIELD_COLOUR = 2;
constexpr int16_t VALUE_X = 149, PORT_Y = 5, SPEED_Y = 14;

enum class Button { None, PortUp, PortDown, SpeedUp, SpeedDown };

// Inclusive bounds, unlike the rest of the tracker's hit tests.
Button buttonAt(int x, int y) {
    // The columns between the buttons, 173 and 174, belong to neither.
    const bool left = x >= 163 && x <= 172, right = x >= 175 && x <= 184;
    const bool upper = y >= 4 && y <= 10, lower = y >= 13 && y <= 19;
    if (upper && left) return Button::PortUp;
    if (upper && right) return Button::PortDown;
    if (lower && left) return Button::SpeedUp;
    if (lower && right) return Button::SpeedDown;
    return Button::None;
}

void drawValue(ProgramState& state, int16_t y, uint16_t value) {
    // Text paints only its set pixels, so the old digits must be cleared first. Three digits cover
    // 4 * 3 - 1 = 11 columns, which fit the field of 12.
    fillRect(state.memory(), FRAME_BUFFER, pixelOffset(VALUE_X, static_cast<uint16_t>(y)), 12, 5, SCREEN_PITCH,
             FIELD_COLOUR);
    drawText(state.memory(), configHex3(value), VALUE_X, y, VALUE_COLOUR, 1);
}

void drawValues(ProgramState& state) {
    drawValue(state, PORT_Y, state.sbBasePort);
    // Dropping the low four bits makes any 16-bit divisor fit three digits: 0x1234 shows as 123. A
    // change below 16 may therefore not show.
    drawValue(state, SPEED_Y, static_cast<uint16_t>(state.song.timerDivisor >> 4));
}

void step(ProgramState& state, Button button) {
    uint16_t& port = state.sbBasePort;
    uint16_t& divisor = state.song.timerDivisor;
    switch (button) {
    case Button::PortUp:
        if (port < SB_PORT_MAX) port = static_cast<uint16_t>(port + SB_PORT_STEP);
        break;
    case Button::PortDown:
        if (port > SB_PORT_MIN) port = static_cast<uint16_t>(port - SB_PORT_STEP);
        break;
    case Button::SpeedUp:
        // Unlike the port tests, a divisor exactly at its limit still takes one more step.
        if (divisor <= TIMER_DIVISOR_RAISE_LIMIT) divisor = static_cast<uint16_t>(divisor + TIMER_DIVISOR_STEP);
        break;
    case Button::SpeedDown:
        if (divisor >= TIMER_DIVISOR_LOWER_LIMIT) divisor = static_cast<uint16_t>(divisor - TIMER_DIVISOR_STEP);
        break;
    case Button::None: return;
    }
    drawValues(state);
}

}  // namespace

DosText configHex3(uint16_t value) {
    char text[8];
    // Pads to three digits, so 5 becomes "005"; a value above 0xFFF prints four.
    std::snprintf(text, sizeof text, "%03X", value);
    return text;
}

void runConfigScreen(ProgramState& state) {
    platform::Memory& memory = state.memory();
    const uint32_t at = pixelOffset(SCREEN_X, SCREEN_Y);
    copyRect(memory, SPRITE_SHEET, pixelOffset(SHEET_X, SHEET_Y), FRAME_BUFFER, at, PANEL_WIDTH, PANEL_HEIGHT,
             SCREEN_PITCH);
    drawText(memory, "SBPORT", 123, PORT_Y, LABEL_COLOUR, 1);
    drawText(memory, "SPEED", 123, SPEED_Y, LABEL_COLOUR, 1);
    drawValues(state);
    for (;;) {
        const auto [event, key] = readPointerEvent(state);
        if (event == PointerEvent::Alternate) break;
        const Button button = buttonAt(state.pointer.x, state.pointer.y);
        if (button == Button::None) continue;
        step(state, button);
        // The first step has already been made. The button stays the one chosen at the press, even
        // if the pointer moves while held.
        repeatWhileHeld(state, [&] { step(state, button); });
    }
    // Covers the panel with the same rectangle of the background image.
    copyRect(memory, BACKGROUND_IMAGE, at, FRAME_BUFFER, at, PANEL_WIDTH, PANEL_HEIGHT, SCREEN_PITCH);
}

}  // namespace qv
