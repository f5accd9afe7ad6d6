#pragma once
// The tracker's two pictures, built into the program: the main screen and
// the dialog sheet, each a whole picture file (header, palette, run-length
// coded pixels, tag). The build draws them (tools/qvpic) and generates the
// definitions; start-up reads and decodes them from here, so it needs no
// file beside the program.

#include <cstdint>
#include <span>

namespace qv {

std::span<const uint8_t> embeddedMainPicture();
std::span<const uint8_t> embeddedDialogPicture();

}  // namespace qv
