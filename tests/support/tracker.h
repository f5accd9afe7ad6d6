#pragma once
// A tracker's state on a fresh virtual machine: an arena of the given size,
// the song image emptied, the start-up text recorded instead of printed.

#include <memory>
#include <stdexcept>
#include <string>

#include "arena/arena.h"
#include "platform/machine.h"
#include "state/program_state.h"
#include "shell/startup.h"
#include "song/song_image.h"

namespace qv::test {

struct TestTracker {
    explicit TestTracker(uint16_t arenaKb = 16'384, std::string directory = {}, bool fmChip = true)
        : machine(platform::MachineConfig{.xms = {.freeKb = static_cast<uint16_t>(arenaKb + ARENA_RESERVE_KB)},
                                          .startDirectory = std::move(directory),
                                          .fmChip = fmChip},
                  std::make_unique<platform::RecordingTextScreen>()),
          state(machine) {
        if (!startTrackerState(state)) throw std::runtime_error("arena not created");
    }

    platform::Machine machine;
    ProgramState state;
};

}  // namespace qv::test
