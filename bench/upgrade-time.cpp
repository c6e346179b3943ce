// How long a complete upgrade takes: the session window (offscreen) against the simulator paced
// to a line speed, with the real waits of the sequence. Prints the total next to the ideal time
// (file bytes ÷ characters per second, plus the fixed pauses of 1 s and 6 s).
//
//   upgrade-time [bit/s]        default 19200
//
// Sample files of 20 KB, 300 KB and 256 KB are made in a temporary folder.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "peers/ChildProcess.h"
#include "session/UpgradeSequence.h"
#include "window/SessionWindow.h"

namespace {

constexpr int kCom = 4;
constexpr double kFixedPausesS = 1.0 + 6.0;

std::size_t MakeSample(const std::string& path, std::size_t size) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(random()));
    return size;
}

void AnswerEveryBox(QWidget* session) {
    for (QMessageBox* box : session->findChildren<QMessageBox*>()) {
        if (!box->isVisible()) continue;
        std::printf("  box: %s\n", box->text().toLocal8Bit().constData());
        (box->button(QMessageBox::Yes) != nullptr ? box->button(QMessageBox::Yes) : box->button(QMessageBox::Ok))
            ->click();
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int baud = argc > 1 ? std::atoi(argv[1]) : 19200;

    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + '/';
    std::size_t bytes = 0;
    bytes += MakeSample(folder + "dwl.dwl", 20 * 1024);
    bytes += MakeSample(folder + "R7.46.0_Q24.dwl", 300 * 1024);
    bytes += MakeSample(folder + "ads_WIPSoft_256KB.wpb.dwl", 256 * 1024);
    QDir(dir.path()).mkdir("ports");
    QDir(dir.path()).mkdir("out");

    peers::ChildProcess sim({TQL772_SIM, "--ports-dir", folder + "ports", "--com", std::to_string(kCom), "--out-dir",
                             folder + "out", "--baud", std::to_string(baud)});
    if (sim.WaitFor("READY").empty()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }

    auto settings = std::make_unique<session::SettingsList>();
    settings->SetText("TYPE=COM\nCOMPORT=" + std::to_string(kCom) +
                      "\nBAUDRATE=19200\nDATABITS=8\nSTOPBITS=1\nPARITY=0\nFLOWCONTROL=2\nDEVICETYPE=1");
    QElapsedTimer clock;
    clock.start();
    window::TChildFrm session(nullptr, std::move(settings), {folder, folder + "ports"});
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, [&] { AnswerEveryBox(&session); });
    answering.start(20);
    QString status;
    while (session.UpgradeState() != session::states::kEnded && clock.elapsed() < 30 * 60 * 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString now = session.findChild<QLabel*>("StatusLab")->text();
        if (now != status) {
            status = now;
            std::printf("%8.1f s  %s\n", static_cast<double>(clock.elapsed()) / 1000.0,
                        status.toLocal8Bit().constData());
        }
    }
    const double total = static_cast<double>(clock.elapsed()) / 1000.0;
    const double ideal = static_cast<double>(bytes) / (baud / 10.0) + kFixedPausesS;
    std::printf("line %d bit/s, files %zu bytes\n", baud, bytes);
    std::printf("complete upgrade: %.1f s   ideal: %.1f s   ratio: %.3f\n", total, ideal, total / ideal);
    const bool returned = !sim.WaitFor("MODE TQL-772").empty();
    std::printf("simulator: %s\n", returned ? "returned to TQL-772 mode" : "did NOT see the return");
    return session.UpgradeState() == session::states::kEnded ? 0 : 1;
}
