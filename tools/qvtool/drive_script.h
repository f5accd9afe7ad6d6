#pragma once
// A script that plays the user to the tracker on the virtual machine: keys,
// typed text, pointer moves and clicks, waits counted in frames, and
// screenshots. It runs as the machine's host: whenever the tracker waits,
// the script's next commands happen, and time moves on by whole frames.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace qv::tool {

struct DriveCommand {
    enum class Kind { Key, Type, Move, Click, RightClick, Press, Release, Wait, Shot, Quit, Close };
    Kind kind;
    std::vector<uint16_t> keys;  // Key, Type: BIOS key codes
    int x = 0, y = 0;            // screen pixels
    uint32_t frames = 0;         // Wait
    std::string name;            // Shot
    int line = 0;
};

// Parses the script; on an error returns nullopt with "LINE: message".
std::optional<std::vector<DriveCommand>> parseDriveScript(const std::string& text, std::string& error);

// The BIOS code of a key name (a letter, a digit, Up, F1, Enter, ...).
std::optional<uint16_t> driveKeyCode(std::string_view name);

class DriveHost : public platform::HostDriver {
public:
    DriveHost(std::vector<DriveCommand> commands, std::filesystem::path shotDirectory);

    void idle(platform::Machine& machine) override;
    void waitVerticalRetrace(platform::Machine& machine) override;

    // The script has run out, or said quit or close: the tracker's next
    // wait ends the run.
    bool finished() const { return finished_; }
    bool endRequested() const override { return finished_; }
    bool quitAsked() const { return quitAsked_; }
    // The script closed the window (a song in work is rescued).
    bool closed() const { return closed_; }
    // A screenshot that could not be written.
    const std::string& error() const { return error_; }

private:
    void runDue(platform::Machine& machine);
    void shot(platform::Machine& machine, const std::string& name);

    std::vector<DriveCommand> commands_;
    size_t next_ = 0;
    uint64_t resumeAt_ = 0;  // clock time a wait ends
    std::filesystem::path shots_;
    bool finished_ = false;
    bool quitAsked_ = false;
    bool closed_ = false;
    std::string error_;
};

}  // namespace qv::tool
