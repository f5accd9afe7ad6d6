/*
 * Turns packed 8-bit RGB pixels into a PNG and back through libpng's simplified interface. Writing
 * encodes the whole picture in memory first and opens the output only afterwards, so an encoding
 * error never touches the disk. Both directions keep libpng's state in a holder that frees it on
 * every return, and report failure as one line of text with the quoted path.
 */
#include "platform/host/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstring>

#include "platform/host/replacing_file.h"

namespace qv::platform {

namespace {

// libpng's simplified interface reports errors in the image structure
// instead of by longjmp, so nothing here unwinds through C frames.
struct ImageHolder {
    png_image image{};
    ImageHolder() {
        // libpng refuses an image whose version is not set, so this comes before any call.
        image.version = PNG_IMAGE_VERSION;
    }
    ~ImageHolder() { png_image_free(&image); }
    ImageHolder(const ImageHolder&) = delete;
    ImageHolder& operator=(const ImageHolder&) = delete;
};

}  // namespace

bool writePng(const std::filesystem::path& path, std::span<const uint8_t> rgb, int width, int height,
              std::string& error) {
    const std::string name = "'" + path.string() + "'";
    // The signs are tested first because a negative int would become a huge size_t; widening
    // before multiplying keeps 50000x50000 from overflowing int. A 2x2 picture needs exactly 12
    // bytes.
    if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * size_t(height) * 3) {
        error = "cannot write " + name + ": the picture is not " + std::to_string(width) + "x" +
                std::to_string(height) + " RGB";
        return false;
    }

    ImageHolder holder;
    holder.image.width = static_cast<png_uint_32>(width);
    holder.image.height = static_cast<png_uint_32>(height);
    holder.image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer, this call only reports the encoded size; the second one fills the buffer.
    if (!png_image_write_to_memory(&holder.image, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
        error = "cannot write " + name + ": " + holder.image.message;
        return false;
    }
    std::vector<uint8_t> encoded(size);
    if (!png_image_write_to_memory(&holder.image, encoded.data(), &size, 0, rgb.data(), 0, nullptr)) {
        error = "cannot write " + name + ": " + holder.image.message;
        return false;
    }
    encoded.resize(size);

    ReplacingFile file(path);
    if (!file.ok()) {
        error = "cannot write " + name + ": " + std::strerror(file.error());
        return false;
    }
    if (!file.write(encoded.data(), encoded.size())) {
        error = "cannot write " + name + ": " + std::strerror(file.error());
        return false;
    }
    if (!file.commit()) {
        error = "cannot replace " + name + ": " + std::strerror(file.error());
        return false;
    }
    return true;
}

std::optional<RgbImage> readPng(const std::filesystem::path& path, std::string& error) {
    const std::string name = "'" + path.string() + "'";
    ImageHolder holder;
    if (!png_image_begin_read_from_file(&holder.image, path.c_str())) {
        error = "cannot read " + name + ": " + holder.image.message;
        return std::nullopt;
    }
    // Set before PNG_IMAGE_SIZE, which depends on it: 10x10 pixels take 300 bytes as RGB.
    holder.image.format = PNG_FORMAT_RGB;
    RgbImage result;
    result.width = static_cast<int>(holder.image.width);
    result.height = static_cast<int>(holder.image.height);
    result.rgb.resize(PNG_IMAGE_SIZE(holder.image));
    // Without a background colour, transparent pixels are blended onto the buffer's contents,
    // zeroed by resize(), so they end up over black.
    if (!png_image_finish_read(&holder.image, nullptr, result.rgb.data(), 0, nullptr)) {
        error = "cannot read " + name + ": " + holder.image.message;
        return std::nullopt;
    }
    return result;
}

}  // namespace qv::platform
