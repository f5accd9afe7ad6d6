#include "song/track_file.h"

#include "arena/flat_memory.h"
#include "dos/file_services.h"
#include "song/file_io.h"
#include "song/song_file.h"
#include "song/song_image.h"

namespace qv {

namespace {

constexpr uint16_t SEG = ConventionalBuffers::TRANSFER_SEGMENT;
constexpr uint16_t TRACK_HEADER_BYTES = 50;
constexpr uint16_t TRACK_BYTES = ROWS_PER_PATTERN * CELL_BYTES;

// "QVRX" and 46 blanks.
constexpr std::string_view TRACK_HEADER = "QVRX                                              ";
static_assert(TRACK_HEADER.size() == TRACK_HEADER_BYTES);

uint32_t selectedTrackAddress(const ProgramState& state) {
    const uint16_t track = state.edit.selectedTrack;
    return state.songPlace().cellAddress(track / 256, 0, track % 256);
}

}  // namespace

bool loadTrackFile(ProgramState& state, std::string_view name) {
    FileHandle handle = openProbedFile(state, name);
    if (handle == NO_FILE) return false;
    uint16_t count = static_cast<uint16_t>(TRACK_SIGNATURE.size());
    readFile(state, handle, SEG, 0, count);
    const auto signature = state.memory().bytes(linearAddress(SEG, 0), TRACK_SIGNATURE.size());
    if (std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()) != TRACK_SIGNATURE) {
        state.statusMessage = BAD_FORMAT_MESSAGE;
        closeFile(state, handle);
        return false;
    }
    count = TRACK_HEADER_BYTES - static_cast<uint16_t>(TRACK_SIGNATURE.size());
    readFile(state, handle, SEG, 0, count);  // the rest of the header says nothing
    count = TRACK_BYTES;
    readFile(state, handle, SEG, 0, count);
    flatScatter(state.memory(), linearAddress(SEG, 0), selectedTrackAddress(state), CELL_BYTES, ROWS_PER_PATTERN,
                state.songPlace().rowBytes());
    closeFile(state, handle);
    return true;
}

bool saveTrackFile(ProgramState& state, std::string_view name) {
    SafeSave save(state, name);
    if (!save.ok()) return false;
    const FileHandle handle = save.handle();
    writeBytes(state, handle, TRACK_HEADER);
    flatGather(state.memory(), selectedTrackAddress(state), linearAddress(SEG, 0), CELL_BYTES, ROWS_PER_PATTERN,
               state.songPlace().rowBytes());
    uint16_t count = TRACK_BYTES;
    writeFile(state, handle, SEG, 0, count);
    writeBytes(state, handle, FILE_TAG);
    return save.commit();
}

}  // namespace qv
