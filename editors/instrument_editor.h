#pragma once
// The instrument editor: one instrument's FM voice on a panel of parameter
// rows worked with the mouse, an FM switch, and a test mode that plays the
// voice from the piano keys. Every click changes the song image at once.

#include <array>
#include <cstdint>

#include "state/program_state.h"

namespace qv {

// What the FM switch writes into bytes 1..12 of an instrument that becomes
// an FM voice: MULT 1 on both operators, modulator TL 16, AR 15, SL 7, RR 7.
inline constexpr std::array<uint8_t, 12> DEFAULT_FM_VOICE = {0x01, 0x10, 0xF0, 0x77, 0x00, 0x00,
                                                             0x01, 0x00, 0xF0, 0x77, 0x00, 0x00};

// The parameter rows, seven a column; a button is 2 x row + (0 increase,
// 1 decrease), the right column's counted from 14.
enum class VoiceParameter : uint8_t {
    Operator, Multiple, KeyScaleRate, EnvelopeType, TremoloVibrato, TotalLevel, KeyScaleLevel,
    DecayRate, AttackRate, ReleaseRate, SustainLevel, Connection, Feedback, Waveform,
};
constexpr int PARAMETER_ROWS = 7;

// Instrument 1..256, as the main menu passes currentInstrument. Returns
// when EXIT is clicked, the lower screen back as the main screen has it.
void runInstrumentEditor(ProgramState& state, const int16_t& instrument);

// The values of the voice as the panel shows them, operator `editOperator`.
void drawVoiceValues(ProgramState& state, uint32_t voiceAddress, int editOperator);

}  // namespace qv
