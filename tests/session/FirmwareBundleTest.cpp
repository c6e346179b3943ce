/*
 * Builds firmware bundles on the spot and checks how they are read and imported. The first tests
 * hand archive bytes straight to the reader and look at the entries or the reason for the refusal.
 * The import tests write a bundle, signed or not, into a work folder, import it into a program
 * folder of their own and compare that folder's content before and after. One set of signing keys
 * serves the whole import suite, while both folders are new for each test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "session/FirmwareBundle.h"
#include "support/FirmwareBundles.h"

namespace {

namespace fs = std::filesystem;
using session::ReadBundleEntries;
using testsupport::Bytes;
using testsupport::MakeTar;
using testsupport::SigningKeys;
using testsupport::TarEntry;

// The map gives each name once and in sorted order; entries that repeat a name or are not plain
// files have to be written out by hand.
std::vector<TarEntry> Entries(const std::map<std::string, std::vector<std::uint8_t>>& files) {
    std::vector<TarEntry> entries;
    for (const auto& [name, bytes] : files) entries.push_back({name, bytes});
    return entries;
}

TEST(FirmwareBundle, ReadsPlainAndCompressedArchives) {
    for (const bool gzip : {false, true}) {
        const auto read = ReadBundleEntries(MakeTar({{"MANIFEST", Bytes("m")}, {"dwl.dwl", Bytes("d")}}, gzip));
        EXPECT_EQ(read.Problem, "");
        EXPECT_EQ(read.Entries.size(), 2U);
        EXPECT_EQ(read.Entries.at("dwl.dwl"), Bytes("d"));
    }
}

// One archive the reader must refuse. The problem is only the middle of the message: the test puts
// the common opening before it and the full stop after it, then compares the whole text.
struct BadArchive {
    std::string name;
    std::vector<TarEntry> entries;
    std::string problem;
};

class FirmwareBundleArchive : public ::testing::TestWithParam<BadArchive> {};

// The reader gets bytes and no folder, so a refusal at this stage has nothing on disk to undo.
TEST_P(FirmwareBundleArchive, IsRefusedBeforeAnythingIsWritten) {
    const auto read = ReadBundleEntries(MakeTar(GetParam().entries));
    EXPECT_EQ(read.Problem, "The bundle is refused: " + GetParam().problem + ".");
}

std::vector<TarEntry> ManyEntries() {
    std::vector<TarEntry> entries;
    // Counts from 0 to 16 inclusive, which makes 17 entries, one more than the limit of 16.
    for (int i = 0; i <= 16; ++i) entries.push_back({"f" + std::to_string(i), Bytes("x")});
    return entries;
}

// Each archive breaks one rule. The hard link needs the plain entry "a" before it as its target.
// In too_big the entries of 40 and 30 MiB each stay under 64 MiB and only their sum of 70 goes
// over, so the limit is shown to count the whole bundle.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareBundleArchive,
    ::testing::Values(
        BadArchive{
            "dot_dot", {{"../dwl.dwl", Bytes("x")}}, "the entry \"../dwl.dwl\" leads out of its folder (\"..\")"},
        BadArchive{"absolute", {{"/etc/dwl.dwl", Bytes("x")}}, "the entry \"/etc/dwl.dwl\" has an absolute path"},
        BadArchive{"folder", {{"sub/dwl.dwl", Bytes("x")}}, "the entry \"sub/dwl.dwl\" lies in a folder"},
        BadArchive{"symlink", {{"dwl.dwl", {}, AE_IFLNK, "/etc/passwd"}}, "the entry \"dwl.dwl\" is a link"},
        BadArchive{
            "hardlink", {{"a", Bytes("x")}, {"dwl.dwl", {}, AE_IFREG, {}, "a"}}, "the entry \"dwl.dwl\" is a link"},
        BadArchive{"device", {{"dwl.dwl", {}, AE_IFCHR}}, "the entry \"dwl.dwl\" is not a plain file"},
        BadArchive{"fifo", {{"dwl.dwl", {}, AE_IFIFO}}, "the entry \"dwl.dwl\" is not a plain file"},
        BadArchive{"directory", {{"keys", {}, AE_IFDIR}}, "the entry \"keys/\" is not a plain file"},
        BadArchive{
            "duplicate", {{"dwl.dwl", Bytes("x")}, {"dwl.dwl", Bytes("y")}}, "the entry \"dwl.dwl\" comes twice"},
        BadArchive{"too_many", ManyEntries(), "it has more than 16 entries"},
        BadArchive{
            "too_big",
            {{"a", std::vector<std::uint8_t>(40 * 1024 * 1024)}, {"b", std::vector<std::uint8_t>(30 * 1024 * 1024)}},
            "it holds more than 64 MiB"}),
    [](const auto& tc) { return tc.param.name; });

TEST(FirmwareBundle, RefusesWhatIsNoArchive) {
    // rfind with position 0 finds the text only at the very start, so this checks the opening of
    // the message and leaves the detail in the parentheses open.
    EXPECT_EQ(ReadBundleEntries(Bytes("just text, no archive"))
                  .Problem.rfind("The bundle is refused: it is not a "
                                 "readable tar archive (",
                                 0),
              0U);
}

// Imports into a program folder of the test's own, against the keyring in its keys/.
class FirmwareBundleImport : public ::testing::Test {
protected:
    // The keys are made once and shared by all tests of the suite, so a test may sign with them
    // but must not change them.
    static void SetUpTestSuite() { keys = new SigningKeys; }
    static void TearDownTestSuite() { delete keys; }

    void SetUp() override {
        fs::create_directories(folder.Path() / "keys");
        // The keyring holds the vendor's key and the expired one but not the stranger's. That is
        // what sets the refusal for an unknown key apart from the one for an expired key.
        ASSERT_TRUE(keys->ExportKeyring({SigningKeys::kVendor, SigningKeys::kExpired}, folder / "keys/vendor.gpg"));
        fs::create_directories(work.Path());
    }

    // A bundle `name` of `contents` with the manifest `text`, signed by `signer` (none: unsigned),
    // and `extra` entries.
    std::string Bundle(const std::map<std::string, std::vector<std::uint8_t>>& contents, const std::string& text,
                       const std::string& signer, std::vector<TarEntry> extra = {},
                       const std::string& name = "fw.tql772fw") const {
        // Signing works on a file, so the manifest is written out first; the archive then gets the
        // same bytes, or the signature would not match.
        const std::string manifestPath = work.Write("MANIFEST", Bytes(text));
        auto entries = Entries(contents);
        entries.push_back({"MANIFEST", Bytes(text)});
        if (!signer.empty()) {
            EXPECT_TRUE(keys->Sign(signer, manifestPath, work / "MANIFEST.sig"));
            entries.push_back({"MANIFEST.sig", peers::ReadFile(work / "MANIFEST.sig")});
            // Removed so that a signature made for one bundle cannot be taken for that of a later
            // one.
            fs::remove(work / "MANIFEST.sig");
        }
        // The extra entries come last and unchecked, which lets a test add a file the manifest
        // does not list or a signature made for another text.
        entries.insert(entries.end(), extra.begin(), extra.end());
        return work.Write(name, MakeTar(entries, true));
    }
    // Both folders are passed with a slash at the end, and the keyring folder is the only one
    // searched, so the outcome rests on this test's own keys.
    session::TImportResult Import(const std::string& bundle, bool allowUnsigned = false) const {
        return session::ImportBundle(
            {bundle, folder.Path().string() + "/", {(folder.Path() / "keys/").string()}, allowUnsigned});
    }
    // Every file of the program's folder (keys/ aside) and its content.
    std::map<std::string, std::vector<std::uint8_t>> FolderNow() const {
        std::map<std::string, std::vector<std::uint8_t>> now;
        for (const auto& entry : fs::directory_iterator(folder.Path())) {
            if (entry.path().filename() == "keys") continue;
            now[entry.path().filename().string()] =
                entry.is_directory() ? Bytes("(a folder)") : peers::ReadFile(entry.path());
        }
        return now;
    }

    static SigningKeys* keys;
    peers::TempDir folder;
    peers::TempDir work;
    // Must stay declared above the manifest: members are initialised in the order of declaration,
    // and the manifest is computed from these files.
    std::map<std::string, std::vector<std::uint8_t>> files = testsupport::SampleFirmware({"Q24", "Q25"});
    std::string manifest =
        testsupport::ManifestFor(files, "Q24 Q25", "", "Faster network start.\nSecond.\nThird.\nFourth.\n");
};

SigningKeys* FirmwareBundleImport::keys = nullptr;

TEST_F(FirmwareBundleImport, PlacesTheFilesTheManifestItsSignatureAndTheOrigin) {
    const std::string bundle = Bundle(files, manifest, SigningKeys::kVendor);
    const auto result = Import(bundle);
    ASSERT_TRUE(result.Imported) << result.Problem;
    const auto& imported = *result.Imported;
    ASSERT_TRUE(imported.Signer);
    EXPECT_EQ(imported.Signer->Fingerprint, keys->Fingerprint(SigningKeys::kVendor));
    const auto now = FolderNow();
    for (const auto& [name, bytes] : files) EXPECT_EQ(now.at(name), bytes) << name;
    EXPECT_EQ(now.at("MANIFEST"), Bytes(manifest));
    EXPECT_TRUE(now.count("MANIFEST.sig"));
    // The three beyond the firmware files are MANIFEST, MANIFEST.sig and MANIFEST.origin.
    EXPECT_EQ(now.size(), files.size() + 3);  // nothing left of the staging folder
    // The origin names the bundle without its path, together with the SHA-256 of the whole bundle
    // file as it was read.
    EXPECT_EQ(session::ReadImportOrigin(folder.Path().string() + "/"),
              std::make_pair(std::string("fw.tql772fw"), testsupport::Sha256Hex(peers::ReadFile(bundle))));
    const auto lines = session::ImportedLines(imported);
    // Six lines hold three of the four notes: "Fourth." gets none. The later notes are indented by
    // seven spaces, the width of "Notes: ", so that they stand under the first.
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(lines[1], "Release: R7.46.0 of 2026-12-18, for Q24 Q25, over any release");
    EXPECT_EQ(lines[2],
              "Signed by: Test Vendor <vendor@example.com> (" + keys->Fingerprint(SigningKeys::kVendor) + ")");
    EXPECT_EQ(lines[3], "Notes: Faster network start.");
    EXPECT_EQ(lines[5], "       Third.");
}

TEST_F(FirmwareBundleImport, RefusalsLeaveTheFolderAsItWas) {
    // A good import comes first, so the refusals below have to spare installed files and not just
    // an empty folder.
    ASSERT_TRUE(Import(Bundle(files, manifest, SigningKeys::kVendor)).Imported);
    const auto before = FolderNow();
    auto changedFiles = files;
    // Flips a single bit, so the file keeps its size and only a check of its content can tell the
    // difference.
    changedFiles["dwl.dwl"][10] ^= 1;
    const std::string signedManifest = work.Write("signed", Bytes(manifest));
    // Signs the original manifest. The second case puts this signature beside a manifest computed
    // anew for the changed files, where every file matches and only the signature gives the change
    // away.
    ASSERT_TRUE(keys->Sign(SigningKeys::kVendor, signedManifest, work / "old.sig"));
    const std::string newManifest = testsupport::ManifestFor(changedFiles, "Q24 Q25");

    struct Case {
        std::string what;
        std::string bundle;
        std::string problem;
    };
    // All seven bundles are built here before the first import runs, so each needs a file name of
    // its own; with a shared name the last one would overwrite the others.
    const Case cases[] = {
        {"tampered file", Bundle(changedFiles, manifest, SigningKeys::kVendor, {}, "1"),
         "ERROR: File: dwl.dwl does not match the manifest!"},
        {"tampered manifest",
         Bundle(changedFiles, newManifest, {}, {{"MANIFEST.sig", peers::ReadFile(work / "old.sig")}}, "2"),
         "The bundle's signature does not count: the signature does not match: the file was changed after it was "
         "signed."},
        {"unknown key", Bundle(files, manifest, SigningKeys::kStranger, {}, "3"), "which no keyring holds"},
        {"expired key", Bundle(files, manifest, SigningKeys::kExpired, {}, "4"), "which has expired"},
        {"unsigned", Bundle(files, manifest, {}, {}, "5"), "The bundle is not signed."},
        {"name not in the manifest", Bundle(files, manifest, SigningKeys::kVendor, {{"extra.bin", Bytes("x")}}, "6"),
         "The bundle holds \"extra.bin\", which its manifest does not list."},
        {"file missing", Bundle({{"dwl.dwl", files.at("dwl.dwl")}}, manifest, SigningKeys::kVendor, {}, "7"),
         "The bundle lacks R7.46.0_Q24.dwl."},
    };
    for (const Case& c : cases) {
        const auto result = Import(c.bundle);
        EXPECT_FALSE(result.Imported) << c.what;
        // Looks for a part of the message only, since some of these texts go on with details that
        // the table does not spell out.
        EXPECT_NE(result.Problem.find(c.problem), std::string::npos) << c.what << ": " << result.Problem;
        EXPECT_FALSE(result.Hint.empty()) << c.what;
        // Compared with the one snapshot taken before the loop, so a change made by any case also
        // fails the cases after it; the first one reported is the culprit.
        EXPECT_EQ(FolderNow(), before) << c.what;
    }
}

TEST_F(FirmwareBundleImport, TakesAnUnsignedBundleOnlyWhenAllowedAndSaysSo) {
    const std::string bundle = Bundle(files, manifest, {});
    // The same bundle is tried twice, first without the allowance and then with it, so the
    // allowance alone makes the difference. The empty folder in between shows that the refusal
    // wrote nothing.
    EXPECT_FALSE(Import(bundle).Imported);
    EXPECT_TRUE(FolderNow().empty());
    const auto result = Import(bundle, true);
    ASSERT_TRUE(result.Imported) << result.Problem;
    EXPECT_FALSE(result.Imported->Signer);
    EXPECT_EQ(session::ImportedLines(*result.Imported)[2], "Unsigned: the bundle is not signed; imported as asked");
    const auto origin = peers::ReadFile<std::string>(folder / "MANIFEST.origin");
    // The missing signature is also put on record in the origin file, so it can still be seen
    // after the import.
    EXPECT_NE(origin.find("signer: unsigned\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "MANIFEST.sig"));
}

TEST_F(FirmwareBundleImport, WithoutAKeyringASignedBundleNeedsTheAllowance) {
    // Takes away the keyring that SetUp made. The signature itself is good, but nothing is left to
    // check it with, which is reported differently from a key the keyring lacks.
    fs::remove_all(folder.Path() / "keys");
    const std::string bundle = Bundle(files, manifest, SigningKeys::kVendor);
    const auto refused = Import(bundle);
    EXPECT_EQ(refused.Problem, "The bundle's signature cannot be checked: there is no keyring.");
    EXPECT_NE(refused.Hint.find("keys/"), std::string::npos);
    const auto allowed = Import(bundle, true);
    ASSERT_TRUE(allowed.Imported);
    EXPECT_EQ(allowed.Imported->UnsignedWhy, "there is no keyring to check its signature with");
    EXPECT_TRUE(fs::exists(folder / "MANIFEST.sig"));  // it counts once a keyring is there
}

// The bundle is read, checked, staged and verified, and then one of its files cannot be put in place
// (a folder has its name): nothing of it is imported, and nothing is left of it.
TEST_F(FirmwareBundleImport, AnImportStoppedHalfWayLeavesTheFolderUnchanged) {
    ASSERT_TRUE(Import(Bundle(files, manifest, SigningKeys::kVendor)).Imported);
    auto newer = files;
    // Changes the first byte of every file, so any new file that stayed behind would differ from
    // the installed one and show in the comparison.
    for (auto& [name, bytes] : newer) bytes[0] ^= 0xFF;
    // The manifest is computed from the changed files and signed with the vendor's key, so the
    // checks pass and the import gets as far as placing the files.
    const std::string bundle = Bundle(newer, testsupport::ManifestFor(newer, "Q24 Q25"), SigningKeys::kVendor);
    fs::remove(folder / "R7.46.0_Q25.dwl");
    // The folder within makes this one non-empty, so neither a rename over it nor a plain remove
    // can clear the name for the file.
    fs::create_directories(folder.Path() / "R7.46.0_Q25.dwl" / "inside");
    // Taken only after the obstacle is in place, since the folder must come back to this state and
    // not to that of the first import.
    const auto before = FolderNow();
    const auto result = Import(bundle);
    EXPECT_FALSE(result.Imported);
    EXPECT_NE(result.Problem.find("Nothing was imported: "), std::string::npos) << result.Problem;
    EXPECT_EQ(FolderNow(), before);
    // The snapshot records a folder by name alone, so its content has to be checked separately.
    EXPECT_TRUE(fs::is_directory(folder.Path() / "R7.46.0_Q25.dwl" / "inside"));
}

}  // namespace
