#pragma once
// The interrupt controller (ports 0x20/0x21) and the real-mode vector table.
// Only line 0, the system timer, is wired: a rising timer output latches one
// request; it is taken when the line is unmasked, nothing is in service and
// the processor has interrupts enabled, and it stays in service until an
// end-of-interrupt. Requests that come while one is latched are lost, as on
// the real part.
//
// Vectors are far addresses in memory at 0000:4n. Handlers are host
// functions registered under far addresses of their own, so a program can
// save a vector, install its handler and put the old one back exactly.

#include <cstdint>

#include "platform/pc.h"
#include <functional>
#include <vector>

#include "platform/memory.h"
#include "platform/port_bus.h"

namespace qv::platform {

class InterruptController : public PortDevice {
public:
    static constexpr uint8_t END_OF_INTERRUPT = 0x20;

    void attach(PortBus& bus) { bus.attach(port::PIC_COMMAND, port::PIC_MASK, *this); }

    uint8_t in(uint16_t port, uint64_t time) override;
    void out(uint16_t port, uint8_t value, uint64_t time) override;

    uint8_t mask() const { return mask_; }
    void request(int line) { requested_ |= static_cast<uint8_t>(1u << line); }
    // The line to take now, or -1.
    int pending() const;
    void acknowledge(int line);
    bool inService(int line) const { return (inService_ >> line) & 1; }

private:
    // The BIOS leaves the timer, keyboard, cascade and disk lines open.
    uint8_t mask_ = 0xB8;
    uint8_t requested_ = 0;
    uint8_t inService_ = 0;
};

using FarAddress = uint32_t;  // segment << 16 | offset

class InterruptVectors {
public:
    explicit InterruptVectors(Memory& memory) : memory_(memory) {}

    FarAddress get(uint8_t vector) const;
    void set(uint8_t vector, FarAddress address);

    // A far address that runs `handler` when an interrupt reaches it (one
    // given up before may be given again; std::length_error when all 4,095
    // are live).
    FarAddress registerHandler(std::function<void()> handler);
    // Runs the handler at `address`; false when no handler lives there (the
    // processor would run whatever bytes are there; we do nothing).
    bool call(FarAddress address) const;
    // The address stops running anything (its owner is gone).
    void unregisterHandler(FarAddress address);

private:
    static constexpr uint16_t HANDLER_SEGMENT = 0xF800;
    static constexpr size_t MAX_HANDLERS = 0xFFFF / 16;  // offsets 16 apart, never 0
    Memory& memory_;
    std::vector<std::function<void()>> handlers_;
};

}  // namespace qv::platform
