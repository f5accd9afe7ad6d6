#include "tools/qvtool/register_log.h"

#include "arena/flat_memory.h"
#include "layout/song_layout.h"
#include "platform/machine.h"
#include "tools/qvtool/song_play.h"

namespace qv::tool {

uint64_t logOrigin(const platform::Machine& machine) {
    return machine.clock.now() / platform::CLOCKS_PER_FM_SAMPLE * platform::CLOCKS_PER_FM_SAMPLE;
}

RegisterLog recordRegisterLog(SongPlay& play, uint32_t passes) {
    platform::Machine& machine = play.machine();
    const sound::ReplayState& replay = play.engine().replay;
    RegisterLog log;
    const uint64_t origin = logOrigin(machine);
    uint8_t address = 0;
    machine.ports.observer = [&](uint16_t port, uint8_t value, bool isWrite, uint64_t time) {
        if (!isWrite) return;
        if (port == platform::port::FM_ADDRESS) address = value;
        if (port == platform::port::FM_DATA) log.writes.push_back({time - origin, address, value});
    };
    play.start();

    constexpr uint64_t LIMIT = LOG_PASS_LIMIT_SECONDS * LOG_CLOCKS_PER_SECOND;
    LoopWatch watch;
    uint64_t passStart = 0;
    for (;;) {
        const uint64_t rise = machine.timer.nextRise(0, machine.clock.now());
        const uint64_t at = rise == UINT64_MAX ? UINT64_MAX : rise - origin;
        if (at >= passStart + LIMIT) {
            log.end = passStart + LIMIT;
            log.loopStart.reset();
            log.ending = "no loop within " + std::to_string(LOG_PASS_LIMIT_SECONDS / 60) +
                         " minutes of a pass: stopped at the limit, without a loop point";
            break;
        }
        // Checked before each tick that steps a row, as render checks.
        if (replay.tick == 0 && watch.comesBack(replay, at)) {
            ++log.passes;
            passStart = at;
            if (log.passes == passes) {
                log.end = at;
                log.loopStart = watch.loopStart();
                log.ending = "stopped at the loop (" + watch.cameBack() + ")";
                if (!log.loopStart) log.ending += ", a row not played before: no loop point";
                break;
            }
        }
        machine.runUntil(rise);
    }
    machine.ports.observer = nullptr;
    play.stop();
    // A tick's writes come after its start; none of the next pass's stay.
    std::erase_if(log.writes, [&](const TimedWrite& w) { return w.time >= log.end; });
    return log;
}

std::string playedSongName(SongPlay& play) {
    const uint32_t at = play.engine().replay.songHeader + SONG_NAME_OFFSET;
    std::string name;
    for (uint32_t i = 0; i < NAME_BYTES; ++i) {
        const auto byte = static_cast<uint8_t>(flatPeekByte(play.machine().memory, at + i));
        if (byte == 0) break;
        name += static_cast<char>(byte);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace qv::tool
