#pragma once
// A tracker's state on a fresh virtual machine: an arena of the given size,
// the song image emptied, the start-up text recorded instead of printed.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "arena/arena.h"
#include "arena/flat_memory.h"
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

// The header of a one-track song for the command tests to fill in and save:
// `patterns` patterns played in `order` from `restart` on, one instrument,
// the device SBP.
inline void setUpOneTrackSong(ProgramState& s, int patterns, const std::vector<uint8_t>& order, int restart) {
    s.song.channelCount = 1;
    s.song.fmVoiceSetting = 1;
    computeMaxPatterns(s);
    s.song.patternCount = static_cast<int16_t>(patterns);
    s.song.songLength = static_cast<int16_t>(order.size());
    s.song.restartPosition = static_cast<int16_t>(restart);
    s.song.instrumentCount = 1;
    s.song.outputDevice = OutputDevice::Sbp;
    for (size_t i = 0; i < order.size(); ++i) {
        flatPokeByte(s.memory(), s.songPlace().orderEntryAddress(static_cast<uint32_t>(i)), order[i]);
    }
}

}  // namespace qv::test
