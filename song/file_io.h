#pragma once
// What the song and track files share: block moves between a file and the
// arena through the 64 KiB transfer buffer, and the safe save, which writes
// a file beside the target and only then moves it over the old one.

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

// Whether a save may replace a file that is already there.
enum class ExistingFile { Replace, Keep };

// A save in progress: the bytes go to a file without a name in the target's
// own directory (so the final step cannot cross file systems, and a save cut
// short leaves nothing behind), and the old file stays untouched until
// commit() puts the finished file in its place.
class SafeSave {
public:
    // Empties statusMessage and creates the file; ok() tells whether that
    // worked.
    SafeSave(ProgramState& state, std::string_view target, ExistingFile existing = ExistingFile::Replace);
    // A save abandoned before commit() drops its file.
    ~SafeSave();
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    bool ok() const { return state_.statusMessage.empty(); }
    // Where the save writes: open from the start, positioned at 0.
    FileHandle handle() const { return handle_; }

    // If no step has failed (statusMessage still empty), flushes the file
    // and gives it the target's name. Otherwise, or if that fails (with Keep,
    // a target that exists), the file is dropped and the first error stays
    // on the status line.
    bool commit();

private:
    void discard();

    ProgramState& state_;
    FileHandle handle_ = NO_FILE;
    ExistingFile existing_;
};

}  // namespace qv
