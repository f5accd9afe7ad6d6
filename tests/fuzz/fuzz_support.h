#pragma once
// What the loader fuzz targets share: each input becomes a file in a private
// temporary directory and is loaded on a tracker state with a small arena.
// Guard blocks are mapped directly below and above the arena, and the
// transfer buffer starts full of stale bytes, so that a write outside the
// arena or a stale byte reaching the song is seen by the checks afterwards.
//
// The machine and its state are built once per run: starting a tracker for
// every input would cost far more than the load under test. Before each
// input only what a load can reach is put back: the arena (all zero), the
// transfer buffer (stale), and the state's settings, editing state and
// texts, as a new state has them. The rest of conventional memory and the
// guards are write-protected on the host, so a stray write faults on the
// spot instead of being compared for afterwards.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/host/read_only_pages.h"
#include "platform/machine.h"
#include "state/program_state.h"

namespace qv::fuzz {

constexpr uint16_t ARENA_KB = 256;         // small, so that the pattern limits bite
constexpr uint32_t GUARD_BYTES = 0x10000;  // mapped above the arena; below it, up to the arena
constexpr uint8_t STALE_BYTE = 0xA5;       // what the transfer buffer holds before a load

[[noreturn]] void fail(const char* condition, const char* file, int line);

#define QV_FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) ::qv::fuzz::fail(#condition, __FILE__, __LINE__); \
    } while (0)

// True when every byte is zero.
bool allZero(std::span<const uint8_t> bytes);

// Read-only on the host for as long as it lives: the whole pages inside
// bytes. The ragged ends stay writable; untouched() compares them with what
// they held when the protection began.
class WriteProtected {
public:
    explicit WriteProtected(std::span<uint8_t> bytes);
    bool untouched() const;

private:
    std::span<uint8_t> bytes_;
    platform::ReadOnlyPages pages_;
    std::string head_, tail_;  // the bytes before and after the protected pages
};

class FuzzTracker {
public:
    // Writes input to a file named fileName and puts the state back to a new one.
    FuzzTracker(std::span<const uint8_t> input, const char* fileName);

    platform::Machine& machine;
    ProgramState& state;
    const std::string fileName;

    // The input byte at offset, or 0 past its end (a short file reads as zeros).
    uint8_t fileByte(size_t offset) const { return offset < input_.size() ? input_[offset] : 0; }
    size_t fileSize() const { return input_.size(); }

    uint8_t arenaByte(uint32_t offset) const { return arena_[offset]; }
    // True when every arena byte in [from, to) is zero.
    bool arenaZero(uint32_t from, uint32_t to) const;
    // True when arena bytes [at, at + count) equal the file's bytes from
    // `from`, zeros past its end.
    bool copiedFromFile(uint32_t at, size_t from, uint32_t count) const;
    std::span<const uint8_t> arena() const { return arena_; }

    // The guards are still zero, conventional memory outside the transfer
    // buffer is as start-up left it, and the loader closed every file.
    void checkNothingOutsideTheArena() const;

private:
    std::span<const uint8_t> input_;
    std::span<const uint8_t> arena_;
    int freeDescriptor_;
};

}  // namespace qv::fuzz
