#pragma once
// The PC's fixed facts, once for the machine and the program alike: the
// port numbers of the devices the programs drive, and the rates that all
// come from the one 14.31818 MHz crystal.

#include <cstdint>

namespace qv::platform {

namespace port {
constexpr uint16_t PIC_COMMAND = 0x20;  // interrupt controller: end of interrupt
constexpr uint16_t PIC_MASK = 0x21;
constexpr uint16_t TIMER_CHANNEL0 = 0x40;  // interval timer: the replay's tick
constexpr uint16_t TIMER_CHANNEL2 = 0x42;  // the speaker's tone
constexpr uint16_t TIMER_CONTROL = 0x43;
constexpr uint16_t KEYBOARD_DATA = 0x60;
constexpr uint16_t SPEAKER_GATE = 0x61;  // bit 0 gates channel 2, bit 1 passes it to the speaker
constexpr uint16_t KEYBOARD_STATUS = 0x64;
constexpr uint16_t FM_ADDRESS = 0x388;  // write: register number; read: status
constexpr uint16_t FM_DATA = 0x389;
constexpr uint16_t DAC_READ_INDEX = 0x3C7;   // write: index to read; read: DAC state
constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;  // write: index to write; read: it back
constexpr uint16_t DAC_DATA = 0x3C9;
constexpr uint16_t CRT_BASE = 0x3D4;      // colour adapter's CRT controller
constexpr uint16_t INPUT_STATUS = 0x3DA;  // CRT_BASE + 6: retrace bits
}  // namespace port

constexpr uint64_t CRYSTAL_HZ = 14'318'180;
// The interval timer counts crystal / 12 (rounded as every PC book gives it).
constexpr uint32_t TIMER_INPUT_HZ = 1'193'182;
// The FM chip runs on crystal / 4 and makes a sample every 72 of its
// clocks: one every 24 timer clocks.
constexpr uint32_t CLOCKS_PER_FM_SAMPLE = 24;
// 1,193,182 / 24 = 49,715.9 Hz, which files and devices know as 49,716.
constexpr uint32_t FM_SAMPLE_RATE = (TIMER_INPUT_HZ + CLOCKS_PER_FM_SAMPLE / 2) / CLOCKS_PER_FM_SAMPLE;
static_assert(FM_SAMPLE_RATE == 49'716);
// The 320x200 mode's refresh: a 25.175 MHz dot clock, 449 lines of 800 dots.
constexpr uint64_t DOT_CLOCK_HZ = 25'175'000;
constexpr uint32_t DOTS_PER_LINE = 800;
constexpr uint32_t LINES_PER_FRAME = 449;
constexpr double DISPLAY_REFRESH_HZ = double(DOT_CLOCK_HZ) / (DOTS_PER_LINE * LINES_PER_FRAME);  // 70.086

}  // namespace qv::platform
