#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "session/FirmwareChecksums.h"

namespace {

using session::ChecksumProblem;
using session::TChecksumMismatch;
using session::TChecksumProblem;

std::string Sha256Hex(const std::string& data) {
    return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Sha256).toHex().toStdString();
}

const std::string kGood = Sha256Hex("downloader");
const std::string kOther = Sha256Hex("something else");
const std::string kThird = Sha256Hex("a third image");
const std::string kNotListed = "ERROR: File: dwl.dwl is not listed in SHA256SUMS!";
const std::string kNoMatch = "ERROR: File: dwl.dwl does not match SHA256SUMS!";

struct ChecksumCase {
    const char* name;
    std::string list;  // SHA256SUMS; "<none>": no list at all
    std::optional<TChecksumProblem> problem;
};

void PrintTo(const ChecksumCase& c, std::ostream* os) {
    *os << c.name;
}

class Checksums : public ::testing::TestWithParam<ChecksumCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        std::ofstream(Dir() + "dwl.dwl", std::ios::binary) << "downloader";
        // Bigger than one read chunk, so the digest covers every chunk.
        std::ofstream(Dir() + "big.dwl", std::ios::binary) << big;
    }
    std::string Dir() const { return dir.path().toStdString() + "/"; }

    QTemporaryDir dir;
    std::string big = std::string(200 * 1024 + 7, 'x');
};

TEST_P(Checksums, DecideWhetherTheFilesMaySend) {
    if (GetParam().list != "<none>") std::ofstream(Dir() + "SHA256SUMS", std::ios::binary) << GetParam().list;
    EXPECT_EQ(ChecksumProblem(Dir(), {"dwl.dwl"}), GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, Checksums,
    ::testing::Values(
        ChecksumCase{"no_list", "<none>", std::nullopt}, ChecksumCase{"text_mode", kGood + "  dwl.dwl\n", std::nullopt},
        ChecksumCase{"binary_mode_crlf_upper_case",
                     QByteArray::fromStdString(kGood).toUpper().toStdString() + " *dwl.dwl\r\n", std::nullopt},
        ChecksumCase{"among_other_lines", "# sums\n" + kOther + "  other.bin\n" + kGood + "  dwl.dwl\n", std::nullopt},
        ChecksumCase{"not_listed", kOther + "  other.bin\n", TChecksumProblem{kNotListed}},
        ChecksumCase{"empty_list", "", TChecksumProblem{kNotListed}},
        ChecksumCase{"malformed_line", kGood.substr(1) + "  dwl.dwl\n", TChecksumProblem{kNotListed}},
        ChecksumCase{"wrong_digest", kOther + "  dwl.dwl\n",
                     TChecksumProblem{kNoMatch, TChecksumMismatch{"dwl.dwl", kOther, kGood}}},
        ChecksumCase{"listed_twice_differently", kGood + "  dwl.dwl\n" + kOther + "  dwl.dwl\n",
                     TChecksumProblem{kNoMatch, TChecksumMismatch{"dwl.dwl", kOther, kGood}}},
        ChecksumCase{"listed_twice_both_wrong", kOther + "  dwl.dwl\n" + kThird + "  dwl.dwl\n",
                     TChecksumProblem{kNoMatch, TChecksumMismatch{"dwl.dwl", kOther, kGood}}},
        ChecksumCase{"name_differs_in_case", kGood + "  DWL.DWL\n", TChecksumProblem{kNotListed}}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(Checksums, EveryFileIsCheckedAndTheFirstProblemNamed) {
    std::ofstream(Dir() + "SHA256SUMS") << kGood << "  dwl.dwl\n" << Sha256Hex(big) << "  big.dwl\n";
    EXPECT_EQ(ChecksumProblem(Dir(), {"dwl.dwl", "big.dwl"}), std::nullopt);
    EXPECT_EQ(ChecksumProblem(Dir(), {"dwl.dwl", "big.dwl", "gone.dwl"}),
              TChecksumProblem{"ERROR: File: gone.dwl is not listed in SHA256SUMS!"});
    std::ofstream(Dir() + "big.dwl", std::ios::app) << 'y';
    EXPECT_EQ(ChecksumProblem(Dir(), {"dwl.dwl", "big.dwl"}),
              (TChecksumProblem{"ERROR: File: big.dwl does not match SHA256SUMS!",
                                TChecksumMismatch{"big.dwl", Sha256Hex(big), Sha256Hex(big + 'y')}}));
}

TEST_F(Checksums, ListedFileThatCannotBeReadIsRefused) {
    std::ofstream(Dir() + "SHA256SUMS") << kGood << "  gone.dwl\n";
    EXPECT_EQ(ChecksumProblem(Dir(), {"gone.dwl"}), TChecksumProblem{"ERROR: File: gone.dwl cannot be read!"});
}

}  // namespace
