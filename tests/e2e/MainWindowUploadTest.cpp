// The main window's Disconnect and Exit while sessions upload to simulated devices: the uploads
// are cancelled, the ports closed, the windows gone.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMdiArea>
#include <QPushButton>
#include <memory>

#include "UpgradeRig.h"
#include "app/GuiTest.h"
#include "app/MainFrm.h"
#include "comms/TApdComPort.h"
#include "transfer/AdPStat.h"
#include "transfer/AdProtcl.h"

namespace {

using e2e::Rig;

class MainWindowUpload : public e2e::UpgradeEndToEnd {
protected:
    void TearDown() override {
        frame.reset();
        UpgradeEndToEnd::TearDown();
    }

    // The connection dialog offers the simulated devices' ports.
    void OpenMainWindow(const std::vector<int>& coms) {
        std::vector<std::string> ports;
        for (const int com : coms) ports.push_back("COM" + std::to_string(com));
        frame = std::make_unique<app::TMainFrm>(
            Path("tql772-upgrader.ini"),
            [ports](std::vector<std::string>& list, std::vector<app::ComPortInfo>* details) {
                list = ports;
                if (details != nullptr) details->clear();
            },
            SessionPaths());
        frame->show();
    }
    // Answers the next connection dialog with the port at `portIndex`; the new session is `rig`'s.
    void ConnectNext(Rig& rig, int portIndex) {
        const auto before = frame->MdiArea()->subWindowList().size();
        guitest::HandleNextModal([portIndex](QDialog& dialog) {
            dialog.findChild<QComboBox*>("deviceComboBox")->setCurrentIndex(portIndex);
            dialog.findChild<QComboBox*>("devTypeBox")->setCurrentIndex(1);
            dialog.findChild<QPushButton*>("OKBtn")->click();
        });
        if (before > 0) Item("MnuNewCOM")->trigger();  // the first Connect runs by itself at start-up
        ASSERT_TRUE(guitest::WaitUntil([&] { return frame->MdiArea()->subWindowList().size() > before; }));
        rig.session = qobject_cast<session::TChildFrm*>(frame->MdiArea()->subWindowList().back());
        ASSERT_FALSE(rig.session.isNull());
    }
    bool Uploading(const Rig& rig) const {
        auto* progress = rig.session->findChild<transfer::TStandardDisplay*>();
        return progress != nullptr && progress->isVisible() && rig.session->Protocol().BytesTransferred() > 0;
    }
    QAction* Item(const char* name) const { return frame->findChild<QAction*>(name); }

    // Nothing holds the port any more: it opens again.
    void ExpectPortFree(int com) const {
        comms::TApdComPort again;
        again.SetPortsDir(Path("ports"));
        again.SetComNumber(com);
        EXPECT_NO_THROW(again.SetOpen(true)) << "COM" << com;
    }
    // The simulator stored no complete first upload: the downloader was cut off.
    static void ExpectUploadCutOff(Rig& rig) {
        rig.sim->Stop();
        EXPECT_EQ(rig.sim->Output().find("UPLOAD 1 "), std::string::npos);
    }

    std::unique_ptr<app::TMainFrm> frame;
};

TEST_F(MainWindowUpload, DisconnectCancelsTheActiveSessionsUploadAndClosesIt) {
    Rig& closing = StartDevice(5, {"--baud", "115200"});
    Rig& staying = StartDevice(6, {"--baud", "115200"});
    OpenMainWindow({5, 6});
    ConnectNext(closing, 0);
    ConnectNext(staying, 1);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Uploading(closing) && Uploading(staying); }));
    frame->MdiArea()->setActiveSubWindow(closing.session);
    const QPointer<transfer::TStandardDisplay> progress = closing.session->findChild<transfer::TStandardDisplay*>();

    Item("mnuClose")->trigger();
    ASSERT_TRUE(guitest::WaitUntil([&] { return closing.session.isNull(); }));
    EXPECT_TRUE(progress.isNull()) << "the progress window goes with its session";
    ExpectPortFree(5);
    ExpectUploadCutOff(closing);
    EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 1);
    EXPECT_TRUE(Item("mnuClose")->isEnabled());

    ASSERT_TRUE(RunUntilFinished(staying)) << "the other session goes on";
    ExpectUploaded(6, 3, "ads_WIPSoft_256KB.wpb.dwl");
}

TEST_F(MainWindowUpload, ExitEndsTheMessageLoopAndEverySessionWithIt) {
    constexpr int kStillRunning = 99;
    Rig& first = StartDevice(5, {"--baud", "115200"});
    Rig& second = StartDevice(6, {"--baud", "115200"});
    OpenMainWindow({5, 6});
    ConnectNext(first, 0);
    ConnectNext(second, 1);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Uploading(first) && Uploading(second); }));

    // As the program runs: the menu command inside the message loop, the window freed after it.
    QTimer::singleShot(0, Item("mnuExit"), &QAction::trigger);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(kStillRunning); });
    watchdog.start(30000);
    EXPECT_EQ(QApplication::exec(), 0) << "Exit must end the message loop while uploads run";
    watchdog.stop();
    frame.reset();

    for (Rig* rig : {&first, &second}) EXPECT_TRUE(rig->session.isNull());
    ExpectPortFree(5);
    ExpectPortFree(6);
    ExpectUploadCutOff(first);
    ExpectUploadCutOff(second);
}

}  // namespace
