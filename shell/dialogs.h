#pragma once
// The three small modal screens: the message box with OK and CANCEL, the
// one-line text input, and the ABOUT screen. Each gives back exactly the
// pixels it covered (the menu's XOR highlights depend on it), except the
// text field, whose text stays where it was typed.

#include <array>
#include <cstdint>
#include <string_view>

#include "state/program_state.h"

namespace qv {

struct AboutLine {
    int16_t x;
    int16_t y;
    uint8_t colour;
    std::string_view text;
};

// The ABOUT screen's text, each line at its place.
inline constexpr std::array<AboutLine, 15> ABOUT_LINES = {{
    {70, 121, 12, ""},
    {70, 127, 15, "--------------------------------------------"},
    {2, 133, 12, ""},
    {2, 139, 12, "IF YOU LIKE IT, A LITTLE CONTRIBUTION IS WELCOMED."},
    {2, 145, 12, "QUORVANEX TEAM - SEE THE README OF YOUR COPY FOR WHERE TO WRITE"},
    {2, 151, 6, "EFFECT AND PARAMETERS:"},
    {94, 151, 9, "000->NOP, 0XY->ARPEGGIO, 1XY->SLIDE UP/DIV"},
    {2, 157, 9, "2XY->SLIDE DOWN/DIV, 3XY->SLIDE UP, 4XY->SLIDE DOWN, 5XY->SET VOLUME"},
    {2, 163, 9, "6XY TO 9XY->UNUSED YET, AXY->RETRIGGER SAMPLE/XYDIV, BXY->SET KEY SPEED XY/DIV"},
    {2, 169, 9, "CXY->GOTO POSITION N\xF8XY, DXY->UNUSED YET, E0Y->SET/RESET FILTER Y"},
    {2, 175, 9, "F00->STOP PLAYING AND GOTO RESTART"},
    {2, 181, 9, "F01->STOP PATTERN AND GOTO NEXT PATTERN, F02->STOP INSTRUMENT"},
    {2, 187, 6, "HOT KEYS:"},
    {42, 187, 9, "F1->OCTAVE -, F2->OCTAVE +, F3->PREV. INSTRUMENT, F4->NEXT INSTRUMENT"},
    {2, 193, 9, "F7->SELECT TRACK, F8->COPY TRACK, Q->QUIT, L->LOAD, S->SAVE, P->PLAY, E->EDIT"},
}};

// Shows the box with the title and the message cut into 15-character
// lines; gives CONFIRM_OK for OK ("O" or a click on OK), CONFIRM_CANCEL for
// CANCEL ("C" or a click on it).
constexpr uint16_t CONFIRM_OK = 1;
constexpr uint16_t CONFIRM_CANCEL = 2;
uint16_t confirmDialog(ProgramState& state, std::string_view title, std::string_view message);

// Lets the user edit `text` after `prompt` at (x, y); Enter keeps it,
// Escape empties it. Letters are taken in capitals.
void editTextField(ProgramState& state, std::string_view prompt, DosText& text, int16_t x, int16_t y,
                   uint8_t colour, uint8_t eraseColour, uint8_t widthFactor, uint16_t maxCharacters);

// The credits, effects and hot keys on the lower screen, until EXIT is
// clicked; then the lower screen shows the clean background again.
void showAboutScreen(ProgramState& state);

}  // namespace qv
