// Where the program keeps its files: beside a copy run from its own folder, in the per-user folder
// of an installed one.

#include <gtest/gtest.h>

#include <filesystem>

#include "peers/TempDir.h"
#include "platform/ExecutableDir.h"
#include "platform/ProgramFolder.h"

namespace {

struct FolderCase {
    const char* name;
    platform::TProgramFolderFacts facts;
    platform::TProgramFolder expected;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ProgramFolder, FollowsWhereTheExecutableLies) {
    const platform::TProgramFolder folder = platform::ChooseProgramFolder(GetParam().facts);
    EXPECT_EQ(folder.path, GetParam().expected.path);
    EXPECT_EQ(folder.perUser, GetParam().expected.perUser);
}

constexpr char kUser[] = "/home/tech";
constexpr char kData[] = "/srv/data";

INSTANTIATE_TEST_SUITE_P(
    Places, ProgramFolder,
    ::testing::Values(FolderCase{"build_tree",
                                 {"/src/build/release/bin", "/usr/bin", nullptr, kUser, "/home/tech"},
                                 {"/src/build/release/bin", false}},
                      // Root may write /opt/tql, and it is still a copy in its own folder.
                      FolderCase{
                          "unpacked_copy", {"/opt/tql", "/usr/bin", kData, "/root", "/root"}, {"/opt/tql", false}},
                      FolderCase{"installed",
                                 {"/usr/bin", "/usr/bin", nullptr, kUser, "/home/x"},
                                 {"/home/tech/.local/share/tql772-upgrader", true}},
                      FolderCase{"installed_with_data_home",
                                 {"/usr/bin", "/usr/bin", kData, kUser, ""},
                                 {"/srv/data/tql772-upgrader", true}},
                      FolderCase{"relative_data_home_ignored",
                                 {"/usr/bin", "/usr/bin", "data", kUser, ""},
                                 {"/home/tech/.local/share/tql772-upgrader", true}},
                      FolderCase{"empty_data_home_ignored",
                                 {"/usr/bin", "/usr/bin", "", kUser, ""},
                                 {"/home/tech/.local/share/tql772-upgrader", true}},
                      FolderCase{"account_home_without_home",
                                 {"/usr/bin", "/usr/bin", nullptr, nullptr, "/home/acct"},
                                 {"/home/acct/.local/share/tql772-upgrader", true}},
                      FolderCase{"installed_by_root",
                                 {"/usr/local/bin", "/usr/local/bin", nullptr, "/root", "/root"},
                                 {"/root/.local/share/tql772-upgrader", true}},
                      FolderCase{"unknown_executable_folder", {"", "", nullptr, kUser, ""}, {"", false}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// This test is never installed: its files lie beside it.
TEST(ProgramFolderOfThisProgram, IsBesideTheExecutable) {
    EXPECT_EQ(platform::ProgramFolder().path, platform::ExecutableDir());
    EXPECT_FALSE(platform::ProgramFolder().perUser);
    EXPECT_EQ(platform::PortLinksFolder(), platform::ExecutableDir() + "/ports");
}

// The per-user folder names the computer's user in its records: it and the parents it needs are
// made for their owner alone, as the XDG base directory rules ask; what exists stays as it is.
TEST(PrivateFolder, IsMadeForItsOwnerAloneWithTheParentsItNeeds) {
    const peers::TempDir dir;
    const std::filesystem::path base(dir.Path());
    std::filesystem::create_directories(base / "home");
    std::filesystem::permissions(base / "home", std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec);
    const auto folder = base / "home" / ".local" / "share" / "tql772-upgrader";
    ASSERT_TRUE(platform::CreatePrivateFolder(folder.string()));
    const auto mode = [](const std::filesystem::path& path) {
        return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
    };
    for (const auto& made : {folder, folder.parent_path(), folder.parent_path().parent_path()}) {
        EXPECT_EQ(mode(made), std::filesystem::perms::owner_all) << made;
    }
    EXPECT_NE(mode(base / "home"), std::filesystem::perms::owner_all);
    EXPECT_TRUE(platform::CreatePrivateFolder(folder.string())) << "there already";
}

}  // namespace
