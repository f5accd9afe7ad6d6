// qvtool dump: loads one file the way the tracker does, on a freshly
// started tracker state, and prints the song that results.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arena/arena.h"
#include "arena/flat_memory.h"
#include "platform/machine.h"
#include "state/program_state.h"
#include "shell/startup.h"
#include "song/loader_display.h"
#include "song/mod_import.h"
#include "song/song_file.h"
#include "song/song_image.h"
#include "song/track_file.h"
#include "tools/qvtool/commands.h"
#include "tools/qvtool/input_files.h"
#include "tools/qvtool/options.h"
#include "tools/qvtool/song_play.h"
#include "tools/qvtool/text_output.h"

namespace qv::tool {

namespace {

constexpr uint32_t DEFAULT_ARENA_KB = 16'384;
// The driver's free-memory figure is 16-bit and the tracker leaves 64 KB of it.
// The size is a signed 16-bit number of kilobytes, so 32,767 KB is the most.
constexpr uint32_t MAX_ARENA_KB = 0x7FFF;

constexpr std::string_view HELP = R"(usage: qvtool dump FILE [--json] [--arena-kb K]

Loads FILE with the tracker's own loader on a fresh start-up of the
tracker's state (an arena of K KB, default 16384; every song setting at its
start value; the song image empty) and prints the song that results, with
the settings as the loader leaves them.

The loader is chosen by the file's first bytes:
  "QVRXAN NC "   song file (kind "qvr")
  "QVRXA "       older song file (kind "qvr-old")
  "QVRX  "       track file (kind "trk"), loaded into track 0 of pattern 0
                 of an empty 4-channel song
  otherwise      Amiga module if the name ends in ".MOD", any case ("mod")

Without --json: a readable summary: the settings, the song name, the order
list, the instruments (number, kind, name) and the patterns, each cell as
the pattern editor shows it ("C-4 1 0 00": note, instrument, effect,
parameter).

With --json: one JSON object on one line:
  {"kind": "qvr" | "qvr-old" | "trk" | "mod",
   "accepted": true | false,       whether the loader took the file in
   "statusMessage": "...",         the status line afterwards; each byte is
                                   the character of the same code, so the
                                   degree sign (byte 248) is "\u00f8"
   "settings": {"channelCount", "patternCount", "maxPatterns", "songLength",
                "restartPosition", "instrumentCount", "timerDivisor",
                "headerSpareByte", "outputDevice", "fmVoiceSetting",
                "songPosition", "currentInstrument"},
   "header": "...",                the 16,660 header-area bytes, hex
   "patterns": "..."}              patternCount x channelCount x 256 bytes
                                   from the start of the pattern store, hex
                                   (for a track file: the track's 256 bytes)
Hex is two lower-case digits per byte.

Options:
  --json          print the JSON object instead of the summary
  --arena-kb K    arena size in KB, 80 to 32767 (default 16384)
  -h, --help      this text

Exit status: 0 when the file was loaded, also when the loader refused it
("accepted" says which); 1 for a missing, unreadable or empty file, one that
is not a regular file, one larger than FILE may be (at most 32 MiB), a file
of no known kind, or bad arguments (with a one-line message on stderr).
)";

using Kind = SongFileKind;

std::string_view kindName(Kind kind) {
    switch (kind) {
        case Kind::Song: return "qvr";
        case Kind::OldSong: return "qvr-old";
        case Kind::Track: return "trk";
        case Kind::Module: return "mod";
    }
    return "";
}

struct Options {
    std::string file;
    bool json = false;
    uint32_t arenaKb = DEFAULT_ARENA_KB;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "qvtool dump: %s\n", message.c_str());
    return 1;
}

// Returns an exit code when the arguments end the command (help or error).
std::optional<int> parseArguments(Arguments args, Options& options) {
    bool haveFile = false;
    OptionReader reader("dump", HELP, OptionReader::Refusal::Alone);
    reader.loneDashIsArgument = true;
    reader.unknownOption = [](std::string_view option) {
        return "unknown option '" + std::string(option) + "' (try 'qvtool dump --help')";
    };
    reader.flag("--json", options.json)
        .value(
            "--arena-kb",
            [&](OptionReader::Value value) -> OptionReader::Problem {
                if (!value) return "--arena-kb needs a number of KB";
                const auto kb = parseDecimal(*value, MIN_ARENA_KB, MAX_ARENA_KB);
                if (!kb) {
                    return "--arena-kb wants a whole number from " + std::to_string(MIN_ARENA_KB) + " to " +
                           std::to_string(MAX_ARENA_KB) + ", not '" + std::string(*value) + "'";
                }
                options.arenaKb = *kb;
                return std::nullopt;
            },
            /*joined=*/true)
        .positional([&](std::string_view arg) -> OptionReader::Problem {
            if (haveFile) return "one FILE only (try 'qvtool dump --help')";
            options.file = std::string(arg);
            haveFile = true;
            return std::nullopt;
        });
    if (const auto exit = reader.read(args)) return exit;
    if (!haveFile) return reader.refuse("no FILE given (try 'qvtool dump --help')");
    return std::nullopt;
}

std::vector<uint8_t> arenaBytes(ProgramState& state, uint32_t address, uint32_t count) {
    const auto span = state.memory().bytes(address, count);
    if (span.size() == count) return {span.begin(), span.end()};
    std::vector<uint8_t> out(count);
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(flatPeekByte(state.memory(), address + i));
    return out;
}

uint32_t patternStoreBytes(const ProgramState& state) {
    return state.songPlace().patternBytes() * uint32_t(uint16_t(state.song.patternCount));
}

// The bytes "patterns" stands for: the pattern store in use, or the loaded track.
std::vector<uint8_t> patternDumpBytes(ProgramState& state, Kind kind) {
    if (kind != Kind::Track) return arenaBytes(state, state.arena.patternBase, patternStoreBytes(state));
    std::vector<uint8_t> track;
    for (uint32_t row = 0; row < ROWS_PER_PATTERN; ++row) {
        const auto cell = arenaBytes(state, state.songPlace().cellAddress(0, row, 0), CELL_BYTES);
        track.insert(track.end(), cell.begin(), cell.end());
    }
    return track;
}

struct Setting {
    const char* name;
    long value;
};

std::vector<Setting> settingsOf(const ProgramState& state) {
    const SongSettings& s = state.song;
    return {
        {"channelCount", s.channelCount},
        {"patternCount", s.patternCount},
        {"maxPatterns", s.maxPatterns},
        {"songLength", s.songLength},
        {"restartPosition", s.restartPosition},
        {"instrumentCount", s.instrumentCount},
        {"timerDivisor", s.timerDivisor},
        {"headerSpareByte", s.headerSpareByte},
        {"outputDevice", deviceNumber(s.outputDevice)},
        {"fmVoiceSetting", s.fmVoiceSetting},
        {"songPosition", state.edit.songPosition},
        {"currentInstrument", state.edit.currentInstrument},
    };
}

void printJson(ProgramState& state, Kind kind, bool accepted) {
    std::string out = "{\"kind\":\"" + std::string(kindName(kind)) + "\",\"accepted\":";
    out += accepted ? "true" : "false";
    out += ",\"statusMessage\":" + jsonString(state.statusMessage) + ",\"settings\":{";
    bool first = true;
    for (const Setting& s : settingsOf(state)) {
        if (!first) out += ',';
        first = false;
        out += "\"" + std::string(s.name) + "\":" + std::to_string(s.value);
    }
    out += "},\"header\":\"";
    appendHex(out, arenaBytes(state, state.arena.songBase, SONG_HEADER_BYTES));
    out += "\",\"patterns\":\"";
    appendHex(out, patternDumpBytes(state, kind));
    out += "\"}\n";
    writeOutput(out);
}

// A name field: its bytes up to the first zero.
std::string nameAt(ProgramState& state, uint32_t address) {
    const auto bytes = arenaBytes(state, address, NAME_BYTES);
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return dosTextToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), size_t(end - bytes.begin())));
}

std::string voiceKindText(uint8_t kind) {
    if (kind == FM_VOICE_KIND) return "FM";
    if (kind == 0) return "none";
    return "kind " + std::to_string(kind);
}

void printRows(ProgramState& state, uint32_t pattern, uint32_t channels, std::string& out) {
    for (uint32_t row = 0; row < ROWS_PER_PATTERN; ++row) {
        char number[8];
        std::snprintf(number, sizeof number, "  %02u ", row);
        out += number;
        for (uint32_t channel = 0; channel < channels; ++channel) {
            out += "| " + cellText(readCell(state, pattern, row, channel)) + " ";
        }
        out += "|\n";
    }
}

void printSummary(ProgramState& state, Kind kind, bool accepted, const std::string& file) {
    std::string out;
    out += "file: " + file + "\n";
    out += "kind: " + std::string(kindName(kind)) + (accepted ? "" : " (refused by the loader)") + "\n";
    out += "status: \"" + dosTextToUtf8(state.statusMessage) + "\"\n";
    out += "settings:\n";
    for (const Setting& s : settingsOf(state)) out += "  " + std::string(s.name) + " " + std::to_string(s.value) + "\n";
    out += "song name: \"" + nameAt(state, state.songPlace().instrumentNameAddress(0)) + "\"\n";

    const uint32_t length = std::clamp<int>(state.song.songLength, 0, MAX_SONG_LENGTH);
    out += "order list (" + std::to_string(length) + " positions):";
    for (uint32_t position = 0; position < length; ++position) {
        out += (position % 16 == 0 ? "\n  " : " ");
        out += std::to_string(flatPeekByte(state.memory(), state.songPlace().orderEntryAddress(position)));
    }
    out += "\n";

    // The song's instruments, and any record past instrumentCount that holds
    // something (a module's sample names, say), marked as such.
    const uint32_t instruments = std::clamp<int>(state.song.instrumentCount, 0, MAX_INSTRUMENTS);
    out += "instruments (instrumentCount " + std::to_string(instruments) + "):\n";
    for (uint32_t k = 1; k <= MAX_INSTRUMENTS; ++k) {
        // The last instrument's name would lie on the pattern store: it has none.
        const uint32_t recordBytes = k < MAX_INSTRUMENTS ? INSTRUMENT_RECORD_BYTES : VOICE_BYTES;
        const auto record = arenaBytes(state, state.songPlace().instrumentVoiceAddress(k), recordBytes);
        const bool empty = std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0; });
        if (k > instruments && empty) continue;
        char number[8];
        std::snprintf(number, sizeof number, "  %02X ", k);
        out += number + voiceKindText(record[VOICE_KIND]);
        out += k < MAX_INSTRUMENTS ? " \"" + nameAt(state, state.songPlace().instrumentNameAddress(k)) + "\"" : " (no name)";
        out += k > instruments ? " (not in the song)\n" : "\n";
    }

    if (kind == Kind::Track) {
        out += "track (pattern 0, channel 0):\n";
        printRows(state, 0, 1, out);
    } else {
        const uint32_t channels = uint16_t(state.song.channelCount);
        for (uint32_t p = 0; p < uint32_t(uint16_t(state.song.patternCount)); ++p) {
            out += "pattern " + std::to_string(p) + ":\n";
            printRows(state, p, channels, out);
        }
    }
    writeOutput(out);
}

}  // namespace

int runDumpCommand(Arguments args) {
    Options options;
    if (const auto done = parseArguments(args, options)) return *done;

    const std::filesystem::path path(options.file);
    std::string error;
    const auto kind = detectSongFileKind(path, error);
    if (!kind) return fail(error);

    // The loaders see DOS names: the file's own directory becomes the
    // current one and the file is named by its leaf.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::string leaf = absolute.filename().string();
    // DOS would take '*' and '?' as wildcards and find nothing.
    if (ec || leaf.empty() || leaf.find_first_of("\\*?") != std::string::npos ||
        (leaf.size() >= 2 && leaf[1] == ':')) {
        return fail("cannot name '" + path.string() + "' to DOS (a name with '\\', '*', '?' or a drive-like ':')");
    }

    platform::Machine machine(
        platform::MachineConfig{.xms = {.freeKb = static_cast<uint16_t>(options.arenaKb + ARENA_RESERVE_KB)},
                                .startDirectory = absolute.parent_path().string()},
        std::make_unique<platform::RecordingTextScreen>());
    ProgramState state(machine);
    if (!startTrackerState(state)) return fail("the tracker's state did not start (arena not created)");

    bool accepted = false;
    switch (*kind) {
        case Kind::Song:
        case Kind::OldSong: accepted = loadSongFile(state, leaf); break;
        case Kind::Track:
            // An empty 4-channel song, as choosing an output device with FM VOICE 4 makes it.
            state.song.fmVoiceSetting = 4;
            state.song.channelCount = 4;
            computeMaxPatterns(state);
            state.edit.selectedTrack = 0;
            accepted = loadTrackFile(state, leaf);
            break;
        case Kind::Module: {
            QuietLoaderDisplay display;
            accepted = importModFile(state, leaf, display);
            break;
        }
    }

    if (options.json) {
        printJson(state, *kind, accepted);
    } else {
        printSummary(state, *kind, accepted, options.file);
    }
    return 0;
}

}  // namespace qv::tool
