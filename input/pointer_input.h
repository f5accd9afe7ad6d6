#pragma once
// The one pointer of the tracker and its input: the mouse when a driver is
// present, the cursor and digit keys always. Every modal screen waits here;
// the pointer is on the screen only while this waits, so callers draw freely
// between two calls.

#include <array>
#include <cstdint>
#include <functional>

#include "state/program_state.h"

namespace qv {

enum class PointerEvent : int16_t {
    Key = 0,        // a letter key; the key text comes with it
    Select = 1,     // left button or Home
    Alternate = 2,  // right button or End
    Escape = 3,
};

constexpr uint16_t POINTER_WIDTH = 8;
constexpr uint16_t POINTER_HEIGHT = 11;
// The arrow is drawn only where it fits whole; beyond these it is one pixel.
constexpr int16_t POINTER_ARROW_LIMIT_X = 313;
constexpr int16_t POINTER_ARROW_LIMIT_Y = 190;
constexpr uint8_t POINTER_COLOUR = 255;

// Rows top to bottom, bit 7 the leftmost pixel; the hot spot is the top-left.
inline constexpr std::array<uint8_t, POINTER_HEIGHT> POINTER_SPRITE{
    0b10000000, 0b11000000, 0b11100000, 0b11110000, 0b11111000, 0b11111100,
    0b11111110, 0b11111111, 0b11111100, 0b11111100, 0b11000110,
};

// The sprite as the 8x11 block of colours (255 drawn, 0 clear) that the
// pointer ORs into the screen.
std::array<uint8_t, POINTER_WIDTH * POINTER_HEIGHT> pointerImage();

// Writes the pointer's image into its conventional-memory buffer; start-up
// does this once, before the first wait.
void createPointerBuffers(ProgramState& state);

// Resets the mouse driver; when it answers, the pointer follows it and the
// driver works over 0..639 x 0..399, twice the screen.
void setUpMouse(ProgramState& state);

// What one wait gave: the event, and for a letter key the letter.
struct PointerInput {
    PointerEvent event = PointerEvent::Key;
    DosText key;  // upper-cased; empty except for a letter
};

// Waits for a letter key, a click or Home/End, or Escape; the pointer moves
// meanwhile. The pointer's position is in state.pointer.
PointerInput readPointerEvent(ProgramState& state);

// The buttons held now (bit 0 left, bit 1 right); 0 without a mouse.
uint16_t readMouseButtons(const ProgramState& state);

// A screen area for pointer hit tests. The bounds are open: the frame
// lines of an area do not count as inside it.
struct Area {
    int left, right, top, bottom;
    bool contains(const PointerState& p) const { return left < p.x && p.x < right && top < p.y && p.y < bottom; }
};

// A held button steps again after this many retraces, then every few.
constexpr int AUTO_REPEAT_FIRST = 21;
constexpr int AUTO_REPEAT_NEXT = 6;

// Called after a button's first step: runs `step` again while the left
// button stays held, after AUTO_REPEAT_FIRST retraces and then every
// AUTO_REPEAT_NEXT; a release at any time ends it.
void repeatWhileHeld(ProgramState& state, const std::function<void()>& step);

// The keyboard's fastest repeat (30 per second after 250 ms). 0 when the
// keyboard acknowledged both bytes, 1 when it did not; the rate is then left
// as it was.
uint16_t setFastKeyRepeat(ProgramState& state);

}  // namespace qv
