#include "platform/keyboard_controller.h"

namespace qv::platform {

void KeyboardController::attach(PortBus& bus) {
    bus.attach(port::KEYBOARD_DATA, port::KEYBOARD_DATA, *this);
    bus.attach(port::KEYBOARD_STATUS, port::KEYBOARD_STATUS, *this);
}

uint8_t KeyboardController::in(uint16_t port, uint64_t time) {
    const bool ready = !answers_.empty() && answers_.front().first <= time;
    if (port == port::KEYBOARD_STATUS) {
        uint8_t status = SYSTEM_FLAG | NOT_INHIBITED;
        if (ready) status |= OUTPUT_FULL;
        if (time < inputBusyUntil_) status |= INPUT_FULL;
        return status;
    }
    // Port 60h with nothing new still shows the byte last read.
    if (ready) {
        lastRead_ = answers_.front().second;
        answers_.pop_front();
    }
    return lastRead_;
}

void KeyboardController::out(uint16_t port, uint8_t value, uint64_t time) {
    // Commands to the controller itself (port 64h) are taken and ignored:
    // nothing here needs them.
    if (port != port::KEYBOARD_DATA) return;
    inputBusyUntil_ = time + SEND_CLOCKS;
    if (responding_) receive(value, time);
}

void KeyboardController::answer(uint64_t time, uint8_t value) {
    // Answers leave the keyboard one after another.
    uint64_t at = time + ANSWER_CLOCKS;
    if (!answers_.empty() && answers_.back().first + SEND_CLOCKS > at) at = answers_.back().first + SEND_CLOCKS;
    answers_.emplace_back(at, value);
}

void KeyboardController::receive(uint8_t value, uint64_t time) {
    if (awaitingDataFor_ != 0 && value < 0xED) {
        if (awaitingDataFor_ == SET_REPEAT) repeatSetting_ = value & 0x7F;
        awaitingDataFor_ = 0;
        answer(time, ACKNOWLEDGE);
        return;
    }
    awaitingDataFor_ = 0;
    switch (value) {
    case 0xED:  // LEDs
    case SET_REPEAT:
        awaitingDataFor_ = value;
        answer(time, ACKNOWLEDGE);
        break;
    case 0xEE:  // echo
        answer(time, 0xEE);
        break;
    case 0xF2:  // identify: an enhanced keyboard
        answer(time, ACKNOWLEDGE);
        answer(time, 0xAB);
        answer(time, 0x83);
        break;
    case 0xF4:  // enable
    case 0xF5:  // disable
    case 0xF6:  // defaults
        if (value == 0xF6) repeatSetting_ = 0x2B;
        answer(time, ACKNOWLEDGE);
        break;
    case 0xFF:  // reset: acknowledge, then self-test passed
        repeatSetting_ = 0x2B;
        answer(time, ACKNOWLEDGE);
        answer(time, 0xAA);
        break;
    default: answer(time, RESEND); break;
    }
}

}  // namespace qv::platform
