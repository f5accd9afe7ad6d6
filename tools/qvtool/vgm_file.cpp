#include "tools/qvtool/vgm_file.h"

#include <algorithm>

#include "tools/qvtool/text_output.h"

namespace qv::tool {

namespace {

// Header fields (offsets into the file). Offsets stored in the header
// count from the field's own place.
constexpr uint32_t VERSION = 0x151;
constexpr size_t HEADER_BYTES = 0x80;
constexpr size_t EOF_OFFSET = 0x04;
constexpr size_t VERSION_FIELD = 0x08;
constexpr size_t GD3_OFFSET = 0x14;
constexpr size_t TOTAL_SAMPLES = 0x18;
constexpr size_t LOOP_OFFSET = 0x1C;
constexpr size_t LOOP_SAMPLES = 0x20;
constexpr size_t DATA_OFFSET = 0x34;
constexpr size_t YM3812_CLOCK = 0x50;
constexpr size_t OLD_DATA_START = 0x40;  // before version 1.50 the data always starts here
constexpr uint32_t CLOCK_MASK = 0x3FFF'FFFF;  // bit 30 marks a second chip

constexpr uint8_t WRITE_YM3812 = 0x5A;
constexpr uint8_t WAIT_N = 0x61;
constexpr uint8_t WAIT_NTSC_FRAME = 0x62;
constexpr uint8_t WAIT_PAL_FRAME = 0x63;
constexpr uint8_t END = 0x66;
constexpr uint8_t DATA_BLOCK = 0x67;
constexpr uint8_t PCM_RAM_WRITE = 0x68;
constexpr uint8_t WAIT_SHORT = 0x70;  // 0x7n: n + 1 samples
constexpr uint32_t NTSC_FRAME = 735, PAL_FRAME = 882, SHORT_WAITS = 16;

constexpr uint32_t GD3_VERSION = 0x100;
constexpr int GD3_STRINGS = 11;  // the track's title first

void putWait(ByteWriter& out, uint64_t samples) {
    while (samples > 0) {
        if (samples <= SHORT_WAITS) {
            out.u8(static_cast<uint8_t>(WAIT_SHORT + samples - 1));
            return;
        }
        if (samples == NTSC_FRAME || samples == PAL_FRAME) {
            out.u8(samples == NTSC_FRAME ? WAIT_NTSC_FRAME : WAIT_PAL_FRAME);
            return;
        }
        const auto n = static_cast<uint16_t>(std::min<uint64_t>(samples, 0xFFFF));
        out.u8(WAIT_N);
        out.u16(n);
        samples -= n;
    }
}

// UTF-8 as our own converter writes it (code points below 10000h) to UTF-16.
std::vector<uint16_t> utf16Of(std::string_view utf8) {
    std::vector<uint16_t> units;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        const int more = b < 0x80 ? 0 : b < 0xE0 ? 1 : 2;
        uint32_t c = more == 0 ? b : b & (more == 1 ? 0x1F : 0x0F);
        for (int k = 1; k <= more && i + size_t(k) < utf8.size(); ++k) c = c << 6 | (utf8[i + size_t(k)] & 0x3F);
        units.push_back(static_cast<uint16_t>(c));
        i += size_t(more) + 1;
    }
    return units;
}

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// How many bytes follow a command byte that is neither a wait, the end nor
// a data block; -1 where the format defines nothing.
int operandBytes(uint8_t command) {
    if (command >= 0x30 && command <= 0x3F) return 1;
    if (command >= 0x40 && command <= 0x4E) return 2;
    if (command == 0x4F || command == 0x50) return 1;
    if (command >= 0x51 && command <= 0x5F) return 2;
    switch (command) {
        case 0x90: case 0x91: case 0x95: return 4;
        case 0x92: return 5;
        case 0x93: return 10;
        case 0x94: return 1;
        default: break;
    }
    if (command >= 0xA0 && command <= 0xBF) return 2;
    if (command >= 0xC0 && command <= 0xDF) return 3;
    if (command >= 0xE0) return 4;
    return -1;
}

std::string hexByte(uint8_t b) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    return {HEX[b >> 4], HEX[b & 0x0F]};
}

RegisterFileRead fail(std::string message) { return {std::nullopt, "VGM file " + std::move(message)}; }

}  // namespace

std::optional<std::vector<uint8_t>> vgmFile(const RegisterLog& log, std::string_view titleCp437, std::string& error) {
    const uint64_t total = logTimeIn(log.end, VGM_RATE);
    if (total > UINT32_MAX || log.writes.size() > UINT32_MAX / 8) {
        error = "the log is too long for a VGM file (its counts have 32 bits)";
        return std::nullopt;
    }
    ByteWriter out;
    out.bytes.resize(HEADER_BYTES);
    uint64_t written = 0;  // samples so far
    std::optional<size_t> loopAt;
    auto waitUntil = [&](uint64_t clocks) {
        const uint64_t now = logTimeIn(clocks, VGM_RATE);
        putWait(out, now - written);
        written = now;
    };
    auto markLoop = [&] {
        waitUntil(*log.loopStart);
        loopAt = out.bytes.size();
    };
    for (const TimedWrite& w : log.writes) {
        if (log.loopStart && !loopAt && w.time >= *log.loopStart) markLoop();
        waitUntil(w.time);
        out.u8(WRITE_YM3812);
        out.u8(w.reg);
        out.u8(w.value);
    }
    if (log.loopStart && !loopAt) markLoop();
    waitUntil(log.end);
    out.u8(END);

    const size_t gd3 = out.bytes.size();
    ByteWriter strings;
    const std::vector<uint16_t> title = utf16Of(dosTextToUtf8(titleCp437));
    for (uint16_t unit : title) strings.u16(unit);
    for (int i = 0; i < GD3_STRINGS; ++i) strings.u16(0);
    out.text("Gd3 ");
    out.u32(GD3_VERSION);
    out.u32(static_cast<uint32_t>(strings.bytes.size()));
    out.bytes.insert(out.bytes.end(), strings.bytes.begin(), strings.bytes.end());

    out.bytes[0] = 'V', out.bytes[1] = 'g', out.bytes[2] = 'm', out.bytes[3] = ' ';
    out.put32(EOF_OFFSET, static_cast<uint32_t>(out.bytes.size() - EOF_OFFSET));
    out.put32(VERSION_FIELD, VERSION);
    out.put32(GD3_OFFSET, static_cast<uint32_t>(gd3 - GD3_OFFSET));
    out.put32(TOTAL_SAMPLES, static_cast<uint32_t>(total));
    if (loopAt) {
        out.put32(LOOP_OFFSET, static_cast<uint32_t>(*loopAt - LOOP_OFFSET));
        out.put32(LOOP_SAMPLES, static_cast<uint32_t>(total - logTimeIn(*log.loopStart, VGM_RATE)));
    }
    out.put32(DATA_OFFSET, static_cast<uint32_t>(HEADER_BYTES - DATA_OFFSET));
    out.put32(YM3812_CLOCK, VGM_YM3812_CLOCK);
    return std::move(out.bytes);
}

RegisterFileRead readVgm(std::span<const uint8_t> bytes) {
    ByteReader header(bytes);
    const uint32_t signature = header.u32();
    if (signature != 0x206D6756) return fail("without its signature 'Vgm '");
    header.skip(VERSION_FIELD - 4);
    const uint32_t version = header.u32();
    if (bytes.size() < OLD_DATA_START) return fail("cut short in its header");

    auto field = [&](size_t at) { return ByteReader(bytes, at).u32(); };
    size_t dataStart = OLD_DATA_START;
    if (version >= 0x150 && field(DATA_OFFSET) != 0) dataStart = DATA_OFFSET + field(DATA_OFFSET);
    if (dataStart > bytes.size()) return fail("whose data offset points past its end");
    RegisterFile file;
    file.format = "VGM";
    file.unitsPerSecond = VGM_RATE;
    file.headerLength = field(TOTAL_SAMPLES);
    file.headerLoopLength = field(LOOP_SAMPLES);
    // The clock field belongs to the header only where the data starts after it.
    if (version >= 0x151 && dataStart >= YM3812_CLOCK + 4) file.chipClock = field(YM3812_CLOCK) & CLOCK_MASK;
    if (file.chipClock == 0) return fail("without a YM3812 (its header gives that chip no clock)");
    const uint32_t loopField = field(LOOP_OFFSET);
    const std::optional<size_t> loopAt = loopField ? std::optional<size_t>(LOOP_OFFSET + loopField) : std::nullopt;

    ByteReader data(bytes, dataStart);
    uint64_t time = 0;
    for (;;) {
        if (loopAt && data.at() == *loopAt) {
            file.loopStart = time;
            file.loopWrite = file.writes.size();
        }
        const size_t at = data.at();
        if (data.atEnd()) return fail("cut short: its data ends before the end command (66)");
        const uint8_t command = data.u8();
        if (command == END) break;
        if (command == WAIT_N) {
            time += data.u16();
        } else if (command == WAIT_NTSC_FRAME || command == WAIT_PAL_FRAME) {
            time += command == WAIT_NTSC_FRAME ? NTSC_FRAME : PAL_FRAME;
        } else if ((command & 0xF0) == WAIT_SHORT) {
            time += (command & 0x0F) + 1u;
        } else if ((command & 0xF0) == 0x80) {
            time += command & 0x0F;
        } else if (command == DATA_BLOCK) {
            const uint8_t compatibility = data.u8();
            data.u8();  // the block's type
            const uint32_t size = data.u32() & 0x7FFF'FFFF;
            if (compatibility != END) return fail("with a bad data block at offset " + std::to_string(at));
            data.skip(size);
        } else if (command == PCM_RAM_WRITE) {
            data.skip(11);
        } else if (command == WRITE_YM3812) {
            const uint8_t reg = data.u8();
            const uint8_t value = data.u8();
            file.writes.push_back({time, reg, value});
        } else {
            const int operands = operandBytes(command);
            if (operands < 0) {
                return fail("with an unknown command " + hexByte(command) + " at offset " + std::to_string(at));
            }
            data.skip(size_t(operands));
        }
        if (!data.ok()) return fail("cut short in the command at offset " + std::to_string(at));
    }
    if (loopAt && !file.loopStart) return fail("whose loop offset is not at a command");
    file.length = time;

    if (const uint32_t gd3Field = field(GD3_OFFSET); gd3Field != 0) {
        ByteReader gd3(bytes, GD3_OFFSET + gd3Field);
        const bool tagged = gd3.u32() == 0x20336447;  // "Gd3 "
        gd3.u32();                                    // its version
        const uint32_t size = gd3.u32();
        if (!gd3.ok() || !tagged || size > gd3.left()) return fail("with a GD3 tag that is cut short or not one");
        while (gd3.ok()) {
            uint32_t c = gd3.u16();
            if (c == 0) break;
            if (c >= 0xD800 && c < 0xDC00) {
                const uint32_t low = gd3.u16();
                c = low >= 0xDC00 && low < 0xE000 ? 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00) : 0xFFFD;
            } else if (c >= 0xDC00 && c < 0xE000) {
                c = 0xFFFD;
            }
            appendUtf8(file.title, c);
        }
    }
    return {std::move(file), ""};
}

}  // namespace qv::tool
