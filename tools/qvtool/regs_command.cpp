// qvtool regs: the hardware write log of a play, one line per write.

#include <cstdio>
#include <string>

#include "tools/qvtool/commands.h"
#include "tools/qvtool/options.h"
#include "tools/qvtool/register_log.h"
#include "tools/qvtool/song_play.h"
#include "tools/qvtool/text_output.h"

namespace qv::tool {

namespace {

constexpr const char* USAGE =
    "usage: qvtool regs SONG.QVR [--ticks N] [--device fm|fm-wait|speaker] [--start P] [--player]\n"
    "                   [--clock] [--arena-kb K]\n"
    "Loads the song on a freshly started tracker, starts the engine as PLAY does (or as\n"
    "QVPLAY does with --player), runs N timer ticks (default 1000) and stops it. Prints one\n"
    "line per hardware write: TICK REG VALUE (FM devices) or TICK PORT VALUE (speaker: ports\n"
    "42, 43 for channel 2, and 61). TICK is 0 for the start, k for the k-th tick, N+1 for\n"
    "the stop.\n"
    "  --clock           TICK CLOCK REG VALUE: CLOCK is when the data byte reached the port,\n"
    "                    in timer clocks (1,193,182 a second) from the start of the FM\n"
    "                    sample period in which play started; the chip makes one sample\n"
    "                    every 24 clocks, sample k (k from 0, as in render's files) starting\n"
    "                    at clock 24k, so a write at clock C falls in sample C / 24, C mod 24\n"
    "                    clocks into it (for the speaker: TICK CLOCK PORT VALUE)\n"
    "  --device fm       FM chip without register waits (devices 4-6), the default\n"
    "  --device fm-wait  FM chip with the waits (devices 2-3)\n"
    "  --device speaker  the PC speaker\n"
    "SONG must be a regular file of at most 32 MiB. What the tracker's status line says of a\n"
    "song it loads anyway (one that ends early, say) is repeated on stderr as a warning.\n";

}  // namespace

int runRegsCommand(Arguments args) {
    PlayOptions options;
    options.fmChip = false;  // the log is the point; nobody listens
    uint64_t ticks = 1'000;
    bool clock = false;
    std::string file;
    OptionReader reader("regs", USAGE, OptionReader::Refusal::WithHelp);
    reader.flag("--player", options.asPlayer)
        .flag("--clock", clock)
        .number("--ticks", 0, 100'000'000, [&](uint32_t n) { ticks = n; })
        .positional({&file}, "one song file only");
    PlayOptionsGiven given;
    readPlayOptions(reader, options, given, true);
    if (const auto exit = reader.read(args)) return *exit;
    if (file.empty()) return reader.refuse("no song file given");

    std::string error;
    auto play = SongPlay::load(file, options, error);
    if (!play) {
        std::fprintf(stderr, "qvtool regs: %s\n", error.c_str());
        return 1;
    }
    if (!play->warning().empty()) std::fprintf(stderr, "qvtool regs: %s\n", play->warning().c_str());
    platform::Machine& machine = play->machine();
    sound::SoundEngine& engine = play->engine();
    const bool speaker = !options.asPlayer && options.device == PlayDevice::Speaker;

    std::string log;
    uint64_t label = 0;
    bool stopping = false;
    uint8_t address = 0;
    const uint64_t firstTick = engine.ticksRun;
    const uint64_t origin = logOrigin(machine);
    machine.ports.observer = [&](uint16_t port, uint8_t value, bool isWrite, uint64_t time) {
        if (!isWrite) return;
        label = stopping ? ticks + 1 : engine.ticksRun - firstTick;
        uint8_t shownAs = 0;
        if (speaker) {
            const bool shown = port == 0x42 || port == 0x61 || (port == 0x43 && value >> 6 == 2);
            if (!shown) return;
            shownAs = static_cast<uint8_t>(port);
        } else {
            if (port == 0x388) address = value;
            if (port != 0x389) return;
            shownAs = address;
        }
        char line[64];
        if (clock) {
            std::snprintf(line, sizeof line, "%llu %llu %02X %02X\n", static_cast<unsigned long long>(label),
                          static_cast<unsigned long long>(time - origin), shownAs, value);
        } else {
            std::snprintf(line, sizeof line, "%llu %02X %02X\n", static_cast<unsigned long long>(label), shownAs, value);
        }
        log += line;
        if (log.size() > (1u << 16)) {
            writeOutput(log);
            log.clear();
        }
    };

    machine.limitTimerInterrupts(machine.timerInterrupts() + ticks);
    play->start();
    while (engine.ticksRun - firstTick < ticks) {
        machine.runUntil(machine.timer.nextRise(0, machine.clock.now()));
    }
    stopping = true;
    play->stop();
    machine.ports.observer = nullptr;
    writeOutput(log);
    return 0;
}

}  // namespace qv::tool
