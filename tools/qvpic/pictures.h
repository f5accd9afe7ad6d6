#pragma once
// The tracker's two pictures, drawn from code: the main screen and the
// dialog sheet, with the palette they share.

#include <array>
#include <cstdint>

#include "platform/memory.h"
#include "song/picture_file.h"
#include "tools/qvpic/canvas.h"

namespace qv::pictures {

using Palette = std::array<uint8_t, PICTURE_PALETTE_BYTES>;  // 8-bit red, green, blue

Palette buildPalette();

// Both draw on the frame buffer of `memory` and return its pixels.
Pixels drawMainScreen(platform::Memory& memory);
Pixels drawDialogSheet(platform::Memory& memory);

}  // namespace qv::pictures
