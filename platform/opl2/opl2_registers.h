#pragma once
// The FM chip's registers by name, for the chip itself and for everything
// that writes to it.
//
//  group                regs        7    6    5    4    3    2    1    0
//  -------------------  ----------  ---------------------------------------
//  TEST                 01          -    -    WSE  -    -    -    -    -
//  TIMER1               02          timer 1 start count (4 samples a step)
//  TIMER2               03          timer 2 start count (16 samples a step)
//  TIMER_CONTROL        04          RST  MT1  MT2  -    -    -    ST2  ST1
//  CSM_NOTE_SELECT      08          CSM  NSEL -    -    -    -    -    -
//  OPERATOR_FLAGS       20-35 op    AM   VIB  EG   KSR  MULT---------------
//  KEY_SCALE_LEVEL      40-55 op    KSL-----  TL (attenuation)------------
//  ATTACK_DECAY         60-75 op    AR-----------------  DR----------------
//  SUSTAIN_RELEASE      80-95 op    SL-----------------  RR----------------
//  FNUM_LOW             A0-A8 ch    F-number bits 7-0----------------------
//  KEY_BLOCK_FNUM       B0-B8 ch    -    -    KEY  BLOCK----------  F 9-8--
//  RHYTHM               BD          DAM  DVB  RHY  BD   SD   TT   CY   HH
//  FEEDBACK_CONNECTION  C0-C8 ch    -    -    -    -    FB------------  CON
//  WAVEFORM             E0-F5 op    -    -    -    -    -    -    WS-------
//  (status, read)                   IRQ  FT1  FT2  -    -    -    -    -
//
//  WSE  waveform select: without it WAVEFORM writes are dropped
//  RST  clears the timer flags (and nothing else); MTn masks timer n's
//       flag; STn runs timer n from its start count
//  NSEL which F-number bit joins the block in the key scale number
//  EG   the envelope holds at the sustain level while keyed
//  DAM, DVB  deep tremolo, deep vibrato; RHY: channels 6-8 as five drums
//  CON  the operators' outputs are added instead of the modulator driving
//       the carrier
//
// "op" groups hold 18 operators at the group base plus 00-05, 08-0D and
// 10-15; channel c's modulator sits at OPERATOR_OFFSETS[c] and its carrier
// three above. "ch" groups hold channel c at the group base plus c.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qv::platform::opl2reg {

constexpr uint8_t TEST = 0x01;
constexpr uint8_t TIMER1 = 0x02;
constexpr uint8_t TIMER2 = 0x03;
constexpr uint8_t TIMER_CONTROL = 0x04;
constexpr uint8_t CSM_NOTE_SELECT = 0x08;
constexpr uint8_t OPERATOR_FLAGS = 0x20;
constexpr uint8_t KEY_SCALE_LEVEL = 0x40;
constexpr uint8_t ATTACK_DECAY = 0x60;
constexpr uint8_t SUSTAIN_RELEASE = 0x80;
constexpr uint8_t FNUM_LOW = 0xA0;
constexpr uint8_t KEY_BLOCK_FNUM = 0xB0;
constexpr uint8_t RHYTHM = 0xBD;
constexpr uint8_t FEEDBACK_CONNECTION = 0xC0;
constexpr uint8_t WAVEFORM = 0xE0;

// An operator register's group is its top three bits, the operator's
// offset within it the low five.
constexpr uint8_t OPERATOR_GROUP_MASK = 0xE0;
constexpr uint8_t OPERATOR_OFFSET_MASK = 0x1F;

constexpr int CHANNELS = 9;
constexpr std::array<uint8_t, CHANNELS> OPERATOR_OFFSETS = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
constexpr uint8_t CARRIER_OFFSET = 3;
static_assert(OPERATOR_OFFSETS[CHANNELS - 1] + CARRIER_OFFSET == 0x15, "the last operator closes each op group");

// A group's register for channel c: the channel's own, its modulator's and
// its carrier's.
constexpr uint8_t channelRegister(uint8_t group, int channel) { return static_cast<uint8_t>(group + channel); }
constexpr uint8_t modulatorRegister(uint8_t group, int channel) {
    return static_cast<uint8_t>(group + OPERATOR_OFFSETS[static_cast<size_t>(channel)]);
}
constexpr uint8_t carrierRegister(uint8_t group, int channel) {
    return static_cast<uint8_t>(group + OPERATOR_OFFSETS[static_cast<size_t>(channel)] + CARRIER_OFFSET);
}

// TEST
constexpr uint8_t WAVE_SELECT_ENABLE = 0x20;

// TIMER_CONTROL
constexpr uint8_t IRQ_RESET = 0x80;
constexpr uint8_t MASK_TIMER1 = 0x40;
constexpr uint8_t MASK_TIMER2 = 0x20;
constexpr uint8_t START_TIMER2 = 0x02;
constexpr uint8_t START_TIMER1 = 0x01;

// CSM_NOTE_SELECT
constexpr uint8_t CSM = 0x80;
constexpr uint8_t NOTE_SELECT = 0x40;

// OPERATOR_FLAGS
constexpr uint8_t TREMOLO = 0x80;
constexpr uint8_t VIBRATO = 0x40;
constexpr uint8_t SUSTAINED = 0x20;
constexpr uint8_t KEY_SCALE_RATE = 0x10;
constexpr uint8_t MULTIPLE_MASK = 0x0F;

// KEY_SCALE_LEVEL
constexpr int KEY_SCALE_SHIFT = 6;
constexpr uint8_t TOTAL_LEVEL_MASK = 0x3F;

// ATTACK_DECAY and SUSTAIN_RELEASE: a rate or level in each nibble.
constexpr int HIGH_NIBBLE_SHIFT = 4;
constexpr uint8_t LOW_NIBBLE_MASK = 0x0F;

// KEY_BLOCK_FNUM
constexpr uint8_t KEY_ON = 0x20;
constexpr int BLOCK_SHIFT = 2;
constexpr uint8_t BLOCK_MASK = 0x07;  // after the shift
constexpr uint8_t FNUM_HIGH_MASK = 0x03;

// A channel's pitch as FNUM_LOW and KEY_BLOCK_FNUM read as one 16-bit word
// (the latter high): F-number in bits 0-9, block 10-12, key-on 13.
constexpr uint16_t PITCH_FNUM_MASK = 0x03FF;

// RHYTHM
constexpr uint8_t DEEP_TREMOLO = 0x80;
constexpr uint8_t DEEP_VIBRATO = 0x40;
constexpr uint8_t RHYTHM_ENABLE = 0x20;
constexpr uint8_t BASS_DRUM = 0x10;
constexpr uint8_t SNARE_DRUM = 0x08;
constexpr uint8_t TOM_TOM = 0x04;
constexpr uint8_t CYMBAL = 0x02;
constexpr uint8_t HI_HAT = 0x01;

// FEEDBACK_CONNECTION
constexpr int FEEDBACK_SHIFT = 1;
constexpr uint8_t FEEDBACK_MASK = 0x07;  // after the shift
constexpr uint8_t ADDITIVE = 0x01;

// WAVEFORM
constexpr uint8_t WAVE_MASK = 0x03;

// The status register.
constexpr uint8_t STATUS_IRQ = 0x80;
constexpr uint8_t STATUS_TIMER1 = 0x40;
constexpr uint8_t STATUS_TIMER2 = 0x20;

}  // namespace qv::platform::opl2reg
