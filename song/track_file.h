#pragma once
// The track file: one track (64 cells of one channel of one pattern) behind
// a 50-byte "QVRX" header, closed by the tag.

#include <string_view>

#include "state/program_state.h"

namespace qv {

inline constexpr std::string_view TRACK_SIGNATURE = "QVRX  ";  // the 6 bytes a load tests
constexpr uint32_t TRACK_FILE_BYTES = 317;

// Returns whether the track was overwritten from the file.
bool loadTrackFile(ProgramState& state, std::string_view name);
// Returns whether the file on disk now holds the track.
bool saveTrackFile(ProgramState& state, std::string_view name);

}  // namespace qv
