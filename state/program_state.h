#pragma once
// The tracker's program-wide state, in one place: the song settings, the
// editing state, the arena's addresses, the conventional-memory buffers, the
// status line and the error reporter. Every operation gets it passed in, so
// a test builds a fresh one and nothing lingers between runs.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "layout/memory_map.h"
#include "layout/song_layout.h"
#include "platform/machine.h"
#include "sound/sound_engine.h"

namespace qv {

// Texts are code-page-437 bytes.
using DosText = std::string;

constexpr uint16_t DEFAULT_TIMER_DIVISOR = 17'039;  // about 70 Hz
constexpr uint16_t DEFAULT_SB_BASE_PORT = 0x220;

// The device column's buttons, top to bottom; the number is what song files
// store. The FM chip is behind ADL to GUS: ADL and SBL with register-write
// waits, SBP, S16 and GUS without.
enum class OutputDevice : int16_t { None = 0, Speaker = 1, Adl = 2, Sbl = 3, Sbp = 4, S16 = 5, Gus = 6 };
constexpr int16_t OUTPUT_DEVICE_COUNT = 6;
constexpr bool isFmDevice(OutputDevice d) { return d >= OutputDevice::Adl && d <= OutputDevice::Gus; }
constexpr int16_t deviceNumber(OutputDevice d) { return static_cast<int16_t>(d); }

struct SongSettings {
    int16_t channelCount = 1;
    int16_t fmVoiceSetting = 1;
    int16_t patternCount = 1;
    int16_t maxPatterns = 0;
    int16_t songLength = 1;
    int16_t restartPosition = 0;
    int16_t instrumentCount = 0;
    uint16_t timerDivisor = DEFAULT_TIMER_DIVISOR;
    uint8_t headerSpareByte = 0;
    OutputDevice outputDevice = OutputDevice::None;
};

struct EditingState {
    int16_t songPosition = 0;
    int16_t currentPattern = 0;
    int16_t currentInstrument = 0;
    int16_t currentOctave = 4;
    uint16_t selectedTrack = 0;  // pattern x 256 + channel
};

struct ArenaState {
    bool created = false;
    uint16_t extendedKilobytes = 0;
    uint16_t arenaHandle = 0;
    uint32_t arenaBase = 0;
    uint32_t songBase = 0;
    uint32_t patternBase = 0;
    uint32_t arenaBytes() const { return uint32_t{extendedKilobytes} * 1024; }
    uint32_t arenaEnd() const { return arenaBase + arenaBytes(); }
};

// The pointer: its hot spot, the box it is kept in and whether a mouse
// driver answered at start-up.
struct PointerState {
    int16_t x = 0;
    int16_t y = 0;
    int16_t minX = 0;
    int16_t maxX = 319;
    int16_t minY = 0;
    int16_t maxY = 199;
    bool mousePresent = false;
};

// What start-up leaves for the rest of the run: the palette as sent to the
// DAC (6-bit values), the indicator blocks' first colours (INDICATOR_RAMP,
// palette entries 16 to 31) that the play indicators flash back to, the
// note names and the editors' pitch tables.
struct StartupData {
    std::array<uint8_t, 256> red{};
    std::array<uint8_t, 256> green{};
    std::array<uint8_t, 256> blue{};
    std::array<std::array<uint8_t, 3>, 16> indicatorRamp{};
    std::array<std::array<char, 2>, 13> noteNames{};
    // By note byte - 1, for every note byte up to 0xFF: those of octaves 8
    // to 15 have no pitch and read 0.
    std::array<uint16_t, 256> speakerDivisors{};
    std::array<uint16_t, 256> fmPitchWords{};
};

inline constexpr std::string_view WELCOME_MESSAGE =
    "WELCOME INTO THE ULTIMATE SHIP EDITOR FOR SPEAKER/ADLIB/SBPRO.";

class ProgramState {
public:
    explicit ProgramState(platform::Machine& machine) : machine(machine), sound(machine) {}

    platform::Machine& machine;
    platform::Memory& memory() { return machine.memory; }
    // The replay engine and its no-delay flag, which the editors' own FM
    // writes share.
    sound::SoundEngine sound;

    SongSettings song;
    EditingState edit;
    ArenaState arena;
    PointerState pointer;
    DosText statusMessage{WELCOME_MESSAGE};
    DosText fileStem;
    uint16_t sbBasePort = DEFAULT_SB_BASE_PORT;
    StartupData startup;

    // Where the song image sits, for its address helpers.
    SongPlace songPlace() const {
        return {arena.songBase, arena.patternBase, static_cast<uint16_t>(song.channelCount)};
    }

    // The error reporter: a failed step leaves its numbered message on the
    // status line and the operation goes on.
    void reportError(uint16_t code);
};

// "QV-DOS: ERROR N° <code> FOUND!", with the degree sign as byte 248.
DosText errorMessage(uint16_t code);

}  // namespace qv
