// Sessions ended from the main window against simulated devices. During uploads, Disconnect and
// Exit cancel them, close the ports and take the windows away. During the pause before SUB, every
// way of ending a session (closing its window, Disconnect, Exit) still returns the device to its
// own mode.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>
#include <memory>

#include "MainWindowRig.h"
#include "session/UnitHints.h"
#include "support/GuiTest.h"
#include "transfer/ProgressWindow.h"
#include "transfer/TransferComponent.h"
#include "window/MainWindow.h"

namespace {

using e2e::Rig;

class MainWindowSessions : public e2e::MainWindowRig {
protected:
    // The simulator stored no complete first upload: the downloader was cut off.
    static void ExpectUploadCutOff(Rig& rig) {
        rig.sim->Stop();
        EXPECT_EQ(rig.sim->Output().find("UPLOAD 1 "), std::string::npos);
    }
};

TEST_F(MainWindowSessions, DisconnectCancelsTheActiveSessionsUploadAndClosesIt) {
    Rig& closing = StartDevice(5, {"--baud", "115200"});
    Rig& staying = StartDevice(6, {"--baud", "115200"});
    OpenMainWindow({5, 6}, SessionPaths());
    ConnectNext(closing, 0);
    ConnectNext(staying, 1);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Uploading(closing) && Uploading(staying); }));
    frame->MdiArea()->setActiveSubWindow(closing.session);
    const QPointer<transfer::TStandardDisplay> progress = closing.session->findChild<transfer::TStandardDisplay*>();

    Item("mnuClose")->trigger();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return closing.session.isNull(); }));
    EXPECT_TRUE(progress.isNull()) << "the progress window goes with its session";
    EXPECT_FALSE(closing.sim->WaitFor("MODE TQL-772").empty()) << "the device was left in COM-direct mode";
    ExpectPortFree(5);
    ExpectUploadCutOff(closing);
    EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 1);
    EXPECT_TRUE(Item("mnuClose")->isEnabled());

    ASSERT_TRUE(RunUntilFinished(staying)) << "the other session goes on";
    ExpectUploaded(6, 3, "ads_WIPSoft_256KB.wpb.dwl");
}

TEST_F(MainWindowSessions, ExitEndsTheMessageLoopAndEverySessionWithIt) {
    constexpr int kStillRunning = 99;
    Rig& first = StartDevice(5, {"--baud", "115200"});
    Rig& second = StartDevice(6, {"--baud", "115200"});
    OpenMainWindow({5, 6}, SessionPaths());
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

    for (Rig* rig : {&first, &second}) {
        EXPECT_TRUE(rig->session.isNull());
        EXPECT_FALSE(rig->sim->WaitFor("MODE TQL-772").empty()) << "a device was left in COM-direct mode";
    }
    ExpectPortFree(5);
    ExpectPortFree(6);
    ExpectUploadCutOff(first);
    ExpectUploadCutOff(second);
}

// While the module has no working firmware, closing asks first. No leaves the upgrade running;
// Yes cancels the upload, and the window closes once the device is back in its own mode.
TEST_F(MainWindowSessions, ClosingDuringAnUploadAsksAndYesReturnsTheDeviceFirst) {
    Rig& rig = StartDevice(5, {"--baud", "19200"});
    OpenMainWindow({5}, SessionPaths());
    ConnectNext(rig, 0);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Uploading(rig); }));
    answering.stop();  // the question is answered by hand here
    rig.session->close();
    QMessageBox* question = nullptr;
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] {
        question = rig.session->findChild<QMessageBox*>();
        return question != nullptr && question->isVisible();
    }));
    EXPECT_EQ(question->text().toStdString(), session::StopQuestion(5));
    if (const char* snapshots = std::getenv("TQL_SNAPSHOT_DIR")) {
        frame->grab().save(QString(snapshots) + "/close-question-window.png");
        question->grab().save(QString(snapshots) + "/close-question.png");
    }
    question->button(QMessageBox::No)->click();
    ASSERT_TRUE(UploadGoesOn(rig)) << "No leaves the upload running";

    rig.session->close();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] {
        question = rig.session->findChild<QMessageBox*>();
        return question != nullptr && question->isVisible();
    }));
    question->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return rig.session.isNull(); }));
    ASSERT_FALSE(rig.sim->WaitFor("MODE TQL-772").empty()) << "the device was left in COM-direct mode";
    const std::string& seen = rig.sim->Output();
    EXPECT_LT(seen.find("UPLOAD FAILED"), seen.find("CMD <SUB>")) << seen;
}

// Exit asks about each unit at risk; No keeps the program and the upgrade running.
TEST_F(MainWindowSessions, ExitDuringAnUploadAsksAndNoKeepsEverythingRunning) {
    Rig& rig = StartDevice(5, {"--baud", "19200"});
    OpenMainWindow({5}, SessionPaths());
    ConnectNext(rig, 0);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Uploading(rig); }));
    rig.answerYes = false;
    Item("mnuExit")->trigger();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return rig.boxes.size() == 2; }));
    EXPECT_EQ(rig.boxes.back(), session::StopQuestion(5));
    ASSERT_TRUE(UploadGoesOn(rig));
    EXPECT_TRUE(frame->isVisible());
}

enum class Ending { CloseWindow, Disconnect, Exit };

class SessionEnd : public MainWindowSessions, public ::testing::WithParamInterface<Ending> {
protected:
    void End(Rig& rig) {
        switch (GetParam()) {
            case Ending::CloseWindow:
                rig.session->close();
                break;
            case Ending::Disconnect:
                frame->MdiArea()->setActiveSubWindow(rig.session.data());
                Item("mnuClose")->trigger();
                break;
            case Ending::Exit:
                Item("mnuExit")->trigger();
                frame.reset();  // the application ends: its windows go with it
                break;
        }
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return rig.session.isNull(); }));
    }
};

// The session is left in the pause before SUB, which lasts far longer than this test, and ended.
TEST_P(SessionEnd, DuringThePauseBeforeSubStillReturnsTheDevice) {
    Rig& rig = StartDevice(7);
    rig.answerYes = false;
    session::TSessionPaths paths = SessionPaths();
    paths.Timings.pauseBeforeSubMs = 600000;
    OpenMainWindow({7}, paths);
    ConnectNext(rig, 0);
    // State 15 shows its status and starts its pause in one step.
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return StatusLine(rig) == "Returning to TQL-772 mode, please wait..."; }));
    ASSERT_EQ(rig.sim->Output().find("MODE TQL-772"), std::string::npos);

    End(rig);
    EXPECT_FALSE(rig.sim->WaitFor("MODE TQL-772").empty()) << "the device was left in COM-direct mode";
    EXPECT_EQ(rig.boxes, std::vector<std::string>{"Are you sure you want to update the firmware?"});
}

INSTANTIATE_TEST_SUITE_P(Ways, SessionEnd, ::testing::Values(Ending::CloseWindow, Ending::Disconnect, Ending::Exit),
                         [](const auto& tc) {
                             switch (tc.param) {
                                 case Ending::CloseWindow:
                                     return "close_window";
                                 case Ending::Disconnect:
                                     return "disconnect";
                                 case Ending::Exit:
                                     return "exit";
                             }
                             return "";
                         });

}  // namespace
