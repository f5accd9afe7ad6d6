#pragma once
// The single-voice speaker variant of the replay engine: track 0 of every
// pattern as a square wave of timer channel 2, gated to the speaker.

#include <array>
#include <cstdint>

#include "sound/sound_engine.h"

namespace qv::sound {

constexpr uint8_t CHANNEL2_SQUARE_WAVE = 0xB6;  // channel 2, low then high byte, mode 3, binary

// Timer divisors by note byte - 1 (a larger divisor is a lower tone).
constexpr std::array<uint16_t, 256> SPEAKER_DIVISOR_TABLE = [] {
    constexpr uint16_t OCTAVES[8][12] = {
        {65279, 65279, 65023, 61346, 57921, 54658, 51608, 48701, 45962, 43388, 40946, 38652},
        {36489, 34435, 32503, 30681, 28961, 27335, 25798, 24351, 22986, 21694, 20477, 19326},
        {18242, 17218, 16251, 15340, 14479, 13666, 12899, 12175, 11492, 10847, 10238, 9664},
        {9121, 8609, 8126, 7670, 7240, 6833, 6450, 6088, 5746, 5424, 5119, 4832},
        {4561, 4305, 4063, 3835, 3620, 3417, 3225, 3044, 2873, 2712, 2560, 2416},
        {2280, 2152, 2032, 1918, 1810, 1708, 1612, 1522, 1437, 1356, 1292, 1208},
        {1140, 1076, 1016, 959, 898, 854, 806, 761, 718, 678, 640, 604},
        {570, 538, 508, 479, 452, 427, 403, 380, 359, 339, 320, 302},
    };
    std::array<uint16_t, 256> table{};
    for (size_t k = 0; k < table.size(); ++k) {
        const size_t octave = k / 16, semitone = k % 16;
        if (octave < 8 && semitone < 12) table[k] = OCTAVES[octave][semitone];
    }
    return table;
}();

void startSpeakerReplay(SoundEngine& engine, uint32_t patternArea, uint32_t songHeader, uint32_t startPosition,
                        uint32_t channelCount, uint32_t lastPosition, uint32_t restartPosition,
                        uint16_t timerDivisor);
void stopSpeakerReplay(SoundEngine& engine);
void onSpeakerTick(SoundEngine& engine);

}  // namespace qv::sound
