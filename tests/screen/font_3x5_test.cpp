/*
 * Checks the 3x5 font table across codes 0 to 255. One test holds each row byte to the format and
 * counts the drawn glyphs; the other looks for glyphs that coincide. Both take the set of drawn
 * codes from one predicate, so a new glyph has to be added there and in the total.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "screen/font_3x5.h"

namespace qv {
namespace {

// Codes 33 to 127 are 95, and the five single ones bring the total to 100.
bool shouldHavePixels(int code) { return (code >= 33 && code <= 127) || code == 10 || code == 16 || code == 17 || code == 219 || code == 248; }

TEST(Font3x5, ExactlyTheHundredDrawnCodesHavePixelsInTheRowFormat) {
    int drawn = 0;
    for (int code = 0; code < 256; ++code) {
        bool any = false;
        for (uint8_t row : FONT_3X5[code]) {
            // Both bits of each column pair equal, bits 1-0 clear.
            EXPECT_EQ(row & 0x03, 0) << "code " << code;
            // Row 0xCC passes with pairs 3, 0, 3; 0x40 fails, as its top pair is 1.
            for (int pair = 1; pair <= 3; ++pair) {
                const int bits = (row >> (2 * pair)) & 3;
                EXPECT_TRUE(bits == 0 || bits == 3) << "code " << code << " row " << int(row);
            }
            any = any || row != 0;
        }
        EXPECT_EQ(any, shouldHavePixels(code)) << "code " << code;
        drawn += any;
    }
    EXPECT_EQ(drawn, 100);
}

TEST(Font3x5, SmallLettersShareTheCapitalsAndNoOtherGlyphsCoincide) {
    for (int c = 'a'; c <= 'z'; ++c) EXPECT_EQ(FONT_3X5[c], FONT_3X5[c - 'a' + 'A']) << char(c);
    EXPECT_EQ(FONT_3X5[10], FONT_3X5[219]);  // both full blocks

    // Apart from those, a glyph equal to another means a mistyped row.
    std::map<Glyph, int> seen;
    for (int code = 0; code < 256; ++code) {
        if (!shouldHavePixels(code) || (code >= 'a' && code <= 'z') || code == 219) continue;
        // emplace keeps the earlier entry, so it->second is the first code with this glyph.
        const auto [it, fresh] = seen.emplace(FONT_3X5[code], code);
        EXPECT_TRUE(fresh) << "code " << code << " looks like code " << it->second;
    }
}

}  // namespace
}  // namespace qv
