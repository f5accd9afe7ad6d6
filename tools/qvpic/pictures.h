#pragma once
// The tracker's two pictures, drawn from code: the main screen and the
// dialog sheet, with the palette they share.

#include <array>
#include <cstdint>

#include "platform/memory.h"
#include "song/picture_file.h"
#include "tools/qvpic/canvas.h"

namespace qv::pictures {

Palette buildPalette();

// Both draw on the frame buffer of `memory` and return its pixels; every
// label is checked against `palette` for legibility (they throw otherwise).
Pixels drawMainScreen(platform::Memory& memory, const Palette& palette);
Pixels drawDialogSheet(platform::Memory& memory, const Palette& palette);

}  // namespace qv::pictures
