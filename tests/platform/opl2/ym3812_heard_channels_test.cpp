// The chip's heard-channel mask: a channel left out of the sum still runs,
// so hearing it alone later, or hearing it again, finds it where the full
// mix has it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "platform/opl2/ym3812.h"

namespace qv::platform {
namespace {

// Two sustained voices: channel 1 and channel 5, different pitches; in
// rhythm mode the bass drum and the hi-hat as well.
void playTwoVoices(Ym3812& chip, bool rhythm, bool keyChannel1 = true) {
    for (int channel : {1, 5, 6, 7}) {
        const int m = std::array{0, 1, 2, 8, 9, 10, 16, 17, 18}[channel];
        chip.writeRegister(0x20 + m, 0x01);
        chip.writeRegister(0x40 + m, 0x10);
        chip.writeRegister(0x60 + m, 0xF2);
        chip.writeRegister(0x80 + m, 0x14);
        chip.writeRegister(0x23 + m, 0x01);
        chip.writeRegister(0x43 + m, 0x00);
        chip.writeRegister(0x63 + m, 0xF3);
        chip.writeRegister(0x83 + m, 0x25);
        chip.writeRegister(0xC0 + channel, 0x0A);
        chip.writeRegister(0xA0 + channel, channel == 1 ? 0x57 : 0x81);
        if (channel == 5 || (channel == 1 && keyChannel1)) chip.writeRegister(0xB0 + channel, channel == 1 ? 0x31 : 0x2E);
    }
    if (rhythm) chip.writeRegister(0xBD, 0x20 | 0x10 | 0x01);  // rhythm on, bass drum and hi-hat
}

std::vector<int16_t> render(uint16_t heard, bool rhythm, size_t samples) {
    Ym3812 chip;
    chip.setHeardChannels(heard);
    playTwoVoices(chip, rhythm);
    std::vector<int16_t> out(samples);
    // Unequal blocks, so the block path and the sample path both run.
    for (size_t at = 0, n = 37; at < samples; at += n, n = n * 3 % 200 + 1) {
        chip.generate(std::span(out).subspan(at, std::min(n, samples - at)));
    }
    return out;
}

TEST(Ym3812HeardChannels, AChannelAloneIsTheMixWithoutTheOthers) {
    constexpr size_t N = 20'000;
    for (bool rhythm : {false, true}) {
        SCOPED_TRACE(rhythm ? "rhythm mode" : "melodic");
        const auto mix = render(Ym3812::ALL_CHANNELS, rhythm, N);
        const auto one = render(1u << 1, rhythm, N);
        const auto five = render(1u << 5, rhythm, N);
        const auto drums = render(1u << 6 | 1u << 7, rhythm, N);
        const auto none = render(0, rhythm, N);
        // The DAC rounds each sum down to its own grid: the parts add up to
        // the mix within one step of each part's grid and one of the mix's.
        auto step = [](int level) { return 1 << (((Ym3812::encodeDacWord(level) >> 10) & 7) - 1); };
        int loudest = 0, over = INT32_MIN;
        size_t noneSounding = 0;
        for (size_t i = 0; i < N; ++i) {
            noneSounding += none[i] != 0;
            loudest = std::max({loudest, std::abs(one[i]), std::abs(five[i])});
            const int bound = step(one[i]) + step(five[i]) + step(drums[i]) + step(mix[i]);
            over = std::max(over, std::abs(one[i] + five[i] + drums[i] - mix[i]) - bound);
        }
        EXPECT_EQ(noneSounding, 0u) << "nothing heard, nothing sounds";
        EXPECT_GT(loudest, 1'000) << "both voices sound";
        EXPECT_LE(over, 0);
        if (!rhythm) {
            EXPECT_TRUE(std::all_of(drums.begin(), drums.end(), [](int16_t v) { return v == 0; }))
                << "channels 6 and 7 are keyed only as drums";
        }
    }
}

TEST(Ym3812HeardChannels, TheOnlySoundingChannelAloneIsTheMixToTheBit) {
    // Channel 5 is the only one keyed here, so hearing it alone (the sample
    // by sample path) must give exactly what the full sum (blocks) gives.
    constexpr size_t N = 30'000;
    auto play = [](uint16_t heard) {
        Ym3812 chip;
        chip.setHeardChannels(heard);
        playTwoVoices(chip, false, /*keyChannel1=*/false);
        std::vector<int16_t> out(N);
        chip.generate(out);
        return out;
    };
    EXPECT_EQ(play(1u << 5), play(Ym3812::ALL_CHANNELS));
    const uint16_t kept = Ym3812::ALL_CHANNELS;
    Ym3812 chip;
    chip.setHeardChannels(1u << 5);
    chip.reset();
    EXPECT_EQ(chip.heardChannels(), 1u << 5) << "reset keeps the listening setting";
    chip.setHeardChannels(0xFFFF);
    EXPECT_EQ(chip.heardChannels(), kept) << "there are nine channels";
}

}  // namespace
}  // namespace qv::platform
