// The picture format's run-length code and file layout.

#include <gtest/gtest.h>

#include <random>

#include "arena/flat_memory.h"
#include "song/picture_file.h"
#include "support/tracker.h"

namespace qv::test {
namespace {

// Checks decodeRunLength and encodeRunLength against hand-written packets and a full picture, then
// the layout that writePictureFile gives a file. The run-length tests go through decode, which
// puts coded bytes into emulated memory at one segment and reads the result back from another. The
// segments are 0x1000 apart, so 64 KiB of offsets at SRC ends where DST begins.
constexpr uint16_t SRC = 0x5000;
constexpr uint16_t DST = 0x6000;

std::vector<uint8_t> decode(platform::Memory& m, const std::vector<uint8_t>& coded, uint16_t count,
                            uint16_t* consumed = nullptr) {
    for (size_t i = 0; i < coded.size(); ++i) m.write8(linearAddress(SRC, uint16_t(i)), coded[i]);
    uint16_t in = 0, out = 0;
    decodeRunLength(m, SRC, in, DST, out, count);
    if (consumed) *consumed = in;
    // Sized by the bytes written, not by count, so a packet that runs past the count shows in the
    // result.
    std::vector<uint8_t> bytes(out);
    for (uint16_t i = 0; i < out; ++i) bytes[i] = m.read8(linearAddress(DST, i));
    return bytes;
}

TEST(PictureCode, PacketsDecodeAsRunsAndLiterals) {
    platform::Machine machine;
    platform::Memory& m = machine.memory;
    // 0x05 gives 5 + 1 = 6 copies of 0x41; 0x81 has its top bit set, so 1 + 1 = 2 literals follow.
    EXPECT_EQ(decode(m, {0x05, 0x41, 0x81, 0x42, 0x43}, 8),
              (std::vector<uint8_t>{0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x42, 0x43}));
    EXPECT_EQ(decode(m, {0x7F, 0x07}, 128), std::vector<uint8_t>(128, 0x07));
    std::vector<uint8_t> literals = {0xFF};
    for (int i = 0; i < 128; ++i) literals.push_back(uint8_t(i));
    const auto copied = decode(m, literals, 128);
    ASSERT_EQ(copied.size(), 128u);
    EXPECT_EQ(copied[127], 127);
}

TEST(PictureCode, StopsAfterThePacketThatReachesTheCountAndCanResume) {
    platform::Machine machine;
    platform::Memory& m = machine.memory;
    uint16_t consumed = 0;
    // Wanting 3 bytes: the 6-byte run is written whole, the literals wait.
    EXPECT_EQ(decode(m, {0x05, 0x41, 0x81, 0x42, 0x43}, 3, &consumed).size(), 6u);
    EXPECT_EQ(consumed, 2);
}

TEST(PictureCode, EncoderRoundTripsAndEndsExactly) {
    platform::Machine machine;
    std::mt19937 rng(7);
    std::vector<uint8_t> pixels(PICTURE_PIXELS);
    // Blocks of 500 noisy pixels alternate with 1,000 from a slow ramp, so both packet kinds are
    // needed.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i / 500) % 3 == 0 ? uint8_t(rng() % 4) : uint8_t(i / 977);
    const auto coded = encodeRunLength(pixels);
    EXPECT_LT(coded.size(), pixels.size());
    EXPECT_EQ(decode(machine.memory, coded, uint16_t(PICTURE_PIXELS)), pixels);
}

TEST(PictureFile, HeaderCarriesTheLengthOfPixelsAndTag) {
    std::array<uint8_t, PICTURE_PIXELS> pixels{};
    std::array<uint8_t, PICTURE_PALETTE_BYTES> palette{};
    palette[3] = 0xFC;
    const auto file = writePictureFile(pixels, palette);
    const std::string header(file.begin(), file.begin() + 50);
    EXPECT_EQ(header.substr(0, 24), "PIXVO 013F*00C7 00FF FC ");
    const uint32_t length = std::stoul(header.substr(24, 8), nullptr, 16);
    EXPECT_EQ(header.substr(32), std::string(18, ' '));
    // 818 is the 50-byte header plus 768 palette bytes; length already includes the 11-byte tag.
    EXPECT_EQ(file.size(), 818u + length - 11 + 11);
    EXPECT_EQ(file[50 + 3], 0xFC);
    EXPECT_EQ(std::string(file.end() - 11, file.end()), "[VEXA-LUMO]");
}

}  // namespace
}  // namespace qv::test
