#pragma once
// What the editors play when a note is typed: a short speaker tone, or the
// note on FM channel 0 with a voice from the song, held until the next one.

#include <cstdint>
#include <optional>

#include "state/program_state.h"

namespace qv {

// The speaker for 11 display frames at the note's divisor; the editor
// waits meanwhile.
void speakerTone(ProgramState& state, uint8_t note);

// Keys channel 0 off, sets the chip's global registers, loads the voice at
// `voiceAddress` (a VoiceData record) when there is one, and keys the note
// on with `pitchWord` (0 for a note without a pitch).
void previewNote(ProgramState& state, uint16_t pitchWord, std::optional<uint32_t> voiceAddress);

constexpr int MAX_OCTAVE = 15;

// F1 lowers currentOctave, F2 raises it, within 0..MAX_OCTAVE; the OCTAVE
// field shows the result.
void stepOctave(ProgramState& state, bool down);

// Key off channel 0 and its carrier at full attenuation.
void silenceAuditionChannel(ProgramState& state);

}  // namespace qv
