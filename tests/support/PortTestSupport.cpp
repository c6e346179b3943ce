/*
 * Gives port tests a real pseudo-terminal to talk through, waits with a time limit, and a record
 * of trigger events. A PtyPair opens the master side and links a COM name in a fresh temporary
 * folder to the slave, so bytes the test writes to the master arrive at whatever opened that link.
 * The marker and the event record are globals shared by the whole test program, each behind its
 * own mutex, since handlers fill them while a test polls. AwaitDispatcherPass arms the marker, and
 * RecordTriggerEvent consults it to keep that event out of the record.
 */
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

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// The process id keeps parallel test programs apart and the counter keeps pairs within one program
// apart. The result is the "ports" subfolder; the destructor removes its parent, and so both
// levels.
std::string NewPortsDir() {
    static std::atomic<int> counter{0};
    const fs::path dir = fs::temp_directory_path() /
                         ("tql-comms-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)) / "ports";
    fs::create_directories(dir);
    return dir.string();
}

}  // namespace

PtyPair::PtyPair() : portsDir_(NewPortsDir()) {
    // Non-blocking, so that Write and Read can give up at their deadline instead of hanging in a
    // system call.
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
    // create_symlink fails on an existing name, so an older link goes first; if there was none,
    // remove simply reports that nothing was removed.
    fs::remove(link, ec);
    fs::create_symlink(target, link);
}

void PtyPair::Write(std::string_view bytes) const {
    const platform::Deadline deadline(platform::SteadyClock::Instance(), 5000);
    while (!bytes.empty() && !deadline.Expired()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        // A write may take just part of the bytes, so the accepted prefix is dropped and the rest
        // retried. A full buffer leads to a wait of at most 10 ms, after which the deadline is
        // checked again.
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
        // The request is capped at what is still wanted, so bytes beyond `count` stay for the next
        // Read: for 5000, at most 4096 and then the remaining 904 or more.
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

bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

namespace {

// The one marker timer AwaitDispatcherPass waits for; tests wait on one port at a time.
struct Marker {
    std::mutex mutex;
    std::uint32_t lParam = 0;
    std::uint32_t timer = 0;  // 0: no marker armed
    bool fired = false;

    bool Is(std::uint32_t msg, std::uint32_t wParam, std::uint32_t eventLParam) {
        std::lock_guard lock(mutex);
        return msg == comms::apwTriggerTimer && timer != 0 && wParam == timer && eventLParam == lParam;
    }
};
Marker marker;

int NoteMarker(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
    // Is() has released the mutex by the time it returns; the mutex is not recursive, so the lock
    // below must not overlap it.
    if (marker.Is(msg, wParam, lParam)) {
        std::lock_guard lock(marker.mutex);
        marker.fired = true;
    }
    return 0;
}

}  // namespace

bool AwaitDispatcherPass(comms::TApdCustomComPort& port, std::uint32_t afterTicks) {
    const std::uint16_t timer = port.AddTimerTrigger();
    {
        std::lock_guard lock(marker.mutex);
        // The handle travels in the upper 16 bits: handle 3 gives 0x30000. The marker is filled in
        // before the timer is armed, so even an immediate event is recognised.
        marker.lParam = std::uint32_t{port.DispatcherHandle()} << 16;
        marker.timer = timer;
        marker.fired = false;
    }
    port.RegisterProcTriggerHandler(&NoteMarker, "dispatcher-pass marker");
    port.SetTimerTrigger(timer, afterTicks, true);
    const bool came = PollUntil([] {
        std::lock_guard lock(marker.mutex);
        return marker.fired;
    });
    port.DeregisterProcTriggerHandler(&NoteMarker);
    port.RemoveTrigger(timer);
    std::lock_guard lock(marker.mutex);
    // Disarmed last: until the trigger is removed, a late marker event must still be recognised
    // and kept out of the record.
    marker.timer = 0;
    return came;
}

namespace {
std::mutex recordMutex;
std::vector<RecordedEvent> recorded;
}  // namespace

int RecordTriggerEvent(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
    if (marker.Is(msg, wParam, lParam)) return 0;
    RecordedEvent event{msg, wParam, lParam};
    event.atMs = platform::SteadyClock::Instance().NowMs();
    if (auto* port = comms::TApdCustomComPort::FromDispatcherHandle(static_cast<std::uint16_t>(lParam >> 16))) {
        event.portFound = true;
        event.portOpen = port->Open();
        event.outUsed = port->OutBuffUsed();
        event.outFree = port->OutBuffFree();
    }
    // Taken after the port has been queried, so the record's lock is not held during calls into
    // the port.
    std::lock_guard lock(recordMutex);
    recorded.push_back(event);
    return 0;
}

void ForgetTriggerEvents() {
    std::lock_guard lock(recordMutex);
    recorded.clear();
}

std::vector<RecordedEvent> TriggerEvents() {
    std::lock_guard lock(recordMutex);
    return recorded;
}

std::vector<RecordedEvent> TriggerEventsOf(std::uint32_t msg) {
    std::vector<RecordedEvent> matching;
    for (const auto& event : TriggerEvents()) {
        if (event.msg == msg) matching.push_back(event);
    }
    return matching;
}

}  // namespace testsupport
