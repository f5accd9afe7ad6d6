// qvtool's option reader on its own: what each command's line has always
// meant (a lone dash, an option given last, --name=value, where the help
// counts) and the three ways a refusal reads.

#include "tools/qvtool/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace qv::tool {
namespace {

using Refusal = OptionReader::Refusal;

// Splits on spaces; the views point into the returned words.
struct Line {
    explicit Line(const std::string& text) {
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find(' ', at), text.size());
            words.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        for (const std::string& w : words) views.push_back(w);
    }
    Arguments args() const { return views; }
    std::vector<std::string> words;
    std::vector<std::string_view> views;
};

TEST(OptionReaderNumbers, DecimalOrHexWithinTheirRange) {
    EXPECT_EQ(parseNumber("80", 80, 100), 80u);
    EXPECT_EQ(parseNumber("0x50", 0, 100), 80u);
    EXPECT_EQ(parseNumber("0X1f", 0, 100), 31u);
    EXPECT_EQ(parseNumber("4294967295", 0, UINT32_MAX), UINT32_MAX);
    for (const char* bad : {"", "79", "101", "0x", "x5", "5x", "-1", "+5", " 5", "99999999999999999999"}) {
        EXPECT_FALSE(parseNumber(bad, 80, 100)) << bad;
    }
    EXPECT_EQ(parseDecimal("4294967295", 0, UINT32_MAX), UINT32_MAX);
    EXPECT_FALSE(parseDecimal("4294967296", 0, UINT32_MAX));
    EXPECT_FALSE(parseDecimal("0x50", 0, 100)) << "no hex";
}

TEST(OptionReader, TakesFlagsValuesAndPositionalsInOrder) {
    bool flag = false;
    std::vector<std::string> seen;
    std::string first, second;
    OptionReader reader("t", "help\n", Refusal::Alone);
    reader.flag("--flag", flag)
        .value(
            "--v",
            [&](OptionReader::Value v) -> OptionReader::Problem {
                seen.push_back(v ? std::string(*v) : "<none>");
                return std::nullopt;
            },
            /*joined=*/true)
        .number("--n", 1, 9, [&](uint32_t n) { seen.push_back("n" + std::to_string(n)); })
        .positional({&first, &second}, "too many");
    // A value is the next argument whatever it looks like; an option given
    // last gets none; --v=x is the same as --v x.
    testing::internal::CaptureStdout();
    EXPECT_EQ(reader.read(Line("a --v --flag --v=x --n 0x3 b --v").args()), std::nullopt);
    EXPECT_TRUE(testing::internal::GetCapturedStdout().empty());
    EXPECT_FALSE(flag) << "--flag went to --v as its value";
    EXPECT_EQ(seen, (std::vector<std::string>{"--flag", "x", "n3", "<none>"}));
    EXPECT_EQ(first, "a");
    EXPECT_EQ(second, "b");

    // An empty argument leaves its slot empty for the next one.
    first.clear();
    second.clear();
    EXPECT_EQ(reader.read(Line(" a").args()), std::nullopt);
    EXPECT_EQ(first, "a");
    EXPECT_EQ(second, "");
}

TEST(OptionReader, StopsAtTheHelpOrTheFirstRefusalAndReportsItInTheCommandsWay) {
    struct Case {
        const char* line;
        Refusal refusal;
        bool helpAnywhere, loneDashIsArgument, missingValueIsUnknown;
        int exit;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"--n 5", Refusal::Alone, false, false, false, -1, "", ""},
        {"--help --bogus", Refusal::Alone, false, false, false, 0, "usage: t\n", ""},
        {"-h", Refusal::Alone, false, false, false, 0, "usage: t\n", ""},
        {"--bogus --help", Refusal::Alone, false, false, false, 1, "", "qvtool t: unknown option --bogus\n"},
        {"--bogus --help", Refusal::Alone, true, false, false, 0, "usage: t\n", ""},
        {"--n --help", Refusal::Alone, false, false, false, 1, "", "qvtool t: --n needs a number from 1 to 9\n"},
        {"--n --help", Refusal::Alone, true, false, false, 0, "usage: t\n", ""},
        {"--n", Refusal::Alone, false, false, false, 1, "", "qvtool t: --n needs a number from 1 to 9\n"},
        {"--n", Refusal::Alone, false, false, true, 1, "", "qvtool t: unknown option --n\n"},
        {"--n=5", Refusal::Alone, false, false, false, 1, "", "qvtool t: unknown option --n=5\n"},
        {"-", Refusal::Alone, false, false, false, 1, "", "qvtool t: unknown option -\n"},
        {"-", Refusal::Alone, false, true, false, -1, "", ""},
        {"a b", Refusal::WithHelp, false, false, false, 1, "", "qvtool t: one only\nusage: t\n"},
        {"--n 10 --bogus", Refusal::PointToHelp, false, false, false, 1, "",
         "qvtool t: --n needs a number from 1 to 9 (try 'qvtool t --help')\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string file;
        OptionReader reader("t", "usage: t\n", c.refusal);
        reader.helpAnywhere = c.helpAnywhere;
        reader.loneDashIsArgument = c.loneDashIsArgument;
        reader.missingValueIsUnknown = c.missingValueIsUnknown;
        reader.number("--n", 1, 9, [](uint32_t) {}).positional({&file}, "one only");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::optional<int> exit = reader.read(Line(c.line).args());
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(exit.value_or(-1), c.exit);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }
}

}  // namespace
}  // namespace qv::tool
