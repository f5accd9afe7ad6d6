/*
 * Draws the modal screens straight into the frame buffer and holds control until the user answers.
 * The message box copies the pixels it will cover into SAVE_AREA, draws over them and puts them
 * back at the end. The text field listens to the keyboard alone and edits the caller's string in
 * place, while the ABOUT screen saves nothing and repaints from the background image. SAVE_AREA is
 * a single buffer, so one message box must close before another opens.
 */
#include "shell/dialogs.h"

#include <algorithm>
#include <string>

#include "screen/image.h"
#include "screen/text.h"
#include "input/pointer_input.h"

namespace qv {

namespace {

constexpr uint16_t BOX_X = 100, BOX_Y = 60, BOX_WIDTH = 124, BOX_HEIGHT = 81;
constexpr uint16_t SHEET_BOX_X = 118, SHEET_BOX_Y = 0;
constexpr int16_t BOX_CENTRE = 163;
constexpr uint8_t BOX_TEXT_COLOUR = 12;
constexpr size_t LINE_CHARACTERS = 15;

constexpr uint8_t KEY_BACKSPACE = 8, KEY_ENTER = 13, KEY_ESCAPE = 27;

const Image SAVE_AREA = packedBlock(ConventionalBuffers::DIALOG_SAVE_LINEAR, uint32_t{BOX_WIDTH} * BOX_HEIGHT);

// At width factor 2 a character takes 8 pixels, so half the text's width is 4 per character: 10
// characters start at 163 - 40 = 123.
int16_t centred(size_t length) { return static_cast<int16_t>(BOX_CENTRE - 4 * static_cast<int>(length)); }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Waits for one key on the keyboard alone (the text field shows no pointer).
uint16_t waitKey(ProgramState& state) {
    platform::Machine& m = state.machine;
    while (!m.keyboard.available()) m.idle();
    // The loop above ends only once a key is queued, so the pop has a value to dereference.
    return *m.keyboard.pop();
}

}  // namespace

uint16_t confirmDialog(ProgramState& state, std::string_view title, std::string_view message) {
    platform::Memory& memory = state.memory();
    const uint32_t at = pixelOffset(BOX_X, BOX_Y);
    saveRect(memory, FRAME_BUFFER, at, SAVE_AREA, 0, BOX_WIDTH, BOX_HEIGHT, SCREEN_PITCH);
    copyRect(memory, SPRITE_SHEET, pixelOffset(SHEET_BOX_X, SHEET_BOX_Y), FRAME_BUFFER, at, BOX_WIDTH, BOX_HEIGHT,
             SCREEN_PITCH);
    drawText(memory, title, centred(title.size()), 65, BOX_TEXT_COLOUR, 2);
    // The loop runs to lines inclusive, so one more row is drawn than this number. A 20-character
    // message gives 27 / 15 = 1: two rows, of 15 and 5 characters, at y 94 and 100. A 7-character
    // one gives 0 and a single row at 97.
    const size_t lines = (message.size() + 7) / LINE_CHARACTERS;
    for (size_t i = 0; i <= lines; ++i) {
        // The last row can start past the message's end (8 characters already give two rows); it
        // is left empty, because substr throws for a start beyond the size.
        const std::string_view line =
            trimmed(i * LINE_CHARACTERS < message.size() ? message.substr(i * LINE_CHARACTERS, LINE_CHARACTERS)
                                                         : std::string_view{});
        const int16_t y = static_cast<int16_t>(97 - 3 * static_cast<int>(lines) + 6 * static_cast<int>(i));
        drawText(memory, line, centred(line.size()), y, BOX_TEXT_COLOUR, 2);
    }
    uint16_t answer = 0;
    while (answer == 0) {
        const auto [event, key] = readPointerEvent(state);
        const bool select = event == PointerEvent::Select;
        if ((event == PointerEvent::Key && key == "O") || (select && Area{109, 158, 125, 133}.contains(state.pointer))) {
            answer = CONFIRM_OK;
        } else if ((event == PointerEvent::Key && key == "C") ||
                   (select && Area{165, 214, 125, 133}.contains(state.pointer))) {
            answer = CONFIRM_CANCEL;
        }
    }
    restoreRect(memory, SAVE_AREA, 0, FRAME_BUFFER, at, BOX_WIDTH, BOX_HEIGHT, SCREEN_PITCH);
    return answer;
}

void editTextField(ProgramState& state, std::string_view prompt, DosText& text, int16_t x, int16_t y,
                   uint8_t colour, uint8_t eraseColour, uint8_t widthFactor, uint16_t maxCharacters) {
    platform::Memory& memory = state.memory();
    const int w = 4 * widthFactor;
    drawText(memory, prompt, x, y, colour, widthFactor);
    const int start = x + w * static_cast<int>(prompt.size());
    // Typing is accepted only while the cursor is left of this column; a longer text passed in is
    // kept but cannot grow.
    const int limit = start + w * maxCharacters;
    drawText(memory, text + "_", static_cast<int16_t>(start), y, colour, widthFactor);
    int cursor = start + w * static_cast<int>(text.size());
    auto at = [](int column) { return static_cast<int16_t>(column); };
    for (;;) {
        // Only the low byte counts: a key whose low byte is 0 matches no branch and is ignored.
        const auto c = static_cast<uint8_t>(std::toupper(waitKey(state) & 0xFF));
        if (c == KEY_BACKSPACE) {
            if (cursor - w < start || text.empty()) continue;
            cursor -= w;
            // Erasing means drawing the same glyphs in the erase colour, so this must come before
            // pop_back drops the character.
            drawText(memory, std::string(1, text.back()) + "_", at(cursor), y, eraseColour, widthFactor);
            drawText(memory, "_", at(cursor), y, colour, widthFactor);
            text.pop_back();
        } else if (c == KEY_ESCAPE) {
            drawText(memory, "_", at(cursor), y, eraseColour, widthFactor);
            text.clear();
            return;
        } else if (c == KEY_ENTER) {
            drawText(memory, "_", at(cursor), y, eraseColour, widthFactor);
            return;
        } else if (c >= 32 && cursor < limit) {
            text.push_back(static_cast<char>(c));
            drawText(memory, "_", at(cursor), y, eraseColour, widthFactor);
            drawText(memory, std::string(1, static_cast<char>(c)) + "_", at(cursor), y, colour, widthFactor);
            cursor += w;
        }
    }
}

void showAboutScreen(ProgramState& state) {
    platform::Memory& memory = state.memory();
    fillRect(memory, FRAME_BUFFER, pixelOffset(1, 120), 318, 79, SCREEN_PITCH, 2);
    copyRect(memory, SPRITE_SHEET, pixelOffset(2, 121), FRAME_BUFFER, pixelOffset(2, 121), 20, 9, SCREEN_PITCH);
    for (const AboutLine& line : ABOUT_LINES) drawText(memory, line.text, line.x, line.y, line.colour, 1);
    for (;;) {
        const auto [event, key] = readPointerEvent(state);
        if (event == PointerEvent::Select && Area{2, 20, 121, 129}.contains(state.pointer)) break;
    }
    // Puts back rows 119 to 199 at full width, which takes in the whole filled panel (rows 120 to
    // 198).
    copyRect(memory, BACKGROUND_IMAGE, pixelOffset(0, 119), FRAME_BUFFER, pixelOffset(0, 119), SCREEN_PITCH, 81,
             SCREEN_PITCH);
}

}  // namespace qv
