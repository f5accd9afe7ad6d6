#include "arena/arena.h"

#include "layout/song_layout.h"

namespace qv {

namespace {
constexpr int BANNER_RETRACES = 51;  // about 0.7 s
}

ArenaResult createArena(ProgramState& state) {
    platform::Machine& machine = state.machine;
    machine.textScreen().writeLine("");
    machine.textScreen().writeLine("");
    for (int i = 0; i < BANNER_RETRACES; ++i) machine.waitVerticalRetrace();

    if (machine.isProtectedMode() == 1) {
        for (std::string_view line : PROTECTED_MODE_LINES) machine.textScreen().writeLine(line);
        return ArenaResult::ProtectedMode;
    }
    if (!machine.xms.present()) return ArenaResult::MemoryFailure;

    const auto free = machine.xms.queryFree();
    const uint16_t kb = static_cast<uint16_t>(free.totalKb - ARENA_RESERVE_KB);
    // The driver's figure is 16-bit; a machine with less than 64 KB free
    // wraps to a negative size, which must fail rather than look huge.
    if (static_cast<int16_t>(kb) < static_cast<int16_t>(MIN_ARENA_KB)) return ArenaResult::MemoryFailure;

    const auto handle = machine.xms.allocate(kb);
    if (!handle) return ArenaResult::MemoryFailure;
    const auto base = machine.xms.lock(*handle);

    ArenaState& arena = state.arena;
    arena.extendedKilobytes = kb;
    arena.arenaHandle = *handle;
    arena.arenaBase = base.value_or(0);
    arena.songBase = arena.arenaBase;
    arena.patternBase = arena.arenaBase + SONG_HEADER_BYTES;
    arena.created = true;
    enterFlatMode();
    return ArenaResult::Created;
}

void releaseArena(ProgramState& state) {
    if (!state.arena.created) return;
    state.machine.xms.unlock(state.arena.arenaHandle);
    state.machine.xms.release(state.arena.arenaHandle);
    state.arena.created = false;
}

}  // namespace qv
