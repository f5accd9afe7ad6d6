#pragma once
// The tracker's one top-level screen: the status line, the menu grid, the
// song panel's spin buttons, the device column and the name field. Each turn
// of the loop waits for one input event and turns it into one action.

#include <cstdint>
#include <string_view>

#include "state/program_state.h"

namespace qv {

// Buttons of the 5 x 5 menu grid, numbered 5 x row + column.
enum MenuButton : int {
    MENU_PLAY = 0,
    MENU_PATTERN = 1,
    MENU_CONFIG = 2,
    MENU_ABOUT = 3,
    MENU_QUIT = 4,
    MENU_EDIT = 5,
    MENU_INSTRUMENT = 6,
    MENU_LOAD_SONG = 7,
    MENU_SAVE_SONG = 8,
    MENU_LOAD_TRACK = 9,
    MENU_SAVE_TRACK = 10,
    MENU_LOAD_MOD = 11,
    MENU_OPTIMIZE = 14,
};
constexpr int MENU_COLUMNS = 5, MENU_ROWS = 5;
constexpr int16_t MENU_X = 121, MENU_COLUMN_STEP = 40, MENU_ROW_STEP = 11;
constexpr uint16_t MENU_BUTTON_WIDTH = 38, MENU_BUTTON_HEIGHT = 9;
constexpr int16_t DEVICE_X = 105, DEVICE_ROW_STEP = 10;
constexpr uint16_t DEVICE_CELL_WIDTH = 14, DEVICE_CELL_HEIGHT = 8;
constexpr uint8_t HIGHLIGHT_COLOUR = 3;
constexpr int16_t STATUS_X = 59, STATUS_Y = 111;
constexpr uint16_t STATUS_WIDTH = 260;
constexpr uint8_t STATUS_COLOUR = 12;
constexpr int SPIN_CELLS = 20;

inline constexpr std::string_view QUIT_TITLE = "QUORVANEX 2.2";
inline constexpr std::string_view QUIT_QUESTION = "ARE YOU SURE ?";
// The pattern and instrument editors are not part of this build yet.

// The loop; returns once QUIT was confirmed (the arena released and the
// display in text mode), for the program to end with exit code 0.
void runMainMenu(ProgramState& state);

// One menu button's action with its highlight around it (or only a flash
// when it cannot run now). Returns true when it was a confirmed QUIT.
bool runMenuButton(ProgramState& state, int button);
bool menuButtonRuns(const ProgramState& state, int button);

// One step of spin cell 2 x row + column (column 0 up, 1 down); false when
// the cell does nothing now.
bool stepField(ProgramState& state, int cell);

// A click on device cell `device` (1..6): choose it, switch to it, or
// deselect it (which clears the song) when it is the chosen one.
void selectOutputDevice(ProgramState& state, OutputDevice device);

// The name field's text edit for currentInstrument (the song title for 0).
void editNameField(ProgramState& state);

// The status line shows statusMessage, which is then emptied.
void showStatusLine(ProgramState& state);

// The chosen name without its dot and three-letter extension (a name
// without one stays whole).
DosText fileStemOf(std::string_view name);

}  // namespace qv
