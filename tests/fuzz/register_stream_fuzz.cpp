// The register stream reader (what `qvtool opl` reads) on arbitrary text.
// A line-by-line reading of its own says which lines are commands and where
// the first bad one is: the reader takes exactly those commands with their
// numbers, or names exactly that line, in printable text. Bus timing gives
// every write a lead inside one sample; a short stream renders to exactly
// its samples, the lead-in left out, each with its DAC word.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/opl2/register_stream.h"
#include "platform/opl2/ym3812.h"

using namespace qv;
using platform::RegisterStream;

namespace {

constexpr uint32_t DATA_TO_END = 84;
constexpr uint32_t CLOCKS_PER_SAMPLE = 72;
constexpr uint64_t RENDER_LIMIT = 1'500;  // samples: past one block of 1,024, yet quick

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::vector<std::string_view> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !blank(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// A whole token as a number in base 10 or 16, at most `limit`.
std::optional<uint64_t> number(std::string_view token, unsigned base, uint64_t limit) {
    if (token.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : token) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
        else return std::nullopt;
        n = n * base + digit;
        if (n > limit) return std::nullopt;
    }
    return n;
}

struct Reading {
    std::vector<RegisterStream::Command> commands;
    uint64_t totalSamples = 0;
    std::optional<uint32_t> leadIn;
    size_t badLine = 0;  // 1-based; 0 when every line reads
};

Reading read(std::string_view text) {
    Reading r;
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
            const std::string_view comment = line.substr(hash + 1);
            if (const size_t key = comment.find("lead-in:"); !r.leadIn && key != std::string_view::npos) {
                const auto after = tokens(comment.substr(key + 8));
                if (!after.empty()) {
                    if (auto n = number(after[0], 10, UINT32_MAX)) r.leadIn = static_cast<uint32_t>(*n);
                }
            }
            line = line.substr(0, hash);
        }
        const auto t = tokens(line);
        if (t.empty()) continue;
        RegisterStream::Command c;
        bool good = false;
        if (t[0] == "w" && t.size() == 3) {
            const auto reg = number(t[1], 16, 0xFF), value = number(t[2], 16, 0xFF);
            good = reg && value;
            c.isWrite = true;
            c.reg = static_cast<uint8_t>(reg.value_or(0));
            c.value = static_cast<uint8_t>(value.value_or(0));
        } else if (t[0] == "s" && t.size() == 2) {
            const auto n = number(t[1], 10, UINT32_MAX);
            good = n.has_value();
            c.samples = static_cast<uint32_t>(n.value_or(0));
        }
        if (!good) {
            r.badLine = lineNumber;
            return r;
        }
        r.totalSamples += c.samples;
        r.commands.push_back(c);
    }
    return r;
}

bool sameCommand(const RegisterStream::Command& a, const RegisterStream::Command& b) {
    return a.isWrite == b.isWrite && a.reg == b.reg && a.value == b.value && a.samples == b.samples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const platform::StreamParseResult parsed = platform::parseRegisterStream(text);
    const Reading expected = read(text);

    if (expected.badLine != 0) {
        QV_FUZZ_CHECK(!parsed.stream.has_value());
        const std::string prefix = "line " + std::to_string(expected.badLine) + ": ";
        QV_FUZZ_CHECK(parsed.error.starts_with(prefix));
        QV_FUZZ_CHECK(parsed.error.size() < prefix.size() + 80);
        QV_FUZZ_CHECK(std::all_of(parsed.error.begin(), parsed.error.end(), [](char c) { return c >= 0x20 && c < 0x7F; }));
        return 0;
    }
    QV_FUZZ_CHECK(parsed.stream.has_value() && parsed.error.empty());
    RegisterStream stream = *parsed.stream;
    QV_FUZZ_CHECK(stream.commands.size() == expected.commands.size());
    for (size_t i = 0; i < stream.commands.size(); ++i) {
        QV_FUZZ_CHECK(sameCommand(stream.commands[i], expected.commands[i]));
        QV_FUZZ_CHECK(stream.commands[i].lead == DATA_TO_END);
    }
    QV_FUZZ_CHECK(stream.totalSamples == expected.totalSamples);
    QV_FUZZ_CHECK(stream.leadIn == expected.leadIn);

    platform::assignBusTiming(stream);
    for (size_t i = 0; i < stream.commands.size(); ++i) {
        const RegisterStream::Command& c = stream.commands[i];
        QV_FUZZ_CHECK(sameCommand(c, expected.commands[i]));
        if (c.isWrite) QV_FUZZ_CHECK(c.lead >= DATA_TO_END && c.lead < DATA_TO_END + CLOCKS_PER_SAMPLE);
        else QV_FUZZ_CHECK(c.lead == DATA_TO_END);
    }

    if (stream.totalSamples > RENDER_LIMIT) return 0;
    // The lead-in from the input's last byte, some of it past the stream's end.
    const uint32_t skip = size == 0 ? 0 : data[size - 1] * 8u;
    std::vector<uint16_t> words;
    const std::vector<int16_t> samples = platform::renderRegisterStream(stream, skip, &words);
    QV_FUZZ_CHECK(samples.size() == stream.totalSamples - std::min<uint64_t>(skip, stream.totalSamples));
    QV_FUZZ_CHECK(words.size() == samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        QV_FUZZ_CHECK(words[i] == platform::Ym3812::encodeDacWord(samples[i]));
    }
    return 0;
}
