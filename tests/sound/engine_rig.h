#pragma once
// A tracker state with a song built cell by cell, the sound engine, and a
// log of every port access tagged with the tick it happened in (0 before
// the first tick).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "arena/flat_memory.h"
#include "sound/replay.h"
#include "sound/speaker_replay.h"
#include "support/tracker.h"

namespace qv::test {

struct PortAccess {
    uint64_t tick;
    uint16_t port;
    uint8_t value;
    bool isWrite;
    uint64_t time;
};

struct FmWrite {
    uint64_t tick;
    uint8_t reg;
    uint8_t value;
    bool operator==(const FmWrite&) const = default;
};

inline void PrintTo(const FmWrite& w, std::ostream* os) {
    *os << "{tick " << w.tick << ", reg 0x" << std::hex << int(w.reg) << ", 0x" << int(w.value) << std::dec << "}";
}

// A voice whose bytes show where they land: byte i holds 0x10 + i.
inline std::array<uint8_t, 13> markedVoice() {
    std::array<uint8_t, 13> v{};
    v[0] = 2;
    for (uint8_t i = 1; i < 13; ++i) v[i] = static_cast<uint8_t>(0x10 + i);
    return v;
}

struct EngineRig {
    explicit EngineRig(int16_t channels = 1, bool fmChip = false, uint16_t arenaKb = 16'384)
        : tracker(arenaKb, {}, fmChip), engine(tracker.machine) {
        ProgramState& s = tracker.state;
        s.song.channelCount = channels;
        computeMaxPatterns(s);
        machine().ports.observer = [this](uint16_t port, uint8_t value, bool isWrite, uint64_t time) {
            log.push_back({engine.ticksRun - firstTick, port, value, isWrite, time});
        };
    }

    platform::Machine& machine() { return tracker.machine; }
    ProgramState& state() { return tracker.state; }

    void cell(uint32_t pattern, uint32_t row, uint32_t track, PatternCell c) {
        writeCell(state(), pattern, row, track, c);
    }
    void order(uint32_t position, uint8_t pattern) {
        flatPokeByte(machine().memory, state().songPlace().orderEntryAddress(position), pattern);
    }
    void voice(uint32_t k, const std::array<uint8_t, 13>& bytes) {
        for (uint32_t i = 0; i < bytes.size(); ++i) {
            flatPokeByte(machine().memory, state().songPlace().instrumentVoiceAddress(k) + i, bytes[i]);
        }
    }

    // Starts as play control does for an FM device; lastPosition and
    // restart as given.
    void startFm(uint32_t lastPosition = 0, uint32_t restart = 0, uint8_t noDelay = 1, uint32_t startPosition = 0) {
        firstTick = engine.ticksRun;
        const ProgramState& s = state();
        sound::startFmReplay(engine, s.arena.patternBase, s.arena.songBase, startPosition,
                             static_cast<uint32_t>(s.song.channelCount), lastPosition, restart, s.song.timerDivisor,
                             noDelay);
    }
    void startSpeaker(uint32_t lastPosition = 0, uint32_t restart = 0) {
        firstTick = engine.ticksRun;
        const ProgramState& s = state();
        sound::startSpeakerReplay(engine, s.arena.patternBase, s.arena.songBase, 0,
                                  static_cast<uint32_t>(s.song.channelCount), lastPosition, restart,
                                  s.song.timerDivisor);
    }

    // Runs exactly n more timer ticks of the engine.
    void ticks(uint64_t n) {
        const uint64_t target = engine.ticksRun + n;
        machine().limitTimerInterrupts(machine().timerInterrupts() + n);
        while (engine.ticksRun < target) {
            machine().runUntil(machine().timer.nextRise(0, machine().clock.now()));
        }
        machine().limitTimerInterrupts(UINT64_MAX);
    }

    // The position after each of the next n ticks.
    std::vector<int> positionsOverTicks(uint64_t n) {
        std::vector<int> out;
        for (uint64_t i = 0; i < n; ++i) {
            ticks(1);
            out.push_back(sound::getReplayPosition(engine));
        }
        return out;
    }

    std::vector<FmWrite> fmWrites() const {
        std::vector<FmWrite> out;
        uint8_t address = 0;
        for (const PortAccess& a : log) {
            if (!a.isWrite) continue;
            if (a.port == 0x388) address = a.value;
            if (a.port == 0x389) out.push_back({a.tick, address, a.value});
        }
        return out;
    }
    std::vector<FmWrite> fmWritesAt(uint64_t tick) const {
        std::vector<FmWrite> out;
        for (const FmWrite& w : fmWrites()) {
            if (w.tick == tick) out.push_back(w);
        }
        return out;
    }
    // The (A0, B0) pitch word written for chip channel c, per tick it was written.
    std::vector<uint16_t> pitchWrites(int c) const {
        std::vector<uint16_t> out;
        int low = -1;
        for (const FmWrite& w : fmWrites()) {
            if (w.reg == 0xA0 + c) low = w.value;
            if (w.reg == 0xB0 + c && low >= 0) {
                out.push_back(static_cast<uint16_t>(w.value << 8 | low));
                low = -1;
            }
        }
        return out;
    }

    TestTracker tracker;
    sound::SoundEngine engine;
    std::vector<PortAccess> log;
    uint64_t firstTick = 0;
};

}  // namespace qv::test
