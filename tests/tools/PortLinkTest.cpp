/*
 * Checks the symbolic link that gives a pseudo-terminal a COM name, and the terminal itself. The
 * link tests work in a temporary folder and differ in what they find there: nothing, a stale link
 * to a pseudo-terminal, or a link to another device. The last test opens the slave side and reads
 * its settings.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "Pty.h"

namespace tqlsim {
namespace {

namespace fs = std::filesystem;

class PortLinkTest : public ::testing::Test {
protected:
    PortLinkTest() {
        std::string pattern = (fs::temp_directory_path() / "tql772-portlink-XXXXXX").string();
        dir_ = fs::path(::mkdtemp(pattern.data())) / "ports";
    }
    // Removes the parent, because the folder mkdtemp made is one level above dir_.
    ~PortLinkTest() override { fs::remove_all(dir_.parent_path()); }

    fs::path dir_;
};

TEST_F(PortLinkTest, LinksWhileItLivesAndRemovesTheLinkAfter) {
    {
        const PortLink link(dir_, 12, "/dev/pts/77");
        EXPECT_EQ(link.path(), dir_ / "COM12");
        EXPECT_EQ(fs::read_symlink(dir_ / "COM12"), "/dev/pts/77");
        // The link's owner is still alive, so a second one for the same number is refused, unlike
        // the stale link in the next test.
        EXPECT_THROW(PortLink(dir_, 12, "/dev/pts/78"), std::runtime_error);
    }
    // symlink_status looks at the link itself; following it would also report "missing" for a
    // leftover link whose target does not exist.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "COM12")));
}

TEST_F(PortLinkTest, ReplacesALinkLeftByASimulatorThatDied) {
    fs::create_directories(dir_);
    fs::create_symlink("/dev/pts/5", dir_ / "COM3");
    const PortLink link(dir_, 3, "/dev/pts/6");
    EXPECT_EQ(fs::read_symlink(dir_ / "COM3"), "/dev/pts/6");
}

TEST_F(PortLinkTest, NeverReplacesALinkToARealDevice) {
    fs::create_directories(dir_);
    fs::create_symlink("/dev/ttyUSB0", dir_ / "COM3");
    EXPECT_THROW(PortLink(dir_, 3, "/dev/pts/6"), std::runtime_error);
    EXPECT_EQ(fs::read_symlink(dir_ / "COM3"), "/dev/ttyUSB0");
}

TEST(PseudoTerminal, OpensARawSlave) {
    const PseudoTerminal pty;
    EXPECT_GE(pty.master(), 0);
    EXPECT_EQ(pty.slavePath().rfind("/dev/pts/", 0), 0U);
    const int slave = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios settings{};
    ASSERT_EQ(::tcgetattr(slave, &settings), 0);
    ::close(slave);
    // With ICANON input would wait for a line end, and ICRNL or IXON would alter or swallow bytes
    // of a binary transfer.
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0U);
    EXPECT_EQ(settings.c_oflag & OPOST, 0U);
    EXPECT_EQ(settings.c_iflag & (ICRNL | IXON), 0U);
}

}  // namespace
}  // namespace tqlsim
