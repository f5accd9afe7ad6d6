#pragma once
// The pattern editor: the keyboard grid of currentPattern in the lower part
// of the main screen. Every key acts on the song image at once; a typed
// note is heard on the speaker or on FM channel 0.

#include <cstdint>

#include "state/program_state.h"

namespace qv {

constexpr int VIEW_ROWS = 11;
constexpr int VISIBLE_TRACKS = 8;
constexpr int CURSOR_LINE = 5;  // the cursor row's line among the VIEW_ROWS

// Where the cursor stands: a row, a character of the cell (0..7), and a
// track among the visible ones, the leftmost column showing firstTrack.
struct PatternCursor {
    int cursorRow = 0;
    int cursorField = 0;
    int cursorTrack = 0;
    int firstTrack = 0;
    int track() const { return firstTrack + cursorTrack; }
};

// Runs until Escape, which silences FM channel 0.
void runPatternEditor(ProgramState& state);

// The grid's drawing, for the editor and for its tests.
void drawPatternView(ProgramState& state, const PatternCursor& cursor);
void drawCursorRow(ProgramState& state, const PatternCursor& cursor);
// The drawn rows move up one line (the cursor went down) or down one line.
void scrollViewUp(ProgramState& state, const PatternCursor& cursor);
void scrollViewDown(ProgramState& state, const PatternCursor& cursor);

}  // namespace qv
