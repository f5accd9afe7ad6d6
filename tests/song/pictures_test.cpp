// The two pictures built into the tracker: they decode as start-up reads
// them, and they hold what the screens rely on where they rely on it.

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "arena/flat_memory.h"
#include "platform/machine.h"
#include "shell/embedded_pictures.h"
#include "song/picture_file.h"
#include "song/song_file.h"
#include "tools/qvpic/picture_layout.h"

namespace qv::test {
namespace {

using namespace qv::pictures;

struct Decoded {
    std::vector<uint8_t> pixels;
    std::array<uint8_t, PICTURE_PALETTE_BYTES> palette{};
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y * 320 + x)]; }
    Rgb rgb(uint8_t index) const { return Rgb{palette[index * 3u], palette[index * 3u + 1], palette[index * 3u + 2]}; }
};

// As start-up does it: the length from the header, the coded bytes into a
// 64 KiB buffer, then 64,000 bytes decoded from there.
Decoded decodePicture(std::span<const uint8_t> file) {
    constexpr uint16_t CODED_SEGMENT = 0x2000;
    constexpr uint16_t PIXEL_SEGMENT = 0x3000;
    Decoded out;
    EXPECT_GT(file.size(), PICTURE_HEADER_BYTES + PICTURE_PALETTE_BYTES + FILE_TAG.size());
    if (file.size() <= PICTURE_HEADER_BYTES + PICTURE_PALETTE_BYTES + FILE_TAG.size()) return out;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 24), PICTURE_SIGNATURE);
    const uint32_t length = static_cast<uint32_t>(
        std::stoul(std::string(file.begin() + PICTURE_LENGTH_AT, file.begin() + PICTURE_LENGTH_AT + 8), nullptr, 16));
    EXPECT_EQ(PICTURE_HEADER_BYTES + PICTURE_PALETTE_BYTES + length, file.size());
    EXPECT_EQ(std::string(file.end() - 11, file.end()), FILE_TAG);
    std::copy_n(file.begin() + PICTURE_HEADER_BYTES, PICTURE_PALETTE_BYTES, out.palette.begin());

    const uint32_t coded = length - static_cast<uint32_t>(FILE_TAG.size());
    EXPECT_LE(coded, 0x10000u) << "the coded pixels must fit the 64 KiB transfer buffer";
    platform::Machine machine;
    for (uint32_t i = 0; i < coded && i < 0x10000; ++i) {
        machine.memory.write8(linearAddress(CODED_SEGMENT, 0) + i, file[PICTURE_HEADER_BYTES + PICTURE_PALETTE_BYTES + i]);
    }
    uint16_t in = 0, written = 0;
    decodeRunLength(machine.memory, CODED_SEGMENT, in, PIXEL_SEGMENT, written, static_cast<uint16_t>(PICTURE_PIXELS));
    EXPECT_EQ(written, PICTURE_PIXELS) << "the packets end exactly at 64,000 bytes";
    EXPECT_EQ(in, coded) << "every coded byte is used";
    out.pixels.resize(PICTURE_PIXELS);
    for (uint32_t i = 0; i < PICTURE_PIXELS; ++i) out.pixels[i] = machine.memory.read8(linearAddress(PIXEL_SEGMENT, 0) + i);
    return out;
}

const Decoded& mainScreen() {
    static const Decoded picture = decodePicture(embeddedMainPicture());
    return picture;
}
const Decoded& dialogSheet() {
    static const Decoded picture = decodePicture(embeddedDialogPicture());
    return picture;
}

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
    EXPECT_NE(p.at(r.x - 1, r.y + r.h / 2), colour::BUTTON) << what << " starts where the table says";
}

int brightness(Rgb c) { return 299 * c.r + 587 * c.g + 114 * c.b; }

TEST(Pictures, BothDecodeAsStartUpReadsThem) {
    EXPECT_EQ(mainScreen().pixels.size(), PICTURE_PIXELS);
    EXPECT_EQ(dialogSheet().pixels.size(), PICTURE_PIXELS);
    EXPECT_EQ(mainScreen().palette, dialogSheet().palette);
}

TEST(Pictures, PaletteHasTheColoursTheScreensName) {
    const Decoded& p = mainScreen();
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
    expectFilled(p, STATUS_FIELD.text, colour::FIELD, "status row");
    expectFilled(p, OCTAVE_FIELD.text, colour::FIELD, "octave field");
    expectFilled(p, ROW_NUMBER_COLUMN, colour::FIELD, "row numbers");
    for (int k = 0; k < VISIBLE_TRACKS; ++k) expectFilled(p, trackColumn(k), colour::FIELD, "track column");
}

TEST(Pictures, MainScreenButtonsSitInTheirRectanglesAndLightUpUnderTheHighlight) {
    const Decoded& p = mainScreen();
    for (int i = 0; i < MENU_DRAWN_BUTTONS; ++i) {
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
        EXPECT_GT(std::abs(brightness(p.rgb(c)) - brightness(p.rgb(c ^ 3))), 20'000) << "colour " << int(c);
    }
    EXPECT_GT(std::abs(brightness(p.rgb(colour::BUTTON)) - brightness(p.rgb(colour::BUTTON ^ 3))), 80'000);
}

TEST(Pictures, EachIndicatorBarUsesOnlyItsOwnBlock) {
    const Decoded& p = mainScreen();
    for (int k = 1; k <= INDICATOR_BLOCKS; ++k) {
        const Rect bar = indicatorBar(k);
        std::set<int> entries;
        for (int y = bar.y; y <= bar.bottom(); ++y) {
            for (int x = bar.x; x <= bar.right(); ++x) entries.insert(p.at(x, y));
        }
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
    for (const auto& [x, y] : {std::pair{119, 81}, std::pair{317, 81}, std::pair{119, 112}, std::pair{317, 112}}) {
        EXPECT_EQ(p.at(x, y), colour::BLACK) << x << "," << y;
    }
    EXPECT_NE(p.at(120, 82), colour::BLACK);
    EXPECT_NE(p.at(316, 111), colour::BLACK);
    for (const Rect& b : CONFIG_BUTTONS) expectButton(p, config(b), "config button");
    expectFilled(p, config(CONFIG_PORT_VALUE), colour::FIELD, "port value");
    expectFilled(p, config(CONFIG_SPEED_VALUE), colour::FIELD, "speed value");
    // Instrument panel and the EXIT button the about screen shares.
    expectButton(p, EXIT_BUTTON, "EXIT");
    expectButton(p, FM_SWITCH, "FM switch");
    expectButton(p, TEST_BUTTON, "TEST");
    for (const auto* rows : {&LEFT_PARAMETERS, &RIGHT_PARAMETERS}) {
        for (const ParameterRow& row : *rows) {
            expectFilled(p, row.value, colour::FIELD, std::string(row.label));
            expectButton(p, row.increase, std::string(row.label) + " +");
            expectButton(p, row.decrease, std::string(row.label) + " -");
        }
    }
}

}  // namespace
}  // namespace qv::test
