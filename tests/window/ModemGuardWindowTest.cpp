// A session keeps ModemManager off its port: checked against a stand-in ModemManager on a
// private bus that the test starts and names through DBUS_SYSTEM_BUS_ADDRESS.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "peers/ChildProcess.h"
#include "support/GuiTest.h"
#include "support/PortTestSupport.h"
#include "support/PrivateBus.h"
#include "window/SessionWindow.h"

namespace {

namespace fs = std::filesystem;

class ModemGuardWindowTest : public ::testing::Test, private testsupport::WithGuiApp {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so no test goes on without its private
        // bus.
        ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
        // The modem's uid is its USB device in sysfs; here a folder with the ids udev would read.
        fs::create_directories(uid);
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before anything reads it. Both ids come back in the udev rule expected further
        // down.
        std::ofstream(uid + "/idVendor") << "0403\n";
        std::ofstream(uid + "/idProduct") << "6001\n";
    }
    // A test may have deleted the session already. The QPointer is then null, and deleting null
    // does nothing. The window goes here while the bus and the port still exist.
    void TearDown() override { delete session.data(); }

    // The stand-in knows a modem on `port` ("pts/3", as ModemManager names it).
    void StartStandIn(const std::string& port, bool refuse) {
        standIn = std::make_unique<peers::ChildProcess>(
            std::vector<std::string>{MODEM_MANAGER_STAND_IN, port, uid, log, refuse ? "refuse" : "obey"});
        ASSERT_EQ(standIn->WaitFor("ready"), "ready");
    }
    // Cuts the leading folder from the path: "/dev/pts/3" becomes "pts/3".
    std::string OurPort() const { return pty.SlavePath().substr(std::string("/dev/").size()); }

    void Open() {
        auto settings = std::make_unique<session::SettingsList>();
        settings->SetText("TYPE=COM\nCOMPORT=7\nBAUDRATE=19200\nDATABITS=8\nSTOPBITS=1\nPARITY=0\nFLOWCONTROL=2");
        session = new window::TChildFrm(nullptr, std::move(settings), {dir.path().toStdString() + '/', pty.PortsDir()});
        ASSERT_TRUE(session->GetLinkText().size() > 0);
    }
    bool Connected() const { return session->findChild<QLabel*>("StatusLab")->text().endsWith(" [CONNECTED]"); }
    QLabel* Hint() const { return session->findChild<QLabel*>("HintLab"); }
    // The calls the stand-in received, one per line.
    std::string Calls() const {
        // If the log does not exist, nothing is copied and the result is an empty string, which
        // reads as no calls.
        std::ifstream in(log);
        std::stringstream calls;
        calls << in.rdbuf();
        return calls.str();
    }

    QTemporaryDir dir;
    const std::string uid = dir.filePath("sys/devices/usb1/1-2").toStdString();
    const std::string log = dir.filePath("calls.log").toStdString();
    testsupport::PrivateBus bus{dir.path().toStdString()};
    testsupport::PtyPair pty;
    std::unique_ptr<peers::ChildProcess> standIn;
    QPointer<window::TChildFrm> session;
};

TEST_F(ModemGuardWindowTest, TheDeviceIsInhibitedWhileThePortIsOpenAndReleasedOnClose) {
    StartStandIn(OurPort(), false);
    Open();
    ASSERT_TRUE(Connected());
    EXPECT_EQ(Calls(), "InhibitDevice " + uid + " true\n");
    EXPECT_TRUE(Hint()->isHidden());
    delete session.data();
    EXPECT_EQ(Calls(), "InhibitDevice " + uid + " true\nInhibitDevice " + uid + " false\n");
}

TEST_F(ModemGuardWindowTest, ARefusedInhibitShowsTheUdevRuleForTheAdapter) {
    StartStandIn(OurPort(), true);
    Open();
    // A refusal is no reason to give up the port: the link is open and only the hint tells the
    // user.
    EXPECT_TRUE(Connected());
    EXPECT_FALSE(Hint()->isHidden());
    EXPECT_EQ(Hint()->text().toStdString(),
              "ModemManager would not leave " + pty.SlavePath() +
                  " alone (Not authorized to inhibit devices) and may disturb the upgrade. Keep it off this "
                  "adapter with the udev rule ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", "
                  "ENV{ID_MM_DEVICE_IGNORE}=\"1\" in /etc/udev/rules.d/99-tql772-upgrader.rules, run \"sudo "
                  "udevadm control --reload\" and plug the adapter in again.");
    delete session.data();
    EXPECT_EQ(Calls(), "InhibitDevice " + uid + " true\n");  // nothing to release
}

TEST_F(ModemGuardWindowTest, AModemOnAnotherPortIsLeftAlone) {
    StartStandIn("ttyUSB9", false);
    Open();
    EXPECT_TRUE(Connected());
    delete session.data();
    EXPECT_EQ(Calls(), "");
}

// The private bus is running, but nobody on it offers the service.
TEST_F(ModemGuardWindowTest, NothingHappensWithoutTheService) {
    Open();
    EXPECT_TRUE(Connected());
    EXPECT_TRUE(Hint()->isHidden());
}

// The address names a socket that nothing creates, so connecting to the bus fails. It has to be
// changed before Open, as SetUp has a working bus running by then.
TEST_F(ModemGuardWindowTest, NothingHappensWithoutASystemBus) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.filePath("no-bus").toStdString()).c_str(), 1);
    Open();
    EXPECT_TRUE(Connected());
    EXPECT_TRUE(Hint()->isHidden());
}

}  // namespace
