#pragma once
// Looking at images in a machine's memory from tests.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "screen/image.h"

namespace qv::test {

inline std::vector<uint8_t> snapshot(const platform::Memory& memory, Image image) {
    std::vector<uint8_t> bytes(image.bytes);
    for (uint32_t i = 0; i < image.bytes; ++i) bytes[i] = memory.read8(image.base + i);
    return bytes;
}

// A pattern in which neighbouring pixels and rows differ, so a shifted or
// smeared copy shows.
inline uint8_t patternByte(uint32_t offset) { return static_cast<uint8_t>(offset * 7 + offset / SCREEN_PITCH * 13 + 1); }

inline void paintPattern(platform::Memory& memory, Image image) {
    for (uint32_t i = 0; i < image.bytes; ++i) memory.write8(image.base + i, patternByte(i));
}

// The screen area as text rows, '#' for a pixel of `colour`, '.' otherwise.
inline std::vector<std::string> screenArt(const platform::Memory& memory, int x, int y, int width, int height,
                                          uint8_t colour = 12) {
    std::vector<std::string> rows;
    for (int r = 0; r < height; ++r) {
        std::string row;
        for (int c = 0; c < width; ++c) {
            const uint8_t v = memory.read8(FRAME_BUFFER.base + pixelOffset(static_cast<uint16_t>(x + c),
                                                                           static_cast<uint16_t>(y + r)));
            row += v == colour ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace qv::test
