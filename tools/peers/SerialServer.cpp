/*
 * Runs a private ser2net process and tells where it can be reached. The constructor picks two
 * ports, writes the configuration, starts the process and polls until both ports listen, the
 * process ends or ten seconds pass; running_ becomes true only in the first case. Kill and the
 * destructor share End, which reaps the child and clears pid_, so a second call does nothing.
 */
#include "peers/SerialServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "peers/ChildProcess.h"
#include "peers/TempDir.h"

namespace peers {

namespace {

// Whether something listens on the TCP port: the kernel's socket tables, so that no test client
// connects (ser2net opens its device for every client).
bool Listening(std::uint16_t port) {
    // The tables print a port as four uppercase hex digits after the address, so port 8080 is
    // searched for as ":1F90".
    char local[16];
    std::snprintf(local, sizeof local, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, localAddress, remoteAddress, state;
            fields >> slot >> localAddress >> remoteAddress >> state;
            // State 0A is TCP_LISTEN; an established connection on the same port has another code
            // and does not count.
            if (localAddress.ends_with(local) && state == "0A") return true;
        }
    }
    return false;
}

}  // namespace

std::uint16_t FreeTcpPort(const std::string& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port makes bind pick a free one, which getsockname then reads back; 0 is returned
    // if either fails.
    sockaddr_in where{};
    where.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    socklen_t size = sizeof where;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size) == 0) {
        port = ntohs(where.sin_port);
    }
    ::close(fd);
    return port;
}

SerialServer::SerialServer(const std::string& device, const std::string& dir, const std::string& address)
    : address_(address), dir_(dir), rfc2217Port_(FreeTcpPort(address)), rawPort_(FreeTcpPort(address)) {
    const std::string config = dir_ + "/ser2net.yaml";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // ser2net starts and reads it.
    std::ofstream(config) << "connection: &rfc2217\n"
                          << "  accepter: telnet(rfc2217),tcp," << address_ << "," << rfc2217Port_ << "\n"
                          << "  connector: serialdev," << device << ",115200n81,local\n"
                          << "connection: &raw\n"
                          << "  accepter: tcp," << address_ << "," << rawPort_ << "\n"
                          << "  connector: serialdev," << device << ",115200n81,local\n";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = dir_ + "/ser2net.log";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open: it copies the descriptor that then points at the log, so both streams
    // land there.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_ = Spawn({"ser2net", "-n", "-d", "-c", config}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    const auto giveUp = SteadyClock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && SteadyClock::now() < giveUp) {
        if (Listening(rfc2217Port_) && Listening(rawPort_)) {
            running_ = true;
            break;
        }
        pid_t probe = pid_;
        // This wait is also the pause between looks at the tables. Once it has reaped the child,
        // pid_ must be cleared, or End would signal a process id that is no longer ours.
        if (WaitForChild(probe, std::chrono::milliseconds(10))) {
            pid_ = -1;  // it ended by itself: its log says why
        }
    }
}

SerialServer::~SerialServer() {
    End(SIGTERM);
}

std::string SerialServer::Rfc2217Name() const {
    return "rfc2217://" + address_ + ":" + std::to_string(rfc2217Port_);
}

std::string SerialServer::RawName() const {
    return "tcp://" + address_ + ":" + std::to_string(rawPort_);
}

std::string SerialServer::Log() const {
    return ReadFile<std::string>(dir_ + "/ser2net.log");
}

void SerialServer::Kill() {
    End(SIGKILL);
}

void SerialServer::End(int signal) {
    // Besides skipping a finished child, this keeps kill from getting -1, which would signal every
    // process the user may reach.
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    WaitExit(pid_);
    pid_ = -1;
    running_ = false;
}

}  // namespace peers
