#pragma once
// The text painter: code-page-437 bytes in the 3x5 font, drawn pixel by pixel
// through the video BIOS's write-pixel service onto the visible screen.
// Only set glyph bits are painted, so text lies over whatever is there.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/memory.h"

namespace qv {

constexpr size_t MAX_TEXT_CHARACTERS = 255;

// Paints at most the first 255 characters of `text`, stopping early at a
// code 0. Each glyph is `widthFactor` times as wide (rows are never
// widened) and the next starts 4 x widthFactor pixels further right, so n
// characters cover 4 f n - f columns and 5 rows. Factor 0 paints nothing.
void drawText(platform::Memory& memory, std::string_view text, int16_t x, int16_t y, uint8_t colour,
              uint8_t widthFactor);

// The glyph painter behind drawText: the bytes up to the first 0 (or the
// end of the span). The 256-colour mode has a single display page, so
// `page` is always 0 and selects nothing else.
void drawGlyphRun(platform::Memory& memory, std::span<const uint8_t> text, int16_t x, int16_t y, uint8_t colour,
                  uint8_t widthFactor, uint8_t page);

// The video BIOS's write pixel in the 256-colour mode: a plain store of the
// colour (no XOR) on the visible screen; a point off the screen is dropped.
void writePixel(platform::Memory& memory, int32_t x, int32_t y, uint8_t colour);

}  // namespace qv
