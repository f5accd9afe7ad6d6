#pragma once
// One command's command line, read in order: flags, options with a value,
// and positional arguments. Each command keeps its own wording: the reader
// walks the arguments, hands each value to the command, and stops at the
// help or at the first argument the command refuses, reporting it the way
// that command always has.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qvtool/commands.h"

namespace qv::tool {

// A whole number within [low, high]: decimal, or hexadecimal after "0x".
std::optional<uint32_t> parseNumber(std::string_view text, uint32_t low, uint32_t high);
// The same in decimal only.
std::optional<uint32_t> parseDecimal(std::string_view text, uint32_t low, uint32_t high);

class OptionReader {
public:
    // What is wrong with an argument, or nothing when it is taken.
    using Problem = std::optional<std::string>;
    // An option's value; nothing when the arguments end before it.
    using Value = std::optional<std::string_view>;

    // How a refusal goes on after "qvtool COMMAND: MESSAGE".
    enum class Refusal {
        Alone,        // nothing more
        WithHelp,     // the help follows on the next lines
        PointToHelp,  // " (try 'qvtool COMMAND --help')"
    };

    // `help` is printed to stdout for -h or --help.
    OptionReader(std::string_view command, std::string_view help, Refusal refusal);

    // Where the commands have always read their lines differently.
    // -h or --help anywhere, even as an option's value, shows the help
    // before anything else is read.
    bool helpAnywhere = false;
    // A lone "-" is a positional argument (a file so named), not an option.
    bool loneDashIsArgument = false;
    // An option with nothing after it counts as unknown instead of handing
    // its handler nothing.
    bool missingValueIsUnknown = false;
    // The message for an option the command does not know.
    std::function<std::string(std::string_view option)> unknownOption = [](std::string_view option) {
        return "unknown option " + std::string(option);
    };

    OptionReader& flag(std::string_view name, bool& seen);
    // `name VALUE`, and with `joined` also `name=VALUE`.
    OptionReader& value(std::string_view name, std::function<Problem(Value)> take, bool joined = false);
    // `name N` with N as parseNumber reads it; a missing or bad N is
    // "NAME needs a number from LOW to HIGH".
    OptionReader& number(std::string_view name, uint32_t low, uint32_t high, std::function<void(uint32_t)> take);
    // Every argument that is no option, in order.
    OptionReader& positional(std::function<Problem(std::string_view)> take);
    // The same into `slots`: each argument fills the first one still empty,
    // and one more than they hold is `tooMany`.
    OptionReader& positional(std::vector<std::string*> slots, std::string tooMany);

    // An exit code when the arguments end the command here: 0 once the
    // help is printed, 1 once the first refused argument is reported.
    std::optional<int> read(Arguments args) const;
    // Reports bad arguments found after reading them (a missing file, two
    // options that do not go together) the same way; the exit code, 1.
    int refuse(const std::string& message) const;

private:
    struct Option {
        std::string_view name;
        bool* flag = nullptr;                 // a flag, else an option with a value
        std::function<Problem(Value)> take;
        bool joined = false;
    };

    std::string_view command_;
    std::string_view help_;
    Refusal refusal_;
    std::vector<Option> options_;
    std::function<Problem(std::string_view)> positional_;
};

}  // namespace qv::tool
