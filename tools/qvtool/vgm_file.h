#pragma once
// VGM files (version 1.51) of the FM writes: one YM3812 write command per
// register write, waits in 44,100ths of a second, the loop point, and a GD3
// tag with the song's name as its title.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qvtool/register_file.h"
#include "tools/qvtool/register_log.h"

namespace qv::tool {

inline constexpr uint32_t VGM_RATE = 44'100;
inline constexpr uint32_t VGM_YM3812_CLOCK = 3'579'545;

// The whole file; none when it would be too long for the format's 32-bit
// counts (about 27 hours), with `error` set.
std::optional<std::vector<uint8_t>> vgmFile(const RegisterLog& log, std::string_view titleCp437, std::string& error);

// The first YM3812's writes of any VGM file; other chips' commands are
// skipped by their lengths.
RegisterFileRead readVgm(std::span<const uint8_t> bytes);

}  // namespace qv::tool
