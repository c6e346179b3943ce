#include "peers/LrzszPeer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "peers/ChildProcess.h"

namespace peers {

namespace {

// Starts `args` in the folder `workDir` (the caller's when empty).
pid_t SpawnIn(const std::vector<std::string>& args, const std::string& workDir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    const pid_t pid = Spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// socat passes SIGTERM on to the rx it started; SIGKILL only if it does not end.
void KillChild(pid_t& pid) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    if (!WaitForChild(pid, std::chrono::milliseconds(2000))) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

}  // namespace

LrzszReceiver::LrzszReceiver(const std::string& link, const std::string& output, const std::string& extraArgs)
    : link_(link) {
    // rx refuses names with a folder in them, so it runs in the output's folder.
    const std::filesystem::path out(output);
    pid_ = SpawnIn({"socat", "PTY,link=" + link + ",raw,echo=0,wait-slave",
                    "EXEC:rx -q -c -b " + extraArgs + " " + out.filename().string() + ",pipes"},
                   out.parent_path().string());
}

LrzszReceiver::~LrzszReceiver() {
    KillChild(pid_);
}

bool LrzszReceiver::WaitForLink(std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(link_)) {
        if (pid_ <= 0 || std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::optional<int> LrzszReceiver::WaitForExit(std::chrono::milliseconds limit) {
    return WaitForChild(pid_, limit);
}

void LrzszReceiver::Kill() {
    KillChild(pid_);
}

std::optional<int> RunCommand(const std::string& command, std::chrono::milliseconds limit) {
    pid_t pid = Spawn({"/bin/sh", "-c", command});
    const std::optional<int> status = WaitForChild(pid, limit);
    KillChild(pid);
    return status;
}

}  // namespace peers
