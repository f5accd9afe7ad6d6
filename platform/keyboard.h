#pragma once
// The BIOS keyboard buffer: 16 keys, each a two-byte code (ASCII in the low
// byte, scan code in the high byte; extended keys have ASCII 0). Host input
// back ends push into it; the program reads from it.

#include <array>
#include <cstdint>
#include <optional>

namespace qv::platform {

class KeyboardBuffer {
public:
    static constexpr size_t CAPACITY = 16;

    // False when the buffer is full (the BIOS beeps and drops the key).
    bool push(uint16_t key);
    bool available() const { return count_ > 0; }
    std::optional<uint16_t> peek() const;
    std::optional<uint16_t> pop();
    void clear() { head_ = count_ = 0; }

private:
    std::array<uint16_t, CAPACITY> keys_{};
    size_t head_ = 0;
    size_t count_ = 0;
};

}  // namespace qv::platform
