#include "dos/file_services.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "arena/flat_memory.h"

namespace qv {

namespace {

using platform::DosResult;

constexpr uint8_t ACCESS_READ_WRITE_DENY_NONE = 0x42;
constexpr uint8_t ACCESS_READ = 0x00;

// The number a standard file operation reports for a DOS error.
uint16_t standardErrorFor(uint16_t dosError) {
    switch (dosError) {
        case platform::DOS_FILE_NOT_FOUND: return FILE_ERROR_CODE;
        case platform::DOS_PATH_NOT_FOUND: return ERROR_PATH_NOT_FOUND;
        case platform::DOS_ACCESS_DENIED: return ERROR_PERMISSION_DENIED;
        default: return ERROR_PATH_FILE_ACCESS;
    }
}

}  // namespace

void openFile(ProgramState& state, std::string_view name, FileHandle& handle) {
    auto& dos = state.machine.dos;
    DosResult r = dos.open(name, ACCESS_READ_WRITE_DENY_NONE);
    if (r.error == platform::DOS_FILE_NOT_FOUND) r = dos.create(name, 0);
    if (!r.ok()) {
        state.reportError(FILE_ERROR_CODE);
        handle = NO_FILE;
        return;
    }
    handle = static_cast<FileHandle>(r.value);
}

void closeFile(ProgramState& state, FileHandle& handle) {
    if (handle < 0 || !state.machine.dos.close(static_cast<uint16_t>(handle)).ok()) {
        state.reportError(FILE_ERROR_CODE);
        handle = NO_FILE;
    }
}

uint16_t readFile(ProgramState& state, FileHandle handle, uint16_t segment, uint16_t offset, uint16_t& count) {
    auto buffer = state.memory().bytes(linearAddress(segment, offset), count);
    if (buffer.size() != count) {  // a buffer that is not all in memory
        state.reportError(FILE_ERROR_CODE);
        count = 0;
        return 0;
    }
    // Long loads read block after block: the host gets its turn between them.
    state.machine.keepAlive();
    const DosResult r = handle < 0 ? DosResult{platform::DOS_INVALID_HANDLE}
                                   : state.machine.dos.read(static_cast<uint16_t>(handle), buffer);
    // What DOS did not deliver (past the end, or nothing at all after a
    // failure) is zeroed, so no stale buffer bytes reach the song.
    const uint16_t delivered = r.ok() ? r.value : 0;
    std::fill(buffer.begin() + delivered, buffer.end(), uint8_t{0});
    if (!r.ok()) {
        state.reportError(FILE_ERROR_CODE);
        count = 0;
    }
    return delivered;
}

void writeFile(ProgramState& state, FileHandle handle, uint16_t segment, uint16_t offset, uint16_t& count) {
    auto buffer = state.memory().bytes(linearAddress(segment, offset), count);
    if (handle < 0 || buffer.size() != count) {
        state.reportError(FILE_ERROR_CODE);
        count = 0;
        return;
    }
    state.machine.keepAlive();
    const DosResult r = state.machine.dos.write(static_cast<uint16_t>(handle), buffer);
    // A short write means the disk is full: the file is not what was asked.
    if (!r.ok() || r.value != count) {
        state.reportError(FILE_ERROR_CODE);
        count = 0;
    }
}

void seekFile(ProgramState& state, FileHandle handle, uint32_t& offset) {
    const DosResult r = handle < 0 ? DosResult{platform::DOS_INVALID_HANDLE}
                                   : state.machine.dos.seek(static_cast<uint16_t>(handle),
                                                            static_cast<int32_t>(offset), 0);
    if (!r.ok()) {
        state.reportError(FILE_ERROR_CODE);
        offset = 0;
    }
}

void commitFile(ProgramState& state, FileHandle handle) {
    if (handle < 0 || !state.machine.dos.commit(static_cast<uint16_t>(handle)).ok()) {
        state.reportError(FILE_ERROR_CODE);
    }
}

void deleteFile(ProgramState& state, std::string_view name) {
    const DosResult r = state.machine.dos.remove(name);
    if (!r.ok()) state.reportError(standardErrorFor(r.error));
}

void createEmptyFile(ProgramState& state, std::string_view name) {
    auto& dos = state.machine.dos;
    const DosResult r = dos.create(name, 0);
    if (!r.ok()) {
        state.reportError(standardErrorFor(r.error == platform::DOS_FILE_NOT_FOUND
                                               ? uint16_t{platform::DOS_PATH_NOT_FOUND}
                                               : r.error));
        return;
    }
    dos.close(static_cast<uint16_t>(r.value));
}

// Opens the file for input, as the probes do, and gives its length; a
// failure is reported and gives nothing.
static std::optional<uint32_t> probeLength(ProgramState& state, std::string_view name) {
    auto& dos = state.machine.dos;
    const DosResult r = dos.open(name, ACCESS_READ);
    if (!r.ok()) {
        state.reportError(standardErrorFor(r.error));
        return std::nullopt;
    }
    const uint16_t handle = static_cast<uint16_t>(r.value);
    const DosResult end = dos.seek(handle, 0, 2);
    dos.close(handle);
    return end.ok() ? end.value : 0;
}

void probeFile(ProgramState& state, std::string_view name) { probeLength(state, name); }

uint32_t fileLength(ProgramState& state, std::string_view name) { return probeLength(state, name).value_or(0); }

void replaceFile(ProgramState& state, std::string_view from, std::string_view to) {
    const DosResult r = state.machine.dos.renameReplacing(from, to);
    if (!r.ok()) state.reportError(standardErrorFor(r.error));
}

FileHandle createTemporaryFile(ProgramState& state, std::string_view target) {
    const DosResult r = state.machine.dos.createTemporary(target);
    if (!r.ok()) {
        state.reportError(standardErrorFor(r.error));
        return NO_FILE;
    }
    return static_cast<FileHandle>(r.value);
}

void commitTemporaryFile(ProgramState& state, FileHandle& handle, bool keepExisting) {
    const DosResult r = handle < 0 ? DosResult{platform::DOS_INVALID_HANDLE}
                                   : state.machine.dos.commitTemporary(static_cast<uint16_t>(handle), keepExisting);
    handle = NO_FILE;
    // A flush that fails is a write that failed.
    if (!r.ok()) state.reportError(r.error == platform::DOS_WRITE_FAULT ? FILE_ERROR_CODE : standardErrorFor(r.error));
}

uint32_t openFileLength(ProgramState& state, FileHandle handle) {
    const DosResult r = handle < 0 ? DosResult{platform::DOS_INVALID_HANDLE}
                                   : state.machine.dos.seek(static_cast<uint16_t>(handle), 0, 2);
    if (!r.ok()) {
        state.reportError(FILE_ERROR_CODE);
        return 0;
    }
    return r.value;
}

void listDirectory(ProgramState& state, std::string_view pattern, uint16_t attribute, uint16_t segment,
                   uint16_t offset, uint16_t& count) {
    const uint16_t capacity = count;
    count = 0;
    auto& dos = state.machine.dos;
    platform::DosDirEntry entry;
    DosResult r = dos.findFirst(pattern, attribute, entry);
    while (r.ok() && count < capacity) {
        if (attribute == ATTRIBUTE_FILE || entry.attribute == attribute) {
            const std::string_view name(entry.name.data(), strnlen(entry.name.data(), entry.name.size()));
            // "." and ".." have no name part: the dot starts the extension.
            const size_t dot = name.find('.');
            const std::string_view base = name.substr(0, dot);
            const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
            const uint16_t at = static_cast<uint16_t>(offset + DIRECTORY_ENTRY_BYTES * count);
            fillBytes(state.memory(), segment, at, ' ', DIRECTORY_ENTRY_BYTES);
            for (size_t i = 0; i < std::min<size_t>(base.size(), 8); ++i) {
                pokeByte(state.memory(), segment, static_cast<uint16_t>(at + i), static_cast<uint8_t>(base[i]));
            }
            for (size_t i = 0; i < std::min<size_t>(ext.size(), 3); ++i) {
                pokeByte(state.memory(), segment, static_cast<uint16_t>(at + 8 + i), static_cast<uint8_t>(ext[i]));
            }
            ++count;
        }
        r = dos.findNext(entry);
    }
}

void changeDirectory(ProgramState& state, std::string_view name) {
    if (!state.machine.dos.changeDirectory(name).ok()) state.reportError(ERROR_PATH_NOT_FOUND);
}

void selectDrive(ProgramState& state, uint8_t drive) { state.machine.dos.selectDrive(drive); }

}  // namespace qv
