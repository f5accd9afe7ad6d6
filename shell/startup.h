#pragma once
// The tracker's start-up as far as the song is concerned: the arena created
// and the song image emptied, the settings at their start values. The
// tracker, the tools and the tests all begin here.

#include "state/program_state.h"

namespace qv {

// False when the arena could not be created (too little extended memory, or
// a virtual-8086 manager); the machine's text screen then holds the reason.
bool startTrackerState(ProgramState& state);

}  // namespace qv
