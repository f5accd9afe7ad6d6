#pragma once
// The kinds of file qvtool reads, with the largest size each may have. The
// limits sit well above anything real: the largest song (32 channels, 256
// patterns) is about 2 MiB, the largest module about 5 MiB, and the most
// QVPLAY ever reads of a song about 16 MiB; streams and scripts are text.

#include "platform/host/input_file.h"

namespace qv::tool {

inline constexpr uint64_t MIB = 1024 * 1024;

inline constexpr platform::InputKind SONG_INPUT{"a song, track or module file", 32 * MIB};
inline constexpr platform::InputKind STREAM_INPUT{"a register stream", 64 * MIB};
inline constexpr platform::InputKind SCRIPT_INPUT{"a drive script", 1 * MIB};
// An SBI file has 52 bytes; the limit only keeps anything else out.
inline constexpr platform::InputKind INSTRUMENT_INPUT{"an instrument file", 64 * 1024};

}  // namespace qv::tool
