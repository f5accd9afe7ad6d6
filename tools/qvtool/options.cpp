#include "tools/qvtool/options.h"

#include <charconv>
#include <cstdio>
#include <utility>

namespace qv::tool {

namespace {

std::optional<uint32_t> parseInBase(std::string_view text, int base, uint32_t low, uint32_t high) {
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return static_cast<uint32_t>(value);
}

bool isHelp(std::string_view a) { return a == "--help" || a == "-h"; }

}  // namespace

std::optional<uint32_t> parseNumber(std::string_view text, uint32_t low, uint32_t high) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return parseInBase(text.substr(2), 16, low, high);
    }
    return parseInBase(text, 10, low, high);
}

std::optional<uint32_t> parseDecimal(std::string_view text, uint32_t low, uint32_t high) {
    return parseInBase(text, 10, low, high);
}

OptionReader::OptionReader(std::string_view command, std::string_view help, Refusal refusal)
    : command_(command), help_(help), refusal_(refusal) {}

OptionReader& OptionReader::flag(std::string_view name, bool& seen) {
    options_.push_back({.name = name, .flag = &seen});
    return *this;
}

OptionReader& OptionReader::value(std::string_view name, std::function<Problem(Value)> take, bool joined) {
    options_.push_back({.name = name, .take = std::move(take), .joined = joined});
    return *this;
}

OptionReader& OptionReader::number(std::string_view name, uint32_t low, uint32_t high,
                                   std::function<void(uint32_t)> take) {
    return value(name, [name, low, high, take = std::move(take)](Value v) -> Problem {
        const auto n = v ? parseNumber(*v, low, high) : std::nullopt;
        if (!n) {
            return std::string(name) + " needs a number from " + std::to_string(low) + " to " + std::to_string(high);
        }
        take(*n);
        return std::nullopt;
    });
}

OptionReader& OptionReader::positional(std::function<Problem(std::string_view)> take) {
    positional_ = std::move(take);
    return *this;
}

OptionReader& OptionReader::positional(std::vector<std::string*> slots, std::string tooMany) {
    return positional([slots = std::move(slots), tooMany = std::move(tooMany)](std::string_view a) -> Problem {
        for (std::string* slot : slots) {
            if (slot->empty()) {
                *slot = a;
                return std::nullopt;
            }
        }
        return tooMany;
    });
}

std::optional<int> OptionReader::read(Arguments args) const {
    auto showHelp = [this] {
        std::fwrite(help_.data(), 1, help_.size(), stdout);
        return 0;
    };
    if (helpAnywhere) {
        for (const std::string_view a : args) {
            if (isHelp(a)) return showHelp();
        }
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (isHelp(a)) return showHelp();
        const Option* option = nullptr;
        Value value;
        for (const Option& o : options_) {
            if (a == o.name) {
                option = &o;
                if (o.flag) break;
                if (i + 1 < args.size()) {
                    value = args[++i];
                } else if (missingValueIsUnknown) {
                    return refuse(unknownOption(a));
                }
                break;
            }
            if (o.joined && a.size() > o.name.size() && a.starts_with(o.name) && a[o.name.size()] == '=') {
                option = &o;
                value = a.substr(o.name.size() + 1);
                break;
            }
        }
        if (option && option->flag) {
            *option->flag = true;
        } else if (option) {
            if (Problem problem = option->take(value)) return refuse(*problem);
        } else if (a.size() > (loneDashIsArgument ? 1u : 0u) && a[0] == '-') {
            return refuse(unknownOption(a));
        } else if (Problem problem = positional_(a)) {
            return refuse(*problem);
        }
    }
    return std::nullopt;
}

int OptionReader::refuse(const std::string& message) const {
    const int name = static_cast<int>(command_.size());
    switch (refusal_) {
        case Refusal::Alone:
            std::fprintf(stderr, "qvtool %.*s: %s\n", name, command_.data(), message.c_str());
            break;
        case Refusal::WithHelp:
            std::fprintf(stderr, "qvtool %.*s: %s\n%.*s", name, command_.data(), message.c_str(),
                         static_cast<int>(help_.size()), help_.data());
            break;
        case Refusal::PointToHelp:
            std::fprintf(stderr, "qvtool %.*s: %s (try 'qvtool %.*s --help')\n", name, command_.data(),
                         message.c_str(), name, command_.data());
            break;
    }
    return 1;
}

}  // namespace qv::tool
