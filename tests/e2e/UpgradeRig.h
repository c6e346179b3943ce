#pragma once

// The rig of the end-to-end tests: TQL-772 simulators on pseudo-terminals, the real session
// window (offscreen) talking to each, and a user who answers every box.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SimulatedFiles.h"
#include "comms/ComPort.h"
#include "peers/ChildProcess.h"
#include "peers/TempDir.h"
#include "session/UpgradeSequence.h"
#include "support/GuiTest.h"
#include "window/SessionWindow.h"

namespace e2e {

namespace fs = std::filesystem;
using window::TChildFrm;

// One simulated device and the session window talking to it.
struct Rig {
    std::unique_ptr<peers::ChildProcess> sim;
    QPointer<TChildFrm> session;
    std::vector<std::string> boxes;  // texts of every box the user answered
    std::vector<QString> boxTitles;  // ... their titles
    std::vector<bool> boxesOver;     // ... whether each was centred over its session window
    bool answerYes = true;
};

class UpgradeEndToEnd : public testsupport::WithGuiApp, public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        fs::create_directories(Path("ports"));
        WriteFiles(1024);
        QObject::connect(&answering, &QTimer::timeout, [this] { AnswerBoxes(); });
        answering.start(10);
    }

    void TearDown() override {
        for (auto& rig : rigs) delete rig->session.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The three files the upgrade sends, of about 20, 60 and 40 blocks of `blockSize` bytes.
    void WriteFiles(std::size_t blockSize) {
        files = {{"dwl.dwl", RandomBytes(20 * blockSize, 1)},
                 {"R7.46.0_Q24.dwl", RandomBytes(60 * blockSize + 17, 2)},
                 {"ads_WIPSoft_256KB.wpb.dwl", RandomBytes(40 * blockSize + 3, 3)}};
        for (const auto& [name, data] : files) std::ofstream(Path(name), std::ios::binary) << data;
    }

    std::string Path(const std::string& name) const { return (fs::path(dir.path().toStdString()) / name).string(); }

    Rig& StartDevice(int com, std::vector<std::string> faults = {}) {
        auto rig = std::make_unique<Rig>();
        const std::string out = Path("out" + std::to_string(com));
        fs::create_directories(out);
        std::vector<std::string> args{TQL772_SIM,  "--ports-dir", Path("ports"),     "--com", std::to_string(com),
                                      "--out-dir", out,           "--c-interval-ms", "50",    "--line-quiet-ms",
                                      "200"};
        args.insert(args.end(), faults.begin(), faults.end());
        rig->sim = std::make_unique<peers::ChildProcess>(args);
        EXPECT_FALSE(rig->sim->WaitFor("READY").empty());
        rigs.push_back(std::move(rig));
        return *rigs.back();
    }

    void Connect(Rig& rig, int com) {
        auto settings = std::make_unique<session::SettingsList>();
        settings->SetText("TYPE=COM\nCOMPORT=" + std::to_string(com) +
                          "\nBAUDRATE=19200\nDATABITS=8\nSTOPBITS=1\nPARITY=0\nFLOWCONTROL=2\nDEVICETYPE=1");
        rig.session = new TChildFrm(nullptr, std::move(settings), SessionPaths());
    }

    // The files and port links of this rig, its timings scaled down.
    session::TSessionPaths SessionPaths() const {
        session::TSessionPaths paths{dir.path().toStdString() + '/', Path("ports")};
        paths.MsPerTick = msPerTick;
        paths.Timings.idleTimeoutMs = idleTimeoutMs;
        paths.Timings.pauseBeforeTcpIpMs = 20;
        paths.Timings.pauseBeforeSubMs = 60;
        return paths;
    }

    // The user: reads each box, answers a confirmation as the rig says, closes the others.
    void AnswerBoxes() {
        for (auto& rig : rigs) {
            if (rig->session.isNull()) continue;
            for (QMessageBox* box : rig->session->findChildren<QMessageBox*>()) {
                if (!box->isVisible()) continue;
                rig->boxes.push_back(box->text().toStdString());
                rig->boxTitles.push_back(box->windowTitle());
                const QPoint centre = rig->session->mapToGlobal(rig->session->rect().center());
                rig->boxesOver.push_back((box->frameGeometry().center() - centre).manhattanLength() <= 2);
                QAbstractButton* button = box->button(QMessageBox::Yes) != nullptr
                                              ? box->button(rig->answerYes ? QMessageBox::Yes : QMessageBox::No)
                                              : box->button(QMessageBox::Ok);
                button->click();
            }
        }
    }

    bool RunUntilFinished(Rig& rig, int limitMs = 60000) {
        return testsupport::ProcessEventsUntil(
            [&] {
                return rig.session.isNull() || rig.session->UpgradeState() == session::states::kEnded || Stopped(rig);
            },
            limitMs);
    }
    // The sequence stopped on an error it reported (the link went away).
    static bool Stopped(const Rig& rig) {
        return std::any_of(rig.boxes.begin(), rig.boxes.end(),
                           [](const std::string& b) { return b == session::kLinkLostMessage; });
    }

    static std::string StatusLine(const Rig& rig) {
        return rig.session->findChild<QLabel*>("StatusLab")->text().toStdString();
    }
    static std::string ErrorLine(const Rig& rig) {
        return rig.session->findChild<QLabel*>("ErrorLab")->text().toStdString();
    }
    // The lines around the status panel: the verdict above it; under it a hint, then what state
    // the unit is in.
    static std::string HintLine(const Rig& rig) {
        return rig.session->findChild<QLabel*>("VerdictLab")->text().toStdString() + '\n' +
               rig.session->findChild<QLabel*>("HintLab")->text().toStdString();
    }
    // Waits until the hint line says `text`; TQL_SNAPSHOT_DIR=/some/folder keeps a picture of the
    // window as `name`.png for a person to check.
    static bool HintLineSays(const Rig& rig, const std::string& text, const char* name) {
        const bool said = testsupport::ProcessEventsUntil(
            [&] { return !rig.session.isNull() && HintLine(rig).find(text) != std::string::npos; });
        if (const char* snapshots = std::getenv("TQL_SNAPSHOT_DIR"); said && snapshots != nullptr) {
            rig.session->grab().save(QString(snapshots) + '/' + name + ".png");
        }
        return said;
    }

    // Nothing holds the port any more: it opens again.
    void ExpectPortFree(int com) const {
        comms::TApdComPort again;
        again.SetPortsDir(Path("ports"));
        again.SetComNumber(com);
        EXPECT_NO_THROW(again.SetOpen(true)) << "COM" << com;
    }

    // Each stored upload holds the file, then less than one block of 0x1A padding.
    bool Delivered(int com, int upload, const std::string& file) const {
        const std::string received = peers::ReadFile<std::string>(Path("out" + std::to_string(com)) + "/upload-" +
                                                                  std::to_string(upload) + ".bin");
        return DeliveredUnchanged(received, files.at(file));
    }
    void ExpectUploaded(int com, int upload, const std::string& file) const {
        EXPECT_TRUE(Delivered(com, upload, file)) << file << " as upload " << upload;
    }
    bool EveryFileDelivered(int com) const {
        return Delivered(com, 1, "dwl.dwl") && Delivered(com, 2, "R7.46.0_Q24.dwl") &&
               Delivered(com, 3, "ads_WIPSoft_256KB.wpb.dwl");
    }

    QTemporaryDir dir;
    std::map<std::string, std::string> files;
    std::vector<std::unique_ptr<Rig>> rigs;
    QTimer answering;
    std::uint32_t idleTimeoutMs = 3000;
    std::uint32_t msPerTick = 55;  // the transfer's tick; smaller scales all its waits down
};

}  // namespace e2e
