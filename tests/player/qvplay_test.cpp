// The standalone player on the virtual machine: a song file written by the
// tracker's saver, played from its buffer until a key comes.

#include <gtest/gtest.h>

#include <filesystem>

#include "arena/flat_memory.h"
#include "player/qvplay.h"
#include "song/song_file.h"
#include "song/song_image.h"
#include "sound/replay.h"
#include "support/temp_dir.h"
#include "support/tracker.h"

namespace qv::test {
namespace {

constexpr uint8_t note(int octave, int semitone) { return static_cast<uint8_t>(octave * 16 + semitone + 1); }

struct PlayerRun {
    int exitCode = -1;
    std::string error;
    std::vector<std::pair<uint8_t, uint8_t>> fmWrites;  // (register, value) in order
    uint32_t reloadAfter = 0;
    bool vectorRestored = false;
};

// Runs the player in `dir` with a key pressed after `seconds` of play.
PlayerRun runPlayerIn(const TempDir& dir, double seconds, std::string_view name = player::SONG_FILE_NAME) {
    platform::Machine machine(platform::MachineConfig{.startDirectory = dir.str(), .fmChip = false},
                              std::make_unique<platform::RecordingTextScreen>());
    PlayerRun run;
    uint8_t address = 0;
    machine.ports.observer = [&](uint16_t port, uint8_t value, bool isWrite, uint64_t) {
        if (!isWrite) return;
        if (port == 0x388) address = value;
        if (port == 0x389) run.fmWrites.emplace_back(address, value);
    };
    const platform::FarAddress system = machine.vectors.get(8);
    machine.scheduleKey(machine.clock.now() + uint64_t(seconds * platform::TIMER_INPUT_HZ), 0x1C0D);
    run.exitCode = player::runPlayer(machine, name, run.error);
    run.reloadAfter = machine.timer.reload(0);
    run.vectorRestored = machine.vectors.get(8) == system;
    return run;
}

// The notes keyed on chip channel `c`, in order (the pitch's low byte).
std::vector<uint8_t> notesOn(const PlayerRun& run, int c) {
    std::vector<uint8_t> out;
    // After the start sequence, which ends with register 0x08.
    size_t first = 0;
    while (first < run.fmWrites.size() && run.fmWrites[first].first != 0x08) ++first;
    for (size_t i = first; i + 1 < run.fmWrites.size(); ++i) {
        // A note start: key-off, later the A0 write with the new pitch.
        if (run.fmWrites[i] == std::pair<uint8_t, uint8_t>(uint8_t(0xB0 + c), 0) && i + 1 < run.fmWrites.size()) {
            for (size_t j = i + 1; j < run.fmWrites.size(); ++j) {
                if (run.fmWrites[j].first == 0xA0 + c) {
                    out.push_back(run.fmWrites[j].second);
                    break;
                }
            }
        }
    }
    return out;
}

// A song saved by the tracker: `channels` tracks, pattern p at position p
// with a note of semitone p on track 0 of row 0, then F01.
void saveSong(const TempDir& dir, int16_t channels, int positions, int restart, uint16_t divisor = 17'039,
              int instruments = 1) {
    TestTracker t(16'384, dir.str());
    ProgramState& s = t.state;
    s.song.channelCount = channels;
    computeMaxPatterns(s);
    setPatternCount(s, positions);
    s.song.songLength = static_cast<int16_t>(positions);
    s.song.restartPosition = static_cast<int16_t>(restart);
    s.song.instrumentCount = static_cast<int16_t>(instruments);
    s.song.timerDivisor = divisor;
    for (int p = 0; p < positions; ++p) {
        flatPokeByte(s.memory(), s.songPlace().orderEntryAddress(uint32_t(p)), uint8_t(p));
        writeCell(s, uint32_t(p), 0, 0, {note(4, p % 12), 0, 0xF, 0x01});
    }
    ASSERT_TRUE(saveSongFile(s, player::SONG_FILE_NAME)) << s.statusMessage;
}

TEST(Player, PlaysFromPositionZeroAndLoopsFromLastToRestart) {
    TempDir dir;
    saveSong(dir, 4, 4, 1);
    // Four ticks a row at 70 Hz, one row per position: about 17 positions a second.
    const PlayerRun run = runPlayerIn(dir, 0.6);
    EXPECT_EQ(run.exitCode, 0) << run.error;
    const auto notes = notesOn(run, 3);  // track 0 of 4 plays on chip channel 3
    const std::vector<uint8_t> lows = {uint8_t(sound::FM_NUMBERS[0]), uint8_t(sound::FM_NUMBERS[1]),
                                       uint8_t(sound::FM_NUMBERS[2]), uint8_t(sound::FM_NUMBERS[3])};
    ASSERT_GE(notes.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        const size_t position = i < 4 ? i : 1 + (i - 1) % 3;
        EXPECT_EQ(notes[i], lows[position]) << "note " << i;
    }
}

TEST(Player, AKeyStopsSilencesAndGivesTheTimerBack) {
    TempDir dir;
    saveSong(dir, 1, 2, 0);
    const PlayerRun run = runPlayerIn(dir, 0.2);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.reloadAfter, 65'536u);
    EXPECT_TRUE(run.vectorRestored);
    ASSERT_GE(run.fmWrites.size(), 18u);
    // The last writes are the silence: key-off and full attenuation, channel 8 down to 0.
    const std::vector<std::pair<uint8_t, uint8_t>> tail(run.fmWrites.end() - 2, run.fmWrites.end());
    EXPECT_EQ(tail, (std::vector<std::pair<uint8_t, uint8_t>>{{0xB0, 0}, {0x43, 0xFF}}));
    EXPECT_EQ(run.fmWrites[run.fmWrites.size() - 18], (std::pair<uint8_t, uint8_t>{0xB8, 0}));
}

TEST(Player, ASongLongerThanTheOriginalBufferStillPlaysWhole) {
    TempDir dir;
    // Nine tracks: pattern 5 starts 276 + 64 + 5 x 2,304 = 11,860 bytes in.
    saveSong(dir, 9, 6, 5);
    const PlayerRun run = runPlayerIn(dir, 0.6);
    EXPECT_EQ(run.exitCode, 0);
    const auto notes = notesOn(run, 8);
    ASSERT_GE(notes.size(), 7u);
    EXPECT_EQ(notes[5], uint8_t(sound::FM_NUMBERS[5]));
    EXPECT_EQ(notes[6], uint8_t(sound::FM_NUMBERS[5]));  // restart at 5
}

TEST(Player, ADivisorTooSmallForTheWaitsStillLetsTheKeyThrough) {
    TempDir dir;
    saveSong(dir, 1, 1, 0, /*divisor=*/1);
    const PlayerRun run = runPlayerIn(dir, 0.01);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.reloadAfter, 65'536u);
}

// A 50-byte header that starts with `signature`, blanks after it, and a
// body of zeros.
std::vector<uint8_t> signedBytes(std::string_view signature) {
    std::vector<uint8_t> bytes(player::FILE_HEADER_BYTES + 1'024, 0);
    std::fill_n(bytes.begin(), player::FILE_HEADER_BYTES, uint8_t{' '});
    std::copy(signature.begin(), signature.end(), bytes.begin());
    return bytes;
}

// A track as the tracker saves one: its own signature, not a song's.
std::vector<uint8_t> trackFileBytes() { return signedBytes("QVRX"); }

TEST(Player, FilesThatCannotBePlayedGiveAMessageAndExitCode1) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;  // empty: no file at all
        const char* message;
    };
    const std::vector<Case> cases = {
        {"missing", {}, "ZUNDALE.QVR: no such file in the current directory"},
        // The bytes of "empty" are not written: a file of length 0.
        {"empty", {0}, "ZUNDALE.QVR: too short for a song file (0 bytes; the header alone has 50)"},
        {"short header", std::vector<uint8_t>(49, 'A'), "ZUNDALE.QVR: too short for a song file (49 bytes; the header alone has 50)"},
        {"a directory", {}, "ZUNDALE.QVR: cannot be opened"},
        {"all zeros", std::vector<uint8_t>(4'096, 0), "ZUNDALE.QVR: not a song file (it starts with neither song signature)"},
        {"a track file", trackFileBytes(), "ZUNDALE.QVR: not a song file (it starts with neither song signature)"},
        {"the signature one letter off", signedBytes("QVRXAN NX "),
         "ZUNDALE.QVR: not a song file (it starts with neither song signature)"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.what == std::string("a directory")) {
            std::filesystem::create_directory(dir.path() / "ZUNDALE.QVR");
        } else if (c.what != std::string("missing")) {
            dir.writeFile("ZUNDALE.QVR", c.what == std::string("empty") ? std::vector<uint8_t>{} : c.bytes);
        }
        const PlayerRun run = runPlayerIn(dir, 0.1);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.error, c.message) << c.what;
        EXPECT_TRUE(run.fmWrites.empty()) << c.what;
    }
}

TEST(Player, EitherSongSignatureIsTaken) {
    for (const std::string_view signature : {SONG_SIGNATURE, OLD_SONG_SIGNATURE}) {
        SCOPED_TRACE(signature);
        TempDir dir;
        dir.writeFile(std::string(player::SONG_FILE_NAME), signedBytes(signature));
        platform::Machine machine(platform::MachineConfig{.startDirectory = dir.str(), .fmChip = false},
                                  std::make_unique<platform::RecordingTextScreen>());
        const player::LoadResult loaded = player::loadPlayerSong(machine, player::SONG_FILE_NAME);
        EXPECT_TRUE(loaded.ok) << loaded.message;
    }
}

TEST(Player, HeaderDigitsFollowThePlayersOwnRule) {
    EXPECT_EQ(player::playerHexValue("03"), 3u);
    EXPECT_EQ(player::playerHexValue("1F"), 31u);
    EXPECT_EQ(player::playerHexValue("428F"), 0x428Fu);
    EXPECT_EQ(player::playerHexValue("0a"), 42u);  // lower case is not hex to it: 'a' - 55
}

TEST(Player, PatternsStartAfterTheInstrumentRecords) {
    TempDir dir;
    saveSong(dir, 4, 1, 0, 17'039, 10);
    platform::Machine machine(platform::MachineConfig{.startDirectory = dir.str(), .fmChip = false},
                              std::make_unique<platform::RecordingTextScreen>());
    const player::LoadResult loaded = player::loadPlayerSong(machine, player::SONG_FILE_NAME);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_EQ(loaded.song.channelCount, 4);
    EXPECT_EQ(loaded.song.patternArea - loaded.song.songHeader, 916u);
    EXPECT_EQ(loaded.song.bytesLoaded, 276u + 640 + 1'024);
}

}  // namespace
}  // namespace qv::test
