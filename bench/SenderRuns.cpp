/*
 * Starts child processes, measures what they cost, and uses both to judge one upload through a
 * paced relay. A send runs in its own temporary folder: the sender and `rx` are spawned on the two
 * ends of the relay, reaped in that order, and only then are the relay's figures read. The run
 * counts as good when both exit with 0, the stored file matches and the line closed with the
 * expected bytes.
 */
#include "SenderRuns.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

#include "PacedRelay.h"
#include "peers/TempDir.h"

extern char** environ;

namespace bench {

namespace {

namespace fs = std::filesystem;
using peers::ReadFile;
using peers::TempDir;

constexpr int kRealTimePriority = 10;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kEot = 0x04;
constexpr std::uint8_t kSub = 0x1A;

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

pid_t Spawn(const std::vector<std::string>& args, int in, int out, const std::string& dir, bool realTime) {
    std::vector<char*> argv;
    // The pointers refer into `args`, which must stay unchanged until the spawn calls are done.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added, so the relative name "log" below opens inside `dir`.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // The duplicate loses the close-on-exec flag, so a child keeps a relay descriptor only as its
    // standard input or output.
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "log", O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // SIGPIPE gets its default action back in the child, even if this process ignores it.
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
    // posix_spawnp returns the error number itself. Without the right to real-time scheduling the
    // child is started again as an ordinary process.
    if (failed == EPERM && realTime) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed != 0 ? -1 : pid;
}

std::optional<int> Reap(pid_t pid, std::chrono::seconds limit, double& cpuSeconds) {
    ChildUsage usage;
    const auto status = Reap(pid, limit, usage);
    cpuSeconds = usage.cpuSeconds;
    return status;
}

std::optional<int> Reap(pid_t pid, std::chrono::seconds limit, ChildUsage& cost) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    rusage usage{};
    pid_t done = 0;
    // With WNOHANG, wait4 returns 0 while the child is still running, and its usage arrives
    // together with its exit.
    while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            // `cost` is left untouched on a timeout, so the overload above reports 0 CPU seconds.
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    cost.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    cost.contextSwitches = usage.ru_nvcsw + usage.ru_nivcsw;
    // A child ended by a signal has no exit status and gives nullopt too.
    if (done != pid || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    // An even count averages the middle pair: 1, 2, 3, 4 gives 2.5.
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double StartupCpu(const std::vector<std::string>& command, const std::string& dir) {
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    std::vector<double> samples;
    for (int i = 0; i < 5; ++i) {
        double cpu = 0;
        Reap(Spawn(command, nothing, nothing, dir, false), std::chrono::seconds(10), cpu);
        samples.push_back(cpu);
    }
    close(nothing);
    return Median(samples);
}

bool ReceivedIntact(const std::vector<std::uint8_t>& sent, const std::string& path) {
    const auto got = ReadFile(path);
    // The size test comes first so that the subtraction cannot wrap and the comparison stays
    // within `got`. For 1000 bytes sent, 1024 received leaves 24 bytes that must all be SUB.
    if (got.size() < sent.size() || got.size() - sent.size() >= 1024) return false;
    return std::equal(sent.begin(), sent.end(), got.begin()) &&
           std::all_of(got.begin() + static_cast<std::ptrdiff_t>(sent.size()), got.end(),
                       [](std::uint8_t b) { return b == kSub; });
}

RelayedSend SendThroughRelay(std::uint32_t bitRate, const SenderCommand& command, bool onLine, int com,
                             const std::vector<std::uint8_t>& sent) {
    TempDir dir;
    const std::string portsDir = dir / "ports";
    fs::create_directory(portsDir);
    PacedRelay relay(bitRate);
    fs::create_symlink(relay.HostPath(), portsDir + "/COM" + std::to_string(com));
    // A sender on the line gets it as its standard input and output; one that opens the port
    // itself must find nobody else holding it.
    const int host = onLine ? open(relay.HostPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    // Three times the ideal line time at 10 bits a byte, plus 30 s: 115200 bytes at 115200 bit/s
    // take 10 s, so the limit is 60 s.
    const std::chrono::seconds limit(30 + (bitRate == 0 ? 0 : 3 * sent.size() * 10 / bitRate));

    RelayedSend result;
    // The sender starts first: it must not miss the receiver's first 'C'.
    const pid_t sender = Spawn(command(portsDir), host, host, dir.Path(), false);
    // A copy kept here would hold the host side open after the sender has exited.
    if (host >= 0) close(host);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The receiver must be spawned before Start(), which closes the relay's copies of these
    // descriptors.
    const pid_t receiver =
        Spawn({"rx", "-q", "-c", "-b", "received"}, relay.ReceiverInput(), relay.ReceiverOutput(), dir.Path(), true);
    relay.Start();
    double receiverCpu = 0;
    const auto sendStatus = Reap(sender, limit, result.cpuSeconds);
    const auto receiveStatus = Reap(receiver, std::chrono::seconds(15), receiverCpu);
    // Finish() waits for the receiver's output to close, so the receiver is reaped, or killed at
    // its limit, beforehand.
    relay.Finish();
    result.seconds = relay.SendingSeconds();
    result.eotReplySeconds = relay.FinalReplySeconds();
    // The first cause found is the one reported. An empty status differs from 0, so a timeout or a
    // signal counts as a failure here.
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

}  // namespace bench
