#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/machine.h"
#include "screen/image.h"
#include "support/scripted_host.h"
#include "tests/screen/image_probe.h"

namespace qv {
namespace {

using test::paintPattern;
using test::patternByte;
using test::snapshot;

bool inside(uint32_t offset, uint16_t x0, uint16_t y0, uint16_t w, uint16_t h) {
    const uint32_t x = offset % SCREEN_PITCH, y = offset / SCREEN_PITCH;
    return x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
}

class ScreenRect : public ::testing::Test {
protected:
    void SetUp() override {
        for (Image image : {FRAME_BUFFER, BACKGROUND_IMAGE, SPRITE_SHEET}) paintPattern(memory, image);
    }
    platform::Memory memory;
};

TEST_F(ScreenRect, FillAndXorTouchExactlyTheRectangleOfEachImage) {
    for (Image image : {FRAME_BUFFER, BACKGROUND_IMAGE, SPRITE_SHEET}) {
        SCOPED_TRACE(image.base);
        const auto before = snapshot(memory, image);
        fillRect(memory, image, pixelOffset(5, 7), 10, 3, SCREEN_PITCH, 2);
        auto after = snapshot(memory, image);
        for (uint32_t i = 0; i < IMAGE_BYTES; ++i)
            ASSERT_EQ(after[i], inside(i, 5, 7, 10, 3) ? 2 : before[i]) << "offset " << i;

        xorFillRect(memory, image, pixelOffset(300, 190), 20, 10, SCREEN_PITCH, 3);
        after = snapshot(memory, image);
        for (uint32_t i = 0; i < IMAGE_BYTES; ++i) {
            const uint8_t expected = inside(i, 5, 7, 10, 3) ? 2 : before[i];
            ASSERT_EQ(after[i], inside(i, 300, 190, 20, 10) ? expected ^ 3 : expected) << "offset " << i;
        }
    }
}

TEST_F(ScreenRect, XorTwiceAndSaveThenRestoreGiveThePixelsBackExactly) {
    const auto original = snapshot(memory, FRAME_BUFFER);
    xorFillRect(memory, FRAME_BUFFER, pixelOffset(17, 3), 33, 21, SCREEN_PITCH, 0xA5);
    EXPECT_NE(snapshot(memory, FRAME_BUFFER), original);
    xorFillRect(memory, FRAME_BUFFER, pixelOffset(17, 3), 33, 21, SCREEN_PITCH, 0xA5);
    EXPECT_EQ(snapshot(memory, FRAME_BUFFER), original);

    // The block is packed: row r of the rectangle sits at r x width.
    const Image block = packedBlock(0x50000, 40 * 30);
    saveRect(memory, FRAME_BUFFER, pixelOffset(100, 50), block, 0, 40, 30, SCREEN_PITCH);
    for (uint32_t r = 0; r < 30; ++r)
        for (uint32_t c = 0; c < 40; ++c)
            ASSERT_EQ(memory.read8(block.base + r * 40 + c), patternByte(pixelOffset(100 + c, 50 + r)));
    fillRect(memory, FRAME_BUFFER, pixelOffset(90, 40), 80, 60, SCREEN_PITCH, 12);
    xorFillRect(memory, FRAME_BUFFER, pixelOffset(95, 45), 50, 50, SCREEN_PITCH, 3);
    fillRect(memory, FRAME_BUFFER, pixelOffset(90, 40), 80, 60, SCREEN_PITCH, 0);
    // Put back only what was saved, then the rest of the scribble.
    restoreRect(memory, block, 0, FRAME_BUFFER, pixelOffset(100, 50), 40, 30, SCREEN_PITCH);
    const auto restored = snapshot(memory, FRAME_BUFFER);
    for (uint32_t i = 0; i < IMAGE_BYTES; ++i) {
        const uint8_t expected = inside(i, 100, 50, 40, 30) ? original[i] : inside(i, 90, 40, 80, 60) ? 0 : original[i];
        ASSERT_EQ(restored[i], expected) << "offset " << i;
    }
}

TEST_F(ScreenRect, OrLaysTheBlockOverThePixels) {
    // A 3x2 pointer mask: 255 where drawn, 0 elsewhere; then a block of mixed bits.
    const Image block = packedBlock(0x50000, 6);
    const uint8_t mask[6] = {255, 0, 255, 0, 255, 0};
    for (uint32_t i = 0; i < 6; ++i) memory.write8(block.base + i, mask[i]);
    const auto before = snapshot(memory, FRAME_BUFFER);
    orRect(memory, block, 0, FRAME_BUFFER, pixelOffset(318, 198), 2, 3, SCREEN_PITCH);
    // Width 2, so the block's rows are 2 bytes: (255, 0), (255, 0), (255, 0).
    for (uint32_t r = 0; r < 2; ++r) {
        EXPECT_EQ(memory.read8(FRAME_BUFFER.base + pixelOffset(318, 198 + r)), 255);
        EXPECT_EQ(memory.read8(FRAME_BUFFER.base + pixelOffset(319, 198 + r)), before[pixelOffset(319, 198 + r)]);
    }

    memory.write8(block.base, 0xF0);
    memory.write8(FRAME_BUFFER.base + pixelOffset(0, 0), 0x0C);
    orRect(memory, block, 0, FRAME_BUFFER, 0, 1, 1, SCREEN_PITCH);
    EXPECT_EQ(memory.read8(FRAME_BUFFER.base), 0xFC);
}

TEST_F(ScreenRect, CopyBetweenImagesMovesTheRectangleUnchanged) {
    const auto sheet = snapshot(memory, SPRITE_SHEET);
    copyRect(memory, SPRITE_SHEET, pixelOffset(10, 20), FRAME_BUFFER, pixelOffset(200, 150), 120, 50, SCREEN_PITCH);
    const auto screen = snapshot(memory, FRAME_BUFFER);
    for (uint32_t r = 0; r < 50; ++r)
        for (uint32_t c = 0; c < 120; ++c)
            ASSERT_EQ(screen[pixelOffset(200 + c, 150 + r)], sheet[pixelOffset(10 + c, 20 + r)]) << c << "," << r;
    EXPECT_EQ(screen[pixelOffset(199, 150)], patternByte(pixelOffset(199, 150)));
    EXPECT_EQ(screen[pixelOffset(200, 149)], patternByte(pixelOffset(200, 149)));
}

// Within one image the copy runs row by row from the top and each row from
// the left, so a destination below or right of its source repeats what it
// has already written, and one above or left is a plain shift.
TEST_F(ScreenRect, OverlappingCopyWithinAnImageRunsForwards) {
    struct Case {
        const char* name;
        uint16_t dx, dy;  // destination = source + (dx, dy), source at (50, 50)
        int sign;         // +1 destination after source, -1 before
        bool smears;
    };
    const Case cases[] = {
        {"one row down", 0, 1, +1, true},
        {"one pixel right", 1, 0, +1, true},
        {"one row up", 0, 1, -1, false},
        {"one pixel left", 1, 0, -1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        paintPattern(memory, FRAME_BUFFER);
        const uint16_t sx = 50, sy = 50, w = 4, h = 3;
        const uint16_t dx = static_cast<uint16_t>(sx + k.sign * k.dx), dy = static_cast<uint16_t>(sy + k.sign * k.dy);
        copyRect(memory, FRAME_BUFFER, pixelOffset(sx, sy), FRAME_BUFFER, pixelOffset(dx, dy), w, h, SCREEN_PITCH);
        for (uint16_t r = 0; r < h; ++r)
            for (uint16_t c = 0; c < w; ++c) {
                // A smearing copy keeps reading the first row (down) or the first column (right).
                const uint16_t fromX = k.smears && k.dx ? sx : static_cast<uint16_t>(sx + c);
                const uint16_t fromY = k.smears && k.dy ? sy : static_cast<uint16_t>(sy + r);
                ASSERT_EQ(memory.read8(FRAME_BUFFER.base + pixelOffset(dx + c, dy + r)),
                          patternByte(pixelOffset(fromX, fromY)))
                    << "pixel " << c << "," << r;
            }
    }
}

TEST_F(ScreenRect, RectanglesStayInsideTheirImageOrBlock) {
    // A rectangle running off the end of the frame buffer, or of the
    // background image into the bytes before the sprite sheet, is cut there.
    const uint32_t lastRow = pixelOffset(0, SCREEN_HEIGHT - 1);
    fillRect(memory, FRAME_BUFFER, lastRow + 310, 20, 3, SCREEN_PITCH, 9);
    EXPECT_EQ(memory.read8(FRAME_BUFFER.base + IMAGE_BYTES - 1), 9);
    EXPECT_EQ(memory.read8(FRAME_BUFFER.base + lastRow + 309), patternByte(lastRow + 309));
    for (uint32_t i = IMAGE_BYTES; i < 0x10000; ++i) ASSERT_EQ(memory.read8(FRAME_BUFFER.base + i), 0) << i;

    xorFillRect(memory, BACKGROUND_IMAGE, lastRow, 320, 2, SCREEN_PITCH, 0xFF);
    copyRect(memory, SPRITE_SHEET, 0, BACKGROUND_IMAGE, lastRow, 320, 5, SCREEN_PITCH);
    restoreRect(memory, SPRITE_SHEET, 0, BACKGROUND_IMAGE, IMAGE_BYTES - 8, 16, 2, SCREEN_PITCH);
    orRect(memory, SPRITE_SHEET, 0, BACKGROUND_IMAGE, IMAGE_BYTES - 1, 16, 16, SCREEN_PITCH);
    for (uint32_t i = IMAGE_BYTES; i < 0x10000; ++i) ASSERT_EQ(memory.read8(BACKGROUND_IMAGE.base + i), 0) << i;
    EXPECT_EQ(snapshot(memory, SPRITE_SHEET)[0], patternByte(0)) << "the sheet itself untouched";

    // A packed block is as long as its owner made it.
    const Image block = packedBlock(0x50000, 10);
    saveRect(memory, FRAME_BUFFER, 0, block, 0, 4, 4, SCREEN_PITCH);
    EXPECT_EQ(memory.read8(block.base + 9), patternByte(pixelOffset(1, 2)));
    EXPECT_EQ(memory.read8(block.base + 10), 0);

    // No width or no height: nothing at all.
    const auto screen = snapshot(memory, FRAME_BUFFER);
    fillRect(memory, FRAME_BUFFER, 0, 0, 200, SCREEN_PITCH, 1);
    fillRect(memory, FRAME_BUFFER, 0, 320, 0, SCREEN_PITCH, 1);
    EXPECT_EQ(snapshot(memory, FRAME_BUFFER), screen);
}

TEST(ScreenRetrace, WaitsOneFrameOnTheVirtualMachineAndLetsABackEndPresent) {
    platform::Machine machine;
    const uint64_t start = machine.clock.now();
    waitVerticalRetrace(machine);
    const uint64_t first = machine.clock.now();
    EXPECT_EQ(first, platform::nextFrameBoundary(start));
    waitVerticalRetrace(machine);
    EXPECT_EQ(machine.clock.now(), platform::nextFrameBoundary(first));

    // A back end that only counts what it is asked to present.
    test::ScriptedHost driver(machine);
    driver.idleClocks = 0;
    driver.retraceClocks = 0;
    waitVerticalRetrace(machine);
    EXPECT_EQ(driver.frames, 1);
}

}  // namespace
}  // namespace qv
