/*
 * Checks the two judgements behind an expected upgrade: whether one upload holds a given file, and
 * whether a series of uploads makes up the complete upgrade. Uploads are built from seeded
 * patterns plus pad bytes, as they look after arriving in 1024-byte blocks. Different seeds give
 * different bytes at each position, so one file cannot pass for another.
 */
#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "UpgradeCheck.h"

namespace tqlsim {
namespace {

using test::Bytes;
using test::Pattern;

Bytes Padded(Bytes data, std::size_t padding) {
    data.insert(data.end(), padding, kSub);
    return data;
}

// The name also becomes part of the test's name, so it must be unique and hold only letters and
// digits.
struct CarryCase {
    const char* name;
    Bytes upload;
    Bytes file;
    bool carries;
};
void PrintTo(const CarryCase& c, std::ostream* os) {
    *os << c.name;
}

class Carries : public ::testing::TestWithParam<CarryCase> {};

TEST_P(Carries, FileThenShortPadding) {
    EXPECT_EQ(UploadCarries(GetParam().upload, GetParam().file), GetParam().carries);
}

// Flips the lowest bit of one byte inside the file part; length and padding stay right, so only a
// comparison of contents can notice.
Bytes WrongByte() {
    Bytes upload = Padded(Pattern(1000, 1), 24);
    upload[500] ^= 1;
    return upload;
}

// A 1000-byte file needs 24 pad bytes to fill 1024. A file that itself ends in three pad bytes
// still matches, with 21 left over as padding. 1024 pad bytes are refused, being a whole block
// more than needed. With a 999-byte file the next uploaded byte is pattern data, not padding.
INSTANTIATE_TEST_SUITE_P(
    Cases, Carries,
    ::testing::Values(CarryCase{"Exact", Pattern(1024, 1), Pattern(1024, 1), true},
                      CarryCase{"Padded", Padded(Pattern(1000, 1), 24), Pattern(1000, 1), true},
                      CarryCase{"FileEndingInPadByte", Padded(Pattern(1000, 1), 24), Padded(Pattern(1000, 1), 3), true},
                      CarryCase{"EmptyFile", {}, {}, true},
                      CarryCase{"PaddingOfAWholeBlock", Padded(Pattern(1000, 1), 1024), Pattern(1000, 1), false},
                      CarryCase{"OtherByteAfterTheFile", Padded(Pattern(1000, 1), 24), Pattern(999, 1), false},
                      CarryCase{"WrongByte", WrongByte(), Pattern(1000, 1), false},
                      CarryCase{"Truncated", Pattern(1024, 1), Pattern(2000, 1), false}),
    [](const auto& test) { return std::string(test.param.name); });

class Complete : public ::testing::Test {
protected:
    std::vector<Upload> Uploads(std::initializer_list<int> seeds) {
        std::vector<Upload> uploads;
        for (const int seed : seeds) {
            // The size is read before the entry is added, so uploads are numbered from 1.
            uploads.push_back(
                {static_cast<int>(uploads.size()) + 1, Padded(Pattern(1000, static_cast<std::uint8_t>(seed)), 24)});
        }
        return uploads;
    }
    const std::vector<Bytes> files_ = {Pattern(1000, 1), Pattern(1000, 2), Pattern(1000, 3)};
};

TEST_F(Complete, ThreeFilesInOrderThenSub) {
    EXPECT_TRUE(UpgradeComplete(Uploads({1, 2, 3}), 3, files_));
    EXPECT_TRUE(UpgradeComplete(Uploads({1, 1, 2, 3}), 4, files_));  // the downloader went twice
}

TEST_F(Complete, NotWithoutSubAfterTheLastFile) {
    EXPECT_FALSE(UpgradeComplete(Uploads({1, 2, 3}), -1, files_));
    // Here the 2 lies before the third upload; in the accepted cases this argument equals the
    // number of the last one.
    EXPECT_FALSE(UpgradeComplete(Uploads({1, 2, 3}), 2, files_));
}

TEST_F(Complete, NotOutOfOrderOrInterrupted) {
    EXPECT_FALSE(UpgradeComplete(Uploads({2, 1, 3}), 3, files_));
    // Seed 4 matches no file and breaks the run between the second and third; the accepted repeat
    // above came before the run.
    EXPECT_FALSE(UpgradeComplete(Uploads({1, 2, 4, 3}), 4, files_));
    EXPECT_FALSE(UpgradeComplete(Uploads({1, 2}), 2, files_));
}

}  // namespace
}  // namespace tqlsim
