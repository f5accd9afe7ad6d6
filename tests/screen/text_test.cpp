#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/image.h"
#include "screen/text.h"
#include "tests/screen/image_probe.h"

namespace qv {
namespace {

using test::screenArt;
using test::snapshot;
using Art = std::vector<std::string>;

constexpr uint8_t INK = 12;

class Text : public ::testing::Test {
protected:
    std::vector<uint8_t> screen() const { return snapshot(memory, FRAME_BUFFER); }
    // Frame buffer after drawing `text` on a fresh screen.
    static std::vector<uint8_t> drawn(std::string_view text, int16_t x, int16_t y, uint8_t factor) {
        platform::Memory m;
        drawText(m, text, x, y, INK, factor);
        return snapshot(m, FRAME_BUFFER);
    }
    platform::Memory memory;
};

// Glyphs drawn from the font's table by hand, so a mistyped row shows.
TEST_F(Text, GlyphsPaintTheirPatterns) {
    struct Case {
        std::string text;
        Art art;
    };
    const Case cases[] = {
        {"0", {"###", "#.#", "#.#", "#.#", "###"}},
        {"Q", {"###", "#.#", "###", "..#", "..#"}},
        {"M", {"#.#", "###", "#.#", "#.#", "#.#"}},
        {"W", {"#.#", "#.#", "#.#", "###", "#.#"}},
        {"?", {".#.", "#.#", "..#", ".#.", ".#."}},
        {"%", {"#.#", "..#", ".#.", "#..", "#.#"}},
        {"{", {".##", ".#.", "#..", ".#.", ".##"}},
        {"\x10", {"#..", "##.", "###", "##.", "#.."}},
        {"\x7F", {".#.", "#.#", "#.#", "#.#", "###"}},
        {"\xF8", {".#.", "#.#", ".#.", "...", "..."}},
        {"\xDB", {"###", "###", "###", "###", "###"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(static_cast<uint8_t>(k.text[0])));
        platform::Memory m;
        drawText(m, k.text, 40, 20, INK, 1);
        // One column and row of margin round the glyph stay blank.
        Art expected{"....."};
        for (const std::string& row : k.art) expected.push_back("." + row + ".");
        expected.push_back(".....");
        EXPECT_EQ(screenArt(m, 39, 19, 5, 7), expected);
        EXPECT_EQ(m.read8(FRAME_BUFFER.base + pixelOffset(0, 0)), 0);
    }
}

TEST_F(Text, OkAtFactorTwoCoversColumns10To23AndRows10To14) {
    drawText(memory, "OK", 10, 10, INK, 2);
    const Art expected{
        "..##....##..##",
        "##..##..##..##",
        "##..##..####..",
        "##..##..##..##",
        "..##....##..##",
    };
    EXPECT_EQ(screenArt(memory, 10, 10, 14, 5), expected);
    // Nothing anywhere else: the whole screen less that rectangle is blank.
    const auto pixels = screen();
    for (uint32_t i = 0; i < IMAGE_BYTES; ++i) {
        const uint32_t x = i % SCREEN_PITCH, y = i / SCREEN_PITCH;
        if (x >= 10 && x <= 23 && y >= 10 && y <= 14) continue;
        ASSERT_EQ(pixels[i], 0) << "x " << x << " y " << y;
    }
}

TEST_F(Text, SmallLettersPaintAsCapitalsAndABlankOnlyAdvances) {
    EXPECT_EQ(drawn("a", 7, 7, 1), drawn("A", 7, 7, 1));
    EXPECT_EQ(drawn("the quick brown fox jumps over the lazy dog", 0, 100, 1),
              drawn("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG", 0, 100, 1));

    drawText(memory, "A", 30, 30, INK, 3);
    drawText(memory, "B", 30 + 2 * 12, 30, INK, 3);
    EXPECT_EQ(drawn("A B", 30, 30, 3), screen());
}

TEST_F(Text, FactorZeroPaintsNothing) {
    EXPECT_EQ(drawn("HELLO \xDB\xDB", 0, 0, 0), screen());
    const uint8_t run[] = {'A', 'B', 0};
    drawGlyphRun(memory, run, 5, 5, INK, 0, 0);
    EXPECT_EQ(screen(), std::vector<uint8_t>(IMAGE_BYTES, 0));
}

TEST_F(Text, OnlyTheFirst255CharactersAreShown) {
    // Start far left of the screen so that characters 250.. fall on it:
    // character i begins at x = 4 (i - 250).
    const std::string longText(300, '#');
    drawText(memory, longText, -1000, 50, INK, 1);
    EXPECT_EQ(screen(), drawn("#####", 0, 50, 1)) << "characters 250 to 254 only";
}

TEST_F(Text, ACodeZeroEndsTheText) {
    using namespace std::string_literals;
    EXPECT_EQ(drawn("AB\0CD"s, 10, 10, 1), drawn("AB", 10, 10, 1));
    EXPECT_NE(drawn("AB\0CD"s, 10, 10, 1), drawn("ABCD", 10, 10, 1));
    EXPECT_EQ(drawn("\0X"s, 10, 10, 1), screen());

    // The painter itself stops at the zero, or at the end of its bytes.
    const uint8_t unterminated[] = {'A', 'B'};
    const uint8_t terminated[] = {'A', 'B', 0, 'C'};
    drawGlyphRun(memory, unterminated, 10, 10, INK, 1, 0);
    EXPECT_EQ(screen(), drawn("AB", 10, 10, 1));
    drawGlyphRun(memory, terminated, 10, 10, INK, 1, 0);
    EXPECT_EQ(screen(), drawn("AB", 10, 10, 1));
}

TEST_F(Text, TextIsStoredOverWhatIsThereWithoutXor) {
    fillRect(memory, FRAME_BUFFER, 0, SCREEN_PITCH, SCREEN_HEIGHT, SCREEN_PITCH, 0x55);
    drawText(memory, "-", 0, 0, 0xC3, 1);  // bit 7 of the colour set: still a plain store
    EXPECT_EQ(screenArt(memory, 0, 0, 4, 5, 0xC3), (Art{"....", "....", "###.", "....", "...."}));
    EXPECT_EQ(screenArt(memory, 0, 0, 4, 5, 0x55), (Art{"####", "####", "...#", "####", "####"}));
}

TEST_F(Text, PixelsOffTheScreenAreDropped) {
    // A glyph across the right edge does not wrap onto the next row, and one
    // across the bottom does not run past the frame buffer.
    drawText(memory, "\xDB", 318, 100, INK, 2);
    EXPECT_EQ(screenArt(memory, 316, 99, 4, 7),
              (Art{"....", "..##", "..##", "..##", "..##", "..##", "...."}));
    EXPECT_EQ(memory.read8(FRAME_BUFFER.base + pixelOffset(0, 101)), 0);

    drawText(memory, "\xDB", 0, 197, INK, 1);
    EXPECT_EQ(screenArt(memory, 0, 197, 4, 3), (Art{"###.", "###.", "###."}));
    for (uint32_t i = IMAGE_BYTES; i < 0x10000; ++i) ASSERT_EQ(memory.read8(FRAME_BUFFER.base + i), 0) << i;

    const auto before = screen();
    drawText(memory, "AAAA", -30, -20, INK, 1);
    drawText(memory, "AAAA", 400, 300, INK, 1);
    EXPECT_EQ(screen(), before);
}

}  // namespace
}  // namespace qv
