#pragma once

// MainWindowRig: the end-to-end rig with the whole main window, its connection dialogs answered
// as a user would, for tests of several sessions and of how the program ends.

#include <QAction>
#include <QComboBox>
#include <QMdiArea>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "UpgradeRig.h"
#include "support/GuiTest.h"
#include "transfer/ProgressWindow.h"
#include "transfer/TransferComponent.h"
#include "window/MainWindow.h"

namespace e2e {

class MainWindowRig : public UpgradeEndToEnd {
protected:
    void TearDown() override {
        frame.reset();
        UpgradeEndToEnd::TearDown();
    }

    // The connection dialog offers the simulated devices' ports.
    void OpenMainWindow(const std::vector<int>& coms, const session::TSessionPaths& paths) {
        std::vector<std::string> ports;
        for (const int com : coms) ports.push_back("COM" + std::to_string(com));
        frame = std::make_unique<window::TMainFrm>(
            Path("tql772-upgrader.ini"),
            [ports](std::vector<std::string>& list, std::vector<discovery::ComPortInfo>* details) {
                list = ports;
                if (details != nullptr) details->clear();
            },
            paths);
        frame->show();
    }
    // Answers the next connection dialog with the port at `portIndex`; the new session is `rig`'s.
    void ConnectNext(Rig& rig, int portIndex) {
        const auto before = frame->MdiArea()->subWindowList().size();
        testsupport::HandleNextModal([portIndex](QDialog& dialog) {
            dialog.findChild<QComboBox*>("deviceComboBox")->setCurrentIndex(portIndex);
            dialog.findChild<QComboBox*>("devTypeBox")->setCurrentIndex(1);
            dialog.findChild<QPushButton*>("OKBtn")->click();
        });
        if (before > 0) Item("MnuNewCOM")->trigger();  // the first Connect runs by itself at start-up
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return frame->MdiArea()->subWindowList().size() > before; }));
        rig.session = qobject_cast<window::TChildFrm*>(frame->MdiArea()->subWindowList().back());
        ASSERT_FALSE(rig.session.isNull());
    }
    QAction* Item(const char* name) const { return frame->findChild<QAction*>(name); }

    static transfer::TStandardDisplay* Progress(const Rig& rig) {
        return rig.session->findChild<transfer::TStandardDisplay*>();
    }
    static bool Uploading(const Rig& rig) {
        return !rig.session.isNull() && Progress(rig) != nullptr && Progress(rig)->isVisible() &&
               rig.session->Protocol().BytesTransferred() > 0;
    }
    // The upload keeps running: it moves on past where it is now.
    static bool UploadGoesOn(const Rig& rig) {
        const std::uint32_t before = rig.session->Protocol().BytesTransferred();
        testsupport::ProcessEventsUntil(
            [&] { return rig.session.isNull() || rig.session->Protocol().BytesTransferred() > before; });
        return Uploading(rig) && rig.session->Protocol().BytesTransferred() > before;
    }

    std::unique_ptr<window::TMainFrm> frame;
};

}  // namespace e2e
