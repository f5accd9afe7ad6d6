/*
 * Fills and clears the flat table that gives each port at most one device, and keeps the recording
 * device's log.
 */
#include "platform/port_bus.h"

namespace qv::platform {

PortBus::PortBus(Clock& clock) : clock_(clock), slots_(0x10000) {}

void PortBus::attach(uint16_t first, uint16_t last, PortDevice& device, bool quiet) {
    // The counter is 32 bits wide because a 16-bit one would wrap and never pass last = FFFFh.
    for (uint32_t p = first; p <= last; ++p) slots_[p] = {&device, quiet};
}

void PortBus::detach(PortDevice& device) {
    for (Slot& slot : slots_) {
        if (slot.device == &device) slot = {};
    }
}

uint8_t RecordingPortDevice::in(uint16_t port, uint64_t time) {
    uint8_t value = 0xFF;
    for (const auto& [p, v] : readValues_) {
        // No break: the value set last for a port wins.
        if (p == port) value = v;
    }
    accesses.push_back({time, port, value, false});
    return value;
}

void RecordingPortDevice::out(uint16_t port, uint8_t value, uint64_t time) {
    accesses.push_back({time, port, value, true});
}

void RecordingPortDevice::setReadValue(uint16_t port, uint8_t value) {
    readValues_.emplace_back(port, value);
}

}  // namespace qv::platform
