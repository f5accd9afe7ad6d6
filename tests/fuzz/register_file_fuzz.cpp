// The VGM and DRO files, both ways.
//
// Bytes that start as either format are read as `qvtool opl` reads them:
// taken, or refused in one line; what is taken keeps its writes in time
// order inside its length, has its loop point among them, and becomes a
// stream for our chip exactly as long as the file says.
//
// Other bytes are a register log (writes a few clocks to a second apart,
// and maybe a loop point) that is written as a VGM and a DRO file and read
// back: every write, the length and (in the VGM) the loop come back as the
// log had them, in the file's units.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "tools/qvtool/dro_file.h"
#include "tools/qvtool/register_file.h"
#include "tools/qvtool/vgm_file.h"

using namespace qv;
using namespace qv::tool;

namespace {

void checkOneLine(const std::string& error) {
    QV_FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
}

void checkTaken(const RegisterFile& f) {
    QV_FUZZ_CHECK(f.unitsPerSecond == VGM_RATE || f.unitsPerSecond == DRO_RATE);
    uint64_t last = 0;
    for (const TimedWrite& w : f.writes) {
        QV_FUZZ_CHECK(w.time >= last && w.time <= f.length);
        last = w.time;
    }
    QV_FUZZ_CHECK(f.loopWrite <= f.writes.size());
    if (f.loopStart) {
        QV_FUZZ_CHECK(*f.loopStart <= f.length);
        QV_FUZZ_CHECK(f.loopWrite == f.writes.size() || f.writes[f.loopWrite].time >= *f.loopStart);
        QV_FUZZ_CHECK(f.loopWrite == 0 || f.writes[f.loopWrite - 1].time <= *f.loopStart);
    }
    const platform::RegisterStream stream = registerStreamOf(f);
    const uint64_t units = f.unitsPerSecond;
    const uint64_t samples = f.length / units * platform::FM_SAMPLE_RATE + f.length % units * platform::FM_SAMPLE_RATE / units;
    QV_FUZZ_CHECK(stream.totalSamples == samples);
    const auto writes = std::count_if(stream.commands.begin(), stream.commands.end(), [](const auto& c) { return c.isWrite; });
    QV_FUZZ_CHECK(size_t(writes) == f.writes.size());
}

// A log from bytes: each write takes three (a gap, a register, a value);
// the gap byte g is g^3 clocks (up to about 14 seconds), so both formats'
// short and long waits come up. The first byte picks the loop write.
RegisterLog logOf(std::span<const uint8_t> bytes) {
    RegisterLog log;
    uint64_t time = 0;
    for (size_t i = 1; i + 3 <= bytes.size(); i += 3) {
        const uint64_t gap = bytes[i];
        time += gap * gap * gap;
        log.writes.push_back({time, bytes[i + 1], bytes[i + 2]});
    }
    log.end = time + (bytes.empty() ? 0 : bytes[0]) * 1'000;
    if (!bytes.empty() && bytes[0] % 2 == 1 && !log.writes.empty()) {
        log.loopStart = log.writes[size_t(bytes[0] / 2) % log.writes.size()].time;
    }
    return log;
}

void checkReadBack(const RegisterLog& log, const RegisterFileRead& read, uint32_t units) {
    QV_FUZZ_CHECK(read.file.has_value());
    const RegisterFile& f = *read.file;
    checkTaken(f);
    QV_FUZZ_CHECK(f.writes.size() == log.writes.size());
    for (size_t i = 0; i < f.writes.size(); ++i) {
        const TimedWrite& w = log.writes[i];
        QV_FUZZ_CHECK(f.writes[i] == (TimedWrite{logTimeIn(w.time, units), w.reg, w.value}));
    }
    QV_FUZZ_CHECK(f.length == logTimeIn(log.end, units));
    // Only a VGM file has a loop point.
    if (units == VGM_RATE) {
        QV_FUZZ_CHECK(f.loopStart.has_value() == log.loopStart.has_value());
        if (log.loopStart) QV_FUZZ_CHECK(*f.loopStart == logTimeIn(*log.loopStart, units));
    } else {
        QV_FUZZ_CHECK(!f.loopStart);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (isRegisterFile(bytes)) {
        const RegisterFileRead read = readRegisterFile(bytes);
        if (read.file) {
            checkTaken(*read.file);
        } else {
            checkOneLine(read.error);
        }
        return 0;
    }

    const RegisterLog log = logOf(bytes);
    std::string error;
    const auto vgm = vgmFile(log, "FUZZ", error);
    QV_FUZZ_CHECK(vgm.has_value());
    checkReadBack(log, readRegisterFile(*vgm), VGM_RATE);

    std::vector<uint8_t> registers;
    for (const TimedWrite& w : log.writes) registers.push_back(w.reg);
    std::sort(registers.begin(), registers.end());
    const size_t distinct = size_t(std::unique(registers.begin(), registers.end()) - registers.begin());
    const auto dro = droFile(log, error);
    // The code map holds 126 registers; a log that writes more is refused.
    QV_FUZZ_CHECK(dro.has_value() == (distinct <= 126));
    if (dro) {
        checkReadBack(log, readRegisterFile(*dro), DRO_RATE);
    } else {
        checkOneLine(error);
    }
    return 0;
}
