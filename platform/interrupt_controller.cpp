#include "platform/interrupt_controller.h"

#include <algorithm>
#include <stdexcept>

namespace qv::platform {

uint8_t InterruptController::in(uint16_t port, uint64_t) {
    return port == port::PIC_MASK ? mask_ : requested_;
}

void InterruptController::out(uint16_t port, uint8_t value, uint64_t) {
    if (port == port::PIC_MASK) {
        mask_ = value;
        return;
    }
    if (value == END_OF_INTERRUPT) {
        // Non-specific: ends the highest-priority line in service.
        for (int line = 0; line < 8; ++line) {
            if (inService(line)) {
                inService_ &= static_cast<uint8_t>(~(1u << line));
                break;
            }
        }
    }
}

int InterruptController::pending() const {
    for (int line = 0; line < 8; ++line) {
        if (inService(line)) return -1;  // lower priorities wait, equal ones too
        if ((requested_ >> line & 1) && !(mask_ >> line & 1)) return line;
    }
    return -1;
}

void InterruptController::acknowledge(int line) {
    requested_ &= static_cast<uint8_t>(~(1u << line));
    inService_ |= static_cast<uint8_t>(1u << line);
}

FarAddress InterruptVectors::get(uint8_t vector) const {
    const uint32_t at = uint32_t{vector} * 4;
    const uint16_t offset = static_cast<uint16_t>(memory_.read8(at) | memory_.read8(at + 1) << 8);
    const uint16_t segment = static_cast<uint16_t>(memory_.read8(at + 2) | memory_.read8(at + 3) << 8);
    return FarAddress{segment} << 16 | offset;
}

void InterruptVectors::set(uint8_t vector, FarAddress address) {
    const uint32_t at = uint32_t{vector} * 4;
    for (uint32_t i = 0; i < 4; ++i) {
        // Offset low, offset high, segment low, segment high.
        const uint32_t shift = i < 2 ? 8 * i : 16 + 8 * (i - 2);
        memory_.write8(at + i, static_cast<uint8_t>(address >> shift));
    }
}

FarAddress InterruptVectors::registerHandler(std::function<void()> handler) {
    // A slot whose owner is gone is taken again: the segment holds 4,095
    // handler addresses, and a machine whose engines come and go would
    // otherwise wrap round to offset 0, where nothing runs.
    auto slot = std::find_if(handlers_.begin(), handlers_.end(), [](const auto& h) { return !h; });
    if (slot == handlers_.end()) {
        if (handlers_.size() >= MAX_HANDLERS) throw std::length_error("every interrupt handler address is taken");
        slot = handlers_.insert(handlers_.end(), nullptr);
    }
    *slot = std::move(handler);
    return FarAddress{HANDLER_SEGMENT} << 16 | static_cast<uint16_t>((slot - handlers_.begin() + 1) * 16);
}

bool InterruptVectors::call(FarAddress address) const {
    if (address >> 16 != HANDLER_SEGMENT) return false;
    const uint32_t slot = (address & 0xFFFF) / 16;
    if ((address & 15) != 0 || slot == 0 || slot > handlers_.size() || !handlers_[slot - 1]) return false;
    handlers_[slot - 1]();
    return true;
}

void InterruptVectors::unregisterHandler(FarAddress address) {
    const uint32_t slot = (address & 0xFFFF) / 16;
    if (address >> 16 == HANDLER_SEGMENT && slot >= 1 && slot <= handlers_.size()) handlers_[slot - 1] = nullptr;
}

}  // namespace qv::platform
