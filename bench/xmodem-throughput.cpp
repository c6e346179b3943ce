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

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PacedRelay.h"
#include "peers/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using peers::ReadFile;
using peers::TempDir;

constexpr int kCom = 7;
constexpr int kRealTimePriority = 10;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kEot = 0x04;
constexpr std::uint8_t kSub = 0x1A;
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

struct RunResult {
    bool ok = false;
    double seconds = 0;
    double eotReplySeconds = 0;
    double cpuSeconds = 0;
    std::string failure;
};

std::string SenderExecutable() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "xmodem-send").string();
}

// Starts `args` in `dir` with its standard input and output on `in` and `out` (-1: inherited)
// and its diagnostics appended to `dir`/log. The receiver stands for the device and runs in
// real time where the system allows it (as root), like the relay.
pid_t Spawn(const std::vector<std::string>& args, int in, int out, const std::string& dir, bool realTime) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "log", O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (realTime) {
        sched_param param{};
        param.sched_priority = kRealTimePriority;
        posix_spawnattr_setschedpolicy(&attributes, SCHED_FIFO);
        posix_spawnattr_setschedparam(&attributes, &param);
        flags |= POSIX_SPAWN_SETSCHEDULER;
    }
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    if (failed == EPERM && realTime) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed != 0 ? -1 : pid;
}

// Waits for `pid` at most `limit` (then kills it); its exit status (or nullopt) and CPU time.
std::optional<int> Reap(pid_t pid, std::chrono::seconds limit, double& cpuSeconds) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    rusage usage{};
    pid_t done = 0;
    while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (done != pid || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

// rx -c keeps the padding of the last block: the file plus fewer than 1024 SUB bytes.
bool ReceivedIntact(const std::vector<std::uint8_t>& sent, const std::string& path) {
    const auto got = ReadFile(path);
    if (got.size() < sent.size() || got.size() - sent.size() >= 1024) return false;
    return std::equal(sent.begin(), sent.end(), got.begin()) &&
           std::all_of(got.begin() + static_cast<std::ptrdiff_t>(sent.size()), got.end(),
                       [](std::uint8_t b) { return b == kSub; });
}

std::vector<std::string> SenderCommand(bool ours, const std::string& portsDir, const std::string& file) {
    if (ours) return {SenderExecutable(), portsDir, std::to_string(kCom), file};
    return {"sx", "-k", "-q", file};
}

RunResult RunOnce(const Case& c, bool ours, const std::string& file, const std::vector<std::uint8_t>& sent) {
    TempDir dir;
    const std::string portsDir = dir / "ports";
    fs::create_directory(portsDir);
    bench::PacedRelay relay(c.bitRate);
    fs::create_symlink(relay.HostPath(), portsDir + "/COM" + std::to_string(kCom));
    const int host = open(relay.HostPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const std::chrono::seconds limit(30 + (c.bitRate == 0 ? 0 : 3 * c.bytes * 10 / c.bitRate));

    RunResult result;
    // The sender starts first: it must not miss the receiver's first 'C'.
    const pid_t sender =
        Spawn(SenderCommand(ours, portsDir, file), ours ? -1 : host, ours ? -1 : host, dir.Path(), false);
    close(host);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const pid_t receiver =
        Spawn({"rx", "-q", "-c", "-b", "received"}, relay.ReceiverInput(), relay.ReceiverOutput(), dir.Path(), true);
    relay.Start();
    double receiverCpu = 0;
    const auto sendStatus = Reap(sender, limit, result.cpuSeconds);
    const auto receiveStatus = Reap(receiver, std::chrono::seconds(15), receiverCpu);
    relay.Finish();
    result.seconds = relay.SendingSeconds();
    result.eotReplySeconds = relay.FinalReplySeconds();
    if (sender < 0 || sendStatus != 0) {
        result.failure = "sender failed";
    } else if (receiver < 0 || receiveStatus != 0) {
        result.failure = "rx failed";
    } else if (!ReceivedIntact(sent, dir / "received")) {
        result.failure = "received copy differs";
    } else if (relay.LastSenderByte() != kEot || relay.LastReceiverByte() != kAck || result.seconds <= 0) {
        result.failure = "the line did not end with EOT and its ACK";
    } else {
        result.ok = true;
    }
    if (!result.ok) {
        const auto log = ReadFile(dir / "log");
        result.failure += "; their diagnostics: " + std::string(log.begin(), log.end());
    }
    return result;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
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
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    std::vector<double> samples;
    for (int i = 0; i < 5; ++i) {
        double cpu = 0;
        Reap(Spawn(SenderCommand(ours, dir / "no-ports", file), nothing, nothing, dir.Path(), false),
             std::chrono::seconds(10), cpu);
        samples.push_back(cpu);
    }
    close(nothing);
    return Median(samples);
}

// Efficiency in percent of the line's byte rate (bit rate / 10), or -1 unpaced.
double Efficiency(double rate, std::uint32_t bitRate) {
    return bitRate == 0 ? -1 : 100.0 * rate / (bitRate / 10.0);
}

void PrintRun(int run, const char* who, const Case& c, const RunResult& r) {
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

void Record(SenderFigures& f, const Case& c, const RunResult& r) {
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
            const RunResult r = RunOnce(c, oursNow, file, sent);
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
