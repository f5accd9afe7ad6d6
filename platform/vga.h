#pragma once
// The VGA in the 256-colour 320x200 mode: the frame buffer at A0000h (one
// palette index per pixel), the DAC's 256 palette entries of three 6-bit
// values behind ports 3C7h/3C8h/3C9h, and the input status register at 3DAh
// whose retrace bits follow the display timing on the machine's clock.

#include <array>
#include <cstdint>
#include <span>

#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/port_bus.h"

namespace qv::platform {

class Vga : public PortDevice {
public:
    // BIOS data word with the CRT controller's base port; the status
    // register is at that base + 6.
    static constexpr uint32_t BIOS_CRT_BASE = 0x463;

    static constexpr uint8_t DISPLAY_DISABLED = 0x01;  // bit 0: horizontal or vertical blanking
    static constexpr uint8_t VERTICAL_RETRACE = 0x08;  // bit 3

    static constexpr uint32_t FRAME_BUFFER = 0xA0000;
    static constexpr int WIDTH = 320;
    static constexpr int HEIGHT = 200;
    static constexpr uint32_t FRAME_BYTES = WIDTH * HEIGHT;
    static constexpr uint32_t RGB_BYTES = FRAME_BYTES * 3;

    // Display timing of the mode: 449 lines of 800 dots, 400 of them shown
    // (each row twice). The retrace pulse starts on the frame boundary of
    // the clock (line 412 of the CRT controller's count) and lasts 2 lines.
    static constexpr uint32_t RETRACE_LINES = 2;
    static constexpr uint32_t RETRACE_START_LINE = 412;
    static constexpr uint32_t SHOWN_LINES = 400;
    static constexpr uint32_t SHOWN_DOTS = 640;

    using Color = std::array<uint8_t, 3>;  // R, G, B, 6 bits each

    // The display modes the programs switch between. Only the 256-colour
    // mode shows the frame buffer; the tracker leaves through the other two.
    enum class Mode : uint8_t { Text, Mono640x200, Colour320x200 };
    Mode mode() const { return mode_; }
    void setMode(Mode mode) { mode_ = mode; }

    // Decodes the DAC and the status register; records the colour CRT
    // base in the BIOS data area as the video BIOS does.
    void attach(PortBus& bus, Memory& memory);

    uint8_t in(uint16_t port, uint64_t time) override;
    void out(uint16_t port, uint8_t value, uint64_t time) override;

    const Color& color(uint8_t index) const { return palette_[index]; }
    void setColor(uint8_t index, Color color);
    // The DAC's 6-bit value as the monitor shows it, in 8 bits.
    static uint8_t expand(uint8_t value6) { return static_cast<uint8_t>((value6 << 2) | (value6 >> 4)); }

    // The status register's bits at `time`.
    static uint8_t status(uint64_t time);
    static bool inVerticalRetrace(uint64_t time) { return (status(time) & VERTICAL_RETRACE) != 0; }

    // The picture as the monitor shows it: 320x200 pixels, R, G, B bytes,
    // rows top to bottom.
    void render(const Memory& memory, std::span<uint8_t, RGB_BYTES> rgb) const;

private:
    std::array<Color, 256> palette_{};
    uint8_t writeIndex_ = 0;
    uint8_t readIndex_ = 0;
    uint8_t writeComponent_ = 0;  // 0 R, 1 G, 2 B
    uint8_t readComponent_ = 0;
    Color pending_{};             // a write takes effect with its blue value
    bool lastWasRead_ = false;    // state reported at 3C7h
    Mode mode_ = Mode::Colour320x200;
};

using RgbFrame = std::array<uint8_t, Vga::RGB_BYTES>;

}  // namespace qv::platform
