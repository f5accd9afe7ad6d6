// The file box on the virtual machine, in a directory of its own: a host
// driver plays the user (mouse clicks, keys) while the box waits and looks
// at the list rows and the name field between the steps. A box still open
// when the user has nothing more to do ends the run, so "nothing chosen
// yet" is seen as such.

#include "shell/file_box.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/file_services.h"
#include "screen/image.h"
#include "screen/image_probe.h"
#include "screen/text.h"
#include "input/pointer_input.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "support/tracker.h"

namespace qv::test {
namespace {

using platform::Machine;
using platform::Mouse;

constexpr uint16_t ESCAPE = 0x011B, ENTER = 0x1C0D, BACKSPACE = 0x0E08;
constexpr uint8_t POINTER = 255;  // pixels under the drawn pointer

// Places on the screen to click.
struct Point {
    int16_t x, y;
};
constexpr Point OK{130, 146}, CANCEL{186, 146}, SCROLL_UP{210, 72}, SCROLL_DOWN{210, 125}, NAME_FIELD{128, 136};
constexpr Point DRIVE_D{211, 90};  // inside the scroll-up area as well
constexpr Point row(int i) { return Point{150, static_cast<int16_t>(73 + 6 * i)}; }

// What the box showed at one moment: the entry in each list row ("" for a
// blank row, "?" for anything else) and the name field's pixels.
struct View {
    std::vector<std::string> rows;
    std::vector<uint8_t> nameField;
};

// The pixels of a w x h area of the screen, row by row.
std::vector<uint8_t> area(const platform::Memory& memory, int x, int y, int w, int h) {
    std::vector<uint8_t> out;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            out.push_back(memory.read8(FRAME_BUFFER.base + pixelOffset(uint16_t(x + c), uint16_t(y + r))));
        }
    }
    return out;
}

// Equal wherever the pointer is not drawn over the screen.
bool sameUnderPointer(const std::vector<uint8_t>& screen, const std::vector<uint8_t>& expected) {
    if (screen.size() != expected.size()) return false;
    for (size_t i = 0; i < screen.size(); ++i) {
        if (screen[i] != POINTER && screen[i] != expected[i]) return false;
    }
    return true;
}

// `text` drawn on a cleared field of its own, as the box would draw it.
std::vector<uint8_t> drawn(std::string_view text, int x, int y, int w, uint8_t colour, uint8_t factor) {
    platform::Memory scratch;
    fillRect(scratch, FRAME_BUFFER, pixelOffset(uint16_t(x), uint16_t(y)), uint16_t(w), 5, SCREEN_PITCH, 2);
    drawText(scratch, text, int16_t(x), int16_t(y), colour, factor);
    return area(scratch, x, y, w, 5);
}

std::vector<uint8_t> nameFieldShowing(std::string_view text) { return drawn(text, 105, 134, 48, 12, 1); }

// A DOS name as its list row: 8 name columns, the dot, 3 extension columns.
std::string rowText(std::string_view name) {
    const bool special = name == "." || name == "..";
    const size_t dot = special ? 0 : name.find('.');
    std::string base(special ? std::string_view{} : name.substr(0, dot));
    std::string ext(dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1));
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + "." + ext;
}

struct Candidate {
    std::string name;  // as the tests write it: "SONG.QVR", "SUB." for a directory
    bool directory;
};

class FileBoxRig {
public:
    // Host files (empty) and directories to create before the tracker starts.
    explicit FileBoxRig(const std::vector<std::string>& files, const std::vector<std::string>& directories = {})
        : tracker_(16'384, prepared(dir_, files, directories)) {
        // Nothing left to do while the box still waits: the user walks away.
        user_.endWhenScriptRunsOut = true;
        setUpMouse(state());
        // A sheet of its own: a pattern, with the list area and the two
        // fields in the field colour, as the tracker's picture has them.
        auto& memory = machine().memory;
        paintPattern(memory, SPRITE_SHEET);
        for (const auto& [x, y, w, h] : {std::array{105, 60, 55, 5}, {105, 70, 96, 59}, {105, 134, 48, 5}}) {
            fillRect(memory, SPRITE_SHEET, pixelOffset(uint16_t(x - 100), uint16_t(y - 45)), uint16_t(w),
                     uint16_t(h), SCREEN_PITCH, 2);
        }
    }

    Machine& machine() { return tracker_.machine; }
    ProgramState& state() { return tracker_.state; }
    const TempDir& dir() const { return dir_; }

    FileBoxRig& click(Point p) {
        user_.script.emplace_back([p](Machine& m) {
            m.mouse.move(2 * p.x, 2 * p.y);
            m.mouse.press(Mouse::LEFT);
            m.mouse.release(Mouse::LEFT);
        });
        return *this;
    }
    FileBoxRig& key(uint16_t code) {
        user_.script.emplace_back([code](Machine& m) { m.keyboard.push(code); });
        return *this;
    }
    FileBoxRig& type(std::string_view text) {
        for (char c : text) key(static_cast<uint8_t>(c));
        return *this;
    }
    FileBoxRig& then(std::function<void()> f) {
        user_.script.emplace_back([f = std::move(f)](Machine&) { f(); });
        return *this;
    }
    // Records what the box shows at this point of the script.
    FileBoxRig& look() {
        return then([this] {
            const auto& memory = machine().memory;
            View v;
            for (int i = 0; i < 10; ++i) v.rows.push_back(entryInRow(i));
            v.nameField = area(memory, 105, 134, 48, 5);
            views.push_back(std::move(v));
        });
    }
    // The list row's entry among the names the listing may show.
    void expectEntries(std::vector<Candidate> c) { candidates_ = std::move(c); }

    // The box's answer, or nothing when it was still open at the end.
    std::optional<DosText> run(std::string_view pattern) {
        DosText text{pattern};
        try {
            text = chooseFile(state(), pattern);
        } catch (const platform::RunEnded&) {
            return std::nullopt;
        }
        return text;
    }

    std::vector<View> views;

private:
    static std::string prepared(const TempDir& dir, const std::vector<std::string>& files,
                                const std::vector<std::string>& directories) {
        for (const auto& d : directories) std::filesystem::create_directories(dir.path() / d);
        for (const auto& f : files) dir.writeFile(f, {1, 2, 3});
        return dir.str();
    }

    std::string entryInRow(int i) {
        const auto shown = area(machine().memory, 105, 70 + 6 * i, 96, 5);
        if (sameUnderPointer(shown, std::vector<uint8_t>(shown.size(), 2))) return "";
        for (const Candidate& c : candidates_) {
            if (sameUnderPointer(shown, drawn(rowText(c.name), 105, 70, 96, c.directory ? 1 : 12, 2))) return c.name;
        }
        return "?";
    }

    TempDir dir_;
    TestTracker tracker_;
    ScriptedHost user_{tracker_.machine};
    std::vector<Candidate> candidates_;
};

std::vector<Candidate> dirs(std::initializer_list<const char*> names) {
    std::vector<Candidate> out;
    for (const char* n : names) out.push_back({n, true});
    return out;
}

std::vector<Candidate> operator+(std::vector<Candidate> a, const std::vector<Candidate>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> names(const std::vector<Candidate>& c, size_t from, size_t count) {
    std::vector<std::string> out;
    for (size_t i = from; i < from + count; ++i) out.push_back(i < c.size() ? c[i].name : "");
    return out;
}

TEST(FileBox, ScrollsByNineRowsAndStopsAtTheEnds) {
    // "." and ".." and 23 files: 25 entries.
    std::vector<std::string> files;
    std::vector<Candidate> entries = dirs({".", ".."});
    for (int i = 0; i < 23; ++i) {
        const std::string name = "F" + std::to_string(10 + i) + ".QVR";
        files.push_back(name);
        entries.push_back({name, false});
    }
    FileBoxRig rig(files);
    rig.expectEntries(entries);
    rig.look();
    for (Point p : {SCROLL_DOWN, SCROLL_DOWN, SCROLL_DOWN, SCROLL_UP, SCROLL_UP}) rig.click(p).look();
    rig.key('C');
    EXPECT_EQ(rig.run("*.QVR"), DosText{});
    ASSERT_EQ(rig.views.size(), 6u);
    for (auto [view, first] : {std::pair{0, 0}, {1, 9}, {2, 15}, {3, 15}, {4, 6}, {5, 0}}) {
        EXPECT_EQ(rig.views[size_t(view)].rows, names(entries, size_t(first), 10)) << "view " << view;
    }
}

TEST(FileBox, ShortListsScrollNowhere) {
    FileBoxRig rig({"A.QVR"});
    const auto entries = dirs({".", ".."}) + std::vector<Candidate>{{"A.QVR", false}};
    rig.expectEntries(entries);
    rig.click(SCROLL_DOWN).look().click(SCROLL_UP).look().key('C');
    rig.run("*.QVR");
    ASSERT_EQ(rig.views.size(), 2u);
    for (const View& v : rig.views) EXPECT_EQ(v.rows, names(entries, 0, 10));
}

TEST(FileBox, ListsDirectoriesFirstThenTheFilesOfThePattern) {
    struct Case {
        const char* pattern;
        std::vector<Candidate> files;
    };
    const auto directories = dirs({".", "..", "MIDDLE.D", "ZDIR."});
    const std::vector<Case> cases = {
        {"*.QVR", {{"A.QVR", false}, {"SONG.QVR", false}}},
        {"*.TRK", {{"B.TRK", false}}},
        {"*.MOD", {}},  // no file matches: the directories are still there
    };
    for (const Case& c : cases) {
        FileBoxRig rig({"A.QVR", "B.TRK", "song.qvr", "README"}, {"ZDIR", "MIDDLE.D"});
        rig.expectEntries(directories + dirs({"A.QVR", "B.TRK", "SONG.QVR"}) +
                          std::vector<Candidate>{{"A.QVR", false}, {"B.TRK", false}, {"SONG.QVR", false}});
        rig.look().key('C');
        rig.run(c.pattern);
        ASSERT_EQ(rig.views.size(), 1u);
        EXPECT_EQ(rig.views[0].rows, names(directories + c.files, 0, 10)) << c.pattern;
    }
}

TEST(FileBox, AFullListingKeepsItsFirstEntry) {
    // More files than the list holds: the last slot must not spill over the
    // end of the transfer buffer onto the first entry.
    std::vector<std::string> files;
    for (int i = 0; i < 5'960; ++i) files.push_back("F" + std::to_string(10'000 + i) + ".QVR");
    FileBoxRig rig(files);
    rig.expectEntries(dirs({".", ".."}));
    rig.look().key('C');
    rig.run("*.QVR");
    ASSERT_EQ(rig.views.size(), 1u);
    EXPECT_EQ(rig.views[0].rows[0], ".");
    EXPECT_EQ(rig.views[0].rows[1], "..");
}

TEST(FileBox, ChoosesAFileByTwoClicksOnTheSameName) {
    struct Case {
        const char* what;
        std::vector<Point> clicks;  // then 'O' when `thenOk`
        bool thenOk;
        std::optional<DosText> result;
    };
    const std::vector<Case> cases = {
        {"same file twice", {row(2), row(2)}, false, "A.QVR"},
        {"two different files", {row(2), row(3)}, false, std::nullopt},
        {"the second one twice", {row(2), row(3), row(3)}, false, "B.QVR"},
        {"back to the first", {row(2), row(3), row(2)}, false, std::nullopt},
        {"OK takes the last one clicked", {row(2), row(3)}, true, "B.QVR"},
        {"the line two rows share is the upper row's", {{150, 88}, {150, 88}}, false, "A.QVR"},
        {"rows below the last entry", {row(4), row(4), row(9)}, true, ""},
        {"the row's left edge misses", {{104, 85}, {104, 85}}, true, ""},
        {"remembered across a directory change", {row(2), row(0), row(2)}, false, "A.QVR"},
        {"remembered across a drive change", {row(2), DRIVE_D, row(2)}, false, "A.QVR"},
        {"a directory change forgets the chosen name", {row(2), row(0)}, true, ""},
        {"cancel", {row(2), CANCEL}, false, ""},
        {"OK's frame misses", {row(2), {106, 146}, {130, 150}}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        FileBoxRig rig({"A.QVR", "B.QVR"});
        for (Point p : c.clicks) rig.click(p);
        if (c.thenOk) rig.key('O');
        EXPECT_EQ(rig.run("*.QVR"), c.result) << c.what;
    }
}

TEST(FileBox, ClickedFileIsShownInTheNameField) {
    FileBoxRig rig({"A.QVR", "B.QVR"});
    rig.click(row(3)).look().click(row(0)).look().key('C');
    rig.run("*.QVR");
    ASSERT_EQ(rig.views.size(), 2u);
    EXPECT_TRUE(sameUnderPointer(rig.views[0].nameField, nameFieldShowing("B.QVR")));
    EXPECT_TRUE(sameUnderPointer(rig.views[1].nameField, nameFieldShowing("")));
}

TEST(FileBox, TypedNames) {
    struct Case {
        const char* what;
        DosText stem;
        std::function<void(FileBoxRig&)> typing;  // after the click on the field
        const char* pattern;
        const char* shown;  // in the field once typing is over
        std::optional<DosText> result;
    };
    const std::vector<Case> cases = {
        {"Enter adds the extension", "", [](FileBoxRig& r) { r.type("song").key(ENTER); }, "*.QVR", "SONG",
         "SONG.QVR"},
        {"the pattern's extension", "", [](FileBoxRig& r) { r.type("T1").key(ENTER); }, "*.TRK", "T1", "T1.TRK"},
        {"a click on OK ends the typing as typed", "", [](FileBoxRig& r) { r.type("SONG").click(OK); }, "*.QVR",
         nullptr, "SONG"},
        {"what a DOS name may hold, no blank, no other sign", "",
         [](FileBoxRig& r) { r.type("intro_4-!").key(ENTER); }, "*.MOD", "INTRO_4-!", "INTRO_4-!.MOD"},
        {"the rest of the signs DOS allows", "", [](FileBoxRig& r) { r.type("#$%&'()@^{}~").key(ENTER); }, "*.QVR",
         "#$%&'()@^{}~", "#$%&'()@^{}~.QVR"},
        {"a blank, a star or a slash is left out", "", [](FileBoxRig& r) { r.type("a b*c/d").key(ENTER); }, "*.QVR",
         "ABCD", "ABCD.QVR"},
        {"at most 12 characters", "", [](FileBoxRig& r) { r.type("ABCDEFGH.IJKLM").key(ENTER); }, "*.QVR",
         "ABCDEFGH.IJK", "ABCDEFGH.IJK.QVR"},
        {"a name typed with its extension gets no second one", "",
         [](FileBoxRig& r) { r.type("SONG.QVR").key(ENTER); }, "*.QVR", "SONG.QVR", "SONG.QVR"},
        {"Backspace takes the last one back", "",
         [](FileBoxRig& r) { r.key(BACKSPACE).type("SONX").key(BACKSPACE).type("G").key(ENTER); }, "*.QVR", "SONG",
         "SONG.QVR"},
        {"Backspace erases the character", "", [](FileBoxRig& r) { r.type("AB").key(BACKSPACE).key(ENTER); },
         "*.QVR", "A", "A.QVR"},
        {"Escape empties it", "", [](FileBoxRig& r) { r.type("SONG").key(ESCAPE); }, "*.QVR", "", ""},
        {"typing replaces the file stem", "DEMO", [](FileBoxRig& r) { r.type("X").key(ENTER); }, "*.QVR", "X",
         "X.QVR"},
        {"other keys are ignored", "", [](FileBoxRig& r) { r.key(0x4700 /* Home */).type("Z").key(ENTER); }, "*.MOD",
         "Z", "Z.MOD"},
    };
    for (const Case& c : cases) {
        FileBoxRig rig({"A.QVR"});
        rig.state().fileStem = c.stem;
        rig.click(NAME_FIELD);
        c.typing(rig);
        if (c.shown) rig.look();
        rig.key('O');
        EXPECT_EQ(rig.run(c.pattern), c.result) << c.what;
        if (c.shown) {
            ASSERT_EQ(rig.views.size(), 1u) << c.what;
            EXPECT_TRUE(sameUnderPointer(rig.views[0].nameField, nameFieldShowing(c.shown))) << c.what;
        }
    }
}

TEST(FileBox, FileStemPrefillsTheName) {
    FileBoxRig rig({});
    rig.state().fileStem = "DEMO";
    rig.look().key('O');
    EXPECT_EQ(rig.run("*.TRK"), "DEMO.TRK");
    ASSERT_EQ(rig.views.size(), 1u);
    EXPECT_TRUE(sameUnderPointer(rig.views[0].nameField, nameFieldShowing("DEMO.TRK")));

    FileBoxRig none({});
    none.key('O');
    EXPECT_EQ(none.run("*.QVR"), "");
}

TEST(FileBox, EnteredDirectoryStaysCurrentForLaterLoads) {
    FileBoxRig rig({"TOP.QVR", "SUB/IN.QVR", "SND.DIR/DEEP.QVR"}, {"SUB", "SND.DIR"});
    rig.expectEntries(dirs({".", "..", "SND.DIR", "SUB."}) +
                      std::vector<Candidate>{{"TOP.QVR", false}, {"IN.QVR", false}, {"DEEP.QVR", false}});
    rig.look().click(row(3)).look().click(row(1)).look().click(row(2)).look().click(row(2)).click(row(2));
    const auto chosen = rig.run("*.QVR");
    EXPECT_EQ(chosen, "DEEP.QVR");
    ASSERT_EQ(rig.views.size(), 4u);
    EXPECT_EQ(rig.views[0].rows, names(dirs({".", "..", "SND.DIR", "SUB.", "TOP.QVR"}), 0, 10));
    EXPECT_EQ(rig.views[1].rows, (std::vector<std::string>{".", "..", "IN.QVR", "", "", "", "", "", "", ""}));
    EXPECT_EQ(rig.views[2].rows, rig.views[0].rows);  // ".." went back up
    EXPECT_EQ(rig.views[3].rows, (std::vector<std::string>{".", "..", "DEEP.QVR", "", "", "", "", "", "", ""}));

    // The box has closed; a name without a path is found where it left off.
    const DosText before = rig.state().statusMessage;
    EXPECT_EQ(fileLength(rig.state(), "DEEP.QVR"), 3u);
    EXPECT_EQ(rig.state().statusMessage, before);
}

TEST(FileBox, ADirectoryThatCannotBeEnteredListsTheOldOneAgain) {
    FileBoxRig rig({"A.QVR"}, {"GONE"});
    rig.expectEntries(dirs({".", "..", "GONE."}) + std::vector<Candidate>{{"A.QVR", false}});
    rig.then([&] { std::filesystem::remove(rig.dir().path() / "GONE"); }).click(row(2)).look().key('C');
    rig.run("*.QVR");
    EXPECT_EQ(rig.state().statusMessage, errorMessage(ERROR_PATH_NOT_FOUND));
    ASSERT_EQ(rig.views.size(), 1u);
    EXPECT_EQ(rig.views[0].rows, (std::vector<std::string>{".", "..", "A.QVR", "", "", "", "", "", "", ""}));
}

TEST(FileBox, ADriveThatDoesNotExistListsTheOldDirectoryFromTheTop) {
    std::vector<std::string> files;
    std::vector<Candidate> entries = dirs({".", ".."});
    for (int i = 0; i < 15; ++i) {
        files.push_back("G" + std::to_string(10 + i) + ".QVR");
        entries.push_back({files.back(), false});
    }
    FileBoxRig rig(files);
    rig.expectEntries(entries);
    // Down to the end, a file chosen, then the drive letter (under the
    // scroll-up area).
    rig.click(SCROLL_DOWN).click(row(9)).look().click(DRIVE_D).look().key('O');
    EXPECT_EQ(rig.run("*.QVR"), "");
    ASSERT_EQ(rig.views.size(), 2u);
    EXPECT_EQ(rig.views[0].rows, names(entries, 7, 10));
    EXPECT_TRUE(sameUnderPointer(rig.views[0].nameField, nameFieldShowing("G24.QVR")));
    EXPECT_EQ(rig.views[1].rows, names(entries, 0, 10));
    EXPECT_TRUE(sameUnderPointer(rig.views[1].nameField, nameFieldShowing("")));
}

TEST(FileBox, ShowsItsPictureAndPatternThenPutsTheScreenBack) {
    const std::vector<std::pair<const char*, std::function<void(FileBoxRig&)>>> exits = {
        {"OK", [](FileBoxRig& r) { r.click(OK); }},
        {"CANCEL", [](FileBoxRig& r) { r.click(CANCEL); }},
        {"key C", [](FileBoxRig& r) { r.key('c'); }},
        {"two clicks after scrolling and typing",
         [](FileBoxRig& r) {
             r.click(SCROLL_DOWN).click(SCROLL_UP).click(NAME_FIELD).type("AB").key(ENTER).click(row(2)).click(row(2));
         }},
    };
    for (const auto& [what, exit] : exits) {
        FileBoxRig rig({"A.QVR"});
        auto& memory = rig.machine().memory;
        paintPattern(memory, FRAME_BUFFER);
        const auto before = snapshot(memory, FRAME_BUFFER);
        std::vector<uint8_t> title, pattern;
        rig.then([&] {
            title = area(memory, 100, 45, 119, 14);
            pattern = area(memory, 105, 60, 55, 5);
        });
        exit(rig);
        rig.run("*.QVR");
        EXPECT_EQ(snapshot(memory, FRAME_BUFFER), before) << what;
        // The box's top comes from the sheet's top-left corner.
        std::vector<uint8_t> sheetTop;
        for (int y = 0; y < 14; ++y) {
            for (int x = 0; x < 119; ++x) sheetTop.push_back(memory.read8(SPRITE_SHEET.base + pixelOffset(uint16_t(x), uint16_t(y))));
        }
        EXPECT_TRUE(sameUnderPointer(title, sheetTop)) << what;
        EXPECT_TRUE(sameUnderPointer(pattern, drawn("*.QVR", 105, 60, 55, 3, 1))) << what;
    }
}

}  // namespace
}  // namespace qv::test
