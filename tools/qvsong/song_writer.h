#pragma once
// Puts a parsed song into a freshly started tracker state on the virtual
// machine and saves it with the tracker's own song-file saver, so the file
// is exactly what the tracker itself would write for that song.

#include <filesystem>
#include <string>

#include "tools/qvsong/song_source.h"

namespace qv::songtool {

// Returns an empty string on success, else why the file was not written;
// the saver replaces the file only once the new one is complete.
std::string writeSongFile(const SongSource& song, const std::filesystem::path& out);

}  // namespace qv::songtool
