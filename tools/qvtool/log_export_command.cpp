// qvtool vgm and qvtool dro: a song's FM register writes, as the engine
// makes them in the run `render` makes, written as a VGM or DRO file.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/input_file.h"
#include "platform/host/replacing_file.h"
#include "tools/qvtool/commands.h"
#include "tools/qvtool/dro_file.h"
#include "tools/qvtool/options.h"
#include "tools/qvtool/register_log.h"
#include "tools/qvtool/song_play.h"
#include "tools/qvtool/vgm_file.h"

namespace qv::tool {

namespace {

constexpr uint32_t MAX_LOOPS = 100;

constexpr const char* VGM_ABOUT =
    "usage: qvtool vgm SONG.QVR OUT.vgm [--loops N] [--player] [--device fm|fm-wait] [--start P]\n"
    "                  [--arena-kb K]\n"
    "Loads the song on a freshly started tracker, starts it as PLAY does (or as QVPLAY does\n"
    "with --player) and writes its FM register writes as a VGM file (version 1.51) for a\n"
    "YM3812 at 3,579,545 Hz: one write command per register write, in the order and at the\n"
    "time the engine made it, the waits in 44,100ths of a second counted from the chip's\n"
    "49,716 samples a second (the rate of render's files), each rounded down with the rest\n"
    "carried, so the file lasts as long as render's file of the same play to the sample.\n"
    "The file ends where the song loops, as render stops: where play comes back to a\n"
    "position and row it has played (a wrap to the restart position, a jump back). Its loop\n"
    "point is where that row first played, so a player that loops plays on seamlessly. A\n"
    "song that does not come back within 10 minutes ends there without a loop point, as does\n"
    "one that comes back to a row it never played (a start further on, then a wrap). The\n"
    "GD3 tag gives the song's name as the title; its other fields are empty.\n"
    "  --loops N         N passes (1 to 100, default 1): the file ends where play comes\n"
    "                    back for the N-th time; the loop point stays where the loop first\n"
    "                    began, so the file holds the loop N times\n";

constexpr const char* DRO_ABOUT =
    "usage: qvtool dro SONG.QVR OUT.dro [--loops N] [--player] [--device fm|fm-wait] [--start P]\n"
    "                  [--arena-kb K]\n"
    "Loads the song on a freshly started tracker, starts it as PLAY does (or as QVPLAY does\n"
    "with --player) and writes its FM register writes as a DRO file (version 2.0, for one\n"
    "OPL2), the raw OPL capture format PC emulators write: a code map of the registers the\n"
    "song writes, one pair per write in the order the engine made them, and delays in\n"
    "milliseconds counted from the chip's 49,716 samples a second (the rate of render's\n"
    "files), each rounded down with the rest carried, so that they add up to the length of\n"
    "the play; writes within one millisecond share it. A delay of up to 256 ms is one short\n"
    "delay code, a longer one long delay codes (256 ms each) and then a short one. The file\n"
    "ends where the song loops, as render stops (where play comes back to a position and row\n"
    "it has played), or after 10 minutes; DRO files have no loop point.\n"
    "  --loops N         N passes (1 to 100, default 1): the file ends where play comes\n"
    "                    back for the N-th time\n";

// The options both formats share, and what they say of their files.
constexpr const char* PLAY_OPTIONS =
    "  --device fm       FM chip without register waits (devices 4-6), the default\n"
    "  --device fm-wait  FM chip with the waits (devices 2-3): the same writes, later\n"
    "  --start P         start at order-list position P (default 0)\n"
    "  --player          play as QVPLAY: speed 4, position 0\n"
    "  --arena-kb K      the tracker's arena size (default 16384)\n"
    "SONG must be a regular file of at most 32 MiB. What the tracker's status line says of a\n"
    "song it loads anyway (one that ends early, say) is repeated on stderr as a warning.\n"
    "OUT takes its name only when complete: a failed write leaves any old OUT as it was.\n";

enum class Format { Vgm, Dro };

struct Settings {
    PlayOptions options;
    uint32_t loops = 1;
    std::string song;
    std::string output;
    PlayOptionsGiven given;
};

std::optional<int> parse(const char* command, const char* usage, Arguments args, Settings& s) {
    s.options.fmChip = false;  // the writes are the point; nobody listens
    OptionReader reader(command, usage, OptionReader::Refusal::WithHelp);
    reader.flag("--player", s.options.asPlayer)
        .number("--loops", 1, MAX_LOOPS, [&](uint32_t n) { s.loops = n; })
        .positional({&s.song, &s.output}, "one song and one output file only");
    readPlayOptions(reader, s.options, s.given, false);
    if (const auto exit = reader.read(args)) return exit;
    if (s.song.empty()) return reader.refuse("no song file given");
    if (s.output.empty()) return reader.refuse("no output file given");
    if (s.options.asPlayer && s.given.start) return reader.refuse("--player starts at position 0: --start does not apply");
    return std::nullopt;
}

// Writes `bytes` as `path` only once they are all on the disk.
std::string writeWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    platform::ReplacingFile file{std::filesystem::path(path)};
    if (!file.ok() || !file.write(bytes.data(), bytes.size()) || !file.commit()) {
        return "cannot write '" + path + "': " + platform::fileErrorText(file.error());
    }
    return "";
}

int run(Format format, Arguments args) {
    const char* command = format == Format::Vgm ? "vgm" : "dro";
    Settings s;
    const std::string usage = std::string(format == Format::Vgm ? VGM_ABOUT : DRO_ABOUT) + PLAY_OPTIONS;
    if (const auto exit = parse(command, usage.c_str(), args, s)) return *exit;
    auto fail = [&](const std::string& message) {
        std::fprintf(stderr, "qvtool %s: %s\n", command, message.c_str());
        return 1;
    };

    std::string error;
    auto play = SongPlay::load(s.song, s.options, error);
    if (!play) return fail(error);
    if (!play->warning().empty()) std::fprintf(stderr, "qvtool %s: %s\n", command, play->warning().c_str());
    const RegisterLog log = recordRegisterLog(*play, s.loops);
    const std::optional<std::vector<uint8_t>> bytes =
        format == Format::Vgm ? vgmFile(log, playedSongName(*play), error) : droFile(log, error);
    if (!bytes) return fail(error);
    if (const std::string problem = writeWhole(s.output, *bytes); !problem.empty()) return fail(problem);

    const double seconds = double(log.end) / double(LOG_CLOCKS_PER_SECOND);
    std::string what;
    if (format == Format::Vgm) {
        what = std::to_string(logTimeIn(log.end, VGM_RATE)) + " samples at 44100 Hz";
        if (log.loopStart) {
            what += ", looping from " + std::to_string(logTimeIn(*log.loopStart, VGM_RATE));
        }
    } else {
        what = std::to_string(logTimeIn(log.end, DRO_RATE)) + " ms";
    }
    std::printf("%s: %.3f s, %zu register writes, %s; %s\n", s.output.c_str(), seconds, log.writes.size(),
                what.c_str(), log.ending.c_str());
    return 0;
}

}  // namespace

int runVgmCommand(Arguments args) { return run(Format::Vgm, args); }
int runDroCommand(Arguments args) { return run(Format::Dro, args); }

}  // namespace qv::tool
