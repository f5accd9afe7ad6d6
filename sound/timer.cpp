#include "sound/timer.h"

namespace qv::sound {

namespace {

void programChannel0(platform::PortBus& ports, uint16_t divisor) {
    ports.out(platform::port::TIMER_CONTROL, CHANNEL0_SQUARE_WAVE);
    ports.out(platform::port::TIMER_CHANNEL0, static_cast<uint8_t>(divisor));
    ports.out(platform::port::TIMER_CHANNEL0, static_cast<uint8_t>(divisor >> 8));
}

// Interrupts off and every interrupt line masked for the scope; the old mask
// is written back before interrupts come on again.
class AllLinesMasked {
public:
    explicit AllLinesMasked(platform::Machine& m)
        : machine_(m), noInterrupts_(m.interrupts), mask_(m.ports.in(platform::port::PIC_MASK)) {
        m.ports.out(platform::port::PIC_MASK, 0xFF);
    }
    ~AllLinesMasked() { machine_.ports.out(platform::port::PIC_MASK, mask_); }
    AllLinesMasked(const AllLinesMasked&) = delete;
    AllLinesMasked& operator=(const AllLinesMasked&) = delete;

private:
    platform::Machine& machine_;
    platform::InterruptsDisabled noInterrupts_;
    uint8_t mask_;
};

}  // namespace

SoundEngine::SoundEngine(platform::Machine& machine, uint8_t initialSpeed)
    : machine(machine), handler_(0) {
    platform::MachineHeld held(machine.interrupts);
    handler_ = machine.vectors.registerHandler([this] { runTickHandlerFrame(*this); });
    replay.speed = initialSpeed;
}

SoundEngine::~SoundEngine() {
    platform::MachineHeld held(machine.interrupts);
    // Never leave the machine's timer pointing at a handler that is gone.
    if (machine.vectors.get(platform::Machine::TIMER_VECTOR) == handler_) {
        machine.vectors.set(platform::Machine::TIMER_VECTOR, savedTimerVector);
    }
    machine.vectors.unregisterHandler(handler_);
}

void installTickHandler(SoundEngine& engine, TickFunction tick, uint16_t divisor) {
    platform::Machine& m = engine.machine;
    const AllLinesMasked masked(m);
    engine.savedTimerVector = m.vectors.get(platform::Machine::TIMER_VECTOR);
    engine.tick = tick;
    engine.replay.timerDivisor = divisor;
    m.vectors.set(platform::Machine::TIMER_VECTOR, engine.handlerAddress());
    programChannel0(m.ports, divisor);
}

void removeTickHandler(SoundEngine& engine, TickFunction silence) {
    platform::Machine& m = engine.machine;
    const AllLinesMasked masked(m);
    m.vectors.set(platform::Machine::TIMER_VECTOR, engine.savedTimerVector);
    engine.tick = nullptr;
    programChannel0(m.ports, 0);
    if (silence) silence(engine);
}

uint16_t readTimerCounter(platform::Machine& machine) {
    const uint8_t low = machine.ports.in(platform::port::TIMER_CHANNEL0);
    const uint8_t high = machine.ports.in(platform::port::TIMER_CHANNEL0);
    return static_cast<uint16_t>(high << 8 | low);
}

void runTickHandlerFrame(SoundEngine& engine) {
    platform::Machine& m = engine.machine;
    const AllLinesMasked masked(m);
    if (engine.reprogramEveryTick) programChannel0(m.ports, engine.replay.timerDivisor);
    ++engine.ticksRun;
    if (engine.tick) engine.tick(engine);
    m.ports.out(platform::port::PIC_COMMAND, platform::InterruptController::END_OF_INTERRUPT);
}

}  // namespace qv::sound
