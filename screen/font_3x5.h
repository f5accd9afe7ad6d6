#pragma once
// The built-in 3x5 font: 256 glyphs of five rows. A row byte holds its three
// columns as bit pairs 7-6 (left), 5-4 (middle) and 3-2 (right), both bits of
// a pair equal, bits 1-0 clear; the painter reads bits 6, 4 and 2. Codes are
// code page 437: 10 and 219 are full blocks, 16 and 17 arrow heads right and
// left, 127 a small house, 248 the degree sign; the small letters share the
// capitals' glyphs. Every code not listed is blank.

#include <array>
#include <cstdint>
#include <string_view>

namespace qv {

constexpr int GLYPH_ROWS = 5;
constexpr int GLYPH_COLUMNS = 3;
using Glyph = std::array<uint8_t, GLYPH_ROWS>;

namespace font_detail {

struct GlyphRows {
    uint8_t code;
    std::string_view rows;  // one octal digit a row, top first: 4 left + 2 middle + 1 right
};

// clang-format off
inline constexpr GlyphRows GLYPHS[] = {
    {10, "77777"}, {16, "46764"}, {17, "13731"}, {33, "22202"}, {34, "55000"}, {35, "27272"}, {36, "36236"}, {37, "51245"},
    {38, "25253"}, {39, "22400"}, {40, "34443"}, {41, "61116"}, {42, "52725"}, {43, "22722"}, {44, "00224"}, {45, "00700"},
    {46, "00002"}, {47, "11244"}, {48, "75557"}, {49, "26227"}, {50, "71747"}, {51, "71317"}, {52, "44711"}, {53, "74717"},
    {54, "74757"}, {55, "71111"}, {56, "75757"}, {57, "75717"}, {58, "02020"}, {59, "20224"}, {60, "12421"}, {61, "07070"},
    {62, "42124"}, {63, "25122"}, {64, "34657"}, {65, "75755"}, {66, "65656"}, {67, "74447"}, {68, "65556"}, {69, "74647"},
    {70, "74644"}, {71, "74457"}, {72, "55755"}, {73, "72227"}, {74, "11157"}, {75, "55655"}, {76, "44447"}, {77, "57555"},
    {78, "75555"}, {79, "25552"}, {80, "75744"}, {81, "75711"}, {82, "75655"}, {83, "34216"}, {84, "72222"}, {85, "55557"},
    {86, "55552"}, {87, "55575"}, {88, "55255"}, {89, "55722"}, {90, "71247"}, {91, "64446"}, {92, "44211"}, {93, "31113"},
    {94, "25000"}, {95, "00007"}, {96, "22100"}, {123, "32423"}, {124, "22222"}, {125, "62126"}, {126, "52000"}, {127, "25557"},
    {219, "77777"}, {248, "25200"},
};
// clang-format on

constexpr uint8_t rowByte(char digit) {
    const int bits = digit - '0';
    return static_cast<uint8_t>(((bits & 4) ? 0xC0 : 0) | ((bits & 2) ? 0x30 : 0) | ((bits & 1) ? 0x0C : 0));
}

constexpr std::array<Glyph, 256> buildFont() {
    std::array<Glyph, 256> font{};
    for (const GlyphRows& g : GLYPHS) {
        for (int row = 0; row < GLYPH_ROWS; ++row) font[g.code][row] = rowByte(g.rows[row]);
    }
    for (int code = 'a'; code <= 'z'; ++code) font[code] = font[code - 'a' + 'A'];
    return font;
}

}  // namespace font_detail

inline constexpr std::array<Glyph, 256> FONT_3X5 = font_detail::buildFont();

// Whether column 0 (left) .. 2 (right) of a glyph row is set, read from bits 6, 4, 2.
constexpr bool glyphColumnSet(uint8_t rowByte, int column) { return (rowByte >> (6 - 2 * column)) & 1; }

}  // namespace qv
