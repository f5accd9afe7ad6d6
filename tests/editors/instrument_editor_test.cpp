// The instrument editor, driven by clicks and keys on the virtual machine:
// what each button writes into the voice record, what the panel shows, the
// repeat of a held button, and test mode's notes on FM channel 0.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/instrument_editor.h"
#include "editors/status_panel.h"
#include "input/keys.h"
#include "input/pointer_input.h"
#include "screen/image.h"
#include "song/song_image.h"
#include "support/scripted_host.h"
#include "support/screen_field.h"
#include "support/tracker.h"

namespace qv::test {
namespace {

// Drives the instrument editor with queued clicks and keys, then compares the voice record, the
// text on screen and the writes to the FM ports with what the input should give. A rig owns a
// tracker and a scripted host; its click and key methods append script steps, and run() adds the
// EXIT click and starts the editor, which consumes the steps in order. What must be seen while the
// editor is open is checked from inside a script step, because leaving restores the lower screen.
// The voice record is thirteen bytes, byte 0 its kind and the rest register values.
constexpr uint16_t ESCAPE = 0x011B;

struct Point {
    int x, y;
};
constexpr Point EXIT{10, 125}, FM_SWITCH{80, 125}, TEST{150, 125};
// Row j's buttons: left column increase/decrease, right column the same.
Point increase(int parameter) {
    // Parameters number down the left column first and then down the right, so the remainder is
    // the row in either column. Index 1 lies at {60, 144}, and its decrease button twelve pixels
    // further right at {72, 144}.
    const int j = parameter % PARAMETER_ROWS;
    return {parameter < PARAMETER_ROWS ? 60 : 140, 135 + 9 * j};
}
Point decrease(int parameter) {
    const Point p = increase(parameter);
    return {p.x + 12, p.y};
}
int index(VoiceParameter p) { return static_cast<int>(p); }

// A value written to the FM data port, paired with the register selected last through the address
// port.
struct FmWrite {
    uint8_t reg, value;
    bool operator==(const FmWrite&) const = default;
};

// Holds the machine, the host and the recorded FM writes for one editor run. The port observer
// captures this, so a rig must stay where it was built; the chaining methods return references for
// the same reason.
struct InstrumentRig {
    explicit InstrumentRig(int16_t instrument = 1) : instrument(instrument) {
        ProgramState& s = state();
        s.song.channelCount = 1;
        s.song.outputDevice = OutputDevice::Adl;
        s.song.instrumentCount = 1;
        computeMaxPatterns(s);
        setUpMouse(s);
        // Background and frame buffer start with the same values, 20 to 32, so a later difference
        // between them comes from something drawn during the run. The sprite sheet uses 100 to 104
        // and the parameter text colour 12, both outside that range, so leftovers of either would
        // show up.
        for (uint32_t i = 0; i < IMAGE_BYTES; ++i) {
            memory().write8(BACKGROUND_IMAGE.base + i, uint8_t(i % 13 + 20));
            memory().write8(FRAME_BUFFER.base + i, uint8_t(i % 13 + 20));
            memory().write8(SPRITE_SHEET.base + i, uint8_t(i % 5 + 100));
        }
        // When the editor keeps waiting after the last step, the host throws RunEnded, which run()
        // turns into false.
        host.endWhenScriptRunsOut = true;
        tracker.machine.ports.observer = [this](uint16_t port, uint8_t value, bool isWrite, uint64_t) {
            if (!isWrite) return;
            // The chip takes a register number and then its data through two ports. The number is
            // kept between calls, so that a data write can be stored with the register it goes to.
            if (port == platform::port::FM_ADDRESS) address = value;
            if (port == platform::port::FM_DATA) fm.push_back({address, value});
        };
    }
    ProgramState& state() { return tracker.state; }
    platform::Memory& memory() { return tracker.machine.memory; }
    // Worked out anew at each call from the song's present layout, so the tests hold no address of
    // their own.
    uint32_t voice() { return state().songPlace().instrumentVoiceAddress(uint32_t(instrument)); }
    uint8_t byte(uint32_t k) { return memory().read8(voice() + k); }
    std::vector<uint8_t> record() {
        std::vector<uint8_t> bytes;
        // Byte 0 is the kind, bytes 1 to 6 belong to operator 0 and the channel, bytes 7 to 12 to
        // operator 1.
        for (uint32_t k = 0; k < 13; ++k) bytes.push_back(byte(k));
        return bytes;
    }
    // Writes just the bytes given and leaves the rest of the record alone: {2} sets the kind and
    // nothing else.
    void setRecord(const std::vector<uint8_t>& bytes) {
        for (uint32_t k = 0; k < bytes.size(); ++k) memory().write8(voice() + k, bytes[k]);
    }

    // A quick click: the driver counts the press, the button is up again
    // before the editor looks at it.
    InstrumentRig& click(Point p) {
        host.script.push_back([p](platform::Machine& m) {
            // The mouse counts two units to a screen pixel in both directions, so EXIT at (10,
            // 125) is sent as (20, 250).
            m.mouse.move(2 * p.x, 2 * p.y);
            m.mouse.press(0);
            m.mouse.release(0);
        });
        return *this;
    }
    InstrumentRig& clicks(Point p, int n) {
        for (int i = 0; i < n; ++i) click(p);
        return *this;
    }
    InstrumentRig& key(uint16_t code) {
        // One step per key, with the code captured by value because the step runs long after this
        // call has returned.
        host.script.push_back([code](platform::Machine& m) { m.keyboard.push(code); });
        return *this;
    }
    // Runs to EXIT; false when the editor did not leave.
    bool run() {
        // The EXIT click goes to the end of the queue, so whatever a test wants done must be
        // queued before run() is called.
        click(EXIT);
        try {
            runInstrumentEditor(state(), instrument);
            return true;
        } catch (const platform::RunEnded&) {
            return false;
        }
    }
    // The text begins two pixels above the y of its row's buttons, 133 against 135, and three
    // characters of four pixels fill the 12-pixel field.
    bool leftShows(int row, std::string_view text) { return fieldShows(memory(), 43, int16_t(133 + 9 * row), 12, 5, text, 12, 1); }
    bool rightShows(int row, std::string_view text) {
        return fieldShows(memory(), 122, int16_t(133 + 9 * row), 12, 5, text, 12, 1);
    }

    int16_t instrument;
    TestTracker tracker;
    // Built from tracker.machine, so tracker has to be declared before it.
    ScriptedHost host{tracker.machine};
    uint8_t address = 0;
    std::vector<FmWrite> fm;
};

TEST(InstrumentEditor, TheFmSwitchWritesTheDefaultVoiceAndShowsIt) {
    InstrumentRig rig;
    bool shown = false;
    rig.host.script.push_back([&](platform::Machine&) {});  // the panel is up
    rig.click(FM_SWITCH);
    // Runs inside the editor, after the switch click and before EXIT. The flag proves that the
    // step ran; without it, checks that were never reached would pass unnoticed.
    rig.host.script.push_back([&](platform::Machine&) {
        // The default record read as numbers: 0x01 is MULT 1, 0x10 is TL 16, and on the right 0xF0
        // gives DR 0 and AR 15, 0x77 gives RR 7 and SL 7.
        const char* left[] = {"000", "001", "000", "000", "0/0", "016", "000"};
        const char* right[] = {"000", "015", "007", "007", "000", "000", "000"};
        shown = true;
        for (int j = 0; j < PARAMETER_ROWS; ++j) {
            EXPECT_TRUE(rig.leftShows(j, left[j])) << "left " << j;
            EXPECT_TRUE(rig.rightShows(j, right[j])) << "right " << j;
        }
    });
    ASSERT_TRUE(rig.run());
    EXPECT_TRUE(shown);
    EXPECT_EQ(rig.record(), (std::vector<uint8_t>{2, 0x01, 0x10, 0xF0, 0x77, 0, 0, 0x01, 0, 0xF0, 0x77, 0, 0}));
    EXPECT_TRUE(rig.fm.empty()) << "the chip is not touched";
    // The lower screen is the main screen's again.
    for (uint32_t i = 119 * 320; i < IMAGE_BYTES; i += 97) {
        ASSERT_EQ(rig.memory().read8(FRAME_BUFFER.base + i), rig.memory().read8(BACKGROUND_IMAGE.base + i)) << i;
    }
}

TEST(InstrumentEditor, OffKeepsTheBytesAndOnAgainWritesTheDefaultAgain) {
    InstrumentRig off;
    // Switching on writes TL 16, three clicks make it 19 (0x13), and the second switch click
    // clears the kind byte alone.
    off.click(FM_SWITCH).clicks(increase(index(VoiceParameter::TotalLevel)), 3).click(FM_SWITCH);
    ASSERT_TRUE(off.run());
    EXPECT_EQ(off.byte(VOICE_KIND), 0);
    EXPECT_EQ(off.byte(VOICE_MOD_40), 0x13) << "switching off keeps bytes 1..12";

    InstrumentRig again;
    // The fourth switch action writes the whole default voice, so TL is back at 0x10 and the three
    // steps are lost.
    again.click(FM_SWITCH).clicks(increase(index(VoiceParameter::TotalLevel)), 3).click(FM_SWITCH).click(FM_SWITCH);
    ASSERT_TRUE(again.run());
    EXPECT_EQ(again.record(), (std::vector<uint8_t>{2, 0x01, 0x10, 0xF0, 0x77, 0, 0, 0x01, 0, 0xF0, 0x77, 0, 0}));

    // Without an FM voice the parameter and test buttons do nothing; a
    // kind other than 0 and 2 leaves even the switch inert.
    for (uint8_t kind : {0, 5}) {
        InstrumentRig inert;
        inert.setRecord({kind, 0x21});
        // With kind 0 this click would create a voice, so just kind 5 gets it.
        if (kind == 5) inert.click(FM_SWITCH);
        // 0x21 would become 0x22 if the MULT button worked, and A would reach the chip if test
        // mode had started. Escape would then end test mode, so EXIT is reached in either case.
        inert.click(increase(index(VoiceParameter::Multiple))).click(TEST).key('A').key(ESCAPE);
        ASSERT_TRUE(inert.run());
        EXPECT_EQ(inert.record()[0], kind);
        EXPECT_EQ(inert.record()[1], 0x21);
        EXPECT_TRUE(inert.fm.empty());
    }
}

TEST(InstrumentEditor, EachParameterChangesItsBitsWithinItsRange) {
    using P = VoiceParameter;
    struct Case {
        const char* what;
        P parameter;
        bool decrease;
        int clicks;
        // May be shorter than 13 bytes, except for operator 1 cases that look at a byte other than
        // VOICE_C0: those also read start[byte - 6].
        std::vector<uint8_t> start;  // bytes 0..12
        uint32_t byte;
        uint8_t expected;
        bool carrier = false;
    };
    // From all bits clear a step shows which bits it sets; from all bits set it shows which it
    // clears, as KSR decrease turns 0xFF into 0xEF.
    const std::vector<uint8_t> plain = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> full = {2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Expected bytes combine the changed field with its neighbours. TL down from 0xC5 takes 5 to 4
    // and keeps the top two bits, giving 0xC4. FB up from 0xF1 sets bits 1 to 3 to 1, keeps CON in
    // bit 0 and drops the high nibble, giving 0x03. AM/VIB counts as a two-bit number in bits 6
    // and 7: 0x40, 0x80, 0xC0.
    const Case cases[] = {
        {"MULT stops at 15", P::Multiple, false, 17, plain, VOICE_MOD_20, 0x0F},
        {"MULT decrease stops at 0", P::Multiple, true, 2, plain, VOICE_MOD_20, 0x00},
        {"MULT keeps the other bits", P::Multiple, true, 1, {2, 0xF5}, VOICE_MOD_20, 0xF4},
        {"KSR increase sets bit 4", P::KeyScaleRate, false, 2, plain, VOICE_MOD_20, 0x10},
        {"KSR decrease clears it", P::KeyScaleRate, true, 1, full, VOICE_MOD_20, 0xEF},
        {"EG-TYP sets bit 5", P::EnvelopeType, false, 1, plain, VOICE_MOD_20, 0x20},
        {"AM/VIB one up is vibrato alone", P::TremoloVibrato, false, 1, plain, VOICE_MOD_20, 0x40},
        {"AM/VIB two up is tremolo alone", P::TremoloVibrato, false, 2, plain, VOICE_MOD_20, 0x80},
        {"AM/VIB three up is both, and stays", P::TremoloVibrato, false, 5, plain, VOICE_MOD_20, 0xC0},
        {"TL stops at 63", P::TotalLevel, false, 70, plain, VOICE_MOD_40, 0x3F},
        {"TL keeps KSL", P::TotalLevel, true, 1, {2, 0, 0xC5}, VOICE_MOD_40, 0xC4},
        {"KSL stops at 3", P::KeyScaleLevel, false, 4, plain, VOICE_MOD_40, 0xC0},
        {"DR is the low nibble", P::DecayRate, false, 3, plain, VOICE_MOD_60, 0x03},
        {"AR is the high nibble, at most 15", P::AttackRate, false, 20, plain, VOICE_MOD_60, 0xF0},
        {"RR is the low nibble", P::ReleaseRate, true, 1, {2, 0, 0, 0, 0x77}, VOICE_MOD_80, 0x76},
        {"SL is the high nibble", P::SustainLevel, true, 1, {2, 0, 0, 0, 0x77}, VOICE_MOD_80, 0x67},
        {"CON sets bit 0 of the channel byte", P::Connection, false, 1, plain, VOICE_C0, 0x01},
        {"FB clears bits 4..7", P::Feedback, false, 1, {2, 0, 0, 0, 0, 0xF1}, VOICE_C0, 0x03},
        {"FB stops at 7", P::Feedback, false, 9, plain, VOICE_C0, 0x0E},
        {"WS leaves only the waveform number", P::Waveform, false, 1, {2, 0, 0, 0, 0, 0, 0xFC}, VOICE_MOD_E0, 0x01},
        {"WS stops at 3", P::Waveform, false, 5, plain, VOICE_MOD_E0, 0x03},
        {"operator 1 changes byte 7", P::Multiple, false, 2, plain, VOICE_CAR_20, 0x02, true},
        {"operator 1 changes byte 12", P::Waveform, false, 1, plain, VOICE_CAR_E0, 0x01, true},
        {"CON on operator 1 is still byte 5", P::Connection, false, 1, plain, VOICE_C0, 0x01, true},
        {"FB on operator 1 is still byte 5", P::Feedback, false, 1, plain, VOICE_C0, 0x02, true},
    };
    for (const Case& c : cases) {
        InstrumentRig rig;
        rig.setRecord(c.start);
        if (c.carrier) rig.clicks(increase(index(P::Operator)), 2);  // stays at 1
        rig.clicks(c.decrease ? decrease(index(c.parameter)) : increase(index(c.parameter)), c.clicks);
        ASSERT_TRUE(rig.run()) << c.what;
        EXPECT_EQ(rig.byte(c.byte), c.expected) << c.what;
        if (c.carrier && c.byte != VOICE_C0) {
            // Operator 1's bytes lie six after operator 0's, 7 after 1 and 12 after 6. VOICE_C0 is
            // left out above because both operators share it.
            EXPECT_EQ(rig.byte(c.byte - 6), c.start[c.byte - 6]) << c.what << ": operator 0 unchanged";
        }
    }
}

TEST(InstrumentEditor, OperatorOneShowsTheCarrierWithTheChannelsConAndFb) {
    InstrumentRig rig;
    // Both operators differ, so showing the wrong one is noticed. For operator 1, 0x8C is MULT 12
    // with tremolo on and vibrato off, 0x3F is TL 63, 0xF4 is AR 15 and DR 4, 0x17 is SL 1 and RR
    // 7. The shared byte 0x0B is CON 1 and FB 5.
    rig.setRecord({2, 0x41, 0x85, 0x3A, 0x52, 0x0B, 0x01, 0x8C, 0x3F, 0xF4, 0x17, 0, 0x02});
    bool looked = false;
    rig.click(decrease(index(VoiceParameter::Operator)));  // at 0 already: nothing
    rig.click(increase(index(VoiceParameter::Operator)));
    rig.host.script.push_back([&](platform::Machine&) {
        looked = true;
        const char* left[] = {"001", "012", "000", "000", "1/0", "063", "000"};
        const char* right[] = {"004", "015", "007", "001", "001", "005", "002"};
        for (int j = 0; j < PARAMETER_ROWS; ++j) {
            EXPECT_TRUE(rig.leftShows(j, left[j])) << "left " << j;
            EXPECT_TRUE(rig.rightShows(j, right[j])) << "right " << j;
        }
    });
    ASSERT_TRUE(rig.run());
    EXPECT_TRUE(looked);
    EXPECT_EQ(rig.record(), (std::vector<uint8_t>{2, 0x41, 0x85, 0x3A, 0x52, 0x0B, 0x01, 0x8C, 0x3F, 0xF4, 0x17, 0, 0x02}))
        << "the operator row changes no byte";
}

TEST(InstrumentEditor, AHeldButtonStepsAtTheClickAfter21FramesAndEvery6) {
    // TL increase held for n display frames, counted from its first step:
    // the second step needs the button still down after 21 frames, each
    // further one 6 frames more.
    struct Case {
        int heldFrames;
        uint8_t steps;
    };
    // Steps fall on held frames 1, 22, 28, 34 and 40. The cases sit on both sides of these edges:
    // 21 frames give one step and 22 give two, 27 still two and 28 three.
    const Case cases[] = {{1, 1}, {21, 1}, {22, 2}, {27, 2}, {28, 3}, {40, 5}};
    for (const Case& c : cases) {
        InstrumentRig rig;
        rig.setRecord({2});
        const Point p = increase(index(VoiceParameter::TotalLevel));
        // Presses without releasing; the retrace hook below lets the button go.
        rig.host.script.push_back([p](platform::Machine& m) {
            m.mouse.move(2 * p.x, 2 * p.y);
            m.mouse.press(0);
        });
        int firstStepFrame = -1;
        // The frame in which the first step is seen counts as held frame 1, hence the - 1. The
        // first test must come before the second, so that a one-frame hold is released in the same
        // call.
        rig.host.afterRetrace = [&](platform::Machine& m) {
            if (firstStepFrame < 0 && rig.byte(VOICE_MOD_40) == 1) firstStepFrame = rig.host.frames;
            if (firstStepFrame >= 0 && rig.host.frames == firstStepFrame + c.heldFrames - 1) m.mouse.release(0);
        };
        ASSERT_TRUE(rig.run()) << c.heldFrames;
        EXPECT_EQ(rig.byte(VOICE_MOD_40), c.steps) << c.heldFrames << " frames";
    }
}

TEST(InstrumentEditor, TestModePlaysThePianoKeysWithTheVoiceUntilEscape) {
    InstrumentRig rig;
    rig.state().edit.currentOctave = 4;
    // Bytes 1 to 12 hold their own index, so the value in a register write tells which record byte
    // it came from.
    rig.setRecord({2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const uint16_t f1 = scan::F1 << 8, f2 = scan::F2 << 8;
    // X has no note and must write nothing. F2 then takes the octave from 4 to 5 before Q.
    rig.click(TEST).key('h').key('X').key(f2).key('Q');
    rig.key(f1).key(f1).key(f1).key(f1).key(f1).key(f1).key('w');  // octave 0; below it nothing
    rig.key(ESCAPE);
    ASSERT_TRUE(rig.run());
    // These writes come before each note, starting with key-off on channel 0.
    const std::vector<FmWrite> start = {{0xB0, 0}, {0x01, 0}, {0x04, 0}, {0x08, 0}, {0xBD, 0xC0}};
    // Operator 0's byte k is followed by operator 1's byte k + 6. Byte 5 goes to 0xC0 once for the
    // channel, and byte 11 goes to no register.
    const std::vector<FmWrite> voice = {{0x20, 1}, {0x23, 7},  {0x40, 2}, {0x43, 8},  {0x60, 3}, {0x63, 9},
                                        {0x80, 4}, {0x83, 10}, {0xC0, 5}, {0xE0, 6}, {0xE3, 12}};
    std::vector<FmWrite> expected;
    // A pitch is octave * 1024 plus the frequency number. A-4 is 4673, 0x1241: 0x41 goes to 0xA0,
    // and 0x12 with the key-on bit 0x20 makes 0x32 for 0xB0.
    auto note = [&](uint16_t pitch) {
        expected.insert(expected.end(), start.begin(), start.end());
        expected.insert(expected.end(), voice.begin(), voice.end());
        expected.push_back({0xA0, uint8_t(pitch)});
        expected.push_back({0xB0, uint8_t(pitch >> 8 | 0x20)});
    };
    note(4 * 1024 + 577);  // H: A-4
    note(5 * 1024 + 343);  // Q after F2: C-5
    note(363);             // W at octave 0: C#-0
    // Escape keys the note off and sets operator 1's level register to 0xFF, full attenuation, so
    // that no release tail is heard.
    for (FmWrite w : {FmWrite{0xB0, 0}, {0x43, 0xFF}, {0x08, 0}, {0xBD, 0xC0}}) expected.push_back(w);
    EXPECT_EQ(rig.fm, expected);
    // The octave lives in the shared edit state, so the change made in test mode outlasts the
    // editor.
    EXPECT_EQ(rig.state().edit.currentOctave, 0);
    EXPECT_TRUE(fieldShows(rig.memory(), OCTAVE_X, OCTAVE_Y, 7, 5, "00", NAME_COLOUR, 1));
}

TEST(InstrumentEditor, AVoiceMadeAboveNbInstrRaisesItSoASaveKeepsIt) {
    InstrumentRig rig(40);
    rig.state().song.instrumentCount = 3;
    rig.click(FM_SWITCH);
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(rig.state().song.instrumentCount, 40);
    // The panel shows hexadecimal: 40 is 028.
    EXPECT_TRUE(panelShows(rig.memory(), 6, "028"));

    InstrumentRig below(2);
    below.state().song.instrumentCount = 3;
    below.click(FM_SWITCH);
    ASSERT_TRUE(below.run());
    EXPECT_EQ(below.state().song.instrumentCount, 3) << "a voice within NB INSTR leaves it";
}

}  // namespace
}  // namespace qv::test
