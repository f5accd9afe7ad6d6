#pragma once
// A 320x200 drawing surface on a machine's frame buffer, so the pictures are
// painted with the tracker's own rectangle primitives, their own lettering
// (label_font.h), plus the few shapes the pictures need (bevels, wells,
// arrows, gradients).

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/memory.h"
#include "song/picture_file.h"
#include "tools/qvpic/picture_layout.h"

namespace qv::pictures {

using Pixels = std::array<uint8_t, PICTURE_PIXELS>;
using Palette = std::array<uint8_t, PICTURE_PALETTE_BYTES>;  // 8-bit red, green, blue

class Canvas {
public:
    // With a palette, every label is checked for legibility as it is drawn.
    explicit Canvas(platform::Memory& memory, const Palette* palette = nullptr) : memory_(memory), palette_(palette) {}

    void clear(uint8_t colour);
    void pixel(int x, int y, uint8_t colour);
    uint8_t at(int x, int y) const;
    void fill(Rect r, uint8_t colour);
    void hline(int x0, int x1, int y, uint8_t colour);
    void vline(int x, int y0, int y1, uint8_t colour);
    // A label in the pictures' lettering. With a palette it must stand out
    // from every pixel under its box by MINIMUM_TEXT_CONTRAST, and so must
    // its XOR 3 variant from theirs when `lit` (a button under the
    // highlight); otherwise it throws.
    void text(std::string_view s, int x, int y, uint8_t colour, uint8_t factor = 1, bool lit = false);
    // Centred on the rectangle (rounded to the left and up).
    void textIn(Rect r, std::string_view s, uint8_t colour, uint8_t factor = 1, bool lit = false);
    // Each sign centred in a 4-pixel cell, as the program's 3x5 text steps,
    // so that codes sit over the columns the program writes.
    void textInCells(std::string_view s, int x, int y, uint8_t colour);
    // What the program itself draws, in its 3x5 font (for the previews).
    void programText(std::string_view s, int x, int y, uint8_t colour, uint8_t factor = 1);

    // A 1-pixel frame: light on top and left, dark on bottom and right.
    void bevel(Rect r, uint8_t light, uint8_t dark);
    void raised(Rect r, uint8_t face);   // face with light and shadow edges
    void sunken(Rect r, uint8_t inside);  // inside with shadow and light edges
    // A push button of the interface: its face, edges and text all change to
    // their lit variants under the XOR 3 highlight.
    void button(Rect r, std::string_view label, uint8_t factor = 1);
    // Arrow heads: a triangle pointing up or down centred in r.
    void arrow(Rect r, bool up, uint8_t colour);

    Pixels pixels() const;

private:
    void checkLegible(Rect box, uint8_t colour, bool lit, std::string_view s) const;

    platform::Memory& memory_;
    const Palette* palette_;
};

// Width of a program text (3x5, 4 pixels a sign) at a width factor.
constexpr int textWidth(std::string_view s, int factor = 1) {
    return s.empty() ? 0 : static_cast<int>(4 * factor * s.size() - factor);
}

}  // namespace qv::pictures
