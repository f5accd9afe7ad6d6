// PLAY and PATTERN on the virtual machine: a host driver stands in for the
// display and the user, looks at the engine, the palette copy and the DAC at
// every frame, and presses keys.

#include <gtest/gtest.h>

#include <map>

#include <functional>
#include <set>
#include <vector>

#include "arena/flat_memory.h"
#include "play/play_control.h"
#include "sound/replay.h"
#include "sound/speaker_replay.h"
#include "support/scripted_host.h"
#include "support/tracker.h"

namespace qv::test {
namespace {

using Colour = platform::Vga::Color;
constexpr uint16_t ESCAPE = 0x011B;
constexpr uint8_t C4 = 4 * 16 + 1;
constexpr PatternCell SPEED_1{0, 0, 0xB, 1};

struct PortWrite {
    uint16_t port;
    uint8_t value;
    bool operator==(const PortWrite&) const = default;
};

// Distinct colours: entry 2, the indicator blocks' own (red 10..25), and
// the ramp (red 63), so each can be told from the others.
constexpr Colour BACKGROUND{1, 2, 3};
Colour startColour(int entry) { return {uint8_t(10 + entry % 16), uint8_t(entry / 16), 40}; }
Colour rampColour(int i) { return {63, uint8_t(63 - i), uint8_t(20 + i)}; }

struct PlayRig {
    PlayRig(int16_t channels, int16_t device) {
        ProgramState& s = state();
        s.song.channelCount = channels;
        s.song.outputDevice = OutputDevice{device};
        computeMaxPatterns(s);
        for (int entry = 0; entry < 256; ++entry) setColour(entry, entry == 2 ? BACKGROUND : startColour(entry));
        for (int i = 0; i < 16; ++i) s.startup.indicatorRamp[size_t(i)] = rampColour(i);
        systemVector = machine().vectors.get(platform::Machine::TIMER_VECTOR);
        machine().ports.observer = [this](uint16_t port, uint8_t value, bool isWrite, uint64_t) {
            if (isWrite) writes.push_back({port, value});
        };
    }
    ~PlayRig() { machine().ports.observer = nullptr; }

    platform::Machine& machine() { return tracker.machine; }
    ProgramState& state() { return tracker.state; }
    sound::SoundEngine& engine() { return tracker.state.sound; }

    void setColour(int entry, Colour c) {
        StartupData& s = state().startup;
        s.red[size_t(entry)] = c[0];
        s.green[size_t(entry)] = c[1];
        s.blue[size_t(entry)] = c[2];
        machine().vga.setColor(uint8_t(entry), c);
    }
    // The colour of an entry in the palette copy, and whether the DAC agrees.
    Colour copyColour(int entry) {
        const StartupData& s = state().startup;
        return {s.red[size_t(entry)], s.green[size_t(entry)], s.blue[size_t(entry)]};
    }
    bool blockIs(int k, const std::function<Colour(int i)>& colour) {
        for (int i = 0; i < 16; ++i) {
            const int entry = 16 * k + i;
            if (copyColour(entry) != colour(i) || machine().vga.color(uint8_t(entry)) != colour(i)) return false;
        }
        return true;
    }
    bool blockUntouched(int k) { return blockIs(k, [k](int i) { return startColour(16 * k + i); }); }
    bool blockFlashed(int k) { return blockIs(k, rampColour); }
    bool blockBackground(int k) { return blockIs(k, [](int) { return BACKGROUND; }); }

    void cell(uint32_t pattern, uint32_t row, uint32_t track, PatternCell c) {
        writeCell(state(), pattern, row, track, c);
    }
    void order(uint32_t position, uint8_t pattern) {
        flatPokeByte(machine().memory, state().songPlace().orderEntryAddress(position), pattern);
    }
    uint16_t position() {
        return sound::getReplayPosition(engine());
    }

    // Channel 0 divisors programmed through ports 0x43/0x40, in order: the
    // song's divisor at every start, 0 at every stop.
    std::vector<uint16_t> channel0Divisors() const {
        std::vector<uint16_t> out;
        int bytesDue = 0;
        uint16_t low = 0;
        for (const PortWrite& w : writes) {
            if (w.port == 0x43) bytesDue = w.value == 0x36 ? 2 : 0;
            if (w.port != 0x40 || bytesDue == 0) continue;
            if (--bytesDue == 1) {
                low = w.value;
            } else {
                out.push_back(uint16_t(w.value << 8 | low));
            }
        }
        return out;
    }
    int count(uint16_t divisor) const {
        int n = 0;
        for (uint16_t d : channel0Divisors()) n += d == divisor;
        return n;
    }

    TestTracker tracker;
    // Every frame: the clock to the next frame boundary, then afterRetrace,
    // then the key due at this frame.
    ScriptedHost display{tracker.machine};
    std::vector<PortWrite> writes;
    platform::FarAddress systemVector = 0;
};

using Command = void (*)(ProgramState&);
struct NamedCommand {
    const char* name;
    Command run;
};
const NamedCommand COMMANDS[] = {{"playSong", playSong}, {"playPattern", playPattern}};

TEST(PlayDispatch, DevicesChooseTheEngineAndNoDelay) {
    EXPECT_EQ(playDevice(OutputDevice::Speaker), (PlayDevice{PlayEngine::Speaker, 0}));
    for (int16_t d : {2, 3}) EXPECT_EQ(playDevice(OutputDevice{d}), (PlayDevice{PlayEngine::Fm, 0})) << d;
    for (int16_t d : {4, 5, 6}) EXPECT_EQ(playDevice(OutputDevice{d}), (PlayDevice{PlayEngine::Fm, 1})) << d;
    for (int16_t d : {0, 7, -1}) EXPECT_FALSE(playDevice(OutputDevice{d})) << d;
}

// Both commands on every device: the engine that runs, what it was started
// with, and after Escape the timer given back by exactly one stop.
TEST(PlayDispatch, EveryDeviceStartsItsEngineWithTheSongValuesAndEscapeStopsItOnce) {
    for (const NamedCommand& command : COMMANDS) {
        for (int16_t device = 1; device <= 6; ++device) {
            SCOPED_TRACE(::testing::Message() << command.name << " device " << device);
            PlayRig rig(3, device);
            ProgramState& s = rig.state();
            s.song.songLength = 6;
            s.song.restartPosition = 2;
            s.song.timerDivisor = 15'000;
            s.edit.songPosition = 1;
            rig.engine().replay.noDelay = 7;  // neither 0 nor 1: shows whether start set it
            sound::ReplayState seen{};
            sound::TickFunction tick = nullptr;
            rig.display.afterRetrace = [&](platform::Machine&) {
                if (rig.display.frames == 1) {
                    seen = rig.engine().replay;
                    tick = rig.engine().tick;
                }
            };
            rig.display.keyAtFrame[20] = ESCAPE;
            command.run(s);

            const bool speaker = device == 1;
            EXPECT_EQ(tick, speaker ? &sound::onSpeakerTick : &sound::onReplayTick);
            if (!speaker) {
                EXPECT_EQ(seen.noDelay, device >= 4 ? 1 : 0);
            }
            EXPECT_EQ(seen.patternArea, s.arena.patternBase);
            EXPECT_EQ(seen.songHeader, s.arena.songBase);
            EXPECT_EQ(seen.position, 1);
            EXPECT_EQ(seen.channelCount, 3);
            EXPECT_EQ(seen.lastPosition, 5);
            EXPECT_EQ(seen.restartPosition, 2);
            EXPECT_EQ(seen.timerDivisor, 15'000);

            EXPECT_EQ(rig.engine().tick, nullptr);
            EXPECT_EQ(rig.machine().vectors.get(platform::Machine::TIMER_VECTOR), rig.systemVector);
            EXPECT_EQ(rig.channel0Divisors(), (std::vector<uint16_t>{15'000, 0}));
            EXPECT_FALSE(rig.machine().keyboard.available());
        }
    }
}

// A note on one track, and which block flashes for it; blocks beyond the
// engine's reach stay as they are until the fade-out.
struct IndicatorCase {
    int16_t device;
    int16_t channels;
    uint32_t track;
    int flashedBlock;  // 0: none
    int blocksInUse;
};

TEST(PlayIndicators, EachTrackFlashesItsOwnBlockAndTheFadeLeavesAllBlocksBackground) {
    const IndicatorCase cases[] = {
        {4, 4, 0, 1, 4},  {4, 4, 1, 2, 4},  {4, 4, 2, 3, 4},   {4, 4, 3, 4, 4},   // FM, 4 tracks
        {2, 12, 0, 1, 9}, {2, 12, 8, 9, 9}, {2, 12, 9, 0, 9},  {2, 12, 11, 0, 9},  // FM, 12 tracks
        {1, 4, 0, 1, 1},  {1, 4, 1, 0, 1},  {1, 4, 3, 0, 1},                       // speaker
    };
    for (const IndicatorCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "device " << c.device << ", " << c.channels << " tracks, note on track "
                                          << c.track);
        PlayRig rig(c.channels, c.device);
        for (uint32_t row = 0; row < 64; row += 16) rig.cell(0, row, c.track, {C4, 0, 0, 0});
        std::set<int> flashed;
        int framesPlayed = 0, outsideTouched = 0;
        rig.display.afterRetrace = [&](platform::Machine&) {
            if (rig.engine().tick == nullptr) return;
            ++framesPlayed;
            for (int k = 1; k <= INDICATOR_BLOCKS; ++k) {
                if (rig.blockFlashed(k)) flashed.insert(k);
                if (k > c.blocksInUse && !rig.blockUntouched(k)) ++outsideTouched;
            }
        };
        rig.display.keyAtFrame[160] = ESCAPE;
        playSong(rig.state());

        EXPECT_GE(framesPlayed, 150);
        EXPECT_EQ(flashed, c.flashedBlock ? std::set<int>{c.flashedBlock} : std::set<int>{});
        EXPECT_EQ(outsideTouched, 0);
        for (int k = 1; k <= INDICATOR_BLOCKS; ++k) EXPECT_TRUE(rig.blockBackground(k)) << "block " << k;
        EXPECT_EQ(rig.copyColour(15), startColour(15)) << "below the blocks";
        EXPECT_EQ(rig.copyColour(240), startColour(240)) << "above the blocks";
    }
}

TEST(PlayIndicators, AFlashDecaysOneStepPerPassFromTheTopOfTheBlock) {
    PlayRig rig(1, 4);
    ProgramState& s = rig.state();
    s.sound.channels[0].noteStarted = 0xFF;
    updateIndicators(s, 1);
    EXPECT_TRUE(rig.blockFlashed(1));
    EXPECT_EQ(s.sound.channels[0].noteStarted, 0) << "the flag is taken";
    for (int pass = 1; pass <= 16; ++pass) {
        updateIndicators(s, 1);
        EXPECT_TRUE(rig.blockIs(1, [pass](int i) { return i + pass < 16 ? rampColour(i + pass) : BACKGROUND; }))
            << "pass " << pass;
    }
}

// playSong leaves songPosition where the engine was when Escape came.
TEST(PlaySong, EscapeLeavesTheEnginesPosition) {
    struct Case {
        int16_t start;
        int16_t restart;
        uint16_t stopAt;
        bool afterWrap;  // stop only once position 7, the last, was played
    };
    for (const Case& c : {Case{2, 0, 5, false}, Case{6, 1, 1, true}, Case{0, 0, 0, false}}) {
        SCOPED_TRACE(::testing::Message() << "from " << c.start << " stopped at " << c.stopAt);
        PlayRig rig(2, 5);
        ProgramState& s = rig.state();
        s.song.songLength = 8;
        s.song.restartPosition = c.restart;
        s.edit.songPosition = c.start;
        for (uint32_t p = 0; p < 8; ++p) {
            rig.order(p, uint8_t(p));
            rig.cell(p, 0, 0, SPEED_1);
        }
        std::vector<uint16_t> positions;
        bool wrapped = false, pressed = false;
        rig.display.afterRetrace = [&](platform::Machine& m) {
            if (rig.engine().tick == nullptr) return;
            positions.push_back(rig.position());
            wrapped = wrapped || positions.back() == 7;
            if (!pressed && positions.back() == c.stopAt && rig.engine().replay.row > 30 && (wrapped || !c.afterWrap)) {
                m.keyboard.push(ESCAPE);
                pressed = true;
            }
        };
        rig.display.endAfterFrames = 2000;  // a missed Escape ends the run instead of hanging
        playSong(s);
        ASSERT_TRUE(pressed);
        ASSERT_FALSE(positions.empty());
        EXPECT_EQ(positions.front(), c.start);
        EXPECT_EQ(s.edit.songPosition, c.stopAt);
        EXPECT_EQ(rig.engine().tick, nullptr);
    }
}

// The same play with and without other keys pressed: the same port writes,
// the same position and palette, and the keys are gone.
TEST(PlayKeys, KeysOtherThanEscapeChangeNothing) {
    for (const NamedCommand& command : COMMANDS) {
        for (int16_t device : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << command.name << " device " << device);
            auto run = [&](bool withKeys) {
                auto rig = std::make_unique<PlayRig>(4, device);
                ProgramState& s = rig->state();
                s.song.songLength = 3;
                for (uint32_t p = 0; p < 3; ++p) rig->order(p, uint8_t(p));
                rig->cell(0, 0, 0, SPEED_1);
                for (uint32_t row = 0; row < 64; row += 3) rig->cell(row % 2, row, row % 4, {C4, 0, 0, 0});
                if (withKeys) {
                    const uint16_t others[] = {'A', 'p', 0x1C0D, 0x4700, 0x3B00, ' ', 0x011A, 0x1B00, '2'};
                    int frame = 5;
                    for (uint16_t key : others) rig->display.keyAtFrame[frame += 9] = key;
                }
                rig->display.keyAtFrame[110] = ESCAPE;
                command.run(s);
                return rig;
            };
            const auto quiet = run(false);
            const auto typed = run(true);
            EXPECT_EQ(typed->writes, quiet->writes);
            EXPECT_EQ(typed->state().edit.songPosition, quiet->state().edit.songPosition);
            EXPECT_EQ(typed->state().startup.red, quiet->state().startup.red);
            EXPECT_FALSE(typed->machine().keyboard.available());
            EXPECT_GT(quiet->writes.size(), 1000u) << "the run played";
        }
    }
}

// playPattern on position 3 (pattern 1) at the fastest speed CONFIG gives
// (divisor 1000h) and one row per tick: some four rows a display frame.
// One track holds a note of its own on every row of pattern 1, and the
// patterns of the other positions a note none of those rows has, so the
// notes keyed on tell the rows played in order.
struct PatternCase {
    const char* what;
    PatternCell effect;  // its effect and parameter at row `effectRow`
    uint32_t effectRow;
    int lastRow;         // the last row played before row 0 comes again
    bool restarts;       // the chip and the channels are set up afresh there
};

// From D-0 up: the speaker's two lowest notes share a divisor.
uint8_t rowNote(int row) { return static_cast<uint8_t>(((row + 2) / 12) << 4 | ((row + 2) % 12 + 1)); }
constexpr uint8_t ELSEWHERE = 0x7C;  // octave 7: no row of pattern 1 has it

TEST(PlayPattern, StartsAgainAtRowZeroOnTheTickTheEngineWouldLeaveThePosition) {
    const PatternCase cases[] = {
        {"pattern end", {}, 1, 63, true},
        {"jump to another position", {0, 0, 0xC, 0x07}, 9, 9, true},
        {"break to the next position", {0, 0, 0xF, 0x01}, 20, 20, true},
        {"jump to the same position goes on inside it", {0, 0, 0xC, 0x03}, 9, 9, false},
    };
    for (int16_t device : {1, 2, 6}) {
        for (const PatternCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", device " << device);
            PlayRig rig(1, device);
            ProgramState& s = rig.state();
            s.song.songLength = 8;
            s.song.timerDivisor = 0x1000;
            s.edit.songPosition = 3;
            for (uint32_t p = 0; p < 8; ++p) rig.order(p, p == 3 ? 1 : 0);
            for (uint32_t r = 0; r < 64; ++r) {
                rig.cell(1, r, 0, {rowNote(int(r)), 0, 0, 0});
                rig.cell(0, r, 0, {ELSEWHERE, 0, 0, 0});
            }
            rig.cell(1, 0, 0, {rowNote(0), 0, SPEED_1.effect, SPEED_1.parameter});
            rig.cell(1, c.effectRow, 0, {rowNote(int(c.effectRow)), 0, c.effect.effect, c.effect.parameter});
            rig.display.keyAtFrame[120] = ESCAPE;
            playPattern(s);

            EXPECT_EQ(s.edit.songPosition, 3);
            EXPECT_EQ(rig.engine().tick, nullptr);
            EXPECT_EQ(rig.channel0Divisors(), (std::vector<uint16_t>{0x1000, 0})) << "one start, one stop";

            // The notes as the engine sent them, and the set-ups between.
            std::vector<int> rows;
            int setUps = 0;
            std::map<uint16_t, int> rowOfPitch;
            for (int r = 0; r < 64; ++r) {
                rowOfPitch[device == 1 ? sound::SPEAKER_DIVISOR_TABLE[rowNote(r) - 1] : sound::NOTE_TABLE[rowNote(r) - 1]] = r;
            }
            uint8_t address = 0, low = 0;
            int channel2Bytes = 0;
            for (const PortWrite& w : rig.writes) {
                if (device == 1) {
                    // Each row's divisor follows the control byte of a new note.
                    if (w.port == 0x43 && w.value == sound::CHANNEL2_SQUARE_WAVE) channel2Bytes = 2;
                    if (w.port != 0x42) continue;
                    if (channel2Bytes == 0) continue;  // the tick's own pitch writes
                    if (--channel2Bytes == 1) {
                        low = w.value;
                        continue;
                    }
                } else {
                    if (w.port == 0x388) address = w.value;
                    if (w.port != 0x389) continue;
                    if (address == 0xBD) ++setUps;
                    if (address == 0xA0) low = w.value;
                    if (address != 0xB0 || !(w.value & 0x20)) continue;
                }
                const uint16_t pitch = device == 1 ? uint16_t(w.value << 8 | low) : uint16_t((w.value & 0x1F) << 8 | low);
                const auto found = rowOfPitch.find(pitch);
                rows.push_back(found == rowOfPitch.end() ? -1 : found->second);
            }
            ASSERT_GT(rows.size(), 300u) << "about four rows a frame for 120 frames";
            int expected = 0, wraps = 0;
            for (size_t i = 0; i < rows.size(); ++i) {
                if (device != 1 && i > 0 && rows[i] == rows[i - 1]) continue;  // a row's later ticks
                ASSERT_EQ(rows[i], expected) << "note " << i << (rows[i] < 0 ? ": a row of another position" : "");
                if (expected == c.lastRow) ++wraps;
                expected = expected == c.lastRow ? 0 : expected + 1;
            }
            EXPECT_GT(wraps, 2);
            if (device != 1) {
                EXPECT_EQ(setUps, c.restarts ? 1 + wraps : 1) << "a set-up at the start and at each restart";
            }
        }
    }
}

// The host ends the run in a wait: during play the engine is stopped on the
// way out (once), during the fade-out it already was.
TEST(PlayRunEnded, TheEngineIsStoppedOnceWhenTheRunEndsInAWait) {
    struct Case {
        int16_t device;
        int escapeAt;  // 0: none
        int endAt;
    };
    for (const NamedCommand& command : COMMANDS) {
        for (const Case& c : {Case{1, 0, 25}, Case{4, 0, 25}, Case{2, 0, 1}, Case{4, 10, 15}}) {
            SCOPED_TRACE(::testing::Message() << command.name << " device " << c.device << " ends at " << c.endAt);
            PlayRig rig(4, c.device);
            rig.cell(0, 0, 0, SPEED_1);
            if (c.escapeAt) rig.display.keyAtFrame[c.escapeAt] = ESCAPE;
            rig.display.endAfterFrames = c.endAt;
            EXPECT_THROW(command.run(rig.state()), platform::RunEnded);
            EXPECT_EQ(rig.engine().tick, nullptr);
            EXPECT_EQ(rig.machine().vectors.get(platform::Machine::TIMER_VECTOR), rig.systemVector);
            EXPECT_EQ(rig.count(rig.state().song.timerDivisor), 1);
            EXPECT_EQ(rig.count(0), 1);
        }
    }
}

}  // namespace
}  // namespace qv::test
