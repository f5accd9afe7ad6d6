// The song panel's fields and the OPTIMIZE clean-up.

#include <gtest/gtest.h>

#include <vector>

#include "editors/status_panel.h"
#include "song/song_image.h"
#include "support/screen_field.h"
#include "support/tracker.h"

namespace qv::test {
namespace {

TEST(StatusPanel, FormatsAreThreeDigitsDecimalOrHex) {
    EXPECT_EQ(formatCount3(7), "007");
    EXPECT_EQ(formatCount3(256), "256");
    EXPECT_EQ(formatHex3(10), "00A");
    EXPECT_EQ(formatHex3(256), "100");
}

TEST(StatusPanel, RefreshDrawsEveryFieldInItsFormatAndTheName) {
    TestTracker t;
    ProgramState& s = t.state;
    s.edit.songPosition = 10;
    s.song.songLength = 12;
    s.edit.currentPattern = 3;
    s.song.patternCount = 4;
    s.song.restartPosition = 2;
    s.song.instrumentCount = 256;
    s.edit.currentInstrument = 10;
    s.song.fmVoiceSetting = 9;
    s.edit.currentOctave = 4;
    const char name[] = {'B', 'A', 0, 'S', 'S'};
    for (uint32_t i = 0; i < sizeof name; ++i) s.memory().write8(s.songPlace().instrumentNameAddress(10) + i, uint8_t(name[i]));
    refreshStatusPanel(s);
    const char* expected[] = {"010", "012", "003", "004", "002", "00A", "100", "009"};
    for (int row = 0; row < 8; ++row) EXPECT_TRUE(panelShows(s.memory(), row, expected[row])) << "row " << row;
    EXPECT_TRUE(fieldShows(s.memory(), NAME_X, NAME_Y, NAME_WIDTH, 5, "BASS", NAME_COLOUR, 2));
    EXPECT_TRUE(fieldShows(s.memory(), OCTAVE_X, OCTAVE_Y, 7, 5, "04", NAME_COLOUR, 1));

    s.edit.currentInstrument = 0;
    const std::string_view title = "MY SONG";
    for (uint32_t i = 0; i < title.size(); ++i) s.memory().write8(s.arena.songBase + i, uint8_t(title[i]));
    showNameField(s);
    EXPECT_TRUE(fieldShows(s.memory(), NAME_X, NAME_Y, NAME_WIDTH, 5, "MY SONG", NAME_COLOUR, 2));

    // Instrument 256's name would be pattern 0's first bytes: it shows none.
    writeCell(s, 0, 0, 0, {0x41, 0x42, 0x03, 0x44});
    s.edit.currentInstrument = 256;
    showNameField(s);
    EXPECT_TRUE(fieldShows(s.memory(), NAME_X, NAME_Y, NAME_WIDTH, 5, "", NAME_COLOUR, 2));
}

// Instrument bytes of one track after the clean-up; cells are {note, instrument}.
std::vector<uint8_t> optimizedTrack(const std::vector<std::pair<uint8_t, uint8_t>>& cells, int channels = 3,
                                    int track = 1) {
    TestTracker t;
    ProgramState& s = t.state;
    s.song.channelCount = int16_t(channels);
    s.song.patternCount = 1;
    for (size_t r = 0; r < cells.size(); ++r) {
        writeCell(s, 0, uint32_t(r), uint32_t(track), {cells[r].first, cells[r].second, 0, 0});
        // Neighbouring tracks carry the same instrument and must not interfere.
        if (track > 0) writeCell(s, 0, uint32_t(r), uint32_t(track - 1), {0x41, 9, 0, 0});
    }
    optimizeInstruments(s);
    std::vector<uint8_t> out;
    for (size_t r = 0; r < cells.size(); ++r) out.push_back(readCell(s, 0, uint32_t(r), uint32_t(track)).instrument);
    return out;
}

TEST(OptimizeInstruments, RepeatsLoseTheirNumberWithinATrack) {
    struct Case {
        std::vector<std::pair<uint8_t, uint8_t>> cells;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {{{0x41, 1}, {0x42, 1}, {0x43, 2}, {0x44, 2}, {0x45, 1}}, {1, 0, 2, 0, 1}},
        {{{0x41, 0}, {0x42, 3}, {0x43, 0}, {0x44, 3}}, {0, 3, 0, 0}},
        // No note: the number is neither changed nor taken as the reference.
        {{{0x41, 4}, {0x00, 4}, {0x00, 5}, {0x42, 4}, {0x43, 5}}, {4, 4, 5, 0, 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(optimizedTrack(c.cells), c.expected);
    EXPECT_EQ(optimizedTrack({{0x41, 1}, {0x42, 1}}, 1, 0), (std::vector<uint8_t>{1, 0}));
}

TEST(OptimizeInstruments, EachPatternStartsAfresh) {
    TestTracker t;
    ProgramState& s = t.state;
    s.song.channelCount = 2;
    s.song.patternCount = 2;
    writeCell(s, 0, 63, 1, {0x41, 7, 0, 0});
    writeCell(s, 1, 0, 1, {0x41, 7, 0, 0});
    writeCell(s, 1, 1, 1, {0x41, 7, 0, 0});
    optimizeInstruments(s);
    EXPECT_EQ(readCell(s, 0, 63, 1).instrument, 7);
    EXPECT_EQ(readCell(s, 1, 0, 1).instrument, 7);
    EXPECT_EQ(readCell(s, 1, 1, 1).instrument, 0);
}

}  // namespace
}  // namespace qv::test
