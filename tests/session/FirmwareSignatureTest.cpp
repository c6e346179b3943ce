/*
 * Checks who signed a firmware list, at two levels. The first tests feed made-up gpgv status text
 * and an exit status to JudgeGpgvStatus(), which reaches causes that are hard to stage, such as a
 * revoked key. The later ones run real keys, keyrings and signatures through VerifySignature(). In
 * both, an accepted signature gives a Signer and a refused one gives a Problem text naming the
 * cause.
 */
#include <gtest/gtest.h>

#include "session/FirmwareSignature.h"
#include "support/FirmwareBundles.h"

namespace {

using session::JudgeGpgvStatus;
using testsupport::SigningKeys;

// The last 16 digits, 9F9CDB2218BB99CE, are the key ID used in the status lines below.
constexpr char kFpr[] = "C628DA73913D540EBC4F17CB9F9CDB2218BB99CE";

// Already opens one signature with NEWSIG, so a case that adds another NEWSIG stands for two
// signatures.
std::string Status(const std::string& lines) {
    return "[GNUPG:] NEWSIG\n[GNUPG:] KEY_CONSIDERED " + std::string(kFpr) + " 0\n" + lines;
}

// Acceptance needs this line and kValid together: this one carries the signer's name, the other
// the full fingerprint that is compared with the pinned ones.
const std::string kGood = "[GNUPG:] GOODSIG 9F9CDB2218BB99CE Test Vendor <v@example.com>\n";
const std::string kValid =
    "[GNUPG:] VALIDSIG " + std::string(kFpr) + " 2026-12-18 1797563510 0 4 0 22 8 00 " + std::string(kFpr) + "\n";

TEST(FirmwareSignature, AcceptsAGoodValidSignatureByAPinnedKey) {
    const auto check = JudgeGpgvStatus(Status(kGood + kValid), 0, {kFpr});
    ASSERT_TRUE(check.Signer) << check.Problem;
    EXPECT_EQ(*check.Signer, (session::TSigner{kFpr, "Test Vendor <v@example.com>"}));
}

struct StatusCase {
    std::string name;
    std::string lines;
    // The exit status passed on from gpgv; zero alone does not prove a good signature.
    int exitStatus;
    std::string problem;
};

class FirmwareSignatureRefused : public ::testing::TestWithParam<StatusCase> {};

TEST_P(FirmwareSignatureRefused, NamesTheCause) {
    const auto check = JudgeGpgvStatus(Status(GetParam().lines), GetParam().exitStatus, {kFpr});
    EXPECT_FALSE(check.Signer);
    EXPECT_EQ(check.Problem, GetParam().problem);
}

// The expired and revoked cases keep a VALIDSIG line and exit status 0, so the key's state alone
// must refuse them. "failed_exit" is the reverse: both good lines are there, but status 2
// overrules them. In "human_text_only" the line lacks the [GNUPG:] prefix and so does not count as
// GOODSIG.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareSignatureRefused,
    ::testing::Values(
        StatusCase{"bad", "[GNUPG:] BADSIG 9F9CDB2218BB99CE Test Vendor\n", 1,
                   "the signature does not match: the file was changed after it was signed"},
        StatusCase{"expired_key", "[GNUPG:] EXPKEYSIG 9F9CDB2218BB99CE Old\n" + kValid, 0,
                   "it was signed by key 9F9CDB2218BB99CE, which has expired"},
        StatusCase{"revoked_key", "[GNUPG:] REVKEYSIG 9F9CDB2218BB99CE Old\n" + kValid, 0,
                   "it was signed by key 9F9CDB2218BB99CE, which was revoked"},
        StatusCase{"unknown_key",
                   "[GNUPG:] ERRSIG 9F9CDB2218BB99CE 22 8 00 1797563510 9 -\n[GNUPG:] NO_PUBKEY 9F9CDB2218BB99CE\n", 2,
                   "it was signed by key 9F9CDB2218BB99CE, which no keyring holds"},
        StatusCase{
            "not_pinned",
            kGood + "[GNUPG:] VALIDSIG " + std::string(40, 'A') + " x 1 0 4 0 22 8 00 " + std::string(40, 'A') + "\n",
            0, "it was signed by key " + std::string(40, 'A') + ", which no keyring holds"},
        StatusCase{"failed_exit", kGood + kValid, 2, "gpgv did not find a good signature (exit status 2)"},
        StatusCase{"human_text_only", "gpg: Good signature from \"Test Vendor\"\n" + kValid, 0,
                   "gpgv did not find a good signature (exit status 0)"},
        StatusCase{"two_signatures", "[GNUPG:] NEWSIG\n" + kGood + kValid, 0, "it holds more than one signature"}),
    [](const auto& tc) { return tc.param.name; });

// Real keys and gpgv: made once for the program.
class FirmwareSignatureGpgv : public ::testing::Test {
protected:
    static void SetUpTestSuite() { keys = new SigningKeys; }
    static void TearDownTestSuite() { delete keys; }

    void SetUp() override {
        std::filesystem::create_directories(dir.Path() / "keys");
        // The stranger's key is left out on purpose, so its signatures come from a key that no
        // keyring holds.
        ASSERT_TRUE(keys->ExportKeyring({SigningKeys::kVendor, SigningKeys::kExpired}, dir / "keys/vendor.gpg"));
        // Keeps the path of the list, not its contents; signatures are made over the file at that
        // path.
        data = dir.Write("SHA256SUMS", testsupport::Bytes("some list\n"));
    }
    session::TSignatureCheck Verify(const std::string& signature) const {
        return session::VerifySignature(session::KeyringFiles({(dir.Path() / "keys/").string()}), signature, data);
    }

    static SigningKeys* keys;
    peers::TempDir dir;
    std::string data;
};

// A static member that is not inline needs this definition outside the class; SetUpTestSuite()
// fills it before the first test.
SigningKeys* FirmwareSignatureGpgv::keys = nullptr;

TEST_F(FirmwareSignatureGpgv, KeyringFingerprintsAreThoseGpgReports) {
    const auto ring = peers::ReadFile(dir / "keys/vendor.gpg");
    const auto found = session::KeyringFingerprints(ring);
    EXPECT_EQ(found.count(keys->Fingerprint(SigningKeys::kVendor)), 1U);
    EXPECT_EQ(found.count(keys->Fingerprint(SigningKeys::kExpired)), 1U);
    EXPECT_EQ(found.count(keys->Fingerprint(SigningKeys::kStranger)), 0U);
}

TEST_F(FirmwareSignatureGpgv, AcceptsBinaryAndArmouredSignaturesOfTheVendor) {
    for (const bool armour : {false, true}) {
        ASSERT_TRUE(keys->Sign(SigningKeys::kVendor, data, data + ".sig", armour));
        const auto check = Verify(data + ".sig");
        ASSERT_TRUE(check.Signer) << check.Problem;
        EXPECT_EQ(check.Signer->Fingerprint, keys->Fingerprint(SigningKeys::kVendor));
        EXPECT_EQ(check.Signer->Name, "Test Vendor <vendor@example.com>");
        // Removed so that the armoured round cannot pass on the binary signature left from the
        // first.
        std::filesystem::remove(data + ".sig");
    }
}

TEST_F(FirmwareSignatureGpgv, RefusesATamperedFileAStrangerAndAnExpiredKey) {
    // All three signatures are made over the same contents. The stranger and the expired key are
    // judged while the list is unchanged, so the key is the cause; the list changes only
    // afterwards, for the vendor's signature.
    ASSERT_TRUE(keys->Sign(SigningKeys::kVendor, data, dir / "vendor.sig"));
    ASSERT_TRUE(keys->Sign(SigningKeys::kStranger, data, dir / "stranger.sig"));
    ASSERT_TRUE(keys->Sign(SigningKeys::kExpired, data, dir / "expired.sig"));
    EXPECT_NE(Verify(dir / "stranger.sig").Problem.find("which no keyring holds"), std::string::npos);
    EXPECT_NE(Verify(dir / "expired.sig").Problem.find("which has expired"), std::string::npos);
    dir.Write("SHA256SUMS", testsupport::Bytes("some list, changed\n"));
    EXPECT_EQ(Verify(dir / "vendor.sig").Problem,
              "the signature does not match: the file was changed after it was signed");
}

}  // namespace
