/*
 * Runs gpgv as a child process with its standard output on a pipe, and gathers what it writes
 * there together with its exit status. The parent closes its copy of the write end before it
 * reads, since otherwise the end of the output would never come. It reads to that end before it
 * waits for the child, because a child blocked on a full pipe would never exit. The temporary home
 * lives until RunGpgv returns, so it is removed only after a started gpgv has been waited for.
 */
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/SignatureVerifier.h"

extern char** environ;

namespace platform {
namespace {

// gpgv's home folder: made empty for the run and removed after it.
class TEmptyHome {
public:
    TEmptyHome() {
        const char* tmp = std::getenv("TMPDIR");
        // A TMPDIR that is unset, empty or relative gives way to /tmp, so the home passed to gpgv
        // is an absolute path.
        std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/tql772-gpgv-XXXXXX";
        // mkdtemp replaces the six X in place and creates the folder for this user alone. On
        // failure path_ stays empty, which both the destructor and Path test.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TEmptyHome() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TEmptyHome(const TEmptyHome&) = delete;
    TEmptyHome& operator=(const TEmptyHome&) = delete;

    // "/nonexistent" when no folder could be made: gpgv then finds no configuration either.
    std::string Path() const { return path_.empty() ? std::string("/nonexistent") : path_; }

private:
    std::string path_;
};

std::vector<std::string> Arguments(const std::string& home, const std::vector<std::string>& keyrings,
                                   const std::string& signature, const std::string& data) {
    std::vector<std::string> args{kGpgvProgram, "--homedir", home, "--status-fd", "1"};
    for (const std::string& keyring : keyrings) {
        args.push_back("--keyring");
        args.push_back(keyring);
    }
    // The "--" ends the options, so a signature path that begins with a dash is still read as a
    // file name.
    args.insert(args.end(), {"--", signature, data});
    return args;
}

std::string ReadToEnd(int fd) {
    std::string text;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TGpgvRun RunGpgv(const std::vector<std::string>& keyrings, const std::string& signature, const std::string& data) {
    TGpgvRun run;
    const TEmptyHome home;
    std::vector<std::string> args = Arguments(home.Path(), keyrings, signature, data);
    std::vector<char*> argv;
    // These pointers borrow the buffers of args, which must not change or go away before the spawn
    // call returns.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::array<int, 2> pipeFds{};
    // Close-on-exec keeps both original ends out of gpgv; the copy that dup2 makes as descriptor
    // 1, the one named by --status-fd, stays open there.
    if (pipe2(pipeFds.data(), O_CLOEXEC) != 0) {
        run.error = errno;
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, kGpgvProgram, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        // posix_spawnp returns the error number itself, so errno is not consulted here.
        run.error = spawned;
        return run;
    }
    run.started = true;
    run.status = ReadToEnd(pipeFds[0]);
    ::close(pipeFds[0]);
    run.exitStatus = WaitFor(pid);
    return run;
}

}  // namespace platform
