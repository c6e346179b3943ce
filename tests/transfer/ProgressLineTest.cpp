/*
 * Checks the text of the upload's progress line and the rule that decides when a line is due. Both
 * take the same status figures, which a helper builds from file name, length, acknowledged bytes
 * and ticks. The line is a plain function of those figures, while the step rule remembers what it
 * has shown, so its statuses must come in order.
 */
#include <gtest/gtest.h>

#include "transfer/ProgressLine.h"

namespace {

struct LineCase {
    const char* name;
    // acknowledged can exceed length, because the last block counts with its padding.
    std::int64_t length, acknowledged, ticks;  // ticks of 55 ms since the upload began
    std::string line;
};

// GoogleTest finds this by its name and uses it to print the parameter in messages.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

transfer::TStatusFigures Figures(const std::string& file, std::int64_t length, std::int64_t acknowledged,
                                 std::int64_t ticks = 0) {
    transfer::TStatusFigures figures;
    figures.FileName = file;
    figures.FileLength = length;
    figures.BytesTransferred = acknowledged;
    // Held at 0 when padding takes the count past the length, as with 20608 of 20483.
    figures.BytesRemaining = std::max<std::int64_t>(length - acknowledged, 0);
    figures.ElapsedTicks = ticks;
    figures.RemainingSecs = 628;  // the progress window's estimate, which the console does not use
    return figures;
}

class ProgressLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLine, TellsTheTimeLeftFromTheThroughputSoFar) {
    const LineCase& c = GetParam();
    EXPECT_EQ(transfer::ProgressLine(Figures("/fw/R7.46.0_Q24.dwl", c.length, c.acknowledged, c.ticks)), c.line);
}

// The rates fit 18.2 ticks a second: 182 ticks are 10 s, so 10000 bytes give 1000 CPS. The last
// case counts padding in its rate, 20608 bytes in about 10.99 s, but shows bytes only up to the
// length.
INSTANTIATE_TEST_SUITE_P(Figures, ProgressLine,
                         ::testing::Values(LineCase{"nothing_yet", 307211, 0, 0,
                                                    "R7.46.0_Q24.dwl 0% 0/307211 bytes 0 CPS time left unknown"},
                                           LineCase{"waiting_for_the_first_block", 307211, 0, 40,
                                                    "R7.46.0_Q24.dwl 0% 0/307211 bytes 0 CPS time left unknown"},
                                           LineCase{"half_at_1000_cps", 20000, 10000, 182,
                                                    "R7.46.0_Q24.dwl 50% 10000/20000 bytes 1000 CPS 0:10 left"},
                                           LineCase{"a_tenth_at_19200_bit_per_s", 307211, 30720, 291,
                                                    "R7.46.0_Q24.dwl 10% 30720/307211 bytes 1921 CPS 2:24 left"},
                                           LineCase{"complete_with_the_last_block_padded", 20483, 20608, 200,
                                                    "R7.46.0_Q24.dwl 100% 20483/20483 bytes 1875 CPS 0:00 left"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Without a terminal: a line for each tenth reached, and the complete figures always.
TEST(ProgressSteps, ShowEachTenthAndTheCompleteFigures) {
    transfer::TProgressSteps steps;
    // 1000 is due although 999 was not, because the completed upload gets its own line; 1024 is
    // still complete and adds none.
    const std::vector<std::pair<std::int64_t, bool>> statuses{{0, true},    {50, false},   {100, true},
                                                              {150, false}, {995, true},   {999, false},
                                                              {1000, true}, {1000, false}, {1024, false}};
    for (const auto& [acknowledged, due] : statuses) {
        EXPECT_EQ(steps.Due(Figures("dwl.dwl", 1000, acknowledged)), due) << acknowledged;
    }
    // Forgets the tenths already shown, so a new upload starts with its 0% line.
    steps.Restart();
    EXPECT_TRUE(steps.Due(Figures("dwl.dwl", 1000, 0)));
}

}  // namespace
