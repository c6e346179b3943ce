#include "support/PortTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "comms/PortInterface.h"
#include "platform/Clock.h"

namespace comms_test {

namespace fs = std::filesystem;

namespace {

std::string NewPortsDir() {
    static std::atomic<int> counter{0};
    const fs::path dir = fs::temp_directory_path() /
                         ("tql-comms-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)) / "ports";
    fs::create_directories(dir);
    return dir.string();
}

}  // namespace

PtyPair::PtyPair() : portsDir_(NewPortsDir()) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << errno;
        return;
    }
    slavePath_ = ::ptsname(master_);
    Link(kTestCom, slavePath_);
}

PtyPair::~PtyPair() {
    CloseMaster();
    std::error_code ec;
    fs::remove_all(fs::path(portsDir_).parent_path(), ec);
}

void PtyPair::Link(int comNumber, const std::string& target) const {
    const fs::path link = fs::path(portsDir_) / ("COM" + std::to_string(comNumber));
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(target, link);
}

void PtyPair::Write(std::string_view bytes) const {
    const platform::Deadline deadline(platform::SteadyClock::Instance(), 5000);
    while (!bytes.empty() && !deadline.Expired()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else {
            pollfd fd{master_, POLLOUT, 0};
            ::poll(&fd, 1, 10);
        }
    }
    EXPECT_TRUE(bytes.empty()) << bytes.size() << " bytes not written";
}

std::string PtyPair::Read(std::size_t count) const {
    std::string received;
    const platform::Deadline deadline(platform::SteadyClock::Instance(), 5000);
    char buffer[4096];
    while (received.size() < count && !deadline.Expired()) {
        const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - received.size()));
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
        } else {
            pollfd fd{master_, POLLIN, 0};
            ::poll(&fd, 1, 10);
        }
    }
    return received;
}

void PtyPair::CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void LetDispatcherRun() {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
}

namespace spy {

namespace {
std::mutex mutex;
std::vector<RecordedEvent> events;
}  // namespace

int Record(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
    RecordedEvent event{msg, wParam, lParam};
    event.atMs = platform::SteadyClock::Instance().NowMs();
    if (auto* port = comms::TApdCustomComPort::FromDispatcherHandle(static_cast<std::uint16_t>(lParam >> 16))) {
        event.portFound = true;
        event.portOpen = port->Open();
        event.outUsed = port->OutBuffUsed();
        event.outFree = port->OutBuffFree();
    }
    std::lock_guard lock(mutex);
    events.push_back(event);
    return 0;
}

void Reset() {
    std::lock_guard lock(mutex);
    events.clear();
}

std::vector<RecordedEvent> Events() {
    std::lock_guard lock(mutex);
    return events;
}

std::vector<RecordedEvent> EventsOf(std::uint32_t msg) {
    std::vector<RecordedEvent> matching;
    for (const auto& event : Events()) {
        if (event.msg == msg) matching.push_back(event);
    }
    return matching;
}

}  // namespace spy

}  // namespace comms_test
