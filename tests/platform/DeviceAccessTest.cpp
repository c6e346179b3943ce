// Whether a user may open a device, read from its owner, group and mode for an identity the test
// chooses: the same answers under root as under an ordinary user.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "peers/TempDir.h"
#include "platform/DeviceAccess.h"

namespace {

using platform::DeviceAccessOf;
using platform::ModeGrantsReadWrite;
using platform::NodeOwnership;
using platform::UserIdentity;

constexpr unsigned kRoot = 0, kDialout = 20, kTech = 1000, kOther = 1001;

struct ModeCase {
    const char* name;
    NodeOwnership node;
    UserIdentity user;
    bool allowed;
};

class ModeGrants : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeGrants, ReadAndWriteByTheClassTheUserIsIn) {
    EXPECT_EQ(ModeGrantsReadWrite(GetParam().node, GetParam().user), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModeGrants,
    ::testing::Values(ModeCase{"dialout_660_member", {kRoot, kDialout, 0660}, {kTech, {kTech, kDialout}}, true},
                      ModeCase{"dialout_660_not_member", {kRoot, kDialout, 0660}, {kTech, {kTech}}, false},
                      ModeCase{"root_600", {kRoot, kRoot, 0600}, {kTech, {kTech, kDialout}}, false},
                      ModeCase{"root_600_to_root", {kRoot, kRoot, 0600}, {kRoot, {kRoot}}, true},
                      ModeCase{"read_only_group", {kRoot, kDialout, 0640}, {kTech, {kDialout}}, false},
                      ModeCase{"open_to_all", {kRoot, kRoot, 0666}, {kTech, {kTech}}, true},
                      // The owner's bits decide for the owner, even where the group's would grant more.
                      ModeCase{"owner_without_rights", {kTech, kDialout, 0060}, {kTech, {kDialout}}, false},
                      ModeCase{"own_pseudo_terminal", {kTech, 5, 0620}, {kTech, {kTech}}, true}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A file whose owner and group are the test's, seen by someone else: a member of its group or not.
TEST(DeviceAccess, OfAFileForAnotherIdentityWithItsGroupName) {
    const peers::TempDir dir;
    const std::string file = dir.Write("ttyFAKE0", {});
    ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    const unsigned stranger = status.st_uid + kOther;
    const auto outsider = DeviceAccessOf(file, {stranger, {stranger}});
    ASSERT_TRUE(outsider);
    EXPECT_FALSE(outsider->allowed);
    EXPECT_EQ(outsider->group, platform::DeviceGroup(file));
    EXPECT_TRUE(DeviceAccessOf(file, {stranger, {stranger, static_cast<unsigned>(status.st_gid)}})->allowed);
    EXPECT_FALSE(DeviceAccessOf(dir / "missing", {stranger, {stranger}}));
}

// The process's own identity: a file of its own that it may read and write.
TEST(DeviceAccess, OfTheProcessItself) {
    const peers::TempDir dir;
    const std::string file = dir.Write("ttyFAKE1", {});
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    const UserIdentity self = platform::ProcessIdentity();
    EXPECT_EQ(self.uid, ::geteuid());
    EXPECT_TRUE(self.process);
    EXPECT_TRUE(DeviceAccessOf(file, self)->allowed);
}

}  // namespace
