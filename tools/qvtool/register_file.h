#pragma once
// Register-log files read back: what a VGM or DRO file holds for one OPL2,
// told apart by signature, and turned into a register stream our chip can
// render.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/opl2/register_stream.h"
#include "tools/qvtool/register_log.h"

namespace qv::tool {

struct RegisterFile {
    const char* format = "";  // "VGM", "DRO"
    uint32_t unitsPerSecond = 0;
    std::vector<TimedWrite> writes;  // times in the file's units, from its start
    uint64_t length = 0;             // the sum of its waits
    std::optional<uint64_t> loopStart;
    size_t loopWrite = 0;        // the first write after the loop point
    uint64_t headerLength = 0;   // the length the header gives (VGM samples, DRO milliseconds)
    uint64_t headerLoopLength = 0;
    uint32_t chipClock = 0;      // VGM: the header's YM3812 clock
    std::string title;           // VGM: the GD3 track title, UTF-8
};

struct RegisterFileRead {
    std::optional<RegisterFile> file;
    std::string error;  // one line when there is no file
};

// True when `bytes` start as one of the two formats do.
bool isRegisterFile(std::span<const uint8_t> bytes);
// Reads a VGM or DRO file by its signature.
RegisterFileRead readRegisterFile(std::span<const uint8_t> bytes);

// The file's writes as a stream for our chip at its 49,716 samples a
// second, each write at the sample its time falls in.
platform::RegisterStream registerStreamOf(const RegisterFile& file);

// Little-endian fields, for the writers and readers of both formats.
class ByteWriter {
public:
    std::vector<uint8_t> bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void text(std::string_view s) {
        for (char c : s) u8(static_cast<uint8_t>(c));
    }
    void put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
};

// Reads stop at the end: a field past it makes ok() false and reads as 0.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes, size_t at = 0) : bytes_(bytes), at_(at) {}
    bool ok() const { return ok_; }
    size_t at() const { return at_; }
    bool atEnd() const { return at_ >= bytes_.size(); }
    size_t left() const { return at_ < bytes_.size() ? bytes_.size() - at_ : 0; }
    void skip(size_t n) {
        if (n > left()) ok_ = false;
        at_ = n > left() ? bytes_.size() : at_ + n;
    }
    uint8_t u8() {
        if (atEnd()) {
            ok_ = false;
            return 0;
        }
        return bytes_[at_++];
    }
    uint16_t u16() {
        const uint16_t low = u8();
        return static_cast<uint16_t>(low | u8() << 8);
    }
    uint32_t u32() {
        const uint32_t low = u16();
        return low | uint32_t{u16()} << 16;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_;
    bool ok_ = true;
};

}  // namespace qv::tool
