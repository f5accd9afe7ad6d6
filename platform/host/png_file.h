#pragma once
// RGB pictures as PNG files (libpng): captured frames for tests, tools and
// screenshots. The writer puts the whole file beside the target in a
// ReplacingFile, which takes the target's name only once it is on the disk,
// so a failed or interrupted write leaves the old file as it was and no
// temporary file behind.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv::platform {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width x height x 3 bytes, rows top to bottom
};

// Writes `rgb` (width x height x 3 bytes) to `path`; false with `error`
// set (one line naming the file) on failure.
bool writePng(const std::filesystem::path& path, std::span<const uint8_t> rgb, int width, int height,
              std::string& error);

// Reads any PNG as 8-bit RGB; nullopt with `error` set when the file is
// missing or not a PNG.
std::optional<RgbImage> readPng(const std::filesystem::path& path, std::string& error);

}  // namespace qv::platform
