#include "editors/instrument_editor.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "arena/flat_memory.h"
#include "editors/note_audition.h"
#include "editors/status_panel.h"
#include "input/keys.h"
#include "input/pointer_input.h"
#include "platform/opl2/opl2_registers.h"
#include "screen/image.h"
#include "screen/text.h"
#include "sound/fm_output.h"
#include "sound/replay.h"

namespace qv {

namespace {

namespace reg = platform::opl2reg;

constexpr uint16_t PANEL_TOP = 119;
constexpr uint32_t PANEL_DWORDS = (200 - PANEL_TOP) * SCREEN_PITCH / 4;  // 6480
constexpr uint8_t VALUE_COLOUR = 12;
constexpr uint8_t VALUE_BACKGROUND = 2;
constexpr uint8_t INVERT_COLOUR = 3;
constexpr uint16_t VALUE_WIDTH = 12, VALUE_HEIGHT = 5;
constexpr int16_t LEFT_VALUE_X = 43, RIGHT_VALUE_X = 122;
constexpr uint32_t CHANNEL_BYTE = VOICE_C0;
constexpr uint32_t OPERATOR_STRIDE = VOICE_CAR_20 - VOICE_MOD_20;  // 6

constexpr Area EXIT_BUTTON{2, 20, 121, 129};
constexpr Area FM_SWITCH{39, 121, 121, 129};
constexpr Area TEST_BUTTON{140, 158, 121, 129};

struct Inverted {
    uint16_t x, y, width, height;
};
constexpr Inverted FM_SWITCH_FACE{39, 121, 83, 9};
constexpr Inverted TEST_BUTTON_FACE{140, 121, 19, 9};

enum class Rule : uint8_t {
    Field,     // bits of an operator byte (or the channel byte), clamped
    Switch,    // one bit: increase sets it, decrease clears it
    Feedback,  // the channel byte becomes (FB << 1) | CON
    Waveform,  // the waveform number becomes the whole byte
    Operator,  // which operator the rows show
};

struct ParameterRule {
    Rule rule;
    uint32_t byte;  // VoiceData byte for operator 0 (the channel byte for CON and FB)
    uint8_t shift;
    uint8_t mask;   // after the shift; also the range's top
    bool repeats;   // steps again while its button is held
};

constexpr ParameterRule ruleOf(VoiceParameter p) {
    switch (p) {
    case VoiceParameter::Operator: return {Rule::Operator, 0, 0, 1, false};
    case VoiceParameter::Multiple: return {Rule::Field, VOICE_MOD_20, 0, reg::MULTIPLE_MASK, true};
    case VoiceParameter::KeyScaleRate: return {Rule::Switch, VOICE_MOD_20, 4, 1, false};
    case VoiceParameter::EnvelopeType: return {Rule::Switch, VOICE_MOD_20, 5, 1, false};
    case VoiceParameter::TremoloVibrato: return {Rule::Field, VOICE_MOD_20, 6, 3, true};
    case VoiceParameter::TotalLevel: return {Rule::Field, VOICE_MOD_40, 0, reg::TOTAL_LEVEL_MASK, true};
    case VoiceParameter::KeyScaleLevel: return {Rule::Field, VOICE_MOD_40, reg::KEY_SCALE_SHIFT, 3, true};
    case VoiceParameter::DecayRate: return {Rule::Field, VOICE_MOD_60, 0, 0x0F, true};
    case VoiceParameter::AttackRate: return {Rule::Field, VOICE_MOD_60, 4, 0x0F, true};
    case VoiceParameter::ReleaseRate: return {Rule::Field, VOICE_MOD_80, 0, 0x0F, true};
    case VoiceParameter::SustainLevel: return {Rule::Field, VOICE_MOD_80, 4, 0x0F, true};
    case VoiceParameter::Connection: return {Rule::Switch, CHANNEL_BYTE, 0, 1, false};
    case VoiceParameter::Feedback: return {Rule::Feedback, CHANNEL_BYTE, reg::FEEDBACK_SHIFT, reg::FEEDBACK_MASK, true};
    case VoiceParameter::Waveform: return {Rule::Waveform, VOICE_MOD_E0, 0, reg::WAVE_MASK, true};
    }
    return {Rule::Field, 0, 0, 0, false};
}

constexpr bool channelWide(uint32_t byte) { return byte == CHANNEL_BYTE; }

// The button under the pointer: its parameter and whether it decreases.
struct ParameterButton {
    VoiceParameter parameter;
    bool decrease;
};

std::optional<ParameterButton> parameterButtonAt(const PointerState& p) {
    struct ColumnButtons {
        int increaseLeft, increaseRight, decreaseLeft, decreaseRight, firstParameter;
    };
    constexpr ColumnButtons COLUMNS[] = {{56, 67, 68, 79, 0}, {135, 146, 147, 158, PARAMETER_ROWS}};
    for (const ColumnButtons& c : COLUMNS) {
        for (int j = 0; j < PARAMETER_ROWS; ++j) {
            const int top = 131 + 9 * j, bottom = 139 + 9 * j;
            const auto parameter = static_cast<VoiceParameter>(c.firstParameter + j);
            if (Area{c.increaseLeft, c.increaseRight, top, bottom}.contains(p)) return ParameterButton{parameter, false};
            if (Area{c.decreaseLeft, c.decreaseRight, top, bottom}.contains(p)) return ParameterButton{parameter, true};
        }
    }
    return std::nullopt;
}

DosText threeDigits(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%03u", value);
    return text;
}

void invert(ProgramState& state, Inverted face) {
    xorFillRect(state.memory(), FRAME_BUFFER, pixelOffset(face.x, face.y), face.width, face.height, SCREEN_PITCH,
                INVERT_COLOUR);
}

void copyLowerScreen(ProgramState& state, Image from) {
    flatCopyDwords(state.memory(), from.base + pixelOffset(0, PANEL_TOP), FRAME_BUFFER.base + pixelOffset(0, PANEL_TOP),
                   PANEL_DWORDS);
}

class InstrumentEditor {
public:
    InstrumentEditor(ProgramState& state, int16_t instrument)
        : state_(state),
          instrument_(instrument),
          voice_(state.songPlace().instrumentVoiceAddress(uint32_t(uint16_t(instrument)))) {}

    void run() {
        kind_ = byteAt(VOICE_KIND);
        copyLowerScreen(state_, SPRITE_SHEET);
        if (kind_ == FM_VOICE_KIND) {
            invert(state_, FM_SWITCH_FACE);
            drawValues();
        }
        for (;;) {
            if (readPointerEvent(state_).event != PointerEvent::Select) continue;
            const PointerState& p = state_.pointer;
            if (EXIT_BUTTON.contains(p)) {
                copyLowerScreen(state_, BACKGROUND_IMAGE);
                return;
            }
            if (FM_SWITCH.contains(p)) {
                toggleVoice();
            } else if (kind_ != FM_VOICE_KIND) {
                continue;
            } else if (const auto button = parameterButtonAt(p)) {
                press(*button);
            } else if (TEST_BUTTON.contains(p)) {
                testMode();
            }
        }
    }

private:
    uint8_t byteAt(uint32_t k) const { return state_.memory().read8(voice_ + k); }
    void setByte(uint32_t k, uint8_t value) { state_.memory().write8(voice_ + k, value); }
    void drawValues() { drawVoiceValues(state_, voice_, editOperator_); }

    void toggleVoice() {
        if (kind_ == 0) {
            kind_ = FM_VOICE_KIND;
            setByte(VOICE_KIND, kind_);
            invert(state_, FM_SWITCH_FACE);
            editOperator_ = 0;
            for (uint32_t k = 0; k < DEFAULT_FM_VOICE.size(); ++k) setByte(k + 1, DEFAULT_FM_VOICE[k]);
            keepInSong();
            drawValues();
        } else if (kind_ == FM_VOICE_KIND) {
            kind_ = 0;
            setByte(VOICE_KIND, kind_);
            invert(state_, FM_SWITCH_FACE);
        }
    }

    // A song file keeps the instruments up to NB INSTR: a voice made above
    // it raises the count, so that a save does not drop it.
    void keepInSong() {
        if (state_.song.instrumentCount >= instrument_) return;
        state_.song.instrumentCount = instrument_;
        showPanelField(state_, PanelRow::InstrumentCount);
    }

    void press(ParameterButton button) {
        const auto step = [&] {
            change(button);
            drawValues();
        };
        step();
        if (ruleOf(button.parameter).repeats) repeatWhileHeld(state_, step);
    }

    void change(ParameterButton button) {
        const ParameterRule r = ruleOf(button.parameter);
        const int delta = button.decrease ? -1 : 1;
        if (r.rule == Rule::Operator) {
            editOperator_ = std::clamp(editOperator_ + delta, 0, 1);
            return;
        }
        const uint32_t k = channelWide(r.byte) ? r.byte : r.byte + OPERATOR_STRIDE * uint32_t(editOperator_);
        const uint8_t old = byteAt(k);
        const int value = std::clamp(((old >> r.shift) & r.mask) + delta, 0, int{r.mask});
        switch (r.rule) {
        case Rule::Switch:
            setByte(k, static_cast<uint8_t>(button.decrease ? old & ~(1u << r.shift) : old | 1u << r.shift));
            break;
        case Rule::Feedback: setByte(k, static_cast<uint8_t>(value << r.shift | (old & reg::ADDITIVE))); break;
        case Rule::Waveform: setByte(k, static_cast<uint8_t>(value)); break;
        case Rule::Field:
            setByte(k, static_cast<uint8_t>((old & ~(r.mask << r.shift)) | value << r.shift));
            break;
        case Rule::Operator: break;
        }
    }

    void testMode() {
        invert(state_, TEST_BUTTON_FACE);
        for (;;) {
            const TypedKey key = readTypedKey(state_);
            if (key.character == ESCAPE_CHARACTER) {
                silenceAuditionChannel(state_);
                sound::writeFmRegister(state_.sound, reg::CSM_NOTE_SELECT, 0x00);
                sound::writeFmRegister(state_.sound, reg::RHYTHM, reg::DEEP_TREMOLO | reg::DEEP_VIBRATO);
                invert(state_, TEST_BUTTON_FACE);
                return;
            }
            EditingState& edit = state_.edit;
            if (key.is(scan::F1) || key.is(scan::F2)) {
                stepOctave(state_, key.is(scan::F1));
            } else if (const uint8_t semitone = pianoSemitone(key); semitone != 0) {
                const auto note = static_cast<uint8_t>(edit.currentOctave << 4 | semitone);
                previewNote(state_, sound::NOTE_TABLE[note - 1], voice_);
            }
        }
    }

    ProgramState& state_;
    int16_t instrument_;
    uint32_t voice_;
    uint8_t kind_ = 0;
    int editOperator_ = 0;
};

}  // namespace

void drawVoiceValues(ProgramState& state, uint32_t voiceAddress, int editOperator) {
    platform::Memory& m = state.memory();
    for (int p = 0; p < 2 * PARAMETER_ROWS; ++p) {
        const auto parameter = static_cast<VoiceParameter>(p);
        const ParameterRule r = ruleOf(parameter);
        const uint32_t k = channelWide(r.byte) ? r.byte : r.byte + OPERATOR_STRIDE * uint32_t(editOperator);
        const uint8_t byte = m.read8(voiceAddress + k);
        DosText text;
        if (parameter == VoiceParameter::Operator) {
            text = threeDigits(unsigned(editOperator));
        } else if (parameter == VoiceParameter::TremoloVibrato) {
            text = {char('0' + (byte >> 7)), '/', char('0' + ((byte >> 6) & 1))};
        } else if (parameter == VoiceParameter::Feedback) {
            text = threeDigits(byte >> 1u);
        } else {
            text = threeDigits((byte >> r.shift) & r.mask);
        }
        const int row = p % PARAMETER_ROWS;
        const int16_t x = p < PARAMETER_ROWS ? LEFT_VALUE_X : RIGHT_VALUE_X;
        const auto y = static_cast<int16_t>(133 + 9 * row);
        fillRect(m, FRAME_BUFFER, pixelOffset(uint16_t(x), uint16_t(y)), VALUE_WIDTH, VALUE_HEIGHT, SCREEN_PITCH,
                 VALUE_BACKGROUND);
        drawText(m, text, x, y, VALUE_COLOUR, 1);
    }
}

void runInstrumentEditor(ProgramState& state, const int16_t& instrument) { InstrumentEditor(state, instrument).run(); }

}  // namespace qv
