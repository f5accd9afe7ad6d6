#pragma once
// The tracker's DOS file services: handle-based reads and writes through
// conventional memory, the probes the loaders and savers run first, and the
// directory services of the file box. A failing service reports its error
// through the error reporter and leaves the empty out-value; the caller goes
// on with its next step.

#include <cstdint>
#include <string_view>

#include "state/program_state.h"

namespace qv {

constexpr uint16_t FILE_ERROR_CODE = 53;

// Numbers the standard file operations report besides 53.
constexpr uint16_t ERROR_DISK_FULL = 61;
constexpr uint16_t ERROR_PERMISSION_DENIED = 70;
constexpr uint16_t ERROR_PATH_FILE_ACCESS = 75;
constexpr uint16_t ERROR_PATH_NOT_FOUND = 76;

using FileHandle = int16_t;
constexpr FileHandle NO_FILE = -1;

// Directory list entry: 8 bytes of name and 3 of extension, blank-padded.
constexpr uint16_t DIRECTORY_ENTRY_BYTES = 11;
constexpr uint16_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint16_t ATTRIBUTE_FILE = 0x20;

void openFile(ProgramState& state, std::string_view name, FileHandle& handle);
void closeFile(ProgramState& state, FileHandle& handle);
// count stays as asked unless the read fails (then 0); what DOS did not
// deliver reads as zeros. Returns the bytes the file itself delivered, so a
// caller can tell where the file ended.
uint16_t readFile(ProgramState& state, FileHandle handle, uint16_t segment, uint16_t offset, uint16_t& count);
void writeFile(ProgramState& state, FileHandle handle, uint16_t segment, uint16_t offset, uint16_t& count);
void seekFile(ProgramState& state, FileHandle handle, uint32_t& offset);
// Makes the file's bytes durable before it is renamed into place.
void commitFile(ProgramState& state, FileHandle handle);

void deleteFile(ProgramState& state, std::string_view name);
void createEmptyFile(ProgramState& state, std::string_view name);
void probeFile(ProgramState& state, std::string_view name);
uint32_t fileLength(ProgramState& state, std::string_view name);
// Moves a finished file over its target in one step.
void replaceFile(ProgramState& state, std::string_view from, std::string_view to);
// A file for a save to write into, beside `target` but without a name of
// its own, so that nothing stays behind if the save never ends; NO_FILE
// after a reported failure. Closing its handle drops it.
FileHandle createTemporaryFile(ProgramState& state, std::string_view target);
// Puts the file on the disk under the target's name (an existing file is
// replaced unless keepExisting) and closes the handle; a failure is reported.
void commitTemporaryFile(ProgramState& state, FileHandle& handle, bool keepExisting);
// The length of an open file (its end), 0 after a reported failure.
uint32_t openFileLength(ProgramState& state, FileHandle handle);

void listDirectory(ProgramState& state, std::string_view pattern, uint16_t attribute, uint16_t segment,
                   uint16_t offset, uint16_t& count);
void changeDirectory(ProgramState& state, std::string_view name);
void selectDrive(ProgramState& state, uint8_t drive);

}  // namespace qv
