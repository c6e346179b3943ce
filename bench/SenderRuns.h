#pragma once

// Spawn, Reap, ChildUsage, Median, StartupCpu, ReceivedIntact, SendThroughRelay: child processes timed by
// their own CPU (wait4), and one upload to lrzsz's `rx -c` through a paced relay, for the
// benchmarks that compare a sender of ours with lrzsz's `sx -k`.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Starts `args` in `dir` with its standard input and output on `in` and `out` (-1: inherited)
// and its diagnostics appended to `dir`/log; in real time where the system allows it (as root)
// when `realTime`. -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& args, int in, int out, const std::string& dir, bool realTime);

// What a child cost: its CPU time, user + system, and how often it gave up or lost the processor
// (voluntary and involuntary context switches of all its threads: its wake-ups, near enough).
struct ChildUsage {
    double cpuSeconds = 0;
    long contextSwitches = 0;
};

// Waits for `pid` at most `limit` (then kills it); its exit status (or nullopt) and what it cost.
std::optional<int> Reap(pid_t pid, std::chrono::seconds limit, ChildUsage& usage);
std::optional<int> Reap(pid_t pid, std::chrono::seconds limit, double& cpuSeconds);

double Median(std::vector<double> values);

// The CPU seconds `command` spends starting and ending with nothing to do (median of a few
// runs in `dir`, its input and output on /dev/null).
double StartupCpu(const std::vector<std::string>& command, const std::string& dir);

// A stored upload holds the file, then fewer than 1024 bytes of SUB padding.
bool ReceivedIntact(const std::vector<std::uint8_t>& sent, const std::string& path);

struct RelayedSend {
    bool ok = false;
    double seconds = 0;          // the relay's sending window
    double eotReplySeconds = 0;  // rx's pause before its last ACK
    double cpuSeconds = 0;       // the sender's
    std::string failure;
};

// The sender's command line, given the folder where the line is linked as COM<com>.
using SenderCommand = std::function<std::vector<std::string>(const std::string& portsDir)>;

// Sends `sent` (the content of the file the command sends) to `rx -c` through a relay paced to
// `bitRate` (0: unpaced). A sender `onLine` has the line as its standard input and output;
// otherwise it opens COM<com> in the ports folder it is given.
RelayedSend SendThroughRelay(std::uint32_t bitRate, const SenderCommand& command, bool onLine, int com,
                             const std::vector<std::uint8_t>& sent);

}  // namespace bench
