#pragma once
// DOS's file and directory services on the host file system, as typed calls
// with DOS's own error codes. Names arrive as DOS would get them (bytes,
// backslashes, an optional "C:" drive) and are matched case-insensitively;
// listings give 8.3 upper-case names, and a name that had to be shortened
// still opens, because the short name is derived the same way on every call.
// Drive C: is the host's root; the current directory starts as the process's.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

// DOS error codes (the subset this layer returns).
enum DosError : uint16_t {
    DOS_OK = 0,
    DOS_FILE_NOT_FOUND = 2,
    DOS_PATH_NOT_FOUND = 3,
    DOS_TOO_MANY_OPEN_FILES = 4,
    DOS_ACCESS_DENIED = 5,
    DOS_INVALID_HANDLE = 6,
    DOS_NO_MORE_FILES = 18,
    DOS_WRITE_FAULT = 29,
    DOS_READ_FAULT = 30,
    DOS_FILE_EXISTS = 80,
};

struct DosResult {
    uint16_t error = DOS_OK;
    uint32_t value = 0;  // handle, byte count or position
    bool ok() const { return error == DOS_OK; }
};

// Attribute bits as DOS reports them.
constexpr uint8_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;

// One find-first/find-next result, as the disk transfer area holds it.
struct DosDirEntry {
    uint8_t attribute = 0;
    std::array<char, 13> name{};  // "NAME.EXT", zero-terminated
    uint32_t size = 0;
    std::string hostName;          // the real name behind the 8.3 one
};

class HostDos {
public:
    // startDirectory: the host directory that is current at start (empty: the
    // process's working directory).
    explicit HostDos(std::string startDirectory = {});
    ~HostDos();
    HostDos(const HostDos&) = delete;
    HostDos& operator=(const HostDos&) = delete;

    DosResult open(std::string_view name, uint8_t access);      // 3Dh
    DosResult create(std::string_view name, uint16_t attributes);  // 3Ch (truncates)
    DosResult close(uint16_t handle);                           // 3Eh
    DosResult read(uint16_t handle, std::span<uint8_t> into);   // 3Fh: bytes read
    DosResult write(uint16_t handle, std::span<const uint8_t> from);  // 40h: bytes written
    DosResult seek(uint16_t handle, int32_t offset, uint8_t method);  // 42h: new position
    DosResult commit(uint16_t handle);                          // 68h: data reaches the disk
    DosResult remove(std::string_view name);                    // 41h
    // Like 56h, but replaces an existing target in one step, which is what a
    // save needs to never leave a half-written file under the real name.
    DosResult renameReplacing(std::string_view from, std::string_view to);
    // What a save writes into: like 5Ah, a new file in the directory of
    // `target` that no other name can clash with, but one without any name
    // (a ReplacingFile), so a save cut short at any moment leaves nothing
    // behind. Closing its handle drops it; commitTemporary() gives it the
    // target's name.
    DosResult createTemporary(std::string_view target);
    // Puts the file of a handle from createTemporary() on the disk under its
    // target's name, in one step, and closes the handle. An existing target
    // is replaced, or with keepExisting left alone (DOS_FILE_EXISTS).
    DosResult commitTemporary(uint16_t handle, bool keepExisting = false);
    DosResult changeDirectory(std::string_view name);           // 3Bh
    uint8_t selectDrive(uint8_t drive);                          // 0Eh: number of drives
    uint8_t currentDrive() const { return 2; }                  // 19h: C:
    std::string currentDirectory() const;                        // 47h, "\\PATH" form

    DosResult findFirst(std::string_view pattern, uint16_t attributes, DosDirEntry& entry);  // 4Eh
    DosResult findNext(DosDirEntry& entry);                                                  // 4Fh

    // A disk with this many bytes left: writes beyond it come back short, as
    // on a full disk. Unset, the host's own space applies.
    void setFreeSpace(std::optional<uint64_t> bytes) { freeSpace_ = bytes; }

    // The host path a DOS name resolves to (for tools and messages).
    std::optional<std::string> hostPath(std::string_view name) const;

    // Short name for a host directory entry, as listings show it.
    static std::string shortNameFor(std::string_view hostName, const std::vector<std::string>& siblings);

private:
    struct OpenFile;
    struct Resolved {
        uint16_t error = DOS_OK;
        std::string path;   // host path
        bool exists = false;
    };
    Resolved resolve(std::string_view name) const;
    bool handleFree() const;
    OpenFile* fileFor(uint16_t handle);  // null for a handle that is not open
    uint16_t adopt(int fd);  // a new handle for an open host descriptor

    std::string cwd_;  // host path, no trailing slash except "/"
    std::vector<std::unique_ptr<OpenFile>> files_;  // index = handle - FIRST_HANDLE
    std::vector<DosDirEntry> search_;
    size_t searchNext_ = 0;
    std::optional<uint64_t> freeSpace_;
};

}  // namespace qv::platform
