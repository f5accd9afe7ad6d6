#pragma once
// The tracker's two play commands (PLAY and PATTERN), which flash the
// indicators while the engine plays. The commands are modal: they return only after Escape, with the engine
// stopped.

#include <cstdint>
#include <optional>

#include "play/indicators.h"
#include "state/program_state.h"

namespace qv {

constexpr uint8_t ESCAPE_CODE = 27;  // ASCII of the key, in the low byte

enum class PlayEngine { Speaker, Fm };

struct PlayDevice {
    PlayEngine engine = PlayEngine::Fm;
    uint8_t noDelay = 0;  // FM only: register writes skip their waits
    bool operator==(const PlayDevice&) const = default;
};

// The engine for an output device; nothing without one.
std::optional<PlayDevice> playDevice(OutputDevice outputDevice);

// How many indicator blocks the engine feeds: one for the speaker's single
// voice, one per played FM channel (at most nine).
int indicatorCount(const ProgramState& state, PlayDevice device);

// How far the engine plays: on through the song, or the start position
// over and over.
enum class PlayScope { Song, Position };

// Starts the engine on the song from `startPosition`, or stops it.
void startPlayEngine(ProgramState& state, PlayDevice device, uint32_t startPosition, PlayScope scope = PlayScope::Song);
void stopPlayEngine(ProgramState& state, PlayDevice device);

// The engine while it plays. A wait can end the run by throwing; the engine
// must not stay installed on the timer then, so the destructor stops it
// unless stop() has already done so.
class RunningEngine {
public:
    RunningEngine(ProgramState& state, PlayDevice device, uint32_t startPosition, PlayScope scope = PlayScope::Song);
    ~RunningEngine() { stop(); }
    RunningEngine(const RunningEngine&) = delete;
    RunningEngine& operator=(const RunningEngine&) = delete;
    void stop();

private:
    ProgramState& state_;
    PlayDevice device_;
    bool running_ = true;
};

// Plays the song from songPosition until Escape; songPosition is then the
// position the engine had reached.
void playSong(ProgramState& state);
// Loops the pattern at songPosition until Escape: whenever the engine would
// leave the position (pattern end or a jump elsewhere) it starts again at
// row 0, on the tick the next row begins.
void playPattern(ProgramState& state);

}  // namespace qv
