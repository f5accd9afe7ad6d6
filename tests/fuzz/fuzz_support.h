#pragma once
// What the fuzz targets share: each input becomes a file in a private
// temporary directory and is loaded on a fresh tracker state with a small
// arena. Guard blocks are mapped directly below and above the arena, and the
// transfer buffer starts full of stale bytes, so that a write outside the
// arena or a stale byte reaching the song is seen by the checks afterwards.
//
// The machine itself is built once per run: allocating and faulting in its
// megabytes for every input would cost far more than the load under test.
// Before each input its memory is put back to what start-up left (the arena
// all zero, conventional memory as it was), and the state is a new one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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

class FuzzTracker {
public:
    // Writes input to a file named fileName and starts a fresh state.
    FuzzTracker(std::span<const uint8_t> input, const char* fileName);

    platform::Machine& machine;
    ProgramState state;
    const std::string fileName;

    // The input byte at offset, or 0 past its end (a short file reads as zeros).
    uint8_t fileByte(size_t offset) const { return offset < input_.size() ? input_[offset] : 0; }
    size_t fileSize() const { return input_.size(); }

    uint8_t arenaByte(uint32_t offset) const { return arena_[offset]; }
    // True when every arena byte in [from, to) is zero.
    bool arenaZero(uint32_t from, uint32_t to) const;

    // The guards are still zero, conventional memory outside the transfer
    // buffer is as start-up left it, and the loader closed every file.
    void checkNothingOutsideTheArena() const;

private:
    std::span<const uint8_t> input_;
    std::span<const uint8_t> arena_;
    size_t openDescriptors_;
};

}  // namespace qv::fuzz
