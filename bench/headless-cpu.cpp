// The command-line upgrader's own processor time for a whole upgrade on a line paced to 19200 bit/s
// (or --rate), against lrzsz's `sx -k` sending the same three files to `rx -c` through a relay
// paced alike. With --window N, the session window's too (bench/upgrade-time, offscreen, N runs:
// the process's own CPU up to the end of the upgrade, which it prints).
// The upgrader runs as a child against one simulated unit, then against eight at once (one
// process, one simulator each); its CPU is its user + system time (wait4), its wall time from
// its start to its exit. Every unit must end with status 0 and hold the three files unchanged.
// A process's CPU time varies by a good part from run to run on a shared machine, so the one-unit
// upgrade and sx are run several times and compared by their medians.
//
//   headless-cpu [--units N] [--runs N] [--sizes DWL,FIRMWARE,PLUGIN] [--rate BIT/S] [--window N]
//                (defaults: 8 units, 3 runs, 16K,64K,48K bytes, 19200 bit/s, no window runs;
//                the real files are 20480,307200,262144 bytes)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SenderRuns.h"
#include "peers/ChildProcess.h"
#include "peers/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using peers::TempDir;

constexpr double kBytesPerMiB = 1024.0 * 1024.0;
constexpr double kCpuGoal = 1.2;      // ours per MiB against sx's, one unit
constexpr double kNetCpuGoal = 3.0;   // the same without either's start-up
constexpr double kStartupGoal = 1.5;  // our start-up against a Qt Core program's
constexpr double kWallGoal = 1.10;    // eight units against one
constexpr double kWindowGoal = 3.0;   // the session window's CPU per MiB against sx's
constexpr std::size_t kBlockBytes = 1024;
const char* const kFileNames[] = {"dwl.dwl", "R7.46.0_Q24.dwl", "ads_WIPSoft_256KB.wpb.dwl"};

struct Options {
    int units = 8;
    int runs = 3;
    std::vector<std::size_t> sizes = {16 * 1024, 64 * 1024, 48 * 1024};
    std::uint32_t bitRate = 19200;
    int windowRuns = 0;
};

struct Figures {
    bool ok = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    long contextSwitches = 0;
    double bytes = 0;  // over every unit
    std::string runs;  // each run's CPU seconds, for the report
    double CpuPerMiB() const { return cpuSeconds * kBytesPerMiB / bytes; }
};

// The upgrader reads its files beside its own executable (the link resolved), so the folder
// gets a hard link to the built program, or a copy.
struct Rig {
    TempDir dir;
    std::vector<std::vector<std::uint8_t>> files;
    std::size_t bytes = 0;
    std::size_t blocks = 0;  // XModem-1K blocks per unit

    explicit Rig(const std::vector<std::size_t>& sizes) {
        std::error_code ec;
        fs::create_hard_link(TQL772_UPGRADER, Upgrader(), ec);
        if (ec) fs::copy_file(TQL772_UPGRADER, Upgrader());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            files.push_back(peers::PatternBytes(sizes[i], static_cast<std::uint32_t>(i + 1)));
            dir.Write(kFileNames[i], files.back());
            bytes += sizes[i];
            blocks += (sizes[i] + kBlockBytes - 1) / kBlockBytes;
        }
        fs::create_directory(dir / "ports");
    }
    std::string Upgrader() const { return dir / "tql772-upgrader-cli"; }
    std::string OutDir(int com) const { return dir / ("out" + std::to_string(com)); }
    std::string File(std::size_t i) const { return dir / kFileNames[i]; }

    bool Delivered(int com) const {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!bench::ReceivedIntact(files[i], OutDir(com) + "/upload-" + std::to_string(i + 1) + ".bin"))
                return false;
        }
        return true;
    }
};

std::unique_ptr<peers::ChildProcess> StartUnit(const Rig& rig, int com, std::uint32_t bitRate) {
    fs::remove_all(rig.OutDir(com));  // nothing left from an earlier run
    fs::create_directories(rig.OutDir(com));
    auto sim = std::make_unique<peers::ChildProcess>(std::vector<std::string>{
        TQL772_SIM, "--ports-dir", rig.dir / "ports", "--com", std::to_string(com), "--out-dir", rig.OutDir(com),
        "--baud", std::to_string(bitRate), "--release", "R73", "--suffix", "24"});
    if (sim->WaitFor("READY").empty()) return nullptr;
    return sim;
}

void PrintTail(const std::string& path) {
    const auto text = peers::ReadFile(path);
    const std::size_t from = text.size() > 2000 ? text.size() - 2000 : 0;
    std::printf("--- %s (end) ---\n%s\n", path.c_str(),
                std::string(text.begin() + static_cast<long>(from), text.end()).c_str());
}

// One headless run against `units` simulated units at once.
Figures Upgrade(const Rig& rig, int units, std::uint32_t bitRate) {
    std::vector<std::unique_ptr<peers::ChildProcess>> sims;
    std::vector<std::string> args{rig.Upgrader(), "--device-type", "III", "--yes"};
    for (int com = 1; com <= units; ++com) {
        sims.push_back(StartUnit(rig, com, bitRate));
        if (!sims.back()) {
            std::printf("FAILED: the simulator on COM%d did not start\n", com);
            return {};
        }
        args.insert(args.end(), {"--port", "COM" + std::to_string(com)});
    }
    const std::string report = rig.dir / "report.txt";
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Figures f;
    bench::ChildUsage usage;
    const auto start = Clock::now();
    const auto status = bench::Reap(bench::Spawn(args, in, out, rig.dir.Path().string(), false),
                                    std::chrono::seconds(600 + rig.bytes * 30 / bitRate), usage);
    f.cpuSeconds = usage.cpuSeconds;
    f.contextSwitches = usage.contextSwitches;
    f.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(in);
    close(out);
    f.bytes = static_cast<double>(rig.bytes) * units;
    f.ok = status == 0;
    for (int com = 1; com <= units; ++com) {
        if (!rig.Delivered(com)) {
            std::printf("FAILED: COM%d did not receive the three files unchanged\n", com);
            f.ok = false;
        }
    }
    if (status != 0) std::printf("FAILED: the upgrader ended with %d\n", status.value_or(-1));
    if (!f.ok) {
        PrintTail(report);
        PrintTail(rig.dir / "log");
    }
    return f;
}

// sx -k sends the three files one after another, each to a fresh rx -c; their CPU added up.
Figures SendWithSx(const Rig& rig, std::uint32_t bitRate) {
    Figures f;
    f.ok = true;
    f.bytes = static_cast<double>(rig.bytes);
    for (std::size_t i = 0; i < rig.files.size(); ++i) {
        const std::string file = rig.File(i);
        const auto sent = bench::SendThroughRelay(
            bitRate,
            [&](const std::string&) {
                return std::vector<std::string>{"sx", "-k", "-q", file};
            },
            true, 1, rig.files[i]);
        if (!sent.ok) std::printf("FAILED: sx with %s: %s\n", kFileNames[i], sent.failure.c_str());
        f.ok = f.ok && sent.ok;
        f.cpuSeconds += sent.cpuSeconds;
        f.wallSeconds += sent.seconds;
    }
    return f;
}

// One upgrade by the session window (bench/upgrade-time); its CPU as it reports it, since the
// simulator it starts and reaps would count in its own.
Figures UpgradeInWindow(const Rig& rig, const Options& o) {
    std::string sizes;
    for (const std::size_t size : o.sizes) sizes += (sizes.empty() ? "" : ",") + std::to_string(size);
    const std::string report = rig.dir / "window.txt";
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bench::ChildUsage usage;
    const auto start = Clock::now();
    const auto status = bench::Reap(
        bench::Spawn({UPGRADE_TIME, std::to_string(o.bitRate), sizes}, in, out, rig.dir.Path().string(), false),
        std::chrono::seconds(600 + rig.bytes * 30 / o.bitRate), usage);
    close(in);
    close(out);
    Figures f;
    f.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.bytes = static_cast<double>(rig.bytes);
    const std::string text = peers::ReadFile<std::string>(report);
    const std::size_t at = text.find("process cpu: ");
    f.ok = status == 0 && at != std::string::npos &&
           std::sscanf(text.c_str() + at, "process cpu: %lf s, context switches: %ld", &f.cpuSeconds,
                       &f.contextSwitches) == 2;
    if (!f.ok) {
        std::printf("FAILED: the window's upgrade ended with %d\n", status.value_or(-1));
        PrintTail(report);
    }
    return f;
}

// The run of median CPU among `count` (all must succeed), with every run's CPU listed.
template <class Run>
Figures MedianRun(int count, Run run) {
    std::vector<Figures> all;
    std::string cpus;
    for (int i = 0; i < count; ++i) {
        all.push_back(run());
        if (!all.back().ok) return all.back();
        cpus += " " + std::to_string(all.back().cpuSeconds).substr(0, 5);
    }
    std::sort(all.begin(), all.end(), [](const Figures& a, const Figures& b) { return a.cpuSeconds < b.cpuSeconds; });
    Figures median = all[all.size() / 2];
    median.runs = cpus;
    return median;
}

const char* Verdict(bool met) {
    return met ? "met" : "NOT met";
}

double NetCpuPerMiB(const Figures& f, double startupCpu) {
    return (f.cpuSeconds - startupCpu) * kBytesPerMiB / f.bytes;
}

void PrintFigures(const std::string& title, const Figures& f, double startupCpu) {
    std::printf("%-13s wall %8.2f s  cpu %7.3f s  %7.3f s/MiB  (without start-up %7.3f s/MiB)\n", title.c_str(),
                f.wallSeconds, f.cpuSeconds, f.CpuPerMiB(), NetCpuPerMiB(f, startupCpu));
}

bool ParseSizes(const std::string& text, std::vector<std::size_t>& sizes) {
    std::istringstream in(text);
    std::vector<std::size_t> parsed;
    for (std::string item; std::getline(in, item, ',');) {
        const long value = std::strtol(item.c_str(), nullptr, 10);
        if (value <= 0) return false;
        parsed.push_back(static_cast<std::size_t>(value));
    }
    if (parsed.size() != std::size(kFileNames)) return false;
    sizes = parsed;
    return true;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--units")
            o.units = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
        else if (name == "--runs")
            o.runs = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
        else if (name == "--rate")
            o.bitRate = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (name == "--window")
            o.windowRuns = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
        else if (name != "--sizes" || !ParseSizes(argv[i + 1], o.sizes))
            return false;
    }
    return argc % 2 == 1 && o.units > 0 && o.runs > 0 && o.bitRate > 0 && o.windowRuns >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A receiver that ended early must not end the benchmark with it: the relay sees EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: headless-cpu [--units N] [--runs N] [--sizes DWL,FIRMWARE,PLUGIN] [--rate BIT/S] "
                     "[--window N]\n");
        return 2;
    }
    const Rig rig(options.sizes);
    std::printf(
        "Command-line upgrader's CPU (user+sys, whole upgrade: AT exchange and the sequence's waits included)\n"
        "against lrzsz sx -k (the three transfers only), lines paced to %u bit/s\n",
        options.bitRate);
    std::printf("sx wall: the relay's sending windows only; ours: from start to exit\n");
    std::printf("bytes sent per unit: %zu (%zu + %zu + %zu)\n", rig.bytes, options.sizes[0], options.sizes[1],
                options.sizes[2]);
    std::fflush(stdout);
    const double startupCpu = bench::StartupCpu({rig.Upgrader(), "--version"}, rig.dir.Path().string());
    const double helloCpu = bench::StartupCpu({QT_CORE_HELLO}, rig.dir.Path().string());
    // sx given no receiver ends at once; it starts once per file.
    const double sxStartupCpu = 3 * bench::StartupCpu({"sx", "-k", "-q", rig.File(0)}, rig.dir.Path().string());
    const Figures one = MedianRun(options.runs, [&] { return Upgrade(rig, 1, options.bitRate); });
    const Figures sx = MedianRun(options.runs, [&] { return SendWithSx(rig, options.bitRate); });
    if (!one.ok || !sx.ok) return 1;
    std::printf("medians of %d runs; cpu per run, one unit:%s; sx:%s\n", options.runs, one.runs.c_str(),
                sx.runs.c_str());
    std::printf("start-up cpu: upgrader --version %.1f ms, sx three starts %.1f ms\n", startupCpu * 1e3,
                sxStartupCpu * 1e3);
    const double startupRatio = startupCpu / helloCpu;
    std::printf("start-up cpu against a Qt Core hello (%.1f ms): %.2f x (goal <= %.2f: %s)\n", helloCpu * 1e3,
                startupRatio, kStartupGoal, Verdict(startupRatio <= kStartupGoal));
    std::printf("wake-ups (context switches) per block, one unit: %.2f (%ld over %zu blocks)\n",
                static_cast<double>(one.contextSwitches) / static_cast<double>(rig.blocks), one.contextSwitches,
                rig.blocks);
    PrintFigures("one unit", one, startupCpu);
    PrintFigures("sx -k", sx, sxStartupCpu);
    const double cpuRatio = one.CpuPerMiB() / sx.CpuPerMiB();
    const double netRatio = NetCpuPerMiB(one, startupCpu) / NetCpuPerMiB(sx, sxStartupCpu);
    std::printf("cpu ours/sx per MiB: %.2f x (goal <= %.2f: %s); without start-up %.2f x (goal <= %.2f: %s)\n",
                cpuRatio, kCpuGoal, Verdict(cpuRatio <= kCpuGoal), netRatio, kNetCpuGoal,
                Verdict(netRatio <= kNetCpuGoal));
    std::fflush(stdout);
    if (options.windowRuns > 0) {
        const Figures window = MedianRun(options.windowRuns, [&] { return UpgradeInWindow(rig, options); });
        if (!window.ok) return 1;
        std::printf("window cpu per run:%s\n", window.runs.c_str());
        std::printf("wake-ups (context switches) per block, window: %.2f\n",
                    static_cast<double>(window.contextSwitches) / static_cast<double>(rig.blocks));
        PrintFigures("window", window, startupCpu);
        const double windowRatio = window.CpuPerMiB() / sx.CpuPerMiB();
        std::printf("cpu window/sx per MiB: %.2f x (goal <= %.2f: %s); window/command line %.2f x\n", windowRatio,
                    kWindowGoal, Verdict(windowRatio <= kWindowGoal), window.CpuPerMiB() / one.CpuPerMiB());
        std::fflush(stdout);
    }
    const Figures many = Upgrade(rig, options.units, options.bitRate);
    if (!many.ok) return 1;
    const std::string title = std::to_string(options.units) + (options.units == 1 ? " unit" : " units");
    PrintFigures(title, many, startupCpu);
    const double wallRatio = many.wallSeconds / one.wallSeconds;
    std::printf("wall %s/one unit: %.3f x (goal <= %.2f: %s)\n", title.c_str(), wallRatio, kWallGoal,
                Verdict(wallRatio <= kWallGoal));
    return 0;
}
