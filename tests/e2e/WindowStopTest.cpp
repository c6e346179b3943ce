// The desktop program stopped in ways other than its own menu, against simulated devices: a
// termination request (logout, shutdown) while a unit is at risk, the progress window's Cancel
// pressed by a stray Enter, and the computer kept from shutting down meanwhile.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "MainWindowRig.h"
#include "session/UnitHints.h"
#include "support/GuiTest.h"
#include "support/PrivateBus.h"
#include "transfer/ProgressWindow.h"
#include "transfer/TransferComponent.h"
#include "window/MainWindow.h"

namespace {

namespace fs = std::filesystem;
using e2e::Rig;

constexpr char kConfirmation[] = "Are you sure you want to update the firmware?";

class WindowStop : public e2e::MainWindowRig {
protected:
    static QMessageBox* OpenQuestion(const Rig& rig) {
        QMessageBox* question = nullptr;
        testsupport::ProcessEventsUntil([&] {
            question = rig.session->findChild<QMessageBox*>();
            return question != nullptr && question->isVisible();
        });
        return question;
    }
    // The simulator saw the upload cancelled, then SUB, and is back in its own mode.
    static void ExpectCancelledThenReturned(Rig& rig) {
        EXPECT_FALSE(rig.sim->WaitFor("MODE TQL-772").empty()) << "the device was left in COM-direct mode";
        const std::string& seen = rig.sim->Output();
        EXPECT_NE(seen.find("UPLOAD FAILED"), std::string::npos) << seen;
        EXPECT_LT(seen.find("UPLOAD FAILED"), seen.find("CMD <SUB>")) << seen;
    }
    std::string RecordOf(int com) const {
        for (const auto& entry : fs::directory_iterator(Path("logs"))) {
            if (entry.path().string().ends_with("-COM" + std::to_string(com) + ".log")) {
                return peers::ReadFile<std::string>(entry.path().string());
            }
        }
        return {};
    }
};

// Logout or shutdown during an upload: no question, the upload is cancelled and the unit returned
// after the pause, as a Yes would; a session not at risk closes at once; a second request waits
// for the same; then the program ends by itself.
TEST_F(WindowStop, ATerminationRequestAtRiskReturnsEveryUnitAndEndsTheProgram) {
    constexpr int kStillRunning = 99;
    Rig& uploading = StartDevice(5, {"--baud", "19200"});
    Rig& declined = StartDevice(6);
    session::TSessionPaths paths = SessionPaths();
    paths.Timings.pauseBeforeSubMs = 1500;
    OpenMainWindow({5, 6}, paths);
    ConnectNext(uploading, 0);
    declined.answerYes = false;
    ConnectNext(declined, 1);
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return Uploading(uploading) && StatusLine(declined) == "Returning to TQL-772 mode, please wait..."; }));
    frame->EndOnTerminationRequests();

    // The second request comes once the session not at risk has closed and while the other one
    // is still returning its unit.
    bool secondSent = false;
    QTimer requests;
    QObject::connect(&requests, &QTimer::timeout, [&] {
        if (secondSent || uploading.session.isNull() || !uploading.session->Stopping() || !declined.session.isNull()) {
            return;
        }
        secondSent = true;
        std::raise(SIGTERM);  // people press twice; it must not end the program now
    });
    requests.start(5);
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(kStillRunning); });
    watchdog.start(30000);
    EXPECT_EQ(QApplication::exec(), 0) << "the program must end by itself once every unit is back";
    watchdog.stop();
    requests.stop();

    EXPECT_TRUE(secondSent) << "the session not at risk did not close at once";
    EXPECT_TRUE(uploading.session.isNull());
    EXPECT_EQ(uploading.boxes, std::vector<std::string>{kConfirmation}) << "nobody is asked at logout";
    ExpectCancelledThenReturned(uploading);
    EXPECT_FALSE(declined.sim->WaitFor("MODE TQL-772").empty());
    EXPECT_NE(RecordOf(5).find("Outcome: stopped"), std::string::npos) << RecordOf(5);
    frame.reset();
    ExpectPortFree(5);
    ExpectPortFree(6);
}

// The stop question that a close left open is answered by the request as Yes would.
TEST_F(WindowStop, ATerminationRequestAnswersAnOpenStopQuestion) {
    Rig& rig = StartDevice(5, {"--baud", "19200"});
    OpenMainWindow({5}, SessionPaths());
    ConnectNext(rig, 0);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Uploading(rig); }));
    answering.stop();
    rig.session->close();
    ASSERT_NE(OpenQuestion(rig), nullptr);

    frame->EndOnRequest();
    EXPECT_EQ(rig.session->findChild<QMessageBox*>(), nullptr) << "the question goes unanswered";
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return rig.session.isNull() && !frame->isVisible(); }));
    ExpectCancelledThenReturned(rig);
}

// A title bar clicked and Enter pressed lands on the progress window's Cancel: while the module
// has no working firmware that asks first, as closing the window does, and Enter there answers No.
enum class Asker { ProgressCancel, CloseWindow };

class StopQuestion : public WindowStop, public ::testing::WithParamInterface<Asker> {};

TEST_P(StopQuestion, DefaultsToNoSoThatEnterKeepsTheUploadRunning) {
    Rig& rig = StartDevice(5, {"--baud", "19200"});
    OpenMainWindow({5}, SessionPaths());
    ConnectNext(rig, 0);
    // The firmware upload: the flash was cleared long before.
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return Uploading(rig) && Progress(rig)->ValueText("psFileName") == "R7.46.0_Q24.dwl"; }, 60000));
    answering.stop();
    if (GetParam() == Asker::ProgressCancel) {
        Progress(rig)->activateWindow();
        QTest::keyClick(Progress(rig), Qt::Key_Return);
    } else {
        rig.session->close();
    }
    QMessageBox* question = OpenQuestion(rig);
    ASSERT_NE(question, nullptr) << "cancelled without a question";
    EXPECT_EQ(question->text().toStdString(), session::StopQuestion(5));
    EXPECT_EQ(question->defaultButton(), question->button(QMessageBox::No));
    QTest::keyClick(question, Qt::Key_Return);
    ASSERT_TRUE(UploadGoesOn(rig)) << "Enter must leave the upgrade running";
    EXPECT_EQ(rig.session->UpgradeState(), session::states::kUploadFirmware);
}

INSTANTIATE_TEST_SUITE_P(Ways, StopQuestion, ::testing::Values(Asker::ProgressCancel, Asker::CloseWindow),
                         [](const auto& tc) {
                             return tc.param == Asker::ProgressCancel ? "progress_cancel" : "close_window";
                         });

// Yes to the question the progress window's Cancel asked: the upload is cancelled and the unit
// returned, and the window stays with the verdict.
TEST_F(WindowStop, YesToTheProgressCancelsQuestionStopsTheUpgradeAndKeepsTheWindow) {
    Rig& rig = StartDevice(5, {"--baud", "19200"});
    OpenMainWindow({5}, SessionPaths());
    ConnectNext(rig, 0);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Uploading(rig); }));
    answering.stop();
    Progress(rig)->CancelButton()->click();
    QMessageBox* question = OpenQuestion(rig);
    ASSERT_NE(question, nullptr);
    question->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(
        testsupport::ProcessEventsUntil([&] { return rig.session->UpgradeState() == session::states::kEnded; }));
    ExpectCancelledThenReturned(rig);
    EXPECT_FALSE(rig.session.isNull());
    EXPECT_NE(HintLine(rig).find("Stopped after the flash was cleared"), std::string::npos) << HintLine(rig);
}

// While a unit is at risk the computer is kept from shutting down and sleeping, through a
// stand-in logind on a private bus; the lock goes once the last upload is in.
class ShutdownLock : public WindowStop {
protected:
    void SetUp() override {
        WindowStop::SetUp();
        ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
        standIn = std::make_unique<peers::ChildProcess>(std::vector<std::string>{LOGIND_STAND_IN, log});
        ASSERT_EQ(standIn->WaitFor("ready"), "ready");
    }
    std::string Calls() const {
        std::ifstream in(log);
        std::stringstream calls;
        calls << in.rdbuf();
        return calls.str();
    }

    const std::string log = Path("logind-calls.log");
    testsupport::PrivateBus bus{dir.path().toStdString()};
    std::unique_ptr<peers::ChildProcess> standIn;
};

TEST_F(ShutdownLock, IsHeldWhileAUnitIsAtRiskAndNamesEveryUnit) {
    Rig& first = StartDevice(5, {"--baud", "115200"});
    Rig& second = StartDevice(6, {"--baud", "115200"});
    OpenMainWindow({5, 6}, SessionPaths());
    ConnectNext(first, 0);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Uploading(first); }));
    const std::string one =
        "Inhibit shutdown:sleep|TQL-772 Firmware Upgrader|"
        "Upgrading the firmware of the TQL-772 on COM5|block\n";
    EXPECT_EQ(Calls(), one);
    ConnectNext(second, 1);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Uploading(second); }));
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] {
        return Calls().find("TQL-772s on COM5 and COM6") != std::string::npos;
    })) << Calls();

    ASSERT_TRUE(RunUntilFinished(first));
    ASSERT_TRUE(RunUntilFinished(second));
    EXPECT_TRUE(EveryFileDelivered(5));
    EXPECT_TRUE(EveryFileDelivered(6));
    // Each change of reason takes the new lock before the old one goes; none is left.
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] {
        const std::string calls = Calls();
        const auto count = [&](const std::string& word) {
            std::size_t n = 0;
            for (auto at = calls.find(word); at != std::string::npos; at = calls.find(word, at + 1)) ++n;
            return n;
        };
        return count("Inhibit ") > 0 && count("Inhibit ") == count("Released ");
    })) << Calls();
}

}  // namespace
