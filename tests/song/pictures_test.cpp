// The two pictures built into the tracker: they decode as start-up reads
// them, and they hold what the screens rely on where they rely on it.

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "arena/arena.h"
#include "arena/flat_memory.h"
#include "editors/status_panel.h"
#include "platform/machine.h"
#include "shell/dialogs.h"
#include "shell/embedded_pictures.h"
#include "shell/main_menu.h"
#include "song/mod_import.h"
#include "song/picture_file.h"
#include "song/song_file.h"
#include "tools/qvpic/contrast.h"
#include "tools/qvpic/label_font.h"
#include "tools/qvpic/picture_layout.h"

namespace qv::test {
namespace {

using namespace qv::pictures;

// Decodes the two embedded pictures through emulated memory and compares their pixels and palette
// with the layout tables, colours and texts that the program and the picture tool use.
// decodePicture turns a file into a Decoded, and mainScreen and dialogSheet each keep one result
// for the whole run, so the expectations inside decodePicture are reported in whichever test asks
// for that picture first. The tests then read rectangles through expectFilled, expectButton and
// coloursIn. Rectangles given in screen coordinates for a dialog pass through onSheet before the
// sheet's pixels are read. The last tests cover text contrast, label clearance and the label font
// itself.
struct Decoded {
    std::vector<uint8_t> pixels;
    std::array<uint8_t, PICTURE_PALETTE_BYTES> palette{};
    // Rows are 320 bytes long, so (10, 2) is byte 650. There is no bounds check: callers must keep
    // x within 0..319 and y within 0..199.
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y * 320 + x)]; }
    // Three bytes per entry, in the order red, green, blue: entry 255 is bytes 765 to 767, the end
    // of the palette.
    Rgb rgb(uint8_t index) const { return Rgb{palette[index * 3u], palette[index * 3u + 1], palette[index * 3u + 2]}; }
};

// As start-up does it: the length from the header, the coded bytes into a
// 64 KiB buffer, then 64,000 bytes decoded from there.
Decoded decodePicture(std::span<const uint8_t> file) {
    // The segments are 0x1000 apart, which is 64 KiB, so a completely full coded buffer still ends
    // where the pixels begin.
    constexpr uint16_t CODED_SEGMENT = 0x2000;
    constexpr uint16_t PIXEL_SEGMENT = 0x3000;
    Decoded out;
    EXPECT_GT(file.size(), PICTURE_HEADER_BYTES + PICTURE_PALETTE_BYTES + FILE_TAG.size());
    // An EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value.
    // This plain return keeps the reads below from running past a file that is too short.
    if (file.size() <= PICTURE_HEADER_BYTES + PICTURE_PALETTE_BYTES + FILE_TAG.size()) return out;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 24), PICTURE_SIGNATURE);
    // The length is eight hexadecimal digits of text, not a binary number, hence the base 16.
    const uint32_t length = static_cast<uint32_t>(
        std::stoul(std::string(file.begin() + PICTURE_LENGTH_AT, file.begin() + PICTURE_LENGTH_AT + 8), nullptr, 16));
    // The stored length counts the coded pixels and the closing tag, but not the header or the
    // palette, so the three parts must add up to the file size.
    EXPECT_EQ(PICTURE_HEADER_BYTES + PICTURE_PALETTE_BYTES + length, file.size());
    EXPECT_EQ(std::string(file.end() - 11, file.end()), FILE_TAG);
    std::copy_n(file.begin() + PICTURE_HEADER_BYTES, PICTURE_PALETTE_BYTES, out.palette.begin());

    // The tag is part of the stored length but is not packet data; left in, it would be counted as
    // coded bytes and the check that every coded byte is used would fail.
    const uint32_t coded = length - static_cast<uint32_t>(FILE_TAG.size());
    EXPECT_LE(coded, 0x10000u) << "the coded pixels must fit the 64 KiB transfer buffer";
    platform::Machine machine;
    // The second condition holds the copy to 64 KiB even when the expectation above has already
    // failed, so an oversized file cannot spill into the pixel segment.
    for (uint32_t i = 0; i < coded && i < 0x10000; ++i) {
        machine.memory.write8(linearAddress(CODED_SEGMENT, 0) + i, file[PICTURE_HEADER_BYTES + PICTURE_PALETTE_BYTES + i]);
    }
    uint16_t in = 0, written = 0;
    // The count is passed as 16 bits, which 64,000 fits. The decoder finishes the packet that
    // reaches the count, so a last packet that is too long shows up as written being more than
    // 64,000.
    decodeRunLength(machine.memory, CODED_SEGMENT, in, PIXEL_SEGMENT, written, static_cast<uint16_t>(PICTURE_PIXELS));
    EXPECT_EQ(written, PICTURE_PIXELS) << "the packets end exactly at 64,000 bytes";
    EXPECT_EQ(in, coded) << "every coded byte is used";
    out.pixels.resize(PICTURE_PIXELS);
    for (uint32_t i = 0; i < PICTURE_PIXELS; ++i) out.pixels[i] = machine.memory.read8(linearAddress(PIXEL_SEGMENT, 0) + i);
    return out;
}

// The function-local static decodes on the first call and hands out the same object afterwards.
// Its address is therefore stable, and the tests use it to tell the two pictures apart.
const Decoded& mainScreen() {
    static const Decoded picture = decodePicture(embeddedMainPicture());
    return picture;
}
const Decoded& dialogSheet() {
    static const Decoded picture = decodePicture(embeddedDialogPicture());
    return picture;
}

// Counts the wrong pixels and makes one expectation, so a misplaced rectangle gives a single
// message instead of one for each pixel. right() and bottom() are the last column and row inside
// the rectangle, hence the <= in the loops.
void expectFilled(const Decoded& p, Rect r, uint8_t colour, const std::string& what) {
    int wrong = 0;
    for (int y = r.y; y <= r.bottom(); ++y) {
        for (int x = r.x; x <= r.right(); ++x) wrong += p.at(x, y) != colour;
    }
    EXPECT_EQ(wrong, 0) << what << " at " << r.x << "," << r.y << " is not all colour " << int(colour);
}

// A button face: its own colour inside, with edges and a label of other colours.
void expectButton(const Decoded& p, Rect r, const std::string& what) {
    std::set<uint8_t> colours;
    for (int y = r.y; y <= r.bottom(); ++y) {
        for (int x = r.x; x <= r.right(); ++x) colours.insert(p.at(x, y));
    }
    EXPECT_TRUE(colours.count(colour::BUTTON)) << what;
    EXPECT_GE(colours.size(), 3u) << what << ": a face, its edges and a mark";
    // The pixel just left of the rectangle, at half height, must not be face colour; if it were,
    // the drawn button would begin further left than the table says. The rectangle must have x of
    // at least 1.
    EXPECT_NE(p.at(r.x - 1, r.y + r.h / 2), colour::BUTTON) << what << " starts where the table says";
}

// Luma with the usual 299/587/114 weights, kept in whole numbers. They add up to 1,000, so black
// is 0 and white is 255,000; the thresholds in the highlight test are on this scale.
int brightness(Rgb c) { return 299 * c.r + 587 * c.g + 114 * c.b; }

TEST(Pictures, BothDecodeAsStartUpReadsThem) {
    EXPECT_EQ(mainScreen().pixels.size(), PICTURE_PIXELS);
    EXPECT_EQ(dialogSheet().pixels.size(), PICTURE_PIXELS);
    // The contrast test looks up sheet pixels in the main screen's palette, which is valid only
    // while both palettes are equal.
    EXPECT_EQ(mainScreen().palette, dialogSheet().palette);
}

TEST(Pictures, PaletteHasTheColoursTheScreensName) {
    const Decoded& p = mainScreen();
    // Entries 0 to 15 must match the shared table exactly, since the layout constants and the text
    // colours refer to them by index.
    for (uint8_t i = 0; i < 16; ++i) {
        const Rgb c = p.rgb(i);
        EXPECT_EQ((std::array{c.r, c.g, c.b}),
                  (std::array{FIXED_COLOURS[i].r, FIXED_COLOURS[i].g, FIXED_COLOURS[i].b}))
            << "entry " << int(i);
    }
    const Rgb pointer = p.rgb(255);
    EXPECT_EQ((std::array{pointer.r, pointer.g, pointer.b}), (std::array<uint8_t, 3>{252, 252, 252}));
    // The flash ramp: dark red, through orange, back to red.
    const Rgb first = p.rgb(16), peak = p.rgb(16 + RAMP_PEAK_AT), last = p.rgb(31);
    EXPECT_EQ((std::array{first.r, first.g, first.b}), (std::array<uint8_t, 3>{100, 0, 0}));
    EXPECT_EQ((std::array{peak.r, peak.g, peak.b}), (std::array<uint8_t, 3>{255, 100, 0}));
    EXPECT_EQ((std::array{last.r, last.g, last.b}), (std::array<uint8_t, 3>{180, 0, 0}));
}

TEST(Pictures, MainScreenFieldsAreColourTwo) {
    const Decoded& p = mainScreen();
    for (size_t r = 0; r < VALUE_ROWS; ++r) expectFilled(p, SONG_PANEL[r].valueCell, colour::FIELD, "value cell " + std::to_string(r));
    expectFilled(p, NAME_FIELD.text, colour::FIELD, "name row");
    // The contrast cases list the status line as written without a fill of its own, so its text
    // lands directly on these pixels.
    expectFilled(p, STATUS_FIELD.text, colour::FIELD, "status row");
    expectFilled(p, OCTAVE_FIELD.text, colour::FIELD, "octave field");
    expectFilled(p, ROW_NUMBER_COLUMN, colour::FIELD, "row numbers");
    for (int k = 0; k < VISIBLE_TRACKS; ++k) expectFilled(p, trackColumn(k), colour::FIELD, "track column");
}

TEST(Pictures, MainScreenButtonsSitInTheirRectanglesAndLightUpUnderTheHighlight) {
    const Decoded& p = mainScreen();
    for (int i = 0; i < MENU_DRAWN_BUTTONS; ++i) {
        // Unlabelled buttons are skipped here because expectButton wants at least three colours,
        // one of them for the mark. Their pixels are still gathered for the highlight check below.
        if (!MENU_LABELS[static_cast<size_t>(i)].empty()) expectButton(p, menuButtonRect(i), std::string(MENU_LABELS[static_cast<size_t>(i)]));
    }
    for (const Button& b : DEVICE_CELLS) expectButton(p, b.rect, std::string(b.label));
    // Every pixel of a button must change visibly under XOR 3: the face by
    // a lot, so a chosen device stands out at a glance.
    std::set<uint8_t> used;
    for (int i = 0; i < MENU_DRAWN_BUTTONS; ++i) {
        const Rect r = menuButtonRect(i);
        for (int y = r.y; y <= r.bottom(); ++y) {
            for (int x = r.x; x <= r.right(); ++x) used.insert(p.at(x, y));
        }
    }
    for (const uint8_t c : used) {
        // XOR 3 flips the two low bits, so colours swap in pairs within a group of four: 8 with
        // 11, 9 with 10. Each colour found on a menu button must differ from its partner by more
        // than 20,000 of 255,000.
        EXPECT_GT(std::abs(brightness(p.rgb(c)) - brightness(p.rgb(c ^ 3))), 20'000) << "colour " << int(c);
    }
    EXPECT_GT(std::abs(brightness(p.rgb(colour::BUTTON)) - brightness(p.rgb(colour::BUTTON ^ 3))), 80'000);
}

TEST(Pictures, EachIndicatorBarUsesOnlyItsOwnBlock) {
    const Decoded& p = mainScreen();
    // Blocks count from 1 because entries 0 to 15 are the fixed colours: bar 1 uses entries 16 to
    // 31, bar 2 uses 32 to 47.
    for (int k = 1; k <= INDICATOR_BLOCKS; ++k) {
        const Rect bar = indicatorBar(k);
        std::set<int> entries;
        for (int y = bar.y; y <= bar.bottom(); ++y) {
            for (int x = bar.x; x <= bar.right(); ++x) entries.insert(p.at(x, y));
        }
        // Sixteen different entries, with the lowest at 16k and the highest at 16k + 15, can only
        // be the whole block. The set is ordered, so begin and rbegin give those two ends.
        EXPECT_EQ(entries.size(), 16u) << "bar " << k;
        EXPECT_EQ(*entries.begin(), 16 * k) << "bar " << k;
        EXPECT_EQ(*entries.rbegin(), 16 * k + 15) << "bar " << k;
        // The foot keeps its colour longest as a flash decays.
        EXPECT_EQ(p.at(bar.x, bar.bottom()), 16 * k);
        EXPECT_EQ(p.at(bar.x, bar.y), 16 * k + 15);
    }
    // Nothing else may use the indicator colours, or it would flash with
    // them; the dialog sheet's pixels land on the screen as they are.
    for (const Decoded* picture : {&mainScreen(), &dialogSheet()}) {
        int strays = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const uint8_t c = picture->at(x, y);
                bool inBar = false;
                // The condition on the picture keeps this loop from running for the dialog sheet.
                // The sheet has no bars, so there a pixel of colour 16 to 239 always counts as a
                // stray.
                for (int k = 1; k <= INDICATOR_BLOCKS && picture == &mainScreen(); ++k) inBar |= indicatorBar(k).contains(x, y);
                strays += (c >= 16 && c <= 239 && !inBar);
            }
        }
        EXPECT_EQ(strays, 0) << (picture == &mainScreen() ? "main screen" : "dialog sheet");
    }
}

TEST(Pictures, DialogSheetHoldsEachDialogWhereItIsCopiedFrom) {
    const Decoded& p = dialogSheet();
    // File box.
    auto file = [](Rect r) { return onSheet(r, FILE_BOX_SHEET, FILE_BOX_SCREEN); };
    // The file box constants are screen positions. onSheet moves them by way of the box's two
    // rectangles to where the same part lies on the sheet.
    expectFilled(p, file(FILE_PATTERN_FIELD), colour::FIELD, "file pattern field");
    expectFilled(p, file(FILE_LIST_AREA), colour::FIELD, "file list");
    expectFilled(p, file(FILE_NAME_FIELD), colour::FIELD, "file name field");
    expectButton(p, file(FILE_OK), "file OK");
    expectButton(p, file(FILE_CANCEL), "file CANCEL");
    expectButton(p, file(FILE_SCROLL_DOWN), "scroll down");
    // Message box.
    auto message = [](Rect r) { return onSheet(r, MESSAGE_BOX_SHEET, MESSAGE_BOX_SCREEN); };
    expectButton(p, message(MESSAGE_OK), "message OK");
    expectButton(p, message(MESSAGE_CANCEL), "message CANCEL");
    // Configuration panel: 199 x 32 from (119, 81), its outline on its edges.
    auto config = [](Rect r) { return onSheet(r, CONFIG_PANEL_SHEET, CONFIG_PANEL_SCREEN); };
    EXPECT_EQ(CONFIG_PANEL_SHEET.x, 119);
    EXPECT_EQ(CONFIG_PANEL_SHEET.y, 81);
    EXPECT_EQ(CONFIG_PANEL_SHEET.w, 199);
    EXPECT_EQ(CONFIG_PANEL_SHEET.h, 32);
    // The four corners follow from the size: 119 + 199 - 1 = 317 and 81 + 32 - 1 = 112.
    for (const auto& [x, y] : {std::pair{119, 81}, std::pair{317, 81}, std::pair{119, 112}, std::pair{317, 112}}) {
        EXPECT_EQ(p.at(x, y), colour::BLACK) << x << "," << y;
    }
    // One pixel diagonally inside two opposite corners the black has ended, so a thicker outline
    // or a panel shifted by a pixel is noticed.
    EXPECT_NE(p.at(120, 82), colour::BLACK);
    EXPECT_NE(p.at(316, 111), colour::BLACK);
    for (const Rect& b : CONFIG_BUTTONS) expectButton(p, config(b), "config button");
    expectFilled(p, config(CONFIG_PORT_VALUE), colour::FIELD, "port value");
    expectFilled(p, config(CONFIG_SPEED_VALUE), colour::FIELD, "speed value");
    // Instrument panel and the EXIT button the about screen shares.
    expectButton(p, EXIT_BUTTON, "EXIT");
    expectButton(p, FM_SWITCH, "FM switch");
    expectButton(p, TEST_BUTTON, "TEST");
    // These rectangles are used without onSheet, as they are already sheet positions. Every
    // parameter row needs a clear value field and both of its buttons.
    for (const auto* rows : {&LEFT_PARAMETERS, &RIGHT_PARAMETERS}) {
        for (const ParameterRow& row : *rows) {
            expectFilled(p, row.value, colour::FIELD, std::string(row.label));
            expectButton(p, row.increase, std::string(row.label) + " +");
            expectButton(p, row.decrease, std::string(row.label) + " -");
        }
    }
}

// ------------------------------------------------------------ legibility

std::set<uint8_t> coloursIn(const Decoded& p, Rect r) {
    std::set<uint8_t> colours;
    for (int y = r.y; y <= r.bottom(); ++y) {
        for (int x = r.x; x <= r.right(); ++x) colours.insert(p.at(x, y));
    }
    return colours;
}

TEST(Contrast, RatiosAreTheRelativeLuminanceOnes) {
    struct Case {
        Rgb a, b;
        double ratio;
    };
    // Grey 117 (#757575, 4.61 : 1 on white) survives the DAC as it is.
    const Case cases[] = {
        {{255, 255, 255}, {0, 0, 0}, 21.0},
        {{0, 0, 0}, {255, 255, 255}, 21.0},
        {{117, 117, 117}, {255, 255, 255}, 4.61},
        {{255, 0, 0}, {255, 0, 0}, 1.0},
    };
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance. White on black gives
    // 1.05 / 0.05 = 21 in either order, and equal colours give 1.
    for (const Case& c : cases) EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.01);
}

// Every text the program writes on a picture or on a fill of its own, in
// its colour: it must read at 4.5 : 1 on every pixel it may land on.
TEST(Contrast, EveryTextTheProgramWritesStandsOutFromItsGround) {
    const Decoded& screen = mainScreen();
    const Decoded& sheet = dialogSheet();
    auto field = [](Rect r) { return r; };
    auto file = [](Rect r) { return onSheet(r, FILE_BOX_SHEET, FILE_BOX_SCREEN); };
    auto message = [](Rect r) { return onSheet(r, MESSAGE_BOX_SHEET, MESSAGE_BOX_SCREEN); };
    auto config = [](Rect r) { return onSheet(r, CONFIG_PANEL_SHEET, CONFIG_PANEL_SCREEN); };
    struct Case {
        std::string what;
        uint8_t ink;
        const Decoded* picture;  // the ground: this picture's pixels in `ground`,
        Rect ground;
        // A fill of 0 or more makes the picture and ground irrelevant, because the program has
        // painted over them before the text arrives.
        int fill;  // or, when not -1, the colour the program clears to first
    };
    std::vector<Case> cases = {
        {"status line", STATUS_COLOUR, &screen, field(STATUS_FIELD.text), -1},
        {"song panel value", PANEL_VALUE_COLOUR, &screen, field(SONG_PANEL[0].valueCell), FIELD_COLOUR},
        {"name field", NAME_COLOUR, &screen, field(NAME_FIELD.text), FIELD_COLOUR},
        {"octave", NAME_COLOUR, &screen, field(OCTAVE_FIELD.text), FIELD_COLOUR},
        {"pattern grid", 12, &screen, field(trackColumn(0)), 2},
        {"row numbers", 12, &screen, field(ROW_NUMBER_COLUMN), 2},
        {"file pattern", 3, &sheet, file(FILE_PATTERN_FIELD), 2},
        {"file list: files", 12, &sheet, file(FILE_LIST_AREA), -1},
        {"file list: folders", 1, &sheet, file(FILE_LIST_AREA), -1},
        {"file name", 12, &sheet, file(FILE_NAME_FIELD), 2},
        {"config labels", 3, &sheet, config(Rect{CONFIG_PORT_LABEL.x, CONFIG_PORT_LABEL.y, 23, 5}), -1},
        {"config values", 12, &sheet, config(CONFIG_PORT_VALUE), 2},
        {"instrument values", 12, &sheet, LEFT_PARAMETERS[0].value, 2},
        {"message title", 12, &sheet, message(span(103, 222, 65, 69)), -1},
        {"message lines", 12, &sheet, message(span(103, 222, 75, 120)), -1},
    };
    for (const AboutLine& line : qv::ABOUT_LINES) {
        // The empty rectangle is never read, since a fill of 2 is given.
        cases.push_back({"about: " + std::string(line.text), line.colour, &screen, Rect{}, 2});
    }
    for (const Case& c : cases) {
        // With a fill there is one ground to test; without one, every colour present in the
        // rectangle is tested, so a single badly matched pixel is enough to fail the case.
        const std::set<uint8_t> grounds = c.fill >= 0 ? std::set<uint8_t>{static_cast<uint8_t>(c.fill)}
                                                      : coloursIn(*c.picture, c.ground);
        for (const uint8_t g : grounds) {
            EXPECT_GE(contrastRatio(screen.rgb(c.ink), screen.rgb(g)), MINIMUM_TEXT_CONTRAST)
                << c.what << ": colour " << int(c.ink) << " on " << int(g);
        }
    }
}

// The program centres a title and 15-sign lines at width 2 on x 163, the
// title at y 65 and the lines around y 97; the box must leave those rows
// of x 103..222 to them, one colour each.
TEST(Pictures, MessageBoxLeavesTheTextRowsClear) {
    const Decoded& p = dialogSheet();
    struct Message {
        std::string_view title, text;
    };
    const Message messages[] = {
        {QUIT_TITLE, QUIT_QUESTION},
        {MOD_REFUSED_TITLE, MOD_REFUSED_BOX_TEXT},
        {MEMORY_FAILURE_TITLE, MEMORY_FAILURE_TEXT},
    };
    auto rowsClear = [&](int y, std::string_view text) {
        // The text is five pixel rows high, y to y + 4. A failed ASSERT leaves only this lambda,
        // so the remaining lines and messages are still checked.
        ASSERT_TRUE(MESSAGE_TEXT_BAND.contains(103, y) && MESSAGE_TEXT_BAND.contains(222, y + 4)) << text;
        const Rect band = onSheet(span(103, 222, static_cast<int16_t>(y), static_cast<int16_t>(y + 4)), MESSAGE_BOX_SHEET,
                                  MESSAGE_BOX_SCREEN);
        EXPECT_EQ(coloursIn(p, band).size(), 1u) << "'" << text << "' at y " << y;
    };
    for (const Message& m : messages) {
        rowsClear(MESSAGE_TITLE_Y, m.title);
        // Adding 7 before dividing by 15 rounds to the nearest whole line: 30 signs give 37 / 15 =
        // 2, and 38 signs give 45 / 15 = 3.
        const size_t lines = (m.text.size() + 7) / 15;
        // Lines are 6 rows apart and the block is centred by starting 3 rows higher for each line.
        // Two lines start at y 91 and 97, three at 88, 94 and 100.
        for (size_t i = 0; i < lines; ++i) rowsClear(97 - 3 * static_cast<int>(lines) + 6 * static_cast<int>(i), m.text);
    }
}

// No label pixel touches its button's edge: all eight neighbours of each
// are face or label.
TEST(Pictures, ButtonLabelsStayClearOfTheirFrames) {
    std::vector<std::pair<const Decoded*, Button>> buttons;
    for (int i = 0; i < MENU_DRAWN_BUTTONS; ++i) {
        buttons.push_back({&mainScreen(), {MENU_LABELS[static_cast<size_t>(i)], menuButtonRect(i)}});
    }
    for (const Button& b : DEVICE_CELLS) buttons.push_back({&mainScreen(), b});
    auto file = [](Rect r) { return onSheet(r, FILE_BOX_SHEET, FILE_BOX_SCREEN); };
    auto message = [](Rect r) { return onSheet(r, MESSAGE_BOX_SHEET, MESSAGE_BOX_SCREEN); };
    // The dialog buttons are gathered with their rectangles already in sheet positions, because
    // the loop below reads pixels from the picture directly.
    for (const Button& b : {Button{"file OK", file(FILE_OK)}, Button{"file CANCEL", file(FILE_CANCEL)},
                            Button{"message OK", message(MESSAGE_OK)}, Button{"message CANCEL", message(MESSAGE_CANCEL)},
                            Button{"EXIT", EXIT_BUTTON_GRAPHIC}, Button{"FM switch", FM_SWITCH},
                            Button{"TEST", TEST_BUTTON}}) {
        buttons.push_back({&dialogSheet(), b});
    }
    for (const auto& [picture, b] : buttons) {
        int ink = 0, touching = 0;
        for (int y = b.rect.y; y <= b.rect.bottom(); ++y) {
            for (int x = b.rect.x; x <= b.rect.right(); ++x) {
                if (picture->at(x, y) != colour::BUTTON_TEXT) continue;
                ++ink;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        // The 3 x 3 square includes the label pixel itself, which never counts as
                        // touching. For a label pixel on the rectangle's border the square reaches
                        // one pixel outside, so the button must not lie at the picture's edge.
                        const uint8_t n = picture->at(x + dx, y + dy);
                        touching += n != colour::BUTTON && n != colour::BUTTON_TEXT;
                    }
                }
            }
        }
        EXPECT_EQ(touching, 0) << b.label;
        // Works both ways: a labelled button must show label pixels, and an unlabelled one must
        // show none. Without it, a missing label would pass the touching check with a count of 0.
        EXPECT_EQ(ink > 0, !b.label.empty()) << b.label;
    }
}

// Signs that read alike in a small font differ here by at least so many
// pixels (a wider glyph's extra columns count as differing); the ones a
// 3x5 font gets wrong by most.
TEST(LabelFont, LookAlikeSignsDiffer) {
    struct Pair {
        char a, b;
        int least;
    };
    const Pair pairs[] = {
        {'Q', '9', 4}, {'Q', 'O', 4}, {'B', '8', 3}, {'O', '0', 4}, {'I', '1', 3}, {'Z', '2', 3},
        {'D', '0', 2}, {'B', 'R', 2}, {'S', '5', 2}, {'G', '6', 2}, {'A', 'N', 2}, {'M', 'N', 2},
        {'H', 'M', 2}, {'U', 'V', 2}, {'7', 'T', 2},
    };
    for (const Pair& p : pairs) {
        const LabelGlyph* ga = labelGlyph(p.a);
        const LabelGlyph* gb = labelGlyph(p.b);
        // Both signs must exist in the font. The ASSERT ends the test before a null glyph could be
        // read.
        ASSERT_TRUE(ga && gb) << p.a << p.b;
        int differing = 0;
        for (int row = 0; row < LABEL_ROWS; ++row) {
            for (int column = 0; column < std::max(ga->width(), gb->width()); ++column) {
                // The width test comes first, so ink is never asked for a column the narrower
                // glyph lacks; such columns count as blank. With widths 3 and 5, columns 3 and 4
                // differ wherever the wider glyph has ink.
                const bool inkA = column < ga->width() && ga->ink(column, row);
                const bool inkB = column < gb->width() && gb->ink(column, row);
                differing += inkA != inkB;
            }
        }
        EXPECT_GE(differing, p.least) << p.a << " and " << p.b;
    }
    for (const LabelGlyph& g : LABEL_FONT) {
        // Each row's text must be as long as the glyph is wide, or the column loop above would
        // compare rows of uneven length.
        for (const std::string_view row : g.rows) EXPECT_EQ(static_cast<int>(row.size()), g.width()) << g.code;
    }
}

}  // namespace
}  // namespace qv::test
