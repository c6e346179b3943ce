// The sample files the simulator makes for a first try without a unit.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "SampleFiles.h"
#include "Sha256.h"
#include "peers/TempDir.h"

namespace tqlsim {
namespace {

namespace fs = std::filesystem;
using peers::ReadFile;

// Reads the file as pairs of words, digest first, so it relies on names without spaces. If a name
// were listed twice, the later digest would win.
std::map<std::string, std::string> ListedSums(const fs::path& sums) {
    std::map<std::string, std::string> listed;
    std::istringstream lines(ReadFile<std::string>(sums));
    for (std::string digest, name; lines >> digest >> name;) listed[name] = digest;
    return listed;
}

TEST(SampleFiles, LabelledFilesOfTheRealSizesListedInTheirChecksums) {
    const peers::TempDir dir;
    // Neither "new" nor "folder" exists yet, so the call has to create both levels.
    const fs::path folder = dir.Path() / "new" / "folder";
    const auto written = WriteSampleFiles(folder, "31");
    // The suffix "31" passed above shows up in the second name. Looking names up with at() makes
    // an unexpected file throw, and so fail the test.
    const std::map<std::string, std::size_t> sizes{
        {"dwl.dwl", 20483}, {"R7.46.0_Q31.dwl", 307211}, {"ads_WIPSoft_256KB.wpb.dwl", 262165}};
    ASSERT_EQ(written.size(), 3U);
    const auto listed = ListedSums(folder / "SHA256SUMS");
    for (const WrittenSample& file : written) {
        const std::string name = file.path.filename().string();
        const auto bytes = ReadFile(file.path);
        EXPECT_TRUE(file.made) << name;
        EXPECT_EQ(file.size, sizes.at(name));
        EXPECT_EQ(bytes.size(), sizes.at(name));
        const std::string label = "SAMPLE FILE FOR THE TQL-772 SIMULATOR - NOT FIRMWARE - " + name + "\n";
        // The label has to be the very first bytes of the file and carries the file's own name, so
        // its length differs from file to file.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(label.size())), label);
        EXPECT_EQ(listed.at(name), Sha256::Hex(bytes)) << name;
    }
    EXPECT_EQ(listed.size(), 3U);
    // A leftover under the ".new" name would mean that writing did not end with the file in its
    // final place.
    EXPECT_FALSE(fs::exists(folder / "dwl.dwl.new"));
}

// A file already there may be a real one: it is kept, and the checksums list it as it is.
TEST(SampleFiles, KeepsFilesThatAreThereAndListsThemAsTheyAre) {
    const peers::TempDir dir;
    dir.Write("dwl.dwl", {'o', 'w', 'n'});
    const auto written = WriteSampleFiles(dir.Path(), "24");
    // Index 0 is dwl.dwl, so the order of the returned entries matters here. Its size is that of
    // the three bytes written above, not of a sample.
    EXPECT_FALSE(written[0].made);
    EXPECT_EQ(written[0].size, 3U);
    EXPECT_TRUE(written[1].made);
    EXPECT_EQ(ReadFile<std::string>(dir.Path() / "dwl.dwl"), "own");
    EXPECT_EQ(ListedSums(dir.Path() / "SHA256SUMS").at("dwl.dwl"), Sha256::Hex(ReadFile(dir.Path() / "dwl.dwl")));
    // By now the first run has made the two files that were absent, so a second run finds all
    // three and makes none.
    const auto again = WriteSampleFiles(dir.Path(), "24");
    for (const WrittenSample& file : again) EXPECT_FALSE(file.made) << file.path;
}

}  // namespace
}  // namespace tqlsim
