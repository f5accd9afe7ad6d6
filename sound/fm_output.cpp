#include "sound/fm_output.h"

#include <array>

#include "sound/timer.h"

namespace qv::sound {

namespace regs = platform::opl2reg;

void writeFmRegister(SoundEngine& engine, uint8_t reg, uint8_t value) {
    engine.machine.ports.out(platform::port::FM_ADDRESS, reg);
    fmAddressWait(engine);
    engine.machine.ports.out(platform::port::FM_DATA, value);
    fmDataWait(engine);
}

void fmAddressWait(SoundEngine& engine) {
    if (engine.replay.noDelay == 1) return;
    for (int i = 0; i < FM_ADDRESS_WAIT_READS; ++i) engine.machine.ports.in(platform::port::FM_ADDRESS);
}

void fmDataWait(SoundEngine& engine) {
    if (engine.replay.noDelay == 1) return;
    const uint8_t h = static_cast<uint8_t>(readTimerCounter(engine.machine) >> 8);
    const uint8_t next = static_cast<uint8_t>(h + 1);
    for (int poll = 1; poll < FM_DATA_WAIT_MAX_POLLS; ++poll) {
        const uint8_t high = static_cast<uint8_t>(readTimerCounter(engine.machine) >> 8);
        if (high != h && high != next) return;
    }
}

void loadFmVoice(SoundEngine& engine, int channel, uint32_t voiceAddress) {
    struct Step {
        uint8_t group;
        bool carrier;
        uint8_t byte;
    };
    // Operator registers modulator then carrier, except feedback/connection
    // which is per channel; voice byte 11 is never sent.
    static constexpr std::array<Step, 11> STEPS = {{{regs::OPERATOR_FLAGS, false, 1},
                                                    {regs::OPERATOR_FLAGS, true, 7},
                                                    {regs::KEY_SCALE_LEVEL, false, 2},
                                                    {regs::KEY_SCALE_LEVEL, true, 8},
                                                    {regs::ATTACK_DECAY, false, 3},
                                                    {regs::ATTACK_DECAY, true, 9},
                                                    {regs::SUSTAIN_RELEASE, false, 4},
                                                    {regs::SUSTAIN_RELEASE, true, 10},
                                                    {regs::FEEDBACK_CONNECTION, false, 5},
                                                    {regs::WAVEFORM, false, 6},
                                                    {regs::WAVEFORM, true, 12}}};
    for (const Step& s : STEPS) {
        const uint8_t r = s.group == regs::FEEDBACK_CONNECTION ? regs::channelRegister(s.group, channel)
                          : s.carrier                         ? regs::carrierRegister(s.group, channel)
                                                              : regs::modulatorRegister(s.group, channel);
        writeFmRegister(engine, r, songByte(engine, voiceAddress + s.byte));
    }
}

void resetFmChip(SoundEngine& engine) {
    for (int c = 0; c < MAX_FM_CHANNELS; ++c) writeFmRegister(engine, keyRegister(c), 0);
    // Deep tremolo and vibrato, no drums; no waveform select, timers stopped
    // and unmasked, no CSM.
    writeFmRegister(engine, regs::RHYTHM, regs::DEEP_TREMOLO | regs::DEEP_VIBRATO);
    writeFmRegister(engine, regs::TEST, 0x00);
    writeFmRegister(engine, regs::TIMER_CONTROL, 0x00);
    writeFmRegister(engine, regs::CSM_NOTE_SELECT, 0x00);
}

void silenceFmChip(SoundEngine& engine) {
    for (int c = MAX_FM_CHANNELS - 1; c >= 0; --c) {
        writeFmRegister(engine, keyRegister(c), 0);
        writeFmRegister(engine, carrierLevelRegister(c), 0xFF);
    }
}

}  // namespace qv::sound
