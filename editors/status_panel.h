#pragma once
// The main screen's song panel, the NAME and OCTAVE fields, and the
// OPTIMIZE clean-up of repeated instrument numbers.

#include <cstdint>
#include <string_view>

#include "state/program_state.h"

namespace qv {

// The panel's rows, top to bottom; each has a value cell and two spin
// buttons (DG VOICE and the name row have no value drawn).
enum class PanelRow : uint8_t {
    Position = 0,
    Length = 1,
    Pattern = 2,
    PatternCount = 3,
    Restart = 4,
    Instrument = 5,
    InstrumentCount = 6,
    FmVoice = 7,
};
constexpr int PANEL_ROW_HEIGHT = 11;
constexpr int16_t PANEL_VALUE_X = 75;
constexpr uint8_t FIELD_COLOUR = 2;
constexpr uint8_t PANEL_VALUE_COLOUR = 12;  // white, as everything written on the dark field
constexpr uint8_t NAME_COLOUR = 12;
constexpr int16_t NAME_X = 43, NAME_Y = 101;
constexpr uint16_t NAME_WIDTH = 208;
constexpr int16_t OCTAVE_X = 311, OCTAVE_Y = 101;

// Three digits with leading zeros: decimal 0..999, hexadecimal 0..FFF.
DosText formatCount3(uint16_t value);
DosText formatHex3(uint16_t value);

// One value cell, cleared then drawn (hexadecimal for the instrument rows).
void showPanelField(ProgramState& state, PanelRow row);
// The name of currentInstrument (the song title for 0), zero bytes skipped.
DosText currentName(ProgramState& state);
void showNameField(ProgramState& state);
// Any text in the name field (the module import shows its sample names).
void showNameText(ProgramState& state, std::string_view text);
void showOctaveField(ProgramState& state);

// Every panel value, then OCTAVE and NAME.
void refreshStatusPanel(ProgramState& state);

// In every track of every pattern, a note naming the same instrument as the
// previous note of the track loses its instrument number.
void optimizeInstruments(ProgramState& state);

}  // namespace qv
