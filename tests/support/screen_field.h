#pragma once
// Reading the main screen's text fields back: a field shows a text when its
// pixels are exactly what clearing it and drawing that text would give.

#include <cstdint>
#include <string_view>

#include "platform/memory.h"
#include "screen/image.h"
#include "screen/text.h"

namespace qv::test {

inline bool fieldShows(const platform::Memory& screen, int16_t x, int16_t y, uint16_t width, uint16_t height,
                       std::string_view text, uint8_t colour, uint8_t widthFactor, uint8_t background = 2) {
    platform::Memory scratch;  // only its frame buffer is used
    const uint32_t at = pixelOffset(uint16_t(x), uint16_t(y));
    fillRect(scratch, FRAME_BUFFER, at, width, height, SCREEN_PITCH, background);
    drawText(scratch, text, x, y, colour, widthFactor);
    for (uint16_t row = 0; row < height; ++row) {
        for (uint16_t col = 0; col < width; ++col) {
            const uint32_t p = FRAME_BUFFER.base + at + uint32_t{row} * SCREEN_PITCH + col;
            if (screen.read8(p) != scratch.read8(p)) return false;
        }
    }
    return true;
}

// A panel row's three-digit value cell.
inline bool panelShows(const platform::Memory& screen, int row, std::string_view text) {
    return fieldShows(screen, 75, static_cast<int16_t>(3 + 11 * row), 12, 5, text, 12, 1);  // white, on the field
}

}  // namespace qv::test
