// How long a complete upgrade takes: the session window (offscreen) against the simulator paced
// to a line speed, with the real waits of the sequence. Prints the total next to the ideal time
// (file bytes ÷ characters per second, plus the fixed pauses of 1 s and 6 s), and the process's
// own CPU time (every thread, the simulator not included) and context switches up to the end of
// the upgrade, which bench/headless-cpu reads to weigh the window against the command line.
//
//   upgrade-time [bit/s] [DWL,FIRMWARE,PLUGIN]     defaults 19200 and 20K,300K,256K bytes
//
// The sample files are made in a temporary folder.

#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "peers/ChildProcess.h"
#include "session/UpgradeSequence.h"
#include "window/SessionWindow.h"

namespace {

constexpr int kCom = 4;
constexpr double kFixedPausesS = 1.0 + 6.0;
constexpr int kWatchMs = 250;

std::size_t MakeSample(const std::string& path, std::size_t size) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(random()));
    return size;
}

std::vector<std::size_t> Sizes(const char* text) {
    std::vector<std::size_t> sizes;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) sizes.push_back(std::strtoul(item.c_str(), nullptr, 10));
    return sizes;
}

// This process's CPU (user + system, all threads) and context switches so far.
void PrintProcessUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    std::printf("process cpu: %.4f s, context switches: %ld\n", seconds(usage.ru_utime) + seconds(usage.ru_stime),
                usage.ru_nvcsw + usage.ru_nivcsw);
}

// Answers every box as it is shown (Yes, or OK), as a user at once would. Watching for the boxes
// instead of looking for them on a timer keeps this rig's own wake-ups out of the CPU measured.
class BoxAnswerer : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box != nullptr && event->type() == QEvent::Show) {
            QTimer::singleShot(0, box, [box] {
                std::printf("  box: %s\n", box->text().toLocal8Bit().constData());
                QAbstractButton* yes = box->button(QMessageBox::Yes);
                (yes != nullptr ? yes : box->button(QMessageBox::Ok))->click();
            });
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int baud = argc > 1 ? std::atoi(argv[1]) : 19200;
    const std::vector<std::size_t> sizes = argc > 2 ? Sizes(argv[2]) : Sizes("20480,307200,262144");
    if (baud <= 0 || sizes.size() != 3) {
        std::fprintf(stderr, "usage: upgrade-time [bit/s] [DWL,FIRMWARE,PLUGIN]\n");
        return 2;
    }

    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + '/';
    std::size_t bytes = 0;
    bytes += MakeSample(folder + "dwl.dwl", sizes[0]);
    bytes += MakeSample(folder + "R7.46.0_Q24.dwl", sizes[1]);
    bytes += MakeSample(folder + "ads_WIPSoft_256KB.wpb.dwl", sizes[2]);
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
    BoxAnswerer answerer;
    app.installEventFilter(&answerer);
    // The status line and the end are looked at a few times a second: seldom enough to cost
    // next to nothing, often enough for the times printed.
    QString status;
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString now = session.findChild<QLabel*>("StatusLab")->text();
        if (now != status) {
            status = now;
            std::printf("%8.1f s  %s\n", static_cast<double>(clock.elapsed()) / 1000.0,
                        status.toLocal8Bit().constData());
        }
        if (session.UpgradeState() == session::states::kEnded || clock.elapsed() > 30 * 60 * 1000) loop.quit();
    });
    watch.start(kWatchMs);
    loop.exec();
    const double total = static_cast<double>(clock.elapsed()) / 1000.0;
    PrintProcessUsage();
    const double ideal = static_cast<double>(bytes) / (baud / 10.0) + kFixedPausesS;
    std::printf("line %d bit/s, files %zu bytes\n", baud, bytes);
    std::printf("complete upgrade: %.1f s   ideal: %.1f s   ratio: %.3f\n", total, ideal, total / ideal);
    const bool returned = !sim.WaitFor("MODE TQL-772").empty();
    std::printf("simulator: %s\n", returned ? "returned to TQL-772 mode" : "did NOT see the return");
    return session.UpgradeState() == session::states::kEnded ? 0 : 1;
}
