/*
 * Paints strings onto the visible frame buffer by turning character codes into 3x5 glyphs and
 * storing each set pixel. drawText only prepares a zero-terminated copy; drawGlyphRun does the
 * layout, and writePixel does the clipping for both.
 */
#include "screen/text.h"

#include <algorithm>
#include <array>

#include "screen/font_3x5.h"
#include "screen/image.h"

namespace qv {

void writePixel(platform::Memory& memory, int32_t x, int32_t y, uint8_t colour) {
    // Clipping each pixel here lets text start or end off the screen; only its visible part
    // appears.
    if (x < 0 || x >= SCREEN_WIDTH || y < 0 || y >= SCREEN_HEIGHT) return;
    memory.write8(FRAME_BUFFER.base + static_cast<uint32_t>(y) * SCREEN_PITCH + static_cast<uint32_t>(x), colour);
}

void drawText(platform::Memory& memory, std::string_view text, int16_t x, int16_t y, uint8_t colour,
              uint8_t widthFactor) {
    // Zero-terminated, as the painter reads it: a code 0 inside ends the text.
    std::array<uint8_t, MAX_TEXT_CHARACTERS + 1> buffer{};
    // The buffer has one element more than this limit, so a 0 remains after even the longest text.
    const size_t length = std::min(text.size(), MAX_TEXT_CHARACTERS);
    std::transform(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), buffer.begin(),
                   [](char c) { return static_cast<uint8_t>(c); });
    drawGlyphRun(memory, buffer, x, y, colour, widthFactor, 0);
}

void drawGlyphRun(platform::Memory& memory, std::span<const uint8_t> text, int16_t x, int16_t y, uint8_t colour,
                  uint8_t widthFactor, uint8_t /*page*/) {
    if (widthFactor == 0) return;
    const int32_t f = widthFactor;
    int32_t left = x;
    for (const uint8_t code : text) {
        if (code == 0) break;
        const Glyph& glyph = FONT_3X5[code];
        for (int row = 0; row < GLYPH_ROWS; ++row) {
            for (int column = 0; column < GLYPH_COLUMNS; ++column) {
                if (!glyphColumnSet(glyph[row], column)) continue;
                for (int32_t k = 0; k < f; ++k) writePixel(memory, left + column * f + k, y + row, colour);
            }
        }
        // Three glyph columns and one blank: at factor 2 the next glyph starts 8 pixels on.
        left += 4 * f;
    }
}

}  // namespace qv
