#pragma once

// HoldingProcess: another program that holds a device open, as a terminal program or
// ModemManager would: a `sleep` whose standard input is the device, optionally with the device's
// advisory lock taken (so that our exclusive open is refused as busy).

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include "peers/ChildProcess.h"
#include "support/PortTestSupport.h"

namespace testsupport {

class HoldingProcess {
public:
    HoldingProcess(const std::string& devicePath, bool takeLock) {
        const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        // The lock belongs to the open file, which the child shares once we have let go of it.
        if (!takeLock || ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, fd, STDIN_FILENO);
            pid_ = peers::Spawn({"sleep", "120"}, &actions);
            posix_spawn_file_actions_destroy(&actions);
        }
        ::close(fd);
        // The spawn returns while the child is still inside exec, before the kernel names it:
        // a test looking for "sleep" must not see it under our own name.
        if (pid_ > 0) PollUntil([this] { return CommandName() == "sleep\n"; });
    }
    ~HoldingProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        peers::WaitExit(pid_);
    }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    // The child's process id; -1 when it could not be started.
    pid_t Pid() const { return pid_; }

private:
    std::string CommandName() const {
        std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
        return std::string(std::istreambuf_iterator<char>(comm), {});
    }

    pid_t pid_ = -1;
};

}  // namespace testsupport
