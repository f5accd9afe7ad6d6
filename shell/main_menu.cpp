/*
 * Runs the main screen: waits for a key or click, works out what it hit, carries that out and
 * starts over until QUIT is confirmed. Highlights are XORed onto the picture, so lighting and
 * unlighting must pair up with the pixels beneath unchanged in between. Much depends on
 * song.outputDevice: without a device a song can be loaded and FM VOICE changed, with one the song
 * can be played, edited and saved. state.statusMessage is shown at the start of each round and
 * then cleared.
 */
#include "shell/main_menu.h"

#include <algorithm>

#include "arena/arena.h"
#include "editors/instrument_editor.h"
#include "editors/pattern_editor.h"
#include "editors/status_panel.h"
#include "play/play_control.h"
#include "screen/image.h"
#include "screen/text.h"
#include "shell/dialogs.h"
#include "shell/file_box.h"
#include "input/pointer_input.h"
#include "shell/config_screen.h"
#include "song/loader_display.h"
#include "song/mod_import.h"
#include "song/song_file.h"
#include "song/song_image.h"
#include "song/track_file.h"

namespace qv {

namespace {

constexpr uint16_t FIELD_HEIGHT = 5;
// A button that cannot act lights up this long, so the refusal is seen.
constexpr int FLASH_RETRACES = 4;

// Buttons are numbered row by row, the same way buttonAtPointer counts them. The first call lights
// the button and a second restores its pixels exactly, so an odd number of calls leaves it lit.
void highlightButton(ProgramState& state, int button) {
    const int row = button / MENU_COLUMNS, column = button % MENU_COLUMNS;
    const auto x = static_cast<uint16_t>(MENU_X + MENU_COLUMN_STEP * column);
    const auto y = static_cast<uint16_t>(MENU_ROW_STEP * row);
    xorFillRect(state.memory(), FRAME_BUFFER, pixelOffset(x, y), MENU_BUTTON_WIDTH, MENU_BUTTON_HEIGHT, SCREEN_PITCH,
                HIGHLIGHT_COLOUR);
}

void highlightDevice(ProgramState& state, OutputDevice device) {
    if (device == OutputDevice::None) return;
    const auto y = static_cast<uint16_t>(DEVICE_ROW_STEP * (deviceNumber(device) - 1));
    xorFillRect(state.memory(), FRAME_BUFFER, pixelOffset(DEVICE_X, y), DEVICE_CELL_WIDTH, DEVICE_CELL_HEIGHT,
                SCREEN_PITCH, HIGHLIGHT_COLOUR);
}

uint8_t orderEntry(ProgramState& state, int position) {
    return state.memory().read8(state.songPlace().orderEntryAddress(uint32_t(uint16_t(position))));
}

void setOrderEntry(ProgramState& state, int position, uint8_t pattern) {
    state.memory().write8(state.songPlace().orderEntryAddress(uint32_t(uint16_t(position))), pattern);
}

// Makes currentPattern the pattern that the order list holds at songPosition. The two are stored
// separately, so this is needed after the position moves or a new song arrives.
void patternFromOrder(ProgramState& state) { state.edit.currentPattern = orderEntry(state, state.edit.songPosition); }

void drawStatusText(ProgramState& state, std::string_view text) {
    fillRect(state.memory(), FRAME_BUFFER, pixelOffset(STATUS_X, STATUS_Y), STATUS_WIDTH, FIELD_HEIGHT, SCREEN_PITCH,
             FIELD_COLOUR);
    drawText(state.memory(), text, STATUS_X, STATUS_Y, STATUS_COLOUR, 1);
}

// What the loaders show while they work, on the main screen itself.
class MenuLoaderDisplay final : public LoaderDisplay {
public:
    explicit MenuLoaderDisplay(ProgramState& state) : state_(state) {}
    void showName(std::string_view text) override {
        showNameText(state_, text);
        state_.machine.keepAlive();
    }
    void showMessageBox(std::string_view title, std::string_view text) override {
        // The answer is dropped: OK and CANCEL both close the box and hand control back to the
        // loader.
        confirmDialog(state_, title, text);
    }
    void showStatus(std::string_view text) override {
        drawStatusText(state_, text);
        state_.machine.keepAlive();
    }

private:
    ProgramState& state_;
};

void loadSong(ProgramState& state) {
    const DosText name = chooseFile(state, "*.QVR");
    if (name.empty()) return;
    state.fileStem = fileStemOf(name);
    loadSongFile(state, name);
    patternFromOrder(state);
    refreshStatusPanel(state);
    // LOAD SONG runs only with no device selected, so no cell is lit yet and a single XOR lights
    // the loaded song's device; None lights nothing.
    highlightDevice(state, state.song.outputDevice);
    state.edit.selectedTrack = 0;
}

void importModule(ProgramState& state) {
    const DosText name = chooseFile(state, "*.MOD");
    if (!name.empty()) {
        state.fileStem = fileStemOf(name);
        MenuLoaderDisplay display(state);
        // If this fails, statusMessage can still be tested below, because showStatusLine clears it
        // only on the menu's next round.
        if (importModFile(state, name, display)) {
            patternFromOrder(state);
            refreshStatusPanel(state);
            // FM VOICE keeps the module's track count that the import set:
            // a later device change copies it into channelCount, and any
            // other value would read the patterns with the wrong stride.
            showPanelField(state, PanelRow::FmVoice);
            state.song.outputDevice = OutputDevice::Adl;
            highlightDevice(state, OutputDevice::Adl);
        } else if (state.song.outputDevice == OutputDevice::None && state.statusMessage == MOD_REFUSED_MESSAGE) {
            // A refused module has already written its title, sample names
            // and order list; the no-device state holds an empty song. The
            // speed set on CONFIG is the user's, not the module's: it stays.
            // A module that could not be opened changed nothing.
            const uint16_t divisor = state.song.timerDivisor;
            clearSong(state);
            state.song.timerDivisor = divisor;
        }
    }
    refreshStatusPanel(state);
    state.edit.selectedTrack = 0;
}

// After QUIT/OK: the arena goes back to the XMS driver and the display
// leaves the graphics mode the way the tracker always left it.
void endProgram(ProgramState& state) {
    releaseArena(state);
    state.machine.vga.setMode(platform::Vga::Mode::Mono640x200);
    state.machine.vga.setMode(platform::Vga::Mode::Text);
}

// Runs an action that may run now; true for a confirmed QUIT.
bool runAction(ProgramState& state, int button) {
    switch (button) {
    case MENU_PLAY:
        playSong(state);
        patternFromOrder(state);
        refreshStatusPanel(state);
        break;
    case MENU_PATTERN: playPattern(state); break;
    case MENU_CONFIG:
        runConfigScreen(state);
        // The screen put the menu's top rows back from the background,
        // highlight and all: light it again so the closing XOR still pairs.
        highlightButton(state, button);
        break;
    case MENU_ABOUT: showAboutScreen(state); break;
    case MENU_QUIT: {
        if (confirmDialog(state, QUIT_TITLE, QUIT_QUESTION) == CONFIRM_OK) {
            endProgram(state);
            return true;
        }
        break;
    }
    case MENU_EDIT: runPatternEditor(state); break;
    case MENU_INSTRUMENT: runInstrumentEditor(state, state.edit.currentInstrument); break;
    case MENU_LOAD_SONG: loadSong(state); break;
    case MENU_SAVE_SONG: {
        const DosText name = chooseFile(state, "*.QVR");
        if (name.empty()) break;
        // The file box offers this stem with its own extension next time: after SONG.QVR is saved
        // here, a track box starts with SONG.TRK. The track actions leave the stem alone.
        state.fileStem = fileStemOf(name);
        saveSongFile(state, name);
        break;
    }
    case MENU_LOAD_TRACK: {
        const DosText name = chooseFile(state, "*.TRK");
        if (!name.empty()) loadTrackFile(state, name);
        break;
    }
    case MENU_SAVE_TRACK: {
        const DosText name = chooseFile(state, "*.TRK");
        if (!name.empty()) saveTrackFile(state, name);
        break;
    }
    case MENU_LOAD_MOD: importModule(state); break;
    case MENU_OPTIMIZE: optimizeInstruments(state); break;
    default: break;
    }
    return false;
}

// Gives -1 for no match, because 0 is a valid index, that of the top left button.
int buttonForKey(std::string_view key) {
    if (key == "P") return MENU_PLAY;
    if (key == "Q") return MENU_QUIT;
    if (key == "E") return MENU_EDIT;
    if (key == "L") return MENU_LOAD_SONG;
    if (key == "S") return MENU_SAVE_SONG;
    return -1;
}

int buttonAtPointer(const ProgramState& state) {
    for (int r = 0; r < MENU_ROWS; ++r) {
        for (int c = 0; c < MENU_COLUMNS; ++c) {
            const int x0 = MENU_X + MENU_COLUMN_STEP * c, y0 = MENU_ROW_STEP * r;
            if (Area{x0, x0 + MENU_BUTTON_WIDTH, y0, y0 + MENU_BUTTON_HEIGHT}.contains(state.pointer)) return MENU_COLUMNS * r + c;
        }
    }
    return -1;
}

// Each panel row has two cells: the left one, from x 88, is even and raises the value in
// stepField; the right one, from x 96, is odd and lowers it. A click at x 98 in the fourth row
// gives 2 * 3 + 1 = 7, the cell that lowers the pattern count.
int spinCellAtPointer(const ProgramState& state) {
    for (int r = 0; r < SPIN_CELLS / 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            const int x0 = 88 + 8 * c, y0 = PANEL_ROW_HEIGHT * r;
            if (Area{x0, x0 + 7, y0, y0 + 10}.contains(state.pointer)) return 2 * r + c;
        }
    }
    return -1;
}

OutputDevice deviceAtPointer(const ProgramState& state) {
    for (int r = 0; r < OUTPUT_DEVICE_COUNT; ++r) {
        const int y0 = DEVICE_ROW_STEP * r;
        if (Area{DEVICE_X, DEVICE_X + DEVICE_CELL_WIDTH, y0, y0 + DEVICE_CELL_HEIGHT}.contains(state.pointer)) {
            return OutputDevice{static_cast<int16_t>(r + 1)};
        }
    }
    return OutputDevice::None;
}

void show(ProgramState& state, std::initializer_list<PanelRow> rows) {
    for (PanelRow row : rows) showPanelField(state, row);
}

}  // namespace

DosText fileStemOf(std::string_view name) {
    // A name typed without an extension is a stem already; cutting four
    // characters from it would offer a name the user never chose.
    const bool extended = name.size() >= 4 && name[name.size() - 4] == '.';
    return DosText{extended ? name.substr(0, name.size() - 4) : name};
}

void showStatusLine(ProgramState& state) {
    drawStatusText(state, state.statusMessage);
    state.statusMessage.clear();
}

bool menuButtonRuns(const ProgramState& state, int button) {
    const bool device = state.song.outputDevice != OutputDevice::None;
    switch (button) {
    case MENU_CONFIG:
    case MENU_ABOUT:
    case MENU_QUIT: return true;
    case MENU_INSTRUMENT: return isFmDevice(state.song.outputDevice) && state.edit.currentInstrument >= 1;
    case MENU_LOAD_SONG:
    case MENU_LOAD_MOD: return !device;
    case MENU_PLAY:
    case MENU_PATTERN:
    case MENU_EDIT:
    case MENU_SAVE_SONG:
    case MENU_LOAD_TRACK:
    case MENU_SAVE_TRACK:
    case MENU_OPTIMIZE: return device;
    default: return false;  // the blank buttons
    }
}

// Brackets the action between two XOR highlights. A confirmed QUIT skips the second one, since the
// display has left the graphics mode by then. Any other action must give back the button's pixels
// as it found them or, as CONFIG does, light the button again.
bool runMenuButton(ProgramState& state, int button) {
    highlightButton(state, button);
    if (!menuButtonRuns(state, button)) {
        for (int i = 0; i < FLASH_RETRACES; ++i) waitVerticalRetrace(state.machine);
        highlightButton(state, button);
        return false;
    }
    if (runAction(state, button)) return true;
    highlightButton(state, button);
    return false;
}

// Applies one step to a panel cell and redraws the fields that depend on it. True means that the
// cell was active, even if its value already stood at its limit; the caller repeats the step only
// then.
bool stepField(ProgramState& state, int cell) {
    SongSettings& song = state.song;
    EditingState& edit = state.edit;
    const bool device = song.outputDevice != OutputDevice::None;
    if (cell < 14 && !device) return false;
    // FM VOICE is locked while a device is selected, because selectOutputDevice has copied it into
    // channelCount and the patterns are read with that stride.
    if ((cell == 14 || cell == 15) && device) return false;
    switch (cell) {
    case 0:
        edit.songPosition = static_cast<int16_t>(std::min(edit.songPosition + 1, 255));
        // Past the end the position falls back and the pattern is left alone: with songLength 4
        // and position 3 the step gives 4, which is above 3, so the position returns to 3.
        if (edit.songPosition > song.songLength - 1) {
            edit.songPosition = static_cast<int16_t>(song.songLength - 1);
        } else {
            patternFromOrder(state);
            show(state, {PanelRow::Pattern});
        }
        show(state, {PanelRow::Position, PanelRow::Length});
        break;
    case 1:
        edit.songPosition = static_cast<int16_t>(std::max(edit.songPosition - 1, 0));
        show(state, {PanelRow::Position});
        patternFromOrder(state);
        show(state, {PanelRow::Pattern});
        break;
    case 2:
        song.songLength = static_cast<int16_t>(std::min(song.songLength + 1, MAX_SONG_LENGTH));
        // The added entry starts as pattern 0, whatever byte was there before: going from length 3
        // to 4 writes entry 3.
        setOrderEntry(state, song.songLength - 1, 0);
        show(state, {PanelRow::Length});
        break;
    case 3:
        song.songLength = static_cast<int16_t>(std::max(song.songLength - 1, 1));
        show(state, {PanelRow::Length});
        // Position and restart must stay inside the shortened song, so both are clamped before the
        // pattern is read again: length 5 with position 4 becomes length 4 with position 3.
        edit.songPosition = std::min<int16_t>(edit.songPosition, static_cast<int16_t>(song.songLength - 1));
        show(state, {PanelRow::Position});
        song.restartPosition = std::min<int16_t>(song.restartPosition, static_cast<int16_t>(song.songLength - 1));
        show(state, {PanelRow::Restart});
        patternFromOrder(state);
        show(state, {PanelRow::Pattern});
        break;
    case 4:
    case 5:
        edit.currentPattern = static_cast<int16_t>(
            cell == 4 ? std::min(edit.currentPattern + 1, song.patternCount - 1) : std::max(edit.currentPattern - 1, 0));
        show(state, {PanelRow::Pattern});
        // These arrows do more than browse: the pattern is written into the order list at
        // songPosition, so the song itself changes.
        setOrderEntry(state, edit.songPosition, static_cast<uint8_t>(edit.currentPattern));
        break;
    case 6:
        song.patternCount = static_cast<int16_t>(std::min<int>(song.patternCount + 1, song.maxPatterns));
        show(state, {PanelRow::PatternCount});
        break;
    case 7: {
        setPatternCount(state, song.patternCount - 1);
        show(state, {PanelRow::Pattern, PanelRow::PatternCount});
        // No order entry within the song may name a pattern past the last one. If the count goes
        // from 6 to 5, last is 4 and entries holding 5 become 4; bytes beyond songLength are not
        // touched.
        const auto last = static_cast<uint8_t>(song.patternCount - 1);
        for (int i = 0; i < song.songLength; ++i) {
            if (orderEntry(state, i) > last) setOrderEntry(state, i, last);
        }
        break;
    }
    case 8:
        song.restartPosition = static_cast<int16_t>(std::min(song.restartPosition + 1, song.songLength - 1));
        show(state, {PanelRow::Restart});
        break;
    case 9:
        song.restartPosition = static_cast<int16_t>(std::max(song.restartPosition - 1, 0));
        show(state, {PanelRow::Restart});
        break;
    case 10:
    case 11:
        // The range runs from 0 to instrumentCount inclusive: with 8 instruments, 0 to 8 can be
        // selected.
        edit.currentInstrument = static_cast<int16_t>(cell == 10
                                                          ? std::min(edit.currentInstrument + 1, int(song.instrumentCount))
                                                          : std::max(edit.currentInstrument - 1, 0));
        show(state, {PanelRow::Instrument});
        showNameField(state);
        break;
    case 12:
        song.instrumentCount = static_cast<int16_t>(std::clamp(song.instrumentCount + 1, 0, MAX_INSTRUMENTS));
        show(state, {PanelRow::InstrumentCount});
        break;
    case 13:
        song.instrumentCount = static_cast<int16_t>(std::max(song.instrumentCount - 1, 0));
        edit.currentInstrument = std::min(edit.currentInstrument, song.instrumentCount);
        show(state, {PanelRow::InstrumentCount, PanelRow::Instrument});
        showNameField(state);
        break;
    case 14:
    case 15:
        // Once stepped, the setting is at least 1: from 0, even the down arrow gives max(-1, 1) =
        // 1. A setting of 0 makes selectOutputDevice turn the device down.
        song.fmVoiceSetting = static_cast<int16_t>(cell == 14 ? std::min(song.fmVoiceSetting + 1, MAX_CHANNELS)
                                                              : std::max(song.fmVoiceSetting - 1, 1));
        show(state, {PanelRow::FmVoice});
        break;
    default: return false;  // DG VOICE and the name row
    }
    return true;
}

void selectOutputDevice(ProgramState& state, OutputDevice device) {
    SongSettings& song = state.song;
    if (device == song.outputDevice) {
        highlightDevice(state, device);
        clearSong(state);
        return;
    }
    // The old cell is unlit while outputDevice still names it; after the assignment its row would
    // be lost and it would stay lit.
    if (song.outputDevice != OutputDevice::None) highlightDevice(state, song.outputDevice);
    song.outputDevice = device;
    highlightDevice(state, device);
    song.channelCount = song.fmVoiceSetting;
    // Without channels no device can be used, so the cell lit just above is unlit again and the
    // state goes to None.
    if (song.channelCount == 0) {
        highlightDevice(state, device);
        song.outputDevice = OutputDevice::None;
        return;
    }
    computeMaxPatterns(state);
    show(state, {PanelRow::Position, PanelRow::Length, PanelRow::Pattern, PanelRow::PatternCount, PanelRow::Restart});
}

void editNameField(ProgramState& state) {
    // Instrument 256's name would lie past the header area, on the first
    // cells of pattern 0: it cannot be kept, so it is not written.
    const bool storable = state.edit.currentInstrument < MAX_INSTRUMENTS;
    DosText name = currentName(state);
    showNameText(state, "");
    // The edit works on a local copy. Escape empties it, so the loop below then blanks the stored
    // name.
    editTextField(state, "", name, NAME_X, NAME_Y, NAME_COLOUR, FIELD_COLOUR, 2, NAME_BYTES);
    if (!storable) return;
    const uint32_t at = state.songPlace().instrumentNameAddress(uint32_t(state.edit.currentInstrument));
    for (uint32_t i = 0; i < NAME_BYTES; ++i) {
        // Bytes after the name are zeroed, so a shorter name leaves nothing of the old one: BASS
        // fills bytes 0 to 3 and the rest become 0. A name of NAME_BYTES characters has no zero
        // after it.
        state.memory().write8(at + i, i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    }
}

void runMainMenu(ProgramState& state) {
    for (;;) {
        showStatusLine(state);
        // Here continue waits for the next event with the status message still on screen, while
        // break ends the round and redraws that line. A key without a button therefore leaves the
        // message standing, but a click clears it even when it hits nothing.
        for (;;) {
            const auto [event, key] = readPointerEvent(state);
            if (event == PointerEvent::Key) {
                const int button = buttonForKey(key);
                if (button < 0) continue;
                if (runMenuButton(state, button)) return;
                break;
            }
            if (event != PointerEvent::Select) continue;
            // This stands outside the chain below, so after the name is edited the same click
            // still goes through the button, cell and device tests. The arrow cells on the name
            // row do nothing there, as stepField returns false for them.
            if (state.song.outputDevice != OutputDevice::None && Area{0, 252, 99, 108}.contains(state.pointer)) editNameField(state);
            if (const int button = buttonAtPointer(state); button >= 0) {
                if (runMenuButton(state, button)) return;
            } else if (const int cell = spinCellAtPointer(state); cell >= 0) {
                if (stepField(state, cell) && cell < 16) repeatWhileHeld(state, [&] { stepField(state, cell); });
            } else if (const OutputDevice device = deviceAtPointer(state); device != OutputDevice::None) {
                selectOutputDevice(state, device);
            }
            break;
        }
    }
}

}  // namespace qv
