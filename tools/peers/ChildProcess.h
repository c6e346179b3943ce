#pragma once

// Spawn, WaitForChild, WaitExit, ChildProcess: child processes for tests and benchmarks.
//
// Start one, read its report lines, stop it, never wait forever. A process that does not end
// in time is killed and reported as failed (-1). Used to run the TQL-772 simulator
// (tools/tql772-sim) and lrzsz beside the code under test.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" char** environ;

namespace peers {

inline constexpr auto kPatience = std::chrono::seconds(20);  // only a broken run waits this long
using SteadyClock = std::chrono::steady_clock;

// Starts `args` (the program first, looked up on PATH); -1 when it could not be started.
inline pid_t Spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions = nullptr,
                   const posix_spawnattr_t* attributes = nullptr) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, attributes, argv.data(), environ) != 0) return -1;
    return pid;
}

// Waits at most `limit` for a child to end: its exit code (128 + signal when a signal ended
// it), and `pid` becomes -1; nothing when it still runs (or there is no child).
inline std::optional<int> WaitForChild(pid_t& pid, std::chrono::milliseconds limit) {
    if (pid <= 0) return std::nullopt;
    const auto end = SteadyClock::now() + limit;
    do {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (SteadyClock::now() < end);
    return std::nullopt;
}

// Waits for a child; kills it if it has not ended within `patience`. Returns its exit code, -1
// when it was killed.
inline int WaitExit(pid_t pid, std::chrono::milliseconds patience = kPatience) {
    const pid_t child = pid;
    if (const auto code = WaitForChild(pid, patience)) return *code;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::fprintf(stderr, "process %d did not end and was killed\n", static_cast<int>(child));
    return -1;
}

// A child process whose report lines (its standard output) the test reads.
class ChildProcess {
public:
    // `args` begins with the program to run.
    explicit ChildProcess(std::vector<std::string> args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        pid_ = Spawn(args, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        report_ = fds[0];
    }
    ~ChildProcess() {
        if (pid_ > 0) Stop();
        ::close(report_);
    }

    // The next report line that begins with the prefix; empty when none came.
    std::string WaitFor(const std::string& prefix) {
        const auto giveUp = SteadyClock::now() + kPatience;
        for (;;) {
            for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (line.rfind(prefix, 0) == 0) return line;
            }
            pollfd fd{report_, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - SteadyClock::now()).count();
            if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) return {};
            char chunk[512];
            const ssize_t got = ::read(report_, chunk, sizeof chunk);
            if (got <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(got));
            output_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Everything the process has written so far, without waiting; for tests that must keep an
    // event loop running meanwhile.
    const std::string& Output() {
        for (pollfd fd{report_, POLLIN, 0}; ::poll(&fd, 1, 0) > 0;) {
            char chunk[512];
            const ssize_t got = ::read(report_, chunk, sizeof chunk);
            if (got <= 0) break;
            output_.append(chunk, static_cast<std::size_t>(got));
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
        return output_;
    }

    // Asks the process to end (SIGTERM unless `signal` says otherwise) and waits for it.
    int Stop(int signal = SIGTERM) {
        ::kill(pid_, signal);
        return Exit();
    }
    // Ends the process at once, as a crash would: no handler, no clean-up of its own.
    int Kill() {
        ::kill(pid_, SIGKILL);
        return Exit();
    }
    int Exit() {
        const int code = WaitExit(pid_);
        pid_ = -1;
        return code;
    }

private:
    pid_t pid_ = -1;
    int report_ = -1;
    std::string buffer_;  // not yet matched by WaitFor
    std::string output_;  // all of it
};

}  // namespace peers
