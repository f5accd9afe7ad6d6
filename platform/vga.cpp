#include "platform/vga.h"

namespace qv::platform {

void Vga::attach(PortBus& bus, Memory& memory) {
    bus.attach(port::DAC_READ_INDEX, port::DAC_DATA, *this);
    bus.attach(port::INPUT_STATUS, port::INPUT_STATUS, *this);
    memory.write8(BIOS_CRT_BASE, port::CRT_BASE & 0xFF);
    memory.write8(BIOS_CRT_BASE + 1, port::CRT_BASE >> 8);
}

void Vga::setColor(uint8_t index, Color color) {
    for (auto& c : color) c &= 0x3F;
    palette_[index] = color;
}

uint8_t Vga::in(uint16_t port, uint64_t time) {
    switch (port) {
    case port::DAC_READ_INDEX: return lastWasRead_ ? 0x03 : 0x00;
    case port::DAC_WRITE_INDEX: return writeIndex_;
    case port::DAC_DATA: {
        const uint8_t value = palette_[readIndex_][readComponent_];
        if (++readComponent_ == 3) {
            readComponent_ = 0;
            ++readIndex_;
        }
        return value;
    }
    case port::INPUT_STATUS: return status(time);
    default: return 0xFF;
    }
}

void Vga::out(uint16_t port, uint8_t value, uint64_t) {
    switch (port) {
    case port::DAC_READ_INDEX:
        readIndex_ = value;
        readComponent_ = 0;
        lastWasRead_ = true;
        break;
    case port::DAC_WRITE_INDEX:
        writeIndex_ = value;
        writeComponent_ = 0;
        lastWasRead_ = false;
        break;
    case port::DAC_DATA:
        pending_[writeComponent_] = value & 0x3F;
        if (++writeComponent_ == 3) {
            writeComponent_ = 0;
            palette_[writeIndex_++] = pending_;
        }
        break;
    default: break;
    }
}

uint8_t Vga::status(uint64_t time) {
    using Wide = unsigned __int128;
    // Position within the frame in 1/CLOCKS_PER_FRAME_DEN clocks, measured
    // from the exact boundary, so the pulse never drifts against the frames.
    const Wide scaled = Wide{time} * CLOCKS_PER_FRAME_DEN;
    const uint64_t offset = static_cast<uint64_t>(scaled % CLOCKS_PER_FRAME_NUM);
    const Wide lineUnits = Wide{offset} * LINES_PER_FRAME;
    const auto lineInFrame = static_cast<uint32_t>(lineUnits / CLOCKS_PER_FRAME_NUM);
    const auto dot = static_cast<uint32_t>(lineUnits % CLOCKS_PER_FRAME_NUM * DOTS_PER_LINE / CLOCKS_PER_FRAME_NUM);
    const uint32_t line = (RETRACE_START_LINE + lineInFrame) % LINES_PER_FRAME;
    uint8_t bits = 0;
    if (lineInFrame < RETRACE_LINES) bits |= VERTICAL_RETRACE;
    if (line >= SHOWN_LINES || dot >= SHOWN_DOTS) bits |= DISPLAY_DISABLED;
    return bits;
}

void Vga::render(const Memory& memory, std::span<uint8_t, RGB_BYTES> rgb) const {
    std::array<std::array<uint8_t, 3>, 256> lookup{};
    for (size_t i = 0; i < lookup.size(); ++i) {
        for (size_t c = 0; c < 3; ++c) lookup[i][c] = expand(palette_[i][c]);
    }
    const auto pixels = memory.bytes(FRAME_BUFFER, FRAME_BYTES);
    for (uint32_t i = 0; i < FRAME_BYTES; ++i) {
        const auto& px = lookup[pixels.empty() ? 0 : pixels[i]];
        rgb[3 * i] = px[0];
        rgb[3 * i + 1] = px[1];
        rgb[3 * i + 2] = px[2];
    }
}

}  // namespace qv::platform
