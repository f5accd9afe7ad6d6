#include "editors/pattern_editor.h"

#include <algorithm>
#include <cstdio>

#include "arena/flat_memory.h"
#include "editors/note_audition.h"
#include "editors/status_panel.h"
#include "input/keys.h"
#include "screen/image.h"
#include "screen/text.h"
#include "song/song_image.h"

namespace qv {

namespace {

constexpr uint16_t GRID_TOP = 131;
constexpr uint16_t LINE_HEIGHT = 6;
constexpr uint16_t GRID_LINES = VIEW_ROWS * LINE_HEIGHT;  // y 131..196
constexpr uint16_t ROW_NUMBER_X = 4, ROW_NUMBER_WIDTH = 8;
constexpr uint16_t TRACK_X = 16, TRACK_STEP = 36, TRACK_WIDTH = 32;
constexpr uint8_t GRID_BACKGROUND = 2;
constexpr uint8_t GRID_TEXT = 12;
constexpr uint16_t MARK_TOP_Y = 160, MARK_BOTTOM_Y = 166;
constexpr uint32_t MARK_PIXELS = 0x05060605;  // colours 5, 6, 6, 5 from the left
constexpr uint32_t MARK_ERASED = 0x02020202;
constexpr int LAST_ROW = ROWS_PER_PATTERN - 1;
constexpr int LAST_FIELD = 7;

const Image SCROLL_BUFFER =
    packedBlock(ConventionalBuffers::PATTERN_SCROLL_LINEAR, ConventionalBuffers::PATTERN_SCROLL_BYTES);

uint16_t lineY(int line) { return static_cast<uint16_t>(GRID_TOP + LINE_HEIGHT * line); }
uint16_t trackX(int column) { return static_cast<uint16_t>(TRACK_X + TRACK_STEP * column); }

struct Column {
    uint16_t x;
    uint16_t width;
};

// The row-number column, then the eight track columns.
template <typename F>
void forEachColumn(F&& f) {
    f(Column{ROW_NUMBER_X, ROW_NUMBER_WIDTH});
    for (int k = 0; k < VISIBLE_TRACKS; ++k) f(Column{trackX(k), TRACK_WIDTH});
}

void clearLines(ProgramState& state, Column column, uint16_t y, uint16_t lines) {
    fillRect(state.memory(), FRAME_BUFFER, pixelOffset(column.x, y), column.width, lines, SCREEN_PITCH,
             GRID_BACKGROUND);
}

uint32_t cursorCellAddress(const ProgramState& state, const PatternCursor& c) {
    return state.songPlace().cellAddress(uint32_t(uint16_t(state.edit.currentPattern)), uint32_t(c.cursorRow),
                                         uint32_t(c.track()));
}

int shownTracks(const ProgramState& state) { return std::min<int>(state.song.channelCount, VISIBLE_TRACKS); }

// One cell's texts at a track column: note, instrument, effect, parameter.
void drawCell(ProgramState& state, PatternCell cell, uint16_t x, uint16_t y) {
    platform::Memory& m = state.memory();
    const auto at = [](uint16_t v) { return static_cast<int16_t>(v); };
    drawText(m, noteText(cell.note), at(x), at(y), GRID_TEXT, 1);
    char text[4];
    std::snprintf(text, sizeof text, "%X", cell.instrument);
    drawText(m, text, at(cell.instrument < 16 ? x + 16 : x + 12), at(y), GRID_TEXT, 1);
    std::snprintf(text, sizeof text, "%X", cell.effect & 0x0F);
    drawText(m, text, at(x + 20), at(y), GRID_TEXT, 1);
    std::snprintf(text, sizeof text, "%02X", cell.parameter);
    drawText(m, text, at(x + 24), at(y), GRID_TEXT, 1);
}

void drawCells(ProgramState& state, const PatternCursor& c, int row, uint16_t y) {
    const auto pattern = uint32_t(uint16_t(state.edit.currentPattern));
    for (int k = 0; k < shownTracks(state); ++k) {
        drawCell(state, readCell(state, pattern, uint32_t(row), uint32_t(c.firstTrack + k)), trackX(k), y);
    }
}

void drawRow(ProgramState& state, const PatternCursor& c, int row, int line) {
    char number[12];  // rows are 0..63; room for any int keeps the formatter quiet
    std::snprintf(number, sizeof number, "%02d", row);
    drawText(state.memory(), number, ROW_NUMBER_X, static_cast<int16_t>(lineY(line)), GRID_TEXT, 1);
    drawCells(state, c, row, lineY(line));
}

void drawMarks(ProgramState& state, const PatternCursor& c, uint32_t pixels) {
    const auto x = static_cast<uint16_t>(trackX(c.cursorTrack) + 4 * c.cursorField);
    platform::Memory& m = state.memory();
    flatPokeDword(m, FRAME_BUFFER.base + pixelOffset(x, MARK_TOP_Y), pixels);
    flatPokeDword(m, FRAME_BUFFER.base + pixelOffset(x, MARK_BOTTOM_Y), pixels);
}

// The whole editor run: its cursor and the keys' actions.
class PatternEditor {
public:
    explicit PatternEditor(ProgramState& state) : state_(state) {}

    void run() {
        drawPatternView(state_, c_);
        for (;;) {
            drawMarks(state_, c_, MARK_PIXELS);
            const TypedKey key = readTypedKey(state_);
            drawMarks(state_, c_, MARK_ERASED);
            if (key.character == ESCAPE_CHARACTER) {
                silenceAuditionChannel(state_);
                return;
            }
            dispatch(key);
        }
    }

private:
    void dispatch(TypedKey key) {
        EditingState& edit = state_.edit;
        if (key.is(scan::UP)) {
            if (c_.cursorRow == 0) return;
            --c_.cursorRow;
            scrollViewDown(state_, c_);
        } else if (key.is(scan::DOWN)) {
            if (c_.cursorRow == LAST_ROW) return;
            ++c_.cursorRow;
            scrollViewUp(state_, c_);
        } else if (key.is(scan::F1) || key.is(scan::F2)) {
            stepOctave(state_, key.is(scan::F1));
        } else if (key.is(scan::F3) || key.is(scan::F4)) {
            setInstrument(edit.currentInstrument + (key.is(scan::F3) ? -1 : 1));
        } else if (key.is(scan::F7)) {
            edit.selectedTrack = static_cast<uint16_t>(edit.currentPattern * 256 + c_.track());
        } else if (key.is(scan::F8)) {
            copyTrack();
        } else if (key.is(scan::LEFT)) {
            left();
        } else if (key.is(scan::RIGHT)) {
            right();
        } else if (key.is(scan::INSERT)) {
            insertCell();
        } else if (key.is(scan::DELETE)) {
            deleteCell();
        } else if (key.extended()) {
            return;
        } else if (onNoteField()) {
            noteFieldKey(key);
        } else if (const int digit = hexDigit(key.character); digit >= 0) {
            digitEntry(static_cast<uint8_t>(digit));
        }
    }

    bool onNoteField() const { return c_.cursorField <= 1; }

    static int hexDigit(uint8_t c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    platform::Memory& memory() { return state_.memory(); }
    uint32_t cell() const { return cursorCellAddress(state_, c_); }

    void setInstrument(int n) {
        state_.edit.currentInstrument = static_cast<int16_t>(std::clamp(n, 0, MAX_INSTRUMENT));
        showPanelField(state_, PanelRow::Instrument);
        showNameField(state_);
    }

    void noteFieldKey(TypedKey key) {
        if (key.character == ' ') {
            memory().write8(cell(), 0);
            drawCursorRow(state_, c_);
        } else if (const uint8_t semitone = pianoSemitone(key); semitone != 0) {
            enterNote(semitone);
        }
        advance();
    }

    void enterNote(uint8_t semitone) {
        const auto note = static_cast<uint8_t>(state_.edit.currentOctave << 4 | semitone);
        memory().write8(cell(), note);
        const OutputDevice device = state_.song.outputDevice;
        if (device == OutputDevice::Speaker) speakerTone(state_, note);
        const auto instrument = static_cast<uint8_t>(state_.edit.currentInstrument);
        memory().write8(cell() + 1, instrument);
        if (isFmDevice(device)) {
            std::optional<uint32_t> voice;
            if (instrument > 0) voice = state_.songPlace().instrumentVoiceAddress(instrument);
            previewNote(state_, state_.startup.fmPitchWords[note - 1], voice);
        }
    }

    void digitEntry(uint8_t d) {
        const uint32_t at = cell();
        platform::Memory& m = memory();
        switch (c_.cursorField) {
        case 2: {
            const uint8_t note = m.read8(at);
            if ((note & 0x0F) != 0) m.write8(at, static_cast<uint8_t>(d << 4 | (note & 0x0F)));
            state_.edit.currentOctave = d;
            showOctaveField(state_);
            break;
        }
        case 3:
        case 4: {
            const uint8_t old = m.read8(at + 1);
            const int typed = c_.cursorField == 3 ? (d << 4 | (old & 0x0F)) : ((old & 0xF0) | d);
            const auto instrument = static_cast<uint8_t>(std::min(typed, MAX_INSTRUMENT));
            m.write8(at + 1, instrument);
            setInstrument(instrument);
            break;
        }
        case 5: m.write8(at + 2, d); break;
        case 6: m.write8(at + 3, static_cast<uint8_t>(d << 4 | (m.read8(at + 3) & 0x0F))); break;
        case 7: m.write8(at + 3, static_cast<uint8_t>((m.read8(at + 3) & 0xF0) | d)); break;
        default: return;
        }
        advance();
    }

    // The edit is drawn; the cursor goes down a row unless it is on the last.
    void advance() {
        drawCursorRow(state_, c_);
        if (c_.cursorRow == LAST_ROW) return;
        ++c_.cursorRow;
        scrollViewUp(state_, c_);
    }

    void left() {
        if (--c_.cursorField >= 0) return;
        c_.cursorField = LAST_FIELD;
        if (--c_.cursorTrack >= 0) return;
        if (--c_.firstTrack < 0) {
            c_.firstTrack = c_.cursorTrack = c_.cursorField = 0;
            return;
        }
        c_.cursorTrack = 0;
        drawPatternView(state_, c_);
    }

    void right() {
        if (++c_.cursorField <= LAST_FIELD) return;
        c_.cursorField = 0;
        ++c_.cursorTrack;
        const int channels = state_.song.channelCount;
        if (c_.cursorTrack > channels - 1) {
            c_.cursorTrack = std::min(channels - 1, VISIBLE_TRACKS - 1);
            c_.cursorField = LAST_FIELD;
        }
        if (c_.cursorTrack > VISIBLE_TRACKS - 1 && channels > VISIBLE_TRACKS) {
            c_.cursorTrack = VISIBLE_TRACKS - 1;
            ++c_.firstTrack;
            if (c_.firstTrack + VISIBLE_TRACKS > channels) {
                c_.firstTrack = channels - VISIBLE_TRACKS;
                c_.cursorField = LAST_FIELD;
            } else {
                drawPatternView(state_, c_);
            }
        }
    }

    // Cells of the cursor track move one row down from the cursor; the last
    // row's cell is lost.
    void insertCell() {
        const uint32_t stride = state_.songPlace().rowBytes();
        const uint32_t buffer = ConventionalBuffers::transferLinear();
        const auto below = static_cast<uint32_t>(LAST_ROW - c_.cursorRow);
        flatGather(memory(), cell(), buffer, CELL_BYTES, below + 1, stride);
        flatPokeDword(memory(), cell(), 0);
        if (below > 0) flatScatter(memory(), buffer, cell() + stride, CELL_BYTES, below, stride);
        drawPatternView(state_, c_);
    }

    // Cells below the cursor move one row up over it; the last row empties.
    void deleteCell() {
        const uint32_t stride = state_.songPlace().rowBytes();
        const uint32_t buffer = ConventionalBuffers::transferLinear();
        const auto below = static_cast<uint32_t>(LAST_ROW - c_.cursorRow);
        flatGather(memory(), cell() + stride, buffer, CELL_BYTES, below, stride);
        flatScatter(memory(), buffer, cell(), CELL_BYTES, below, stride);
        const SongPlace place = state_.songPlace();
        flatPokeDword(memory(),
                      place.cellAddress(uint32_t(uint16_t(state_.edit.currentPattern)), LAST_ROW, uint32_t(c_.track())),
                      0);
        drawPatternView(state_, c_);
    }

    void copyTrack() {
        const SongPlace place = state_.songPlace();
        const uint16_t selected = state_.edit.selectedTrack;
        const uint32_t from = place.cellAddress(selected >> 8, 0, selected & 0xFF);
        const uint32_t to = place.cellAddress(uint32_t(uint16_t(state_.edit.currentPattern)), 0, uint32_t(c_.track()));
        flatCopyStrided(memory(), from, to, CELL_BYTES, ROWS_PER_PATTERN, place.rowBytes());
        drawPatternView(state_, c_);
    }

    ProgramState& state_;
    PatternCursor c_;
};

}  // namespace

void drawPatternView(ProgramState& state, const PatternCursor& cursor) {
    forEachColumn([&](Column column) { clearLines(state, column, GRID_TOP, GRID_LINES); });
    const int first = std::max(0, cursor.cursorRow - CURSOR_LINE);
    const int last = std::min(LAST_ROW, cursor.cursorRow + CURSOR_LINE);
    for (int row = first; row <= last; ++row) drawRow(state, cursor, row, row - cursor.cursorRow + CURSOR_LINE);
}

void drawCursorRow(ProgramState& state, const PatternCursor& cursor) {
    const uint16_t y = lineY(CURSOR_LINE);
    for (int k = 0; k < VISIBLE_TRACKS; ++k) clearLines(state, Column{trackX(k), TRACK_WIDTH}, y, LINE_HEIGHT);
    drawCells(state, cursor, cursor.cursorRow, y);
}

namespace {

// Every column's lines from `fromY` moved to `toY` (60 lines, one line
// height apart), the line left behind at `clearY` cleared.
void moveGrid(ProgramState& state, uint16_t fromY, uint16_t toY, uint16_t clearY) {
    constexpr uint16_t MOVED_LINES = GRID_LINES - LINE_HEIGHT;
    platform::Memory& m = state.memory();
    forEachColumn([&](Column column) {
        saveRect(m, FRAME_BUFFER, pixelOffset(column.x, fromY), SCROLL_BUFFER, 0, column.width, MOVED_LINES,
                 SCREEN_PITCH);
        clearLines(state, column, clearY, LINE_HEIGHT);
        restoreRect(m, SCROLL_BUFFER, 0, FRAME_BUFFER, pixelOffset(column.x, toY), column.width, MOVED_LINES,
                    SCREEN_PITCH);
    });
}

}  // namespace

void scrollViewUp(ProgramState& state, const PatternCursor& cursor) {
    moveGrid(state, lineY(1), lineY(0), lineY(VIEW_ROWS - 1));
    const int entering = cursor.cursorRow + CURSOR_LINE;
    if (entering <= LAST_ROW) drawRow(state, cursor, entering, VIEW_ROWS - 1);
}

void scrollViewDown(ProgramState& state, const PatternCursor& cursor) {
    moveGrid(state, lineY(0), lineY(1), lineY(0));
    const int entering = cursor.cursorRow - CURSOR_LINE;
    if (entering >= 0) drawRow(state, cursor, entering, 0);
}

void runPatternEditor(ProgramState& state) { PatternEditor(state).run(); }

}  // namespace qv
