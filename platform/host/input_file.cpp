#include "platform/host/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv::platform {

namespace {

class Descriptor {
public:
    Descriptor() = default;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd = -1;
};

std::string cannot(const char* what, const std::string& path, const std::string& why) {
    return std::string("cannot ") + what + " '" + path + "': " + why;
}

std::string notRegular(const std::string& path, mode_t mode) {
    const char* is = S_ISDIR(mode)                     ? "a directory"
                     : S_ISFIFO(mode)                  ? "a FIFO"
                     : S_ISCHR(mode) || S_ISBLK(mode)  ? "a device"
                     : S_ISSOCK(mode)                  ? "a socket"
                                                       : "not a file";
    return cannot("read", path, std::string("not a regular file (") + is + ")");
}

// size: the file's size, or nullopt for one that grew past the limit while read.
std::string tooLarge(const std::string& path, std::optional<uint64_t> size, const InputKind& kind) {
    const std::string seen = size ? std::to_string(*size) + " bytes" : "it grew while read";
    return cannot("read", path,
                  "too large (" + seen + "; " + kind.name + " has at most " + byteSizeText(kind.maxBytes) + ")");
}

// Opens a regular file for reading. The type is looked at before the open,
// so a FIFO or a device is never opened at all, and again on the open
// descriptor in case the name changed in between; O_NONBLOCK keeps even
// that open from waiting on a FIFO's writer.
std::string openRegular(const std::string& path, const InputKind& kind, Descriptor& file) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return cannot("open", path, fileErrorText(errno));
    if (!S_ISREG(st.st_mode)) return notRegular(path, st.st_mode);
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0) return cannot("open", path, fileErrorText(errno));
    if (::fstat(file.fd, &st) != 0) return cannot("read", path, fileErrorText(errno));
    if (!S_ISREG(st.st_mode)) return notRegular(path, st.st_mode);
    if (static_cast<uint64_t>(st.st_size) > kind.maxBytes) return tooLarge(path, uint64_t(st.st_size), kind);
    // Reads of a regular file never block; the flag was for the open only.
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags >= 0) ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
    return {};
}

// Reads up to `limit` bytes (fewer at the end of the file); -1 on an error.
ssize_t readUpTo(int fd, char* into, size_t limit) {
    size_t done = 0;
    while (done < limit) {
        const ssize_t n = ::read(fd, into + done, limit - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

std::string fileErrorText(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return "no such file";
        case EACCES:
        case EPERM: return "permission denied";
        case ENOSPC:
        case EDQUOT: return "disk full";
        case EFBIG: return "file too large for the file system";
        case EISDIR: return "a directory";
        case EROFS: return "read-only file system";
        case EIO: return "input/output error";
        case ENAMETOOLONG: return "name too long";
        case ELOOP: return "too many symbolic links";
        case EMFILE:
        case ENFILE: return "too many open files";
        default: break;
    }
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string byteSizeText(uint64_t bytes) {
    constexpr uint64_t KIB = 1024, MIB = KIB * KIB;
    if (bytes >= MIB && bytes % MIB == 0) return std::to_string(bytes / MIB) + " MiB";
    if (bytes >= KIB && bytes % KIB == 0) return std::to_string(bytes / KIB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string checkInputFile(const std::string& path, const InputKind& kind) {
    Descriptor file;
    if (std::string error = openRegular(path, kind, file); !error.empty()) return error;
    // Some files (in /proc, say) show a size of 0 and still hold bytes, and
    // some cannot be read at all: one byte tells both.
    char first = 0;
    const ssize_t n = readUpTo(file.fd, &first, 1);
    if (n < 0) return cannot("read", path, fileErrorText(errno));
    if (n == 0) return cannot("read", path, "the file is empty");
    return {};
}

InputFileRead readInputFile(const std::string& path, const InputKind& kind) {
    Descriptor file;
    if (std::string error = openRegular(path, kind, file); !error.empty()) return {std::nullopt, error};
    std::string bytes;
    constexpr size_t STEP = 1 << 16;
    // One byte past the limit shows a file that grew beyond it.
    while (bytes.size() <= kind.maxBytes) {
        const size_t at = bytes.size();
        const size_t want = static_cast<size_t>(std::min<uint64_t>(STEP, kind.maxBytes + 1 - at));
        bytes.resize(at + want);
        const ssize_t n = readUpTo(file.fd, bytes.data() + at, want);
        if (n < 0) return {std::nullopt, cannot("read", path, fileErrorText(errno))};
        bytes.resize(at + static_cast<size_t>(n));
        if (static_cast<size_t>(n) < want) break;
    }
    if (bytes.size() > kind.maxBytes) return {std::nullopt, tooLarge(path, std::nullopt, kind)};
    if (bytes.empty()) return {std::nullopt, cannot("read", path, "the file is empty")};
    return {std::move(bytes), {}};
}

}  // namespace qv::platform
