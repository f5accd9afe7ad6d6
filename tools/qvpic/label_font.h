#pragma once
// The pictures' own lettering: five rows like the program's 3x5 font, but
// proportional, so that no two signs share a shape: Q is wide with a tail,
// O is round where 0 and 9 are square, B has a straight back where 8 is round,
// I is one column. The narrow I and the three-column M and N are what let
// INSTRUMEN sit inside its button with face on both sides.
// Header-only so that the tests read the very same table.

#include <array>
#include <cstddef>
#include <string_view>

namespace qv::pictures {

constexpr int LABEL_ROWS = 5;

struct LabelGlyph {
    char code;
    std::array<std::string_view, LABEL_ROWS> rows;  // '#' ink, '.' ground; all rows one width
    constexpr int width() const { return static_cast<int>(rows[0].size()); }
    constexpr bool ink(int column, int row) const { return rows[static_cast<size_t>(row)][static_cast<size_t>(column)] == '#'; }
};

// clang-format off
inline constexpr std::array<LabelGlyph, 49> LABEL_FONT = {{
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}},
    {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {".##", "#..", "#..", "#..", ".##"}},
    {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'E', {"###", "#..", "##.", "#..", "###"}},
    {'F', {"###", "#..", "##.", "#..", "#.."}},
    {'G', {".##", "#..", "#.#", "#.#", ".##"}},
    {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {'I', {"#", "#", "#", "#", "#"}},
    {'J', {"..#", "..#", "..#", "#.#", ".#."}},
    {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}},
    {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'M', {"#.#", "###", "#.#", "#.#", "#.#"}},
    {'N', {"##.", "#.#", "#.#", "#.#", "#.#"}},
    {'O', {".#.", "#.#", "#.#", "#.#", ".#."}},
    {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'Q', {".##.", "#..#", "#..#", "#.##", ".###"}},
    {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'S', {".##", "#..", ".#.", "..#", "##."}},
    {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'U', {"#.#", "#.#", "#.#", "#.#", "###"}},
    {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
    {'W', {"#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}},
    {'Z', {"###", "..#", ".#.", "#..", "###"}},
    {'0', {"###", "#.#", "#.#", "#.#", "###"}},
    {'1', {".#", "##", ".#", ".#", ".#"}},
    {'2', {".#.", "#.#", "..#", ".#.", "###"}},
    {'3', {"##.", "..#", ".#.", "..#", "##."}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}},
    {'5', {"###", "#..", "##.", "..#", "##."}},
    {'6', {".##", "#..", "###", "#.#", "###"}},
    {'7', {"###", "..#", "..#", ".#.", ".#."}},
    {'8', {".#.", "#.#", ".#.", "#.#", ".#."}},
    {'9', {"###", "#.#", "###", "..#", "##."}},
    {' ', {"..", "..", "..", "..", ".."}},
    {':', {".", "#", ".", "#", "."}},
    {'.', {".", ".", ".", ".", "#"}},
    {',', {"..", "..", "..", ".#", "#."}},
    {'-', {"...", "...", "###", "...", "..."}},
    {'/', {"..#", "..#", ".#.", "#..", "#.."}},
    {'!', {"#", "#", "#", ".", "#"}},
    {'?', {"##.", "..#", ".#.", "...", ".#."}},
    {'(', {".#", "#.", "#.", "#.", ".#"}},
    {')', {"#.", ".#", ".#", ".#", "#."}},
    {'+', {"...", ".#.", "###", ".#.", "..."}},
    {'\x10', {"#..", "##.", "###", "##.", "#.."}},  // the cursor row's marks
    {'\x11', {"..#", ".##", "###", ".##", "..#"}},
}};
// clang-format on

constexpr const LabelGlyph* labelGlyph(char c) {
    for (const LabelGlyph& g : LABEL_FONT) {
        if (g.code == c) return &g;
    }
    return nullptr;
}

// Width in pixels at a width factor: the glyphs with one column between
// them, all widened by the factor. A sign without a glyph counts as zero.
constexpr int labelWidth(std::string_view s, int factor = 1) {
    int columns = 0;
    for (const char c : s) {
        const LabelGlyph* g = labelGlyph(c);
        columns += (g ? g->width() : 0) + 1;
    }
    return s.empty() ? 0 : (columns - 1) * factor;
}

}  // namespace qv::pictures
