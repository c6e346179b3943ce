// The line under the status panel: what to do about a port that would not open. The red error
// line keeps the port's own message.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <memory>

#include "support/GuiTest.h"
#include "support/HoldingProcess.h"
#include "support/PortTestSupport.h"
#include "window/SessionWindow.h"

namespace {

class OpenHintTest : public ::testing::Test, private testsupport::WithGuiApp {
protected:
    void TearDown() override { delete session.data(); }

    void Open(int comNumber) {
        auto settings = std::make_unique<session::SettingsList>();
        settings->SetText("TYPE=COM\nCOMPORT=" + std::to_string(comNumber) +
                          "\nBAUDRATE=19200\nDATABITS=8\nSTOPBITS=1\nPARITY=0\nFLOWCONTROL=2");
        session = new window::TChildFrm(nullptr, std::move(settings), {dir.path().toStdString() + '/', pty.PortsDir()});
    }
    QLabel* Label(const char* name) const { return session->findChild<QLabel*>(name); }
    std::string Hint() const { return Label("HintLab")->text().toStdString(); }
    // The session's upgrade record, whole.
    std::string Record() const {
        const QFileInfoList records = QDir(dir.filePath("logs")).entryInfoList(QDir::Files);
        if (records.size() != 1) return {};
        QFile file(records.front().filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
    bool HintShown() const { return !Label("HintLab")->isHidden(); }

    QTemporaryDir dir;
    testsupport::PtyPair pty;
    QPointer<window::TChildFrm> session;
};

// Held with its lock (a terminal program) or without (`cat /dev/ttyUSB0`, which would take the
// unit's replies): either way the port is in use, and the hint names the program.
TEST_F(OpenHintTest, ABusyPortNamesTheProgramThatHoldsIt) {
    for (const bool takeLock : {true, false}) {
        const testsupport::HoldingProcess holder(pty.SlavePath(), takeLock);
        ASSERT_GT(holder.Pid(), 0);
        delete session.data();
        Open(testsupport::kTestCom);
        EXPECT_EQ(Label("ErrorLab")->text(), "ie_Open - device already open") << takeLock;
        EXPECT_EQ(Hint(), pty.SlavePath() + " is in use by sleep (process " + std::to_string(holder.Pid()) +
                              "): close that program, then open the port again.");
        EXPECT_TRUE(HintShown());
    }
}

TEST_F(OpenHintTest, ALinkToAnUnpluggedAdapterNamesLinkAndTarget) {
    pty.Link(5, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    Open(5);
    EXPECT_EQ(Label("ErrorLab")->text(), "ie_BadId - Specified comport doesn't exist");
    EXPECT_EQ(Hint(), "The port link " + pty.PortsDir() +
                          "/COM5 points to /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0, which does "
                          "not exist: the device is not plugged in.");
    EXPECT_NE(Record().find("Hint: " + Hint()), std::string::npos) << Record();
}

TEST_F(OpenHintTest, ANumberWithoutADeviceListsThePortsThatExist) {
    Open(149);  // /dev/ttyUSB49
    EXPECT_EQ(Hint().rfind("COM149 names no serial device on this computer. Ports present: COM7", 0), 0u) << Hint();
}

TEST_F(OpenHintTest, AnOpenedPortShowsNoHint) {
    Open(testsupport::kTestCom);
    EXPECT_TRUE(Label("ErrorLab")->text().isEmpty());
    EXPECT_TRUE(Hint().empty());
    EXPECT_FALSE(HintShown());
}

}  // namespace
