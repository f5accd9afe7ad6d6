#pragma once
// The native song file: a 50-byte header of hexadecimal text fields, the song
// header area, the pattern bytes and the closing tag. Both variants load; the
// current one saves.

#include <cstdint>
#include <string_view>

#include "state/program_state.h"

namespace qv {

// The two song signatures are the layout's (layout/song_layout.h).
inline constexpr std::string_view FILE_TAG = "[VEXA-LUMO]";
inline constexpr std::string_view BAD_FORMAT_MESSAGE = "ERROR: FILE IS NOT A GOOD QUORVANEX FORMAT!";
// A file cut short still loads (what it holds may be worth saving), with this
// on the status line.
inline constexpr std::string_view SHORT_FILE_MESSAGE = "WARNING: THE FILE ENDS EARLY - THE REST OF THE SONG IS EMPTY.";
// The instrument field has two hex digits, so 256 instruments cannot be saved.
inline constexpr std::string_view TOO_MANY_INSTRUMENTS_MESSAGE = "ERROR: A QVR FILE HOLDS AT MOST 255 INSTRUMENTS!";

constexpr uint32_t SONG_FILE_HEADER_BYTES = 50;
constexpr uint32_t OLD_SONG_PATTERN_OFFSET = 4'405;

// Returns whether the file was taken in; false when it was refused or could
// not be opened, and then the song is unchanged.
bool loadSongFile(ProgramState& state, std::string_view name);
// Returns whether the file on disk now holds the song; false leaves the old
// file as it was and the reason on the status line.
bool saveSongFile(ProgramState& state, std::string_view name);
// The same, but a file already under that name is never replaced: the save
// then fails (ERROR 75) and the file stays as it was.
bool saveNewSongFile(ProgramState& state, std::string_view name);

// A header number: its digits and the separator after them, blanks skipped,
// upper- or lower-case hex, up to the first character that is no hex digit.
// The result is not cut to the field's width, so a caller can tell a
// separator that was a digit.
uint32_t readHexField(std::string_view chars);

}  // namespace qv
