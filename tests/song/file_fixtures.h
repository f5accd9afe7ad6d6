#pragma once
// Helpers for the song and track file tests: song files written byte by byte
// here (not by the saver under test), arena snapshots and fills.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "arena/flat_memory.h"
#include "state/program_state.h"
#include "song/mod_import.h"
#include "song/song_image.h"

namespace qv::test {

inline std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(count);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

inline void pokeBytes(ProgramState& state, uint32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) flatPokeByte(state.memory(), address + uint32_t(i), bytes[i]);
}

inline std::vector<uint8_t> peekBytes(const ProgramState& state, uint32_t address, uint32_t count) {
    std::vector<uint8_t> out(count);
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(flatPeekByte(state.machine.memory, address + i));
    return out;
}

inline void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

inline void append(std::vector<uint8_t>& to, std::string_view text) { to.insert(to.end(), text.begin(), text.end()); }

inline std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    return {bytes.begin() + long(from), bytes.begin() + long(from + count)};
}

// A current-variant header; the numbers are the field values as stored.
struct SongHeader {
    unsigned channelsLess1 = 3;
    unsigned spare = 0;
    unsigned patternsLess1 = 1;
    unsigned lengthLess1 = 2;
    unsigned instruments = 5;
    unsigned restart = 1;
    unsigned divisor = 17'039;
    unsigned bodyLength = 0;

    std::string text() const {
        char buf[64];
        std::snprintf(buf, sizeof buf, "QVRXAN NC %02X %02X %02X %02X %02X %02X %04X %08X        \x1A", channelsLess1,
                      spare, patternsLess1, lengthLess1, instruments, restart, divisor, bodyLength);
        return buf;
    }
};

// A whole current-variant file: header, header area block, pattern bytes, tag.
inline std::vector<uint8_t> songFile(const SongHeader& h, const std::vector<uint8_t>& area,
                                     const std::vector<uint8_t>& patterns) {
    std::vector<uint8_t> file;
    append(file, h.text());
    append(file, area);
    append(file, patterns);
    append(file, "[VEXA-LUMO]");
    return file;
}

// An older-variant header (53 bytes up to the header area).
struct OldSongHeader {
    std::string name = "OLD TUNE";
    std::string channelsLess1 = "07";
    std::string patternsLess1 = "1F";
    std::string length = "05";
    std::string restart = "02";
    uint16_t divisor = 0x1234;
    uint8_t device = 3;

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        append(out, "QVRXA ");
        std::string n = name;
        n.resize(20, '\0');
        append(out, n);
        append(out, " " + channelsLess1 + " " + patternsLess1 + " " + length + " " + restart);
        // The 12 bytes not read: a blank, the body length, two blanks, 1Ah.
        append(out, " 0000ABCD  \x1A");
        out.push_back(static_cast<uint8_t>(divisor));
        out.push_back(static_cast<uint8_t>(divisor >> 8));
        out.push_back(device);
        return out;
    }
};

// Every host file in a directory, by name.
inline std::set<std::string> filesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Settings and editing state side by side, for "nothing changed" checks.
inline std::vector<long> settingsOf(const ProgramState& s) {
    return {s.song.channelCount,     s.song.fmVoiceSetting,  s.song.patternCount,   s.song.maxPatterns,
            s.song.songLength,       s.song.restartPosition, s.song.instrumentCount, s.song.timerDivisor,
            s.song.headerSpareByte,  deviceNumber(s.song.outputDevice),    s.edit.songPosition,    s.edit.currentPattern,
            s.edit.currentInstrument, s.edit.selectedTrack};
}

using Bytes4 = std::array<uint8_t, 4>;

// A module file built byte by byte: header, then `patterns` patterns of
// `channels` channels.
class ModBuilder {
public:
    ModBuilder(std::string_view signature, int channels, int patterns)
        : channels_(channels), bytes_(MOD_HEADER_BYTES + size_t(patterns) * channels * 256, 0) {
        put(MOD_SIGNATURE_OFFSET, signature);
    }
    ModBuilder& title(std::string_view t) { return put(0, t); }
    ModBuilder& sampleName(int i, std::string_view n) {
        return put(MOD_SAMPLE_HEADERS_OFFSET + MOD_SAMPLE_HEADER_BYTES * uint32_t(i), n);
    }
    ModBuilder& length(uint8_t n) { bytes_[MOD_LENGTH_OFFSET] = n; return *this; }
    ModBuilder& restart(uint8_t n) { bytes_[MOD_RESTART_OFFSET] = n; return *this; }
    ModBuilder& order(int position, uint8_t pattern) { bytes_[MOD_ORDER_OFFSET + position] = pattern; return *this; }
    ModBuilder& cell(int pattern, int row, int channel, Bytes4 b) {
        std::copy(b.begin(), b.end(), bytes_.begin() + cellOffset(pattern, row, channel));
        return *this;
    }
    size_t cellOffset(int pattern, int row, int channel) const {
        return MOD_HEADER_BYTES + ((size_t(pattern) * 64 + row) * channels_ + channel) * 4;
    }
    std::vector<uint8_t> bytes() const { return bytes_; }

private:
    ModBuilder& put(size_t at, std::string_view text) {
        std::copy(text.begin(), text.end(), bytes_.begin() + at);
        return *this;
    }
    int channels_;
    std::vector<uint8_t> bytes_;
};

// A module cell: period, sample, effect, parameter.
inline Bytes4 modCell(uint16_t period, uint8_t sample, uint8_t effect, uint8_t parameter) {
    return {static_cast<uint8_t>((sample & 0xF0) | (period >> 8)), static_cast<uint8_t>(period),
            static_cast<uint8_t>((sample & 0x0F) << 4 | effect), parameter};
}

}  // namespace qv::test
