#pragma once
// How legible one palette colour is on another: the relative-luminance
// contrast ratio of the web's accessibility rules, computed on the colour
// as the monitor shows it (the picture's 8-bit value cut to the DAC's six
// bits, then widened again as the VGA does).

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/vga.h"
#include "tools/qvpic/picture_layout.h"

namespace qv::pictures {

// Texts need at least this much against what they are drawn on.
constexpr double MINIMUM_TEXT_CONTRAST = 4.5;

inline uint8_t shownByDac(uint8_t value8) { return platform::Vga::expand(static_cast<uint8_t>(value8 >> 2)); }

inline double relativeLuminance(Rgb c) {
    auto linear = [](uint8_t v8) {
        const double v = shownByDac(v8) / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

inline double contrastRatio(Rgb a, Rgb b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace qv::pictures
