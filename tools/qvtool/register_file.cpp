#include "tools/qvtool/register_file.h"

#include <algorithm>

#include "tools/qvtool/dro_file.h"
#include "tools/qvtool/vgm_file.h"

namespace qv::tool {

namespace {

bool startsWith(std::span<const uint8_t> bytes, std::string_view signature) {
    return bytes.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin(),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

constexpr std::string_view VGM_SIGNATURE = "Vgm ";
constexpr std::string_view DRO_SIGNATURE = "DBRAWOPL";
constexpr std::string_view GZIP_SIGNATURE = "\x1F\x8B";

}  // namespace

bool isRegisterFile(std::span<const uint8_t> bytes) {
    return startsWith(bytes, VGM_SIGNATURE) || startsWith(bytes, DRO_SIGNATURE) || startsWith(bytes, GZIP_SIGNATURE);
}

RegisterFileRead readRegisterFile(std::span<const uint8_t> bytes) {
    if (startsWith(bytes, VGM_SIGNATURE)) return readVgm(bytes);
    if (startsWith(bytes, DRO_SIGNATURE)) return readDro(bytes);
    if (startsWith(bytes, GZIP_SIGNATURE)) return {std::nullopt, "a gzip-compressed file (a .vgz?): unpack it first"};
    return {std::nullopt, "neither a VGM nor a DRO file"};
}

platform::RegisterStream registerStreamOf(const RegisterFile& file) {
    const uint64_t units = file.unitsPerSecond;
    auto sampleAt = [&](uint64_t t) {
        return t / units * platform::FM_SAMPLE_RATE + t % units * platform::FM_SAMPLE_RATE / units;
    };
    platform::RegisterStream stream;
    uint64_t made = 0;
    auto runTo = [&](uint64_t sample) {
        while (made < sample) {
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(sample - made, UINT32_MAX));
            stream.commands.push_back({.samples = n});
            made += n;
        }
    };
    for (const TimedWrite& w : file.writes) {
        runTo(sampleAt(w.time));
        stream.commands.push_back({.isWrite = true, .reg = w.reg, .value = w.value});
    }
    runTo(sampleAt(file.length));
    stream.totalSamples = made;
    return stream;
}

}  // namespace qv::tool
