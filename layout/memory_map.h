#pragma once
// Where the tracker keeps its buffers in the real-mode megabyte. Every
// owner takes its address from here, so two buffers cannot overlap by
// accident:
//
//   linear    segment   bytes    what
//   0x1FF00   -         128      the pointer's 8x11 image (255 drawn, 0 clear)
//   0x1FF80   -         128      the pixels under the pointer
//   0x20000   0x2000    65,536   file transfer buffer (loads, saves, listings)
//   0x30000   0x3000    64,000   the main screen picture, unpacked
//   0x40000   0x4000    64,000   the dialog sprite sheet, unpacked
//   0x50000   -         10,044   the pixels under the message box (124 x 81)
//   0x54000   -         12,971   the pixels under the file box (119 x 109)
//   0x58000   -         2,114    the pattern editor's scroll buffer (one grid column)
//   0xA0000   0xA000    64,000   the VGA frame buffer (the machine's)

#include <cstdint>

namespace qv {

struct ConventionalBuffers {
    static constexpr uint32_t POINTER_SPRITE_LINEAR = 0x1FF00;
    static constexpr uint32_t POINTER_SAVE_LINEAR = 0x1FF80;
    static constexpr uint16_t TRANSFER_SEGMENT = 0x2000;
    static constexpr uint16_t BACKGROUND_SEGMENT = 0x3000;
    static constexpr uint16_t SPRITE_SEGMENT = 0x4000;
    static constexpr uint32_t DIALOG_SAVE_LINEAR = 0x50000;
    static constexpr uint32_t FILE_BOX_SAVE_LINEAR = 0x54000;
    static constexpr uint32_t PATTERN_SCROLL_LINEAR = 0x58000;
    static constexpr uint32_t PATTERN_SCROLL_BYTES = 1057 * 2;

    static constexpr uint32_t TRANSFER_BYTES = 0x10000;
    static constexpr uint32_t transferLinear() { return uint32_t{TRANSFER_SEGMENT} * 16; }
};

}  // namespace qv
