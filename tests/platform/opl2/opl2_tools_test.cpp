// Register streams, the chip on the port bus and WAV files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/host/sound_file.h"
#include "platform/opl2/opl2_port.h"
#include "platform/opl2/register_stream.h"
#include "platform/opl2/ym3812.h"
#include "platform/port_bus.h"
#include "support/temp_dir.h"

namespace qv::platform {
namespace {

TEST(RegisterStream, ParsesWritesSamplesCommentsAndLeadIn) {
    auto r = parseRegisterStream(
        "# a header\n"
        "# lead-in: 36 samples (drop them)\n"
        "\n"
        "w B0 32   # key on\n"
        "  s 710\r\n"
        "w bd c0\n"
        "s 0\n"
        "s 5");
    ASSERT_TRUE(r.stream) << r.error;
    const auto& s = *r.stream;
    ASSERT_EQ(s.commands.size(), 5u);
    EXPECT_TRUE(s.commands[0].isWrite);
    EXPECT_EQ(s.commands[0].reg, 0xB0);
    EXPECT_EQ(s.commands[0].value, 0x32);
    EXPECT_EQ(s.commands[1].samples, 710u);
    EXPECT_EQ(s.commands[2].reg, 0xBD);
    EXPECT_EQ(s.totalSamples, 715u);
    ASSERT_TRUE(s.leadIn);
    EXPECT_EQ(*s.leadIn, 36u);
}

TEST(RegisterStream, RejectsBadLinesWithTheirNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"w B0\n", "line 1: bad value"},
        {"s 1\nw 100 00\n", "line 2: bad register"},
        {"w B0 1FF\n", "line 1: bad value"},
        {"s -3\n", "line 1: bad sample count"},
        {"s 99999999999\n", "line 1: bad sample count"},
        {"\n\nx 1\n", "line 3: unknown command"},
        {"w B0 32 7\n", "line 1: unexpected text"},
        {"s 1x\n", "line 1: bad sample count"},
    };
    for (const Case& c : cases) {
        auto r = parseRegisterStream(c.text);
        EXPECT_FALSE(r.stream) << c.text;
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.text << " -> " << r.error;
    }
}

TEST(RegisterStream, RenderDropsTheLeadInAndAlignsTheDividers) {
    // A tremolo note keyed in a lead-in: with the lead-in dropped, the
    // result equals the same note keyed at sample 0 of a fresh chip.
    const std::string voice =
        "w BD C0\nw 20 01\nw 40 3F\nw 60 00\nw 23 A1\nw 43 00\nw 63 F0\nw 83 00\nw C0 01\nw A0 41\n";
    auto direct = parseRegisterStream(voice + "w B0 32\ns 20000\n");
    auto led = parseRegisterStream(voice + "s 37\nw B0 32\ns 20000\n");
    ASSERT_TRUE(direct.stream && led.stream);
    auto a = renderRegisterStream(*direct.stream);
    auto b = renderRegisterStream(*led.stream, 37);
    EXPECT_EQ(a.size(), 20000u);
    EXPECT_TRUE(a == b);
    std::vector<uint16_t> words;
    auto c = renderRegisterStream(*direct.stream, 0, &words);
    ASSERT_EQ(words.size(), c.size());
    for (size_t i = 0; i < c.size(); i += 97) EXPECT_EQ(Ym3812::decodeDacWord(words[i]), c[i]);
}

TEST(RegisterStream, BusTimingRestoresEachWritesLead) {
    // A burst of five 102-clock bus writes ending at boundary 100, placed at
    // the first boundary at or after each write's end (72 clocks a sample):
    // ends at -408, -306, -204, -102 and 0 clocks from it, so boundaries 95,
    // 96, 98, 99 and 100; then a lone write at 300.
    auto r = parseRegisterStream(
        "s 95\nw 20 01\ns 1\nw 40 00\ns 2\nw 60 F0\ns 1\nw A0 41\ns 1\nw B0 32\ns 200\nw B0 12\ns 10\n");
    ASSERT_TRUE(r.stream);
    assignBusTiming(*r.stream);
    std::vector<uint32_t> leads;
    for (const auto& c : r.stream->commands) {
        if (c.isWrite) leads.push_back(c.lead);
    }
    // Data pulse 84 clocks before the end, plus how far before its boundary
    // the write ended.
    EXPECT_EQ(leads, (std::vector<uint32_t>{84 + 48, 84 + 18, 84 + 60, 84 + 30, 84, 84}));
}

TEST(RegisterStream, EarlyWritesReachTheSampleBeforeTheirBoundary) {
    // A key-on for channel 0 whose bus write ended well before the boundary
    // starts the note one sample sooner than one that ended at it.
    const std::string voice = "w 20 01\nw 40 3F\nw 60 00\nw 23 21\nw 43 00\nw 63 F0\nw C0 01\nw A0 41\n";
    auto late = parseRegisterStream(voice + "s 50\nw B0 32\ns 100\n");
    auto early = parseRegisterStream(voice + "s 50\nw B0 32\ns 100\n");
    ASSERT_TRUE(late.stream && early.stream);
    early.stream->commands[9].lead = Ym3812::earlyLead(0xB0);
    auto a = renderRegisterStream(*late.stream);
    auto b = renderRegisterStream(*early.stream);
    auto firstSound = [](const std::vector<int16_t>& s) {
        return std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; }) - s.begin();
    };
    EXPECT_EQ(firstSound(a), 50);
    EXPECT_EQ(firstSound(b), 49);
    EXPECT_TRUE(std::equal(a.begin() + 50, a.end() - 1, b.begin() + 49));
}

TEST(Opl2Port, KeepsTheChipInStepWithTheClock) {
    Clock clock;
    PortBus bus(clock);
    Opl2Port fm;
    fm.attach(bus);
    auto write = [&](uint8_t reg, uint8_t value) {
        bus.out(0x388, reg);
        bus.out(0x389, value);
    };
    // The usual detection: reset the timers, check the status is clear,
    // start timer 1 at FF, wait 80 us, see both flags.
    write(0x04, 0x60);
    write(0x04, 0x80);
    EXPECT_EQ(bus.in(0x388) & 0xE0, 0x00);
    write(0x02, 0xFF);
    write(0x04, 0x21);
    uint64_t started = clock.now();
    EXPECT_EQ(bus.in(0x388) & 0xE0, 0x00);
    clock.advance(96 + 96);  // two timer-1 periods (80 us = 4 samples = 96 clocks)
    EXPECT_EQ(bus.in(0x388) & 0xE0, 0xC0);
    EXPECT_EQ(bus.in(0x389), 0xFF);  // only the status port answers reads
    // Every sample that fell due was rendered: one per 24 clocks.
    EXPECT_EQ(fm.samplesRendered(), clock.now() / CLOCKS_PER_FM_SAMPLE);
    EXPECT_GT(clock.now(), started);

    // A note written through the ports is heard from the next sample.
    for (auto [reg, value] : std::initializer_list<std::pair<uint8_t, uint8_t>>{
             {0x20, 0x01}, {0x40, 0x3F}, {0x60, 0x00}, {0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0}, {0xC0, 0x01},
             {0xA0, 0x41}, {0xB0, 0x32}}) {
        write(reg, value);
    }
    // Writes alone leave the samples before them to the next rendering.
    fm.renderUntil(clock.now());
    std::vector<int16_t> before(fm.buffered());
    fm.drain(before);
    for (int16_t s : before) EXPECT_EQ(s, 0);
    clock.advance(24 * 1000);
    fm.renderUntil(clock.now());
    std::vector<int16_t> after(2000);
    size_t n = fm.drain(after);
    EXPECT_EQ(n, 1000u);
    int loud = 0;
    for (size_t i = 0; i < n; ++i) loud = std::max(loud, std::abs(static_cast<int>(after[i])));
    EXPECT_GT(loud, 4000);
    EXPECT_EQ(fm.buffered(), 0u);
}

// What the tracker plays through the port bus is what the schedule renders
// measured: writes at their real times give the same samples.
TEST(Opl2Port, WritesAtTheirBusTimesSoundAsTheScheduleRendererHasThem) {
    std::string text = "s 5\n";
    for (int c = 0; c < 9; ++c) {
        const int m = (c / 3) * 8 + c % 3;
        char voice[160];
        std::snprintf(voice, sizeof voice, "w %02X 21\nw %02X 01\nw %02X 18\nw %02X 00\nw %02X F4\nw %02X F2\nw C%d 0C\n",
                      0x20 + m, 0x23 + m, 0x40 + m, 0x43 + m, 0x60 + m, 0x63 + m, c);
        text += voice;
    }
    for (int tick = 0; tick < 12; ++tick) {
        for (int c = 0; c < 9; ++c) {
            char note[64];
            const int fnum = 343 + 29 * c + 7 * tick;
            std::snprintf(note, sizeof note, "w A%d %02X\nw B%d %02X\n", c, fnum & 0xFF, c,
                          0x20 | (3 + c % 3) << 2 | fnum >> 8);
            text += note;
        }
        text += "s 710\n";
    }
    auto parsed = parseRegisterStream(text);
    ASSERT_TRUE(parsed.stream) << parsed.error;
    RegisterStream stream = *parsed.stream;
    assignBusTiming(stream);
    const auto expected = renderRegisterStream(stream, 0);

    Opl2Port fm(0, 1u << 22);
    uint64_t position = 0;  // the boundary the next writes land at
    for (const auto& cmd : stream.commands) {
        if (!cmd.isWrite) {
            position += cmd.samples;
            continue;
        }
        // The data pulse comes `lead` master clocks (3 a timer clock) before the boundary.
        const uint64_t pulse = position * CLOCKS_PER_FM_SAMPLE - cmd.lead / 3;
        fm.out(platform::port::FM_ADDRESS, cmd.reg, pulse - 1);
        fm.out(platform::port::FM_DATA, cmd.value, pulse);
    }
    fm.renderUntil(stream.totalSamples * CLOCKS_PER_FM_SAMPLE);
    std::vector<int16_t> played(stream.totalSamples);
    ASSERT_EQ(fm.drain(played), stream.totalSamples);
    EXPECT_EQ(played, expected);
    EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 1000) << "the notes sound";
}

TEST(Opl2Port, DropsTheOldestSamplesPastItsCapacity) {
    Opl2Port fm(0, 100);
    fm.renderUntil(24 * 250);
    EXPECT_EQ(fm.samplesRendered(), 250u);
    EXPECT_EQ(fm.buffered(), 100u);
    EXPECT_EQ(fm.samplesDropped(), 150u);
}

TEST(SoundFile, WritesAndReadsMonoPcmOnlyOnceCommitted) {
    test::TempDir dir;
    auto path = dir.path() / "x.wav";
    {
        SoundFileWriter w(path, SoundFileFormat::Wav, 49716);
        ASSERT_TRUE(w.ok()) << w.error();
        std::vector<int16_t> a = {0, 1, -1, 32767, -32768};
        EXPECT_TRUE(w.write(a));
        EXPECT_TRUE(w.write(a));
        EXPECT_FALSE(std::filesystem::exists(path));  // nothing there until committed
        EXPECT_TRUE(w.commit());
    }
    auto r = readSoundFile(path);
    ASSERT_TRUE(r.data) << r.error;
    EXPECT_EQ(r.data->sampleRate, 49716u);
    EXPECT_TRUE(r.data->pcm16);
    EXPECT_EQ(r.data->samples, (std::vector<int16_t>{0, 1, -1, 32767, -32768, 0, 1, -1, 32767, -32768}));

    // Abandoned: the old file stays as it was, and no temporary is left.
    {
        SoundFileWriter w(path, SoundFileFormat::Wav, 8000);
        std::vector<int16_t> b = {5, 5, 5};
        w.write(b);
    }
    EXPECT_EQ(readSoundFile(path).data->samples.size(), 10u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    dir.writeFile("bad.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    EXPECT_FALSE(readSoundFile(dir.path() / "bad.wav").data);
    EXPECT_FALSE(readSoundFile(dir.path() / "missing.wav").data);
}

}  // namespace
}  // namespace qv::platform
