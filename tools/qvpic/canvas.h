#pragma once
// A 320x200 drawing surface on a machine's frame buffer, so the pictures are
// painted with the tracker's own rectangle and text primitives, plus the
// few shapes the pictures need (bevels, wells, arrows, gradients).

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/memory.h"
#include "song/picture_file.h"
#include "tools/qvpic/picture_layout.h"

namespace qv::pictures {

using Pixels = std::array<uint8_t, PICTURE_PIXELS>;

class Canvas {
public:
    explicit Canvas(platform::Memory& memory) : memory_(memory) {}

    void clear(uint8_t colour);
    void pixel(int x, int y, uint8_t colour);
    uint8_t at(int x, int y) const;
    void fill(Rect r, uint8_t colour);
    void hline(int x0, int x1, int y, uint8_t colour);
    void vline(int x, int y0, int y1, uint8_t colour);
    void text(std::string_view s, int x, int y, uint8_t colour, uint8_t factor = 1);
    // Centred on the rectangle (rounded to the left and up).
    void textIn(Rect r, std::string_view s, uint8_t colour, uint8_t factor = 1);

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
    platform::Memory& memory_;
};

// Width of a text in pixels at a width factor.
constexpr int textWidth(std::string_view s, int factor = 1) {
    return s.empty() ? 0 : static_cast<int>(4 * factor * s.size() - factor);
}

}  // namespace qv::pictures
