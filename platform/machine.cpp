#include "platform/machine.h"

#include <algorithm>

namespace qv::platform {

namespace {
constexpr uint32_t IDLE_STEP = TIMER_INPUT_HZ / 1000;  // 1 ms of virtual time
}  // namespace

Machine::Machine(MachineConfig config, std::unique_ptr<TextScreen> textScreen)
    : ports(clock),
      vectors(memory),
      speaker(timer),
      xms(memory, config.xms),
      dos(config.startDirectory),
      textScreen_(textScreen ? std::move(textScreen) : std::make_unique<StdoutTextScreen>()),
      protectedMode_(config.protectedMode) {
    timer.attach(ports);
    pic.attach(ports);
    speaker.attach(ports);
    keyboardController.attach(ports);
    vga.attach(ports, memory);
    if (config.fmChip) {
        fm_ = std::make_unique<Opl2Port>();
        fm_->attach(ports);
    }
    ports.lock = &interrupts;
    // Both run with the lock held.
    ports.afterAccess = [this] { takeInterruptHeld(); };
    interrupts.onEnabled = [this] { takeInterruptHeld(); };

    // The system's timer handler: it counts the time of day and ends the
    // interrupt.
    const FarAddress bios = vectors.registerHandler([this] {
        const uint32_t count = memory.read8(BIOS_TICK_COUNT) | memory.read8(BIOS_TICK_COUNT + 1) << 8 |
                               memory.read8(BIOS_TICK_COUNT + 2) << 16 |
                               uint32_t{memory.read8(BIOS_TICK_COUNT + 3)} << 24;
        for (uint32_t i = 0; i < 4; ++i) memory.write8(BIOS_TICK_COUNT + i, static_cast<uint8_t>((count + 1) >> (8 * i)));
        ports.out(port::PIC_COMMAND, InterruptController::END_OF_INTERRUPT);
    });
    vectors.set(TIMER_VECTOR, bios);
}

bool Machine::takeInterrupt() {
    MachineHeld held(interrupts);
    return takeInterruptHeld();
}

bool Machine::takeInterruptHeld() {
    const uint64_t now = clock.now();
    if (now >= nextRise_ || timer.changes() != riseFor_) {
        if (timer.risesBetween(0, risesSeen_, now) > 0) pic.request(0);
        nextRise_ = timer.nextRise(0, now);
        riseFor_ = timer.changes();
    }
    risesSeen_ = now;
    // Until the next rise, with the timer as it is, a quiet access would
    // only move risesSeen_ on, which a later latch does not need: no rise
    // lies between.
    ports.quietUntil = nextRise_;
    if (!interrupts.enabled()) return false;
    const int line = pic.pending();
    if (line < 0 || (line == 0 && timerInterrupts_ >= timerInterruptLimit_)) return false;
    pic.acknowledge(line);
    if (line == 0) ++timerInterrupts_;
    interrupts.enterHandler();
    vectors.call(vectors.get(static_cast<uint8_t>(TIMER_VECTOR + line)));
    interrupts.leaveHandler();
    return true;
}

// As the processor does, at most one interrupt before the program goes on:
// a handler slower than its timer period then slows the program down
// instead of locking it out.
void Machine::serviceInterrupts() { takeInterrupt(); }

void Machine::runUntil(uint64_t time) {
    MachineHeld held(interrupts);
    // Every handler costs bus time, so this ends even when ticks come
    // faster than their handler runs; one due right at `time` is taken by
    // the next step.
    while (clock.now() < time) {
        if (takeInterruptHeld()) continue;
        clock.advanceTo(std::min(timer.nextRise(0, clock.now()), time));
    }
    takeInterruptHeld();
}

void Machine::waitVerticalRetrace() {
    if (driver_) {
        if (driver_->endRequested()) throw RunEnded{};
        driver_->waitVerticalRetrace(*this);
    } else {
        runUntil(nextFrameBoundary(clock.now()));
    }
    deliverScheduledKeys();
}

void Machine::idle() {
    if (driver_) {
        if (driver_->endRequested()) throw RunEnded{};
        driver_->idle(*this);
    } else {
        // Straight to the next scripted key when one is coming, else a
        // little further.
        uint64_t until = clock.now() + IDLE_STEP;
        for (const auto& [at, key] : scheduledKeys_) until = std::min(until, std::max(at, clock.now() + 1));
        for (const MouseInput& input : scheduledMouse_) until = std::min(until, std::max(input.time, clock.now() + 1));
        runUntil(until);
    }
    deliverScheduledKeys();
}

void Machine::scheduleKey(uint64_t time, uint16_t key) {
    scheduledKeys_.emplace_back(time, key);
    std::stable_sort(scheduledKeys_.begin(), scheduledKeys_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

void Machine::deliverScheduledKeys() {
    auto due = scheduledKeys_.begin();
    while (due != scheduledKeys_.end() && due->first <= clock.now()) {
        keyboard.push(due->second);
        ++due;
    }
    scheduledKeys_.erase(scheduledKeys_.begin(), due);

    auto moved = scheduledMouse_.begin();
    for (; moved != scheduledMouse_.end() && moved->time <= clock.now(); ++moved) {
        mouse.move(moved->x, moved->y);
        for (int button = 0; button < Mouse::BUTTON_COUNT; ++button) {
            if ((moved->buttons >> button & 1) != 0) {
                mouse.press(button);
            } else {
                mouse.release(button);
            }
        }
    }
    scheduledMouse_.erase(scheduledMouse_.begin(), moved);
}

void Machine::scheduleMouse(uint64_t time, int x, int y, uint16_t buttons) {
    scheduledMouse_.push_back({time, x, y, buttons});
    std::stable_sort(scheduledMouse_.begin(), scheduledMouse_.end(),
                     [](const MouseInput& a, const MouseInput& b) { return a.time < b.time; });
}

}  // namespace qv::platform
