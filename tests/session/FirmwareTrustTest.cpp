/*
 * Checks how signatures, checksum lists and manifests together decide whether loose firmware files
 * are accepted. Each test starts with good sample files in a temporary folder, adds a keyring, a
 * list and a signature as needed, and then calls Read(). A keyring in the keys folder makes a
 * signature compulsory; the signature covers the list, and the list covers the files. Order
 * matters in the tests: rewriting a list after Sign() leaves the old signature beside new
 * contents.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "session/FirmwareFiles.h"
#include "session/FirmwareTrust.h"
#include "support/FirmwareBundles.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::SigningKeys;

// Loose files for a Q24 module in a program folder of the test's own.
class FirmwareTrust : public ::testing::Test {
protected:
    static void SetUpTestSuite() { keys = new SigningKeys; }
    static void TearDownTestSuite() { delete keys; }

    void SetUp() override {
        for (const auto& [name, bytes] : files) folder.Write(name, bytes);
    }
    std::string Dir() const { return folder.Path().string() + "/"; }
    void AddKeyring() const {
        fs::create_directories(folder.Path() / "keys");
        ASSERT_TRUE(keys->ExportKeyring({SigningKeys::kVendor}, folder / "keys/vendor.gpg"));
    }
    // Sums come from the files map and not from the folder, so a test can make the two disagree.
    // The extra text goes at the end.
    void WriteSums(const std::string& extra = {}) const {
        std::string sums;
        for (const auto& [name, bytes] : files) sums += testsupport::Sha256Hex(bytes) + "  " + name + "\n";
        folder.Write("SHA256SUMS", Bytes(sums + extra));
    }
    void Sign(const std::string& list, const std::string& who = SigningKeys::kVendor) const {
        // A failed ASSERT leaves only this helper; the test is marked as failed but runs on.
        ASSERT_TRUE(keys->Sign(who, folder / list, folder / (list + ".sig")));
    }
    // Asks for the three files of a Q24 module. The suffix is the hardware version without its
    // "Q", and the keyring folder is passed even when it does not exist.
    session::TFirmwareFiles Read(const std::string& suffix = "24", const std::string& release = "R73") const {
        return session::ReadFirmwareFiles(Dir(),
                                          {{"R7.46.0_Q24.dwl", "firmware not found"},
                                           {"dwl.dwl", "dwl not found"},
                                           {"ads_WIPSoft_256KB.wpb.dwl", "plugin not found"}},
                                          {suffix, release, {Dir() + "keys/"}});
    }
    // An empty string means the files were accepted.
    std::string Problem(const session::TFirmwareFiles& read) const { return read.Problem ? read.Problem->Message : ""; }

    static SigningKeys* keys;
    peers::TempDir folder;
    std::map<std::string, std::vector<std::uint8_t>> files = testsupport::SampleFirmware({"Q24"});
};

SigningKeys* FirmwareTrust::keys = nullptr;

TEST_F(FirmwareTrust, WithoutAKeyringFilesAreTakenAsBefore) {
    const auto read = Read();
    EXPECT_EQ(Problem(read), "");
    EXPECT_FALSE(read.Origin.Signer);
    EXPECT_EQ(read.Origin.SignerWord(), "unsigned");
}

TEST_F(FirmwareTrust, AKeyringAsksForSignedFiles) {
    AddKeyring();
    // The list matches every file, so the missing signature is the only reason left to refuse.
    WriteSums();
    const auto read = Read();
    EXPECT_EQ(Problem(read), "ERROR: The firmware files are not signed!");
    EXPECT_NE(read.Problem->Hint.find("--import"), std::string::npos);
}

TEST_F(FirmwareTrust, ASignedChecksumListVouchesForTheFiles) {
    AddKeyring();
    WriteSums();
    Sign("SHA256SUMS");
    const auto read = Read();
    ASSERT_EQ(Problem(read), "");
    ASSERT_TRUE(read.Origin.Signer);
    EXPECT_EQ(read.Origin.Signer->Fingerprint, keys->Fingerprint(SigningKeys::kVendor));
    EXPECT_EQ(read.Origin.SignedList, "SHA256SUMS");
}

TEST_F(FirmwareTrust, ATamperedOrStrangelySignedChecksumListStopsTheUpgrade) {
    AddKeyring();
    WriteSums();
    Sign("SHA256SUMS");
    // The added line is well formed and the files still match their sums; only the signature no
    // longer fits the list.
    WriteSums(std::string(64, '0') + "  other.dwl\n");
    EXPECT_EQ(Problem(Read()),
              "ERROR: Signature: SHA256SUMS.sig does not count: the signature does not match: the file was changed "
              "after it was signed!");
    // Signing again makes the signature fit the changed list, so now the key alone is at fault.
    Sign("SHA256SUMS", SigningKeys::kStranger);
    EXPECT_NE(Problem(Read()).find("which no keyring holds!"), std::string::npos);
}

TEST_F(FirmwareTrust, ASignedListMustCoverEveryFile) {
    AddKeyring();
    // Erased from the map only: SetUp() has already put the file in the folder. It is present but
    // missing from a correctly signed list.
    files.erase("dwl.dwl");
    WriteSums();
    Sign("SHA256SUMS");
    EXPECT_EQ(Problem(Read()), "ERROR: File: dwl.dwl is not listed in SHA256SUMS!");
}

TEST_F(FirmwareTrust, AManifestRefusesAModuleItIsNotForBeforeItsFilesAreRead) {
    folder.Write("MANIFEST", Bytes(testsupport::ManifestFor(files, "Q24", "R73")));
    // With the firmware gone, reading the files first would report a missing file instead of the
    // wrong module.
    fs::remove(folder / "R7.46.0_Q24.dwl");
    EXPECT_EQ(Problem(Read("26")), "This firmware is for Q24; the module reports Q26.");
    EXPECT_EQ(Problem(Read("24", "R72")), "This firmware may be installed over R73 only; the module runs R72.");
}

TEST_F(FirmwareTrust, ASignedManifestGivesTheSignerAndTheNotesAndGuardsTheFiles) {
    AddKeyring();
    folder.Write("MANIFEST", Bytes(testsupport::ManifestFor(files, "Q24")));
    Sign("MANIFEST");
    const auto read = Read();
    ASSERT_EQ(Problem(read), "");
    ASSERT_TRUE(read.Origin.Signer);
    EXPECT_EQ(read.Origin.SignedList, "MANIFEST");
    EXPECT_EQ(read.Origin.NotesLine, "Faster network start.");
    EXPECT_EQ(read.Origin.Release, "R7.46.0");
    auto changed = files.at("dwl.dwl");
    // Flipping one bit keeps the size, so the digest must catch the change.
    changed[0] ^= 1;
    folder.Write("dwl.dwl", changed);
    EXPECT_EQ(Problem(Read()), "ERROR: File: dwl.dwl does not match the manifest!");
    // Now the manifest agrees with the changed file, which leaves the old signature as the only
    // obstacle.
    files["dwl.dwl"] = changed;
    folder.Write("MANIFEST", Bytes(testsupport::ManifestFor(files, "Q24")));  // changed to match, not signed again
    EXPECT_EQ(Problem(Read()),
              "ERROR: Signature: MANIFEST.sig does not count: the signature does not match: the file was changed after "
              "it was signed!");
}

}  // namespace
