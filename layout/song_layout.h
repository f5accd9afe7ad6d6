#pragma once
// The song image's byte layout, which is also the song file's body: the
// header area at songBase, then the pattern store at patternBase. The song
// store writes these bytes and the replay reads them in place, so both take
// every offset from here.
//
//   header area (SONG_HEADER_BYTES = 16,660)
//     +0     song name, 20 bytes
//     +20    order list, 256 pattern numbers
//     +276   20 spare bytes (the first is saved as headerSpareByte)
//     +296   instrument 1's record, then 2 .. 256, 64 bytes each:
//              44 bytes of VoiceData, then a 20-byte name
//            (instrument k's name, k = 1..255, is at +276 + 64 k: the
//             tail of record k)
//   pattern store
//     pattern p, row r, track t at patternBase + p * channels * 256
//                                  + r * channels * 4 + t * 4
//     each cell: note, instrument, effect (low nibble), parameter

#include <cstdint>
#include <string_view>

namespace qv {

// What a song file starts with: the current variant, then the older one
// (the tracker loads both; QVPLAY refuses a file with neither).
inline constexpr std::string_view SONG_SIGNATURE = "QVRXAN NC ";
inline constexpr std::string_view OLD_SONG_SIGNATURE = "QVRXA ";

constexpr int MAX_CHANNELS = 32;
constexpr int MAX_PATTERNS = 256;
constexpr int MAX_SONG_LENGTH = 256;
constexpr int MAX_INSTRUMENTS = 256;
constexpr int ROWS_PER_PATTERN = 64;
constexpr int CELL_BYTES = 4;
constexpr int INSTRUMENT_RECORD_BYTES = 64;
constexpr int VOICE_BYTES = 44;
constexpr int NAME_BYTES = 20;
constexpr int FM_VOICE_KIND = 2;    // VoiceData byte 0 of an FM voice
constexpr int MAX_INSTRUMENT = 63;  // the pattern editor's instrument range

// Header-area offsets.
constexpr uint32_t SONG_NAME_OFFSET = 0;
constexpr uint32_t ORDER_LIST_OFFSET = 20;
constexpr uint32_t HEADER_SPARE_OFFSET = 276;
constexpr uint32_t INSTRUMENTS_OFFSET = 296;
constexpr uint32_t SONG_HEADER_BYTES = HEADER_SPARE_OFFSET + MAX_INSTRUMENTS * INSTRUMENT_RECORD_BYTES;  // 16,660

// Bytes of a VoiceData record: the two operators' register values.
enum VoiceByte : uint32_t {
    VOICE_KIND = 0,
    VOICE_MOD_20 = 1,
    VOICE_MOD_40 = 2,
    VOICE_MOD_60 = 3,
    VOICE_MOD_80 = 4,
    VOICE_C0 = 5,
    VOICE_MOD_E0 = 6,
    VOICE_CAR_20 = 7,
    VOICE_CAR_40 = 8,
    VOICE_CAR_60 = 9,
    VOICE_CAR_80 = 10,
    VOICE_CAR_C0 = 11,  // kept in the record, never sent to the chip
    VOICE_CAR_E0 = 12,
};

// A pattern cell as four bytes.
struct PatternCell {
    uint8_t note = 0;        // 0 none, else octave x 16 + semitone + 1
    uint8_t instrument = 0;  // 0 none
    uint8_t effect = 0;      // low nibble used
    uint8_t parameter = 0;
    bool operator==(const PatternCell&) const = default;
};

// Address arithmetic wraps at 32 bits, as the flat addresses do.
constexpr uint32_t patternAddress(uint32_t patternBase, uint32_t channelCount, uint32_t pattern) {
    return patternBase + pattern * (channelCount * ROWS_PER_PATTERN * CELL_BYTES);
}
constexpr uint32_t orderListAddress(uint32_t songBase) { return songBase + ORDER_LIST_OFFSET; }
// k = 1..256.
constexpr uint32_t voiceAddress(uint32_t songBase, uint32_t k) {
    return songBase + INSTRUMENTS_OFFSET + INSTRUMENT_RECORD_BYTES * (k - 1);
}

// Where one song image sits: its two bases and its track count, all that
// is needed to find any of its bytes.
struct SongPlace {
    uint32_t songBase = 0;
    uint32_t patternBase = 0;
    uint16_t channelCount = 0;

    constexpr uint32_t patternBytes() const { return uint32_t{channelCount} * ROWS_PER_PATTERN * CELL_BYTES; }
    constexpr uint32_t rowBytes() const { return uint32_t{channelCount} * CELL_BYTES; }
    constexpr uint32_t cellAddress(uint32_t pattern, uint32_t row, uint32_t channel) const {
        return patternAddress(patternBase, channelCount, pattern) + row * rowBytes() + channel * CELL_BYTES;
    }
    constexpr uint32_t instrumentVoiceAddress(uint32_t k) const { return voiceAddress(songBase, k); }
    // k = 0 is the song name, 1..255 an instrument's.
    constexpr uint32_t instrumentNameAddress(uint32_t k) const {
        return k == 0 ? songBase + SONG_NAME_OFFSET : songBase + HEADER_SPARE_OFFSET + INSTRUMENT_RECORD_BYTES * k;
    }
    constexpr uint32_t orderEntryAddress(uint32_t position) const { return orderListAddress(songBase) + position; }
};

}  // namespace qv
