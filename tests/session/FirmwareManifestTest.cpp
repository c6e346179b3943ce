/*
 * Checks the parsing of a firmware manifest and the questions put to it afterwards: whether it
 * suits a module, and whether a file is the listed one. Good manifests come from ManifestFor(),
 * built over sample files. The refusal cases each replace one piece of such a text, so a single
 * fault is tested at a time. Parsing gives either a Manifest or a Problem text; the later checks
 * return an empty string when nothing is wrong.
 */
#include <gtest/gtest.h>

#include "session/FirmwareManifest.h"
#include "support/FirmwareBundles.h"

namespace {

using session::ParseManifest;
using testsupport::ManifestFor;
using testsupport::SampleFirmware;

TEST(FirmwareManifest, ReadsEveryField) {
    const auto files = SampleFirmware({"Q24", "Q25"});
    const auto read = ParseManifest(ManifestFor(files, "Q24 Q25", "R73 R74", "\n  First line.\nSecond.\r\n"));
    ASSERT_TRUE(read.Manifest) << read.Problem;
    const auto& m = *read.Manifest;
    EXPECT_EQ(m.Release, "R7.46.0");
    EXPECT_EQ(m.Hardware, (std::vector<std::string>{"Q24", "Q25"}));
    EXPECT_EQ(m.UpgradesFrom, (std::vector<std::string>{"R73", "R74"}));
    EXPECT_EQ(m.Date, "2026-12-18");
    ASSERT_EQ(m.Files.size(), 4U);
    const auto* firmware = m.Find("R7.46.0_Q25.dwl");
    ASSERT_NE(firmware, nullptr);
    EXPECT_EQ(firmware->Role, "firmware");
    EXPECT_EQ(firmware->Size, 5000);
    EXPECT_EQ(firmware->Sha256, testsupport::Sha256Hex(files.at("R7.46.0_Q25.dwl")));
    EXPECT_EQ(m.FirstNotesLine(), "  First line.");
    // Five is an upper bound: two lines exist and two come back. Leading spaces stay, while the \r
    // of a CRLF line end goes.
    EXPECT_EQ(m.NotesLines(5), (std::vector<std::string>{"  First line.", "Second."}));
}

TEST(FirmwareManifest, NotesCannotSteerATerminal) {
    // ESC and BEL are dropped and the tab becomes a space. The printable rest of each sequence
    // stays as harmless text, hence "[2J" and "]0;x" in the result.
    const auto read = ParseManifest(ManifestFor(SampleFirmware({"Q24"}), "Q24", "", "\x1b[2J\x1b]0;x\x07Real\tline\n"));
    ASSERT_TRUE(read.Manifest);
    EXPECT_EQ(read.Manifest->FirstNotesLine(), "[2J]0;xReal line");
}

struct BadManifest {
    // Only the first occurrence is replaced.
    std::string from, to;  // replaced in a good manifest
    std::string problem;
};

class FirmwareManifestBad : public ::testing::TestWithParam<BadManifest> {};

TEST_P(FirmwareManifestBad, IsRefusedWithItsCause) {
    std::string text = ManifestFor(SampleFirmware({"Q24"}), "Q24");
    const auto at = text.find(GetParam().from);
    // Without this stop, a change in the sample's wording would leave the text unspoiled or make
    // replace() throw.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, GetParam().from.size(), GetParam().to);
    const auto read = ParseManifest(text);
    EXPECT_FALSE(read.Manifest);
    // The cases leave out the lead-in and the full stop, which are added here.
    EXPECT_EQ(read.Problem, "The manifest cannot be used: " + GetParam().problem + ".");
}

// To add a line, a case replaces the start of the line that follows with the new line plus that
// start. The extra plugin entry has a valid size and a digest of 64 hex digits, so it is refused
// for being surplus and not for its form.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareManifestBad,
    ::testing::Values(
        BadManifest{"manifest 1", "manifest 2", "its first line is not \"TQL-772 firmware manifest 1\""},
        BadManifest{"release: R7.46.0", "release: R7.47.0", "it carries R7.47.0; this program installs R7.46.0"},
        BadManifest{"hardware: Q24", "hardware: Q2/4", "not a hardware version: Q2/4"},
        BadManifest{"hardware: Q24", "hardware: Q25", "no firmware file R7.46.0_Q25.dwl"},
        BadManifest{"date: 2026-12-18\n", "", "no date"},
        BadManifest{"date:", "colour: red\ndate:", "unknown field: colour"},
        BadManifest{"date:", "release: R7.46.0\ndate:", "field given twice: release"},
        BadManifest{"file: downloader dwl.dwl", "file: downloader ../dwl.dwl", "not a plain file name: ../dwl.dwl"},
        BadManifest{"file: downloader dwl.dwl 3000", "file: downloader dwl.dwl 0", "bad size for dwl.dwl: 0"},
        BadManifest{"file: downloader", "file: bootloader", "unknown file role: bootloader"},
        BadManifest{"notes:", "file: plugin extra.bin 1 " + std::string(64, 'a') + "\nnotes:",
                    "it lists files the upgrade does not send"}));

TEST(FirmwareManifest, RefusesAModuleItCarriesNoFilesForOrMayNotBeInstalledOver) {
    const auto read = ParseManifest(ManifestFor(SampleFirmware({"Q24", "Q25"}), "Q24 Q25", "R73 R74"));
    ASSERT_TRUE(read.Manifest);
    // The module's version comes without its "Q": "26" is reported as Q26.
    EXPECT_EQ(session::UnitRefusal(*read.Manifest, "26", "R73"),
              "This firmware is for Q24 and Q25; the module reports Q26.");
    // The hardware fits here, so the release decides.
    EXPECT_EQ(session::UnitRefusal(*read.Manifest, "24", "R72"),
              "This firmware may be installed over R73 and R74 only; the module runs R72.");
    EXPECT_EQ(session::UnitRefusal(*read.Manifest, "25", "R74"), "");
}

TEST(FirmwareManifest, NamesAFileThatIsNotTheListedOne) {
    const auto files = SampleFirmware({"Q24"});
    // The manifest is copied out, so it outlives the temporary parse result.
    const auto m = *ParseManifest(ManifestFor(files, "Q24")).Manifest;
    const std::string sha = testsupport::Sha256Hex(files.at("dwl.dwl"));
    EXPECT_EQ(session::ManifestFileProblem(m, "dwl.dwl", 3000, sha), "");
    // The digest is right, so the size alone causes the refusal.
    EXPECT_EQ(session::ManifestFileProblem(m, "dwl.dwl", 2999, sha),
              "ERROR: File: dwl.dwl has 2999 bytes; the manifest gives 3000!");
    EXPECT_EQ(session::ManifestFileProblem(m, "dwl.dwl", 3000, std::string(64, '0')),
              "ERROR: File: dwl.dwl does not match the manifest!");
    // The digest belongs to a listed file, yet the unknown name is refused: entries are found by
    // name.
    EXPECT_EQ(session::ManifestFileProblem(m, "x.dwl", 1, sha), "ERROR: File: x.dwl is not listed in the manifest!");
}

}  // namespace
