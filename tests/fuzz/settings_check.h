#pragma once
// Whole-settings comparison for the fuzz targets.

#include "state/program_state.h"

namespace qv::fuzz {

inline bool sameSettings(const SongSettings& a, const SongSettings& b) {
    return a.channelCount == b.channelCount && a.fmVoiceSetting == b.fmVoiceSetting &&
           a.patternCount == b.patternCount && a.maxPatterns == b.maxPatterns && a.songLength == b.songLength &&
           a.restartPosition == b.restartPosition && a.instrumentCount == b.instrumentCount &&
           a.timerDivisor == b.timerDivisor && a.headerSpareByte == b.headerSpareByte &&
           a.outputDevice == b.outputDevice;
}

inline bool sameEditing(const EditingState& a, const EditingState& b) {
    return a.songPosition == b.songPosition && a.currentPattern == b.currentPattern &&
           a.currentInstrument == b.currentInstrument && a.currentOctave == b.currentOctave &&
           a.selectedTrack == b.selectedTrack;
}

}  // namespace qv::fuzz
