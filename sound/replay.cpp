#include "sound/replay.h"

#include "sound/fm_output.h"
#include "sound/timer.h"

namespace qv::sound {

namespace regs = platform::opl2reg;

namespace {

uint8_t peek(const SoundEngine& engine, uint32_t address) { return songByte(engine, address); }

// Every channel as a start leaves it.
void resetFmChannels(SoundEngine& engine) {
    for (ChannelState& ch : engine.channels) {
        ch.noteStarted = 0;
        ch.arpeggioOffset = 0;
        ch.retriggerPeriod = 0;
        ch.retriggerCounter = 0;
        ch.basePitch = ch.pitch = 0x000F;
        ch.keyOnBits = KEY_ON_BIT;
        ch.dirty = false;
    }
}

void rowStep(SoundEngine& engine) {
    ReplayState& r = engine.replay;
    if (restartLoopedPosition(engine)) {
        // What a stop and a new start would send, without the timer's pause.
        silenceFmChip(engine);
        resetFmChannels(engine);
        resetFmChip(engine);
    }
    for (uint32_t t = 0; t < r.playedChannels; ++t) {
        const int c = r.playedChannels - 1 - static_cast<int>(t);
        ChannelState& ch = engine.channels[static_cast<size_t>(c)];
        const uint32_t cell = r.rowCursor + 4 * t;
        const uint8_t note = peek(engine, cell);
        const uint8_t instrument = peek(engine, cell + 1);
        const Effect effect = cellEffect(peek(engine, cell + 2));
        const uint8_t xy = peek(engine, cell + 3);

        if (note != 0) {
            ch.keyOnBits = KEY_ON_BIT;
            ch.dirty = true;
            ch.arpeggioOffset = 0;
            ch.slideStep = 0;
            ch.retriggerPeriod = 0;
            ch.noteStarted = 0xFF;
            ch.basePitch = ch.pitch = NOTE_TABLE[note - 1];
            writeFmRegister(engine, keyRegister(c), 0);
        }
        if (instrument != 0) {
            const uint32_t voice = voiceAddress(r.songHeader, instrument);
            if (peek(engine, voice) == FM_VOICE_KIND) loadFmVoice(engine, c, voice);
        }
        switch (applyRowEffect(engine, ch, effect, xy)) {
        case HostEffect::Volume: writeFmRegister(engine, carrierLevelRegister(c), xy); break;
        case HostEffect::NoteCut:
            ch.keyOnBits = 0;
            writeFmRegister(engine, keyRegister(c), 0);
            break;
        case HostEffect::None: break;
        }
    }
    finishRow(engine, r.playedChannels);
}

void silenceFm(SoundEngine& engine) { silenceFmChip(engine); }

}  // namespace

HostEffect applyRowEffect(SoundEngine& engine, ChannelState& ch, Effect effect, uint8_t xy) {
    ReplayState& r = engine.replay;
    switch (effect) {
    case Effect::Arpeggio:
        if (xy != 0) ch.arpeggioOffset = xy;
        break;
    case Effect::SlideDown: ch.slideStep = static_cast<int16_t>(-xy); break;
    case Effect::SlideUp: ch.slideStep = static_cast<int16_t>(xy); break;
    case Effect::FinePitchUp:
        ch.pitch = static_cast<uint16_t>(ch.pitch + xy);
        ch.dirty = true;
        break;
    case Effect::FinePitchDown:
        ch.pitch = static_cast<uint16_t>(ch.pitch - xy);
        ch.dirty = true;
        break;
    case Effect::Volume: return HostEffect::Volume;
    case Effect::PitchRetrigger:
        ch.retriggerPeriod = xy;
        ch.retriggerCounter = 0;
        break;
    case Effect::Speed: r.speed = xy; break;
    case Effect::PositionJump:
        // One short: the end of the row steps on to position xy.
        r.position = static_cast<uint8_t>(xy - 1);
        r.row = ROWS_PER_PATTERN - 1;
        break;
    case Effect::Control:
        switch (static_cast<ControlCommand>(xy)) {
        case ControlCommand::Restart:
            r.position = static_cast<uint8_t>(r.restartPosition - 1);
            r.row = ROWS_PER_PATTERN - 1;
            break;
        case ControlCommand::PatternBreak: r.row = ROWS_PER_PATTERN - 1; break;
        case ControlCommand::NoteCut: return HostEffect::NoteCut;
        default: break;
        }
        break;
    default: break;  // 6 to 9, D and E do nothing
    }
    return HostEffect::None;
}

TickPitch stepPitch(ChannelState& ch) {
    const TickPitch now{ch.pitch, ch.arpeggioOffset};
    ch.arpeggioOffset = static_cast<int16_t>(-ch.arpeggioOffset);
    ch.pitch = static_cast<uint16_t>(ch.pitch + ch.slideStep);
    ch.retriggerCounter = static_cast<uint8_t>(ch.retriggerCounter + 1);
    if (ch.retriggerCounter == ch.retriggerPeriod) {
        ch.retriggerCounter = 0;
        ch.pitch = ch.basePitch;
    }
    return now;
}

uint32_t patternStart(const SoundEngine& engine, uint8_t position) {
    const ReplayState& r = engine.replay;
    const uint32_t pattern = peek(engine, r.orderList + position);
    return patternAddress(r.patternArea, r.channelCount, pattern);
}

void finishRow(SoundEngine& engine, uint32_t cellsStepped) {
    ReplayState& r = engine.replay;
    r.rowCursor += cellsStepped * 4 + r.rowSkip;
    r.row = static_cast<uint8_t>(r.row + 1);
    if (r.row >= ROWS_PER_PATTERN) {
        r.row = 0;
        r.position = static_cast<uint8_t>(r.position + 1);
        if (r.position > r.lastPosition) r.position = r.restartPosition;
        r.rowCursor = patternStart(engine, r.position);
    }
}

void resetForStart(SoundEngine& engine, uint32_t patternArea, uint32_t songHeader, uint32_t startPosition,
                   uint32_t channelCount, uint32_t lastPosition, uint32_t restartPosition, uint16_t timerDivisor) {
    ReplayState& r = engine.replay;
    r.patternArea = patternArea;
    r.songHeader = songHeader;
    r.orderList = orderListAddress(songHeader);
    r.position = static_cast<uint8_t>(startPosition);
    r.channelCount = static_cast<uint8_t>(channelCount);
    r.lastPosition = static_cast<uint8_t>(lastPosition);
    r.restartPosition = static_cast<uint8_t>(restartPosition);
    r.timerDivisor = timerDivisor;
    r.row = 0;
    r.tick = 0;
    r.rowCursor = patternStart(engine, r.position);
    r.loopHome = r.position;
}

bool restartLoopedPosition(SoundEngine& engine) {
    ReplayState& r = engine.replay;
    if (!r.loopPosition || r.position == r.loopHome) return false;
    r.position = r.loopHome;
    r.row = 0;
    r.rowCursor = patternStart(engine, r.position);
    return true;
}

void loopStartPosition(SoundEngine& engine, bool on) { engine.replay.loopPosition = on; }

void startFmReplay(SoundEngine& engine, uint32_t patternArea, uint32_t songHeader, uint32_t startPosition,
                   uint32_t channelCount, uint32_t lastPosition, uint32_t restartPosition, uint16_t timerDivisor,
                   uint8_t noDelay) {
    resetForStart(engine, patternArea, songHeader, startPosition, channelCount, lastPosition, restartPosition,
                  timerDivisor);
    ReplayState& r = engine.replay;
    r.noDelay = noDelay;
    resetFmChannels(engine);
    r.playedChannels = static_cast<uint8_t>(r.channelCount < MAX_FM_CHANNELS ? r.channelCount : MAX_FM_CHANNELS);
    r.rowSkip = r.channelCount > MAX_FM_CHANNELS ? (uint32_t{r.channelCount} - MAX_FM_CHANNELS) * 4 : 0;
    resetFmChip(engine);
    installTickHandler(engine, onReplayTick, timerDivisor);
}

void stopFmReplay(SoundEngine& engine) { removeTickHandler(engine, silenceFm); }

// The foreground's two reads of what the tick writes; on the real-time back
// end the tick runs on the audio thread, so both hold the machine.
uint16_t getReplayPosition(const SoundEngine& engine) {
    platform::MachineHeld held(engine.machine.interrupts);
    return engine.replay.position;
}

uint16_t takeNoteStarted(SoundEngine& engine, uint16_t channel) {
    platform::MachineHeld held(engine.machine.interrupts);
    ChannelState& ch = engine.channels[channel % MAX_FM_CHANNELS];
    const uint16_t flag = ch.noteStarted;
    ch.noteStarted = 0;
    return flag;
}

void onReplayTick(SoundEngine& engine) {
    ReplayState& r = engine.replay;
    if (r.tick == 0) rowStep(engine);
    r.tick = static_cast<uint8_t>(r.tick + 1);
    if (r.tick >= r.speed) r.tick = 0;
    for (int c = r.playedChannels - 1; c >= 0; --c) {
        ChannelState& ch = engine.channels[static_cast<size_t>(c)];
        // The arpeggio stays inside the F-number: it never carries into the block.
        const TickPitch p = stepPitch(ch);
        uint16_t out = static_cast<uint16_t>(((p.pitch + p.arpeggioOffset) & regs::PITCH_FNUM_MASK) |
                                             (p.pitch & ~regs::PITCH_FNUM_MASK));
        out = static_cast<uint16_t>(out | ch.keyOnBits << 8);
        if (ch.dirty || ch.arpeggioOffset != 0 || ch.slideStep != 0 || ch.retriggerPeriod != 0) {
            writeFmRegister(engine, regs::channelRegister(regs::FNUM_LOW, c), static_cast<uint8_t>(out));
            writeFmRegister(engine, keyRegister(c), static_cast<uint8_t>(out >> 8));
            ch.dirty = false;
        }
    }
}

}  // namespace qv::sound
