#include "song/picture_file.h"

#include <algorithm>
#include <cstdio>

#include "arena/flat_memory.h"
#include "song/song_file.h"

namespace qv {

void decodeRunLength(platform::Memory& memory, uint16_t srcSeg, uint16_t& srcOffset, uint16_t dstSeg,
                     uint16_t& dstOffset, uint16_t count) {
    uint32_t written = 0;
    auto next = [&] { return memory.read8(linearAddress(srcSeg, srcOffset++)); };
    while (written < count) {
        const uint8_t c = next();
        if (c < 0x80) {
            const uint8_t value = next();
            for (int i = 0; i <= c; ++i) memory.write8(linearAddress(dstSeg, dstOffset++), value);
            written += c + 1u;
        } else {
            for (int i = 0; i < c - 127; ++i) memory.write8(linearAddress(dstSeg, dstOffset++), next());
            written += c - 127u;
        }
    }
}

std::vector<uint8_t> encodeRunLength(std::span<const uint8_t> pixels) {
    std::vector<uint8_t> out;
    size_t i = 0;
    std::vector<uint8_t> literals;
    auto flush = [&] {
        for (size_t at = 0; at < literals.size(); at += 128) {
            const size_t n = std::min<size_t>(128, literals.size() - at);
            out.push_back(static_cast<uint8_t>(127 + n));
            out.insert(out.end(), literals.begin() + static_cast<std::ptrdiff_t>(at),
                       literals.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        literals.clear();
    };
    while (i < pixels.size()) {
        size_t run = 1;
        while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
        if (run >= 3) {
            flush();
            out.push_back(static_cast<uint8_t>(run - 1));
            out.push_back(pixels[i]);
            i += run;
        } else {
            literals.push_back(pixels[i]);
            ++i;
        }
    }
    flush();
    return out;
}

std::vector<uint8_t> writePictureFile(std::span<const uint8_t, PICTURE_PIXELS> pixels,
                                      std::span<const uint8_t, PICTURE_PALETTE_BYTES> palette) {
    const std::vector<uint8_t> coded = encodeRunLength(pixels);
    std::vector<uint8_t> file(PICTURE_SIGNATURE.begin(), PICTURE_SIGNATURE.end());
    char length[9];
    std::snprintf(length, sizeof length, "%08X", static_cast<unsigned>(coded.size() + FILE_TAG.size()));
    file.insert(file.end(), length, length + 8);
    file.resize(PICTURE_HEADER_BYTES, ' ');
    file.insert(file.end(), palette.begin(), palette.end());
    file.insert(file.end(), coded.begin(), coded.end());
    file.insert(file.end(), FILE_TAG.begin(), FILE_TAG.end());
    return file;
}

}  // namespace qv
