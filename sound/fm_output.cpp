#include "sound/fm_output.h"

#include "sound/timer.h"

namespace qv::sound {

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
        uint8_t base;
        bool carrier;
        uint8_t byte;
    };
    // Operator registers modulator then carrier, except 0xC0 which is per
    // channel; voice byte 11 is never sent.
    static constexpr std::array<Step, 11> STEPS = {{{0x20, false, 1},
                                                    {0x20, true, 7},
                                                    {0x40, false, 2},
                                                    {0x40, true, 8},
                                                    {0x60, false, 3},
                                                    {0x60, true, 9},
                                                    {0x80, false, 4},
                                                    {0x80, true, 10},
                                                    {0xC0, false, 5},
                                                    {0xE0, false, 6},
                                                    {0xE0, true, 12}}};
    const uint8_t m = FM_OPERATOR_OFFSETS[static_cast<size_t>(channel)];
    for (const Step& s : STEPS) {
        const uint8_t reg = s.base == 0xC0 ? static_cast<uint8_t>(0xC0 + channel)
                                           : static_cast<uint8_t>(s.base + m + (s.carrier ? 3 : 0));
        writeFmRegister(engine, reg, engine.machine.memory.read8(voiceAddress + s.byte));
    }
}

void resetFmChip(SoundEngine& engine) {
    for (int c = 0; c < MAX_FM_CHANNELS; ++c) writeFmRegister(engine, static_cast<uint8_t>(0xB0 + c), 0);
    writeFmRegister(engine, 0xBD, 0xC0);
    writeFmRegister(engine, 0x01, 0x00);
    writeFmRegister(engine, 0x04, 0x00);
    writeFmRegister(engine, 0x08, 0x00);
}

void silenceFmChip(SoundEngine& engine) {
    for (int c = MAX_FM_CHANNELS - 1; c >= 0; --c) {
        writeFmRegister(engine, static_cast<uint8_t>(0xB0 + c), 0);
        writeFmRegister(engine, carrierLevelRegister(c), 0xFF);
    }
}

}  // namespace qv::sound
