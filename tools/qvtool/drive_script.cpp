#include "tools/qvtool/drive_script.h"

#include <array>
#include <cctype>
#include <charconv>
#include <sstream>

#include "platform/host/png_file.h"
#include "platform/vga.h"

namespace qv::tool {

namespace {

struct NamedKey {
    std::string_view name;
    uint16_t code;
};

// BIOS codes: scan code high, ASCII low (0 for extended keys).
constexpr std::array<NamedKey, 24> NAMED_KEYS = {{
    {"Up", 0x4800},       {"Down", 0x5000},   {"Left", 0x4B00},   {"Right", 0x4D00},  {"Home", 0x4700},
    {"End", 0x4F00},      {"Insert", 0x5200}, {"Delete", 0x5300}, {"F1", 0x3B00},     {"F2", 0x3C00},
    {"F3", 0x3D00},       {"F4", 0x3E00},     {"F5", 0x3F00},     {"F6", 0x4000},     {"F7", 0x4100},
    {"F8", 0x4200},       {"F9", 0x4300},     {"F10", 0x4400},    {"Escape", 0x011B}, {"Enter", 0x1C0D},
    {"Backspace", 0x0E08}, {"Space", 0x3920}, {"Tab", 0x0F09},    {"PageUp", 0x4900},
}};

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::optional<int> number(const std::string& word, int low, int high) {
    int value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value < low || value > high) return std::nullopt;
    return value;
}

uint16_t charKey(unsigned char c) { return c; }

}  // namespace

std::optional<uint16_t> driveKeyCode(std::string_view name) {
    if (name.size() == 1 && std::isprint(static_cast<unsigned char>(name[0]))) return charKey(name[0]);
    for (const NamedKey& k : NAMED_KEYS) {
        if (equalNoCase(k.name, name)) return k.code;
    }
    return std::nullopt;
}

std::optional<std::vector<DriveCommand>> parseDriveScript(const std::string& text, std::string& error) {
    std::vector<DriveCommand> out;
    std::istringstream in(text);
    std::string line;
    for (int number_ = 1; std::getline(in, line); ++number_) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string verb;
        if (!(words >> verb) || verb[0] == '#') continue;
        auto fail = [&](const std::string& message) {
            error = std::to_string(number_) + ": " + message;
            return std::nullopt;
        };
        DriveCommand c{.kind = DriveCommand::Kind::Key, .line = number_};
        std::vector<std::string> args;
        for (std::string w; words >> w;) args.push_back(w);
        auto point = [&]() -> bool {
            if (args.size() != 2) return false;
            const auto x = number(args[0], 0, 319), y = number(args[1], 0, 199);
            if (!x || !y) return false;
            c.x = *x;
            c.y = *y;
            return true;
        };
        if (verb == "key") {
            if (args.size() != 1) return fail("key takes one key name");
            const auto code = driveKeyCode(args[0]);
            if (!code) return fail("unknown key '" + args[0] + "'");
            c.keys.push_back(*code);
        } else if (verb == "type") {
            c.kind = DriveCommand::Kind::Type;
            const size_t at = line.find("type") + 4;
            std::string_view typed = std::string_view(line).substr(std::min(line.size(), at + 1));
            for (char ch : typed) c.keys.push_back(charKey(static_cast<unsigned char>(ch)));
        } else if (verb == "move" || verb == "click" || verb == "rclick" || verb == "press") {
            c.kind = verb == "move"     ? DriveCommand::Kind::Move
                     : verb == "click"  ? DriveCommand::Kind::Click
                     : verb == "rclick" ? DriveCommand::Kind::RightClick
                                        : DriveCommand::Kind::Press;
            if (!point()) return fail(verb + " takes X (0..319) and Y (0..199)");
        } else if (verb == "release") {
            c.kind = DriveCommand::Kind::Release;
            if (!args.empty()) return fail("release takes nothing");
        } else if (verb == "wait") {
            c.kind = DriveCommand::Kind::Wait;
            const auto n = args.size() == 1 ? number(args[0], 0, 1'000'000) : std::nullopt;
            if (!n) return fail("wait takes a number of frames");
            c.frames = static_cast<uint32_t>(*n);
        } else if (verb == "shot") {
            c.kind = DriveCommand::Kind::Shot;
            if (args.size() != 1 || args[0].size() < 5 || !equalNoCase(args[0].substr(args[0].size() - 4), ".png") ||
                args[0].find('/') != std::string::npos) {
                return fail("shot takes a file name ending in .png (no folders)");
            }
            c.name = args[0];
        } else if (verb == "quit" || verb == "close") {
            if (!args.empty()) return fail(verb + " takes nothing");
            c.kind = verb == "quit" ? DriveCommand::Kind::Quit : DriveCommand::Kind::Close;
        } else {
            return fail("unknown command '" + verb + "'");
        }
        out.push_back(std::move(c));
    }
    return out;
}

DriveHost::DriveHost(std::vector<DriveCommand> commands, std::filesystem::path shotDirectory)
    : commands_(std::move(commands)), shots_(std::move(shotDirectory)) {}

namespace {
constexpr int CLICK_FRAMES = 3;
}  // namespace

void DriveHost::idle(platform::Machine& machine) {
    // Time goes by whole frames, so waits and the tracker's frame counts agree.
    waitVerticalRetrace(machine);
}

void DriveHost::waitVerticalRetrace(platform::Machine& machine) {
    machine.runUntil(platform::nextFrameBoundary(machine.clock.now()));
    runDue(machine);
}

void DriveHost::runDue(platform::Machine& machine) {
    // Driver coordinates are twice the screen's.
    auto pointTo = [&](const DriveCommand& c) { machine.mouse.move(2 * c.x, 2 * c.y); };
    while (!finished_ && machine.clock.now() >= resumeAt_) {
        if (next_ >= commands_.size()) {
            finished_ = true;
            return;
        }
        const DriveCommand& c = commands_[next_++];
        switch (c.kind) {
        case DriveCommand::Kind::Key:
        case DriveCommand::Kind::Type:
            for (uint16_t k : c.keys) machine.keyboard.push(k);
            // Let the tracker take them before the next command.
            resumeAt_ = machine.clock.now() + 1;
            return;
        case DriveCommand::Kind::Move: pointTo(c); break;
        case DriveCommand::Kind::Click:
        case DriveCommand::Kind::RightClick: {
            const int button = c.kind == DriveCommand::Kind::Click ? 0 : 1;
            pointTo(c);
            machine.mouse.press(button);
            machine.mouse.release(button);
            // A press counts only while the tracker waits for one: give it
            // the frames a hand needs before the next command.
            resumeAt_ = machine.clock.now();
            for (int i = 0; i < CLICK_FRAMES; ++i) resumeAt_ = platform::nextFrameBoundary(resumeAt_);
            return;
        }
        case DriveCommand::Kind::Press:
            pointTo(c);
            machine.mouse.press(0);
            break;
        case DriveCommand::Kind::Release: machine.mouse.release(0); break;
        case DriveCommand::Kind::Wait:
            resumeAt_ = machine.clock.now();
            for (uint32_t i = 0; i < c.frames; ++i) resumeAt_ = platform::nextFrameBoundary(resumeAt_);
            break;
        case DriveCommand::Kind::Shot: shot(machine, c.name); break;
        case DriveCommand::Kind::Quit:
        case DriveCommand::Kind::Close:
            quitAsked_ = c.kind == DriveCommand::Kind::Quit;
            closed_ = c.kind == DriveCommand::Kind::Close;
            finished_ = true;
            return;
        }
    }
}

void DriveHost::shot(platform::Machine& machine, const std::string& name) {
    std::array<uint8_t, platform::Vga::RGB_BYTES> rgb{};
    machine.vga.render(machine.memory, rgb);
    std::string error;
    if (!platform::writePng(shots_ / name, rgb, 320, 200, error) && error_.empty()) error_ = error;
}

}  // namespace qv::tool
