/*
 * Pins the verdict on firmware files whose folder may hold a SHA256SUMS list. Each parameterised
 * case writes one list text into a fresh temporary folder, hands over the digest of dwl.dwl and
 * compares the whole result, mismatch details included. The firmware files themselves are not
 * written: names and digests come in as arguments. A last test uses the same fixture, without a
 * parameter, for several files in one call.
 */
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

// kGood plays the digest found for dwl.dwl. The other two are equally well formed, so cases with
// them fail on the value and not on the form.
const std::string kGood = Sha256Hex("downloader");
const std::string kOther = Sha256Hex("something else");
const std::string kThird = Sha256Hex("a third image");
const std::string kNotListed = "ERROR: File: dwl.dwl is not listed in SHA256SUMS!";
const std::string kNoMatch = "ERROR: File: dwl.dwl does not match SHA256SUMS!";

struct ChecksumCase {
    const char* name;
    std::string list;  // SHA256SUMS; "<none>": no list at all
    // Empty when the files may be sent.
    std::optional<TChecksumProblem> problem;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChecksumCase.
void PrintTo(const ChecksumCase& c, std::ostream* os) {
    *os << c.name;
}

class Checksums : public ::testing::TestWithParam<ChecksumCase> {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string Dir() const { return dir.path().toStdString() + "/"; }

    QTemporaryDir dir;
};

TEST_P(Checksums, DecideWhetherTheFilesMaySend) {
    // The temporary stream closes at the semicolon, so the list is complete on disk before it is
    // read. Binary mode keeps \r\n as written. An empty list still creates a file, so a missing
    // one needs its own marker.
    if (GetParam().list != "<none>") std::ofstream(Dir() + "SHA256SUMS", std::ios::binary) << GetParam().list;
    EXPECT_EQ(ChecksumProblem(Dir(), {{"dwl.dwl", kGood}}), GetParam().problem);
}

// A mismatch holds the name, the listed digest and the actual one, in that order. One wrong entry
// is enough even after a right one, and of two wrong entries the first is reported. Dropping a
// digit leaves 63 of 64, so such a line lists nothing and the result is "not listed", not a
// mismatch.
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
        ChecksumCase{"name_differs_in_case", kGood + "  DWL.DWL\n", TChecksumProblem{kNotListed}},
        ChecksumCase{"name_with_dot_slash", kGood + "  ./dwl.dwl\n", std::nullopt},
        ChecksumCase{"name_in_another_folder", kGood + "  old/dwl.dwl\n", TChecksumProblem{kNotListed}},
        // sha256sum --tag, the BSD form
        ChecksumCase{"tagged", "SHA256 (dwl.dwl) = " + kGood + "\n", std::nullopt},
        ChecksumCase{"tagged_crlf_with_dot_slash", "SHA256 (./dwl.dwl) = " + kGood + "\r\n", std::nullopt},
        ChecksumCase{"tagged_wrong_digest", "SHA256 (dwl.dwl) = " + kOther + "\n",
                     TChecksumProblem{kNoMatch, TChecksumMismatch{"dwl.dwl", kOther, kGood}}},
        ChecksumCase{"tagged_with_another_digest_kind", "MD5 (dwl.dwl) = 0123456789abcdef0123456789abcdef\n",
                     TChecksumProblem{kNotListed}},
        ChecksumCase{"tagged_digest_cut_short", "SHA256 (dwl.dwl) = " + kGood.substr(1) + "\n",
                     TChecksumProblem{kNotListed}},
        ChecksumCase{"both_forms", "SHA256 (dwl.dwl) = " + kGood + "\n" + kOther + "  dwl.dwl\n",
                     TChecksumProblem{kNoMatch, TChecksumMismatch{"dwl.dwl", kOther, kGood}}}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(Checksums, EveryFileIsCheckedAndTheFirstProblemNamed) {
    const std::string image = Sha256Hex("image");
    std::ofstream(Dir() + "SHA256SUMS") << kGood << "  dwl.dwl\n" << image << "  R7.46.0_Q24.dwl\n";
    EXPECT_EQ(ChecksumProblem(Dir(), {{"dwl.dwl", kGood}, {"R7.46.0_Q24.dwl", image}}), std::nullopt);
    // The problem sits last, so it is found only if checking goes on past the files that match.
    EXPECT_EQ(ChecksumProblem(Dir(), {{"dwl.dwl", kGood}, {"R7.46.0_Q24.dwl", image}, {"gone.dwl", kGood}}),
              TChecksumProblem{"ERROR: File: gone.dwl is not listed in SHA256SUMS!"});
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(ChecksumProblem(Dir(), {{"dwl.dwl", kGood}, {"R7.46.0_Q24.dwl", kOther}}),
              (TChecksumProblem{"ERROR: File: R7.46.0_Q24.dwl does not match SHA256SUMS!",
                                TChecksumMismatch{"R7.46.0_Q24.dwl", image, kOther}}));
}

}  // namespace
