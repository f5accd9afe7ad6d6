#include "editors/status_panel.h"

#include <cstdio>

#include "screen/image.h"
#include "screen/text.h"
#include "song/song_image.h"

namespace qv {

namespace {

constexpr uint16_t VALUE_WIDTH = 12, FIELD_HEIGHT = 5, OCTAVE_WIDTH = 7;

DosText formatted(const char* format, unsigned value) {
    char text[12];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

int16_t panelValue(const ProgramState& state, PanelRow row) {
    switch (row) {
    case PanelRow::Position: return state.edit.songPosition;
    case PanelRow::Length: return state.song.songLength;
    case PanelRow::Pattern: return state.edit.currentPattern;
    case PanelRow::PatternCount: return state.song.patternCount;
    case PanelRow::Restart: return state.song.restartPosition;
    case PanelRow::Instrument: return state.edit.currentInstrument;
    case PanelRow::InstrumentCount: return state.song.instrumentCount;
    case PanelRow::FmVoice: return state.song.fmVoiceSetting;
    }
    return 0;
}

void clearField(ProgramState& state, int16_t x, int16_t y, uint16_t width) {
    fillRect(state.memory(), FRAME_BUFFER, pixelOffset(uint16_t(x), uint16_t(y)), width, FIELD_HEIGHT, SCREEN_PITCH,
             FIELD_COLOUR);
}

}  // namespace

DosText formatCount3(uint16_t value) { return formatted("%03u", value); }
DosText formatHex3(uint16_t value) { return formatted("%03X", value); }

void showPanelField(ProgramState& state, PanelRow row) {
    const auto y = static_cast<int16_t>(3 + PANEL_ROW_HEIGHT * static_cast<int>(row));
    const auto value = static_cast<uint16_t>(panelValue(state, row));
    const bool hex = row == PanelRow::Instrument || row == PanelRow::InstrumentCount;
    clearField(state, PANEL_VALUE_X, y, VALUE_WIDTH);
    drawText(state.memory(), hex ? formatHex3(value) : formatCount3(value), PANEL_VALUE_X, y, PANEL_VALUE_COLOUR, 1);
}

DosText currentName(ProgramState& state) {
    // Instrument 256 has no name bytes of its own: they would be the first
    // cells of pattern 0.
    if (state.edit.currentInstrument >= MAX_INSTRUMENTS) return {};
    const uint32_t at = state.songPlace().instrumentNameAddress(uint32_t(uint16_t(state.edit.currentInstrument)));
    DosText name;
    for (uint32_t i = 0; i < NAME_BYTES; ++i) {
        const uint8_t b = state.memory().read8(at + i);
        if (b != 0) name.push_back(static_cast<char>(b));
    }
    return name;
}

void showNameText(ProgramState& state, std::string_view text) {
    clearField(state, NAME_X, NAME_Y, NAME_WIDTH);
    drawText(state.memory(), text, NAME_X, NAME_Y, NAME_COLOUR, 2);
}

void showNameField(ProgramState& state) { showNameText(state, currentName(state)); }

void showOctaveField(ProgramState& state) {
    clearField(state, OCTAVE_X, OCTAVE_Y, OCTAVE_WIDTH);
    drawText(state.memory(), formatted("%02u", uint16_t(state.edit.currentOctave)), OCTAVE_X, OCTAVE_Y, NAME_COLOUR,
             1);
}

void refreshStatusPanel(ProgramState& state) {
    for (int row = 0; row <= static_cast<int>(PanelRow::FmVoice); ++row) showPanelField(state, PanelRow(row));
    showOctaveField(state);
    showNameField(state);
}

void optimizeInstruments(ProgramState& state) {
    platform::Memory& memory = state.memory();
    const uint32_t channels = uint32_t(uint16_t(state.song.channelCount));
    const uint32_t rowStride = channels * CELL_BYTES;
    uint32_t patternStart = state.arena.patternBase;
    for (int p = 0; p < state.song.patternCount; ++p) {
        for (uint32_t t = 0; t < channels; ++t) {
            uint8_t last = 0;
            uint32_t cell = patternStart + CELL_BYTES * t;
            for (int r = 0; r < ROWS_PER_PATTERN; ++r, cell += rowStride) {
                if (memory.read8(cell) == 0) continue;
                const uint8_t inst = memory.read8(cell + 1);
                if (inst == 0) continue;
                if (last != 0 && inst == last) {
                    memory.write8(cell + 1, 0);
                } else {
                    last = inst;
                }
            }
        }
        patternStart += channels * ROWS_PER_PATTERN * CELL_BYTES;
    }
}

}  // namespace qv
