#pragma once
// The replay core: turns the song image into chip commands one timer tick at
// a time. It reads the song in place through the machine's memory, checks
// nothing and reports nothing: every byte has a defined effect.

#include <array>
#include <cstdint>

#include "sound/effects.h"
#include "sound/sound_engine.h"

namespace qv::sound {

constexpr std::array<uint16_t, 12> FM_NUMBERS = {343, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647};

// Pitch words by note byte - 1: F-number plus the octave in the block field.
constexpr std::array<uint16_t, 256> NOTE_TABLE = [] {
    std::array<uint16_t, 256> table{};
    for (size_t k = 0; k < table.size(); ++k) {
        const size_t octave = k / 16, semitone = k % 16;
        if (octave < 8 && semitone < 12) table[k] = static_cast<uint16_t>(FM_NUMBERS[semitone] + octave * 1024);
    }
    return table;
}();

void startFmReplay(SoundEngine& engine, uint32_t patternArea, uint32_t songHeader, uint32_t startPosition,
                   uint32_t channelCount, uint32_t lastPosition, uint32_t restartPosition, uint16_t timerDivisor,
                   uint8_t noDelay);
void stopFmReplay(SoundEngine& engine);
uint16_t getReplayPosition(const SoundEngine& engine);
// A chip channel's note-started flag (0 or 255), cleared as it is taken.
uint16_t takeNoteStarted(SoundEngine& engine, uint16_t channel);
void onReplayTick(SoundEngine& engine);

// Shared with the speaker variant: the state every start resets, the row
// cursor for a position, and the end of a row.
void resetForStart(SoundEngine& engine, uint32_t patternArea, uint32_t songHeader, uint32_t startPosition,
                   uint32_t channelCount, uint32_t lastPosition, uint32_t restartPosition, uint16_t timerDivisor);
uint32_t patternStart(const SoundEngine& engine, uint8_t position);
void finishRow(SoundEngine& engine, uint32_t cellsStepped);
// Before a row starts: true when the engine loops one position and has left
// it; the position is then set back to row 0 of it, and the engine must put
// its channels and its device back as a new start does.
bool restartLoopedPosition(SoundEngine& engine);
// Sets or ends the loop over the position the engine is started at; called
// before the start, while no tick runs.
void loopStartPosition(SoundEngine& engine, bool on);
// A cell's effect, as both engines apply it to a channel; the volume
// effect and the note cut are left to the engine, which says what they do.
enum class HostEffect { None, Volume, NoteCut };
HostEffect applyRowEffect(SoundEngine& engine, ChannelState& channel, Effect effect, uint8_t parameter);
// A channel's tick: the pitch word it sounds now before this tick's
// arpeggio offset (each engine adds that its own way), then the arpeggio
// flips, the slide steps and the retrigger counts toward the next tick.
struct TickPitch {
    uint16_t pitch;
    int16_t arpeggioOffset;
};
TickPitch stepPitch(ChannelState& channel);

}  // namespace qv::sound
