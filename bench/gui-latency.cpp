// How late a 10 ms GUI timer fires while a session window (offscreen, shown) is busy. The
// lateness of one firing is its actual interval minus 10 ms, the timer restarted at each firing.
//
//   gui-latency [seconds per scenario, default 5] [rounds, default 3]
//
// Scenarios, each run `rounds` times:
//   idle      no session: the event loop alone, the baseline
//   exchange  a session whose command exchange waits on a silent module (the simulator with
//             --silent): firings while the sequence sits in its first exchange (20 s at most)
//   upload    complete upgrades against the unpaced simulator on a bare pseudo-terminal, the
//             terminal and the progress window shown: firings while an upload runs
//   upgrade   the same upgrades outside the uploads: the window's first paint, the exchanges
//             with the answering module, the resets, pauses and boxes
// Each line gives the sample count, the median, 99th percentile and maximum lateness; for the
// latest firing, how much of its interval the GUI thread spent on its own work and how much
// ready to run but waiting for a core (other threads and processes on a loaded machine, hence
// the core count and load printed too); and the GUI thread's share of a core over the scenario.
// The summary gives the median of each figure over the rounds.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "peers/ChildProcess.h"
#include "session/UpgradeSequence.h"
#include "transfer/TransferComponent.h"
#include "window/SessionWindow.h"

namespace {

constexpr int kProbeIntervalMs = 10;
constexpr int kCom = 7;
constexpr int kSilentExchangeLimitS = 20;  // three 8 s attempts: the first exchange lasts 24 s
constexpr qint64 kUpgradeLimitMs = 5 * 60 * 1000;
constexpr qint64 kSettleMs = 300;  // a new window's first layout and paint are not what is measured
constexpr double kUploadBytesPerSecondGuess = 3'000'000;  // sizes the firmware file for one upgrade
constexpr std::size_t kDownloaderBytes = 20 * 1024;
constexpr std::size_t kPluginBytes = 256 * 1024;
constexpr std::size_t kSmallFilesBytes = kDownloaderBytes + kPluginBytes;

struct Figures {
    double busyPercent = 0;  // the GUI thread's processor time over the measured time
    double worstOwnMs = 0;   // the latest firing's interval: the GUI thread's own work in it,
    double worstWaitMs = 0;  // and its time ready to run but waiting for a core
    std::size_t samples = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double maxMs = 0;
};

double Percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[rank];
}

Figures Summarise(std::vector<double> latenessMs) {
    std::sort(latenessMs.begin(), latenessMs.end());
    Figures figures;
    figures.samples = latenessMs.size();
    figures.medianMs = Percentile(latenessMs, 0.5);
    figures.p99Ms = Percentile(latenessMs, 0.99);
    figures.maxMs = latenessMs.empty() ? 0 : latenessMs.back();
    return figures;
}

// The calling thread's time on a core and its time ready to run but waiting for one, so far.
struct ThreadTimes {
    double runMs = 0;
    double waitMs = 0;

    static ThreadTimes Now() {
        std::ifstream in("/proc/thread-self/schedstat");
        double runNs = 0, waitNs = 0;
        in >> runNs >> waitNs;
        return {runNs / 1e6, waitNs / 1e6};
    }
    ThreadTimes operator-(const ThreadTimes& earlier) const { return {runMs - earlier.runMs, waitMs - earlier.waitMs}; }
};

// A 10 ms precise timer restarted at every firing; records how late each firing came in the
// bucket `classify` names at that moment (kNotCounted: not recorded).
class LatenessProbe {
public:
    static constexpr int kNotCounted = -1;

    LatenessProbe(int buckets, std::function<int()> classify)
        : classify_(std::move(classify)), buckets_(static_cast<std::size_t>(buckets)), timesSince_(ThreadTimes::Now()) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(true);
        timer_.setInterval(kProbeIntervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Fire(); });
        since_.start();
        timer_.start();
    }
    Figures Bucket(int bucket) const {
        const Record& record = buckets_.at(static_cast<std::size_t>(bucket));
        Figures figures = Summarise(record.latenessMs);
        figures.busyPercent = record.countedMs > 0 ? 100.0 * record.runMs / record.countedMs : 0;
        figures.worstOwnMs = record.worst.runMs;
        figures.worstWaitMs = record.worst.waitMs;
        return figures;
    }
    // The next firing's interval begins now: time spent outside the event loop before this call
    // (setting up a test run) is not measured.
    void Restart() {
        timesSince_ = ThreadTimes::Now();
        since_.restart();
        timer_.start();
    }
    double CountedSeconds(int bucket) const { return buckets_.at(static_cast<std::size_t>(bucket)).countedMs / 1000.0; }

private:
    struct Record {
        std::vector<double> latenessMs;
        double countedMs = 0;  // the intervals' total
        double runMs = 0;      // the GUI thread's time on a core in them
        double worstLatenessMs = 0;
        ThreadTimes worst;  // the GUI thread's times in the interval of the latest firing
    };

    void Fire() {
        const double intervalMs = static_cast<double>(since_.nsecsElapsed()) / 1e6;
        const ThreadTimes times = ThreadTimes::Now();
        if (const int bucket = classify_(); bucket != kNotCounted) {
            Record& record = buckets_.at(static_cast<std::size_t>(bucket));
            const double lateness = intervalMs - kProbeIntervalMs;
            const ThreadTimes inInterval = times - timesSince_;
            record.latenessMs.push_back(lateness);
            record.countedMs += intervalMs;
            record.runMs += inInterval.runMs;
            if (lateness >= record.worstLatenessMs) {
                record.worstLatenessMs = lateness;
                record.worst = inInterval;
            }
        }
        timesSince_ = times;
        since_.restart();
        timer_.start();
    }

    std::function<int()> classify_;
    std::vector<Record> buckets_;
    ThreadTimes timesSince_;
    QTimer timer_;
    QElapsedTimer since_;
};

// Runs the event loop until `done` holds (checked every few milliseconds) or `limitMs` passed.
void RunEventLoopUntil(const std::function<bool()>& done, qint64 limitMs) {
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || elapsed.elapsed() >= limitMs) loop.quit();
    });
    check.start(5);
    loop.exec();
}

void MakeSample(const std::string& path, std::size_t size) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(random()));
}

// The user: answers yes to the confirmation and OK to every other box.
void AnswerEveryBox(QWidget* session) {
    for (QMessageBox* box : session->findChildren<QMessageBox*>()) {
        if (!box->isVisible()) continue;
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        (yes != nullptr ? yes : box->button(QMessageBox::Ok))->click();
    }
}

// A temporary folder with the firmware files, the port links and the simulator's uploads.
class Workspace {
public:
    explicit Workspace(std::size_t firmwareBytes) : folder_(dir_.path().toStdString() + '/') {
        QDir(dir_.path()).mkdir("ports");
        QDir(dir_.path()).mkdir("out");
        MakeSample(folder_ + "dwl.dwl", kDownloaderBytes);
        MakeSample(folder_ + "R7.46.0_Q24.dwl", firmwareBytes);
        MakeSample(folder_ + "ads_WIPSoft_256KB.wpb.dwl", kPluginBytes);
    }

    std::unique_ptr<peers::ChildProcess> StartSimulator(const std::vector<std::string>& extra) const {
        std::vector<std::string> args{TQL772_SIM,  "--ports-dir",   folder_ + "ports", "--com", std::to_string(kCom),
                                      "--out-dir", folder_ + "out", "--c-interval-ms", "50"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto sim = std::make_unique<peers::ChildProcess>(args);
        if (sim->WaitFor("READY").empty()) {
            std::fprintf(stderr, "the simulator did not start\n");
            std::exit(1);
        }
        return sim;
    }

    // A shown session window on the simulator's port, with short pauses between the states.
    std::unique_ptr<window::TChildFrm> OpenSession() const {
        auto settings = std::make_unique<session::SettingsList>();
        settings->SetText("TYPE=COM\nCOMPORT=" + std::to_string(kCom) +
                          "\nBAUDRATE=115200\nDATABITS=8\nSTOPBITS=1\nPARITY=0\nFLOWCONTROL=0\nDEVICETYPE=1");
        session::TSessionPaths paths{folder_, folder_ + "ports"};
        paths.Timings.pauseBeforeTcpIpMs = 20;
        paths.Timings.pauseBeforeSubMs = 60;
        auto session = std::make_unique<window::TChildFrm>(nullptr, std::move(settings), paths);
        session->resize(800, 600);
        session->show();
        return session;
    }

private:
    QTemporaryDir dir_;
    std::string folder_;
};

using NamedFigures = std::vector<std::pair<std::string, Figures>>;

NamedFigures MeasureIdle(int seconds) {
    LatenessProbe probe(1, [] { return 0; });
    RunEventLoopUntil([] { return false; }, seconds * 1000LL);
    return {{"idle", probe.Bucket(0)}};
}

NamedFigures MeasureSilentExchange(const Workspace& workspace, int seconds) {
    const auto sim = workspace.StartSimulator({"--silent"});
    const auto session = workspace.OpenSession();
    RunEventLoopUntil([] { return false; }, kSettleMs);
    LatenessProbe probe(
        1, [&] { return session->UpgradeState() == session::states::kComDirect ? 0 : LatenessProbe::kNotCounted; });
    RunEventLoopUntil([] { return false; }, std::min(seconds, kSilentExchangeLimitS) * 1000LL);
    return {{"exchange", probe.Bucket(0)}};
}

// Complete upgrades one after the other until the uploads have run `seconds` in all. Firings
// during an upload count as "upload", the rest of each upgrade (its exchanges with the answering
// module, resets, pauses and boxes) as "upgrade".
NamedFigures MeasureUploads(const Workspace& workspace, std::size_t bytesPerUpgrade, int seconds) {
    enum { kUpload, kRestOfUpgrade };
    window::TChildFrm* current = nullptr;
    LatenessProbe probe(2, [&] {
        if (current == nullptr) return LatenessProbe::kNotCounted;
        return current->Protocol().InProgress() ? int{kUpload} : int{kRestOfUpgrade};
    });
    int upgrades = 0;
    while (probe.CountedSeconds(kUpload) < seconds) {
        const auto sim = workspace.StartSimulator({});
        const auto session = workspace.OpenSession();
        current = session.get();
        probe.Restart();
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&] { AnswerEveryBox(current); });
        answering.start(20);
        RunEventLoopUntil([&] { return current->UpgradeState() == session::states::kEnded; }, kUpgradeLimitMs);
        const bool finished = current->UpgradeState() == session::states::kEnded;
        current = nullptr;
        if (!finished) {
            std::printf("  the upgrade did not finish\n");
            break;
        }
        ++upgrades;
    }
    const double uploadS = probe.CountedSeconds(kUpload);
    std::printf("  %d upgrades: uploads %.1f s at %.0f bytes/s, the rest %.1f s\n", upgrades, uploadS,
                static_cast<double>(bytesPerUpgrade) * upgrades / uploadS, probe.CountedSeconds(kRestOfUpgrade));
    return {{"upload", probe.Bucket(kUpload)}, {"upgrade", probe.Bucket(kRestOfUpgrade)}};
}

void PrintFigures(const char* label, const Figures& f) {
    std::printf(
        "%-8s n %5zu  median %5.2f  p99 %6.2f  max %6.2f ms (own work %5.2f, waiting for a core %5.2f)"
        "  GUI busy %4.1f %%\n",
        label, f.samples, f.medianMs, f.p99Ms, f.maxMs, f.worstOwnMs, f.worstWaitMs, f.busyPercent);
}

double MedianOf(const std::vector<Figures>& rounds, double Figures::*field) {
    std::vector<double> values;
    for (const Figures& f : rounds) values.push_back(f.*field);
    std::sort(values.begin(), values.end());
    return Percentile(values, 0.5);
}

// Each figure's median over the rounds; the sample count is their total.
Figures MedianFigures(const std::vector<Figures>& rounds) {
    Figures median;
    for (const Figures& f : rounds) median.samples += f.samples;
    for (double Figures::*field : {&Figures::busyPercent, &Figures::worstOwnMs, &Figures::worstWaitMs,
                                   &Figures::medianMs, &Figures::p99Ms, &Figures::maxMs}) {
        median.*field = MedianOf(rounds, field);
    }
    return median;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The offscreen platform warns each time a top-level window's size limits change; the session
// window is top-level here (an MDI child in the program), so the warning says nothing.
QtMessageHandler standardMessageHandler = nullptr;

void DropOffscreenSizeHintWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("propagateSizeHints"))) return;
    standardMessageHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    standardMessageHandler = qInstallMessageHandler(DropOffscreenSizeHintWarnings);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    // The firmware file is sized so that one upgrade's uploads last about `seconds` at full speed.
    const auto firmwareBytes = static_cast<std::size_t>(
        std::max(300.0 * 1024, seconds * kUploadBytesPerSecondGuess - static_cast<double>(kSmallFilesBytes)));
    const Workspace workspace(firmwareBytes);

    std::printf("cores %u, load average %s; %d s per scenario, %d rounds, timer every %d ms\n",
                std::thread::hardware_concurrency(), LoadAverage().c_str(), seconds, rounds, kProbeIntervalMs);
    NamedFigures all;  // every round's figures, in the order measured
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        const std::function<NamedFigures()> scenarios[] = {
            [&] { return MeasureIdle(seconds); },
            [&] { return MeasureSilentExchange(workspace, seconds); },
            [&] { return MeasureUploads(workspace, firmwareBytes + kSmallFilesBytes, seconds); },
        };
        for (const auto& measure : scenarios) {
            for (const auto& [name, figures] : measure()) {
                PrintFigures(name.c_str(), figures);
                all.emplace_back(name, figures);
            }
        }
    }
    std::printf("median over %d rounds (load average now %s)\n", rounds, LoadAverage().c_str());
    for (const char* name : {"idle", "exchange", "upload", "upgrade"}) {
        std::vector<Figures> ofName;
        for (const auto& [n, figures] : all) {
            if (n == name) ofName.push_back(figures);
        }
        PrintFigures(name, MedianFigures(ofName));
    }
    return 0;
}
