// A session that ends while it waits to return the TQL-772 to its own mode still sends the SUB
// that does it, whichever way the technician ends it: closing its window, Disconnect or Exit.

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <memory>

#include "UpgradeRig.h"
#include "app/GuiTest.h"
#include "app/MainFrm.h"

namespace {

using e2e::Rig;

constexpr int kCom = 7;

enum class Ending { CloseWindow, Disconnect, Exit };

class SessionEnd : public e2e::UpgradeEndToEnd, public ::testing::WithParamInterface<Ending> {
protected:
    void TearDown() override {
        frame.reset();
        UpgradeEndToEnd::TearDown();
    }

    // The main window connects to the simulated device as a technician would; the session is
    // then left in the pause before SUB, which lasts far longer than this test.
    void OpenSessionAndDecline(Rig& rig) {
        session::TSessionPaths paths{dir.path().toStdString() + '/', Path("ports")};
        paths.Timings.pauseBeforeSubMs = 600000;
        guitest::HandleNextModal([](QDialog& dialog) {
            dialog.findChild<QComboBox*>("deviceComboBox")->setCurrentIndex(0);
            dialog.findChild<QPushButton*>("OKBtn")->click();
        });
        const auto lister = [](std::vector<std::string>& list, std::vector<app::ComPortInfo>* details) {
            list = {"COM" + std::to_string(kCom)};
            if (details != nullptr) details->clear();
        };
        frame = std::make_unique<app::TMainFrm>(Path("tql772-upgrader.ini"), lister, paths);
        frame->show();
        ASSERT_TRUE(guitest::WaitUntil([&] { return !frame->MdiArea()->subWindowList().isEmpty(); }));
        rig.session = qobject_cast<session::TChildFrm*>(frame->MdiArea()->subWindowList().front());
        rig.answerYes = false;
        ASSERT_TRUE(guitest::WaitUntil([&] { return rig.session->UpgradeState() == 15 && !rig.boxes.empty(); }));
        guitest::WaitUntil([] { return false; }, 100);  // well inside the pause
        ASSERT_EQ(rig.sim->Output().find("MODE TQL-772"), std::string::npos);
    }

    void End(Rig& rig, Ending ending) {
        switch (ending) {
            case Ending::CloseWindow:
                rig.session->close();
                break;
            case Ending::Disconnect:
                frame->MdiArea()->setActiveSubWindow(rig.session.data());
                frame->findChild<QAction*>("mnuClose")->trigger();
                break;
            case Ending::Exit:
                frame->findChild<QAction*>("mnuExit")->trigger();
                frame.reset();  // the application ends: its windows go with it
                break;
        }
        ASSERT_TRUE(guitest::WaitUntil([&] { return rig.session.isNull(); }));
    }

    std::unique_ptr<app::TMainFrm> frame;
};

TEST_P(SessionEnd, DuringThePauseBeforeSubStillReturnsTheDevice) {
    Rig& rig = StartDevice(kCom);
    OpenSessionAndDecline(rig);
    End(rig, GetParam());
    EXPECT_FALSE(rig.sim->WaitFor("MODE TQL-772").empty()) << "the device was left in COM-direct mode";
    EXPECT_EQ(rig.boxes, std::vector<std::string>{"Are you sure you want to update the firmware?"});
}

INSTANTIATE_TEST_SUITE_P(Ways, SessionEnd,
                         ::testing::Values(Ending::CloseWindow, Ending::Disconnect, Ending::Exit),
                         [](const auto& tc) {
                             switch (tc.param) {
                                 case Ending::CloseWindow: return "close_window";
                                 case Ending::Disconnect: return "disconnect";
                                 case Ending::Exit: return "exit";
                             }
                             return "";
                         });

}  // namespace
