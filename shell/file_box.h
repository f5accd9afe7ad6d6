#pragma once
// The file box: a directory listing to pick a file from, with scrolling,
// the drive letters, directory changes and a name field to type into. Loads
// and saves of every kind open it with their search pattern.

#include <cstdint>

#include "state/program_state.h"

namespace qv {

// Entries the listing holds (directories and files together), in the
// transfer buffer.
constexpr uint16_t LIST_CAPACITY = 5958;

// Lists what matches `pattern` ("*.QVR") and gives the chosen name within
// the current directory, or empty when the user cancelled. Drive and
// directory changes made in the box stay in force.
DosText chooseFile(ProgramState& state, std::string_view pattern);

}  // namespace qv
