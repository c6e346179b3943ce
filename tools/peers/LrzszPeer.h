#pragma once

// LrzszReceiver, RunCommand: lrzsz's rx as a peer, and shell commands with a time limit.
//
// lrzsz's `rx` as an independent XModem receiver behind a pseudo-terminal. socat makes the
// pseudo-terminal, links it where the port looks for COM<n>, and relays it to rx over pipes:
// rx on a terminal would flush it on exit and could throw away its own last ACK.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace peers {

class LrzszReceiver {
public:
    // Starts `rx -c -b <output> <extraArgs>` behind a pseudo-terminal linked at `link`.
    LrzszReceiver(const std::string& link, const std::string& output, const std::string& extraArgs = "");
    ~LrzszReceiver();
    LrzszReceiver(const LrzszReceiver&) = delete;
    LrzszReceiver& operator=(const LrzszReceiver&) = delete;

    // Waits until the link to the pseudo-terminal exists.
    bool WaitForLink(std::chrono::milliseconds limit) const;
    // Waits until socat (and so rx) has ended; its exit status, or nothing after `limit`.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit);
    // Ends the receiver at once, as a pulled cable would.
    void Kill();

private:
    std::string link_;
    pid_t pid_ = -1;
};

// Runs `command` (through /bin/sh) and waits at most `limit` for it; its exit status.
std::optional<int> RunCommand(const std::string& command, std::chrono::milliseconds limit);

}  // namespace peers
