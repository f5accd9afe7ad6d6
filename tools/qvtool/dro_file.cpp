#include "tools/qvtool/dro_file.h"

#include <algorithm>
#include <array>

namespace qv::tool {

namespace {

constexpr std::string_view SIGNATURE = "DBRAWOPL";
constexpr uint16_t VERSION_MAJOR = 2, VERSION_MINOR = 0;
constexpr uint8_t HARDWARE_OPL2 = 0;
constexpr uint8_t FORMAT_INTERLEAVED = 0;
constexpr uint8_t NOT_COMPRESSED = 0;
constexpr size_t MAX_CODES = 128;    // a code's top bit picks the second chip
constexpr uint8_t SECOND_CHIP = 0x80;
// A short delay of code value v waits v + 1 ms, a long one (v + 1) x 256.
constexpr uint64_t SHORT_DELAY_MAX = 256;
constexpr uint64_t LONG_DELAY_UNIT = 256;

RegisterFileRead fail(std::string message) { return {std::nullopt, "DRO file " + std::move(message)}; }

RegisterFileRead cutShort(uint64_t held, uint64_t wanted, const char* units) {
    return fail("cut short: it holds " + std::to_string(held) + " of its " + std::to_string(wanted) + " " + units);
}

RegisterFile emptyFile(uint32_t milliseconds) {
    RegisterFile file;
    file.format = "DRO";
    file.unitsPerSecond = DRO_RATE;
    file.headerLength = milliseconds;
    return file;
}

// Version 0.1, of the older captures: a length in bytes, then register and
// value bytes in which five low codes are delays, chip switches and an escape.
RegisterFileRead readFirstVersion(std::span<const uint8_t> bytes) {
    enum : uint8_t { DELAY_BYTE, DELAY_WORD, LOW_CHIP, HIGH_CHIP, ESCAPE };
    ByteReader in(bytes, SIGNATURE.size() + 4);
    const uint32_t milliseconds = in.u32();
    const uint32_t size = in.u32();
    in.u8();  // the hardware
    if (!in.ok()) return fail("cut short in its header");
    // The hardware type grew from one byte to four: where the three after
    // it are not all zero they are already the song's.
    const size_t at = in.at();
    if (in.left() >= 3 && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 0) in.skip(3);
    if (in.left() < size) return cutShort(in.left(), size, "bytes of data");
    RegisterFile file = emptyFile(milliseconds);
    uint64_t time = 0;
    bool high = false;
    const size_t end = in.at() + size;
    while (in.at() < end) {
        const size_t at = in.at();
        uint8_t code = in.u8();
        if (code == DELAY_BYTE) {
            time += in.u8() + 1u;
        } else if (code == DELAY_WORD) {
            time += in.u16() + 1u;
        } else if (code == LOW_CHIP || code == HIGH_CHIP) {
            high = code == HIGH_CHIP;
        } else {
            if (code == ESCAPE) code = in.u8();
            const uint8_t value = in.u8();
            if (!high) file.writes.push_back({time, code, value});
        }
        if (in.at() > end) return fail("cut short in the command at offset " + std::to_string(at));
    }
    file.length = time;
    return {std::move(file), ""};
}

}  // namespace

std::optional<std::vector<uint8_t>> droFile(const RegisterLog& log, std::string& error) {
    std::array<bool, 256> used{};
    for (const TimedWrite& w : log.writes) used[w.reg] = true;
    std::vector<uint8_t> codemap;
    std::array<uint8_t, 256> codeOf{};
    for (int reg = 0; reg < 256; ++reg) {
        if (!used[size_t(reg)]) continue;
        codeOf[size_t(reg)] = static_cast<uint8_t>(codemap.size());
        codemap.push_back(static_cast<uint8_t>(reg));
    }
    // The two delay codes follow the registers' codes.
    if (codemap.size() + 2 > MAX_CODES) {
        error = "the song writes " + std::to_string(codemap.size()) + " registers: a DRO code map holds 126";
        return std::nullopt;
    }
    const auto shortDelay = static_cast<uint8_t>(codemap.size());
    const auto longDelay = static_cast<uint8_t>(codemap.size() + 1);

    ByteWriter pairs;
    uint64_t count = 0;
    uint64_t written = 0;  // milliseconds so far
    auto pair = [&](uint8_t code, uint8_t value) {
        pairs.u8(code);
        pairs.u8(value);
        ++count;
    };
    auto waitUntil = [&](uint64_t clocks) {
        const uint64_t now = logTimeIn(clocks, DRO_RATE);
        for (uint64_t ms = now - written; ms > 0;) {
            if (ms <= SHORT_DELAY_MAX) {
                pair(shortDelay, static_cast<uint8_t>(ms - 1));
                break;
            }
            const uint64_t units = std::min<uint64_t>(ms / LONG_DELAY_UNIT, 256);
            pair(longDelay, static_cast<uint8_t>(units - 1));
            ms -= units * LONG_DELAY_UNIT;
        }
        written = now;
    };
    for (const TimedWrite& w : log.writes) {
        waitUntil(w.time);
        pair(codeOf[w.reg], w.value);
    }
    waitUntil(log.end);
    if (count > UINT32_MAX || written > UINT32_MAX) {
        error = "the log is too long for a DRO file (its counts have 32 bits)";
        return std::nullopt;
    }

    ByteWriter out;
    out.text(SIGNATURE);
    out.u16(VERSION_MAJOR);
    out.u16(VERSION_MINOR);
    out.u32(static_cast<uint32_t>(count));
    out.u32(static_cast<uint32_t>(written));
    out.u8(HARDWARE_OPL2);
    out.u8(FORMAT_INTERLEAVED);
    out.u8(NOT_COMPRESSED);
    out.u8(shortDelay);
    out.u8(longDelay);
    out.u8(static_cast<uint8_t>(codemap.size()));
    out.bytes.insert(out.bytes.end(), codemap.begin(), codemap.end());
    out.bytes.insert(out.bytes.end(), pairs.bytes.begin(), pairs.bytes.end());
    return std::move(out.bytes);
}

RegisterFileRead readDro(std::span<const uint8_t> bytes) {
    if (bytes.size() < SIGNATURE.size() || !std::equal(SIGNATURE.begin(), SIGNATURE.end(), bytes.begin())) {
        return fail("without its signature 'DBRAWOPL'");
    }
    ByteReader in(bytes, SIGNATURE.size());
    const uint16_t major = in.u16();
    const uint16_t minor = in.u16();
    if (!in.ok()) return fail("cut short in its header");
    if (major == 0 && minor == 1) return readFirstVersion(bytes);
    if (major != VERSION_MAJOR || minor != VERSION_MINOR) {
        return fail("of version " + std::to_string(major) + "." + std::to_string(minor) +
                    ": only versions 0.1 and 2.0 are read");
    }
    const uint32_t count = in.u32();
    const uint32_t milliseconds = in.u32();
    in.u8();  // the hardware: only the first chip's writes are taken
    const uint8_t format = in.u8();
    const uint8_t compression = in.u8();
    const uint8_t shortDelay = in.u8();
    const uint8_t longDelay = in.u8();
    const uint8_t codes = in.u8();
    if (!in.ok()) return fail("cut short in its header");
    if (format != FORMAT_INTERLEAVED || compression != NOT_COMPRESSED) {
        return fail("in a data format or compression other than the plain one (0)");
    }
    if (codes > MAX_CODES) return fail("with a code map of " + std::to_string(codes) + " entries (at most 128)");
    std::vector<uint8_t> codemap(codes);
    for (uint8_t& reg : codemap) reg = in.u8();
    if (!in.ok()) return fail("cut short in its code map");
    if (in.left() / 2 < count) return cutShort(in.left() / 2, count, "register pairs");

    RegisterFile file = emptyFile(milliseconds);
    uint64_t time = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t code = in.u8();
        const uint8_t value = in.u8();
        if (code == shortDelay) {
            time += value + 1u;
        } else if (code == longDelay) {
            time += (value + 1u) * LONG_DELAY_UNIT;
        } else if ((code & ~SECOND_CHIP) >= codes) {
            return fail("with code " + std::to_string(code) + " outside its code map in pair " + std::to_string(i));
        } else if ((code & SECOND_CHIP) == 0) {
            file.writes.push_back({time, codemap[code], value});
        }
    }
    file.length = time;
    return {std::move(file), ""};
}

}  // namespace qv::tool
