/*
 * Checks saving and loading of songs by comparing files, song memory and settings byte for byte. A
 * song comes either from setSong and random bytes poked into the image, or from a file put
 * together by hand for the cases a saver would not write. Each test works in its own temporary
 * directory, and a reload mostly runs in a fresh tracker, so that bytes left in memory cannot pass
 * for bytes read from the file. The later tests make saves fail or die midway, most of them
 * running the song and track savers through the same steps, and then look at the old file and the
 * directory listing.
 */
#include "song/song_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "arena/flat_memory.h"
#include "platform/host/replacing_file.h"
#include "dos/file_services.h"
#include "song/file_fixtures.h"
#include "song/loader_display.h"
#include "song/mod_import.h"
#include "song/song_image.h"
#include "song/track_file.h"
#include "support/temp_dir.h"
#include "support/tracker.h"

namespace qv {
namespace {

using test::peekBytes;
using test::pokeBytes;
using test::randomBytes;
using test::slice;

// The buffer file data passes through. Tests fill it with EEh before a load so that stale bytes
// would show up in the song.
constexpr uint16_t SEG = ConventionalBuffers::TRANSFER_SEGMENT;
// 0xF8 is the degree sign in the PC's code page 437. The blank after it also ends the hex escape,
// which would otherwise swallow following digits.
const std::string ERROR_53 = "QV-DOS: ERROR N\xF8 53 FOUND!";

// Sets the counts and the device, but not the spare byte, the timer divisor or the image. A test
// that cares about those sets them itself.
void setSong(ProgramState& s, int channels, int patterns, int length, int instruments, int restart) {
    s.song.channelCount = static_cast<int16_t>(channels);
    s.song.fmVoiceSetting = static_cast<int16_t>(channels);
    // Has to follow the channel count: a pattern takes 256 bytes per channel, so the count decides
    // how many fit in the arena.
    computeMaxPatterns(s);
    s.song.patternCount = static_cast<int16_t>(patterns);
    s.song.songLength = static_cast<int16_t>(length);
    s.song.instrumentCount = static_cast<int16_t>(instruments);
    s.song.restartPosition = static_cast<int16_t>(restart);
    s.song.outputDevice = OutputDevice::Sbp;
}

TEST(SongFile, SaveWritesTheWorkedExampleByteForByte) {
    test::TempDir dir;
    // Written in place, a 2,705-byte song would leave the old file's tail of CCh bytes behind it.
    dir.writeFile("song.qvr", std::vector<uint8_t>(5000, 0xCC));  // a longer old file, lower-case on the host
    dir.writeFile("~QVSAV00.TMP", {1, 2, 3});                       // somebody's file, not ours to take
    test::TestTracker t(200, dir.str());
    ProgramState& s = t.state;
    setSong(s, 4, 2, 3, 5, 1);
    const auto area = randomBytes(SONG_HEADER_BYTES, 1);
    const auto patterns = randomBytes(2 * 1024, 2);
    pokeBytes(s, s.arena.songBase, area);
    pokeBytes(s, s.arena.patternBase, patterns);

    ASSERT_TRUE(saveSongFile(s, "SONG.QVR"));
    EXPECT_EQ(s.statusMessage, "");
    const auto file = dir.readFile("song.qvr");
    // 50 header bytes, then 276 + 5 x 64 = 596 of song data, 2 x 1,024 of patterns and the 11-byte
    // tag.
    ASSERT_EQ(file.size(), 50u + 2'655u);
    const std::string header(file.begin(), file.begin() + 50);
    // Channels, patterns and length are stored less one (03, 01, 02), while instruments (05) and
    // restart (01) are stored as they are. 428F is the divisor 17,039, and 00000A5F is 2,655, the
    // number of bytes after the header.
    EXPECT_EQ(header, "QVRXAN NC 03 00 01 02 05 01 428F 00000A5F        \x1A");
    EXPECT_EQ(slice(file, 50, 596), slice(area, 0, 596)) << "name, order list, spare, 5 records less the last name";
    EXPECT_EQ(slice(file, 646, 2'048), patterns) << "pattern bytes at file offset 646";
    EXPECT_EQ(std::string(file.end() - 11, file.end()), "[VEXA-LUMO]");
    EXPECT_EQ(test::filesIn(dir.path()), (std::set<std::string>{"song.qvr", "~QVSAV00.TMP"}))
        << "the old file replaced under its own name, no temporary file left";
    // The temporary name was already taken, so the saver had to pick another and leave this file's
    // contents alone.
    EXPECT_EQ(dir.readFile("~QVSAV00.TMP"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(SongFile, ReloadGivesBackTheSongAndASecondSaveTheSameFile) {
    test::TempDir dir;
    std::vector<uint8_t> area, patterns;
    {
        test::TestTracker t(300, dir.str());
        ProgramState& s = t.state;
        setSong(s, 3, 5, 40, 7, 12);
        // The spare byte and the divisor get unusual values, since a default could come back
        // without ever being read from the file.
        s.song.headerSpareByte = 0xA7;
        s.song.timerDivisor = 0x9ABC;  // 8000h and above keep their 16 bits
        area = randomBytes(SONG_HEADER_BYTES, 3);
        patterns = randomBytes(5 * 768, 4);
        pokeBytes(s, s.arena.songBase, area);
        pokeBytes(s, s.arena.patternBase, patterns);
        ASSERT_TRUE(saveSongFile(s, "A.QVR"));
    }
    // A fresh tracker, filled with different random bytes below: whatever matches the first song
    // afterwards came from the file.
    test::TestTracker t(300, dir.str());
    ProgramState& s = t.state;
    const auto before = randomBytes(SONG_HEADER_BYTES, 5);
    pokeBytes(s, s.arena.songBase, before);
    // Both are set away from 0 so that the load's reset of them can be seen.
    s.edit.currentInstrument = 9;
    s.edit.songPosition = 3;

    ASSERT_TRUE(loadSongFile(s, "A.QVR"));
    EXPECT_EQ(s.statusMessage, "");
    // 276 bytes and 7 records of 64 make 724. Everything from there on must still be what the
    // image held before the load.
    const uint32_t stored = 276 + 64 * 7;
    const auto now = peekBytes(s, s.arena.songBase, SONG_HEADER_BYTES);
    EXPECT_EQ(slice(now, 0, stored), slice(area, 0, stored));
    EXPECT_EQ(slice(now, stored, 20), slice(before, stored, 20)) << "the last instrument's name is not in the file";
    EXPECT_EQ(slice(now, stored + 20, 1000), slice(before, stored + 20, 1000));
    EXPECT_EQ(peekBytes(s, s.arena.patternBase, 5 * 768), patterns);
    // The maximum of 256 is a cap: (307,200 - 16,660) / 768 would let 378 patterns fit.
    EXPECT_EQ(test::settingsOf(s),
              (std::vector<long>{3, 3, 5, 256, 40, 12, 7, 0x9ABC, 0xA7, 2, 0, 0, 0, 0}))
        << "channels, voice setting, patterns, max, length, restart, instruments, divisor, spare, device 2, "
           "position 0, pattern, instrument 0, track";

    const auto first = dir.readFile("A.QVR");
    ASSERT_TRUE(saveSongFile(s, "B.QVR"));
    const auto second = dir.readFile("B.QVR");
    // The first file serves as the reference, so a field lost or altered by the load would show as
    // a difference here.
    EXPECT_EQ(second, first);
    EXPECT_EQ(std::string(second.begin() + 13, second.begin() + 15), "A7") << "headerSpareByte survives";
}

// A song whose pattern bytes are a multiple of 64 KiB has no remainder
// block; others have one, and it comes first. Every block's last byte (the
// one the 1-byte DOS call moves) is checked by the byte-wise comparison.
TEST(SongFile, PatternBlocksOfEverySizeSurviveSaveAndLoad) {
    // In bytes: 16 x 16 is exactly one 64 KiB block, 16 x 17 one block and 4,096 more, 32 x 9 one
    // block and 8,192 more, 1 x 1 a remainder of 256 and no full block, 32 x 16 two full blocks.
    struct Case {
        int channels, patterns;
    } cases[] = {{16, 16}, {16, 17}, {32, 9}, {1, 1}, {32, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels x " + std::to_string(c.patterns) + " patterns");
        test::TempDir dir;
        const uint32_t size = uint32_t(c.channels) * uint32_t(c.patterns) * 256;
        const auto patterns = randomBytes(size, size);
        {
            test::TestTracker t(1'024, dir.str());
            // With no instruments the song data is the bare 276 bytes, so the patterns start at
            // file offset 50 + 276 = 326.
            setSong(t.state, c.channels, c.patterns, 1, 0, 0);
            pokeBytes(t.state, t.state.arena.patternBase, patterns);
            ASSERT_TRUE(saveSongFile(t.state, "S.QVR"));
        }
        const auto file = dir.readFile("S.QVR");
        ASSERT_EQ(file.size(), 50 + 276 + size + 11);
        EXPECT_TRUE(slice(file, 326, size) == patterns);

        test::TestTracker t(1'024, dir.str());
        // A byte the load failed to move would come out as EEh instead of the right value left
        // over by luck.
        fillBytes(t.machine.memory, SEG, 0, 0xEE, 0xFFFF);
        ASSERT_TRUE(loadSongFile(t.state, "S.QVR"));
        EXPECT_EQ(t.state.song.patternCount, c.patterns);
        EXPECT_TRUE(peekBytes(t.state, t.state.arena.patternBase, size) == patterns);
    }
}

TEST(SongFile, PatternsBeyondTheArenaAreNotRead) {
    test::TempDir dir;
    const auto patterns = randomBytes(64 * 8'192, 6);
    dir.writeFile("BIG.QVR", test::songFile({.channelsLess1 = 31, .patternsLess1 = 63, .instruments = 0},
                                            randomBytes(276, 7), patterns));
    test::TestTracker t(180, dir.str());  // (184,320 - 16,660) / 8,192 = 20 patterns fit
    ProgramState& s = t.state;
    // 184,320 - 16,660 - 163,840 = 3,820 bytes, too few for another pattern of 8,192. Filled with
    // 77h, they show whether the load wrote past the last pattern that fits.
    const uint32_t tail = s.arena.arenaBytes() - SONG_HEADER_BYTES - 20 * 8'192;  // the store's last bytes
    flatFillBytes(s.memory(), s.arena.patternBase + 20 * 8'192, 0x77, tail);
    ASSERT_TRUE(loadSongFile(s, "BIG.QVR"));
    EXPECT_EQ(s.song.maxPatterns, 20);
    // The file says 64 patterns; the count in force is what was really loaded.
    EXPECT_EQ(s.song.patternCount, 20);
    EXPECT_TRUE(peekBytes(s, s.arena.patternBase, 20 * 8'192) == slice(patterns, 0, 20 * 8'192));
    EXPECT_EQ(peekBytes(s, s.arena.patternBase + 20 * 8'192, tail), std::vector<uint8_t>(tail, 0x77));
}

TEST(SongFile, HeaderFieldsAreReadWithTheirSeparator) {
    struct Case {
        const char* chars;
        // The separator is read along with the digits. Blanks are passed over, so "1 2" is 12h;
        // another non-digit ends the number, so "1G " is 1 and "G1 " is 0; a digit in the
        // separator's place counts, so "0FF" is FFh. One literal is split in two because the
        // escape \x1A would otherwise take in the 3.
        uint32_t value;
    } cases[] = {{"03 ", 0x03},     {"0F ", 0x0F},     {" F ", 0x0F},      {"1 2", 0x12},  {"1G ", 0x01},
                 {"G1 ", 0},        {"ff ", 0xFF},     {"428F ", 0x428F}, {"FFFF ", 0xFFFF}, {"\x1A" "3 ", 0},
                 {"0FF", 0xFF},     {"FFF", 0xFFF},    {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(readHexField(c.chars), c.value) << '"' << c.chars << '"';

    // The same rule inside a file: blanks inside fields, lower case, a digit-less field.
    test::TempDir dir;
    // Each replacement below is as long as the text it replaces, so the fields after it keep their
    // offsets.
    std::string header = test::SongHeader{}.text();
    header.replace(10, 3, " 3 ");    // 4 channels
    header.replace(16, 3, "0 1");    // 2 patterns
    header.replace(19, 3, "zz ");    // length 1
    header.replace(28, 5, "c350 ");  // divisor 50,000
    std::vector<uint8_t> file(header.begin(), header.end());
    // 5 instruments and 2 patterns of 1,024 bytes. No closing tag follows, and the load succeeds
    // without it.
    test::append(file, randomBytes(596 + 2'048, 8));
    dir.writeFile("ODD.QVR", file);
    test::TestTracker t(200, dir.str());
    ASSERT_TRUE(loadSongFile(t.state, "ODD.QVR"));
    EXPECT_EQ(t.state.song.channelCount, 4);
    EXPECT_EQ(t.state.song.patternCount, 2);
    EXPECT_EQ(t.state.song.songLength, 1);
    EXPECT_EQ(t.state.song.timerDivisor, 50'000);
}

// A separator that is a digit widens a field: what a setting can hold is
// taken (the pattern count clamped, the length at most 256, the low byte of
// the spare byte), what it cannot is refused.
TEST(SongFile, WideFieldsAreClampedToTheirSettings) {
    test::TempDir dir;
    std::string header = test::SongHeader{}.text();
    header.replace(13, 3, "1AB");  // spare byte: 1ABh keeps ABh
    header.replace(16, 3, "FFF");  // patterns: 4,096, clamped to what fits
    header.replace(19, 3, "FFF");  // length: 4,096, at most 256
    header.replace(25, 3, "2FE");  // restart: 2FEh keeps FEh
    std::vector<uint8_t> file(header.begin(), header.end());
    // More than fits: (204,800 - 16,660) / 1,024 gives 183 patterns, or 187,392 bytes. The clamp
    // to the arena is reached before the file runs out.
    test::append(file, randomBytes(596 + 200'000, 9));
    dir.writeFile("WIDE.QVR", file);
    test::TestTracker t(200, dir.str());
    ASSERT_TRUE(loadSongFile(t.state, "WIDE.QVR"));
    EXPECT_EQ(t.state.song.headerSpareByte, 0xAB);
    EXPECT_EQ(t.state.song.patternCount, t.state.song.maxPatterns);
    EXPECT_EQ(t.state.song.songLength, 256);
    EXPECT_EQ(t.state.song.restartPosition, 0xFE);
}

// Older variant: divisor at 50..51, device byte at 52, header-area bytes from
// 53 and pattern bytes from 4,405; one 64 KiB block at most.
TEST(SongFile, OlderVariantFollowsItsLayoutTable) {
    // 53 + 4,352 = 4,405, the offset where the patterns begin. These bytes go to image offset 20,
    // behind the name, which comes from the header.
    const auto area = randomBytes(4'352, 9);
    const auto patterns = randomBytes(65'536, 10);
    std::vector<uint8_t> file = test::OldSongHeader{}.bytes();
    ASSERT_EQ(file.size(), 53u);
    test::append(file, area);
    ASSERT_EQ(file.size(), OLD_SONG_PATTERN_OFFSET);
    test::append(file, patterns);

    struct Case {
        uint16_t arenaKb;
        // 8 channels make 2,048 bytes a pattern. 81 KB leaves 66,284 bytes, enough for the full 32
        // patterns; 80 KB leaves 65,260, which is 276 short of 64 KiB, so 31 fit.
        int patterns;
    } cases[] = {{81, 32}, {80, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.arenaKb) + " KB");
        test::TempDir dir;
        dir.writeFile("OLD.QVR", file);
        test::TestTracker t(c.arenaKb, dir.str());
        ProgramState& s = t.state;
        const auto before = randomBytes(SONG_HEADER_BYTES + 65'536, 11);
        pokeBytes(s, s.arena.songBase, before);
        // Neither value is what the load should give, so the 64 instruments and the untouched
        // current instrument checked below both mean something.
        s.song.instrumentCount = 3;
        s.edit.currentInstrument = 2;

        ASSERT_TRUE(loadSongFile(s, "OLD.QVR"));
        EXPECT_EQ(s.statusMessage, "");
        EXPECT_EQ(s.song.channelCount, 8);
        EXPECT_EQ(s.song.patternCount, c.patterns);
        // The newer layout stores the length less one; this one does not.
        EXPECT_EQ(s.song.songLength, 5) << "stored as itself";
        EXPECT_EQ(s.song.restartPosition, 2);
        EXPECT_EQ(s.song.timerDivisor, 0x1234);
        EXPECT_EQ(s.song.outputDevice, OutputDevice::Sbl);
        EXPECT_EQ(s.song.instrumentCount, 64);
        EXPECT_EQ(s.song.fmVoiceSetting, 8);
        EXPECT_EQ(s.edit.currentInstrument, 2) << "this variant leaves it";
        const auto name = peekBytes(s, s.arena.songBase, 20);
        // The name is shorter than its 20 bytes, and the rest must be zeros, not the random bytes
        // that were there.
        EXPECT_EQ(std::string(name.begin(), name.end()), std::string("OLD TUNE") + std::string(12, '\0'));
        const auto now = peekBytes(s, s.arena.songBase, SONG_HEADER_BYTES + 65'536);
        EXPECT_EQ(slice(now, 20, 4'352), area);
        EXPECT_EQ(slice(now, 4'372, SONG_HEADER_BYTES - 4'372), slice(before, 4'372, SONG_HEADER_BYTES - 4'372))
            << "instruments 65 and up keep their bytes";
        const uint32_t loaded = uint32_t(c.patterns) * 2'048;
        // With 80 KB the store ends before 64 KiB does. Of its 65,260 bytes, 63,488 are loaded and
        // the remaining 1,772 must be unchanged.
        const uint32_t store = std::min<uint32_t>(65'536, s.arena.arenaBytes() - SONG_HEADER_BYTES);
        EXPECT_TRUE(slice(now, SONG_HEADER_BYTES, loaded) == slice(patterns, 0, loaded));
        EXPECT_TRUE(slice(now, SONG_HEADER_BYTES + loaded, store - loaded) ==
                    slice(before, SONG_HEADER_BYTES + loaded, store - loaded))
            << "the rest of the store keeps its bytes";
    }
}

TEST(SongFile, OlderVariantLengthZeroBecomesOne) {
    struct Case {
        const char* field;
        int length;
    } cases[] = {{"00", 1}, {"01", 1}, {"2A", 42}, {"FF", 255}};
    // Since the length is stored as itself, 00 would mean a song with no positions; the load
    // raises it to 1. The other values show that nothing is added to them.
    for (const Case& c : cases) {
        test::TempDir dir;
        test::OldSongHeader h;
        h.channelsLess1 = "03";
        h.patternsLess1 = "00";
        h.length = c.field;
        std::vector<uint8_t> file = h.bytes();
        // 4 channels and one pattern need 1,024 pattern bytes, so the file is complete and the
        // length field is the only thing under test.
        test::append(file, std::vector<uint8_t>(4'352 + 1'024, 0));
        dir.writeFile("OLD.QVR", file);
        test::TestTracker t(100, dir.str());
        ASSERT_TRUE(loadSongFile(t.state, "OLD.QVR"));
        EXPECT_EQ(t.state.song.songLength, c.length) << c.field;
    }
}

TEST(SongFile, OlderVariantDeviceByteOutsideTheSixDevicesMeansTheFmChip) {
    // Stored value and expected device. 0, 1 and 6 come back unchanged, 6 being the last one
    // accepted; 7 and 255 both become 2, the number of Sbp.
    for (auto [stored, device] : {std::pair{0, 0}, {1, 1}, {6, 6}, {7, 2}, {255, 2}}) {
        test::TempDir dir;
        test::OldSongHeader h;
        h.channelsLess1 = "03";
        h.patternsLess1 = "00";
        h.device = uint8_t(stored);
        std::vector<uint8_t> file = h.bytes();
        test::append(file, std::vector<uint8_t>(4'352 + 1'024, 0));
        dir.writeFile("OLD.QVR", file);
        test::TestTracker t(100, dir.str());
        ASSERT_TRUE(loadSongFile(t.state, "OLD.QVR"));
        EXPECT_EQ(deviceNumber(t.state.song.outputDevice), device) << stored;
    }
}

// Refused files and missing ones change nothing: not the settings, not a
// byte of the song image.
TEST(SongFile, RefusedFilesChangeNothing) {
    // 20h stored less one means 33 channels, one more than the 32 allowed.
    std::vector<uint8_t> tooWide = test::songFile({.channelsLess1 = 0x20}, randomBytes(596, 12), randomBytes(99, 13));
    std::vector<uint8_t> badSignature = test::songFile({}, randomBytes(596, 12), randomBytes(2'048, 13));
    badSignature[8] = 'X';
    std::vector<uint8_t> digitSeparator = test::songFile({}, randomBytes(596, 12), randomBytes(2'048, 13));
    // Offset 22 is the instrument field. With the third F in the separator's place it reads FFFh,
    // or 4,095, and is refused rather than clamped.
    std::copy_n("FFF", 3, digitSeparator.begin() + 22);  // instruments, with a digit for the separator
    test::OldSongHeader wideOld;
    wideOld.channelsLess1 = "20";
    std::vector<uint8_t> oldTooWide = wideOld.bytes();
    test::append(oldTooWide, randomBytes(4'352 + 100, 14));
    const std::vector<uint8_t> goodSong = test::songFile({}, randomBytes(596, 12), randomBytes(2'048, 13));
    // A track file of 50 + 267 bytes. It opens with the same four letters as a song, so those
    // alone must not be enough to accept it.
    std::vector<uint8_t> trackFile(50, ' ');
    std::copy_n("QVRX", 4, trackFile.begin());
    test::append(trackFile, randomBytes(267, 15));

    struct Case {
        const char* what;
        // Points at the vectors above, which outlive the table; this saves copying each file into
        // its case.
        const std::vector<uint8_t>* file;  // null: no such file
        std::string message;
        uint64_t sparseSize = 0;  // the file grown to this size with a hole
    } cases[] = {
        {"33 channels", &tooWide, std::string(BAD_FORMAT_MESSAGE)},
        {"wrong signature", &badSignature, std::string(BAD_FORMAT_MESSAGE)},
        {"field wider than two digits", &digitSeparator, std::string(BAD_FORMAT_MESSAGE)},
        {"older variant, 33 channels", &oldTooWide, std::string(BAD_FORMAT_MESSAGE)},
        {"a track file", &trackFile, std::string(BAD_FORMAT_MESSAGE)},
        {"missing file", nullptr, ERROR_53},
        // A good song grown past what a 32-bit DOS length holds.
        {"4 GiB and more", &goodSong, ERROR_53, (uint64_t{1} << 32) + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        if (c.file) dir.writeFile("IN.QVR", *c.file);
        // Growing a file this way fills it with zeros, as a hole where the file system allows, so
        // 4 GiB need not be written. Cut to 32 bits the size would be 5, so a wrapped length would
        // look like a tiny file.
        if (c.sparseSize) std::filesystem::resize_file(dir.path() / "IN.QVR", c.sparseSize);
        test::TestTracker t(200, dir.str());
        ProgramState& s = t.state;
        // These values differ from those in the files, so a setting taken over before the refusal
        // would show.
        setSong(s, 6, 3, 9, 4, 2);
        s.song.headerSpareByte = 0x11;
        s.edit.currentInstrument = 3;
        s.edit.songPosition = 5;
        const auto image = randomBytes(SONG_HEADER_BYTES + 40'000, 16);
        pokeBytes(s, s.arena.songBase, image);
        // Taken after all the setup and just before the load, as the state that has to come back
        // unchanged.
        const auto settings = test::settingsOf(s);

        EXPECT_FALSE(loadSongFile(s, "IN.QVR"));
        EXPECT_EQ(s.statusMessage, c.message);
        EXPECT_EQ(test::settingsOf(s), settings);
        EXPECT_TRUE(peekBytes(s, s.arena.songBase, SONG_HEADER_BYTES + 40'000) == image);
        EXPECT_EQ(test::filesIn(dir.path()).size(), c.file ? 1u : 0u) << "a load creates no file";
    }
}

// Past the end of a short file the blocks hold zeros, never what the
// transfer buffer held before; the header's settings stay in force, and the
// status line says the file was cut short.
TEST(SongFile, ShortFilesLoadWithZerosForTheMissingBytes) {
    test::TempDir dir;
    std::vector<uint8_t> current = test::songFile({}, randomBytes(596, 17), randomBytes(100, 18));
    // Also cuts off the tag, leaving the first 100 bytes of pattern 0 as the end of the file.
    current.resize(50 + 596 + 100);  // 100 of 2,048 pattern bytes, no tag
    dir.writeFile("SHORT.QVR", current);
    std::vector<uint8_t> old = test::OldSongHeader{}.bytes();
    test::append(old, randomBytes(1'000, 19));  // ends inside the header area
    dir.writeFile("SHORTOLD.QVR", old);

    test::TestTracker t(200, dir.str());
    ProgramState& s = t.state;
    // Two different fills tell two mistakes apart: EEh in the song would be stale buffer contents,
    // 55h a place the load never wrote.
    fillBytes(s.memory(), SEG, 0, 0xEE, 0xFFFF);
    flatFillBytes(s.memory(), s.arena.songBase, 0x55, SONG_HEADER_BYTES + 70'000);
    ASSERT_TRUE(loadSongFile(s, "SHORT.QVR"));
    EXPECT_EQ(s.statusMessage, SHORT_FILE_MESSAGE);
    EXPECT_EQ(s.song.channelCount, 4);
    // Still the count from the header, although less than a tenth of the first pattern is there.
    EXPECT_EQ(s.song.patternCount, 2);
    EXPECT_EQ(s.song.instrumentCount, 5);
    EXPECT_EQ(peekBytes(s, s.arena.patternBase, 100), slice(current, 646, 100));
    // 2 patterns x 1,024 bytes, less the 100 that exist.
    EXPECT_EQ(peekBytes(s, s.arena.patternBase + 100, 1'948), std::vector<uint8_t>(1'948, 0));

    // The first load has left its own bytes in both places, so they are filled again.
    fillBytes(s.memory(), SEG, 0, 0xEE, 0xFFFF);
    flatFillBytes(s.memory(), s.arena.songBase, 0x55, SONG_HEADER_BYTES + 70'000);
    ASSERT_TRUE(loadSongFile(s, "SHORTOLD.QVR"));
    EXPECT_EQ(s.statusMessage, SHORT_FILE_MESSAGE);
    EXPECT_EQ(s.song.patternCount, 32);
    EXPECT_EQ(peekBytes(s, s.arena.songBase + 20, 1'000), slice(old, 53, 1'000));
    // 4,352 - 1,000 = 3,352 bytes of the header area are missing; after them the whole pattern
    // block is missing too.
    EXPECT_EQ(peekBytes(s, s.arena.songBase + 1'020, 3'352), std::vector<uint8_t>(3'352, 0));
    EXPECT_EQ(peekBytes(s, s.arena.patternBase, 65'536), std::vector<uint8_t>(65'536, 0));
}

TEST(SongFile, TwoHundredFiftySixInstrumentsAreRefusedAndTheFileIsUntouched) {
    test::TempDir dir;
    const auto old = randomBytes(3'000, 20);
    dir.writeFile("KEEP.QVR", old);
    test::TestTracker t(200, dir.str());
    ProgramState& s = t.state;
    // The count is stored as itself in two hex digits, so 256 is the first value that does not
    // fit.
    setSong(s, 4, 1, 1, 256, 0);

    EXPECT_FALSE(saveSongFile(s, "KEEP.QVR"));
    EXPECT_EQ(s.statusMessage, TOO_MANY_INSTRUMENTS_MESSAGE);
    EXPECT_EQ(dir.readFile("KEEP.QVR"), old);
    // The same refusal with a new name shows that no empty file is created on the way.
    EXPECT_FALSE(saveSongFile(s, "NEW.QVR"));
    EXPECT_EQ(test::filesIn(dir.path()), (std::set<std::string>{"KEEP.QVR"}));

    s.song.instrumentCount = 255;  // the most the field holds
    ASSERT_TRUE(saveSongFile(s, "KEEP.QVR"));
    const auto file = dir.readFile("KEEP.QVR");
    EXPECT_EQ(std::string(file.begin() + 22, file.begin() + 24), "FF");
    // 50 + 276 + 16,320 + 1,024 + 11 = 17,681 bytes.
    EXPECT_EQ(file.size(), 50 + 276 + 64 * 255 + 1'024 + 11u);
}

// Real modules from elsewhere, converted and then saved and loaded as songs:
// every pattern byte and setting comes back. Skipped where the folder of
// other programs' files is absent.
TEST(SongFile, ConvertedRealModulesSurviveSaveAndLoad) {
    const std::filesystem::path modules = std::filesystem::path(QV_SHARED_DIR) / "testdata" / "mod";
    // The skip covers a missing folder only. A folder in which nothing converts fails at the last
    // line of the test.
    if (!std::filesystem::is_directory(modules)) GTEST_SKIP() << "no " << modules;
    int converted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(modules)) {
        SCOPED_TRACE(entry.path().filename().string());
        test::TempDir dir;
        std::vector<uint8_t> patterns;
        std::vector<long> settings;
        {
            test::TestTracker t(16'384, entry.path().parent_path().string());
            QuietLoaderDisplay display;
            // A file the importer turns down is passed over; what is tested here is the song
            // format, not the import.
            if (!importModFile(t.state, entry.path().filename().string(), display)) continue;
            ProgramState& s = t.state;
            patterns = peekBytes(s, s.arena.patternBase, s.songPlace().patternBytes() * uint32_t(s.song.patternCount));
            settings = test::settingsOf(s);
            // A full host path, because this tracker works in the modules' own folder and nothing
            // may be written there.
            ASSERT_TRUE(saveSongFile(s, (dir.path() / "SONG.QVR").string()));
        }
        test::TestTracker t(16'384, dir.str());
        ProgramState& s = t.state;
        ASSERT_TRUE(loadSongFile(s, "SONG.QVR"));
        EXPECT_TRUE(peekBytes(s, s.arena.patternBase, uint32_t(patterns.size())) == patterns);
        // Indexes follow the order of settingsOf: 3 is the pattern maximum and 12 the current
        // instrument. Both are allowed to change in a save and load.
        auto expected = settings;
        expected[3] = s.song.maxPatterns;  // the import's own limit gives way to the arena's
        expected[12] = 0;                  // currentInstrument
        EXPECT_EQ(test::settingsOf(s), expected);
        ++converted;
    }
    EXPECT_GT(converted, 0);
}

// Both savers write a temporary file and only a finished one replaces the
// old file, so a failure at any step leaves the old file as it was.
using Saver = std::function<bool(ProgramState&, std::string_view)>;
const std::pair<const char*, Saver> SAVERS[] = {{"song", saveSongFile}, {"track", saveTrackFile}};

TEST(SafeSave, NoFileHandleLeftKeepsTheOldFile) {
    for (const auto& [kind, save] : SAVERS) {
        SCOPED_TRACE(kind);
        test::TempDir dir;
        const auto old = randomBytes(1'500, 21);
        dir.writeFile("OLD.DAT", old);
        test::TestTracker t(200, dir.str());
        ProgramState& s = t.state;
        setSong(s, 4, 1, 1, 2, 0);
        // Take every handle DOS has.
        std::vector<uint16_t> handles;
        // Bounded, so that the loop ends even if handles never run out; the ASSERT after it then
        // fails the test.
        for (int i = 0; i < 1'000; ++i) {
            const auto r = t.machine.dos.open("OLD.DAT", 0);
            if (!r.ok()) break;
            handles.push_back(static_cast<uint16_t>(r.value));
        }
        ASSERT_LT(handles.size(), 1'000u) << "DOS ran out of handles";

        EXPECT_FALSE(save(s, "OLD.DAT"));
        EXPECT_NE(s.statusMessage, "") << "the error is on the status line";
        EXPECT_EQ(dir.readFile("OLD.DAT"), old);
        EXPECT_EQ(test::filesIn(dir.path()), (std::set<std::string>{"OLD.DAT"})) << "no temporary file left";

        // Once the handles are back the same save succeeds. That shows the lack of handles was the
        // cause, and that the failed attempt left nothing in the way.
        for (uint16_t h : handles) t.machine.dos.close(h);
        EXPECT_TRUE(save(s, "OLD.DAT"));
        EXPECT_NE(dir.readFile("OLD.DAT"), old);
        EXPECT_EQ(test::filesIn(dir.path()), (std::set<std::string>{"OLD.DAT"}));
    }
}

TEST(SafeSave, AFullDiskKeepsTheOldFile) {
    for (const auto& [kind, save] : SAVERS) {
        SCOPED_TRACE(kind);
        test::TempDir dir;
        const auto old = randomBytes(3'000, 23);
        dir.writeFile("OLD.DAT", old);
        test::TestTracker t(400, dir.str());
        setSong(t.state, 8, 10, 1, 2, 0);  // a 20 KB song, a 317-byte track
        // Less than either file needs, so both savers get some bytes out before the disk is full.
        t.machine.dos.setFreeSpace(200);   // the disk fills in the middle of the data
        EXPECT_FALSE(save(t.state, "OLD.DAT"));
        EXPECT_EQ(t.state.statusMessage, "QV-DOS: ERROR N\xF8 53 FOUND!");
        EXPECT_EQ(dir.readFile("OLD.DAT"), old);
        EXPECT_EQ(test::filesIn(dir.path()), (std::set<std::string>{"OLD.DAT"})) << "no temporary file left";
    }
}

TEST(SafeSave, ReadOnlyDirectoryKeepsTheOldFile) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "RO");
    const auto old = randomBytes(800, 22);
    dir.writeFile("RO/OLD.DAT", old);
    // Without the write bit the old file can still be read, but no temporary file can be created
    // beside it and nothing can be renamed over it.
    std::filesystem::permissions(dir.path() / "RO", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_exec);
    {
        // Permission bits do not hold root back, so the test tries a real write before relying on
        // them.
        std::ofstream probe(dir.path() / "RO" / "probe");
        if (probe) GTEST_SKIP() << "the directory is writable all the same (running as root); "
                                   "AFullDisk, NoFileHandleLeft and UnreachableTargets cover the failures";
    }
    for (const auto& [kind, save] : SAVERS) {
        SCOPED_TRACE(kind);
        test::TestTracker t(200, dir.str());
        EXPECT_FALSE(save(t.state, "RO\\OLD.DAT"));
        EXPECT_NE(t.state.statusMessage, "");
        EXPECT_EQ(dir.readFile("RO/OLD.DAT"), old);
        EXPECT_EQ(test::filesIn(dir.path() / "RO"), (std::set<std::string>{"OLD.DAT"}));
    }
}

// Failures that stop a save whoever runs it: no such directory, a path
// through a file, and a target that is a directory (the last step fails,
// after every byte is written).
TEST(SafeSave, UnreachableTargetsFailWithTheErrorAndLeaveNothingBehind) {
    struct Case {
        const char* target;
        // 76 is expected where the path leads nowhere, 70 where the final replacing step meets a
        // directory.
        std::string message;
    } cases[] = {
        {"NODIR\\X.DAT", "QV-DOS: ERROR N\xF8 76 FOUND!"},
        {"FILE.BIN\\X.DAT", "QV-DOS: ERROR N\xF8 76 FOUND!"},
        {"SUBDIR", "QV-DOS: ERROR N\xF8 70 FOUND!"},
    };
    for (const auto& [kind, save] : SAVERS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind) + " to " + c.target);
            test::TempDir dir;
            dir.writeFile("FILE.BIN", {9, 9, 9});
            std::filesystem::create_directory(dir.path() / "SUBDIR");
            test::TestTracker t(200, dir.str());
            EXPECT_FALSE(save(t.state, c.target));
            EXPECT_EQ(t.state.statusMessage, c.message);
            EXPECT_EQ(test::filesIn(dir.path()), (std::set<std::string>{"FILE.BIN", "SUBDIR"}));
            // The listing above shows the top level alone; this looks for a temporary file inside
            // the target directory.
            EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "SUBDIR"));
            EXPECT_EQ(dir.readFile("FILE.BIN"), (std::vector<uint8_t>{9, 9, 9}));
        }
    }
}

// A save cut short at any moment, even by SIGKILL, leaves the old file and
// nothing else for good, whichever way the host holds the unfinished file.
TEST(SafeSave, ASaveKilledMidwayLeavesTheOldFileAndNoTemporaryFile) {
    // Ends the process at the n-th look the host gets during the save.
    struct KillAt final : platform::HostDriver {
        // Looks left before the kill. keepAlive counts it down, so 1 ends the process at the first
        // look.
        int left;
        explicit KillAt(int n) : left(n) {}
        void idle(platform::Machine&) override {}
        void waitVerticalRetrace(platform::Machine&) override {}
        void keepAlive(platform::Machine&) override {
            // A raised SIGKILL runs no destructors and no exit handlers, the same as a process
            // killed from outside.
            if (--left == 0) std::raise(SIGKILL);
        }
    };
    for (const bool named : {false, true}) {
        for (const auto& [kind, save] : SAVERS) {
            for (const int at : {1, 2, 3}) {
                SCOPED_TRACE(std::string(kind) + (named ? ", named" : ", unnamed") + ", killed at look " +
                             std::to_string(at));
                // The object's presence selects named temporary files. The optional creates it on
                // the named pass alone and keeps it until the end of this round, so it covers both
                // the killed save and the later one.
                std::optional<platform::ReplacingFile::NamedOnly> way;
                if (named) way.emplace();
                test::TempDir dir;
                const auto old = randomBytes(2'000, 24);
                dir.writeFile("OLD.DAT", old);
                // The block runs in a child process, so the kill ends that and not the test. A
                // save that finished before the given look would reach exit(0), which does not
                // match the expected signal and fails the test.
                EXPECT_EXIT(
                    {
                        test::TestTracker t(400, dir.str());
                        setSong(t.state, 8, 10, 1, 2, 0);
                        KillAt host(at);
                        t.machine.setDriver(&host);
                        save(t.state, "OLD.DAT");
                        std::exit(0);  // the save was shorter than `at` looks
                    },
                    testing::KilledBySignal(SIGKILL), "");
                EXPECT_EQ(dir.readFile("OLD.DAT"), old);
                // An unnamed file vanishes with the process that held it. A named one stays next
                // to the old file, which makes two.
                EXPECT_EQ(test::filesIn(dir.path()).size(), named ? 2u : 1u) << "a named file until the next save";

                test::TestTracker t(400, dir.str());
                setSong(t.state, 4, 1, 1, 2, 0);
                EXPECT_TRUE(save(t.state, "OLD.DAT")) << t.state.statusMessage;
                // The next save of the same target has cleared away what the killed one left.
                EXPECT_EQ(test::filesIn(dir.path()), (std::set<std::string>{"OLD.DAT"}));
            }
        }
    }
}

TEST(SafeSave, EitherWayAFailedSaveLeavesNothingAndANewFileNeverReplacesOne) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        std::optional<platform::ReplacingFile::NamedOnly> way;
        if (named) way.emplace();
        test::TempDir dir;
        const auto old = randomBytes(3'000, 25);
        dir.writeFile("OLD.DAT", old);
        test::TestTracker t(400, dir.str());
        setSong(t.state, 8, 10, 1, 2, 0);
        // Too little for the 20 KB song, so the save fails partway through its data.
        t.machine.dos.setFreeSpace(200);
        EXPECT_FALSE(saveSongFile(t.state, "OLD.DAT"));
        EXPECT_EQ(t.state.statusMessage, ERROR_53);
        EXPECT_EQ(test::filesIn(dir.path()), (std::set<std::string>{"OLD.DAT"}));
        // Lifts the limit. The refusal that follows must come from the taken name, not from the
        // full disk.
        t.machine.dos.setFreeSpace(std::nullopt);

        // Unlike saveSongFile, this one refuses a name in use. The lower-case spelling counts as
        // the same file, as it does in DOS.
        EXPECT_FALSE(saveNewSongFile(t.state, "old.dat")) << "the name is taken, in any case";
        EXPECT_EQ(t.state.statusMessage, "QV-DOS: ERROR N\xF8 75 FOUND!");
        EXPECT_EQ(dir.readFile("OLD.DAT"), old);
        EXPECT_EQ(test::filesIn(dir.path()), (std::set<std::string>{"OLD.DAT"}));
        EXPECT_TRUE(saveNewSongFile(t.state, "NEW.QVR")) << t.state.statusMessage;
        // Loading the new file back shows that it was written in full, not just that its name
        // appeared.
        ASSERT_TRUE(loadSongFile(t.state, "NEW.QVR")) << t.state.statusMessage;
        EXPECT_EQ(test::filesIn(dir.path()), (std::set<std::string>{"NEW.QVR", "OLD.DAT"}));
    }
}

}  // namespace
}  // namespace qv
