#include "play/play_control.h"

#include <algorithm>

#include "play/indicators.h"
#include "screen/image.h"
#include "sound/replay.h"
#include "sound/speaker_replay.h"

namespace qv {

namespace {

// Takes the keys waiting in the buffer up to and including an Escape, so an
// Escape behind other keys is still seen in this pass; keys typed after it
// are left for the menu.
bool escapePressed(ProgramState& state) {
    while (const std::optional<uint16_t> key = state.machine.keyboard.pop()) {
        if ((*key & 0xFF) == ESCAPE_CODE) return true;
    }
    return false;
}

uint16_t enginePosition(const ProgramState& state) {
    return sound::getReplayPosition(state.sound);
}

}  // namespace

std::optional<PlayDevice> playDevice(OutputDevice outputDevice) {
    switch (outputDevice) {
    case OutputDevice::Speaker: return PlayDevice{PlayEngine::Speaker, 0};
    case OutputDevice::Adl:
    case OutputDevice::Sbl: return PlayDevice{PlayEngine::Fm, 0};
    case OutputDevice::Sbp:
    case OutputDevice::S16:
    case OutputDevice::Gus: return PlayDevice{PlayEngine::Fm, 1};
    case OutputDevice::None: break;
    }
    return std::nullopt;
}

int indicatorCount(const ProgramState& state, PlayDevice device) {
    if (device.engine == PlayEngine::Speaker) return 1;
    return std::clamp<int>(state.song.channelCount, 0, sound::MAX_FM_CHANNELS);
}

void startPlayEngine(ProgramState& state, PlayDevice device, uint32_t startPosition, PlayScope scope) {
    const SongSettings& song = state.song;
    sound::loopStartPosition(state.sound, scope == PlayScope::Position);
    const uint32_t patternBase = state.arena.patternBase, songBase = state.arena.songBase;
    // The engine keeps the low 8 bits of these, so the wrap of a song length
    // of 0 to 255 is the engine's business, as is any other value.
    const auto channels = static_cast<uint32_t>(song.channelCount);
    const auto lastPosition = static_cast<uint32_t>(song.songLength - 1);
    const auto restart = static_cast<uint32_t>(song.restartPosition);
    if (device.engine == PlayEngine::Speaker) {
        sound::startSpeakerReplay(state.sound, patternBase, songBase, startPosition, channels, lastPosition, restart,
                                  song.timerDivisor);
    } else {
        sound::startFmReplay(state.sound, patternBase, songBase, startPosition, channels, lastPosition, restart,
                             song.timerDivisor, device.noDelay);
    }
}

void stopPlayEngine(ProgramState& state, PlayDevice device) {
    if (device.engine == PlayEngine::Speaker) {
        sound::stopSpeakerReplay(state.sound);
    } else {
        sound::stopFmReplay(state.sound);
    }
}

RunningEngine::RunningEngine(ProgramState& state, PlayDevice device, uint32_t startPosition, PlayScope scope)
    : state_(state), device_(device) {
    startPlayEngine(state_, device_, startPosition, scope);
}

void RunningEngine::stop() {
    if (!running_) return;
    running_ = false;
    stopPlayEngine(state_, device_);
}

namespace {

// Plays until Escape, the indicators flashing meanwhile. A song leaves
// songPosition where the engine stopped; a looped position leaves it as it
// was, since the engine itself starts the position again whenever it would
// leave it, so no row of another position ever sounds.
void playUntilEscape(ProgramState& state, PlayScope scope) {
    const std::optional<PlayDevice> device = playDevice(state.song.outputDevice);
    if (!device) return;
    const int n = indicatorCount(state, *device);
    {
        RunningEngine engine(state, *device, static_cast<uint32_t>(state.edit.songPosition), scope);
        do {
            waitVerticalRetrace(state.machine);
            waitVerticalRetrace(state.machine);
            updateIndicators(state, n);
        } while (!escapePressed(state));
        if (scope == PlayScope::Song) state.edit.songPosition = static_cast<int16_t>(enginePosition(state));
        engine.stop();
    }
    fadeOutIndicators(state);
}

}  // namespace

void playSong(ProgramState& state) { playUntilEscape(state, PlayScope::Song); }

void playPattern(ProgramState& state) { playUntilEscape(state, PlayScope::Position); }

}  // namespace qv
