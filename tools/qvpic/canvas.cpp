#include "tools/qvpic/canvas.h"

#include <stdexcept>
#include <string>

#include "screen/image.h"
#include "screen/text.h"
#include "tools/qvpic/contrast.h"
#include "tools/qvpic/label_font.h"

namespace qv::pictures {
namespace {

// A shape off the picture is a mistake in the drawing code, not something
// to clip quietly.
void checkInside(Rect r) {
    if (r.w <= 0 || r.h <= 0 || r.x < 0 || r.y < 0 || r.right() >= int(PICTURE_WIDTH) ||
        r.bottom() >= int(PICTURE_HEIGHT)) {
        throw std::logic_error("shape off the picture at " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                               std::to_string(r.w) + "x" + std::to_string(r.h));
    }
}

}  // namespace

void Canvas::clear(uint8_t colour) { fill(Rect{0, 0, 320, 200}, colour); }

void Canvas::pixel(int x, int y, uint8_t colour) {
    checkInside(Rect{static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1});
    memory_.write8(FRAME_BUFFER.base + pixelOffset(static_cast<uint16_t>(x), static_cast<uint16_t>(y)), colour);
}

uint8_t Canvas::at(int x, int y) const {
    checkInside(Rect{static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1});
    return memory_.read8(FRAME_BUFFER.base + pixelOffset(static_cast<uint16_t>(x), static_cast<uint16_t>(y)));
}

void Canvas::fill(Rect r, uint8_t colour) {
    checkInside(r);
    fillRect(memory_, FRAME_BUFFER, pixelOffset(static_cast<uint16_t>(r.x), static_cast<uint16_t>(r.y)),
             static_cast<uint16_t>(r.w), static_cast<uint16_t>(r.h), SCREEN_PITCH, colour);
}

void Canvas::hline(int x0, int x1, int y, uint8_t colour) {
    fill(span(static_cast<int16_t>(x0), static_cast<int16_t>(x1), static_cast<int16_t>(y), static_cast<int16_t>(y)),
         colour);
}

void Canvas::vline(int x, int y0, int y1, uint8_t colour) {
    fill(span(static_cast<int16_t>(x), static_cast<int16_t>(x), static_cast<int16_t>(y0), static_cast<int16_t>(y1)),
         colour);
}

void Canvas::checkLegible(Rect box, uint8_t colour, bool lit, std::string_view s) const {
    if (palette_ == nullptr) return;
    auto rgb = [&](uint8_t i) { return Rgb{(*palette_)[i * 3u], (*palette_)[i * 3u + 1], (*palette_)[i * 3u + 2]}; };
    for (int y = box.y; y <= box.bottom(); ++y) {
        for (int x = box.x; x <= box.right(); ++x) {
            const uint8_t ground = at(x, y);
            for (const int flip : {0, lit ? 3 : 0}) {
                const double ratio = contrastRatio(rgb(static_cast<uint8_t>(colour ^ flip)), rgb(static_cast<uint8_t>(ground ^ flip)));
                if (ratio < MINIMUM_TEXT_CONTRAST) {
                    throw std::logic_error("label '" + std::string(s) + "' in colour " + std::to_string(colour ^ flip) +
                                           " on colour " + std::to_string(ground ^ flip) + " at " + std::to_string(x) +
                                           "," + std::to_string(y) + ": contrast " + std::to_string(ratio));
                }
            }
        }
    }
}

void Canvas::text(std::string_view s, int x, int y, uint8_t colour, uint8_t factor, bool lit) {
    if (s.empty()) return;
    const Rect box{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(labelWidth(s, factor)),
                   LABEL_ROWS};
    checkInside(box);
    checkLegible(box, colour, lit, s);
    int left = x;
    for (const char c : s) {
        const LabelGlyph* g = labelGlyph(c);
        if (g == nullptr) throw std::logic_error("no label glyph for code " + std::to_string(static_cast<uint8_t>(c)));
        for (int row = 0; row < LABEL_ROWS; ++row) {
            for (int column = 0; column < g->width(); ++column) {
                if (!g->ink(column, row)) continue;
                for (int k = 0; k < factor; ++k) pixel(left + column * factor + k, y + row, colour);
            }
        }
        left += (g->width() + 1) * factor;
    }
}

void Canvas::textIn(Rect r, std::string_view s, uint8_t colour, uint8_t factor, bool lit) {
    text(s, r.x + (r.w - labelWidth(s, factor)) / 2, r.y + (r.h - LABEL_ROWS) / 2, colour, factor, lit);
}

void Canvas::textInCells(std::string_view s, int x, int y, uint8_t colour) {
    for (size_t i = 0; i < s.size(); ++i) {
        const std::string_view sign = s.substr(i, 1);
        text(sign, x + 4 * static_cast<int>(i) + (3 - labelWidth(sign)) / 2, y, colour);
    }
}

void Canvas::programText(std::string_view s, int x, int y, uint8_t colour, uint8_t factor) {
    if (s.empty()) return;
    checkInside(Rect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(textWidth(s, factor)), 5});
    drawText(memory_, s, static_cast<int16_t>(x), static_cast<int16_t>(y), colour, factor);
}

void Canvas::bevel(Rect r, uint8_t light, uint8_t dark) {
    hline(r.x, r.right(), r.y, light);
    vline(r.x, r.y, r.bottom(), light);
    hline(r.x, r.right(), r.bottom(), dark);
    vline(r.right(), r.y, r.bottom(), dark);
}

void Canvas::raised(Rect r, uint8_t face) {
    fill(r, face);
    bevel(r, colour::LIGHT, colour::SHADOW);
}

void Canvas::sunken(Rect r, uint8_t inside) {
    fill(r, inside);
    bevel(r, colour::SHADOW, colour::LIGHT);
}

void Canvas::button(Rect r, std::string_view label, uint8_t factor) {
    raised(r, colour::BUTTON);
    if (!label.empty()) textIn(r, label, colour::BUTTON_TEXT, factor, true);
}

void Canvas::arrow(Rect r, bool up, uint8_t colour) {
    // Rows of 2, 4, 6 pixels for an even width, 1, 3, 5 for an odd one.
    const int rows = 3;
    const int base = (r.w % 2 == 0) ? 2 : 1;
    const int top = r.y + (r.h - rows) / 2;
    for (int i = 0; i < rows; ++i) {
        const int width = base + 2 * i;
        const int x0 = r.x + (r.w - width) / 2;
        const int y = up ? top + i : top + rows - 1 - i;
        hline(x0, x0 + width - 1, y, colour);
    }
}

Pixels Canvas::pixels() const {
    Pixels out{};
    const auto bytes = memory_.bytes(FRAME_BUFFER.base, PICTURE_PIXELS);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

}  // namespace qv::pictures
