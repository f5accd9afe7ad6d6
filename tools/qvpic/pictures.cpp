#include "tools/qvpic/pictures.h"

#include <string>

#include "tools/qvpic/label_font.h"

namespace qv::pictures {
namespace {

Rgb blend(Rgb a, Rgb b, int num, int den) {
    auto mix = [&](uint8_t p, uint8_t q) { return static_cast<uint8_t>((p * (den - num) + q * num + den / 2) / den); };
    return Rgb{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// ------------------------------------------------------------ shared parts

// A sunken cell around a text rectangle, one pixel of field colour around it.
void fieldWell(Canvas& c, Rect text) {
    c.sunken(Rect{static_cast<int16_t>(text.x - 2), static_cast<int16_t>(text.y - 2), static_cast<int16_t>(text.w + 4),
                  static_cast<int16_t>(text.h + 4)},
             colour::FIELD);
}

// The logo's own letters, 5 x 7: the 3x5 font has no room for a Q that is
// not a 9 nor for a proper N.
struct LogoGlyph {
    char code;
    std::array<std::string_view, 7> rows;
};
// clang-format off
constexpr std::array<LogoGlyph, 9> LOGO_FONT = {{
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
}};
// clang-format on
constexpr int LOGO_GLYPH_COLUMNS = 5;
constexpr int LOGO_GLYPH_ROWS = 7;

constexpr int logoWidth(std::string_view s, int sx) {
    return static_cast<int>(s.size()) * (LOGO_GLYPH_COLUMNS + 1) * sx - sx;
}

// Calls set(x, y) for the top-left of each block of the text's letters.
template <typename Set>
void forEachLogoBlock(std::string_view s, int x0, int y0, int sx, int sy, Set set) {
    for (size_t i = 0; i < s.size(); ++i) {
        for (const LogoGlyph& g : LOGO_FONT) {
            if (g.code != s[i]) continue;
            for (int row = 0; row < LOGO_GLYPH_ROWS; ++row) {
                for (int col = 0; col < LOGO_GLYPH_COLUMNS; ++col) {
                    if (g.rows[static_cast<size_t>(row)][static_cast<size_t>(col)] != '#') continue;
                    set(x0 + (static_cast<int>(i) * (LOGO_GLYPH_COLUMNS + 1) + col) * sx, y0 + row * sy);
                }
            }
        }
    }
}

// The logo letters blown up to blocks of sx x sy: an outline, a drop
// shadow behind and the rows shaded top to bottom through `shades`.
template <size_t N>
void logoText(Canvas& c, std::string_view s, int x0, int y0, int sx, int sy, const std::array<uint8_t, N>& shades,
              int shadow, int outline) {
    const int height = LOGO_GLYPH_ROWS * sy;
    auto block = [&](int x, int y, int grow, uint8_t ink) {
        c.fill(span(static_cast<int16_t>(x - grow), static_cast<int16_t>(x + sx - 1 + grow), static_cast<int16_t>(y - grow),
                    static_cast<int16_t>(y + sy - 1 + grow)),
               ink);
    };
    if (shadow > 0) forEachLogoBlock(s, x0 + shadow, y0 + shadow, sx, sy, [&](int x, int y) { block(x, y, outline, colour::SHADOW); });
    if (outline > 0) forEachLogoBlock(s, x0, y0, sx, sy, [&](int x, int y) { block(x, y, outline, colour::BLACK); });
    forEachLogoBlock(s, x0, y0, sx, sy, [&](int x, int y) {
        for (int py = 0; py < sy; ++py) {
            const int yy = y + py;
            c.hline(x, x + sx - 1, yy, shades[static_cast<size_t>((yy - y0) * int(N) / height)]);
        }
    });
}

// The flat dialog frame: a black outline (dialogs that touch on the sheet
// share it), a bevel inside and the panel face.
void dialogFrame(Canvas& c, Rect r) {
    c.fill(r, colour::BLACK);
    c.raised(Rect{static_cast<int16_t>(r.x + 1), static_cast<int16_t>(r.y + 1), static_cast<int16_t>(r.w - 2),
                  static_cast<int16_t>(r.h - 2)},
             colour::PANEL);
}

void titleBar(Canvas& c, Rect r, std::string_view title, uint8_t factor) {
    c.fill(r, colour::SHADOW);
    c.hline(r.x, r.right(), r.bottom(), colour::LIGHT);
    if (!title.empty()) c.textIn(r, title, colour::YELLOW, factor);
}

void arrowButton(Canvas& c, Rect r, bool up) {
    c.raised(r, colour::BUTTON);
    c.arrow(Rect{static_cast<int16_t>(r.x + 1), static_cast<int16_t>(r.y + 1), static_cast<int16_t>(r.w - 2),
                 static_cast<int16_t>(r.h - 2)},
            up, colour::BUTTON_TEXT);
}

// ------------------------------------------------------------- main screen

void drawSongPanel(Canvas& c) {
    for (size_t r = 0; r < SONG_PANEL.size(); ++r) {
        const SongPanelRow& row = SONG_PANEL[r];
        const auto top = static_cast<int16_t>(SONG_PANEL_PITCH * static_cast<int>(r));
        c.raised(Rect{0, top, 88, 10}, colour::PANEL);
        c.text(row.label, row.labelAt.x, row.labelAt.y, colour::YELLOW);
        // The well runs to the spin buttons; the cell is its left part.
        c.sunken(Rect{73, static_cast<int16_t>(top + 1), 15, 9}, colour::FIELD);
        arrowButton(c, Rect{row.spinUp.x, row.spinUp.y, row.spinUp.w, 10}, true);
        arrowButton(c, Rect{row.spinDown.x, row.spinDown.y, row.spinDown.w, 10}, false);
    }
}

// A device cell is too low for a bevel all round and a label clear of it:
// a key cap with its shadow on the right and below, the label in the rest.
void deviceCell(Canvas& c, const Button& b) {
    const Rect r = b.rect;
    c.fill(r, colour::BUTTON);
    c.hline(r.x, r.right(), r.bottom(), colour::SHADOW);
    c.vline(r.right(), r.y, r.bottom(), colour::SHADOW);
    c.textIn(Rect{r.x, r.y, static_cast<int16_t>(r.w - 1), static_cast<int16_t>(r.h - 1)}, b.label, colour::BUTTON_TEXT, 1,
             true);
}

void drawDevices(Canvas& c) {
    for (const Button& b : DEVICE_CELLS) deviceCell(c, b);
    const Rect plate = span(105, 118, 60, 97);
    c.raised(plate, colour::PANEL);
    c.text("OUT", 107, 62, colour::YELLOW);
    // A row of screw heads, purely decoration.
    for (int y = 72; y <= 92; y += 10) {
        c.hline(110, 113, y, colour::SHADOW);
        c.hline(110, 113, y + 1, colour::LIGHT);
    }
}

void drawMenu(Canvas& c) {
    for (int i = 0; i < MENU_DRAWN_BUTTONS; ++i) {
        const Rect r = menuButtonRect(i);
        if (MENU_LABELS[static_cast<size_t>(i)].empty()) {
            c.sunken(r, colour::BACKGROUND);
        } else {
            c.button(r, MENU_LABELS[static_cast<size_t>(i)]);
        }
    }
}

void drawLogo(Canvas& c) {
    constexpr std::array<uint8_t, 5> shades = {colour::LOGO_1, colour::LOGO_2, colour::LOGO_3, colour::LOGO_4,
                                               colour::LOGO_5};
    const int width = logoWidth(LOGO_TEXT, LOGO_SCALE_X);
    const int x0 = LOGO_AREA.x + (LOGO_AREA.w - width) / 2;
    logoText(c, LOGO_TEXT, x0, LOGO_AREA.y + 1, LOGO_SCALE_X, LOGO_SCALE_Y, shades, 1, 1);
}

void drawIndicators(Canvas& c) {
    c.sunken(INDICATOR_WELL, colour::FIELD);
    for (int k = 1; k <= INDICATOR_BLOCKS; ++k) {
        const Rect bar = indicatorBar(k);
        for (int i = 0; i < 16; ++i) c.hline(bar.x, bar.right(), bar.bottom() - i, static_cast<uint8_t>(16 * k + i));
        const std::string number = std::to_string(k);
        c.text(number, bar.x + (bar.w - labelWidth(number)) / 2, indicatorNumberAt(k).y, 11);
    }
}

void drawTextField(Canvas& c, const TextField& f) {
    c.text(f.label, f.labelAt.x, f.labelAt.y, colour::YELLOW, f.labelFactor);
    fieldWell(c, f.text);
}

void drawNameAndStatus(Canvas& c) {
    drawTextField(c, NAME_FIELD);
    drawTextField(c, OCTAVE_FIELD);
    // The status row reaches the right edge: its well ends there.
    c.text(STATUS_FIELD.label, STATUS_FIELD.labelAt.x, STATUS_FIELD.labelAt.y, colour::YELLOW, STATUS_FIELD.labelFactor);
    c.sunken(span(57, 319, 109, 117), colour::FIELD);
}

void drawPatternView(Canvas& c) {
    c.raised(PATTERN_VIEW, colour::PANEL);
    // Legend: each code in its colour, then the word it stands for.
    constexpr int WORD_GAP = 4, GROUP_GAP = 9;
    int length = -GROUP_GAP;
    for (const HeaderWord& w : PATTERN_HEADER) length += labelWidth(w.code) + WORD_GAP + labelWidth(w.word) + GROUP_GAP;
    int x = (320 - length) / 2;
    for (const HeaderWord& w : PATTERN_HEADER) {
        c.text(w.code, x, PATTERN_LEGEND_Y, w.colour);
        x += labelWidth(w.code) + WORD_GAP;
        c.text(w.word, x, PATTERN_LEGEND_Y, 11);
        x += labelWidth(w.word) + GROUP_GAP;
    }
    for (const HeaderWord& w : PATTERN_HEADER) {
        if (w.columnOffset < 0) {
            c.textInCells(w.code, ROW_NUMBER_COLUMN.x, PATTERN_CODES_Y, w.colour);
            continue;
        }
        for (int k = 0; k < VISIBLE_TRACKS; ++k) {
            c.textInCells(w.code, trackColumn(k).x + w.columnOffset, PATTERN_CODES_Y, w.colour);
        }
    }
    c.fill(ROW_NUMBER_COLUMN, colour::FIELD);
    for (int k = 0; k < VISIBLE_TRACKS; ++k) c.fill(trackColumn(k), colour::FIELD);
    // The cursor row is always line 5: marks on both sides.
    const int16_t cursorY = patternLineY(PATTERN_CURSOR_LINE);
    c.text("\x10", 1, cursorY, colour::YELLOW);
    c.text("\x11", 302, cursorY, colour::YELLOW);
}

// ------------------------------------------------------------ dialog sheet

Rect fileBox(Rect screen) { return onSheet(screen, FILE_BOX_SHEET, FILE_BOX_SCREEN); }
Rect messageBox(Rect screen) { return onSheet(screen, MESSAGE_BOX_SHEET, MESSAGE_BOX_SCREEN); }
Rect configPanel(Rect screen) { return onSheet(screen, CONFIG_PANEL_SHEET, CONFIG_PANEL_SCREEN); }
Point configPanel(Point screen) { return onSheet(screen, CONFIG_PANEL_SHEET, CONFIG_PANEL_SCREEN); }

void drawFileBox(Canvas& c) {
    const Rect box = FILE_BOX_SHEET;
    dialogFrame(c, box);
    titleBar(c, span(2, 116, 2, 11), "CHOOSE A FILE", 1);
    fieldWell(c, fileBox(FILE_PATTERN_FIELD));
    c.text("FILES", 66, 15, colour::YELLOW);
    const Rect list = fileBox(FILE_LIST_AREA);
    c.sunken(Rect{static_cast<int16_t>(list.x - 1), static_cast<int16_t>(list.y - 1), static_cast<int16_t>(list.w + 2),
                  static_cast<int16_t>(list.h + 2)},
             colour::FIELD);
    arrowButton(c, fileBox(FILE_SCROLL_UP_FACE), true);
    c.sunken(span(104, 115, 35, 74), colour::SHADOW);
    for (int d = 0; d < FILE_DRIVES; ++d) {
        const Point at = onSheet(fileDriveLetterAt(d), FILE_BOX_SHEET, FILE_BOX_SCREEN);
        c.text(std::string(1, static_cast<char>('A' + d)), at.x, at.y, d % 2 == 0 ? colour::WHITE : 11);
    }
    arrowButton(c, fileBox(FILE_SCROLL_DOWN), false);
    const Rect name = fileBox(FILE_NAME_FIELD_HIT);
    c.sunken(name, colour::FIELD);
    c.text("FILE NAME", 58, 89, colour::YELLOW);
    c.button(fileBox(FILE_OK), "OK");
    c.button(fileBox(FILE_CANCEL), "CANCEL");
}

// The program writes the title and up to fifteen signs a line at width 2
// from x 103 to 222: nothing of the box may stand there, so the title bar
// and the text well run to the outline on the right, which is the box's
// only right edge.
void drawMessageBox(Canvas& c) {
    const Rect box = MESSAGE_BOX_SHEET;
    c.fill(box, colour::BLACK);
    const Rect inside = span(static_cast<int16_t>(box.x + 1), static_cast<int16_t>(box.right() - 1), 1,
                             static_cast<int16_t>(box.bottom() - 1));
    c.fill(inside, colour::PANEL);
    c.hline(inside.x, inside.right(), inside.y, colour::LIGHT);
    c.vline(inside.x, inside.y, inside.bottom(), colour::LIGHT);
    c.hline(inside.x, inside.right(), inside.bottom(), colour::SHADOW);
    const Rect bar = messageBox(MESSAGE_TITLE_BAR);
    c.fill(bar, 13);
    c.hline(bar.x, bar.right(), bar.bottom(), 14);
    const Rect well = messageBox(MESSAGE_TEXT_WELL);
    c.fill(well, colour::BACKGROUND);
    c.hline(well.x, well.right(), well.y, colour::SHADOW);
    c.vline(well.x, well.y, well.bottom(), colour::SHADOW);
    c.hline(well.x, well.right(), well.bottom(), colour::LIGHT);
    c.button(messageBox(MESSAGE_OK), "OK");
    c.button(messageBox(MESSAGE_CANCEL), "CANCEL");
}

void drawConfigPanel(Canvas& c) {
    dialogFrame(c, CONFIG_PANEL_SHEET);
    const Point port = configPanel(CONFIG_PORT_LABEL);
    const Point speed = configPanel(CONFIG_SPEED_LABEL);
    // SBPORT and SPEED are left to the program, which writes them in its
    // own letters: ours under them would show through.
    fieldWell(c, configPanel(CONFIG_PORT_VALUE));
    fieldWell(c, configPanel(CONFIG_SPEED_VALUE));
    for (size_t i = 0; i < CONFIG_BUTTONS.size(); ++i) arrowButton(c, configPanel(CONFIG_BUTTONS[i]), i % 2 == 0);
    c.text("BLASTER BASE PORT, HEX", 186, port.y, 11);
    c.text("TIMER DIVISOR / 16, HEX", 186, speed.y, 11);
    c.hline(121, 315, 102, colour::SHADOW);
    c.hline(121, 315, 103, colour::LIGHT);
    c.text("CONFIGURATION", 121, 106, colour::WHITE);
    c.text("RIGHT BUTTON: BACK TO THE MENU", 195, 106, 11);
}

void drawInstrumentPanel(Canvas& c) {
    c.raised(span(0, 319, INSTRUMENT_PANEL_TOP, 199), colour::PANEL);
    c.button(EXIT_BUTTON, "EXIT");
    c.button(FM_SWITCH, FM_SWITCH_LABEL);
    c.button(TEST_BUTTON, "TEST");
    for (const auto* rows : {&LEFT_PARAMETERS, &RIGHT_PARAMETERS}) {
        for (const ParameterRow& row : *rows) {
            c.text(row.label, row.labelAt.x, row.labelAt.y, colour::YELLOW);
            c.sunken(Rect{static_cast<int16_t>(row.value.x - 1), row.increase.y, 14, row.increase.h}, colour::FIELD);
            arrowButton(c, row.increase, true);
            arrowButton(c, row.decrease, false);
        }
    }
    // The right-hand side: what the switch and the test mode do.
    const Rect notes = span(163, 316, 121, 196);
    c.sunken(notes, colour::BACKGROUND);
    c.text("INSTRUMENT EDITOR", 167, 124, colour::WHITE);
    c.hline(167, 313, 131, colour::PANEL);
    struct Note {
        std::string_view text;
        uint8_t colour;
    };
    constexpr std::array<Note, 9> lines = {{
        {"OPERATOR 0: MODULATOR", 11},
        {"OPERATOR 1: CARRIER", 11},
        {"CONNECT 0: FM, 1: ADDITIVE", 11},
        {"FEEDBACK AND CONNECT: CHANNEL", 11},
        {"", 11},
        {"SWITCH ON FM FOR A NEW VOICE", colour::YELLOW},
        {"TEST: PIANO KEYS PLAY IT", colour::GREEN},
        {"F1/F2: OCTAVE, ESC: END TEST", colour::GREEN},
        {"", 11},
    }};
    int y = 135;
    for (const Note& n : lines) {
        c.text(n.text, 167, y, n.colour);
        y += 7;
    }
}

}  // namespace

Palette buildPalette() {
    std::array<Rgb, 256> c{};
    for (size_t i = 0; i < FIXED_COLOURS.size(); ++i) c[i] = FIXED_COLOURS[i];
    std::array<Rgb, 16> ramp{};
    for (int i = 0; i < 16; ++i) {
        ramp[static_cast<size_t>(i)] = i <= RAMP_PEAK_AT ? blend(RAMP_START, RAMP_PEAK, i, RAMP_PEAK_AT)
                                                         : blend(RAMP_PEAK, RAMP_END, i - RAMP_PEAK_AT, 15 - RAMP_PEAK_AT);
    }
    // Every indicator block starts as a copy of the flash, so the sweep at
    // start-up lets all fourteen bars fall once.
    for (int block = 1; block <= INDICATOR_BLOCKS; ++block) {
        for (int i = 0; i < 16; ++i) c[static_cast<size_t>(16 * block + i)] = ramp[static_cast<size_t>(i)];
    }
    c[colour::SHADOW] = {12, 14, 30};
    c[colour::BACKGROUND] = {30, 34, 62};
    c[colour::PANEL] = {48, 54, 96};
    c[colour::LIT_SHADOW] = {120, 72, 0};
    c[colour::BUTTON] = {74, 86, 142};
    c[colour::LIGHT] = {150, 166, 224};
    c[colour::LIT_LIGHT] = {255, 232, 150};
    c[colour::LIT_BUTTON] = {236, 170, 40};
    c[colour::LOGO_1] = {255, 244, 170};
    c[colour::BUTTON_TEXT] = {236, 240, 255};
    c[colour::LIT_TEXT] = {28, 16, 56};
    c[colour::LOGO_2] = {255, 200, 70};
    c[colour::LOGO_3] = {244, 130, 40};
    c[colour::LOGO_4] = {210, 64, 60};
    c[colour::LOGO_5] = {150, 36, 96};
    c[colour::POINTER] = POINTER_COLOUR;
    Palette out{};
    for (size_t i = 0; i < 256; ++i) {
        out[3 * i] = c[i].r;
        out[3 * i + 1] = c[i].g;
        out[3 * i + 2] = c[i].b;
    }
    return out;
}

Pixels drawMainScreen(platform::Memory& memory, const Palette& palette) {
    Canvas c(memory, &palette);
    c.clear(colour::BACKGROUND);
    drawSongPanel(c);
    drawDevices(c);
    drawMenu(c);
    drawLogo(c);
    drawIndicators(c);
    drawNameAndStatus(c);
    drawPatternView(c);
    return c.pixels();
}

Pixels drawDialogSheet(platform::Memory& memory, const Palette& palette) {
    Canvas c(memory, &palette);
    c.clear(colour::BACKGROUND);
    drawFileBox(c);
    drawMessageBox(c);  // after the file box: they share the outline column x 118
    drawConfigPanel(c);
    drawInstrumentPanel(c);
    return c.pixels();
}

}  // namespace qv::pictures
