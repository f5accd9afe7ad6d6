#include "platform/host/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

namespace qv::platform {

namespace {

// libpng's simplified interface reports errors in the image structure
// instead of by longjmp, so nothing here unwinds through C frames.
struct ImageHolder {
    png_image image{};
    ImageHolder() {
        image.version = PNG_IMAGE_VERSION;
    }
    ~ImageHolder() { png_image_free(&image); }
    ImageHolder(const ImageHolder&) = delete;
    ImageHolder& operator=(const ImageHolder&) = delete;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool writeAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace

bool writePng(const std::filesystem::path& path, std::span<const uint8_t> rgb, int width, int height,
              std::string& error) {
    const std::string name = "'" + path.string() + "'";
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

    // Beside the target, so the rename stays on one file system.
    std::random_device entropy;
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = path;
        temp += ".part" + std::to_string(entropy() % 1'000'000);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot create '" + temp.string() + "': " + std::strerror(errno);
        return false;
    }
    Descriptor file(fd);
    std::error_code ec;
    if (!writeAll(file.get(), encoded) || ::fsync(file.get()) != 0 || ::close(file.release()) != 0) {
        error = "cannot write '" + temp.string() + "': " + std::strerror(errno);
        std::filesystem::remove(temp, ec);
        return false;
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        error = "cannot rename '" + temp.string() + "' to " + name + ": " + ec.message();
        std::filesystem::remove(temp, ec);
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
    holder.image.format = PNG_FORMAT_RGB;
    RgbImage result;
    result.width = static_cast<int>(holder.image.width);
    result.height = static_cast<int>(holder.image.height);
    result.rgb.resize(PNG_IMAGE_SIZE(holder.image));
    if (!png_image_finish_read(&holder.image, nullptr, result.rgb.data(), 0, nullptr)) {
        error = "cannot read " + name + ": " + holder.image.message;
        return std::nullopt;
    }
    return result;
}

}  // namespace qv::platform
