#include "shell/file_box.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "arena/flat_memory.h"
#include "dos/file_services.h"
#include "screen/image.h"
#include "screen/text.h"
#include "input/pointer_input.h"

namespace qv {

namespace {

constexpr uint16_t BOX_X = 100, BOX_Y = 45, BOX_WIDTH = 119, BOX_HEIGHT = 109;
constexpr uint16_t SHEET_BOX_X = 0, SHEET_BOX_Y = 0;

constexpr uint8_t FIELD_COLOUR = 2;
constexpr uint8_t PATTERN_COLOUR = 3;
constexpr uint8_t DIRECTORY_COLOUR = 1;
constexpr uint8_t FILE_COLOUR = 12;  // white on the dark field, folders in khaki
constexpr uint8_t NAME_COLOUR = 12;
constexpr int16_t GLYPH_ADVANCE = 4;  // at width factor 1

constexpr int16_t PATTERN_X = 105, PATTERN_Y = 60;
constexpr uint16_t PATTERN_WIDTH = 55, FIELD_HEIGHT = 5;

constexpr int16_t LIST_X = 105, LIST_Y = 70;
constexpr uint16_t LIST_WIDTH = 96, LIST_HEIGHT = 59;
constexpr int16_t ROW_PITCH = 6;
constexpr uint16_t LIST_ROWS = 10;
constexpr uint8_t LIST_WIDTH_FACTOR = 2;
// Scrolling moves by a page less one row, so one entry stays in view.
constexpr uint16_t SCROLL_STEP = 9;

constexpr int16_t NAME_X = 105, NAME_Y = 134;
constexpr uint16_t NAME_WIDTH = 48;
constexpr size_t NAME_CHARACTERS = 12;

constexpr uint8_t KEY_BACKSPACE = 8, KEY_ENTER = 13, KEY_ESCAPE = 27;

constexpr uint16_t DRIVE_ROWS = 6;

const Image SAVE_AREA = packedBlock(ConventionalBuffers::FILE_BOX_SAVE_LINEAR, uint32_t{BOX_WIDTH} * BOX_HEIGHT);

constexpr Area OK_BUTTON{106, 155, 142, 150};
constexpr Area CANCEL_BUTTON{162, 211, 142, 150};
constexpr Area SCROLL_UP{204, 215, 68, 99};
constexpr Area SCROLL_DOWN{204, 215, 121, 130};
constexpr Area NAME_FIELD{103, 153, 132, 140};

constexpr Area driveLetter(uint16_t row, bool rightColumn) {
    const int top = 81 + ROW_PITCH * row;
    return rightColumn ? Area{209, 214, top, top + 7} : Area{205, 210, top, top + 7};
}

constexpr Area listRow(uint16_t row) {
    const int top = 69 + ROW_PITCH * row;
    return Area{104, 199, top, top + 8};
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

char upperCase(uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

// What a DOS 8.3 name may hold, and the dot between its parts.
bool nameCharacter(char c) {
    constexpr std::string_view PUNCTUATION = "_-!#$%&'()@^{}~.";
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || PUNCTUATION.find(c) != std::string_view::npos;
}

enum class Outcome { ShowAgain, ListAgain, Chosen, Cancelled };

class FileBox {
public:
    FileBox(ProgramState& state, std::string_view pattern)
        : state_(state),
          memory_(state.memory()),
          pattern_(pattern),
          extension_(pattern.substr(pattern.size() - std::min<size_t>(pattern.size(), 3))) {}

    DosText run() {
        open();
        Outcome outcome = Outcome::ListAgain;
        for (;;) {
            if (outcome == Outcome::ListAgain) {
                list();
                prefillName();
            }
            showList();
            outcome = clickPending_ ? act() : nextEvent();
            if (outcome == Outcome::Chosen || outcome == Outcome::Cancelled) break;
        }
        restoreRect(memory_, SAVE_AREA, 0, FRAME_BUFFER, pixelOffset(BOX_X, BOX_Y), BOX_WIDTH, BOX_HEIGHT,
                    SCREEN_PITCH);
        return outcome == Outcome::Chosen ? chosen_ : DosText{};
    }

private:
    using Entry = std::array<char, DIRECTORY_ENTRY_BYTES>;

    void open() {
        const uint32_t at = pixelOffset(BOX_X, BOX_Y);
        saveRect(memory_, FRAME_BUFFER, at, SAVE_AREA, 0, BOX_WIDTH, BOX_HEIGHT, SCREEN_PITCH);
        copyRect(memory_, SPRITE_SHEET, pixelOffset(SHEET_BOX_X, SHEET_BOX_Y), FRAME_BUFFER, at, BOX_WIDTH,
                 BOX_HEIGHT, SCREEN_PITCH);
        clear(PATTERN_X, PATTERN_Y, PATTERN_WIDTH, FIELD_HEIGHT);
        drawText(memory_, fitting(pattern_, PATTERN_WIDTH), PATTERN_X, PATTERN_Y, PATTERN_COLOUR, 1);
    }

    // Directories first, then the files of the pattern in what room is left.
    // LIST_CAPACITY entries take 2 bytes more than the transfer buffer's
    // segment, and the last one would wrap onto the first: one fewer fits.
    static constexpr uint16_t LIST_SLOTS =
        std::min<uint16_t>(LIST_CAPACITY, ConventionalBuffers::TRANSFER_BYTES / DIRECTORY_ENTRY_BYTES);
    void list() {
        const uint16_t segment = ConventionalBuffers::TRANSFER_SEGMENT;
        directories_ = LIST_SLOTS;
        listDirectory(state_, "*.*", ATTRIBUTE_DIRECTORY, segment, 0, directories_);
        uint16_t files = static_cast<uint16_t>(LIST_SLOTS - directories_);
        if (files > 0) {
            listDirectory(state_, pattern_, ATTRIBUTE_FILE, segment,
                          static_cast<uint16_t>(directories_ * DIRECTORY_ENTRY_BYTES), files);
        }
        total_ = static_cast<uint16_t>(directories_ + files);
        first_ = 0;
    }

    void prefillName() {
        if (state_.fileStem.empty()) return;
        chosen_ = state_.fileStem + "." + extension_;
        showName();
    }

    void showList() {
        const uint16_t rows = std::min<uint16_t>(LIST_ROWS, static_cast<uint16_t>(total_ - first_));
        for (uint16_t i = 0; i < rows; ++i) {
            const uint16_t index = static_cast<uint16_t>(first_ + i);
            const Entry e = entry(index);
            DosText row(e.begin(), e.begin() + 8);
            row += '.';
            row.append(e.begin() + 8, e.end());
            drawText(memory_, row, LIST_X, static_cast<int16_t>(LIST_Y + ROW_PITCH * i),
                     index < directories_ ? DIRECTORY_COLOUR : FILE_COLOUR, LIST_WIDTH_FACTOR);
        }
    }

    Outcome nextEvent() {
        for (;;) {
            const auto [event, key] = readPointerEvent(state_);
            if (event == PointerEvent::Key && key == "O") return Outcome::Chosen;
            if (event == PointerEvent::Key && key == "C") return Outcome::Cancelled;
            if (event == PointerEvent::Select) return act();
        }
    }

    // One click may act on more than one area, in this order: the scroll-up
    // area reaches over the upper drive letters.
    Outcome act() {
        clickPending_ = false;
        const PointerState pointer = state_.pointer;  // typing may move it on
        if (OK_BUTTON.contains(pointer)) return Outcome::Chosen;
        if (CANCEL_BUTTON.contains(pointer)) return Outcome::Cancelled;
        if (SCROLL_UP.contains(pointer)) {
            first_ = first_ > SCROLL_STEP ? static_cast<uint16_t>(first_ - SCROLL_STEP) : 0;
            clearList();
        }
        if (SCROLL_DOWN.contains(pointer)) {
            const int lastPage = std::max(0, int{total_} - int{LIST_ROWS});
            first_ = int{first_} + SCROLL_STEP > lastPage ? static_cast<uint16_t>(lastPage)
                                                          : static_cast<uint16_t>(first_ + SCROLL_STEP);
            clearList();
        }
        if (NAME_FIELD.contains(pointer)) clickPending_ = typeName();
        for (uint16_t row = 0; row < DRIVE_ROWS; ++row) {
            for (const bool right : {false, true}) {
                if (!driveLetter(row, right).contains(pointer)) continue;
                selectDrive(state_, static_cast<uint8_t>(2 * row + (right ? 1 : 0)));
                forgetChosen();
                clearList();
                return Outcome::ListAgain;
            }
        }
        // Neighbouring rows share a line; a click there takes the upper row.
        for (uint16_t row = 0; row < LIST_ROWS; ++row) {
            const uint16_t index = static_cast<uint16_t>(first_ + row);
            if (index >= total_ || !listRow(row).contains(pointer)) continue;
            return index < directories_ ? enterDirectory(index) : pickFile(index);
        }
        return Outcome::ShowAgain;
    }

    Outcome enterDirectory(uint16_t index) {
        DosText name = entryName(index);
        // A directory without extension is listed as "NAME."; DOS takes the
        // name with or without the dot, the host only without.
        if (name != "." && name != ".." && name.back() == '.') name.pop_back();
        changeDirectory(state_, name);
        forgetChosen();
        clearList();
        return Outcome::ListAgain;
    }

    // A second click on the file clicked last chooses it.
    Outcome pickFile(uint16_t index) {
        chosen_ = entryName(index);
        showName();
        if (chosen_ == lastClicked_) return Outcome::Chosen;
        lastClicked_ = chosen_;
        return Outcome::ShowAgain;
    }

    // Keys straight from the keyboard, with no pointer shown. Enter or
    // Escape ends the typing, and so does a click, which is then taken as
    // the next event: a click on OK keeps the name as typed. True when a
    // click ended it; the pointer is then where the click was.
    bool typeName() {
        clearName();
        chosen_.clear();
        platform::Machine& machine = state_.machine;
        const bool mouse = state_.pointer.mousePresent;
        if (mouse) machine.mouse.presses(platform::Mouse::LEFT);  // the click that opened the field
        for (;;) {
            const std::optional<uint16_t> key = machine.keyboard.pop();
            if (!key) {
                const platform::Mouse::Presses click =
                    mouse ? machine.mouse.presses(platform::Mouse::LEFT) : platform::Mouse::Presses{};
                if (click.count > 0) {
                    state_.pointer.x = static_cast<int16_t>(click.x / 2);
                    state_.pointer.y = static_cast<int16_t>(click.y / 2);
                    return true;
                }
                machine.idle();
                continue;
            }
            const char c = upperCase(static_cast<uint8_t>(*key & 0xFF));
            if (nameCharacter(c)) {
                if (chosen_.size() >= NAME_CHARACTERS) continue;
                drawText(memory_, std::string_view(&c, 1), nameColumn(chosen_.size()), NAME_Y, NAME_COLOUR, 1);
                chosen_.push_back(c);
            } else if (c == KEY_BACKSPACE) {
                if (chosen_.empty()) continue;
                const char last = chosen_.back();
                chosen_.pop_back();
                drawText(memory_, std::string_view(&last, 1), nameColumn(chosen_.size()), NAME_Y, FIELD_COLOUR, 1);
            } else if (c == KEY_ESCAPE) {
                forgetChosen();
                return false;
            } else if (c == KEY_ENTER) {
                // A name typed with its extension does not get a second one.
                const DosText ending = "." + extension_;
                const bool typedWhole = chosen_.size() > ending.size() &&
                                        chosen_.compare(chosen_.size() - ending.size(), ending.size(), ending) == 0;
                if (!typedWhole) chosen_ += ending;
                return false;
            }
        }
    }

    Entry entry(uint16_t index) const {
        // Offsets stay within the transfer buffer's segment, as the
        // listing wrote them.
        Entry e{};
        const uint16_t at = static_cast<uint16_t>(index * DIRECTORY_ENTRY_BYTES);
        for (uint16_t i = 0; i < DIRECTORY_ENTRY_BYTES; ++i) {
            e[i] = static_cast<char>(
                peekByte(memory_, ConventionalBuffers::TRANSFER_SEGMENT, static_cast<uint16_t>(at + i)));
        }
        return e;
    }

    // "SONG.QVR", "SOUNDS." for a directory without extension, ".." and ".".
    DosText entryName(uint16_t index) const {
        const Entry e = entry(index);
        DosText name{trimmed(std::string_view(e.data(), 8))};
        name += '.';
        name += trimmed(std::string_view(e.data() + 8, 3));
        return name;
    }

    void forgetChosen() {
        chosen_.clear();
        clearName();
    }

    void showName() {
        clearName();
        drawText(memory_, fitting(chosen_, NAME_WIDTH), NAME_X, NAME_Y, NAME_COLOUR, 1);
    }

    void clearName() { clear(NAME_X, NAME_Y, NAME_WIDTH, FIELD_HEIGHT); }
    void clearList() { clear(LIST_X, LIST_Y, LIST_WIDTH, LIST_HEIGHT); }
    void clear(int16_t x, int16_t y, uint16_t width, uint16_t height) {
        fillRect(memory_, FRAME_BUFFER, pixelOffset(static_cast<uint16_t>(x), static_cast<uint16_t>(y)), width,
                 height, SCREEN_PITCH, FIELD_COLOUR);
    }

    static int16_t nameColumn(size_t characters) {
        return static_cast<int16_t>(NAME_X + GLYPH_ADVANCE * static_cast<int>(characters));
    }

    // The leading characters that fit in a field, so that a long text never
    // draws over the box's frame or past the pixels the box puts back.
    static std::string_view fitting(std::string_view text, uint16_t width) {
        return text.substr(0, std::min<size_t>(text.size(), (width + 1) / GLYPH_ADVANCE));
    }

    ProgramState& state_;
    platform::Memory& memory_;
    const DosText pattern_;
    const DosText extension_;
    DosText chosen_;
    DosText lastClicked_;  // kept across drive and directory changes
    uint16_t directories_ = 0;
    uint16_t total_ = 0;
    uint16_t first_ = 0;
    bool clickPending_ = false;  // a click ended the typing and waits to be acted on
};

}  // namespace

DosText chooseFile(ProgramState& state, std::string_view pattern) {
    FileBox box(state, pattern);
    return box.run();
}

}  // namespace qv
