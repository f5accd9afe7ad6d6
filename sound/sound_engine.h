#pragma once
// The sound engine's state: the replay state, the nine channel states, the
// saved timer vector and the host's choices. One instance per program (the
// tracker keeps it in its program state, the player has its own); the timer
// handler reaches it through the vector it installs.

#include <array>
#include <cstdint>

#include "layout/song_layout.h"
#include "platform/machine.h"
#include "platform/opl2/opl2_registers.h"
#include "platform/pc.h"

namespace qv::sound {

constexpr int MAX_FM_CHANNELS = platform::opl2reg::CHANNELS;
constexpr uint8_t KEY_ON_BIT = platform::opl2reg::KEY_ON;
constexpr uint8_t TRACKER_INITIAL_SPEED = 7;
constexpr uint8_t PLAYER_INITIAL_SPEED = 4;

struct ReplayState {
    uint32_t patternArea = 0;
    uint32_t songHeader = 0;
    uint32_t orderList = 0;
    uint8_t position = 0;
    uint8_t row = 0;
    uint8_t tick = 0;
    uint8_t speed = TRACKER_INITIAL_SPEED;
    uint8_t channelCount = 0;
    uint8_t playedChannels = 0;
    uint32_t rowSkip = 0;
    uint8_t lastPosition = 0;
    uint8_t restartPosition = 0;
    uint32_t rowCursor = 0;
    uint16_t timerDivisor = 0;
    uint8_t noDelay = 0;
    // PATTERN's loop: a row that would start anywhere but at loopHome starts
    // the engine afresh at row 0 of loopHome instead, on that very tick.
    bool loopPosition = false;
    uint8_t loopHome = 0;
};

struct ChannelState {
    uint16_t basePitch = 0x000F;
    uint16_t pitch = 0x000F;
    int16_t arpeggioOffset = 0;
    int16_t slideStep = 0;
    uint8_t retriggerPeriod = 0;
    uint8_t retriggerCounter = 0;
    uint8_t keyOnBits = KEY_ON_BIT;
    bool dirty = false;
    uint8_t noteStarted = 0;
};

class SoundEngine;
using TickFunction = void (*)(SoundEngine&);

class SoundEngine {
public:
    explicit SoundEngine(platform::Machine& machine, uint8_t initialSpeed = TRACKER_INITIAL_SPEED);
    ~SoundEngine();
    SoundEngine(const SoundEngine&) = delete;
    SoundEngine& operator=(const SoundEngine&) = delete;

    platform::Machine& machine;
    ReplayState replay;
    std::array<ChannelState, MAX_FM_CHANNELS> channels{};

    // The vector 8 in force at the last install.
    platform::FarAddress savedTimerVector = 0;
    // The player's host writes the divisor again at the start of every tick.
    bool reprogramEveryTick = false;

    // Set while a handler is installed: the engine's tick.
    TickFunction tick = nullptr;
    // Where the handler frame lives in the vector space.
    platform::FarAddress handlerAddress() const { return handler_; }
    // Ticks run since the engine was made (tools and tests).
    uint64_t ticksRun = 0;
    // Sees the address of every song byte the engine reads (fuzzing); null
    // in the programs.
    void (*songReadWatch)(uint32_t address) = nullptr;

private:
    platform::FarAddress handler_;
};

// Every read of the song image goes through here.
inline uint8_t songByte(const SoundEngine& engine, uint32_t address) {
    if (engine.songReadWatch) engine.songReadWatch(address);
    return engine.machine.memory.read8(address);
}

}  // namespace qv::sound
