#pragma once
// 320x200 images of one byte per pixel and the rectangle operations that
// every picture of the tracker is made of. The visible frame buffer and the
// off-screen images in conventional memory share one layout, so the same
// operations serve all of them.

#include <cstdint>

#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/vga.h"
#include "layout/memory_map.h"

namespace qv {

constexpr uint16_t SCREEN_WIDTH = 320;
constexpr uint16_t SCREEN_HEIGHT = 200;
constexpr uint16_t SCREEN_PITCH = 320;
constexpr uint32_t IMAGE_BYTES = uint32_t{SCREEN_PITCH} * SCREEN_HEIGHT;  // 64,000

// Where an operation may touch memory: an image (64,000 bytes) or a packed
// block (as long as its owner made it), from a 32-bit linear address. A byte
// that a rectangle would reach outside its image or block is left alone, so
// a wrong rectangle cannot spill into the buffer next door.
struct Image {
    uint32_t base = 0;
    uint32_t bytes = IMAGE_BYTES;
};

constexpr Image imageAtSegment(uint16_t segment) { return Image{uint32_t{segment} * 16, IMAGE_BYTES}; }
constexpr Image packedBlock(uint32_t linear, uint32_t bytes) { return Image{linear, bytes}; }

inline constexpr Image FRAME_BUFFER = packedBlock(platform::Vga::FRAME_BUFFER, IMAGE_BYTES);
inline constexpr Image BACKGROUND_IMAGE = imageAtSegment(ConventionalBuffers::BACKGROUND_SEGMENT);
inline constexpr Image SPRITE_SHEET = imageAtSegment(ConventionalBuffers::SPRITE_SEGMENT);

// Byte offset of pixel (x, y) in an image.
constexpr uint32_t pixelOffset(uint16_t x, uint16_t y) { return uint32_t{y} * SCREEN_PITCH + x; }

// All rectangles: `width` bytes by `height` rows from the byte offset of the
// top-left pixel; a pitched side moves on by `pitch` per row, a packed block
// by `width`. Rows are processed from the top, each from left to right.

void fillRect(platform::Memory& memory, Image image, uint32_t offset, uint16_t width, uint16_t height,
              uint16_t pitch, uint8_t colour);
// Applied twice with the same arguments it restores the pixels.
void xorFillRect(platform::Memory& memory, Image image, uint32_t offset, uint16_t width, uint16_t height,
                 uint16_t pitch, uint8_t colour);
// Pitched image -> packed block.
void saveRect(platform::Memory& memory, Image source, uint32_t sourceOffset, Image block, uint32_t blockOffset,
              uint16_t width, uint16_t height, uint16_t pitch);
// Packed block -> pitched image.
void restoreRect(platform::Memory& memory, Image block, uint32_t blockOffset, Image destination,
                 uint32_t destinationOffset, uint16_t width, uint16_t height, uint16_t pitch);
// Each image pixel |= the block's byte at the same place (the pointer: 255
// where it is drawn, 0 elsewhere).
void orRect(platform::Memory& memory, Image block, uint32_t blockOffset, Image destination,
            uint32_t destinationOffset, uint16_t width, uint16_t height, uint16_t pitch);
// Pitched image -> pitched image of the same pitch. Byte by byte in order,
// so an overlapping copy behaves as a forward string move does.
void copyRect(platform::Memory& memory, Image source, uint32_t sourceOffset, Image destination,
              uint32_t destinationOffset, uint16_t width, uint16_t height, uint16_t pitch);

// Returns once per frame; the machine's back end presents the frame here.
void waitVerticalRetrace(platform::Machine& machine);

}  // namespace qv
