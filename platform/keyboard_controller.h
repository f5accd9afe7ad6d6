#pragma once
// The keyboard controller at ports 60h (data) and 64h (status), as far as a
// program that sets the keyboard's repeat rate needs it. A byte written to
// port 60h goes to the keyboard, which answers on port 60h a little later
// (acknowledge FAh for what it understood); the status port says when the
// controller can take a byte and when an answer waits. The keyboard's own
// key codes travel the BIOS's way (the key buffer), not through here.

#include <cstdint>
#include <deque>
#include <utility>

#include "platform/port_bus.h"

namespace qv::platform {

class KeyboardController : public PortDevice {
public:

    static constexpr uint8_t OUTPUT_FULL = 0x01;  // an answer waits at port 60h
    static constexpr uint8_t INPUT_FULL = 0x02;   // the controller is still sending a byte
    static constexpr uint8_t SYSTEM_FLAG = 0x04;  // self-test passed
    static constexpr uint8_t NOT_INHIBITED = 0x10;

    static constexpr uint8_t ACKNOWLEDGE = 0xFA;
    static constexpr uint8_t RESEND = 0xFE;
    static constexpr uint8_t SET_REPEAT = 0xF3;

    // One byte on the keyboard's serial line (11 bits at about 12 kHz),
    // and the time until its answer is back, in timer clocks.
    static constexpr uint64_t SEND_CLOCKS = 1'100;
    static constexpr uint64_t ANSWER_CLOCKS = 2'400;

    void attach(PortBus& bus);

    uint8_t in(uint16_t port, uint64_t time) override;
    void out(uint16_t port, uint8_t value, uint64_t time) override;

    // False: no keyboard answers (a test of the program's retries).
    void setResponding(bool responding) { responding_ = responding; }
    // The last repeat rate and delay byte the keyboard accepted.
    uint8_t repeatSetting() const { return repeatSetting_; }

private:
    void answer(uint64_t time, uint8_t value);
    void receive(uint8_t value, uint64_t time);

    bool responding_ = true;
    uint64_t inputBusyUntil_ = 0;
    std::deque<std::pair<uint64_t, uint8_t>> answers_;  // (ready at, byte)
    uint8_t lastRead_ = 0;
    uint8_t awaitingDataFor_ = 0;  // command whose data byte comes next, or 0
    uint8_t repeatSetting_ = 0x2B; // the keyboard's power-on default: 10.9/s after 500 ms
};

}  // namespace qv::platform
