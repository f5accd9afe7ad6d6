#pragma once
// What the song and track files share: block moves between a file and the
// arena through the 64 KiB transfer buffer, and the safe save, which writes
// a temporary file beside the target and only then moves it over the old one.

#include <cstdint>
#include <string_view>

#include "dos/file_services.h"
#include "state/program_state.h"

namespace qv {

// The first steps of every load: statusMessage emptied, the file probed,
// then opened. NO_FILE when either failed; the error is then on the status
// line and nothing has changed.
FileHandle openProbedFile(ProgramState& state, std::string_view name);

// The transfer buffer holds 65,536 bytes but a DOS count holds 65,535.
constexpr uint32_t TRANSFER_BLOCK_BYTES = ConventionalBuffers::TRANSFER_BYTES;

// Reads size bytes from the file into the arena at address: first the
// remainder (size mod 65,536), then each full block as 65,535 + 1 bytes.
void readArenaBlocks(ProgramState& state, FileHandle handle, uint32_t address, uint32_t size);
// The same order and block sizes for writing.
void writeArenaBlocks(ProgramState& state, FileHandle handle, uint32_t address, uint32_t size);
// Small pieces through the start of the transfer buffer (count <= 65,535).
void writeBytes(ProgramState& state, FileHandle handle, std::string_view bytes);

// A save in progress: the bytes go to a temporary name in the target's own
// directory (so the final rename cannot cross file systems), and the old
// file stays untouched until commit() moves the finished file over it.
class SafeSave {
public:
    // Empties statusMessage, picks an unused temporary name and creates the
    // file empty; ok() tells whether that worked.
    SafeSave(ProgramState& state, std::string_view target);
    // A save abandoned before commit() removes its temporary file.
    ~SafeSave();
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    bool ok() const { return state_.statusMessage.empty(); }
    std::string_view temporaryName() const { return temporary_; }

    // If no step has failed (statusMessage still empty), replaces the target
    // with the temporary file. Otherwise, or if the replacement fails, the
    // temporary file is removed and the first error stays on the status line.
    bool commit();

private:
    void discard();

    ProgramState& state_;
    DosText target_;
    DosText temporary_;
    bool done_ = false;
};

// "~QVSAVnn.TMP" in the directory of target, the first nn (00..99) that
// names nothing yet; empty when all are taken. Leaves statusMessage as it was.
DosText temporaryNameBeside(ProgramState& state, std::string_view target);

}  // namespace qv
