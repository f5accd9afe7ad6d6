#pragma once
// Our YM3812 (OPL2): nine two-operator FM channels, rhythm mode, two timers
// and the floating-point word the chip sends to its DAC.
//
// The chip makes one sample every 72 master clocks (49,716 Hz on the PC).
// Register writes land between samples. Everything is integer arithmetic on
// fixed-width state, so the same writes give the same samples everywhere.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/pc.h"

namespace qv::platform {

class Ym3812 {
public:
    static constexpr uint32_t SAMPLE_RATE = FM_SAMPLE_RATE;

    Ym3812() { reset(); }

    // Power-on state: every register 0, every operator silent, every
    // divider at its start.
    void reset();

    // Moves the free-running dividers (vibrato and tremolo LFOs, envelope
    // clock, timer prescalers) back by `samples`, as if the chip had been
    // reset that many samples later: a lead-in then ends with them at their
    // post-reset phase.
    void rewindDividers(uint32_t samples);

    // The two ports: A0 = 0 latches a register number, A0 = 1 writes the
    // data to it. Reads (A0 = 0) return the status register.
    void writeAddress(uint8_t reg) { address_ = reg; }
    void writeData(uint8_t value) { writeRegister(address_, value); }
    uint8_t readStatus() const;

    // A whole write: register number then data, landing before the next
    // sample as a bus write that ends at the boundary does.
    void writeRegister(uint8_t reg, uint8_t value);

    // A write with its bus timing, one sample ahead: it lands at the
    // boundary after the next sample, its data pulse `lead` master clocks
    // before that boundary. The chip latches some registers for some
    // channels earlier in the sample than others, so a write that came
    // early enough already reaches the next sample; the rest wait for it
    // to pass. A write that ended exactly at the boundary (its pulse 84
    // clocks before) behaves as writeRegister after the next sample.
    static constexpr uint32_t STANDARD_LEAD = 84;
    void writeRegisterAhead(uint8_t reg, uint8_t value, uint32_t lead);
    // The least lead at which a write to `reg` already reaches the sample
    // before its boundary (none: 0xFFFFFFFF).
    static uint32_t earlyLead(uint8_t reg) { return LEADS[reg].early; }

    // Runs the chip for one sample period and returns the decoded DAC value.
    int16_t generateSample();
    void generate(std::span<int16_t> out);

    // The 13-bit word of the last sample as the chip shifts it out to the
    // DAC: exponent (1..7) << 10 | mantissa (offset binary, 10 bits).
    uint16_t lastDacWord() const { return dacWord_; }

    // The DAC's format: a word's linear value, and the word the chip makes
    // from a channel sum (saturated to 16 bits, then as many low bits
    // dropped as the exponent needs, rounding toward minus infinity).
    static int16_t decodeDacWord(uint16_t word);
    static uint16_t encodeDacWord(int32_t sum);

    // While every operator is muted (envelope finished, no key) a block
    // makes its zeros without running the operators, and moves on exactly
    // what they would have moved: phases, feedback memory, LFOs, envelope
    // clock, timers and noise, so the next note is the same to the bit. Off
    // only to check that claim against the full path.
    void allowSilentBlocks(bool allow) { allowSilentBlocks_ = allow; }
    // Samples made that way so far.
    uint64_t silentSamples() const { return silentSamples_; }

    // Which channels the output sum takes: bit c for channel c. The others
    // run exactly as ever (a render of one channel alone, the others muted,
    // stays in step with the full mix); in rhythm mode the drums count with
    // the channel that holds them: bass drum 6, hi-hat and snare 7, tom-tom
    // and cymbal 8. A listening setting, not chip state: reset keeps it.
    static constexpr uint16_t ALL_CHANNELS = 0x1FF;
    void setHeardChannels(uint16_t mask) { heard_ = mask & ALL_CHANNELS; }
    uint16_t heardChannels() const { return heard_; }

    // The envelope attenuation of one operator (0 = loudest, 511 = silent,
    // 0.1875 dB a step), for tests and tools; op 0 is the modulator.
    uint16_t envelope(int channel, int op) const { return ch_[channel].op[op].env; }

private:
    // Per register: the lead from which a write reaches the sample before
    // its boundary, and from which its tremolo bit alone does (20-35).
    struct Leads {
        uint32_t early, tremolo;
    };
    static constexpr uint32_t earlyLeadOf(uint8_t reg);
    static const std::array<Leads, 256> LEADS;

    enum class Stage : uint8_t { Attack, Decay, Sustain, Release };

    struct Operator {
        // Registers.
        bool am = false, vib = false, sustained = false, ksr = false;
        uint8_t mult = 0, ksl = 0, tl = 0;
        uint8_t ar = 0, dr = 0, sl = 0, rr = 0;
        uint8_t wave = 0;  // as stored: writes need the enable bit

        // Derived from the registers.
        uint32_t inc = 0;        // phase step per sample, vibrato included
        uint16_t attBase = 0;    // TL and KSL, envelope units
        uint8_t ksrAdd = 0;      // rate offset from the key scale number
        std::array<uint8_t, 4> rate{};  // effective rate per stage, 0 = hold
        uint16_t sustainLevel = 0;
        uint8_t curRate = 0;     // rate of the current stage
        uint16_t att8 = 0x1FF << 3;  // total attenuation << 3, for the operator
        bool muted = true;       // silent envelope outside attack: output 0
        bool keyAhead = false;   // the key bit as the output stage sees it

        // State.
        const uint16_t* waveTab = nullptr;
        uint32_t phase = 0;      // bits 9-18 index the waveform
        uint16_t env = 0x1FF;    // 9-bit attenuation
        Stage stage = Stage::Release;
        bool keyed = false;      // the key as the envelope generator saw it
        bool restart = false;    // the next phase step starts from zero
        int16_t out = 0, prevOut = 0;  // the last two outputs (feedback)
    };

    struct Channel {
        uint16_t fnum = 0;
        uint8_t block = 0;
        // The frequency the phase generator runs at: on channels 6-8 it
        // takes a write later than the rest of the chip (see writeFrequency).
        uint16_t stepFnum = 0;
        uint8_t stepBlock = 0;
        bool keyOn = false;      // B0 bit 5
        uint8_t feedback = 0;
        bool additive = false;
        // A key-off and key-on between two samples still restart the note.
        bool keyCycled = false;
        // Channels 6-8 see key changes a sample late.
        bool lateKey = false, lateCycled = false;
        uint8_t lateRhythm = 0;
        // Channels 0-2: the modulator's frequency and operator settings as
        // its late stage latched them, a sample before they take effect.
        struct Latched {
            uint16_t fnum = 0;
            uint8_t block = 0, mult = 0;
            bool vib = false;
        } late;
        std::array<Operator, 2> op;  // modulator, carrier
    };

    void writeOperatorRegister(int slot, uint8_t reg, uint8_t value);
    static uint8_t operatorFlags(const Operator& op);  // register 20-35 as written
    void writeFrequency(int channel, uint8_t reg, uint8_t value);
    static void setFrequency(uint16_t& fnum, uint8_t& block, uint8_t reg, uint8_t value);
    void applyStepWrites();
    void updateOperator(const Channel& ch, Operator& op);
    void updateChannel(Channel& ch);
    uint32_t phaseStep(const Channel& ch, const Operator& op) const;
    uint32_t phaseStep(int fnum, int block, int mult, bool vib) const;
    void latchModulators();
    void updateVibrato();
    void processKeys();
    void keyOperator(Operator& op, bool key, bool cycled);
    static void advance(Operator& op, uint32_t inc);
    const uint8_t* envelopeClockRow(uint32_t sample) const;
    void prepareEnvelopeClock();
    void stepEnvelope(Operator& op, const uint8_t* egShift) const;
    void envelopeStep(Operator& op, const uint8_t* egShift) const;
    void updateDividers();
    void runBlock(std::span<int16_t> out);
    bool allMuted() const;
    void runSilentBlock(std::span<int16_t> out);
    void finishBlock(size_t n);
    void runChannels(size_t n, int32_t* sums);
    class EnvelopeSteps;
    template <int K>
    void runModulators(Channel* const* chans, size_t n, EnvelopeSteps& steps, std::array<int32_t, 64>* outs) const;
    template <bool ADDITIVE>
    void runCarrier(Channel& ch, size_t n, EnvelopeSteps& steps, const int32_t* mods, int32_t* sums) const;
    void refresh(Operator& op) const;
    int16_t nextSample();
    void applyAhead();
    int16_t operatorOutput(const Operator& op, uint32_t phase10) const;
    int16_t modulatorOutput(Channel& ch);
    int32_t rhythmOutputs();
    void stepTimers();

    std::array<Channel, 9> ch_;
    uint8_t address_ = 0;
    bool waveEnable_ = false;   // reg 01 bit 5
    uint8_t timer1_ = 0, timer2_ = 0;
    uint8_t count1_ = 0, count2_ = 0;
    bool run1_ = false, run2_ = false, mask1_ = false, mask2_ = false;
    bool flag1_ = false, flag2_ = false;
    bool csm_ = false, noteSel_ = false;
    bool csmKey_ = false;       // timer 1 overflow in CSM mode keys every channel
    uint8_t rhythm_ = 0;        // reg BD
    uint8_t keysPending_ = 0;   // samples for which key edges may be due
    bool writesPending_ = false;  // a write since the last sample
    // Writes for the boundary after the next sample.
    std::vector<std::pair<uint8_t, uint8_t>> ahead_;
    // Frequency writes on their way to the phase generators of channels
    // 6-8, in order: register, value, samples still to wait.
    struct StepWrite {
        uint8_t reg, value, wait;
    };
    std::vector<StepWrite> stepWrites_;

    uint32_t sampleCount_ = 0;  // vibrato, envelope clock, timer prescalers
    uint32_t tremCount_ = 0;    // tremolo cycle, 0..13439
    uint8_t vibPos_ = 0;
    uint16_t tremAtt_ = 0;      // this sample's tremolo, envelope units
    const uint8_t* egShift_ = nullptr;  // per rate: this sample's step, log2 + 1 (0: none)
    const void* tables_ = nullptr;
    uint32_t noise_ = 1;        // 23-bit noise LFSR, as the snare reads it
    uint32_t hhNoise_ = 1;      // the same, as the hi-hat reads it
    uint16_t dacWord_ = 0x0600; // zero: exponent 1, mantissa 512
    bool allowSilentBlocks_ = true;
    uint64_t silentSamples_ = 0;
    uint16_t heard_ = ALL_CHANNELS;
};

}  // namespace qv::platform
