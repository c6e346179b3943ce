// Port names that lead somewhere no serial line is: the window opens without a link and says so.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include "support/GuiTest.h"
#include "terminal/TerminalView.h"
#include "window/SessionWindow.h"

namespace {

class PortLinkFault : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        testsupport::GuiApp();
        ASSERT_TRUE(QDir(dir.path()).mkpath("ports"));
        QFile regular(dir.filePath("plain-file"));
        ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
        regular.write("not a serial line");
        ASSERT_TRUE(QDir(dir.path()).mkpath("a-folder"));
    }
    void TearDown() override { delete session.data(); }

    QTemporaryDir dir;
    QPointer<window::TChildFrm> session;
};

TEST_P(PortLinkFault, WindowStaysWithoutALinkAndShowsTheError) {
    ASSERT_TRUE(QFile::link(QDir(dir.path()).absoluteFilePath(GetParam()), dir.filePath("ports/COM5")));
    auto settings = std::make_unique<session::SettingsList>();
    settings->SetText("TYPE=COM\nCOMPORT=5\nBAUDRATE=19200\nDATABITS=8\nSTOPBITS=1\nPARITY=0\nFLOWCONTROL=2");
    session = new window::TChildFrm(nullptr, std::move(settings),
                                    {dir.path().toStdString() + '/', dir.filePath("ports").toStdString()});
    EXPECT_EQ(session->findChild<QLabel*>("StatusLab")->text(), "COM5,19200,8,1,None,RTS/CTS [NOT CONNECTED]");
    EXPECT_FALSE(session->findChild<QLabel*>("ErrorLab")->text().isEmpty());
    EXPECT_FALSE(session->findChild<terminal::TAdTerminal*>("AdTerminal")->Active());
}

// /dev/null opens like any device but is no terminal: the port cannot be set up.
INSTANTIATE_TEST_SUITE_P(Targets, PortLinkFault,
                         ::testing::Values("plain-file", "a-folder", "no-such-device", "/dev/null"));

}  // namespace
