#pragma once
// The tracker's start-up, run once after the program-wide buffers exist:
// the arena, the start values and fixed tables, the screen mode, the two
// built-in pictures with their palette, the mouse, the empty song, and the
// main screen with its colour sweep over the channel indicators.

#include <cstdint>
#include <span>

#include "state/program_state.h"

namespace qv {

enum class StartupResult {
    Ready,
    MemoryFailure,  // too little extended memory: the message box said so and was answered; end
    ProtectedMode,  // a virtual-8086 manager runs: the refusal is on the text screen; end
};

// Both picture files, whole (header, palette, coded pixels, tag), read as
// the program's own file would be. The tracker passes the built-in ones
// (shell/embedded_pictures.h); they are a parameter because the tool that
// draws them links this library before they exist.
struct StartupPictures {
    std::span<const uint8_t> mainScreen;
    std::span<const uint8_t> dialogSheet;
};

StartupResult runStartupServices(ProgramState& state, const StartupPictures& pictures);

// The colour sweep: 16 steps of two retraces each, every palette block 1 to
// 14 moving one entry down and taking entry 2's colour at its end.
void sweepIndicatorColours(ProgramState& state);

// The note names and the editors' two note tables, by note byte - 1.
void fillNoteTables(StartupData& data);

}  // namespace qv
