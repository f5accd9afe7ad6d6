#pragma once
// One PC: memory, clock, port bus with its devices (interval timer,
// interrupt controller, speaker gate, FM chip, VGA, keyboard controller),
// the interrupt lock and the vector table, the keyboard buffer, the mouse
// driver, the XMS driver, DOS and the text screen. The program reaches the host only through this.
//
// Time moves with the program: every port access costs bus time, and a
// program that waits (for a key, for the retrace) hands the time to the
// back end. Whenever the clock passes a rise of timer channel 0, the timer
// interrupt is requested and, if the program allows it, taken there and
// then, so ticks land on their exact clock.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/host/host_dos.h"
#include "platform/interrupt_controller.h"
#include "platform/interrupt_lock.h"
#include "platform/interval_timer.h"
#include "platform/keyboard.h"
#include "platform/keyboard_controller.h"
#include "platform/memory.h"
#include "platform/mouse.h"
#include "platform/opl2/opl2_port.h"
#include "platform/port_bus.h"
#include "platform/speaker.h"
#include "platform/text_screen.h"
#include "platform/vga.h"
#include "platform/xms.h"

namespace qv::platform {

struct MachineConfig {
    XmsConfig xms;
    bool protectedMode = false;   // a virtual-8086 memory manager is running
    std::string startDirectory;   // empty: the process's working directory
    bool fmChip = true;           // false: ports 0x388/0x389 decode nothing (register tests)
};

class Machine;

// Thrown out of a wait when the host has ended the run (the window was
// closed, a script ran out). Every modal loop of the program waits through
// the machine, so this unwinds all of them to the program's entry, which
// decides what to keep.
struct RunEnded {};

// What the program's waits do on a given back end. Without one the machine
// is virtual: waiting just moves the clock on.
class HostDriver {
public:
    virtual ~HostDriver() = default;
    // The program has nothing to do until input comes: let time pass and
    // collect host input.
    virtual void idle(Machine& machine) = 0;
    virtual void waitVerticalRetrace(Machine& machine) = 0;
    // The program is busy (a long load, a conversion) and waits for
    // nothing: a window back end may show the frame and take its events if
    // one is due. Must cost next to nothing when not.
    virtual void keepAlive(Machine&) {}
    // The run is over: the next wait throws RunEnded.
    virtual bool endRequested() const { return false; }
};

class Machine {
public:
    static constexpr uint8_t TIMER_VECTOR = 8;
    // BIOS data area: the time-of-day tick count the system timer handler
    // keeps (0040:006C).
    static constexpr uint32_t BIOS_TICK_COUNT = 0x46C;

    explicit Machine(MachineConfig config = {}, std::unique_ptr<TextScreen> textScreen = nullptr);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Memory memory;
    Clock clock;
    InterruptLock interrupts;
    PortBus ports;
    IntervalTimer timer;
    InterruptController pic;
    InterruptVectors vectors;
    Speaker speaker;
    KeyboardBuffer keyboard;
    KeyboardController keyboardController;
    Vga vga;
    Mouse mouse;
    XmsDriver xms;
    HostDos dos;

    TextScreen& textScreen() { return *textScreen_; }
    // The FM chip, or null on a machine built without it.
    Opl2Port* fm() { return fm_.get(); }

    // Bit 0 of the machine status word. A host process is never under a
    // virtual-8086 manager, unless a test builds such a machine.
    uint16_t isProtectedMode() const { return protectedMode_ ? 1 : 0; }

    // Moves the clock to `time`, taking every timer interrupt on its clock.
    void runUntil(uint64_t time);
    void run(uint64_t clocks) { runUntil(clock.now() + clocks); }
    // Takes the interrupts that are due now, if the program allows it.
    void serviceInterrupts();

    // Waits for the start of the next vertical retrace. Both waits throw
    // RunEnded once the host has ended the run.
    void waitVerticalRetrace();
    // Nothing to do until input comes.
    void idle();
    // Busy work in progress: the host may keep its window alive.
    void keepAlive() {
        if (driver_) driver_->keepAlive(*this);
    }
    // Keys a virtual machine receives at given clock times (scripts, tests).
    void scheduleKey(uint64_t time, uint16_t key);
    // Mouse input a virtual machine receives at a given clock time: the
    // mouse moves to (x, y) in driver coordinates, then its buttons become
    // `buttons` (bit 0 left, bit 1 right), a button going down counting as
    // a press there.
    void scheduleMouse(uint64_t time, int x, int y, uint16_t buttons);

    void setDriver(HostDriver* driver) { driver_ = driver; }
    HostDriver* driver() const { return driver_; }

    // Timer interrupts taken so far (diagnostics and tools).
    uint64_t timerInterrupts() const { return timerInterrupts_; }
    // Tools that need exactly n ticks: once this many timer interrupts have
    // been taken, further ones stay pending.
    void limitTimerInterrupts(uint64_t total) { timerInterruptLimit_ = total; }

private:
    bool takeInterrupt();
    bool takeInterruptHeld();  // the same with the lock already held
    void deliverScheduledKeys();
    struct MouseInput {
        uint64_t time;
        int x;
        int y;
        uint16_t buttons;
    };

    std::unique_ptr<TextScreen> textScreen_;
    std::unique_ptr<Opl2Port> fm_;
    bool protectedMode_;
    HostDriver* driver_ = nullptr;
    uint64_t risesSeen_ = 0;  // clock up to which timer rises were latched
    // The first rise after risesSeen_, as of the timer's changes() count
    // `riseFor_`: before it, an access has no rise to latch and needs no
    // division (the engine's port writes come between ticks).
    uint64_t nextRise_ = 0;
    uint64_t riseFor_ = UINT64_MAX;
    uint64_t timerInterrupts_ = 0;
    uint64_t timerInterruptLimit_ = UINT64_MAX;
    std::vector<std::pair<uint64_t, uint16_t>> scheduledKeys_;
    std::vector<MouseInput> scheduledMouse_;
};

}  // namespace qv::platform
