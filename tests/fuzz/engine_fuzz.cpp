// The replay engine on a random song image, played for TICKS timer ticks on
// every device: the speaker, and the FM chip with and without its register
// waits. The engine reads nothing but the song's memory (the header area and
// the 256 patterns its track count makes), writes only registers the chip
// has, keeps ticking, and at the stop gives the timer vector back and leaves
// the chip silent or the speaker gate closed.
//
// The input: tracks - 1 (the low five bits; the top bit loops the start
// position, as PATTERN plays), last position, restart position, start
// position, timer divisor (two bytes, low first), initial speed; then the
// song image from its first byte, zeros past the input's end.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "layout/song_layout.h"
#include "platform/machine.h"
#include "platform/opl2/opl2_registers.h"
#include "platform/pc.h"
#include "sound/fm_output.h"
#include "sound/replay.h"
#include "sound/sound_engine.h"
#include "sound/speaker_replay.h"

using namespace qv;
namespace regs = platform::opl2reg;

namespace {

constexpr uint64_t TICKS = 300;
constexpr size_t SETTINGS_BYTES = 7;
constexpr uint32_t SONG_BASE = 0x110000;  // above the high memory area
constexpr uint32_t PATTERN_BASE = SONG_BASE + SONG_HEADER_BYTES;

// Registers the chip decodes: the globals, each operator group at the 18
// operator offsets, each channel group at the nine channels.
constexpr std::array<bool, 256> CHIP_REGISTERS = [] {
    std::array<bool, 256> valid{};
    for (uint8_t r : {regs::TEST, regs::TIMER1, regs::TIMER2, regs::TIMER_CONTROL, regs::CSM_NOTE_SELECT, regs::RHYTHM}) {
        valid[r] = true;
    }
    for (uint8_t group : {regs::OPERATOR_FLAGS, regs::KEY_SCALE_LEVEL, regs::ATTACK_DECAY, regs::SUSTAIN_RELEASE,
                          regs::WAVEFORM}) {
        for (uint8_t offset : regs::OPERATOR_OFFSETS) {
            valid[group + offset] = true;
            valid[group + offset + regs::CARRIER_OFFSET] = true;
        }
    }
    for (uint8_t group : {regs::FNUM_LOW, regs::KEY_BLOCK_FNUM, regs::FEEDBACK_CONNECTION}) {
        for (int c = 0; c < regs::CHANNELS; ++c) valid[group + c] = true;
    }
    return valid;
}();

// What the watches compare with; one play at a time.
struct Watch {
    uint32_t songEnd = 0;  // one past the last byte the song can own
    uint8_t fmAddress = 0;
    std::array<uint8_t, 256> fmRegisters{};
    uint8_t speakerGate = 0;
};
Watch watch;

void onSongRead(uint32_t address) {
    QV_FUZZ_CHECK(address >= SONG_BASE && address < watch.songEnd);
}

void onPort(uint16_t port, uint8_t value, bool isWrite, uint64_t) {
    if (!isWrite) return;
    if (port == platform::port::FM_ADDRESS) watch.fmAddress = value;
    if (port == platform::port::FM_DATA) {
        QV_FUZZ_CHECK(CHIP_REGISTERS[watch.fmAddress]);
        watch.fmRegisters[watch.fmAddress] = value;
    }
    if (port == platform::port::SPEAKER_GATE) watch.speakerGate = value;
}

// Port 0x61 as a plain latch: the speaker's sound is not under test here,
// and rendering seconds of it for every play would cost far more than the
// engine does.
class GateLatch : public platform::PortDevice {
public:
    uint8_t in(uint16_t, uint64_t) override { return value_; }
    void out(uint16_t, uint8_t value, uint64_t) override { value_ = value; }

private:
    uint8_t value_ = 0;
};

// A machine of its own for every input, so that a finding replays alone:
// the timer, the interrupt controller and the vector table start as at
// power-on. Only the input's part of the song image is mapped: the rest
// reads 0 unmapped as it would mapped, and the watch sees every address.
struct Rig {
    platform::Machine machine{platform::MachineConfig{.fmChip = false}};
    GateLatch gate;

    explicit Rig(std::span<const uint8_t> song) {
        // The latch takes the speaker's port over, and the timer no longer
        // makes the speaker render before each write.
        gate.out(platform::port::SPEAKER_GATE, machine.speaker.in(platform::port::SPEAKER_GATE, 0), 0);
        machine.ports.attach(platform::port::SPEAKER_GATE, platform::port::SPEAKER_GATE, gate);
        machine.timer.beforeWrite = nullptr;
        if (!song.empty()) {
            QV_FUZZ_CHECK(machine.memory.mapExtended(SONG_BASE, static_cast<uint32_t>(song.size())));
            std::ranges::copy(song, machine.memory.bytes(SONG_BASE, static_cast<uint32_t>(song.size())).begin());
        }
        machine.ports.observer = onPort;
    }

    // Runs exactly n timer ticks of the engine; each step to the next rise
    // of channel 0 must bring one.
    void ticks(sound::SoundEngine& engine, uint64_t n) {
        const uint64_t target = engine.ticksRun + n;
        machine.limitTimerInterrupts(machine.timerInterrupts() + n);
        for (uint64_t steps = 0; engine.ticksRun < target; ++steps) {
            QV_FUZZ_CHECK(steps <= 2 * n + 2);
            machine.runUntil(machine.timer.nextRise(0, machine.clock.now()));
        }
        machine.limitTimerInterrupts(UINT64_MAX);
    }
};

enum class Device { Speaker, Fm, FmWithWaits };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::array<uint8_t, SETTINGS_BYTES> settings{};
    std::copy_n(data, std::min(size, SETTINGS_BYTES), settings.begin());
    const uint32_t channels = settings[0] % MAX_CHANNELS + 1;
    const bool loopPosition = (settings[0] & 0x80) != 0;
    const uint32_t lastPosition = settings[1], restart = settings[2], start = settings[3];
    const auto divisor = static_cast<uint16_t>(settings[4] | settings[5] << 8);
    const uint8_t speed = settings[6];

    watch.songEnd = PATTERN_BASE + MAX_PATTERNS * channels * ROWS_PER_PATTERN * CELL_BYTES;
    auto song = std::span(data, size).subspan(std::min(size, SETTINGS_BYTES));
    Rig r(song.first(std::min<size_t>(song.size(), watch.songEnd - SONG_BASE)));

    for (Device device : {Device::Speaker, Device::Fm, Device::FmWithWaits}) {
        sound::SoundEngine engine(r.machine, speed);
        engine.songReadWatch = onSongRead;
        watch.fmRegisters.fill(0);
        sound::loopStartPosition(engine, loopPosition);
        const platform::FarAddress timerVector = r.machine.vectors.get(platform::Machine::TIMER_VECTOR);
        if (device == Device::Speaker) {
            sound::startSpeakerReplay(engine, PATTERN_BASE, SONG_BASE, start, channels, lastPosition, restart, divisor);
        } else {
            const uint8_t noDelay = device == Device::Fm ? 1 : 0;
            sound::startFmReplay(engine, PATTERN_BASE, SONG_BASE, start, channels, lastPosition, restart, divisor,
                                 noDelay);
        }
        QV_FUZZ_CHECK(r.machine.vectors.get(platform::Machine::TIMER_VECTOR) == engine.handlerAddress());
        r.ticks(engine, TICKS);
        if (device == Device::Speaker) {
            sound::stopSpeakerReplay(engine);
            QV_FUZZ_CHECK((watch.speakerGate & 0x03) == 0);
        } else {
            sound::stopFmReplay(engine);
            for (int c = 0; c < sound::MAX_FM_CHANNELS; ++c) {
                QV_FUZZ_CHECK((watch.fmRegisters[sound::keyRegister(c)] & sound::KEY_ON_BIT) == 0);
                QV_FUZZ_CHECK(watch.fmRegisters[sound::carrierLevelRegister(c)] == 0xFF);
            }
        }
        QV_FUZZ_CHECK(r.machine.vectors.get(platform::Machine::TIMER_VECTOR) == timerVector);
    }
    return 0;
}
