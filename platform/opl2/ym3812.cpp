#include "platform/opl2/ym3812.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <numbers>

#include "platform/opl2/opl2_registers.h"

namespace qv::platform {

namespace {

// The die's two ROMs, rebuilt from their formulas (a quarter sine in log2
// units of 1/256, and 2^x over one octave as a 10-bit fraction), folded into
// the tables the operator reads:
//  - wave[w][phase]: attenuation of waveform w at a 10-bit phase, plus
//    NEGATIVE where the wave is below zero; a silent part of a waveform
//    reads as fully attenuated;
//  - level[att]: the output for a total attenuation (log-sine plus
//    envelope << 3): the 13-bit magnitude, and from NEGATIVE on the same
//    with its bits flipped, as the chip makes a negative half. The sign is
//    then part of the look-up, which keeps masks and flips out of the
//    operators' inner loops (and off the feedback chain).
constexpr uint32_t LEVELS = 13 << 8;  // from 13 octaves down, every level is 0
constexpr uint16_t SILENT = LEVELS;
constexpr uint32_t LEVEL_TABLE = SILENT + (0x1FF << 3) + 1;  // any wave entry plus any envelope
constexpr uint16_t NEGATIVE = LEVEL_TABLE;
constexpr uint8_t CHECK_RATE = 64;

// Fast rates (48 and up) add a second step on part of a four-sample cycle.
constexpr uint8_t FAST_STEP[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}};

struct Tables {
    std::array<std::array<uint16_t, 1024>, 4> wave{};
    std::array<int16_t, 2 * LEVEL_TABLE> level{};
    // The envelope step of every rate (log2 + 1, 0 for none) by the
    // envelope clock's trailing zeros and its two low bits.
    // Entry 64 sends an operator to the slow path for its sustain check.
    std::array<std::array<std::array<uint8_t, 65>, 4>, 15> egShift{};
    // Per rate, the samples of a 64-sample block starting at a multiple of
    // 64 that step, as bits; all but sample 58, whose envelope clock is the
    // multiple of 64 and so depends on the block.
    static constexpr size_t ODD_SAMPLE = 58;
    std::array<uint64_t, 65> alignedSteps{};

    Tables() {
        buildWaves();
        buildEnvelopeSteps();
        for (size_t r = 0; r < alignedSteps.size(); ++r) {
            for (uint32_t i = 0; i < 64; ++i) {
                uint32_t tick = 6 + i;  // the envelope clock runs 6 ahead
                if (i == ODD_SAMPLE) continue;
                if (egShift[std::countr_zero(tick)][tick & 3][r]) alignedSteps[r] |= uint64_t{1} << i;
            }
        }
    }

    void buildEnvelopeSteps() {
        // The envelope clock is a 14-bit count of samples. A rate below 48
        // (hi = rate / 4 < 12) steps by one on the samples whose count has
        // 12 - hi trailing zeros, and, by its low bits, also on those with
        // one or two more; faster rates step every sample, by a power of two
        // taken from a four-sample pattern.
        static constexpr uint8_t LOW_BITS[3] = {0xF, 0xC, 0xA};  // which rate & 3 step
        for (int zeros = 0; zeros < 15; ++zeros) {
            for (int low = 0; low < 4; ++low) {
                auto& row = egShift[zeros][low];
                row[CHECK_RATE] = 1;
                for (int k = 0; k < 3; ++k) {
                    int hi = 12 - zeros + k;
                    if (hi < 1 || hi > 11) continue;
                    for (int lo = 0; lo < 4; ++lo) row[4 * hi + lo] = (LOW_BITS[k] >> lo) & 1;
                }
                for (int r = 48; r < 64; ++r) {
                    int shift = (r >> 2) - 12 + FAST_STEP[r & 3][(low + 1) & 3];
                    if (shift == 0) shift = (low & 1) ? 0 : 1;
                    row[r] = static_cast<uint8_t>(std::min(shift, 3));
                }
            }
        }
    }

    void buildWaves() {
        std::array<uint16_t, 256> logSin{}, exp{};
        for (int i = 0; i < 256; ++i) {
            logSin[i] = static_cast<uint16_t>(std::lround(-std::log2(std::sin((i + 0.5) * std::numbers::pi / 512.0)) * 256.0));
            exp[i] = static_cast<uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
        }
        for (int p = 0; p < 1024; ++p) {
            uint16_t quarter = logSin[(p & 0x100) ? (~p & 0xFF) : (p & 0xFF)];
            bool secondHalf = (p & 0x200) != 0;
            wave[0][p] = static_cast<uint16_t>(quarter + (secondHalf ? NEGATIVE : 0));  // sine
            wave[1][p] = secondHalf ? SILENT : quarter;                            // half sine
            wave[2][p] = quarter;                                                  // absolute sine
            wave[3][p] = (p & 0x100) ? SILENT : quarter;                           // quarter pulses
        }
        for (uint32_t att = 0; att < LEVELS; ++att) {
            const auto magnitude = static_cast<int16_t>(((exp[(att & 0xFF) ^ 0xFF] | 0x400u) << 1) >> (att >> 8));
            level[att] = magnitude;
            level[NEGATIVE + att] = static_cast<int16_t>(~magnitude);
        }
        // Past 13 octaves the magnitude is 0, and a negative half reads -1.
        std::fill(level.begin() + NEGATIVE + LEVELS, level.end(), int16_t{-1});
    }
};

const Tables& sharedTables() {
    static const Tables t;
    return t;
}

// MULT field -> multiplier times two.
constexpr std::array<uint8_t, 16> MULT_X2 = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key scale level at block 7 by the top four F-number bits, in 0.75 dB.
constexpr std::array<uint8_t, 16> KSL_ROM = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
// KSL field -> right shift of the 6 dB/octave value (field 0: none).
constexpr std::array<uint8_t, 4> KSL_SHIFT = {0, 1, 2, 0};

constexpr uint32_t TREMOLO_PERIOD = 13440;  // 210 steps of 64 samples

// The noise generator. On the die it is x^23 + x^14 + 1, stepped every
// master clock from 1 at power-on and not cleared by IC. Read once a sample
// at a fixed clock, it is this 23-bit LFSR stepped once a sample; the
// hi-hat reads it 60 master clocks after the snare, which is 1,398,102 of
// these steps further on. A reset starts it where the die has it when its
// other dividers come round to their post-reset phase (8,193 samples of IC
// and 1,720,320 idle after power-on, as the reference renders were made):
// 2,194,525 steps from 1 at the snare.
constexpr uint32_t NOISE_TAPS = 0x400181;
constexpr uint32_t NOISE_PERIOD = (1u << 23) - 1;

constexpr uint32_t stepNoise(uint32_t n) { return (n >> 1) ^ ((n & 1) ? NOISE_TAPS : 0u); }

// A step is linear over GF(2), a 23 x 23 bit matrix (kept as its columns):
// its powers jump any number of steps at once.
constexpr uint32_t advanceNoise(uint32_t n, uint32_t steps) {
    using Map = std::array<uint32_t, 23>;
    auto apply = [](const Map& m, uint32_t v) {
        uint32_t r = 0;
        for (int j = 0; j < 23; ++j) r ^= ((v >> j) & 1) ? m[j] : 0u;
        return r;
    };
    Map power{};
    for (int j = 0; j < 23; ++j) power[j] = stepNoise(1u << j);
    for (steps %= NOISE_PERIOD; steps; steps >>= 1) {
        if (steps & 1) n = apply(power, n);
        Map square{};
        for (int j = 0; j < 23; ++j) square[j] = apply(power, power[j]);
        power = square;
    }
    return n;
}

// A whole 64-sample block's steps at once: the jump's matrix applied a byte
// of the state at a time.
constexpr uint32_t BLOCK_SAMPLES = 64;
using NoiseJump = std::array<std::array<uint32_t, 256>, 3>;
constexpr NoiseJump makeNoiseJump(uint32_t steps) {
    std::array<uint32_t, 24> column{};  // where each state bit goes
    for (int j = 0; j < 23; ++j) {
        column[j] = 1u << j;
        for (uint32_t k = 0; k < steps; ++k) column[j] = stepNoise(column[j]);
    }
    NoiseJump jump{};
    for (int part = 0; part < 3; ++part) {
        for (uint32_t byte = 0; byte < 256; ++byte) {
            for (int b = 0; b < 8 && 8 * part + b < 23; ++b) {
                if (byte >> b & 1) jump[part][byte] ^= column[8 * part + b];
            }
        }
    }
    return jump;
}
constexpr NoiseJump NOISE_BLOCK_JUMP = makeNoiseJump(BLOCK_SAMPLES);
constexpr uint32_t jumpNoiseBlock(uint32_t n) {
    return NOISE_BLOCK_JUMP[0][n & 0xFF] ^ NOISE_BLOCK_JUMP[1][(n >> 8) & 0xFF] ^ NOISE_BLOCK_JUMP[2][n >> 16];
}
static_assert(jumpNoiseBlock(0x5A5A5A) == advanceNoise(0x5A5A5A, BLOCK_SAMPLES));

constexpr uint32_t SNARE_NOISE_AT_RESET = advanceNoise(1, 2194525);
constexpr uint32_t HI_HAT_NOISE_AT_RESET = advanceNoise(SNARE_NOISE_AT_RESET, 1398102);
static_assert(advanceNoise(SNARE_NOISE_AT_RESET, 1) == stepNoise(SNARE_NOISE_AT_RESET));

// Register offset (low 5 bits of 20-35 and the like) -> slot, or -1.
constexpr int slotOfOffset(int offset) {
    if (offset < 0x06) return offset;
    if (offset >= 0x08 && offset < 0x0E) return offset - 2;
    if (offset >= 0x10 && offset < 0x16) return offset - 4;
    return -1;
}

constexpr bool isKeyRegister(uint8_t reg) {
    return reg >= opl2reg::KEY_BLOCK_FNUM && reg < opl2reg::KEY_BLOCK_FNUM + opl2reg::CHANNELS;
}

// The DAC word's exponent for a saturated 16-bit sum: the smallest that
// keeps it within a signed 10-bit mantissa.
int dacExponent(int32_t x) {
    uint32_t magnitude = static_cast<uint32_t>(x < 0 ? ~x : x);  // 0..32767
    int bits = std::bit_width(magnitude);                        // 0..15
    return std::max(1, bits - 8);
}

// The same grid for eight sums at once, without a bit count: the packing
// saturates to 16 bits, and each power of two the magnitude reaches from
// 512 on drops one more low bit.
constexpr size_t DAC_LANES = 8;

// A channel sum on the DAC's grid: saturated, then the low bits the
// exponent drops, rounded down.
int16_t toDacGrid(int32_t sum) {
    const int32_t x = std::clamp<int32_t>(sum, -32768, 32767);
    const int drop = dacExponent(x) - 1;
    return static_cast<int16_t>((x >> drop) * (1 << drop));
}

void toDacGrid(const int32_t* sums, int16_t* out) {
#if defined(__SSE2__)
    const __m128i x = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 4)));
    const __m128i magnitude = _mm_xor_si128(x, _mm_srai_epi16(x, 15));
    __m128i keep = _mm_set1_epi16(-1);
    for (int16_t below = 511; below < 32767; below = static_cast<int16_t>(below * 2 + 1)) {
        keep = _mm_add_epi16(keep, _mm_and_si128(keep, _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(below))));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(x, keep));
#else
    for (size_t i = 0; i < DAC_LANES; ++i) out[i] = toDacGrid(sums[i]);
#endif
}

}  // namespace

void Ym3812::reset() {
    ch_ = {};
    address_ = 0;
    waveEnable_ = false;
    timer1_ = timer2_ = count1_ = count2_ = 0;
    run1_ = run2_ = mask1_ = mask2_ = flag1_ = flag2_ = false;
    csm_ = noteSel_ = csmKey_ = false;
    rhythm_ = 0;
    keysPending_ = 0;
    sampleCount_ = 0;
    tremCount_ = 0;
    vibPos_ = 0;
    noise_ = SNARE_NOISE_AT_RESET;
    hhNoise_ = HI_HAT_NOISE_AT_RESET;
    dacWord_ = 0x0600;
    tables_ = &sharedTables();
    ahead_.clear();
    stepWrites_.clear();
    tremAtt_ = 0;
    writesPending_ = false;
    for (Channel& c : ch_) updateChannel(c);
    latchModulators();
}

void Ym3812::rewindDividers(uint32_t samples) {
    sampleCount_ -= samples;
    tremCount_ = (tremCount_ + TREMOLO_PERIOD - samples % TREMOLO_PERIOD) % TREMOLO_PERIOD;
    vibPos_ = (sampleCount_ >> 10) & 7;
    const uint32_t back = NOISE_PERIOD - samples % NOISE_PERIOD;
    noise_ = advanceNoise(noise_, back);
    hhNoise_ = advanceNoise(hhNoise_, back);
    for (Channel& c : ch_) updateChannel(c);
}

uint8_t Ym3812::readStatus() const {
    // Bits 1 and 2 read as set on the YM3812.
    uint8_t s = 0x06;
    if (flag1_) s |= opl2reg::STATUS_TIMER1;
    if (flag2_) s |= opl2reg::STATUS_TIMER2;
    if (s & (opl2reg::STATUS_TIMER1 | opl2reg::STATUS_TIMER2)) s |= opl2reg::STATUS_IRQ;
    return s;
}

void Ym3812::writeRegister(uint8_t reg, uint8_t value) {
    writesPending_ = true;
    if (reg < opl2reg::OPERATOR_FLAGS) {
        switch (reg) {
        case opl2reg::TEST: waveEnable_ = (value & opl2reg::WAVE_SELECT_ENABLE) != 0; break;
        case opl2reg::TIMER1: timer1_ = value; break;
        case opl2reg::TIMER2: timer2_ = value; break;
        case opl2reg::TIMER_CONTROL:
            if (value & opl2reg::IRQ_RESET) {  // clears the flags, nothing else
                flag1_ = flag2_ = false;
                break;
            }
            mask1_ = (value & opl2reg::MASK_TIMER1) != 0;
            mask2_ = (value & opl2reg::MASK_TIMER2) != 0;
            if ((value & opl2reg::START_TIMER1) && !run1_) count1_ = timer1_;
            if ((value & opl2reg::START_TIMER2) && !run2_) count2_ = timer2_;
            run1_ = (value & opl2reg::START_TIMER1) != 0;
            run2_ = (value & opl2reg::START_TIMER2) != 0;
            break;
        case opl2reg::CSM_NOTE_SELECT:
            csm_ = (value & opl2reg::CSM) != 0;
            noteSel_ = (value & opl2reg::NOTE_SELECT) != 0;
            for (Channel& c : ch_) updateChannel(c);
            break;
        default: break;
        }
        return;
    }
    if (reg >= opl2reg::FNUM_LOW && reg < opl2reg::FEEDBACK_CONNECTION) {
        if (reg == opl2reg::RHYTHM) {
            rhythm_ = value;
            keysPending_ = 2;
            for (Channel& c : ch_) updateChannel(c);
            return;
        }
        int c = reg & 0x0F;
        if (c >= opl2reg::CHANNELS) return;
        writeFrequency(c, reg, value);
        return;
    }
    if (reg >= opl2reg::FEEDBACK_CONNECTION && reg < opl2reg::FEEDBACK_CONNECTION + opl2reg::CHANNELS) {
        Channel& ch = ch_[reg - opl2reg::FEEDBACK_CONNECTION];
        ch.feedback = (value >> opl2reg::FEEDBACK_SHIFT) & opl2reg::FEEDBACK_MASK;
        ch.additive = (value & opl2reg::ADDITIVE) != 0;
        return;
    }
    int slot = slotOfOffset(reg & opl2reg::OPERATOR_OFFSET_MASK);
    if (slot >= 0 && reg < opl2reg::FNUM_LOW) writeOperatorRegister(slot, reg & opl2reg::OPERATOR_GROUP_MASK, value);
    if (slot >= 0 && reg >= opl2reg::WAVEFORM) writeOperatorRegister(slot, opl2reg::WAVEFORM, value);
}

void Ym3812::setFrequency(uint16_t& fnum, uint8_t& block, uint8_t reg, uint8_t value) {
    if (reg >= opl2reg::KEY_BLOCK_FNUM) {
        fnum = static_cast<uint16_t>((fnum & 0xFF) | ((value & opl2reg::FNUM_HIGH_MASK) << 8));
        block = (value >> opl2reg::BLOCK_SHIFT) & opl2reg::BLOCK_MASK;
    } else {
        fnum = static_cast<uint16_t>((fnum & 0x300) | value);
    }
}

void Ym3812::writeFrequency(int c, uint8_t reg, uint8_t value) {
    Channel& ch = ch_[c];
    setFrequency(ch.fnum, ch.block, reg, value);
    if (reg >= opl2reg::KEY_BLOCK_FNUM) {
        bool key = (value & opl2reg::KEY_ON) != 0;
        if (ch.keyOn && !key) ch.keyCycled = true;
        ch.keyOn = key;
        keysPending_ = 2;
        for (Operator& op : ch.op) op.keyAhead = key;
    }
    // Channel 8's phase generator takes a new frequency a sample after the
    // rest of the chip does (but see phaseStep for the tom-tom). With pitch
    // writes landing early by channel, channels 6 and 7 need no delay of
    // their own.
    const uint8_t wait = c == 8 ? 1 : 0;
    if (wait == 0) {
        setFrequency(ch.stepFnum, ch.stepBlock, reg, value);
    } else {
        stepWrites_.push_back({static_cast<uint8_t>((reg & 0xF0) | c), value, wait});
    }
    updateChannel(ch);
}

void Ym3812::applyStepWrites() {
    // In order: a later write to the same channel may be due no later.
    std::erase_if(stepWrites_, [this](StepWrite& w) {
        if (w.wait-- > 0) return false;
        Channel& ch = ch_[w.reg & 0x0F];
        setFrequency(ch.stepFnum, ch.stepBlock, w.reg, w.value);
        updateChannel(ch);
        return true;
    });
}

namespace {

// The operator slot a register of groups 20-95 and E0-F5 addresses, or -1.
constexpr int operatorSlot(uint8_t reg) {
    if (reg < opl2reg::OPERATOR_FLAGS || (reg >= opl2reg::FNUM_LOW && reg < opl2reg::WAVEFORM)) return -1;
    return slotOfOffset(reg & opl2reg::OPERATOR_OFFSET_MASK);
}

// The chip takes a slot's level, waveform and tremolo bit in 4 master
// clocks after the one before, in slot order: a write whose data pulse
// leads the boundary by 84 clocks plus the time until then reaches the
// sample before it.
constexpr uint32_t slotLead(int slot) { return Ym3812::STANDARD_LEAD + static_cast<uint32_t>(std::max(0, 48 - 4 * slot)); }

constexpr uint32_t NEVER = 0xFFFFFFFFu;

}  // namespace

constexpr uint32_t Ym3812::earlyLeadOf(uint8_t reg) {
    // A channel's pitch and key registers (A0-A8, B0-B8) reach the sample
    // before their boundary when the data pulse leads it by 84 clocks plus
    // the time until the chip takes that channel's registers in: 4 master
    // clocks a channel, in channel order. So do an operator's level
    // (40-55) and waveform (E0-F5), by slot. Other registers land at the
    // boundary (BD and the tremolo bits in part earlier: see
    // writeRegisterAhead).
    if (reg >= opl2reg::FNUM_LOW && reg < opl2reg::KEY_BLOCK_FNUM + opl2reg::CHANNELS && (reg & 0x0F) < opl2reg::CHANNELS) {
        const int channel = reg & 0x0F;
        return STANDARD_LEAD + static_cast<uint32_t>(std::max(0, 54 - 4 * channel));
    }
    const int slot = operatorSlot(reg);
    const uint8_t group = reg & opl2reg::OPERATOR_GROUP_MASK;
    if (slot >= 0 && (group == opl2reg::KEY_SCALE_LEVEL || group >= opl2reg::WAVEFORM)) return slotLead(slot);
    return NEVER;
}

// Looked up for every write the port hands over, twice: tabled.
constexpr std::array<Ym3812::Leads, 256> Ym3812::LEADS = [] {
    std::array<Leads, 256> t{};
    for (int reg = 0; reg < 256; ++reg) {
        const auto r = static_cast<uint8_t>(reg);
        const int slot = operatorSlot(r);
        const bool flags = slot >= 0 && (r & opl2reg::OPERATOR_GROUP_MASK) == opl2reg::OPERATOR_FLAGS;
        t[reg] = {earlyLeadOf(r), flags ? slotLead(slot) : NEVER};
    }
    return t;
}();

void Ym3812::writeRegisterAhead(uint8_t reg, uint8_t value, uint32_t lead) {
    if (isKeyRegister(reg)) {
        // The output stage's mute follows the key bit itself, a sample
        // before the envelope generator acts on it.
        Channel& ch = ch_[reg - opl2reg::KEY_BLOCK_FNUM];
        bool key = (value & opl2reg::KEY_ON) != 0;
        for (Operator& op : ch.op) {
            if (op.keyAhead != key) {
                op.keyAhead = key;
                refresh(op);
                writesPending_ = true;
            }
        }
    }
    if (reg == opl2reg::RHYTHM && lead >= STANDARD_LEAD) {
        // The drum bits and the tremolo depth are read late in the sample:
        // a write that ended at the boundary already reaches the sample
        // before it. The vibrato depth waits for the boundary.
        writeRegister(reg, static_cast<uint8_t>((rhythm_ & opl2reg::DEEP_VIBRATO) | (value & ~opl2reg::DEEP_VIBRATO)));
    }
    if (lead >= LEADS[reg].tremolo) {
        // Of 20-35 only the tremolo bit is taken in with the level; the
        // rest waits for the boundary.
        const int slot = operatorSlot(reg);
        const Operator& op = ch_[(slot / 6) * 3 + slot % 3].op[(slot % 6) / 3];
        if (op.am != ((value & opl2reg::TREMOLO) != 0)) writeRegister(reg, static_cast<uint8_t>(operatorFlags(op) ^ opl2reg::TREMOLO));
    }
    if (lead >= earlyLead(reg)) {
        writeRegister(reg, value);
        return;
    }
    ahead_.emplace_back(reg, value);  // in order, however long the burst
}

uint8_t Ym3812::operatorFlags(const Operator& op) {
    return static_cast<uint8_t>((op.am ? opl2reg::TREMOLO : 0) | (op.vib ? opl2reg::VIBRATO : 0) |
                                (op.sustained ? opl2reg::SUSTAINED : 0) | (op.ksr ? opl2reg::KEY_SCALE_RATE : 0) | op.mult);
}

void Ym3812::applyAhead() {
    for (const auto& [reg, value] : ahead_) writeRegister(reg, value);
    ahead_.clear();
}

void Ym3812::writeOperatorRegister(int slot, uint8_t group, uint8_t value) {
    Channel& ch = ch_[(slot / 6) * 3 + slot % 3];
    Operator& op = ch.op[(slot % 6) / 3];
    switch (group) {
    case opl2reg::OPERATOR_FLAGS:
        op.am = (value & opl2reg::TREMOLO) != 0;
        op.vib = (value & opl2reg::VIBRATO) != 0;
        op.sustained = (value & opl2reg::SUSTAINED) != 0;
        op.ksr = (value & opl2reg::KEY_SCALE_RATE) != 0;
        op.mult = value & opl2reg::MULTIPLE_MASK;
        break;
    case opl2reg::KEY_SCALE_LEVEL:
        op.ksl = value >> opl2reg::KEY_SCALE_SHIFT;
        op.tl = value & opl2reg::TOTAL_LEVEL_MASK;
        break;
    case opl2reg::ATTACK_DECAY:
        op.ar = value >> opl2reg::HIGH_NIBBLE_SHIFT;
        op.dr = value & opl2reg::LOW_NIBBLE_MASK;
        break;
    case opl2reg::SUSTAIN_RELEASE:
        op.sl = value >> opl2reg::HIGH_NIBBLE_SHIFT;
        op.rr = value & opl2reg::LOW_NIBBLE_MASK;
        break;
    case opl2reg::WAVEFORM:
        // Discarded while the enable bit is clear; a stored waveform stays.
        if (waveEnable_) op.wave = value & opl2reg::WAVE_MASK;
        break;
    default: return;
    }
    updateOperator(ch, op);
}

uint32_t Ym3812::phaseStep(const Channel& ch, const Operator& op) const {
    // In rhythm mode channel 8's modulator is the tom-tom, and it takes a
    // new frequency with the rest of the chip: only the top cymbal's
    // operator (whose phase the hi-hat reads too) waits the sample.
    if ((rhythm_ & opl2reg::RHYTHM_ENABLE) && &ch == &ch_[8] && &op == &ch.op[0]) {
        return phaseStep(ch.fnum, ch.block, op.mult, op.vib);
    }
    return phaseStep(ch.stepFnum, ch.stepBlock, op.mult, op.vib);
}

uint32_t Ym3812::phaseStep(int fnum, int block, int mult, bool vib) const {
    if (vib) {
        // The vibrato LFO's eight positions: 0, +1/2, +1, +1/2, 0, -1/2,
        // -1, -1/2 of the top three F-number bits (one more halving when
        // the deep vibrato bit is clear).
        int delta = fnum >> 7;
        if ((vibPos_ & 3) == 0) delta = 0;
        else if (vibPos_ & 1) delta >>= 1;
        if (!(rhythm_ & opl2reg::DEEP_VIBRATO)) delta >>= 1;
        fnum += (vibPos_ & 4) ? -delta : delta;  // the sum may carry past 10 bits
    }
    // Block 0 drops F-number bit 0: the step is (F-number << block) / 2.
    uint32_t f = (static_cast<uint32_t>(fnum) << block) >> 1;
    return (f * MULT_X2[mult]) >> 1;
}

void Ym3812::latchModulators() {
    for (int c = 0; c < 3; ++c) {
        Channel& ch = ch_[c];
        const Operator& m = ch.op[0];
        ch.late = {ch.fnum, ch.block, m.mult, m.vib};
    }
}

void Ym3812::updateOperator(const Channel& ch, Operator& op) {
    op.inc = phaseStep(ch, op);
    op.waveTab = static_cast<const Tables*>(tables_)->wave[op.wave].data();

    int ksl = 0;
    if (op.ksl) {
        ksl = KSL_ROM[ch.fnum >> 6] * 4 - (8 - ch.block) * 32;
        ksl = ksl < 0 ? 0 : ksl >> KSL_SHIFT[op.ksl];
    }
    op.attBase = static_cast<uint16_t>(op.tl * 4 + ksl);

    // Key scale number: block and one F-number bit (bit 9, or bit 8 with
    // NOTE-SEL); KSR off keeps only its top two bits.
    int ksn = (ch.block << 1) | ((ch.fnum >> (noteSel_ ? 8 : 9)) & 1);
    op.ksrAdd = static_cast<uint8_t>(op.ksr ? ksn : ksn >> 2);
    auto effective = [&](int r) { return static_cast<uint8_t>(r ? std::min(63, r * 4 + op.ksrAdd) : 0); };
    op.rate[static_cast<int>(Stage::Attack)] = effective(op.ar);
    op.rate[static_cast<int>(Stage::Decay)] = effective(op.dr);
    op.rate[static_cast<int>(Stage::Sustain)] = op.sustained ? 0 : effective(op.rr);
    op.rate[static_cast<int>(Stage::Release)] = effective(op.rr);
    op.sustainLevel = static_cast<uint16_t>(op.sl == 15 ? 0x1F0 : op.sl << 4);
    refresh(op);
}

void Ym3812::updateChannel(Channel& ch) {
    for (Operator& op : ch.op) updateOperator(ch, op);
}

void Ym3812::updateVibrato() {
    for (Channel& ch : ch_) {
        for (Operator& op : ch.op) {
            if (op.vib) op.inc = phaseStep(ch, op);
        }
    }
}

void Ym3812::keyOperator(Operator& op, bool key, bool cycled) {
    if (key && (!op.keyed || cycled)) {
        op.stage = Stage::Attack;
        op.restart = true;
        if (op.rate[static_cast<int>(Stage::Attack)] >= 60) op.env = 0;
    } else if (!key && op.keyed) {
        op.stage = Stage::Release;
    }
    op.keyed = key;
    refresh(op);
}

void Ym3812::processKeys() {
    bool rhythm = (rhythm_ & opl2reg::RHYTHM_ENABLE) != 0;
    for (int c = 0; c < 9; ++c) {
        Channel& ch = ch_[c];
        bool key = ch.keyOn || csmKey_;
        bool cycled = ch.keyCycled;
        ch.keyCycled = false;
        if (c < 6) {
            keyOperator(ch.op[0], key, cycled);
            keyOperator(ch.op[1], key, cycled);
            continue;
        }
        // Channels 6-8 see key changes one sample late.
        std::swap(key, ch.lateKey);
        std::swap(cycled, ch.lateCycled);
        bool k0 = key, k1 = key;
        if (rhythm) {
            // BD keys channel 6, HH/SD channel 7, TT/CY channel 8, a sample
            // after the register changed; the hi-hat's and tom-tom's slots
            // read it at once.
            static constexpr uint8_t BITS[3][2] = {{opl2reg::BASS_DRUM, opl2reg::BASS_DRUM},
                                                   {opl2reg::HI_HAT, opl2reg::SNARE_DRUM},
                                                   {opl2reg::TOM_TOM, opl2reg::CYMBAL}};
            const uint8_t modBits = c == 6 ? ch.lateRhythm : rhythm_;
            k0 = k0 || (modBits & BITS[c - 6][0]);
            k1 = k1 || (ch.lateRhythm & BITS[c - 6][1]);
        }
        ch.lateRhythm = rhythm_;
        keyOperator(ch.op[0], k0, cycled);
        keyOperator(ch.op[1], k1, cycled);
    }
}

[[gnu::always_inline]] inline void Ym3812::advance(Operator& op, uint32_t inc) {
    // A key-on restarts the phase from zero before the step.
    op.phase = (op.restart ? 0 : op.phase) + inc;  // bits 9-18 are the phase
    op.restart = false;
}

[[gnu::always_inline]] inline void Ym3812::refresh(Operator& op) const {
    op.curRate = op.rate[static_cast<int>(op.stage)];
    // A decay already at its sustain level moves on at the next step.
    if (op.stage == Stage::Decay && (op.env & 0x1F0) == op.sustainLevel) op.curRate = CHECK_RATE;
    uint32_t att = std::min<uint32_t>(op.env + op.attBase + (op.am ? tremAtt_ : 0), 0x1FF);
    op.att8 = static_cast<uint16_t>(att << 3);
    // A finished envelope mutes the operator outright, sign and all.
    op.muted = op.env == 0x1FF && op.stage != Stage::Attack && !op.keyAhead;
}

[[gnu::always_inline]] inline void Ym3812::stepEnvelope(Operator& op, const uint8_t* egShift) const {
    // Most samples step nothing: one load and one branch.
    if (egShift[op.curRate]) [[unlikely]]
        envelopeStep(op, egShift);
}

void Ym3812::envelopeStep(Operator& op, const uint8_t* egShift) const {
    int rate = op.rate[static_cast<int>(op.stage)];
    int shift = egShift[rate];  // rate 0 never steps
    if (op.stage == Stage::Attack) {
        if (rate >= 60) {
            op.env = 0;
        } else if (shift) {
            int env = op.env;
            env += (-(env + 1) * (1 << shift)) >> 4;
            op.env = static_cast<uint16_t>(std::max(0, env));
        }
        if (op.env == 0) op.stage = Stage::Decay;
        // An attack that ends at the sustain level (SL 0) goes straight on
        // to sustain: no decay step comes between.
        if (op.stage == Stage::Decay && (op.env & 0x1F0) == op.sustainLevel) op.stage = Stage::Sustain;
        refresh(op);
        return;
    }
    if (shift) {
        int env = op.env + (1 << (shift - 1));
        // Near the bottom the envelope gives up and goes silent.
        op.env = static_cast<uint16_t>(env >= 0x1F8 ? 0x1FF : env);
    }
    if (op.stage == Stage::Decay && (op.env & 0x1F0) == op.sustainLevel) op.stage = Stage::Sustain;
    refresh(op);
}

[[gnu::always_inline]] inline int16_t Ym3812::operatorOutput(const Operator& op, uint32_t phase10) const {
    if (op.muted) return 0;
    const Tables& t = *static_cast<const Tables*>(tables_);
    return t.level[op.waveTab[phase10 & 0x3FF] + op.att8];
}

[[gnu::always_inline]] inline int16_t Ym3812::modulatorOutput(Channel& ch) {
    Operator& m = ch.op[0];
    int32_t fb = ch.feedback ? (m.out + m.prevOut) >> (9 - ch.feedback) : 0;
    m.prevOut = m.out;
    m.out = operatorOutput(m, (m.phase >> 9) + static_cast<uint32_t>(fb));
    return m.out;
}

void Ym3812::stepTimers() {
    if ((sampleCount_ & 3) == 0 && run1_ && ++count1_ == 0) {
        count1_ = timer1_;
        if (!mask1_) flag1_ = true;
        if (csm_) {
            csmKey_ = true;  // every channel keyed for one sample
            keysPending_ = 2;
        }
    } else if (csmKey_) {
        csmKey_ = false;
        keysPending_ = 2;
    }
    if ((sampleCount_ & 15) == 0 && run2_ && ++count2_ == 0) {
        count2_ = timer2_;
        if (!mask2_) flag2_ = true;
    }
}

const uint8_t* Ym3812::envelopeClockRow(uint32_t sample) const {
    uint32_t tick = (sample + 6) & 0x3FFF;
    int zeros = tick ? std::countr_zero(tick) : 14;
    return static_cast<const Tables*>(tables_)->egShift[zeros][tick & 3].data();
}

void Ym3812::prepareEnvelopeClock() { egShift_ = envelopeClockRow(sampleCount_); }

int16_t Ym3812::generateSample() {
    int16_t s = nextSample();
    applyAhead();
    return s;
}

void Ym3812::generate(std::span<int16_t> out) {
    size_t i = 0;
    if (!ahead_.empty() && !out.empty()) {
        out[i++] = nextSample();
        applyAhead();
    }
    while (i < out.size()) {
        // Key changes, fresh writes, rhythm mode and CSM take the exact
        // sample-by-sample path; otherwise whole blocks run channel by
        // channel, up to the next 64-sample step of the LFOs.
        // So does a sum that leaves channels out (the blocks sum them all).
        if (writesPending_ || keysPending_ || !stepWrites_.empty() || (rhythm_ & opl2reg::RHYTHM_ENABLE) ||
            (csm_ && run1_) || heard_ != ALL_CHANNELS) {
            out[i++] = nextSample();
            continue;
        }
        size_t n = std::min<size_t>(out.size() - i, 64 - (sampleCount_ & 63));
        if (allowSilentBlocks_ && allMuted()) {
            runSilentBlock(out.subspan(i, n));
        } else {
            runBlock(out.subspan(i, n));
        }
        i += n;
    }
}

void Ym3812::updateDividers() {
    if (uint8_t pos = (sampleCount_ >> 10) & 7; pos != vibPos_) {
        vibPos_ = pos;
        updateVibrato();
    }
    uint32_t step = tremCount_ >> 6;
    uint32_t tri = step < 105 ? step : 210 - step;
    uint16_t trem = static_cast<uint16_t>((rhythm_ & opl2reg::DEEP_TREMOLO) ? tri >> 2 : tri >> 4);
    if (trem != tremAtt_) {
        tremAtt_ = trem;
        for (Channel& ch : ch_) {
            for (Operator& op : ch.op) {
                if (op.am) refresh(op);
            }
        }
    }
}

namespace {

// An operator's hot state for the block path, in locals.
struct HotOperator {
    uint32_t phase, inc;
    const uint16_t* wave;
    const int16_t* level;  // the level table from this operator's attenuation on
    uint8_t rate;
    bool muted;
};

// The operator's output at a 10-bit phase.
[[gnu::always_inline]] inline int32_t lookUp(const HotOperator& h, uint32_t phase10) {
    return h.level[h.wave[phase10 & 0x3FF]];
}

}  // namespace

// Which samples of a block step an envelope at a given rate, as bits. A
// block lies within one 64-sample step of the LFOs, so its bits are that
// step's tabled pattern from the block's first sample on.
class Ym3812::EnvelopeSteps {
public:
    // A block of n samples from the chip's current one.
    EnvelopeSteps(const Ym3812& chip, size_t n)
        : chip_(chip), t_(*static_cast<const Tables*>(chip.tables_)), start_(chip.sampleCount_), n_(n),
          offset_(start_ & 63), inBlock_(n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1) {}
    // The envelope clock's row of sample i.
    const uint8_t* row(size_t i) const { return chip_.envelopeClockRow(start_ + static_cast<uint32_t>(i)); }
    // The steps at samples `from` and later of an operator at `rate`
    // (none while it is muted).
    uint64_t after(size_t from, uint8_t rate, bool muted) const {
        if (muted || from >= n_) return 0;
        uint64_t bits = t_.alignedSteps[rate] >> offset_;
        // The step's one sample whose clock depends on where the step is.
        if (const size_t odd = Tables::ODD_SAMPLE - offset_; offset_ <= Tables::ODD_SAMPLE && odd < n_) {
            bits |= uint64_t{row(odd)[rate] != 0} << odd;
        }
        return bits & inBlock_ & (~uint64_t{0} << from);
    }

private:
    const Ym3812& chip_;
    const Tables& t_;
    uint32_t start_;
    size_t n_;
    uint32_t offset_;   // the block's first sample within its step
    uint64_t inBlock_;  // a bit for each of its samples
};

template <int K>
void Ym3812::runModulators(Channel* const* chans, size_t n, EnvelopeSteps& steps,
                           std::array<int32_t, 64>* outs) const {
    // K feedback loops side by side: independent chains the core overlaps,
    // run in stretches between envelope steps so that the loop does nothing
    // else.
    const Tables& t = *static_cast<const Tables*>(tables_);
    std::array<HotOperator, K> m;
    // Feedback as a product: (sum << FB) >> 9 is sum >> (9 - FB), and a
    // factor of 0 turns it off.
    std::array<int32_t, K> out, prev, fbFactor;
    std::array<uint64_t, K> due;
    for (int g = 0; g < K; ++g) {
        const Operator& op = chans[g]->op[0];
        m[g] = {op.phase, op.inc, op.waveTab, t.level.data() + op.att8, op.curRate, op.muted};
        out[g] = op.out;
        prev[g] = op.prevOut;
        fbFactor[g] = chans[g]->feedback ? 1 << chans[g]->feedback : 0;
        due[g] = steps.after(0, op.curRate, op.muted);
    }
    for (size_t i = 0; i < n;) {
        uint64_t any = 0;
        for (int g = 0; g < K; ++g) any |= due[g];
        const size_t last = any ? static_cast<size_t>(std::countr_zero(any)) : n - 1;
        for (; i <= last; ++i) {
#pragma GCC unroll 5
            for (int g = 0; g < K; ++g) {
                HotOperator& h = m[g];
                h.phase += h.inc;
                int32_t mo = 0;
                if (!h.muted) {
                    int32_t fb = ((out[g] + prev[g]) * fbFactor[g]) >> 9;
                    mo = lookUp(h, (h.phase >> 9) + static_cast<uint32_t>(fb));
                }
                prev[g] = out[g];
                out[g] = mo;
                outs[g][i] = mo;
            }
        }
        // The envelope steps after sample `last`'s output.
        for (int g = 0; g < K; ++g) {
            if (!(due[g] >> last & 1)) continue;
            Operator& op = chans[g]->op[0];
            envelopeStep(op, steps.row(last));
            m[g].level = t.level.data() + op.att8;
            m[g].rate = op.curRate;
            m[g].muted = op.muted;
            due[g] = steps.after(last + 1, op.curRate, op.muted);
        }
    }
    for (int g = 0; g < K; ++g) {
        Operator& op = chans[g]->op[0];
        op.phase = m[g].phase;
        op.out = static_cast<int16_t>(out[g]);
        op.prevOut = static_cast<int16_t>(prev[g]);
    }
}

template <bool ADDITIVE>
void Ym3812::runCarrier(Channel& ch, size_t n, EnvelopeSteps& steps, const int32_t* mods, int32_t* sums) const {
    // No chain from sample to sample but the phase: the core overlaps them.
    // The carrier takes the modulator's output as phase (FM) or as sound
    // (additive).
    const Tables& t = *static_cast<const Tables*>(tables_);
    Operator& op = ch.op[1];
    HotOperator h{op.phase, op.inc, op.waveTab, t.level.data() + op.att8, op.curRate, op.muted};
    const int32_t asPhase = ADDITIVE ? 0 : ~0, asSound = ~asPhase;
    uint64_t due = steps.after(0, op.curRate, op.muted);
    for (size_t i = 0; i < n;) {
        const size_t last = due ? static_cast<size_t>(std::countr_zero(due)) : n - 1;
        if (h.muted) {
            for (; i <= last; ++i) {
                h.phase += h.inc;
                sums[i] += mods[i] & asSound;
            }
        } else {
            for (; i <= last; ++i) {
                h.phase += h.inc;
                int32_t co = lookUp(h, (h.phase >> 9) + static_cast<uint32_t>(mods[i] & asPhase));
                sums[i] += co + (mods[i] & asSound);
            }
        }
        if (due >> last & 1) {
            envelopeStep(op, steps.row(last));
            h.level = t.level.data() + op.att8;
            h.rate = op.curRate;
            h.muted = op.muted;
            due = steps.after(last + 1, op.curRate, op.muted);
        }
    }
    op.phase = h.phase;
}

void Ym3812::runChannels(size_t n, int32_t* sums) {
    std::array<Channel*, 9> live;
    size_t count = 0;
    for (Channel& ch : ch_) {
        Operator& m = ch.op[0];
        Operator& k = ch.op[1];
        if (!(m.muted && k.muted)) {
            live[count++] = &ch;
            continue;
        }
        // A silent channel: nothing to hear, but the phases run on (a key-on
        // lifts the mute a sample before it restarts them) and the feedback
        // memory runs out.
        m.phase += m.inc * static_cast<uint32_t>(n);
        k.phase += k.inc * static_cast<uint32_t>(n);
        m.prevOut = n >= 2 ? 0 : m.out;
        m.out = 0;
    }
    // The modulators first, a few channels side by side, then each carrier
    // on its modulator's outputs.
    std::array<std::array<int32_t, 64>, 9> mods;
    EnvelopeSteps steps(*this, n);
    size_t c = 0;
    for (; c + 5 <= count; c += 5) runModulators<5>(&live[c], n, steps, &mods[c]);
    switch (count - c) {
    case 4: runModulators<4>(&live[c], n, steps, &mods[c]); break;
    case 3: runModulators<3>(&live[c], n, steps, &mods[c]); break;
    case 2: runModulators<2>(&live[c], n, steps, &mods[c]); break;
    case 1: runModulators<1>(&live[c], n, steps, &mods[c]); break;
    default: break;
    }
    for (c = 0; c < count; ++c) {
        if (live[c]->additive) runCarrier<true>(*live[c], n, steps, mods[c].data(), sums);
        else runCarrier<false>(*live[c], n, steps, mods[c].data(), sums);
    }
}

void Ym3812::runBlock(std::span<int16_t> out) {
    updateDividers();
    size_t n = out.size();
    std::array<int32_t, 64> sums{};
    runChannels(n, sums.data());
    size_t i = 0;
    for (; i + DAC_LANES <= n; i += DAC_LANES) toDacGrid(sums.data() + i, out.data() + i);
    for (; i < n; ++i) out[i] = toDacGrid(sums[i]);
    finishBlock(n);
    dacWord_ = encodeDacWord(out[n - 1]);
}

bool Ym3812::allMuted() const {
    for (const Channel& ch : ch_) {
        if (!ch.op[0].muted || !ch.op[1].muted) return false;
    }
    return true;
}

void Ym3812::runSilentBlock(std::span<int16_t> out) {
    // What runBlock does to channels it finds silent, for all nine at once.
    updateDividers();
    const size_t n = out.size();
    for (Channel& ch : ch_) {
        Operator& m = ch.op[0];
        m.phase += m.inc * static_cast<uint32_t>(n);
        ch.op[1].phase += ch.op[1].inc * static_cast<uint32_t>(n);
        m.prevOut = n >= 2 ? 0 : m.out;
        m.out = 0;
    }
    std::ranges::fill(out, int16_t{0});
    finishBlock(n);
    dacWord_ = encodeDacWord(0);
    silentSamples_ += n;
}

void Ym3812::finishBlock(size_t n) {
    // The block's samples as seen by the timers, noise and tremolo.
    if (run1_ || run2_ || csmKey_) {
        for (size_t i = 0; i < n; ++i) {
            stepTimers();
            ++sampleCount_;
        }
    } else {
        sampleCount_ += static_cast<uint32_t>(n);
    }
    if (n == BLOCK_SAMPLES) {
        noise_ = jumpNoiseBlock(noise_);
        hhNoise_ = jumpNoiseBlock(hhNoise_);
    } else {
        for (size_t i = 0; i < n; ++i) {
            noise_ = stepNoise(noise_);
            hhNoise_ = stepNoise(hhNoise_);
        }
    }
    tremCount_ += static_cast<uint32_t>(n);
    if (tremCount_ == TREMOLO_PERIOD) tremCount_ = 0;
    latchModulators();
}

inline int16_t Ym3812::nextSample() {
    writesPending_ = false;
    if (!stepWrites_.empty()) applyStepWrites();
    updateDividers();
    prepareEnvelopeClock();

    // On channels 0-2 the carrier takes the modulator's output of the
    // previous sample: the modulator runs a sample behind, so its phase
    // step, output and envelope step for that sample happen now, after this
    // sample's writes but before its key changes.
    std::array<int16_t, 3> lateMod{};
    for (int c = 0; c < 3; ++c) {
        Channel& ch = ch_[c];
        Operator& m = ch.op[0];
        const Channel::Latched& l = ch.late;
        advance(m, phaseStep(l.fnum, l.block, l.mult, l.vib));
        lateMod[c] = modulatorOutput(ch);
        stepEnvelope(m, egShift_);
    }

    if (keysPending_) {
        processKeys();
        --keysPending_;
    }

    bool rhythm = (rhythm_ & opl2reg::RHYTHM_ENABLE) != 0;
    int32_t sum = 0;
    for (int c = 0; c < (rhythm ? 6 : 9); ++c) {
        Channel& ch = ch_[c];
        int16_t mod;
        if (c < 3) {
            mod = lateMod[c];
        } else {
            Operator& m = ch.op[0];
            advance(m, m.inc);
            mod = modulatorOutput(ch);
            stepEnvelope(m, egShift_);
        }
        Operator& k = ch.op[1];
        advance(k, k.inc);
        uint32_t p = k.phase >> 9;
        int32_t out;
        if (ch.additive) {
            k.out = operatorOutput(k, p);
            out = mod + k.out;
        } else {
            k.out = operatorOutput(k, p + static_cast<uint32_t>(mod));
            out = k.out;
        }
        if (heard_ >> c & 1) sum += out;
        stepEnvelope(k, egShift_);
    }
    if (rhythm) sum += rhythmOutputs();

    latchModulators();
    stepTimers();
    ++sampleCount_;
    if (++tremCount_ == TREMOLO_PERIOD) tremCount_ = 0;
    noise_ = stepNoise(noise_);
    hhNoise_ = stepNoise(hhNoise_);

    dacWord_ = encodeDacWord(sum);
    return decodeDacWord(dacWord_);
}

int32_t Ym3812::rhythmOutputs() {
    // Channels 6-8 as the five drums; each drum's output counts twice.
    Channel& bdCh = ch_[6];
    Channel& c7 = ch_[7];
    Channel& c8 = ch_[8];
    // Snare and cymbal see the hi-hat's phase as it was before this step.
    const uint32_t hhBefore = (c7.op[0].phase >> 9) & 0x3FF;
    for (Channel* ch : {&bdCh, &c7, &c8}) {
        for (Operator& op : ch->op) advance(op, op.inc);
    }
    int32_t sum = 0;

    // Bass drum: a two-operator voice (the carrier alone when the
    // connection bit is set) whose carrier runs a sample behind its
    // modulator: it takes the modulator's output of the previous sample and
    // steps its envelope on the previous sample's envelope clock.
    const int16_t mod = bdCh.op[0].out;
    modulatorOutput(bdCh);
    Operator& bd = bdCh.op[1];
    bd.out = operatorOutput(bd, (bd.phase >> 9) + (bdCh.additive ? 0u : static_cast<uint32_t>(mod)));
    if (heard_ >> 6 & 1) sum += 2 * bd.out;

    // Hi-hat, snare and cymbal replace their phase with square waves taken
    // from single bits of the hi-hat's (channel 7 modulator) and the
    // cymbal's (channel 8 carrier) phase counters, and from the noise
    // generator. The "ring" is set unless hi-hat bits 2 and 7 agree and
    // hi-hat bit 3 and cymbal bits 3 and 5 all agree: it picks the half of
    // the sine the cymbal and hi-hat play; the hi-hat's level within that
    // half follows the ring against the noise.
    // The snare is hi-hat bit 8 as a square wave, its quarter flipped by the
    // noise bit. Tom-tom plays its own phase.
    const uint32_t hhPhase = (c7.op[0].phase >> 9) & 0x3FF;
    const uint32_t cyPhase = (c8.op[1].phase >> 9) & 0x3FF;
    auto ring = [cyPhase](uint32_t hhBits) {
        return ((((hhBits >> 2) ^ (hhBits >> 7)) | ((hhBits >> 3) ^ (cyPhase >> 5)) | ((cyPhase >> 3) ^ (cyPhase >> 5))) &
                1) != 0;
    };
    const bool noise = noise_ & 1;
    const bool hhRing = ring(hhPhase);
    uint32_t hh = (hhRing ? 0x200u : 0u) | ((hhRing != (hhNoise_ & 1)) ? 0xD0u : 0x34u);
    uint32_t sdBit = (hhBefore >> 8) & 1;
    uint32_t sd = (sdBit << 9) | ((sdBit ^ (noise ? 1u : 0u)) << 8);
    uint32_t cy = (ring(hhBefore) ? 0x200u : 0u) | 0x100u;

    c7.op[0].out = operatorOutput(c7.op[0], hh);
    c7.op[1].out = operatorOutput(c7.op[1], sd);
    c8.op[0].out = operatorOutput(c8.op[0], c8.op[0].phase >> 9);  // tom-tom: plain phase
    c8.op[1].out = operatorOutput(c8.op[1], cy);
    if (heard_ >> 7 & 1) sum += 2 * (c7.op[0].out + c7.op[1].out);
    if (heard_ >> 8 & 1) sum += 2 * (c8.op[0].out + c8.op[1].out);

    stepEnvelope(bdCh.op[0], egShift_);
    stepEnvelope(bd, envelopeClockRow(sampleCount_ - 1));
    for (Channel* ch : {&c7, &c8}) {
        for (Operator& op : ch->op) stepEnvelope(op, egShift_);
    }
    return sum;
}

uint16_t Ym3812::encodeDacWord(int32_t sum) {
    int32_t x = std::clamp<int32_t>(sum, -32768, 32767);
    int e = dacExponent(x);
    int32_t m = (x >> (e - 1)) + 512;
    return static_cast<uint16_t>((e << 10) | (m & 0x3FF));
}

int16_t Ym3812::decodeDacWord(uint16_t word) {
    int e = (word >> 10) & 7;
    int32_t m = static_cast<int32_t>(word & 0x3FF) - 512;
    return static_cast<int16_t>(e == 0 ? m >> 1 : m * (1 << (e - 1)));
}

}  // namespace qv::platform
