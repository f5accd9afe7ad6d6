#pragma once
// Reading a text field back from a screenshot: the field's pixels must be
// two colours exactly where clearing it and drawing the text would put the
// text's colour and the field's.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/host/png_file.h"
#include "platform/memory.h"
#include "screen/image.h"
#include "screen/text.h"

namespace qv::test {

inline bool shotFieldShows(const platform::RgbImage& shot, int16_t x, int16_t y, uint16_t width, uint16_t height,
                           std::string_view text, uint8_t widthFactor) {
    constexpr uint8_t INK = 1, PAPER = 2;
    platform::Memory scratch;
    const uint32_t at = pixelOffset(uint16_t(x), uint16_t(y));
    fillRect(scratch, FRAME_BUFFER, at, width, height, SCREEN_PITCH, PAPER);
    drawText(scratch, text, x, y, INK, widthFactor);
    using Rgb = std::array<uint8_t, 3>;
    std::optional<Rgb> ink, paper;
    for (uint16_t row = 0; row < height; ++row) {
        for (uint16_t col = 0; col < width; ++col) {
            const int px = x + col, py = y + row;
            const size_t i = (size_t(py) * size_t(shot.width) + size_t(px)) * 3;
            const Rgb rgb{shot.rgb[i], shot.rgb[i + 1], shot.rgb[i + 2]};
            std::optional<Rgb>& expected =
                scratch.read8(FRAME_BUFFER.base + at + uint32_t{row} * SCREEN_PITCH + col) == INK ? ink : paper;
            if (!expected) expected = rgb;
            if (*expected != rgb) return false;
        }
    }
    return !ink || !paper || *ink != *paper;
}

}  // namespace qv::test
