/*
 * Fills, combines and copies rectangles in emulated memory, one row at a time. The public
 * operations all go through forEachRow, which works out each row's place on both sides, clips it
 * and hands linear addresses to a small step function. A side is either pitched, with rows `pitch`
 * bytes apart, or packed, with rows directly after each other. Clipping works on byte offsets and
 * knows nothing of columns.
 */
#include "screen/image.h"

#include <algorithm>

namespace qv {
namespace {

// How many of the `width` bytes from `offset` lie inside the image or block:
// the rows of a rectangle only run off its end, never off its start.
uint32_t bytesInside(const Image& area, uint64_t offset, uint16_t width) {
    // This test also keeps the subtraction below from wrapping. In a 64,000-byte image, a row of
    // 20 bytes at offset 63,990 yields 10.
    if (offset >= area.bytes) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(width, area.bytes - offset));
}

// Callers pass only offsets that bytesInside has accepted, so the cast to 32 bits loses nothing.
uint32_t linear(const Image& area, uint64_t offset) { return area.base + static_cast<uint32_t>(offset); }

enum class Side { Pitched, Packed };

// Calls step(sourceAddress, destinationAddress, count) for each row, with the
// part of the row that lies inside both the source and the destination.
template <typename Step>
void forEachRow(Image source, uint32_t sourceOffset, Side sourceSide, Image destination,
                uint32_t destinationOffset, Side destinationSide, uint16_t width, uint16_t height,
                uint16_t pitch, Step step) {
    for (uint32_t row = 0; row < height; ++row) {
        // The offsets are 64 bits wide so that a large offset or pitch cannot wrap round to a
        // place inside the area.
        const uint64_t s = sourceOffset + uint64_t{row} * (sourceSide == Side::Pitched ? pitch : width);
        const uint64_t d = destinationOffset + uint64_t{row} * (destinationSide == Side::Pitched ? pitch : width);
        // The shorter side decides, so neither is overrun. A row that crosses the right edge is
        // not cut there: at pitch 320, two bytes from offset 319 touch the last pixel of one line
        // and the first of the next.
        const uint32_t count = std::min(bytesInside(source, s, width), bytesInside(destination, d, width));
        if (count > 0) step(linear(source, s), linear(destination, d), count);
    }
}

void copyRows(platform::Memory& memory, Image source, uint32_t sourceOffset, Side sourceSide, Image destination,
              uint32_t destinationOffset, Side destinationSide, uint16_t width, uint16_t height, uint16_t pitch) {
    forEachRow(source, sourceOffset, sourceSide, destination, destinationOffset, destinationSide, width, height,
               pitch, [&](uint32_t from, uint32_t to, uint32_t count) { memory.copyUp(from, to, count, 1); });
}

}  // namespace

void fillRect(platform::Memory& memory, Image image, uint32_t offset, uint16_t width, uint16_t height,
              uint16_t pitch, uint8_t colour) {
    // The image stands for both source and destination, so the two clips agree; the step ignores
    // the source address.
    forEachRow(image, offset, Side::Pitched, image, offset, Side::Pitched, width, height, pitch,
               [&](uint32_t, uint32_t to, uint32_t count) { memory.fill(to, colour, count, 1); });
}

void xorFillRect(platform::Memory& memory, Image image, uint32_t offset, uint16_t width, uint16_t height,
                 uint16_t pitch, uint8_t colour) {
    forEachRow(image, offset, Side::Pitched, image, offset, Side::Pitched, width, height, pitch,
               [&](uint32_t, uint32_t to, uint32_t count) {
                   // Works directly on the row when memory gives a view of it, and otherwise goes
                   // through read8 and write8 for each byte.
                   if (auto row = memory.bytes(to, count); !row.empty()) {
                       for (uint8_t& pixel : row) pixel ^= colour;
                   } else {
                       for (uint32_t i = 0; i < count; ++i) memory.write8(to + i, memory.read8(to + i) ^ colour);
                   }
               });
}

void saveRect(platform::Memory& memory, Image source, uint32_t sourceOffset, Image block, uint32_t blockOffset,
              uint16_t width, uint16_t height, uint16_t pitch) {
    // The block's row length is `width`: at width 12, row 2 starts 24 bytes after `blockOffset`.
    // restoreRect must get the same width, or the rows come back sheared.
    copyRows(memory, source, sourceOffset, Side::Pitched, block, blockOffset, Side::Packed, width, height, pitch);
}

void restoreRect(platform::Memory& memory, Image block, uint32_t blockOffset, Image destination,
                 uint32_t destinationOffset, uint16_t width, uint16_t height, uint16_t pitch) {
    copyRows(memory, block, blockOffset, Side::Packed, destination, destinationOffset, Side::Pitched, width, height,
             pitch);
}

void orRect(platform::Memory& memory, Image block, uint32_t blockOffset, Image destination,
            uint32_t destinationOffset, uint16_t width, uint16_t height, uint16_t pitch) {
    forEachRow(block, blockOffset, Side::Packed, destination, destinationOffset, Side::Pitched, width, height, pitch,
               [&](uint32_t from, uint32_t to, uint32_t count) {
                   auto row = memory.bytes(to, count);
                   auto mask = memory.bytes(from, count);
                   if (!row.empty() && !mask.empty()) {
                       // In order, byte by byte: the two may share memory.
                       for (uint32_t i = 0; i < count; ++i) row[i] |= mask[i];
                   } else {
                       // Keeps the same left-to-right order as the direct loop, so shared memory
                       // gives the same outcome.
                       for (uint32_t i = 0; i < count; ++i)
                           memory.write8(to + i, memory.read8(to + i) | memory.read8(from + i));
                   }
               });
}

void copyRect(platform::Memory& memory, Image source, uint32_t sourceOffset, Image destination,
              uint32_t destinationOffset, uint16_t width, uint16_t height, uint16_t pitch) {
    // Later rows see what earlier rows wrote. Copying three full-width lines to a destination one
    // line lower therefore repeats the first line three times.
    copyRows(memory, source, sourceOffset, Side::Pitched, destination, destinationOffset, Side::Pitched, width,
             height, pitch);
}

void waitVerticalRetrace(platform::Machine& machine) { machine.waitVerticalRetrace(); }

}  // namespace qv
