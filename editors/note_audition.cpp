#include "editors/note_audition.h"

#include <algorithm>

#include "editors/status_panel.h"

#include "platform/opl2/opl2_registers.h"
#include "screen/image.h"
#include "sound/fm_output.h"
#include "sound/speaker_replay.h"

namespace qv {

namespace {

namespace reg = platform::opl2reg;

constexpr int TONE_FRAMES = 11;
constexpr uint8_t SPEAKER_ON = 0x03;  // gate channel 2 and pass it to the speaker

}  // namespace

void speakerTone(ProgramState& state, uint8_t note) {
    platform::Machine& machine = state.machine;
    platform::PortBus& ports = machine.ports;
    const uint16_t divisor = note == 0 ? 0 : state.startup.speakerDivisors[note - 1];
    waitVerticalRetrace(machine);
    ports.out(platform::port::TIMER_CONTROL, sound::CHANNEL2_SQUARE_WAVE);
    ports.out(platform::port::TIMER_CHANNEL2, static_cast<uint8_t>(divisor));
    ports.out(platform::port::TIMER_CHANNEL2, static_cast<uint8_t>(divisor >> 8));
    ports.out(platform::port::SPEAKER_GATE, static_cast<uint8_t>(ports.in(platform::port::SPEAKER_GATE) | SPEAKER_ON));
    for (int i = 0; i < TONE_FRAMES; ++i) waitVerticalRetrace(machine);
    ports.out(platform::port::SPEAKER_GATE, static_cast<uint8_t>(ports.in(platform::port::SPEAKER_GATE) & ~SPEAKER_ON));
}

void previewNote(ProgramState& state, uint16_t pitchWord, std::optional<uint32_t> voiceAddress) {
    sound::SoundEngine& fm = state.sound;
    sound::writeFmRegister(fm, reg::KEY_BLOCK_FNUM, 0x00);
    sound::writeFmRegister(fm, reg::TEST, 0x00);
    sound::writeFmRegister(fm, reg::TIMER_CONTROL, 0x00);
    sound::writeFmRegister(fm, reg::CSM_NOTE_SELECT, 0x00);
    sound::writeFmRegister(fm, reg::RHYTHM, reg::DEEP_TREMOLO | reg::DEEP_VIBRATO);
    if (voiceAddress) sound::loadFmVoice(fm, 0, *voiceAddress);
    sound::writeFmRegister(fm, reg::FNUM_LOW, static_cast<uint8_t>(pitchWord));
    sound::writeFmRegister(fm, reg::KEY_BLOCK_FNUM, static_cast<uint8_t>(pitchWord >> 8 | reg::KEY_ON));
}

void stepOctave(ProgramState& state, bool down) {
    int16_t& octave = state.edit.currentOctave;
    octave = static_cast<int16_t>(std::clamp(octave + (down ? -1 : 1), 0, MAX_OCTAVE));
    showOctaveField(state);
}

void silenceAuditionChannel(ProgramState& state) {
    sound::writeFmRegister(state.sound, reg::KEY_BLOCK_FNUM, 0x00);
    sound::writeFmRegister(state.sound, reg::carrierRegister(reg::KEY_SCALE_LEVEL, 0), 0xFF);
}

}  // namespace qv
