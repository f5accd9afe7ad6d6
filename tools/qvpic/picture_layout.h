#pragma once
// Where everything sits on the tracker's two pictures: the main screen and
// the dialog sheet the dialogs are copied from. The drawing tool draws from
// these tables and the tests check the pictures against them, so the
// geometry the program relies on is written down once.
//
// Rectangles are the pixels drawn: x, y of the top-left pixel, width and
// height. Places given in screen coordinates for a dialog are where the
// program shows them; `onSheet` turns them into places on the dialog sheet.

#include <array>
#include <cstdint>
#include <string_view>

namespace qv::pictures {

struct Point {
    int16_t x = 0;
    int16_t y = 0;
};

struct Rect {
    int16_t x = 0;
    int16_t y = 0;
    int16_t w = 0;
    int16_t h = 0;
    constexpr int16_t right() const { return static_cast<int16_t>(x + w - 1); }
    constexpr int16_t bottom() const { return static_cast<int16_t>(y + h - 1); }
    constexpr bool contains(int px, int py) const { return px >= x && px <= right() && py >= y && py <= bottom(); }
};

// An inclusive range a..b, c..d as the hit tests give them.
constexpr Rect span(int16_t x0, int16_t x1, int16_t y0, int16_t y1) {
    return Rect{x0, y0, static_cast<int16_t>(x1 - x0 + 1), static_cast<int16_t>(y1 - y0 + 1)};
}

// ---------------------------------------------------------------- palette

// Colours the interface names by number.
namespace colour {
constexpr uint8_t BLACK = 0;
constexpr uint8_t HIGHLIGHT_OF_FIELD = 1;  // a field XOR 3; the file box's folder names
constexpr uint8_t FIELD = 2;               // value cells, name and status rows, grid; indicators decay to it
constexpr uint8_t YELLOW = 3;              // labels; the highlight XOR
constexpr uint8_t RED = 6;
constexpr uint8_t GREEN = 9;
constexpr uint8_t WHITE = 12;
constexpr uint8_t VIOLET = 15;
constexpr uint8_t RAMP_FIRST = 16;  // the flash ramp, 16 entries
constexpr uint8_t POINTER = 255;

// Our own interface colours. They sit in pairs that differ by 3, so the
// XOR 3 highlight turns a button's face, edges and text into the lit
// variant of each.
constexpr uint8_t SHADOW = 240;        // <-> 243 lit shadow
constexpr uint8_t BACKGROUND = 241;
constexpr uint8_t PANEL = 242;
constexpr uint8_t LIT_SHADOW = 243;
constexpr uint8_t BUTTON = 244;        // <-> 247 lit face
constexpr uint8_t LIGHT = 245;         // <-> 246 lit edge
constexpr uint8_t LIT_LIGHT = 246;
constexpr uint8_t LIT_BUTTON = 247;
constexpr uint8_t LOGO_1 = 248;
constexpr uint8_t BUTTON_TEXT = 249;   // <-> 250 text on a lit face
constexpr uint8_t LIT_TEXT = 250;
constexpr uint8_t LOGO_2 = 251;
constexpr uint8_t LOGO_3 = 252;
constexpr uint8_t LOGO_4 = 253;
constexpr uint8_t LOGO_5 = 254;
}  // namespace colour

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// Entries 0..15 as the interface expects them. The program writes on the
// field (2) in white, yellow, red, green, violet and the folders' khaki
// (1): a dark olive field and light inks keep each at 4.5 : 1 or more.
inline constexpr std::array<Rgb, 16> FIXED_COLOURS = {{
    {0, 0, 0}, {204, 204, 100}, {48, 48, 8}, {255, 255, 0},
    {103, 0, 0}, {179, 0, 0}, {255, 124, 108}, {0, 103, 0},
    {0, 179, 0}, {0, 255, 0}, {103, 103, 103}, {179, 179, 179},
    {255, 255, 255}, {43, 0, 103}, {71, 0, 179}, {184, 144, 255},
}};
inline constexpr Rgb RAMP_START{100, 0, 0};
inline constexpr Rgb RAMP_PEAK{255, 100, 0};  // entry RAMP_PEAK_AT
inline constexpr Rgb RAMP_END{180, 0, 0};
constexpr int RAMP_PEAK_AT = 7;
inline constexpr Rgb POINTER_COLOUR{252, 252, 252};

// ------------------------------------------------------------ main screen

constexpr int SONG_PANEL_ROWS = 10;
constexpr int SONG_PANEL_PITCH = 11;
constexpr int VALUE_ROWS = 8;  // rows with a value cell
constexpr int NAME_PANEL_ROW = 9;

struct SongPanelRow {
    std::string_view label;
    Point labelAt;
    Rect valueCell;  // cleared in colour 2, three digits in colour 0 at its top-left
    Rect spinUp;
    Rect spinDown;
};

constexpr SongPanelRow songPanelRow(int r, std::string_view label) {
    const auto y = static_cast<int16_t>(SONG_PANEL_PITCH * r);
    return SongPanelRow{label, Point{4, static_cast<int16_t>(y + 3)}, Rect{75, static_cast<int16_t>(y + 3), 12, 5},
                        span(88, 95, y, static_cast<int16_t>(y + 10)), span(96, 103, y, static_cast<int16_t>(y + 10))};
}

// Row 9 is the name row, which has no spin buttons of its own.
inline constexpr std::array<SongPanelRow, 9> SONG_PANEL = {
    songPanelRow(0, "POSITION"), songPanelRow(1, "LENGTH"),   songPanelRow(2, "PATTERN"),
    songPanelRow(3, "NUM PATT"), songPanelRow(4, "RESTART"),  songPanelRow(5, "INSTRUM"),
    songPanelRow(6, "NB INSTR"), songPanelRow(7, "FM VOICE"), songPanelRow(8, "DG VOICE"),
};

struct Button {
    std::string_view label;
    Rect rect;
};

inline constexpr std::array<Button, 6> DEVICE_CELLS = {{
    {"SPK", {105, 0, 14, 8}},  {"ADL", {105, 10, 14, 8}}, {"SBL", {105, 20, 14, 8}},
    {"SBP", {105, 30, 14, 8}}, {"S16", {105, 40, 14, 8}}, {"GUS", {105, 50, 14, 8}},
}};

constexpr int MENU_COLUMNS = 5;
constexpr int MENU_ROWS = 5;
constexpr Rect menuButtonRect(int index) {
    return Rect{static_cast<int16_t>(121 + 40 * (index % MENU_COLUMNS)), static_cast<int16_t>(11 * (index / MENU_COLUMNS)),
                38, 9};
}
inline constexpr std::array<std::string_view, 25> MENU_LABELS = {
    "PLAY",     "PATTERN",  "CONFIG",   "ABOUT", "QUIT",     "EDIT", "INSTRUMEN", "LOAD QVR", "SAVE QVR",
    "LOAD TRAC", "SAVE TRAC", "LOAD MOD", "",      "",         "OPTIMIZE",
    "", "", "", "", "", "", "", "", "", "",
};
// Rows 0..3 are drawn as buttons; row 4 lies under the logo.
constexpr int MENU_DRAWN_BUTTONS = 20;

struct TextField {
    std::string_view label;
    Point labelAt;
    uint8_t labelFactor;
    Rect text;  // cleared in colour 2 before text is drawn at its top-left
};

inline constexpr TextField NAME_FIELD{"NAME:", {2, 101}, 2, {43, 101, 208, 5}};
inline constexpr Rect NAME_FIELD_HIT = span(0, 252, 99, 108);
inline constexpr TextField STATUS_FIELD{"STATUS:", {2, 111}, 2, {59, 111, 260, 5}};
inline constexpr TextField OCTAVE_FIELD{"OCTAVE:", {279, 101}, 1, {311, 101, 7, 5}};

inline constexpr Rect LOGO_AREA = span(121, 318, 44, 66);  // covers menu row 4
constexpr int LOGO_SCALE_X = 3;  // the logo letters are 5 x 7 blocks of this size
constexpr int LOGO_SCALE_Y = 3;
inline constexpr std::string_view LOGO_TEXT = "QUORVANEX";

// The track indicators: bar k (1..14) is painted with palette entries
// 16k .. 16k + 15 only, entry 16k at its foot and 16k + 15 at its top, so a
// flash that decays entry by entry falls from the top like a level meter.
constexpr int INDICATOR_BLOCKS = 14;
inline constexpr Rect INDICATOR_WELL = span(121, 318, 68, 87);
constexpr Rect indicatorBar(int k) {
    return Rect{static_cast<int16_t>(123 + 14 * (k - 1)), 70, 11, 16};
}
constexpr Point indicatorNumberAt(int k) {
    return Point{static_cast<int16_t>(123 + 14 * (k - 1) + (k < 10 ? 4 : 2)), 91};
}

// The pattern view, y 120..199; the editor clears the grid columns to
// colour 2 and draws the cells; the gaps between columns stay as drawn.
inline constexpr Rect PATTERN_VIEW = span(0, 319, 119, 199);
constexpr int PATTERN_GRID_TOP = 131;
constexpr int PATTERN_GRID_BOTTOM = 196;
constexpr int PATTERN_VIEW_LINES = 11;
constexpr int PATTERN_CURSOR_LINE = 5;
constexpr int VISIBLE_TRACKS = 8;
inline constexpr Rect ROW_NUMBER_COLUMN = span(4, 11, PATTERN_GRID_TOP, PATTERN_GRID_BOTTOM);
constexpr Rect trackColumn(int k) {
    return Rect{static_cast<int16_t>(16 + 36 * k), PATTERN_GRID_TOP, 32, PATTERN_GRID_BOTTOM - PATTERN_GRID_TOP + 1};
}
constexpr int16_t patternLineY(int j) { return static_cast<int16_t>(PATTERN_GRID_TOP + 6 * j); }

// Header: a legend line, then a code over each character of the columns.
struct HeaderWord {
    std::string_view code;   // over the columns
    std::string_view word;   // in the legend
    int16_t columnOffset;    // of the code within a track column (-1: row-number column)
    uint8_t colour;
};
inline constexpr std::array<HeaderWord, 6> PATTERN_HEADER = {{
    {"PS", "POSITION", -1, colour::WHITE},
    {"KY", "KEY", 0, colour::YELLOW},
    {"O", "OCTAVE", 8, colour::LOGO_3},
    {"IN", "INSTRUMENT", 12, colour::GREEN},
    {"E", "EFFECT", 20, colour::RED},
    {"PA", "PARAMETER", 24, colour::LIGHT},
}};
constexpr int16_t PATTERN_LEGEND_Y = 120;
constexpr int16_t PATTERN_CODES_Y = 126;

// ----------------------------------------------------------- dialog sheet

// File box: shown at (100, 45); its parts in screen coordinates.
inline constexpr Rect FILE_BOX_SHEET{0, 0, 119, 109};
inline constexpr Point FILE_BOX_SCREEN{100, 45};
inline constexpr Rect FILE_PATTERN_FIELD{105, 60, 55, 5};
inline constexpr Rect FILE_LIST_AREA{105, 70, 96, 59};
inline constexpr Rect FILE_SCROLL_UP_HIT = span(204, 215, 68, 99);
inline constexpr Rect FILE_SCROLL_DOWN = span(204, 215, 121, 130);
inline constexpr Rect FILE_SCROLL_UP_FACE = span(204, 215, 68, 79);  // the arrow drawn over the upper hit area
constexpr Point fileDriveLetterAt(int drive) {  // 0 = A
    return Point{static_cast<int16_t>(drive % 2 == 0 ? 206 : 210), static_cast<int16_t>(82 + 6 * (drive / 2))};
}
constexpr int FILE_DRIVES = 12;
inline constexpr Rect FILE_NAME_FIELD_HIT = span(103, 153, 132, 140);
inline constexpr Rect FILE_NAME_FIELD{105, 134, 48, 5};
inline constexpr Rect FILE_OK = span(106, 155, 142, 150);
inline constexpr Rect FILE_CANCEL = span(162, 211, 142, 150);

// Message box: shown at (100, 60).
inline constexpr Rect MESSAGE_BOX_SHEET{118, 0, 124, 81};
inline constexpr Point MESSAGE_BOX_SCREEN{100, 60};
constexpr int16_t MESSAGE_TITLE_Y = 65;
constexpr int16_t MESSAGE_CENTRE_X = 163;
// Where the program's title and lines may fall: 15 signs at width 2 from
// x 103, the title on its bar, the lines of up to 97 signs in the well.
inline constexpr Rect MESSAGE_TEXT_BAND = span(103, 222, 65, 120);
inline constexpr Rect MESSAGE_TITLE_BAR = span(102, 222, 62, 72);
inline constexpr Rect MESSAGE_TEXT_WELL = span(102, 222, 74, 121);
inline constexpr Rect MESSAGE_OK = span(109, 158, 125, 133);
inline constexpr Rect MESSAGE_CANCEL = span(165, 214, 125, 133);

// Configuration panel: 199 x 32 from (119, 81) of the sheet, shown at (121, 0).
inline constexpr Rect CONFIG_PANEL_SHEET{119, 81, 199, 32};
inline constexpr Point CONFIG_PANEL_SCREEN{121, 0};
inline constexpr Point CONFIG_PORT_LABEL{123, 5};
inline constexpr Point CONFIG_SPEED_LABEL{123, 14};
inline constexpr Rect CONFIG_PORT_VALUE{149, 5, 12, 5};
inline constexpr Rect CONFIG_SPEED_VALUE{149, 14, 12, 5};
// Upper-left raises the port, upper-right lowers it; the lower pair steps the timer.
inline constexpr std::array<Rect, 4> CONFIG_BUTTONS = {
    span(163, 172, 4, 10), span(175, 184, 4, 10), span(163, 172, 13, 19), span(175, 184, 13, 19)};

// The lower 81 lines of the sheet: the instrument panel, whose EXIT
// button the about screen copies as well.
constexpr int16_t INSTRUMENT_PANEL_TOP = 119;
inline constexpr Rect EXIT_BUTTON_GRAPHIC{2, 121, 20, 9};
inline constexpr Rect EXIT_BUTTON = span(2, 20, 121, 129);
inline constexpr Rect FM_SWITCH{39, 121, 83, 9};
inline constexpr std::string_view FM_SWITCH_LABEL = "ADLIB FM SYNTHETISER";
inline constexpr Rect TEST_BUTTON{140, 121, 19, 9};

struct ParameterRow {
    std::string_view label;
    Point labelAt;
    Rect value;  // cleared in colour 2; three digits in colour 12
    Rect increase;
    Rect decrease;
};

constexpr ParameterRow leftParameter(int j, std::string_view label) {
    const auto y = static_cast<int16_t>(131 + 9 * j);
    return ParameterRow{label, Point{3, static_cast<int16_t>(y + 2)}, Rect{43, static_cast<int16_t>(y + 2), 12, 5},
                        span(56, 67, y, static_cast<int16_t>(y + 8)), span(68, 79, y, static_cast<int16_t>(y + 8))};
}
constexpr ParameterRow rightParameter(int j, std::string_view label) {
    const auto y = static_cast<int16_t>(131 + 9 * j);
    return ParameterRow{label, Point{83, static_cast<int16_t>(y + 2)}, Rect{122, static_cast<int16_t>(y + 2), 12, 5},
                        span(135, 146, y, static_cast<int16_t>(y + 8)), span(147, 158, y, static_cast<int16_t>(y + 8))};
}

inline constexpr std::array<ParameterRow, 7> LEFT_PARAMETERS = {
    leftParameter(0, "OPERATOR"), leftParameter(1, "MULTIPLE"),  leftParameter(2, "KSR"),
    leftParameter(3, "ENV TYPE"), leftParameter(4, "AMOD/VIBR"), leftParameter(5, "TOTAL LEV"),
    leftParameter(6, "SCAL LEV"),
};
inline constexpr std::array<ParameterRow, 7> RIGHT_PARAMETERS = {
    rightParameter(0, "DECAY RAT"), rightParameter(1, "ATTACK RT"), rightParameter(2, "RELEASE R"),
    rightParameter(3, "SUBSTAIN"),  rightParameter(4, "CONNECT"),   rightParameter(5, "FEEDBACK"),
    rightParameter(6, "WAVE SEL"),
};

// Screen place of a dialog part -> place on the sheet.
constexpr Rect onSheet(Rect screen, Rect sheet, Point shownAt) {
    return Rect{static_cast<int16_t>(screen.x - shownAt.x + sheet.x), static_cast<int16_t>(screen.y - shownAt.y + sheet.y),
                screen.w, screen.h};
}
constexpr Point onSheet(Point screen, Rect sheet, Point shownAt) {
    return Point{static_cast<int16_t>(screen.x - shownAt.x + sheet.x), static_cast<int16_t>(screen.y - shownAt.y + sheet.y)};
}

// ------------------------------------------------------------ about screen

// Drawn by the program over a colour-2 fill of (1, 120) 318 x 79; listed
// here with the rest of the screen texts.
struct TextLine {
    Point at;
    uint8_t colour;
    std::string_view text;
};
inline constexpr std::array<TextLine, 15> ABOUT_LINES = {{
    {{70, 121}, colour::WHITE, "QUORVANEX 2.2 - PATTERN TRACKER FOR THE OPL2"},
    {{70, 127}, colour::VIOLET, "--------------------------------------------"},
    {{2, 133}, colour::WHITE, "FM SOUND, PATTERNS, SPEAKER AND MOD IMPORT, ALL IN ONE."},
    {{2, 139}, colour::WHITE, "IF YOU LIKE IT, A LITTLE CONTRIBUTION IS WELCOMED."},
    {{2, 145}, colour::WHITE, "QUORVANEX TEAM - SEE README"},
    {{2, 151}, colour::RED, "EFFECT AND PARAMETERS:"},
    {{94, 151}, colour::GREEN, "000->NOP, 0XY->ARPEGGIO, 1XY->SLIDE UP/DIV"},
    {{2, 157}, colour::GREEN, "2XY->SLIDE DOWN/DIV, 3XY->SLIDE UP, 4XY->SLIDE DOWN, 5XY->SET VOLUME"},
    {{2, 163}, colour::GREEN, "6XY TO 9XY->UNUSED YET, AXY->RETRIGGER SAMPLE/XYDIV, BXY->SET KEY SPEED XY/DIV"},
    {{2, 169}, colour::GREEN, "CXY->GOTO POSITION N\xF8XY, DXY->UNUSED YET, E0Y->SET/RESET FILTER Y"},
    {{2, 175}, colour::GREEN, "F00->STOP PLAYING AND GOTO RESTART"},
    {{2, 181}, colour::GREEN, "F01->STOP PATTERN AND GOTO NEXT PATTERN, F02->STOP INSTRUMENT"},
    {{2, 187}, colour::RED, "HOT KEYS:"},
    {{42, 187}, colour::GREEN, "F1->OCTAVE -, F2->OCTAVE +, F3->PREV. INSTRUMENT, F4->NEXT INSTRUMENT"},
    {{2, 193}, colour::GREEN, "F7->SELECT TRACK, F8->COPY TRACK, Q->QUIT, L->LOAD, S->SAVE, P->PLAY, E->EDIT"},
}};

}  // namespace qv::pictures
