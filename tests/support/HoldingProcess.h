#pragma once

// HoldingProcess: another program that holds a device open, as a terminal program or
// ModemManager would: a `sleep` whose standard input is the device, optionally with the device's
// advisory lock taken (so that our exclusive open is refused as busy).

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "peers/ChildProcess.h"
#include "support/PortTestSupport.h"

namespace testsupport {

class HoldingProcess {
public:
    // `program` is `sleep` or a link to it, whose name the kernel then gives the process.
    HoldingProcess(const std::string& devicePath, bool takeLock, const std::string& program = "sleep") {
        const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        // The lock belongs to the open file, which the child shares once we have let go of it.
        if (!takeLock || ::flock(fd, LOCK_EX | LOCK_NB) == 0) Hold(fd, program);
        ::close(fd);
    }
    // Holds a descriptor that no path opens again, such as a pseudo-terminal's master side; the
    // caller keeps its own.
    explicit HoldingProcess(int fd) { Hold(fd, "sleep"); }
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
    void Hold(int fd, const std::string& program) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, STDIN_FILENO);
        pid_ = peers::Spawn({program, "120"}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        // The spawn returns while the child is still inside exec, before the kernel names it:
        // a test looking for the program must not see it under our own name. The kernel keeps
        // 15 bytes of the name.
        const std::string name = std::filesystem::path(program).filename().string().substr(0, 15) + "\n";
        if (pid_ > 0) PollUntil([this, &name] { return CommandName() == name; });
    }
    std::string CommandName() const {
        std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
        return std::string(std::istreambuf_iterator<char>(comm), {});
    }

    pid_t pid_ = -1;
};

}  // namespace testsupport
