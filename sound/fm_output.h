#pragma once
// The FM chip's register write with its waits, voice loading, and the chip's
// start and silence sequences. Every FM write of the system goes through
// here or through the two waits, and all of them to ports 0x388/0x389.

#include <array>
#include <cstdint>

#include "sound/sound_engine.h"

namespace qv::sound {

constexpr std::array<uint8_t, MAX_FM_CHANNELS> FM_OPERATOR_OFFSETS = {0x00, 0x01, 0x02, 0x08, 0x09,
                                                                      0x0A, 0x10, 0x11, 0x12};
constexpr int FM_ADDRESS_WAIT_READS = 6;
// The data wait watches channel 0's high byte leave {h, h + 1}, which takes
// at most 128 timer clocks (64 polls) at any divisor of 512 or more. Below
// that the high byte may never leave, so the wait also ends after this many
// polls: longer than any normal wait, and still far beyond the chip's
// recovery time after a data write.
constexpr int FM_DATA_WAIT_MAX_POLLS = 96;

// The carrier's key-scale / output level register of chip channel c.
constexpr uint8_t carrierLevelRegister(int channel) {
    return static_cast<uint8_t>(0x43 + FM_OPERATOR_OFFSETS[static_cast<size_t>(channel)]);
}

void writeFmRegister(SoundEngine& engine, uint8_t reg, uint8_t value);
void fmAddressWait(SoundEngine& engine);
void fmDataWait(SoundEngine& engine);
// The eleven writes of the voice at `voiceAddress` (a VoiceData record).
void loadFmVoice(SoundEngine& engine, int channel, uint32_t voiceAddress);
void resetFmChip(SoundEngine& engine);
void silenceFmChip(SoundEngine& engine);

}  // namespace qv::sound
