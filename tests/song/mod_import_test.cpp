/*
 * Checks the import of module files from its smallest steps up to whole files. The first tests
 * feed single signatures, periods, effects and cells to the converters. The fixture tests then
 * build a module in memory, write it to a temporary directory, import it into a tracker and read
 * the result back from the settings, the arena and the recorded display calls. Many plant marker
 * values beforehand, so that both stale data and unwanted writes show up. The last group imports
 * real modules and is skipped where their folder is absent.
 */
#include "song/mod_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "arena/flat_memory.h"
#include "song/song_image.h"
#include "song/file_fixtures.h"
#include "support/temp_dir.h"
#include "support/tracker.h"

namespace qv {
namespace {

using test::Bytes4;
using test::ModBuilder;
using test::modCell;

// What the import would have put on the screen.
struct RecordingDisplay : LoaderDisplay {
    // The calls are kept in order, since the tests rely on sample names coming first and the song
    // name last.
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> boxes;
    std::vector<std::string> statuses;
    // The text is copied because a view is only good as long as the importer's buffer behind it.
    void showName(std::string_view text) override { names.emplace_back(text); }
    void showMessageBox(std::string_view title, std::string_view text) override {
        boxes.emplace_back(std::string(title), std::string(text));
    }
    void showStatus(std::string_view text) override { statuses.emplace_back(text); }
};

// Returns raw bytes, zeros included, so padding after a name takes part in the comparison.
std::string bytesAt(const ProgramState& state, uint32_t address, uint32_t count) {
    std::string s;
    for (uint32_t i = 0; i < count; ++i) s += static_cast<char>(flatPeekByte(state.machine.memory, address + i));
    return s;
}

// The form a name has in the arena: filled up with zero bytes to NAME_BYTES. A longer text would
// be cut.
std::string name20(std::string_view text) {
    std::string s(text);
    s.resize(NAME_BYTES, '\0');
    return s;
}

// Each test gets its own directory, a tracker started in it with a 1024 KB arena, and an empty
// display record.
class ModImport : public ::testing::Test {
protected:
    // Replaces the tracker with a new one, so references taken earlier from state() or memory() no
    // longer hold. Call it before setting anything up.
    void useArena(uint16_t kb) { tracker = std::make_unique<test::TestTracker>(kb, dir.str()); }
    ProgramState& state() { return tracker->state; }
    Memory& memory() { return tracker->machine.memory; }
    // The file is written in lower case and opened in upper case, so every import also relies on
    // file names being found without regard to case.
    bool import(const std::vector<uint8_t>& file) {
        dir.writeFile("song.mod", file);
        return importModFile(state(), "SONG.MOD", display);
    }

    // Must stay above `tracker`, whose initializer uses it; members are built in the order they
    // are declared.
    test::TempDir dir;
    std::unique_ptr<test::TestTracker> tracker = std::make_unique<test::TestTracker>(1024, dir.str());
    // Keeps adding up over several imports in one test. A test that counts calls per import has to
    // reset it.
    RecordingDisplay display;
};

// The number in the signature gives the channels: one digit before "CHN", two before "CH", where a
// blank may stand for the first. A result of 0 means refused, and that covers counts of 0 and
// above 32.
TEST(ModSignature, GivesTheChannelCountOrRefuses) {
    struct Case {
        const char* signature;
        int channels;
    };
    const Case cases[] = {
        {"M.K.", 4}, {"FLT4", 4}, {"FLT8", 8}, {"6CHN", 6}, {"8CHN", 8}, {"1CHN", 1},
        {"10CH", 10}, {"16CH", 16}, {"32CH", 32}, {" 8CH", 8},
        // refused: other signatures, a count of 0, more than a song can hold
        {"M&K!", 0}, {"M.K ", 0}, {"FLT ", 0}, {"FLT0", 0}, {"0CHN", 0}, {"00CH", 0}, {"A8CH", 0},
        {"33CH", 0}, {"99CH", 0}, {"ABCD", 0}, {"\0\0\0\0", 0},
    };
    for (const Case& c : cases) {
        Bytes4 s;
        // Exactly four bytes are copied, without regard to a terminator, which is how the
        // signature of zero bytes gets through. The message below names its length for the same
        // reason.
        std::copy_n(c.signature, 4, s.begin());
        EXPECT_EQ(modChannelCount(s), c.channels) << '"' << std::string(c.signature, 4) << '"';
    }
}

// Rows are octaves and columns are semitones, so the expected note follows from the place in the
// table. Period 254 stands in row 2, column 9, which gives 2 * 16 + 9 + 1 = 42.
TEST(ModPeriod, EveryTablePeriodGivesItsOwnNote) {
    const uint16_t periods[5][12] = {
        {1712, 1616, 1525, 1440, 1357, 1281, 1209, 1141, 1077, 1017, 961, 907},
        {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453},
        {428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226},
        {214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
        {107, 101, 95, 90, 85, 80, 76, 71, 67, 64, 60, 57},
    };
    for (int octave = 0; octave < 5; ++octave) {
        for (int semitone = 0; semitone < 12; ++semitone) {
            EXPECT_EQ(convertModPeriod(periods[octave][semitone]), octave * 16 + semitone + 1)
                << periods[octave][semitone];
        }
    }
}

// A period need not match exactly; it takes the first band that contains it, not the nearest note.
// Period 440 is 12 away from 428 and 13 from 453, yet it becomes 28, the note of 453. Changing the
// order of the table or the width of a band changes such results.
TEST(ModPeriod, BandsAreOpenAndTriedInTableOrder) {
    struct Case {
        uint16_t period;
        uint8_t note;
    };
    // Expected 0 means that no band holds the period. 4095 is the largest value that the 12 bits
    // of a cell can carry.
    const Case cases[] = {
        {0, 0},
        {254, 42}, {302, 39},            // A-2, F#2
        {440, 28}, {441, 28},            // inside 453's band (439..467) before 428's is tried
        {442, 28},
        {416, 33}, {415, 34},            // 428's band starts above 415; 415 is in 404's
        {111, 60}, {115, 60},            // 113's band is 110..116, both ends open
        {110, 0}, {116, 0},              // between bands: no note
        {1762, 1}, {1763, 0}, {4095, 0}, // above the table
        {56, 76}, {55, 0}, {1, 0},       // below it
    };
    for (const Case& c : cases) EXPECT_EQ(convertModPeriod(c.period), c.note) << c.period;
}

// The expected pairs pin down the arithmetic as well as the mapping. A slide of 3Fh times 8 is
// 1F8h, of which F8h is kept. Volumes turn round into attenuation, 15 minus a quarter of the
// volume and never below 0, so 20h gives 7. Speeds grow by half, rounded down: 6 becomes 9 and 1Fh
// becomes 2Eh. For effect Eh the high nibble of the parameter picks the command and the low nibble
// is its value.
TEST(ModEffect, ConvertsByTheTable) {
    struct Case {
        uint8_t effect, parameter;
        ConvertedEffect result;
    };
    const Case cases[] = {
        {0x0, 0x37, {0x0, 0x37}},                                            // arpeggio kept
        {0x1, 0x05, {0x3, 0x28}}, {0x2, 0x1F, {0x4, 0xF8}},                  // slides x 8
        {0x1, 0x20, {0x3, 0x00}}, {0x1, 0x3F, {0x3, 0xF8}},                  // over a byte: low byte
        {0x2, 0x21, {0x4, 0x08}}, {0x1, 0xC5, {0x3, 0x28}},                  // only the low 6 bits count
        {0x3, 0x44, {0, 0}}, {0x4, 0x44, {0, 0}}, {0x5, 0x12, {0, 0}}, {0x6, 0x12, {0, 0}},
        {0x7, 0x12, {0, 0}}, {0x8, 0x80, {0, 0}}, {0x9, 0x10, {0, 0}}, {0xA, 0x0F, {0, 0}},
        {0xB, 0x05, {0xF, 0x01}}, {0xD, 0x10, {0xF, 0x01}},                  // jumps and breaks
        {0xC, 0x00, {0xF, 0x02}}, {0xC, 0x40, {0x5, 0x00}}, {0xC, 0x20, {0x5, 0x07}},
        {0xC, 0x01, {0x5, 0x0F}}, {0xC, 0x3F, {0x5, 0x00}}, {0xC, 0xFF, {0x5, 0x00}},
        {0xE, 0x05, {0xE, 0x01}}, {0xE, 0x1A, {0x3, 0x0A}}, {0xE, 0x2B, {0x4, 0x0B}},
        {0xE, 0x93, {0xA, 0x03}}, {0xE, 0xC4, {0xF, 0x02}},
        {0xE, 0x31, {0, 0}}, {0xE, 0x41, {0, 0}}, {0xE, 0x51, {0, 0}}, {0xE, 0x61, {0, 0}},
        {0xE, 0x71, {0, 0}}, {0xE, 0x81, {0, 0}}, {0xE, 0xA1, {0, 0}}, {0xE, 0xB1, {0, 0}},
        {0xE, 0xD1, {0, 0}}, {0xE, 0xE1, {0, 0}}, {0xE, 0xF1, {0, 0}},
        {0xF, 0x06, {0xB, 0x09}}, {0xF, 0x1F, {0xB, 0x2E}}, {0xF, 0x00, {0xB, 0x00}},
        {0xF, 0x20, {0, 0}}, {0xF, 125, {0, 0}},                               // tempos dropped
    };
    for (const Case& c : cases) {
        const ConvertedEffect got = convertModEffect(c.effect, c.parameter);
        // The casts to int are needed because a uint8_t would be printed as a character.
        EXPECT_EQ(got, c.result) << std::hex << "effect " << int(c.effect) << " parameter " << int(c.parameter)
                                 << " gave " << int(got.effect) << " " << int(got.parameter);
    }
}

// In the first cell, 10h and FEh give period 0FEh, which is 254 and becomes note 42. The sample
// takes its high digit from the first byte and its low digit from the third, so 1 and 3 make 13h.
// The rest of the third byte is effect Ch with volume 20h, which becomes effect 5 with 7.
TEST(ModCell, SplitsSampleAcrossTheBytesAndConverts) {
    // period 254, sample 13h, set volume 32
    EXPECT_EQ(convertModCell(Bytes4{0x10, 0xFE, 0x3C, 0x20}), (PatternCell{42, 0x13, 0x5, 0x07}));
    // the high nibble of b0 is the sample's, not the period's
    EXPECT_EQ(convertModCell(modCell(428, 0x1F, 0xF, 0x03)), (PatternCell{33, 0x1F, 0xB, 0x04}));
    // Empty in must be empty out: period 0 is no note, and effect 0 with parameter 0 stays 0.
    EXPECT_EQ(convertModCell(Bytes4{0, 0, 0, 0}), PatternCell{});
}

struct FormCase {
    const char* signature;
    int channels;
};

// Joins the fixture with the parameter, so the same import runs once for each signature listed
// below.
class ModImportForm : public ModImport, public ::testing::WithParamInterface<FormCase> {};

TEST_P(ModImportForm, ImportsWithItsChannelCount) {
    const FormCase form = GetParam();
    const int ch = form.channels;
    ModBuilder mod(form.signature, ch, 2);
    // Sample names count from 0 here but from 1 in the song, so name 30 ends up at instrument 31.
    // That name is exactly 20 characters long and leaves no room for a zero byte.
    mod.title("MY SONG").sampleName(0, "KICK").sampleName(30, "LAST SAMPLE NAME 20C").length(3).restart(1);
    mod.order(0, 0).order(1, 1).order(2, 0);
    // The three cells sit at the first cell, at the last cell of the last pattern and in the last
    // channel of a row, where a wrong channel count would misplace them.
    mod.cell(0, 0, 0, modCell(254, 1, 0xC, 32));
    mod.cell(1, 63, ch - 1, modCell(302, 0x13, 0xF, 6));
    mod.cell(0, 1, ch - 1, modCell(428, 2, 0x1, 0x05));

    // What the import must leave alone.
    flatPokeByte(memory(), state().songPlace().instrumentVoiceAddress(1) + 1, 0x5A);
    flatPokeByte(memory(), state().songPlace().instrumentNameAddress(32), 'X');
    // The settings from here on get values that the import would not choose, so it shows which
    // ones it sets and which it keeps. The instrument count must stay 9, while the position, the
    // current instrument and the timer divisor must be reset.
    state().song.instrumentCount = 9;
    state().edit.currentInstrument = 7;
    state().edit.songPosition = 2;
    state().song.timerDivisor = 1234;

    ASSERT_TRUE(import(mod.bytes()));
    const SongSettings& s = state().song;
    EXPECT_EQ(s.channelCount, ch);
    EXPECT_EQ(s.fmVoiceSetting, ch);
    // A cell takes 4 bytes and a pattern has 64 rows, so each channel costs 256 bytes per pattern.
    // In 64 KB that allows 64 patterns of 4 channels but only 8 of 32. The 1024 KB arena is large
    // enough not to lower this further.
    EXPECT_EQ(s.maxPatterns, 65'536 / (ch * 256));
    EXPECT_EQ(s.patternCount, 2);
    EXPECT_EQ(s.songLength, 3);
    EXPECT_EQ(s.restartPosition, 1);
    EXPECT_EQ(s.outputDevice, OutputDevice::Adl);
    EXPECT_EQ(s.timerDivisor, DEFAULT_TIMER_DIVISOR);
    EXPECT_EQ(s.instrumentCount, 9);
    EXPECT_EQ(state().edit.songPosition, 0);
    EXPECT_EQ(state().edit.currentInstrument, 0);
    EXPECT_EQ(state().statusMessage, "");

    EXPECT_EQ(bytesAt(state(), state().arena.songBase, 20), name20("MY SONG"));
    EXPECT_EQ(bytesAt(state(), state().songPlace().instrumentNameAddress(1), 20), name20("KICK"));
    EXPECT_EQ(bytesAt(state(), state().songPlace().instrumentNameAddress(31), 20), "LAST SAMPLE NAME 20C");
    // The length is given because the expected order list begins and ends with a zero byte.
    EXPECT_EQ(bytesAt(state(), state().songPlace().orderEntryAddress(0), 3), std::string("\0\1\0", 3));
    EXPECT_EQ(flatPeekByte(memory(), state().songPlace().instrumentVoiceAddress(1) + 1), 0x5A) << "voice data kept";
    EXPECT_EQ(flatPeekByte(memory(), state().songPlace().instrumentNameAddress(32)), 'X') << "only 31 names read";

    EXPECT_EQ(readCell(state(), 0, 0, 0), (PatternCell{42, 1, 0x5, 0x07}));
    EXPECT_EQ(readCell(state(), 0, 1, ch - 1), (PatternCell{33, 2, 0x3, 0x28}));
    EXPECT_EQ(readCell(state(), 1, 63, ch - 1), (PatternCell{39, 0x13, 0xB, 0x09}));
    // The neighbour of the last filled cell must be empty. The smallest form has 4 channels, so ch
    // - 2 is always a valid channel.
    EXPECT_EQ(readCell(state(), 1, 63, ch - 2), PatternCell{});
    EXPECT_EQ(flatPeekDword(memory(), state().songPlace().cellAddress(2, 0, 0)), 0u) << "nothing past the last pattern";

    // 31 sample names, empty ones included, and then the song name.
    ASSERT_EQ(display.names.size(), 32u);
    EXPECT_EQ(display.names[0], "KICK");
    EXPECT_EQ(display.names[1], "");
    EXPECT_EQ(display.names[30], "LAST SAMPLE NAME 20C");
    EXPECT_EQ(display.names[31], "MY SONG") << "the song name is shown last";
    EXPECT_EQ(display.statuses, (std::vector<std::string>{"CONVERTING PATTERN: 0", "CONVERTING PATTERN: 1"}));
    EXPECT_TRUE(display.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Signatures, ModImportForm,
                         ::testing::Values(FormCase{"M.K.", 4}, FormCase{"FLT4", 4}, FormCase{"FLT8", 8},
                                           FormCase{"6CHN", 6}, FormCase{"8CHN", 8}, FormCase{"10CH", 10},
                                           FormCase{"32CH", 32}),
                         [](const auto& info) {
                             std::string n;
                             // Test names may hold only letters, digits and underscores, so "M.K."
                             // becomes "M_K_". The cast is there because isalnum is undefined for
                             // negative values.
                             for (char c : std::string_view(info.param.signature, 4)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

// The pattern count comes from the highest order entry, here 5, so six patterns are converted.
// Pattern 3 must come through with its cell although the order list skips it.
TEST_F(ModImport, ConvertsEveryPatternUpToTheHighestOrderEntry) {
    ModBuilder mod("M.K.", 4, 6);
    mod.length(3).order(0, 0).order(1, 1).order(2, 5);
    mod.cell(3, 10, 2, modCell(214, 4, 0, 0x47));  // pattern 3 is never played
    mod.cell(5, 0, 0, modCell(113, 5, 0, 0));
    ASSERT_TRUE(import(mod.bytes()));
    EXPECT_EQ(state().song.patternCount, 6);
    EXPECT_EQ(display.statuses.size(), 6u);
    EXPECT_EQ(display.statuses.back(), "CONVERTING PATTERN: 5");
    EXPECT_EQ(readCell(state(), 3, 10, 2), (PatternCell{49, 4, 0, 0x47}));
    EXPECT_EQ(readCell(state(), 5, 0, 0), (PatternCell{60, 5, 0, 0}));
}

// Eight channels cost 2048 bytes per pattern, so 32 patterns fill 64 KB and 31 is the highest
// number allowed. Entries 40 and 200 both become 31, while 3 is left alone.
TEST_F(ModImport, OrderEntriesBeyondThe64KbLimitAreClamped) {
    ModBuilder mod("8CHN", 8, 32);
    mod.length(3).order(0, 40).order(1, 3).order(2, 200);
    mod.cell(31, 63, 7, modCell(856, 9, 0, 0));
    ASSERT_TRUE(import(mod.bytes()));
    EXPECT_EQ(state().song.maxPatterns, 32);
    EXPECT_EQ(flatPeekByte(memory(), state().songPlace().orderEntryAddress(0)), 31);
    EXPECT_EQ(flatPeekByte(memory(), state().songPlace().orderEntryAddress(1)), 3);
    EXPECT_EQ(flatPeekByte(memory(), state().songPlace().orderEntryAddress(2)), 31);
    EXPECT_EQ(state().song.patternCount, 32);
    EXPECT_EQ(readCell(state(), 31, 63, 7), (PatternCell{17, 9, 0, 0}));
    // Cell (32, 0, 0) is the first one after the limit, so anything other than zero there would be
    // an overrun.
    EXPECT_EQ(flatPeekDword(memory(), state().songPlace().cellAddress(32, 0, 0)), 0u) << "64 KB and no more";
}

TEST_F(ModImport, PatternLimitIsAlsoWhatFitsInTheArena) {
    // Just short of 64 KB, so each form loses one pattern against the usual limit. With 8
    // channels, 65,260 / 2048 rounds down to 31; with 32 channels, 65,260 / 8192 gives 7; with 4
    // channels, 65,260 / 1024 gives 63.
    useArena(80);  // 65,260 bytes for patterns
    struct Case {
        const char* signature;
        int channels;
        int maxPatterns;
    };
    for (const Case c : {Case{"8CHN", 8, 31}, Case{"32CH", 32, 7}, Case{"M.K.", 4, 63}}) {
        SCOPED_TRACE(c.signature);
        clearSong(state());
        // The module has a header and no pattern data at all. Entry 100 still sets the pattern
        // count, through the clamp to the highest pattern that fits.
        ModBuilder mod(c.signature, c.channels, 0);
        mod.length(1).order(0, 100);
        ASSERT_TRUE(import(mod.bytes()));
        EXPECT_EQ(state().song.maxPatterns, c.maxPatterns);
        EXPECT_EQ(state().song.patternCount, c.maxPatterns);
        EXPECT_EQ(flatPeekByte(memory(), state().songPlace().orderEntryAddress(0)), c.maxPatterns - 1);
        // The end of the last allowed pattern, worked out separately from the importer's limit.
        const uint32_t end = state().arena.patternBase + uint32_t(c.maxPatterns) * c.channels * 256;
        EXPECT_LE(end, state().arena.arenaEnd());
    }
}

TEST_F(ModImport, AShortModulesMissingCellsComeOutEmpty) {
    ModBuilder mod("M.K.", 4, 2);
    mod.length(2).order(0, 0).order(1, 1);
    for (int c = 0; c < 4; ++c) mod.cell(0, 0, c, modCell(428, uint8_t(c + 1), 0xC, 0x10));
    mod.cell(0, 1, 0, modCell(254, 7, 0xF, 3));
    std::vector<uint8_t> file = mod.bytes();
    // Two of the four bytes survive, 00h and FEh. They hold the whole period 254, so the note is
    // still 42, but the low half of the sample number, the effect and the parameter are gone.
    file.resize(mod.cellOffset(0, 1, 0) + 2);  // the file ends inside that cell

    // Stale bytes where the importer might take missing cells from.
    fillBytes(memory(), ConventionalBuffers::TRANSFER_SEGMENT, 0, 0x11, 0xFFFF);
    // Covers both patterns of 4 * 256 bytes each, so a cell the importer skips instead of clearing
    // would read as EEh.
    flatFillBytes(memory(), state().arena.patternBase, 0xEE, 2 * 1024);

    ASSERT_TRUE(import(file)) << "a short module is still taken";
    EXPECT_EQ(state().song.patternCount, 2);
    EXPECT_EQ(state().statusMessage, "");
    for (int c = 0; c < 4; ++c) EXPECT_EQ(readCell(state(), 0, 0, c), (PatternCell{33, uint8_t(c + 1), 5, 11}));
    EXPECT_EQ(readCell(state(), 0, 1, 0), (PatternCell{42, 0, 0, 0})) << "half a cell: sample and effect lost";
    for (int p = 0; p < 2; ++p) {
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; c < 4; ++c) {
                // Row 0 and the half cell were checked above; every other cell must have been
                // cleared.
                if (p == 0 && (r == 0 || (r == 1 && c == 0))) continue;
                ASSERT_EQ(readCell(state(), p, r, c), PatternCell{}) << p << " " << r << " " << c;
            }
        }
    }
}

TEST_F(ModImport, AHeaderCutShortIsRefusedWithWhatItHeld) {
    ModBuilder mod("M.K.", 4, 1);
    mod.title("CUT").sampleName(0, "FIRST").sampleName(1, "SECOND");
    std::vector<uint8_t> file = mod.bytes();
    // Leaves the whole first sample header and three letters of the second name, "SEC".
    file.resize(MOD_SAMPLE_HEADERS_OFFSET + MOD_SAMPLE_HEADER_BYTES + 3);  // inside the second name
    fillBytes(memory(), ConventionalBuffers::TRANSFER_SEGMENT, 0, 'Z', 0xFFFF);
    // Lies behind the three letters that survive. The importer has to write the full 20 bytes of
    // the name to remove it, and the 'Z' fill shows whether it pads with old buffer contents.
    flatPokeByte(memory(), state().songPlace().instrumentNameAddress(2) + 5, 'Q');

    EXPECT_FALSE(import(file));
    EXPECT_EQ(state().statusMessage, MOD_REFUSED_MESSAGE);
    EXPECT_EQ(bytesAt(state(), state().arena.songBase, 20), name20("CUT"));
    EXPECT_EQ(bytesAt(state(), state().songPlace().instrumentNameAddress(1), 20), name20("FIRST"));
    EXPECT_EQ(bytesAt(state(), state().songPlace().instrumentNameAddress(2), 20), name20("SEC")) << "no stale bytes";
    EXPECT_EQ(bytesAt(state(), state().songPlace().instrumentNameAddress(31), 20), name20(""));
    // The file ends before the length byte, and the length still has to come out as at least 1.
    EXPECT_EQ(state().song.songLength, 1);
}

// The signature comes after the names, the length, the restart position and the order list, so
// those are already in the song when it is refused. Whatever depends on the channel count must not
// have been touched.
TEST_F(ModImport, RefusedSignatureKeepsOnlyTheHeaderPartsReadSoFar) {
    for (const char* signature : {"M&K!", "ABCD", "FLT0", "33CH", "99CH"}) {
        SCOPED_TRACE(signature);
        clearSong(state());
        // The record would otherwise carry the names and boxes of the signature before.
        display = {};
        state().song.channelCount = 3;
        state().song.fmVoiceSetting = 3;
        state().song.maxPatterns = 21;
        state().song.timerDivisor = 1234;
        state().edit.songPosition = 0;
        // A pattern that was converted in spite of the refusal would overwrite this fill.
        flatFillBytes(memory(), state().arena.patternBase, 0x77, 4096);

        ModBuilder mod(signature, 4, 2);
        mod.title("REFUSED").sampleName(3, "FOURTH").length(5).restart(2).order(0, 1).order(4, 9);
        mod.cell(0, 0, 0, modCell(428, 1, 0, 0));
        EXPECT_FALSE(import(mod.bytes()));

        EXPECT_EQ(display.boxes, (std::vector<std::pair<std::string, std::string>>{
                                     {std::string(MOD_REFUSED_TITLE), std::string(MOD_REFUSED_BOX_TEXT)}}));
        EXPECT_EQ(state().statusMessage, MOD_REFUSED_MESSAGE);
        EXPECT_EQ(display.names.size(), 31u) << "sample names shown, the song name not";
        EXPECT_TRUE(display.statuses.empty());
        // Read before the signature, so they stay:
        EXPECT_EQ(bytesAt(state(), state().arena.songBase, 20), name20("REFUSED"));
        EXPECT_EQ(bytesAt(state(), state().songPlace().instrumentNameAddress(4), 20), name20("FOURTH"));
        EXPECT_EQ(state().song.songLength, 5);
        EXPECT_EQ(state().song.restartPosition, 2);
        // The clamp needs the pattern limit, which depends on the channel count, and a refused
        // signature gives none. So 9 stays as it was read.
        EXPECT_EQ(flatPeekByte(memory(), state().songPlace().orderEntryAddress(4)), 9) << "not clamped";
        // Everything else as it was:
        EXPECT_EQ(state().song.channelCount, 3);
        EXPECT_EQ(state().song.fmVoiceSetting, 3);
        EXPECT_EQ(state().song.maxPatterns, 21);
        EXPECT_EQ(state().song.patternCount, 1);
        EXPECT_EQ(state().song.outputDevice, OutputDevice::None);
        EXPECT_EQ(state().song.timerDivisor, 1234);
        EXPECT_EQ(flatPeekDword(memory(), state().arena.patternBase), 0x77777777u) << "no pattern converted";
    }
}

// The rule belongs to reading the header, so it holds for a refused module too.
TEST_F(ModImport, SongLengthZeroBecomesOne) {
    ModBuilder accepted("M.K.", 4, 1);
    accepted.length(0);
    ASSERT_TRUE(import(accepted.bytes()));
    EXPECT_EQ(state().song.songLength, 1);

    clearSong(state());
    // Set to 7 so that the 1 expected below can only come from the import.
    state().song.songLength = 7;
    ModBuilder refused("NOPE", 4, 1);
    refused.length(0);
    ASSERT_FALSE(import(refused.bytes()));
    EXPECT_EQ(state().song.songLength, 1);
}

TEST_F(ModImport, RestartBeyondTheSongGoesBackToZero) {
    struct Case {
        uint8_t length, restart;
        int16_t expected;
    };
    // The restart position must lie below the length: with length 10, 9 is kept and 10 becomes 0.
    // A length of 0 counts as 1 first, so restart 1 is already too far. The case after the 9 also
    // shows that an old value is overwritten, since the song is not cleared in between.
    for (const Case c : {Case{10, 127, 0}, Case{10, 10, 0}, Case{10, 9, 9}, Case{0, 1, 0}, Case{0, 0, 0}}) {
        ModBuilder mod("M.K.", 4, 1);
        mod.length(c.length).restart(c.restart);
        ASSERT_TRUE(import(mod.bytes()));
        EXPECT_EQ(state().song.restartPosition, c.expected) << int(c.length) << " " << int(c.restart);
    }
}

TEST_F(ModImport, AMissingFileChangesNothing) {
    // A marker on the first byte of the song name, which is the first thing an import would write.
    flatPokeByte(memory(), state().arena.songBase, 'S');
    state().song.channelCount = 5;
    EXPECT_FALSE(importModFile(state(), "NOWHERE.MOD", display));
    // F8h is the degree sign in the DOS character set, and the status line keeps it as that one
    // byte.
    EXPECT_EQ(state().statusMessage, "QV-DOS: ERROR N\xF8 53 FOUND!");
    EXPECT_EQ(flatPeekByte(memory(), state().arena.songBase), 'S');
    EXPECT_EQ(state().song.channelCount, 5);
    EXPECT_TRUE(display.names.empty());
    EXPECT_TRUE(display.boxes.empty());
}

// Modules written by other programs, where the shared test data exists.
class RealModules : public ::testing::Test {
protected:
    // A skip inside SetUp keeps the test body from running, so a machine without the folder
    // reports a skip and not a failure.
    void SetUp() override {
        if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " not present";
    }
    const std::filesystem::path folder = std::filesystem::path(QV_SHARED_DIR) / "testdata" / "mod";
};

TEST_F(RealModules, AcceptedOnesImportWithTheirChannelCount) {
    struct Case {
        const char* file;
        int channels;
        int patterns;  // highest order entry + 1, clamped to 64 KB of patterns
        int restart;
    };
    const Case cases[] = {
        {"Tinytune.mod", 4, 7, 0}, {"intro_4.mod", 4, 7, 0}, {"listen.mod", 4, 24, 2},
        {"BUD.MOD", 6, 29, 0},     {"phase1.mod", 8, 32, 80}, {"strshn.mod", 9, 28, 0},
        {"rez-delta.mod", 10, 8, 0},
    };
    // Single files may be absent, but if none were found the loop would pass without testing
    // anything, so the count is checked at the end.
    int tried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!std::filesystem::exists(folder / c.file)) continue;
        ++tried;
        // A fresh tracker for each module, so no setting or cell can come from the one before.
        test::TestTracker tracker(16'384, folder.string());
        RecordingDisplay display;
        ASSERT_TRUE(importModFile(tracker.state, c.file, display));
        const SongSettings& s = tracker.state.song;
        EXPECT_EQ(s.channelCount, c.channels);
        EXPECT_EQ(s.patternCount, c.patterns);
        EXPECT_EQ(s.restartPosition, c.restart);
        EXPECT_EQ(tracker.state.statusMessage, "");
        EXPECT_EQ(display.statuses.size(), size_t(c.patterns));
        // Goes over the whole order list, also past the song's length, because the pattern count
        // is taken from all entries.
        for (uint32_t i = 0; i < MOD_ORDER_ENTRIES; ++i) {
            ASSERT_LT(flatPeekByte(tracker.machine.memory, tracker.state.songPlace().orderEntryAddress(i)), s.patternCount) << i;
        }
        // The periods found their notes.
        int notes = 0;
        for (int p = 0; p < s.patternCount; ++p)
            for (int r = 0; r < 64; ++r)
                for (int ch = 0; ch < s.channelCount; ++ch) notes += readCell(tracker.state, p, r, ch).note != 0;
        // Guards against a module that loads with the right counts but whose periods all fell
        // between the bands.
        EXPECT_GT(notes, 0);
    }
    EXPECT_GT(tried, 0) << "the folder holds none of the modules";
}

TEST_F(RealModules, OthersAreRefusedCleanly) {
    int tried = 0;
    for (const char* file : {"ALPHAVIL.mod", "lind.mod", "load_st_truncated.mod"}) {
        SCOPED_TRACE(file);
        if (!std::filesystem::exists(folder / file)) continue;
        ++tried;
        test::TestTracker tracker(16'384, folder.string());
        RecordingDisplay display;
        EXPECT_FALSE(importModFile(tracker.state, file, display));
        EXPECT_EQ(tracker.state.statusMessage, MOD_REFUSED_MESSAGE);
        EXPECT_EQ(display.boxes.size(), 1u);
        // The channel count, device and pattern count must still be those of a new tracker.
        EXPECT_EQ(tracker.state.song.channelCount, 1);
        EXPECT_EQ(tracker.state.song.outputDevice, OutputDevice::None);
        EXPECT_EQ(tracker.state.song.patternCount, 1);
        // The length is read before the refusal, so it may be the module's own, but never 0.
        EXPECT_GE(tracker.state.song.songLength, 1);
    }
    EXPECT_GT(tried, 0) << "the folder holds none of the modules";
}

}  // namespace
}  // namespace qv
