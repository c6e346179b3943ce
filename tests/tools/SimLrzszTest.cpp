// The real simulator on its pseudo-terminal, fed by lrzsz's sx as an independent XModem-1K sender.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "peers/ChildProcess.h"
#include "peers/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

constexpr auto kPatience = peers::kPatience;
using peers::PatternBytes;
using peers::ReadFile;
using peers::TempDir;
using peers::WaitExit;

// The simulator as a child process whose report lines the test reads.
class Simulator : public peers::ChildProcess {
public:
    explicit Simulator(std::vector<std::string> args) : peers::ChildProcess(WithProgram(std::move(args))) {}

private:
    static std::vector<std::string> WithProgram(std::vector<std::string> args) {
        args.insert(args.begin(), TQL772_SIM);
        return args;
    }
};

// The host's end of the line, used to walk the device to the point where sx takes over.
class Host {
public:
    explicit Host(const fs::path& port) : fd_(::open(port.c_str(), O_RDWR | O_NOCTTY)) {}
    ~Host() { ::close(fd_); }
    bool open() const { return fd_ >= 0; }

    void Send(const std::string& bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Everything received up to and including `wanted`; what came so far if it never did.
    std::string ReadUntil(const std::string& wanted) {
        std::string received;
        const auto giveUp = Clock::now() + kPatience;
        while (received.find(wanted) == std::string::npos && Clock::now() < giveUp) {
            pollfd fd{fd_, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) continue;
            char chunk[256];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got > 0) received.append(chunk, static_cast<std::size_t>(got));
        }
        return received;
    }

private:
    int fd_;
};

// Sends the file with "sx -k" through socat, with pipes between them: sx talks to pipes, socat
// to the simulator's port. Returns sx's (socat's) exit code.
int SendWithSx(const fs::path& port, const fs::path& file) {
    const std::vector<std::string> args = {"socat", "FILE:" + fs::canonical(port).string() + ",raw,echo=0",
                                           "EXEC:sx -k " + file.string() + ",pipes"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t pid = peers::Spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid > 0 ? WaitExit(pid) : -1;
}

const std::string kToComDirect = "\x01R\x04";
const std::string kComDirectReply = "\x01\x03\x04";

class SimulatorWithSx : public ::testing::Test {
protected:
    fs::path Port() const { return dir_.Path() / "ports" / "COM9"; }
    std::vector<std::string> BaseArgs() const {
        return {"--ports-dir", (dir_.Path() / "ports").string(), "--com",           "9",
                "--out-dir",   (dir_.Path() / "out").string(),   "--c-interval-ms", "200"};
    }
    // Mode switch (if asked) and "AT+WDWL", then sx sends the file.
    void Upload(const fs::path& file, bool switchMode) {
        {
            Host host(Port());
            ASSERT_TRUE(host.open());
            if (switchMode) {
                host.Send(kToComDirect);
                ASSERT_EQ(host.ReadUntil(kComDirectReply), kComDirectReply);
            }
            host.Send("AT+WDWL\r");
            ASSERT_NE(host.ReadUntil("\x15").find("AT+WDWL\r\x15"), std::string::npos);
        }
        ASSERT_EQ(SendWithSx(Port(), file), 0);
    }

    TempDir dir_;
};

TEST_F(SimulatorWithSx, StoresTheFileSxSent) {
    Simulator sim(BaseArgs());
    const std::string ready = sim.WaitFor("READY ");
    ASSERT_EQ(ready.rfind("READY COM9 /dev/pts/", 0), 0U) << ready;
    ASSERT_TRUE(fs::is_symlink(Port()));

    const Bytes data = PatternBytes(3000, 7);
    Upload(dir_.Write("f.bin", data), true);

    const std::string upload = sim.WaitFor("UPLOAD ");
    EXPECT_EQ(upload.rfind("UPLOAD 1 bytes=3072 data=3000 sha256=", 0), 0U) << upload;
    const Bytes stored = ReadFile(dir_ / "out/upload-1.bin");
    ASSERT_GE(stored.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), stored.begin()));
    EXPECT_LT(stored.size() - data.size(), 1024U);
    EXPECT_TRUE(std::all_of(stored.begin() + 3000, stored.end(), [](unsigned char b) { return b == 0x1A; }));

    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Port())));
}

// Uploads the first `uploaded` of three files, then SUB: the simulator's exit code tells
// whether that was the whole upgrade.
class ExpectUpgrade : public SimulatorWithSx, public ::testing::WithParamInterface<int> {};

TEST_P(ExpectUpgrade, ExitCodeTellsWhetherAllThreeFilesArrived) {
    std::vector<fs::path> files;
    std::string list;
    for (int i = 0; i < 3; ++i) {
        files.push_back(
            dir_.Write("file" + std::to_string(i) + ".dwl",
                       PatternBytes(700 + 1500 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(i))));
        list += (i ? "," : "") + files.back().string();
    }
    auto args = BaseArgs();
    args.insert(args.end(), {"--expect-upgrade", list, "--exit-after-sub"});
    Simulator sim(args);
    ASSERT_FALSE(sim.WaitFor("READY ").empty());

    for (int i = 0; i < GetParam(); ++i) Upload(files[static_cast<std::size_t>(i)], i == 0);
    {
        Host host(Port());
        host.Send(GetParam() == 0 ? kToComDirect + "\x1A" : "\x1A");
    }
    const bool complete = GetParam() == 3;
    const std::string summary = sim.WaitFor("SUMMARY ");
    EXPECT_NE(summary.find(complete ? "upgrade=complete" : "upgrade=incomplete"), std::string::npos) << summary;
    EXPECT_EQ(sim.Exit(), complete ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Uploads, ExpectUpgrade, ::testing::Values(2, 3));

}  // namespace
