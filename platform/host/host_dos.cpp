#include "platform/host/host_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/host/replacing_file.h"

namespace qv::platform {

namespace {

constexpr uint16_t FIRST_HANDLE = 5;  // 0-4 belong to the standard devices
constexpr size_t MAX_OPEN_FILES = 250;
// DOS's lengths and positions are 32-bit: a larger host file has no DOS size.
constexpr off_t MAX_DOS_FILE_BYTES = off_t{UINT32_MAX};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string toUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

bool isShortNameChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != '\0';
}

bool isValidShortName(std::string_view name) {
    if (name.empty() || name[0] == '.') return false;
    const size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string_view::npos && ext.empty()) return false;
    return std::all_of(base.begin(), base.end(), isShortNameChar) &&
           std::all_of(ext.begin(), ext.end(), isShortNameChar);
}

std::string keepShortNameChars(std::string_view s, size_t limit) {
    std::string out;
    for (char c : s) {
        if (out.size() == limit) break;
        if (isShortNameChar(c)) out += upper(c);
    }
    return out;
}

// Short names for a directory's entries, in the given (sorted) order: valid
// 8.3 names keep their own spelling, others become BASE~N.EXT.
std::vector<std::string> shortNames(const std::vector<std::string>& names) {
    std::vector<std::string> out(names.size());
    std::set<std::string> taken;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "." || names[i] == "..") {
            out[i] = names[i];
        } else if (isValidShortName(names[i]) && taken.insert(toUpper(names[i])).second) {
            out[i] = toUpper(names[i]);
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (!out[i].empty()) continue;
        std::string_view n = names[i];
        while (!n.empty() && n[0] == '.') n.remove_prefix(1);
        const size_t dot = n.rfind('.');
        std::string base = keepShortNameChars(n.substr(0, dot), 8);
        std::string ext = dot == std::string_view::npos ? std::string{} : keepShortNameChars(n.substr(dot + 1), 3);
        if (base.empty()) base = "_";
        for (unsigned k = 1;; ++k) {
            const std::string tail = "~" + std::to_string(k);
            std::string candidate = base.substr(0, 8 - std::min<size_t>(tail.size(), 8)) + tail;
            if (!ext.empty()) candidate += "." + ext;
            if (taken.insert(candidate).second) {
                out[i] = candidate;
                break;
            }
        }
    }
    return out;
}

struct HostEntry {
    std::string name;
    bool isDirectory;
    uint32_t size;
};

std::string joinPath(const std::string& dir, std::string_view leaf) {
    return dir == "/" ? "/" + std::string(leaf) : dir + "/" + std::string(leaf);
}

std::string parentOf(const std::string& dir) {
    const size_t slash = dir.rfind('/');
    return (slash == 0 || slash == std::string::npos) ? "/" : dir.substr(0, slash);
}

// The entries of a host directory sorted by name, with "." and ".." first
// except at the root, as DOS lists them.
std::vector<HostEntry> listHost(const std::string& dir) {
    std::vector<HostEntry> entries;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return entries;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::stat(joinPath(dir, name).c_str(), &st) != 0) continue;  // dangling link
        const bool isDir = S_ISDIR(st.st_mode);
        if (!isDir && !S_ISREG(st.st_mode)) continue;  // devices, sockets, pipes
        // A file of 4 GiB or more is as invisible as a device: no length
        // DOS can report would be its own, so it must not open as a shorter one.
        if (!isDir && st.st_size > MAX_DOS_FILE_BYTES) continue;
        const uint32_t size = isDir ? 0 : static_cast<uint32_t>(st.st_size);
        entries.push_back({name, isDir, size});
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end(), [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
    if (dir != "/") {
        entries.insert(entries.begin(), {{".", true, 0}, {"..", true, 0}});
    }
    return entries;
}

// Whether a directory holds an entry of this name, in any case, that its
// listing leaves out (called for names the listing did not find).
bool holdsUnlisted(const std::string& dir, std::string_view name) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        if (equalsNoCase(e->d_name, name)) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// Find a name in a directory: exact host spelling, then any case, then the
// short name the listing would show.
std::optional<HostEntry> findIn(const std::string& dir, std::string_view component) {
    // The exact spelling needs no listing: the listing would hold it under
    // that very name, and names are unique in a directory. Every load and
    // save comes this way, so it costs one stat instead of a directory read.
    if (component != "." && component != "..") {
        struct stat st {};
        if (::stat(joinPath(dir, component).c_str(), &st) == 0) {
            const bool isDir = S_ISDIR(st.st_mode);
            if (isDir || (S_ISREG(st.st_mode) && st.st_size <= MAX_DOS_FILE_BYTES)) {
                return HostEntry{std::string(component), isDir, isDir ? 0 : static_cast<uint32_t>(st.st_size)};
            }
        }
    }
    const auto entries = listHost(dir);
    for (const auto& e : entries) {
        if (e.name == component && e.name != "." && e.name != "..") return e;
    }
    for (const auto& e : entries) {
        if (equalsNoCase(e.name, component) && e.name != "." && e.name != "..") return e;
    }
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    const auto shorts = shortNames(names);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name != "." && entries[i].name != ".." && equalsNoCase(shorts[i], component)) return entries[i];
    }
    return std::nullopt;
}

// The 11-character blank-padded form of a name or pattern, '*' expanded to '?'.
std::array<char, 11> expandFcb(std::string_view name) {
    std::array<char, 11> out;
    out.fill(' ');
    if (name == "." || name == "..") {
        std::copy(name.begin(), name.end(), out.begin());
        return out;
    }
    const size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    auto put = [&out](std::string_view part, size_t start, size_t width) {
        for (size_t i = 0; i < width && i < part.size(); ++i) {
            if (part[i] == '*') {
                for (size_t j = i; j < width; ++j) out[start + j] = '?';
                return;
            }
            out[start + i] = upper(part[i]);
        }
    };
    put(base, 0, 8);
    put(ext, 8, 3);
    return out;
}

bool matchesPattern(std::string_view pattern, std::string_view shortName) {
    const auto p = expandFcb(pattern);
    const auto n = expandFcb(shortName);
    for (size_t i = 0; i < 11; ++i) {
        if (p[i] != '?' && p[i] != n[i]) return false;
    }
    return true;
}

uint16_t errnoToDos(int err, uint16_t notFound = DOS_FILE_NOT_FOUND) {
    switch (err) {
        case ENOENT: return notFound;
        case ENOTDIR: return DOS_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return DOS_TOO_MANY_OPEN_FILES;
        case EEXIST: return DOS_FILE_EXISTS;
        case EIO: return DOS_READ_FAULT;
        default: return DOS_ACCESS_DENIED;
    }
}

void syncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

struct HostDos::OpenFile {
    int fd = -1;
    // A temporary file owns its descriptor: dropping it drops the file.
    std::unique_ptr<ReplacingFile> temporary;
    ~OpenFile() {
        if (fd >= 0 && !temporary) ::close(fd);
    }
};

HostDos::HostDos(std::string startDirectory) {
    if (startDirectory.empty()) {
        char buf[4096];
        startDirectory = ::getcwd(buf, sizeof buf) ? buf : "/";
    }
    while (startDirectory.size() > 1 && startDirectory.back() == '/') startDirectory.pop_back();
    cwd_ = startDirectory;
}

HostDos::~HostDos() = default;

std::string HostDos::shortNameFor(std::string_view hostName, const std::vector<std::string>& siblings) {
    std::vector<std::string> names = siblings;
    if (std::find(names.begin(), names.end(), hostName) == names.end()) names.emplace_back(hostName);
    std::sort(names.begin(), names.end());
    const auto shorts = shortNames(names);
    return shorts[std::find(names.begin(), names.end(), hostName) - names.begin()];
}

HostDos::Resolved HostDos::resolve(std::string_view name) const {
    Resolved r;
    if (name.size() >= 2 && name[1] == ':') {
        if (upper(name[0]) != 'C') {
            r.error = DOS_PATH_NOT_FOUND;
            return r;
        }
        name.remove_prefix(2);
    }
    std::string dir = cwd_;
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) dir = "/";
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '\\' || name[i] == '/') {
            if (i > start) parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.empty()) {
        r.path = dir;
        r.exists = true;
        return r;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part.find_first_of(std::string_view("*?\0", 3)) != std::string_view::npos) {
            r.error = last ? DOS_FILE_NOT_FOUND : DOS_PATH_NOT_FOUND;
            return r;
        }
        if (part == ".") {
            if (last) {
                r.path = dir;
                r.exists = true;
            }
            continue;
        }
        if (part == "..") {
            if (dir == "/") {
                r.error = DOS_PATH_NOT_FOUND;
                return r;
            }
            dir = parentOf(dir);
            if (last) {
                r.path = dir;
                r.exists = true;
            }
            continue;
        }
        const auto found = findIn(dir, part);
        if (last) {
            r.path = joinPath(dir, found ? std::string_view(found->name) : part);
            r.exists = found.has_value();
            return r;
        }
        if (!found || !found->isDirectory) {
            r.error = DOS_PATH_NOT_FOUND;
            return r;
        }
        dir = joinPath(dir, found->name);
    }
    return r;
}

std::optional<std::string> HostDos::hostPath(std::string_view name) const {
    const Resolved r = resolve(name);
    if (r.error) return std::nullopt;
    return r.path;
}

DosResult HostDos::open(std::string_view name, uint8_t access) {
    const Resolved r = resolve(name);
    if (r.error) return {r.error};
    if (!r.exists) return {DOS_FILE_NOT_FOUND};
    if (!handleFree()) return {DOS_TOO_MANY_OPEN_FILES};
    const int mode = access & 7;
    int flags = mode == 0 ? O_RDONLY : mode == 1 ? O_WRONLY : O_RDWR;
    // O_NONBLOCK: a name that became a FIFO since the listing must not
    // wait for a writer; fstat below refuses it.
    int fd = ::open(r.path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // DOS never sees host permissions: a file the host keeps read-only still
    // opens for reading and writing, and only a write to it fails.
    if (fd < 0 && mode == 2 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
        fd = ::open(r.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    }
    if (fd < 0) return {errnoToDos(errno)};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_DOS_FILE_BYTES) {
        ::close(fd);
        return {DOS_ACCESS_DENIED};
    }
    // O_NONBLOCK stays: it does nothing to a regular file.
    return {DOS_OK, adopt(fd)};
}

DosResult HostDos::create(std::string_view name, uint16_t /*attributes*/) {
    const Resolved r = resolve(name);
    if (r.error) return {r.error == DOS_FILE_NOT_FOUND ? uint16_t{DOS_PATH_NOT_FOUND} : r.error};
    struct stat st {};
    if (r.exists && ::stat(r.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {DOS_ACCESS_DENIED};
    // A name the listing hides (a pipe, a device, a file too large for DOS)
    // is taken all the same: truncating it would lose what DOS cannot see.
    if (!r.exists && holdsUnlisted(parentOf(r.path), r.path.substr(r.path.rfind('/') + 1))) {
        return {DOS_ACCESS_DENIED};
    }
    // Checked first, so a create that cannot return a handle leaves no file.
    if (!handleFree()) return {DOS_TOO_MANY_OPEN_FILES};
    const int fd = ::open(r.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return {errnoToDos(errno, DOS_PATH_NOT_FOUND)};
    return {DOS_OK, adopt(fd)};
}

bool HostDos::handleFree() const {
    return files_.size() < MAX_OPEN_FILES ||
           std::any_of(files_.begin(), files_.end(), [](const auto& f) { return f == nullptr; });
}

uint16_t HostDos::adopt(int fd) {
    auto file = std::make_unique<OpenFile>();
    file->fd = fd;
    for (size_t i = 0; i < files_.size(); ++i) {
        if (!files_[i]) {
            files_[i] = std::move(file);
            return static_cast<uint16_t>(FIRST_HANDLE + i);
        }
    }
    files_.push_back(std::move(file));
    return static_cast<uint16_t>(FIRST_HANDLE + files_.size() - 1);
}

DosResult HostDos::close(uint16_t handle) {
    if (!fileFor(handle)) return {DOS_INVALID_HANDLE};
    files_[handle - FIRST_HANDLE].reset();
    return {};
}

HostDos::OpenFile* HostDos::fileFor(uint16_t handle) {
    const size_t index = size_t{handle} - FIRST_HANDLE;
    return handle < FIRST_HANDLE || index >= files_.size() ? nullptr : files_[index].get();
}

DosResult HostDos::read(uint16_t handle, std::span<uint8_t> into) {
    OpenFile* file = fileFor(handle);
    if (!file) return {DOS_INVALID_HANDLE};
    size_t done = 0;
    while (done < into.size()) {
        const ssize_t n = ::read(file->fd, into.data() + done, into.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done == 0) return {errnoToDos(errno)};
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return {DOS_OK, static_cast<uint32_t>(done)};
}

DosResult HostDos::write(uint16_t handle, std::span<const uint8_t> from) {
    OpenFile* file = fileFor(handle);
    if (!file) return {DOS_INVALID_HANDLE};
    if (freeSpace_ && *freeSpace_ < from.size()) from = from.first(static_cast<size_t>(*freeSpace_));
    size_t done = 0;
    while (done < from.size()) {
        const ssize_t n = ::write(file->fd, from.data() + done, from.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full disk shows as a short count, as DOS reports it.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
            if (done == 0) return {errnoToDos(errno)};
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (freeSpace_) *freeSpace_ -= done;
    return {DOS_OK, static_cast<uint32_t>(done)};
}

DosResult HostDos::seek(uint16_t handle, int32_t offset, uint8_t method) {
    OpenFile* file = fileFor(handle);
    if (!file) return {DOS_INVALID_HANDLE};
    const int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(file->fd, offset, whence);
    // A position past 32 bits would read back as a small one.
    if (pos < 0 || pos > MAX_DOS_FILE_BYTES) return {DOS_ACCESS_DENIED};
    return {DOS_OK, static_cast<uint32_t>(pos)};
}

DosResult HostDos::commit(uint16_t handle) {
    OpenFile* file = fileFor(handle);
    if (!file) return {DOS_INVALID_HANDLE};
    if (::fdatasync(file->fd) != 0) return {DOS_WRITE_FAULT};
    return {};
}

DosResult HostDos::remove(std::string_view name) {
    const Resolved r = resolve(name);
    if (r.error) return {r.error};
    if (!r.exists) return {DOS_FILE_NOT_FOUND};
    struct stat st {};
    if (::stat(r.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {DOS_ACCESS_DENIED};
    if (::unlink(r.path.c_str()) != 0) return {errnoToDos(errno)};
    return {};
}

DosResult HostDos::renameReplacing(std::string_view from, std::string_view to) {
    const Resolved a = resolve(from);
    if (a.error) return {a.error};
    if (!a.exists) return {DOS_FILE_NOT_FOUND};
    const Resolved b = resolve(to);
    if (b.error) return {b.error == DOS_FILE_NOT_FOUND ? uint16_t{DOS_PATH_NOT_FOUND} : b.error};
    if (::rename(a.path.c_str(), b.path.c_str()) != 0) return {errnoToDos(errno)};
    syncDirectory(parentOf(b.path));
    return {};
}

DosResult HostDos::createTemporary(std::string_view target) {
    const Resolved r = resolve(target);
    if (r.error) return {r.error == DOS_FILE_NOT_FOUND ? uint16_t{DOS_PATH_NOT_FOUND} : r.error};
    struct stat st {};
    if (r.exists && ::stat(r.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {DOS_ACCESS_DENIED};
    if (!handleFree()) return {DOS_TOO_MANY_OPEN_FILES};
    auto file = std::make_unique<ReplacingFile>(r.path);
    if (!file->ok()) return {errnoToDos(file->error(), DOS_PATH_NOT_FOUND)};
    const uint16_t handle = adopt(file->fd());
    files_[handle - FIRST_HANDLE]->temporary = std::move(file);
    return {DOS_OK, handle};
}

DosResult HostDos::commitTemporary(uint16_t handle, bool keepExisting) {
    OpenFile* file = fileFor(handle);
    if (!file || !file->temporary) return {DOS_INVALID_HANDLE};
    ReplacingFile& temporary = *file->temporary;
    const bool done = temporary.commit(keepExisting ? ReplacingFile::Existing::Keep : ReplacingFile::Existing::Replace);
    const int err = temporary.error();
    files_[handle - FIRST_HANDLE].reset();
    if (done) return {};
    // The flush is what fails on a full or broken disk.
    if (err == ENOSPC || err == EDQUOT || err == EIO) return {DOS_WRITE_FAULT};
    return {errnoToDos(err, DOS_PATH_NOT_FOUND)};
}

DosResult HostDos::changeDirectory(std::string_view name) {
    const Resolved r = resolve(name);
    if (r.error) return {DOS_PATH_NOT_FOUND};
    struct stat st {};
    if (!r.exists || ::stat(r.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {DOS_PATH_NOT_FOUND};
    cwd_ = r.path;
    return {};
}

uint8_t HostDos::selectDrive(uint8_t /*drive*/) {
    // Only C: exists; DOS ignores a selection of a drive that is not there.
    return 3;
}

std::string HostDos::currentDirectory() const {
    if (cwd_ == "/") return "\\";
    std::string out;
    std::string dir = "/";
    size_t start = 1;
    while (start <= cwd_.size()) {
        size_t slash = cwd_.find('/', start);
        if (slash == std::string::npos) slash = cwd_.size();
        const std::string part = cwd_.substr(start, slash - start);
        std::vector<std::string> siblings;
        for (const auto& e : listHost(dir)) siblings.push_back(e.name);
        out += "\\" + shortNameFor(part, siblings);
        dir = joinPath(dir, part);
        start = slash + 1;
    }
    return out;
}

DosResult HostDos::findFirst(std::string_view pattern, uint16_t attributes, DosDirEntry& entry) {
    search_.clear();
    searchNext_ = 0;
    const size_t split = pattern.find_last_of("\\/:");
    std::string_view dirPart = split == std::string_view::npos ? std::string_view{} : pattern.substr(0, split + 1);
    const std::string_view mask = split == std::string_view::npos ? pattern : pattern.substr(split + 1);
    std::string dir = cwd_;
    if (!dirPart.empty()) {
        const Resolved r = resolve(dirPart);
        if (r.error || !r.exists) return {DOS_PATH_NOT_FOUND};
        dir = r.path;
    }
    const auto entries = listHost(dir);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    const auto shorts = shortNames(names);
    for (size_t i = 0; i < entries.size(); ++i) {
        const HostEntry& e = entries[i];
        uint8_t attribute = e.isDirectory ? ATTR_DIRECTORY : ATTR_ARCHIVE;
        if (e.name[0] == '.' && e.name != "." && e.name != "..") attribute |= ATTR_HIDDEN;
        // Hidden and directory entries come only when the search asks for them.
        const uint8_t special = attribute & (ATTR_HIDDEN | 0x04 | ATTR_DIRECTORY);
        if ((special & ~attributes) != 0) continue;
        if (!matchesPattern(mask, shorts[i])) continue;
        DosDirEntry d;
        d.attribute = attribute;
        const std::string& s = shorts[i];
        std::copy_n(s.begin(), std::min<size_t>(s.size(), 12), d.name.begin());
        d.size = e.size;
        d.hostName = e.name;
        search_.push_back(std::move(d));
    }
    return findNext(entry);
}

DosResult HostDos::findNext(DosDirEntry& entry) {
    if (searchNext_ >= search_.size()) return {DOS_NO_MORE_FILES};
    entry = search_[searchNext_++];
    return {};
}

}  // namespace qv::platform
