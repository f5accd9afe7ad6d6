#pragma once
// Input files of the command-line tools: each must be a regular file of a
// size its kind can have. Looking never blocks (a FIFO without a writer is
// refused, not waited on) and reading never takes more than the limit, so
// /dev/zero, a pipe or a huge sparse file get a one-line refusal instead of
// all memory or a hang. Messages are plain words with the name in quotes:
//   cannot open 'X': no such file
//   cannot open 'X': permission denied
//   cannot read 'X': not a regular file (a directory)
//   cannot read 'X': too large (N bytes; a drive script has at most 1 MiB)
//   cannot read 'X': the file is empty

#include <cstdint>
#include <optional>
#include <string>

namespace qv::platform {

// What a kind of input file is called in a message, and its largest size.
struct InputKind {
    const char* name;  // "a drive script"
    uint64_t maxBytes;
};

// "" when `path` is a regular, non-empty file of at most kind.maxBytes whose
// first byte can be read; otherwise the message. Reads one byte at most.
std::string checkInputFile(const std::string& path, const InputKind& kind);

struct InputFileRead {
    std::optional<std::string> bytes;  // the whole file, when it passed
    std::string error;                 // the message otherwise
};
// The whole file, under the same rules; a file that grows past the limit
// while it is read is refused too.
InputFileRead readInputFile(const std::string& path, const InputKind& kind);

// A host error number in the words the tools use: "no such file",
// "permission denied", "disk full", ...
std::string fileErrorText(int error);

// A byte count as a person reads it: "32 MiB", "64 KiB", "100 bytes".
std::string byteSizeText(uint64_t bytes);

}  // namespace qv::platform
