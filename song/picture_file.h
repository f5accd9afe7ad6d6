#pragma once
// The picture format: a 320 x 200 picture with 256 colours behind a 50-byte
// text header, a 768-byte palette, the pixels run-length coded, and the
// closing tag. The tracker's two pictures (main screen and dialog sheet)
// are kept in it.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/memory.h"

namespace qv {

constexpr uint32_t PICTURE_WIDTH = 320;
constexpr uint32_t PICTURE_HEIGHT = 200;
constexpr uint32_t PICTURE_PIXELS = PICTURE_WIDTH * PICTURE_HEIGHT;  // 64,000
constexpr uint32_t PICTURE_HEADER_BYTES = 50;
constexpr uint32_t PICTURE_PALETTE_BYTES = 768;
constexpr uint32_t PICTURE_LENGTH_AT = 24;  // eight hex digits
inline constexpr std::string_view PICTURE_SIGNATURE = "PIXVO 013F*00C7 00FF FC ";

// Decodes packets from srcSeg:srcOffset to dstSeg:dstOffset until at least
// `count` bytes are written: a control byte 00h..7Fh repeats the next byte
// c + 1 times, 80h..FFh copies the next c - 127 bytes. Both offsets are
// left behind what was consumed and produced (16-bit, as in a segment).
void decodeRunLength(platform::Memory& memory, uint16_t srcSeg, uint16_t& srcOffset, uint16_t dstSeg,
                     uint16_t& dstOffset, uint16_t count);

// The packets for `pixels`, runs of three or more as runs, the rest as
// literals; they decode to exactly pixels.size() bytes.
std::vector<uint8_t> encodeRunLength(std::span<const uint8_t> pixels);

// A whole picture file: palette as 8-bit RGB triples.
std::vector<uint8_t> writePictureFile(std::span<const uint8_t, PICTURE_PIXELS> pixels,
                                      std::span<const uint8_t, PICTURE_PALETTE_BYTES> palette);

}  // namespace qv
