#include "sound/speaker_replay.h"

#include "sound/replay.h"
#include "sound/timer.h"

namespace qv::sound {

namespace {

void setGate(SoundEngine& engine, bool on) {
    platform::PortBus& ports = engine.machine.ports;
    const uint8_t value = ports.in(platform::port::SPEAKER_GATE);
    ports.out(platform::port::SPEAKER_GATE, on ? static_cast<uint8_t>(value | 0x03) : static_cast<uint8_t>(value & ~0x03));
}

void speakerOff(SoundEngine& engine) { setGate(engine, false); }

// The voice as a start leaves it.
void resetSpeakerChannel(SoundEngine& engine) {
    for (ChannelState& ch : engine.channels) ch.noteStarted = 0;
    ChannelState& ch = engine.channels[0];
    ch.basePitch = ch.pitch = 0x000F;
    ch.arpeggioOffset = 0;
    ch.retriggerPeriod = 0;
    ch.retriggerCounter = 0;
}

void speakerRowStep(SoundEngine& engine) {
    ReplayState& r = engine.replay;
    ChannelState& ch = engine.channels[0];
    if (restartLoopedPosition(engine)) {
        speakerOff(engine);
        resetSpeakerChannel(engine);
    }
    const uint8_t note = songByte(engine, r.rowCursor);
    const Effect effect = cellEffect(songByte(engine, r.rowCursor + 2));
    const uint8_t xy = songByte(engine, r.rowCursor + 3);
    if (note != 0) {
        ch.noteStarted = 0xFF;
        engine.machine.ports.out(platform::port::TIMER_CONTROL, CHANNEL2_SQUARE_WAVE);
        setGate(engine, true);
        ch.arpeggioOffset = 0;
        ch.slideStep = 0;
        ch.retriggerPeriod = 0;
        ch.basePitch = ch.pitch = SPEAKER_DIVISOR_TABLE[note - 1];
    }
    // The speaker has no volume; a note cut closes its gate.
    if (applyRowEffect(engine, ch, effect, xy) == HostEffect::NoteCut) speakerOff(engine);
    // The row skip steps over the other tracks.
    finishRow(engine, 1);
}

}  // namespace

void startSpeakerReplay(SoundEngine& engine, uint32_t patternArea, uint32_t songHeader, uint32_t startPosition,
                        uint32_t channelCount, uint32_t lastPosition, uint32_t restartPosition,
                        uint16_t timerDivisor) {
    resetForStart(engine, patternArea, songHeader, startPosition, channelCount, lastPosition, restartPosition,
                  timerDivisor);
    resetSpeakerChannel(engine);
    ReplayState& r = engine.replay;
    r.playedChannels = 1;
    r.rowSkip = (uint32_t{r.channelCount} - 1) * 4;
    installTickHandler(engine, onSpeakerTick, timerDivisor);
    speakerOff(engine);
}

void stopSpeakerReplay(SoundEngine& engine) { removeTickHandler(engine, speakerOff); }

void onSpeakerTick(SoundEngine& engine) {
    ReplayState& r = engine.replay;
    ChannelState& ch = engine.channels[0];
    if (r.tick == 0) speakerRowStep(engine);
    r.tick = static_cast<uint8_t>(r.tick + 1);
    if (r.tick >= r.speed) r.tick = 0;
    // The divisor takes the arpeggio whole, carries and all.
    const TickPitch p = stepPitch(ch);
    const uint16_t out = static_cast<uint16_t>(p.pitch + p.arpeggioOffset);
    engine.machine.ports.out(platform::port::TIMER_CHANNEL2, static_cast<uint8_t>(out));
    engine.machine.ports.out(platform::port::TIMER_CHANNEL2, static_cast<uint8_t>(out >> 8));
}

}  // namespace qv::sound
