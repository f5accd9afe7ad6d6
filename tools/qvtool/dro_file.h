#pragma once
// DRO files (the raw OPL capture format, version 2.0) of the FM writes for
// one OPL2: a code map of the registers written, each write a code and a
// value, the delays between them in milliseconds.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/qvtool/register_file.h"
#include "tools/qvtool/register_log.h"

namespace qv::tool {

inline constexpr uint32_t DRO_RATE = 1'000;

// The whole file; none when the log will not fit the format (more than 126
// registers for its code map, or counts past 32 bits), with `error` set.
std::optional<std::vector<uint8_t>> droFile(const RegisterLog& log, std::string& error);

// A version 2.0 (or older 0.1) file's writes to its first chip.
RegisterFileRead readDro(std::span<const uint8_t> bytes);

}  // namespace qv::tool
