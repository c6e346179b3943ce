// Units behind a serial server: the command-line upgrader as a child process, a ser2net of the
// test's own on loopback, and the simulator on the pseudo-terminal behind it. What reached the
// unit, what the program said, its exit status and its record.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SimulatedFiles.h"
#include "peers/ChildProcess.h"
#include "peers/SerialServer.h"
#include "peers/TempDir.h"
#include "support/PortTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Each test builds one chain inside a temporary folder: the simulator opens a pseudo-terminal,
// ser2net serves that terminal on loopback, and the upgrader connects to ser2net by the port name
// it is given. StartUnit must run before Name, which asks the running server for its address, and
// firmware content or timings have to be set before Launch, which hands them to the child. Launch
// and Finish are separate so that a test can watch the line or kill the server while the program
// runs; Upgrade joins the two. The verdict comes from the exit status, both output streams, the
// record in logs/, the simulator's output and the files it stored in out/.
constexpr const char* kFirmware = "R7.46.0_Q24.dwl";

enum class Form { Rfc2217, Raw };

// What the firmware files hold.
enum class Content {
    Random,
    AllFF,      // every byte is telnet's IAC
    TelnetLike  // IAC commands and subnegotiations, as a telnet peer would read them
};

// The same size and seed are used for one file throughout, so the three files of a set differ by
// seed only where random bytes are involved; AllFF ignores the seed.
std::string FileContent(Content content, std::size_t size, unsigned seed) {
    switch (content) {
        case Content::AllFF:
            return std::string(size, '\xFF');
        case Content::TelnetLike: {
            // IAC WILL/DO/SB ... IAC SE, a lone IAC at every block edge, CR NUL, CR LF.
            const std::string pattern(
                "\xFF\xFB\x01\xFF\xFD\x2C\xFF\xFA\x2C\x01\x00\x00\x25\x80\xFF\xF0\xFF\xFF\r\0\r\n", 22);
            // The pattern is built with its length of 22 because it holds NUL bytes: read as a C
            // string it would end after the tenth byte.
            std::string data;
            while (data.size() < size) data += pattern + e2e::RandomBytes(seed % 7, seed);
            // The loop adds whole repeats and overshoots, so the end is cut to the exact size. The
            // filler of seed % 7 bytes changes the repeat length: seeds 1, 2 and 3 give 23, 24 and
            // 25 bytes, which moves the commands to different offsets in each file.
            return data.substr(0, size);
        }
        case Content::Random:
            break;
    }
    return e2e::RandomBytes(size, seed);
}

struct Result {
    // Finish also reports -1 when the program could not be started, so it cannot pass for the 0 or
    // 1 that the tests expect.
    int status = -1;
    std::string out, err;
};

class SerialServerUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "ports");
        fs::create_directories(dir / "out");
        std::error_code ec;
        // The program has to sit in the test's folder, where the firmware files are written and
        // logs/ is read. A hard link costs nothing but cannot cross file systems, hence the copy
        // as a fallback; if that fails too, it throws and the test fails.
        fs::create_hard_link(TQL772_UPGRADER, dir / "tql772-upgrader-cli", ec);
        if (ec) fs::copy_file(TQL772_UPGRADER, dir / "tql772-upgrader-cli");
        WriteFiles(Content::Random);
    }

    void WriteFiles(Content content) {
        // The sizes are 20480, 30737 and 20483 bytes: one whole multiple of 1024, and two that
        // leave 17 and 3 bytes over, so short last blocks are covered. The map is also what
        // Delivered compares against, so it must match what is on disk.
        files = {{"dwl.dwl", FileContent(content, 20 * 1024, 1)},
                 {kFirmware, FileContent(content, 30 * 1024 + 17, 2)},
                 {"ads_WIPSoft_256KB.wpb.dwl", FileContent(content, 20 * 1024 + 3, 3)}};
        for (const auto& [name, data] : files) std::ofstream(dir / name, std::ios::binary) << data;
    }

    // The simulator on a pseudo-terminal and ser2net in front of it.
    void StartUnit(std::vector<std::string> faults = {}) {
        std::vector<std::string> args{TQL772_SIM, "--ports-dir", dir / "ports", "--com", "5", "--out-dir", dir / "out"};
        args.insert(args.end(), faults.begin(), faults.end());
        sim = std::make_unique<peers::ChildProcess>(args);
        const std::string ready = sim->WaitFor("READY");
        ASSERT_FALSE(ready.empty());
        // The terminal's path is the last word of the ready line: a line ending in " /dev/pts/4"
        // yields "/dev/pts/4".
        pty = ready.substr(ready.rfind(' ') + 1);
        fs::remove(dir / "ports/COM5");  // the unit is reached through the server only
        server = std::make_unique<peers::SerialServer>(pty, dir.Path().string());
        ASSERT_TRUE(server->Running()) << server->Log();
    }

    std::string Name(Form form) const { return form == Form::Rfc2217 ? server->Rfc2217Name() : server->RawName(); }

    pid_t Launch(const std::string& port) {
        const std::vector<std::string> args{
            dir / "tql772-upgrader-cli", "--port", port, "--device-type", "III", "--yes", "--test-timings", timings};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = dir / "stdout.txt", err = dir / "stderr.txt";
        // With /dev/null as input, a program that tried to ask something would read end of file
        // instead of waiting on the terminal of the test run.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // Both output files are truncated at each launch, so a test with several runs must call
        // Finish for one before it launches the next.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const pid_t pid = peers::Spawn(args, &actions);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    Result Finish(pid_t pid) {
        Result result;
        // The output is read after the wait, so that it holds what the program wrote up to its
        // end.
        result.status = pid > 0 ? peers::WaitExit(pid, std::chrono::seconds(60)) : -1;
        result.out = peers::ReadFile<std::string>(dir / "stdout.txt");
        result.err = peers::ReadFile<std::string>(dir / "stderr.txt");
        return result;
    }

    Result Upgrade(const std::string& port) { return Finish(Launch(port)); }

    // Uploads are numbered from 1 in the order the unit received them. A name that is not in the
    // map throws from at() rather than comparing with nothing.
    bool Delivered(int upload, const std::string& file) const {
        const auto received = peers::ReadFile<std::string>(dir / ("out/upload-" + std::to_string(upload) + ".bin"));
        return e2e::DeliveredUnchanged(received, files.at(file));
    }

    // The record of the run: there is one in logs/.
    std::string Record() const {
        // Directory order is unspecified, so this is meaningful after a single run only. An empty
        // logs/ gives an empty string; a missing one throws.
        for (const auto& entry : fs::directory_iterator(dir / "logs"))
            return peers::ReadFile<std::string>(entry.path());
        return {};
    }

    // Declared first, so destroyed last: the server and then the simulator go before the folder
    // they work in.
    peers::TempDir dir;
    std::map<std::string, std::string> files;
    std::unique_ptr<peers::ChildProcess> sim;
    std::unique_ptr<peers::SerialServer> server;
    std::string pty;
    std::string timings = "3000,20,60";  // idle limit, pause before TCP/IP, pause before SUB (ms)
};

struct UpgradeCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    Form form;
    Content content;
    std::vector<std::string> faults;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const UpgradeCase& c, std::ostream* os) {
    *os << c.name;
}

class SerialServerUpgradeCases : public SerialServerUpgrade, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(SerialServerUpgradeCases, EveryFileArrivesByteForByteAndTheUnitIsReturned) {
    const UpgradeCase& c = GetParam();
    WriteFiles(c.content);
    StartUnit(c.faults);
    const Result run = Upgrade(Name(c.form));
    EXPECT_EQ(run.status, 0) << run.out << run.err << server->Log();
    EXPECT_TRUE(Delivered(1, "dwl.dwl"));
    EXPECT_TRUE(Delivered(2, kFirmware));
    EXPECT_TRUE(Delivered(3, "ads_WIPSoft_256KB.wpb.dwl"));
    EXPECT_FALSE(sim->WaitFor("CMD <SUB>").empty());
    EXPECT_NE(run.out.find("COM1001: upgraded"), std::string::npos) << run.out;
    EXPECT_NE(Record().find("Port: COM1001 on " + Name(c.form)), std::string::npos) << Record();
    // Comparing with the form checks both directions: the notice must appear for a raw port and
    // must be absent for RFC 2217. The assumed speed below works alike, since a raw connection
    // carries no line settings.
    const bool rawNotice = run.err.find("is the raw TCP port 127.0.0.1:") != std::string::npos;
    EXPECT_EQ(rawNotice, c.form == Form::Raw) << run.err;
    const bool assumedSpeed = run.out.find("if the serial server's line runs at 9600 bit/s") != std::string::npos;
    EXPECT_EQ(assumedSpeed, c.form == Form::Raw) << run.out;
}

// In RFC 2217 a data byte of FF is sent doubled, so the 20480 bytes of an all-FF file take 40960
// on the wire and must shrink back. Over raw TCP the same file must pass without any doubling.
INSTANTIATE_TEST_SUITE_P(SerialServerTest, SerialServerUpgradeCases,
                         ::testing::Values(UpgradeCase{"rfc2217", Form::Rfc2217, Content::Random, {}},
                                           UpgradeCase{"raw_tcp", Form::Raw, Content::Random, {}},
                                           UpgradeCase{"rfc2217_all_ff", Form::Rfc2217, Content::AllFF, {}},
                                           UpgradeCase{"rfc2217_telnet_like", Form::Rfc2217, Content::TelnetLike, {}},
                                           UpgradeCase{"raw_tcp_all_ff", Form::Raw, Content::AllFF, {}},
                                           UpgradeCase{"rfc2217_every_third_block_refused",
                                                       Form::Rfc2217,
                                                       Content::TelnetLike,
                                                       {"--nak-every", "3", "--fault-upload", "1"}}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The line speed of the pseudo-terminal behind the server, as termios reads it.
speed_t PtySpeed(const std::string& pty) {
    // O_NOCTTY keeps the terminal from becoming the test's controlling one, and O_NONBLOCK keeps
    // the open from waiting for a carrier.
    const int fd = ::open(pty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    const bool read = fd >= 0 && ::tcgetattr(fd, &t) == 0;
    if (fd >= 0) ::close(fd);
    // B0 stands for a failed read. It equals neither expected speed, so the caller simply polls
    // again.
    return read ? ::cfgetospeed(&t) : B0;
}

using SerialServerTest = SerialServerUpgrade;

// ser2net sets the device to 115200 bit/s; the settings' 9600 bit/s reach it over RFC 2217 only.
TEST_F(SerialServerTest, LineSpeedReachesTheDeviceOverRfc2217Only) {
    // The idle limit is halved from 3000 ms because both runs meet a unit that does not answer.
    timings = "1500,20,60";
    StartUnit({"--silent"});
    // Raw goes first, while no run has yet asked for 9600 bit/s on this line.
    for (const auto& [form, expected] :
         {std::pair<Form, speed_t>{Form::Raw, B115200}, std::pair<Form, speed_t>{Form::Rfc2217, B9600}}) {
        // Launch and not Upgrade: the speed has to be seen while the program holds the connection.
        const pid_t pid = Launch(Name(form));
        speed_t seen = B0;
        testsupport::PollUntil(
            [&] {
                seen = PtySpeed(pty);
                return seen == expected;
            },
            std::chrono::seconds(5));
        EXPECT_EQ(seen, expected) << Name(form);
        const Result run = Finish(pid);
        EXPECT_EQ(run.status, 1) << run.out << run.err;  // the silent unit
    }
}

TEST_F(SerialServerTest, ServerKilledMidUploadEndsLikeAVanishedUnit) {
    // Slower acknowledgements stretch the upload, so that the kill lands in the middle of it.
    StartUnit({"--ack-delay-ms", "20"});
    const pid_t pid = Launch(server->Rfc2217Name());
    ASSERT_FALSE(sim->WaitFor("MODE UPLOAD").empty());
    server->Kill();
    const Result run = Finish(pid);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find("ERROR: Connection to the TQL-772 lost!"), std::string::npos)
        << run.out << run.err;
    EXPECT_EQ(sim->Output().find("CMD <SUB>"), std::string::npos) << "no SUB can reach a unit whose line is gone";
}

TEST_F(SerialServerTest, RefusedPortNamesHostPortAndCause) {
    // No unit or server is started here, so nothing listens on this port and the connection is
    // refused.
    const std::uint16_t port = peers::FreeTcpPort();
    const Result run = Upgrade("rfc2217://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(run.status, 1);
    const std::string said = run.out + run.err;
    EXPECT_NE(said.find("ie_BadId - Specified comport doesn't exist"), std::string::npos) << said;
    EXPECT_NE(said.find("127.0.0.1 refused the connection on port " + std::to_string(port)), std::string::npos) << said;
}

// ser2net serves one client per port: the second hears "Port already in use" and is closed.
TEST_F(SerialServerTest, PortHeldForAnotherClientIsAlreadyOpen) {
    StartUnit();
    // This plain socket is the first client. It must stay open until the upgrader has finished,
    // and SOCK_CLOEXEC keeps the child from inheriting it.
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(server->Rfc2217Port());
    ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    ASSERT_EQ(::connect(other, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    const Result run = Upgrade(server->Rfc2217Name());
    ::close(other);
    EXPECT_EQ(run.status, 1);
    const std::string said = run.out + run.err;
    EXPECT_NE(said.find("ie_Open - device already open"), std::string::npos) << said;
    EXPECT_NE(said.find("The serial server at 127.0.0.1:" + std::to_string(server->Rfc2217Port()) +
                        " closed the connection at once: its port is in use by another client."),
              std::string::npos)
        << said;
    EXPECT_EQ(sim->Output().find("CMD"), std::string::npos) << "nothing reached the unit";
}

}  // namespace
