#include "tools/qvtool/song_play.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "arena/arena.h"
#include "shell/startup.h"
#include "song/loader_display.h"
#include "song/mod_import.h"
#include "song/song_file.h"
#include "song/track_file.h"
#include "sound/replay.h"
#include "sound/speaker_replay.h"
#include "tools/qvtool/input_files.h"
#include "tools/qvtool/text_output.h"

namespace qv::tool {

bool LoopWatch::comesBack(const sound::ReplayState& replay, uint64_t at) {
    const uint32_t key = uint32_t{replay.position} << 8 | replay.row;
    const bool back = played_ && key <= last_;
    last_ = key;
    played_ = true;
    uint64_t& first = firstPlayed_[key];
    if (back) {
        loopPosition_ = replay.position;
        loopRow_ = replay.row;
        loopStart_ = first == NOT_PLAYED ? std::nullopt : std::optional<uint64_t>(first);
    }
    if (first == NOT_PLAYED) first = at;
    return back;
}

namespace {

bool endsWithModExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    return ext == ".MOD";
}

}  // namespace

std::optional<SongFileKind> detectSongFileKind(const std::filesystem::path& path, std::string& error) {
    error = platform::checkInputFile(path.string(), SONG_INPUT);
    if (!error.empty()) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::array<char, 10> start{};
    if (in.is_open()) in.read(start.data(), start.size());
    if (!in.is_open() || in.bad()) {
        error = "cannot read '" + path.string() + "'";
        return std::nullopt;
    }
    const std::string_view head(start.data(), static_cast<size_t>(in.gcount()));
    if (head.starts_with(SONG_SIGNATURE)) return SongFileKind::Song;
    if (head.starts_with(OLD_SONG_SIGNATURE)) return SongFileKind::OldSong;
    if (head.starts_with(TRACK_SIGNATURE)) return SongFileKind::Track;
    if (endsWithModExtension(path)) return SongFileKind::Module;
    error = "'" + path.string() + "' is no song, track or module file (a module's name ends in .MOD)";
    return std::nullopt;
}

std::string LoopWatch::cameBack() const {
    return "play came back to position " + std::to_string(loopPosition_) + ", row " + std::to_string(loopRow_);
}

void readPlayOptions(OptionReader& reader, PlayOptions& options, PlayOptionsGiven& given, bool speaker) {
    reader
        .number("--start", 0, 255,
                [&](uint32_t n) {
                    options.startPosition = n;
                    given.start = true;
                })
        .number("--arena-kb", 80, 32'767, [&](uint32_t n) { options.arenaKb = static_cast<uint16_t>(n); })
        .value("--device", [&, speaker](OptionReader::Value v) -> OptionReader::Problem {
            if (v == "fm") {
                options.device = PlayDevice::Fm;
            } else if (v == "fm-wait") {
                options.device = PlayDevice::FmWait;
            } else if (v == "speaker" && speaker) {
                options.device = PlayDevice::Speaker;
            } else {
                return speaker ? "--device is fm, fm-wait or speaker"
                               : "--device is fm or fm-wait (the file holds FM writes)";
            }
            given.device = options.device != PlayDevice::Fm;
            return std::nullopt;
        });
}

std::unique_ptr<SongPlay> SongPlay::load(const std::string& path, const PlayOptions& options, std::string& error) {
    // Refused here in plain words; the loaders would only see a name that
    // DOS cannot find or open.
    error = platform::checkInputFile(path, SONG_INPUT);
    if (!error.empty()) return nullptr;
    // Anything else goes to the song loader, which refuses it in the
    // tracker's own words.
    std::string unknown;
    const bool module = detectSongFileKind(path, unknown) == SongFileKind::Module;
    if (module && options.asPlayer) {
        error = "'" + path + "' is a module: QVPLAY plays song files only";
        return nullptr;
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::string leaf = absolute.filename().string();
    // DOS would take '*' and '?' as wildcards and find nothing.
    if (ec || leaf.empty() || leaf.find_first_of("\\*?") != std::string::npos ||
        (leaf.size() >= 2 && leaf[1] == ':')) {
        error = "cannot name '" + path + "' to DOS (a name with '\\', '*', '?' or a drive-like ':')";
        return nullptr;
    }
    auto play = std::make_unique<SongPlay>();
    play->options_ = options;
    play->machine_ = std::make_unique<platform::Machine>(
        platform::MachineConfig{.xms = {.freeKb = static_cast<uint16_t>(options.arenaKb + ARENA_RESERVE_KB)},
                                .startDirectory = absolute.parent_path().string(),
                                .fmChip = options.fmChip},
        std::make_unique<platform::RecordingTextScreen>());

    if (options.asPlayer) {
        const player::LoadResult loaded = player::loadPlayerSong(*play->machine_, leaf);
        if (!loaded.ok) {
            error = loaded.message;
            return nullptr;
        }
        play->playerSong_ = loaded.song;
        play->playerEngine_ = std::make_unique<sound::SoundEngine>(*play->machine_, sound::PLAYER_INITIAL_SPEED);
        play->engine_ = play->playerEngine_.get();
        return play;
    }

    play->state_ = std::make_unique<ProgramState>(*play->machine_);
    ProgramState& state = *play->state_;
    if (!startTrackerState(state)) {
        error = "the tracker's state did not start (arena not created)";
        return nullptr;
    }
    state.statusMessage.clear();
    QuietLoaderDisplay display;
    const bool loaded = module ? importModFile(state, leaf, display) : loadSongFile(state, leaf);
    const std::string said = dosTextToUtf8(state.statusMessage);
    if (!loaded) {
        error = "the tracker refused '" + path + "': " + (said.empty() ? "the song was not loaded" : said);
        return nullptr;
    }
    if (!said.empty()) play->warning_ = "'" + path + "' loaded, but the tracker says: " + said;
    play->engine_ = &state.sound;
    return play;
}

std::vector<uint8_t> SongPlay::trackChannels() const {
    const bool speaker = !options_.asPlayer && options_.device == PlayDevice::Speaker;
    // The engine keeps the count's low 8 bits.
    const int count = options_.asPlayer ? playerSong_.channelCount : uint8_t(state_->song.channelCount);
    const int played = speaker ? std::min(count, 1) : std::min(count, sound::MAX_FM_CHANNELS);
    std::vector<uint8_t> channels;
    for (int t = 0; t < played; ++t) channels.push_back(static_cast<uint8_t>(speaker ? 0 : played - 1 - t));
    return channels;
}

void SongPlay::start() {
    if (options_.asPlayer) {
        player::startPlayer(*engine_, playerSong_);
        return;
    }
    const ProgramState& s = *state_;
    const uint32_t last = static_cast<uint32_t>(s.song.songLength - 1);
    const auto restart = static_cast<uint32_t>(s.song.restartPosition);
    const auto channels = static_cast<uint32_t>(s.song.channelCount);
    if (options_.device == PlayDevice::Speaker) {
        sound::startSpeakerReplay(*engine_, s.arena.patternBase, s.arena.songBase, options_.startPosition, channels,
                                  last, restart, s.song.timerDivisor);
    } else {
        sound::startFmReplay(*engine_, s.arena.patternBase, s.arena.songBase, options_.startPosition, channels, last,
                             restart, s.song.timerDivisor, options_.device == PlayDevice::Fm ? 1 : 0);
    }
}

void SongPlay::stop() {
    if (!options_.asPlayer && options_.device == PlayDevice::Speaker) {
        sound::stopSpeakerReplay(*engine_);
    } else {
        sound::stopFmReplay(*engine_);
    }
}

}  // namespace qv::tool
