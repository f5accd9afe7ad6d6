#pragma once
// The FM chip's register write with its waits, voice loading, and the chip's
// start and silence sequences. Every FM write of the system goes through
// here or through the two waits, and all of them to ports 0x388/0x389.

#include <cstdint>

#include "platform/opl2/opl2_registers.h"
#include "sound/sound_engine.h"

namespace qv::sound {

constexpr int FM_ADDRESS_WAIT_READS = 6;
// The data wait watches channel 0's high byte leave {h, h + 1}, which takes
// at most 128 timer clocks (64 polls) at any divisor of 512 or more. Below
// that the high byte may never leave, so the wait also ends after this many
// polls: longer than any normal wait, and still far beyond the chip's
// recovery time after a data write.
constexpr int FM_DATA_WAIT_MAX_POLLS = 96;

// Chip channel c's key-on / block / F-number high register, and its
// carrier's key-scale / output level register.
constexpr uint8_t keyRegister(int channel) {
    return platform::opl2reg::channelRegister(platform::opl2reg::KEY_BLOCK_FNUM, channel);
}
constexpr uint8_t carrierLevelRegister(int channel) {
    return platform::opl2reg::carrierRegister(platform::opl2reg::KEY_SCALE_LEVEL, channel);
}

void writeFmRegister(SoundEngine& engine, uint8_t reg, uint8_t value);
void fmAddressWait(SoundEngine& engine);
void fmDataWait(SoundEngine& engine);
// The eleven writes of the voice at `voiceAddress` (a VoiceData record).
void loadFmVoice(SoundEngine& engine, int channel, uint32_t voiceAddress);
void resetFmChip(SoundEngine& engine);
void silenceFmChip(SoundEngine& engine);

}  // namespace qv::sound
