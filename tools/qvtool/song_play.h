#pragma once
// A song playing on a fresh virtual machine, started the way the tracker's
// play control or the standalone player starts it. `regs` and `render` are
// both built on this.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "player/qvplay.h"
#include "state/program_state.h"
#include "sound/sound_engine.h"
#include "tools/qvtool/options.h"

namespace qv::tool {

// Where play stops covering new ground. Asked just before each tick that
// steps a row, with the row about to be played and the time it starts
// (timer clocks, or any count the caller keeps): true when play steps back
// to that row or one before it (a wrap to the restart position, a jump back,
// a one-pattern song starting over). loopStart() is then when that row was
// first played, the loop point of a render or a register log, and is empty
// when play steps back to a row it has never played (a start further on,
// then a wrap to the beginning): nothing played so far repeats from there.
class LoopWatch {
public:
    bool comesBack(const sound::ReplayState& replay, uint64_t at);

    std::optional<uint64_t> loopStart() const { return loopStart_; }
    uint8_t loopPosition() const { return loopPosition_; }
    uint8_t loopRow() const { return loopRow_; }
    // "play came back to position P, row R", for the line that ends a run.
    std::string cameBack() const;

private:
    static constexpr uint64_t NOT_PLAYED = UINT64_MAX;
    std::vector<uint64_t> firstPlayed_ = std::vector<uint64_t>(size_t{1} << 16, NOT_PLAYED);
    bool played_ = false;
    uint32_t last_ = 0;
    std::optional<uint64_t> loopStart_;
    uint8_t loopPosition_ = 0, loopRow_ = 0;
};

// What a file holds, told by its first bytes: a song file (the current
// variant or the older one), a track file, or else a module when the name
// ends in ".MOD" (any case). Empty with `error` set (one line) when it is
// none of them or cannot be read.
enum class SongFileKind { Song, OldSong, Track, Module };
std::optional<SongFileKind> detectSongFileKind(const std::filesystem::path& path, std::string& error);

enum class PlayDevice { Fm, FmWait, Speaker };

struct PlayOptions {
    PlayDevice device = PlayDevice::Fm;
    uint32_t startPosition = 0;
    bool asPlayer = false;
    uint16_t arenaKb = 16'384;
    bool fmChip = true;  // false: nothing decodes the FM ports (register logs)
};

// Which of the play options the command line named.
struct PlayOptionsGiven {
    bool start = false;
    bool device = false;  // a device other than fm
};

// --start P, --arena-kb K and --device NAME, read into `options` as every
// command that plays a song reads them. `speaker`: whether the speaker is a
// device here (register logs hold FM writes only).
void readPlayOptions(OptionReader& reader, PlayOptions& options, PlayOptionsGiven& given, bool speaker);

class SongPlay {
public:
    SongPlay() = default;

    // Loads `path` and leaves the engine ready to start; null with `error`
    // set when the song is refused: a one-line message naming the file (the
    // tracker's own status text in UTF-8 when its loader refused it). A
    // module (see detectSongFileKind) is imported as the tracker's MOD
    // import does; QVPLAY (asPlayer) takes song files only.
    static std::unique_ptr<SongPlay> load(const std::string& path, const PlayOptions& options, std::string& error);

    void start();
    void stop();

    platform::Machine& machine() { return *machine_; }
    sound::SoundEngine& engine() { return *engine_; }
    const PlayOptions& options() const { return options_; }
    // The tracker's state holding the song; null when playing as QVPLAY.
    ProgramState* trackerState() { return state_.get(); }
    // The tracks that sound, first to last, as the chip channel each drives
    // (the engine's mapping: track t on channel played - 1 - t); the speaker
    // plays only the first track. Known once the song is loaded.
    std::vector<uint8_t> trackChannels() const;
    // What the tracker's status line said about a song it took in anyway
    // (a file that ends early, say), as "'PATH' loaded, but the tracker
    // says: TEXT" in UTF-8; empty when it said nothing.
    const std::string& warning() const { return warning_; }

private:
    PlayOptions options_;
    std::unique_ptr<platform::Machine> machine_;
    std::unique_ptr<ProgramState> state_;
    std::unique_ptr<sound::SoundEngine> playerEngine_;  // QVPLAY's own; the tracker's lives in its state
    sound::SoundEngine* engine_ = nullptr;
    player::PlayerSong playerSong_;
    std::string warning_;
};

}  // namespace qv::tool
