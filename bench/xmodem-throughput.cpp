// XModem-1K/CRC upload throughput: this program's transmitter ("ours", run as the child
// xmodem-send) against lrzsz's `sx -k`, both sending to lrzsz's `rx -c`, alternating, over
//  (a) a bare pseudo-terminal (the relay copies at once),
//  (b) a line paced to 19200 bit/s,
//  (c) a line paced to 115200 bit/s.
// The time is taken at the relay, from the start of the first byte the sender puts on the line
// to the end of its EOT at the receiver, so neither the start-up of the processes nor rx's own
// pause before it acknowledges the EOT (about 1 s, the same for both senders; printed apart)
// counts. CPU is the sender process's user + system time (wait4), also shown without what
// the process takes to start and end on its own. Every received copy is checked byte for byte. Prints each run, then
// medians and ours/sx ratios.
//
// Usage: xmodem-throughput [--runs N] [--bare BYTES] [--slow BYTES] [--fast BYTES]
//   (a size of 0 leaves that case out)

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "SenderRuns.h"
#include "peers/TempDir.h"

namespace {

namespace fs = std::filesystem;
using bench::Median;
using bench::RelayedSend;
using peers::TempDir;

constexpr int kCom = 7;
constexpr double kBytesPerMiB = 1024.0 * 1024.0;

struct Options {
    int runs = 5;
    std::size_t bareBytes = 1024 * 1024;
    std::size_t slowBytes = 96 * 1024;
    std::size_t fastBytes = 256 * 1024;
};

struct Case {
    const char* title;
    std::uint32_t bitRate;  // 0: unpaced
    std::size_t bytes;
};

std::string SenderExecutable() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "xmodem-send").string();
}

std::vector<std::string> SenderCommand(bool ours, const std::string& portsDir, const std::string& file) {
    if (ours) return {SenderExecutable(), portsDir, std::to_string(kCom), file};
    return {"sx", "-k", "-q", file};
}

struct SenderFigures {
    std::vector<double> rates;
    std::vector<double> cpuPerMiB;
    double startupCpu = 0;  // seconds a start and exit without a transfer cost
    int failures = 0;
};

// The CPU seconds a sender spends starting and ending without sending (median of a few): ours
// given a port that does not exist, sx given no receiver (end of input at once).
double StartupCpu(bool ours, const std::string& file) {
    TempDir dir;
    return bench::StartupCpu(SenderCommand(ours, dir / "no-ports", file), dir.Path());
}

RelayedSend RunOnce(const Case& c, bool ours, const std::string& file, const std::vector<std::uint8_t>& sent) {
    return bench::SendThroughRelay(
        c.bitRate, [&](const std::string& portsDir) { return SenderCommand(ours, portsDir, file); }, !ours, kCom, sent);
}

// Efficiency in percent of the line's byte rate (bit rate / 10), or -1 unpaced.
double Efficiency(double rate, std::uint32_t bitRate) {
    return bitRate == 0 ? -1 : 100.0 * rate / (bitRate / 10.0);
}

void PrintRun(int run, const char* who, const Case& c, const RelayedSend& r) {
    if (!r.ok) {
        std::printf("  %2d  %-4s  FAILED: %s\n", run, who, r.failure.c_str());
        return;
    }
    const double rate = static_cast<double>(c.bytes) / r.seconds;
    const double eff = Efficiency(rate, c.bitRate);
    std::printf("  %2d  %-4s  %9.3f s  %10.0f B/s  %8s  %9.4f  %9.3f s\n", run, who, r.seconds, rate,
                eff < 0 ? "-" : (std::to_string(eff).substr(0, 6) + " %").c_str(),
                r.cpuSeconds * kBytesPerMiB / static_cast<double>(c.bytes), r.eotReplySeconds);
    std::fflush(stdout);
}

void Record(SenderFigures& f, const Case& c, const RelayedSend& r) {
    if (!r.ok) {
        ++f.failures;
        return;
    }
    f.rates.push_back(static_cast<double>(c.bytes) / r.seconds);
    f.cpuPerMiB.push_back(r.cpuSeconds * kBytesPerMiB / static_cast<double>(c.bytes));
}

void PrintSummary(const Case& c, const SenderFigures& ours, const SenderFigures& sx) {
    const double ourRate = Median(ours.rates);
    const double sxRate = Median(sx.rates);
    const double ourCpu = Median(ours.cpuPerMiB);
    const double sxCpu = Median(sx.cpuPerMiB);
    std::printf("  median ours %10.0f B/s", ourRate);
    if (c.bitRate != 0) std::printf(" (%.2f %%)", Efficiency(ourRate, c.bitRate));
    std::printf(", cpu %.4f s/MiB\n", ourCpu);
    std::printf("  median sx   %10.0f B/s", sxRate);
    if (c.bitRate != 0) std::printf(" (%.2f %%)", Efficiency(sxRate, c.bitRate));
    std::printf(", cpu %.4f s/MiB\n", sxCpu);
    const double mib = static_cast<double>(c.bytes) / kBytesPerMiB;
    const double ourNet = ourCpu - ours.startupCpu / mib;
    const double sxNet = sxCpu - sx.startupCpu / mib;
    std::printf("  cpu without start-up (ours %.1f ms, sx %.1f ms): ours %.4f s/MiB, sx %.4f s/MiB, ours/sx %.2f x\n",
                ours.startupCpu * 1e3, sx.startupCpu * 1e3, ourNet, sxNet, sxNet > 0 ? ourNet / sxNet : 0.0);
    std::printf("  ours/sx: throughput %.3f x", sxRate > 0 ? ourRate / sxRate : 0.0);
    if (c.bitRate != 0)
        std::printf(", efficiency %+.2f points", Efficiency(ourRate, c.bitRate) - Efficiency(sxRate, c.bitRate));
    std::printf(", cpu %.2f x", sxCpu > 0 ? ourCpu / sxCpu : 0.0);
    std::printf("   failures: ours %d, sx %d\n\n", ours.failures, sx.failures);
}

bool RunCase(const Case& c, int runs, const TempDir& files) {
    const auto sent = peers::PatternBytes(c.bytes, static_cast<std::uint32_t>(c.bytes));
    const std::string file = files.Write("firmware-" + std::to_string(c.bytes) + ".bin", sent);
    std::printf("%s, %zu bytes, %d runs each, alternating\n", c.title, c.bytes, runs);
    std::printf("  run sender    window      throughput  efficiency  cpu s/MiB  rx EOT->ACK\n");
    SenderFigures ours;
    SenderFigures sx;
    ours.startupCpu = StartupCpu(true, file);
    sx.startupCpu = StartupCpu(false, file);
    for (int run = 1; run <= runs; ++run) {
        // Who goes first alternates too, so neither always meets the other's leftovers.
        for (const bool oursNow : {run % 2 == 1, run % 2 == 0}) {
            const RelayedSend r = RunOnce(c, oursNow, file, sent);
            PrintRun(run, oursNow ? "ours" : "sx", c, r);
            Record(oursNow ? ours : sx, c, r);
        }
    }
    PrintSummary(c, ours, sx);
    return ours.failures == 0 && sx.failures == 0;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (value < 0) return false;
        if (name == "--runs")
            o.runs = static_cast<int>(value);
        else if (name == "--bare")
            o.bareBytes = static_cast<std::size_t>(value);
        else if (name == "--slow")
            o.slowBytes = static_cast<std::size_t>(value);
        else if (name == "--fast")
            o.fastBytes = static_cast<std::size_t>(value);
        else
            return false;
    }
    return argc % 2 == 1 && o.runs > 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A receiver that ended early must not end the benchmark with it: the relay sees EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: xmodem-throughput [--runs N] [--bare BYTES] [--slow BYTES] [--fast BYTES]\n");
        return 2;
    }
    std::printf("XModem-1K/CRC upload to lrzsz rx -c: ours (xmodem-send) vs lrzsz sx -k\n");
    std::printf("%u cores, load average %s at the start\n", std::thread::hardware_concurrency(), LoadAverage().c_str());
    std::printf(
        "window: at the relay, from the start of the sender's first byte to the end of its EOT at\n"
        "the receiver; efficiency = throughput / (bit rate / 10); cpu = sender user+sys per MiB\n"
        "sent, process start-up included (each summary also gives it without); rx EOT->ACK: rx's\n"
        "pause before its last ACK, not in the window\n\n");
    const Case cases[] = {
        {"(a) bare pseudo-terminal", 0, options.bareBytes},
        {"(b) line paced to 19200 bit/s", 19200, options.slowBytes},
        {"(c) line paced to 115200 bit/s", 115200, options.fastBytes},
    };
    TempDir files;
    bool allOk = true;
    for (const Case& c : cases) {
        if (c.bytes > 0) allOk = RunCase(c, options.runs, files) && allOk;
    }
    std::printf("load average %s at the end\n", LoadAverage().c_str());
    return allOk ? 0 : 1;
}
