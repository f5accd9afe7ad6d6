// Our YM3812 against the die-level model's renders, where the reference
// folder exists (it does not in a user's clone: the test then skips).
//
// As the reference's notes prescribe: each stream's write schedule (the die
// model's own write timing) drives our chip, the lead-in named in its header
// is dropped, and the result is compared with the die model's render at
// shift 0. Per stream: the error (RMS of the difference relative to the
// reference's RMS, in dB), the share of samples exactly equal and of DAC
// words exactly equal. Each stream must beat the best of the three public
// emulators on the same schedules (from the reference's table), and stay as
// close as ours has come.
//
// The schedule is read with each write's bus timing restored from the rule
// it was made by (qvtool opl --bus-timing): the die latches some writes in
// the sample before their boundary, and instant writes at the boundaries
// lose that. (Read as instant writes, every stream but chord_9ch,
// pitch_slides and song_pattern_b still beats its bound.)

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/sound_file.h"
#include "platform/opl2/register_stream.h"

namespace qv::platform {
namespace {

struct Reference {
    const char* name;
    double bestPeerDb;  // lowest of Nuked-OPL3, ymfm and DBOPL with the die's write timing
    double reachedDb;   // where ours got to, with half a dB to spare (-inf: bit-exact)
};

constexpr double EXACT = -INFINITY;
const Reference REFERENCES[] = {
    {"attack_sweep", -23.7, EXACT},    {"chord_9ch", -19.9, -51.4},       {"decay_sweep", -26.6, EXACT},
    {"default_blocks", -25.0, EXACT},  {"extra_waveforms", -27.8, EXACT}, {"extra_wse_off", -0.9, EXACT},
    {"feedback_fm", -16.9, EXACT},     {"ksl_tl", -39.3, EXACT},          {"ksr_blocks", -26.5, -46.6},
    {"multipliers", -34.7, EXACT},     {"pitch_slides", -20.3, EXACT},    {"release_sweep", -30.7, EXACT},
    {"retrigger", -26.0, -68.4},       {"silence_sequence", -23.2, -55.0}, {"tremolo_vibrato", -17.1, EXACT},
    {"rhythm_kit", -7.0, -55.2},       {"song_pattern_b", -20.7, -53.5},
};

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint16_t> readWords(const std::filesystem::path& path) {
    std::string bytes = readText(path);
    std::vector<uint16_t> words(bytes.size() / 2);
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return words;
}

TEST(Opl2Fidelity, CloserToTheDieThanEveryPeerAndNoFurtherThanBefore) {
    const std::filesystem::path root = std::filesystem::path(QV_SHARED_DIR) / "reference" / "opl" / "renders" / "lle";
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "no reference renders at " << root;

    std::printf("%-18s %9s %9s %9s %10s\n", "stream", "dB", "equal", "DAC words", "best peer");
    for (const Reference& ref : REFERENCES) {
        SCOPED_TRACE(ref.name);
        auto parsed = parseRegisterStream(readText(root / (std::string(ref.name) + ".schedule.txt")));
        ASSERT_TRUE(parsed.stream) << parsed.error;
        ASSERT_TRUE(parsed.stream->leadIn) << "no lead-in in the schedule's header";
        const uint32_t leadIn = *parsed.stream->leadIn;
        assignBusTiming(*parsed.stream);
        std::vector<uint16_t> ourWords;
        std::vector<int16_t> ours = renderRegisterStream(*parsed.stream, leadIn, &ourWords);

        auto lle = readSoundFile(root / (std::string(ref.name) + ".wav"));
        ASSERT_TRUE(lle.data && lle.data->pcm16 && lle.data->channels == 1) << lle.error;
        const std::vector<int16_t>& theirs = lle.data->samples;
        std::vector<uint16_t> theirWords = readWords(root / (std::string(ref.name) + ".dac"));
        ASSERT_EQ(ours.size(), theirs.size());
        ASSERT_EQ(theirWords.size(), theirs.size());

        double err = 0, energy = 0;
        size_t equal = 0, wordsEqual = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            double d = double(ours[i]) - theirs[i];
            err += d * d;
            energy += double(theirs[i]) * theirs[i];
            equal += ours[i] == theirs[i];
            wordsEqual += ourWords[i] == theirWords[i];
        }
        auto db = [&](double e) { return e > 0 ? 10.0 * std::log10(e / energy) : -INFINITY; };
        auto share = [&](size_t n) { return 100.0 * double(n) / double(ours.size()); };
        std::printf("%-18s %9.1f %8.3f%% %8.3f%% %10.1f\n", ref.name, db(err), share(equal), share(wordsEqual),
                    ref.bestPeerDb);
        EXPECT_LT(db(err), ref.bestPeerDb) << "a peer is closer";
        EXPECT_LE(db(err), ref.reachedDb) << "further from the die than before";
    }
}

}  // namespace
}  // namespace qv::platform
