#pragma once
// The extended-memory block that holds the song image: created once at
// start-up from the XMS driver, sized from the free memory less what is left
// to others, and released at quit.

#include <cstdint>
#include <string_view>

#include "state/program_state.h"

namespace qv {

constexpr uint16_t ARENA_RESERVE_KB = 64;
constexpr uint16_t MIN_ARENA_KB = 80;

enum class ArenaResult {
    Created,
    MemoryFailure,    // the caller shows the message box and ends the program
    ProtectedMode,    // the refusal text was printed; the program ends
};

inline constexpr std::string_view MEMORY_FAILURE_TITLE = "PIXVO 4.0";
inline constexpr std::string_view MEMORY_FAILURE_TEXT = "YOU NEED 80 KO OF XMS  MEMORY TO RUN THIS    PROGRAM !";
inline constexpr std::string_view PROTECTED_MODE_LINES[] = {
    "Sorry but your CPU is allready in protected mode (Virtual 86), kill all memory",
    "manager like EMM386, QEMM386, WINDOWS (what ?) and use only an XMS driver like",
    "HIMEM.SYS.",
};

ArenaResult createArena(ProgramState& state);
void releaseArena(ProgramState& state);

// Flat real mode has no meaning on a host with a flat address space already;
// the memory layer reaches every linear address directly.
inline void enterFlatMode() {}

}  // namespace qv
