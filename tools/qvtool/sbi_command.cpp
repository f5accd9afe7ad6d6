// qvtool sbi: one FM instrument of a song to or from an SBI instrument
// file, the two-operator format most FM editors and players read.

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "arena/flat_memory.h"
#include "platform/host/replacing_file.h"
#include "song/song_file.h"
#include "tools/qvtool/commands.h"
#include "tools/qvtool/input_files.h"
#include "tools/qvtool/options.h"
#include "tools/qvtool/song_play.h"
#include "tools/qvtool/text_output.h"

namespace qv::tool {

namespace {

constexpr std::string_view HELP = R"(usage: qvtool sbi export SONG.QVR N OUT.sbi [--arena-kb K]
       qvtool sbi import SONG.QVR N IN.sbi [--arena-kb K]

Moves instrument N (1 to 255) of a song file between the song and an SBI
instrument file: "SBI" and byte 1Ah, the name in 32 bytes, then the 16
bytes of the two operators' registers.

export  writes instrument N, which must be in the song (N at most its NB
        INSTR) and an FM voice, to OUT.sbi.
import  puts IN.sbi's voice and name into instrument N, makes it an FM
        voice, raises the song's NB INSTR to N where it is lower, and saves
        the song the way the tracker saves it.

The SBI's register bytes and the instrument's voice bytes:
  20h 23h  modulator, carrier: tremolo, vibrato, sustain, key scaling, multiple
  40h 43h  key-scale level, output level
  60h 63h  attack, decay
  80h 83h  sustain level, release
  E0h E3h  wave select
  C0h      feedback, connection
each kept as the byte it is, so export then import gives back the same
voice, and import then export the same 11 bytes.

What the song's voice cannot hold, or does not play:
  - the 5 bytes after the registers (where some editors keep a drum kind
    or a transposition) are not kept: export writes them as 0;
  - the name has 20 bytes in the song: a longer one is cut at import;
  - a song file keeps no name for its last instrument (instrument NB
    INSTR): a name imported there is not saved (the tool says so), and
    that instrument exports with an empty name;
  - the tracker's start leaves the chip's waveform-select enable off, so
    every voice plays sine waves whatever E0h and E3h say (they are kept
    and sent all the same); waveforms 4 to 7 and the C0h output bits of
    the four-operator chips mean nothing to this two-operator one;
  - the voice's second connection byte (voice byte 11, never sent to the
    chip) and its bytes past 12 are left as they were at import.

SONG must be a song file (.QVR, the current or the older variant) of at
most 32 MiB, IN.sbi an instrument file of at most 64 KiB (the first 47
bytes are read; the format's 52-byte files and the 51-byte ones that some
editors write are both taken). A song that the tracker only loads with a
warning (one that ends early) is not written back. A bad file gets a
one-line error, exit 1, and the song or OUT.sbi stays as it was: OUT.sbi
takes its name only when complete, and the song is saved as the tracker
saves it.

Options:
  --arena-kb K    the tracker's arena size (default 16384)
  -h, --help      this text
)";

constexpr std::string_view SBI_SIGNATURE = "SBI\x1A";
constexpr size_t SBI_NAME_OFFSET = 4;
constexpr size_t SBI_NAME_BYTES = 32;
constexpr size_t SBI_REGISTERS_OFFSET = SBI_NAME_OFFSET + SBI_NAME_BYTES;  // 24h
constexpr size_t SBI_REGISTER_BYTES = 16;
constexpr size_t SBI_FILE_BYTES = SBI_REGISTERS_OFFSET + SBI_REGISTER_BYTES;  // 52
constexpr size_t SBI_USED_BYTES = SBI_REGISTERS_OFFSET + 11;                 // 47: the padding may be missing
constexpr uint32_t MAX_SBI_INSTRUMENT = MAX_INSTRUMENTS - 1;  // a song file holds at most 255

// The voice byte for each of the SBI's register bytes, in file order.
constexpr std::array<VoiceByte, 11> SBI_VOICE_BYTES = {
    VOICE_MOD_20, VOICE_CAR_20, VOICE_MOD_40, VOICE_CAR_40, VOICE_MOD_60, VOICE_CAR_60,
    VOICE_MOD_80, VOICE_CAR_80, VOICE_MOD_E0, VOICE_CAR_E0, VOICE_C0,
};

struct Request {
    bool import = false;
    std::string song, sbi;
    uint32_t instrument = 0;
    PlayOptions options;
};

std::optional<int> parse(Arguments args, Request& r) {
    std::string action, number;
    OptionReader reader("sbi", HELP, OptionReader::Refusal::PointToHelp);
    reader.helpAnywhere = true;
    reader.number("--arena-kb", 80, 32'767, [&](uint32_t n) { r.options.arenaKb = static_cast<uint16_t>(n); })
        .positional({&action, &r.song, &number, &r.sbi}, "too many arguments");
    if (const auto exit = reader.read(args)) return exit;
    if (action.empty()) return reader.refuse("export or import?");
    if (action != "export" && action != "import") return reader.refuse("'" + action + "' is neither export nor import");
    r.import = action == "import";
    if (r.sbi.empty()) return reader.refuse("needs a song file, an instrument number and an instrument file");
    const auto n = parseDecimal(number, 1, MAX_SBI_INSTRUMENT);
    if (!n) return reader.refuse("the instrument number is 1 to 255, not '" + number + "'");
    r.instrument = *n;
    r.options.fmChip = false;  // nothing plays
    return std::nullopt;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "qvtool sbi: %s\n", message.c_str());
    return 1;
}

// The song on a fresh tracker, or null with the error.
std::unique_ptr<SongPlay> loadSong(const Request& r, std::string& error) {
    const auto kind = detectSongFileKind(r.song, error);
    if (!kind) return nullptr;
    if (kind != SongFileKind::Song && kind != SongFileKind::OldSong) {
        error = "'" + r.song + "' is a " + (kind == SongFileKind::Module ? "module" : "track file") +
                ": instruments live in song files";
        return nullptr;
    }
    return SongPlay::load(r.song, r.options, error);
}

int exportInstrument(const Request& r) {
    std::string error;
    auto song = loadSong(r, error);
    if (!song) return fail(error);
    if (!song->warning().empty()) std::fprintf(stderr, "qvtool sbi: %s\n", song->warning().c_str());
    ProgramState& state = *song->trackerState();
    const auto count = static_cast<uint32_t>(std::max<int>(state.song.instrumentCount, 0));
    if (r.instrument > count) {
        return fail("'" + r.song + "' has " + std::to_string(count) + " instrument" + (count == 1 ? "" : "s") +
                    ": there is no instrument " + std::to_string(r.instrument));
    }
    const uint32_t voice = state.songPlace().instrumentVoiceAddress(r.instrument);
    const auto kind = static_cast<uint8_t>(flatPeekByte(state.memory(), voice + VOICE_KIND));
    if (kind != FM_VOICE_KIND) {
        return fail("instrument " + std::to_string(r.instrument) + " of '" + r.song + "' is no FM voice (kind " +
                    std::to_string(kind) + ")");
    }

    std::array<uint8_t, SBI_FILE_BYTES> sbi{};
    std::copy(SBI_SIGNATURE.begin(), SBI_SIGNATURE.end(), sbi.begin());
    const uint32_t name = state.songPlace().instrumentNameAddress(r.instrument);
    for (uint32_t i = 0; i < NAME_BYTES; ++i) {
        const auto b = static_cast<uint8_t>(flatPeekByte(state.memory(), name + i));
        if (b == 0) break;
        sbi[SBI_NAME_OFFSET + i] = b;
    }
    for (size_t i = 0; i < SBI_VOICE_BYTES.size(); ++i) {
        sbi[SBI_REGISTERS_OFFSET + i] = static_cast<uint8_t>(flatPeekByte(state.memory(), voice + SBI_VOICE_BYTES[i]));
    }

    platform::ReplacingFile out{std::filesystem::path(r.sbi)};
    if (!out.ok() || !out.write(sbi.data(), sbi.size()) || !out.commit()) {
        return fail("cannot write '" + r.sbi + "': " + platform::fileErrorText(out.error()));
    }
    return 0;
}

int importInstrument(const Request& r) {
    // The instrument file first: a bad one stops everything before the
    // song is even read.
    const platform::InputFileRead read = platform::readInputFile(r.sbi, INSTRUMENT_INPUT);
    if (!read.bytes) return fail(read.error);
    const std::string_view sbi = *read.bytes;
    if (!sbi.starts_with(SBI_SIGNATURE)) {
        return fail("'" + r.sbi + "' is no SBI instrument file (it does not start with \"SBI\" and byte 1Ah)");
    }
    if (sbi.size() < SBI_USED_BYTES) {
        return fail("'" + r.sbi + "' ends early: " + std::to_string(sbi.size()) + " bytes, where the name and the " +
                    "11 register bytes take " + std::to_string(SBI_USED_BYTES));
    }

    std::string error;
    auto song = loadSong(r, error);
    if (!song) return fail(error);
    if (!song->warning().empty()) return fail(song->warning() + " (not written back)");
    ProgramState& state = *song->trackerState();
    const uint32_t voice = state.songPlace().instrumentVoiceAddress(r.instrument);
    flatPokeByte(state.memory(), voice + VOICE_KIND, FM_VOICE_KIND);
    for (size_t i = 0; i < SBI_VOICE_BYTES.size(); ++i) {
        flatPokeByte(state.memory(), voice + SBI_VOICE_BYTES[i], static_cast<uint8_t>(sbi[SBI_REGISTERS_OFFSET + i]));
    }
    // Up to the name's end or its 20th byte; the rest of the field zero.
    const std::string_view field = sbi.substr(SBI_NAME_OFFSET, SBI_NAME_BYTES);
    const std::string_view name = field.substr(0, std::min<size_t>(field.find('\0'), NAME_BYTES));
    const uint32_t nameAddress = state.songPlace().instrumentNameAddress(r.instrument);
    for (uint32_t i = 0; i < NAME_BYTES; ++i) {
        flatPokeByte(state.memory(), nameAddress + i, i < name.size() ? static_cast<uint8_t>(name[i]) : uint8_t{0});
    }
    if (state.song.instrumentCount < static_cast<int>(r.instrument)) {
        state.song.instrumentCount = static_cast<int16_t>(r.instrument);
    }
    if (state.song.instrumentCount == static_cast<int>(r.instrument) && !name.empty()) {
        std::fprintf(stderr,
                     "qvtool sbi: instrument %u is the song's last, and a song file keeps no name for its last "
                     "instrument: '%s' is not saved\n",
                     r.instrument, dosTextToUtf8(name).c_str());
    }

    state.statusMessage.clear();
    const std::string leaf = std::filesystem::path(r.song).filename().string();
    if (!saveSongFile(state, leaf)) {
        return fail("the tracker did not save '" + r.song + "': " + dosTextToUtf8(state.statusMessage));
    }
    return 0;
}

}  // namespace

int runSbiCommand(Arguments args) {
    Request r;
    if (const auto exit = parse(args, r)) return *exit;
    return r.import ? importInstrument(r) : exportInstrument(r);
}

}  // namespace qv::tool
