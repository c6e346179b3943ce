/*
 * Plays a telephony service from a list of lines, recording each call for the tests to compare.
 * Initialize creates the notification event; posting messages signals it, and a monitoring thread
 * woken from WaitForEvent then drains them through GetMessage. Shutdown closes that event and
 * makes later line and message calls fail. One mutex guards the state; the event store may be
 * called with it held, but a blocking wait must not be.
 */
#include "FakeTelephony.h"

#include <thread>

namespace testsupport {

namespace {

// Must not be 0, which marks the service as not initialized.
constexpr platform::Telephony::LineApp kLineApp = 0x1a9;
constexpr platform::Telephony::Line kFirstLine = 0x1000;

}  // namespace

FakeTelephony::FakeTelephony(std::vector<FakeLine> lines, bool available)
    : lines_(std::move(lines)), available_(available) {}

void FakeTelephony::PostMessages(int count) {
    const std::lock_guard lock(mutex_);
    // Raised before the event is set, so a woken thread finds the messages. The event is signalled
    // once for any count, so the receiver has to fetch until GetMessage returns false.
    queuedMessages_ += count;
    events_.Set(notificationEvent_);
}

void FakeTelephony::PostEndlessMessages() {
    const std::lock_guard lock(mutex_);
    endlessMessages_ = true;
    events_.Set(notificationEvent_);
}

TelephonyRecord FakeTelephony::Record() const {
    const std::lock_guard lock(mutex_);
    TelephonyRecord record = record_;
    // Thread counts live in a separate shared object and are merged into the copy here.
    record.threadsStarted = threads_->started;
    record.threadsEnded = threads_->ended;
    return record;
}

int FakeTelephony::WaitingOnNotification() const {
    const std::lock_guard lock(mutex_);
    return events_.Waiters(notificationEvent_);
}

std::optional<platform::Telephony::Instance> FakeTelephony::Initialize(const std::string& appName,
                                                                       std::uint32_t& apiVersion) {
    const std::lock_guard lock(mutex_);
    ++record_.initializeCalls;
    record_.appName = appName;
    record_.requestedVersion = apiVersion;
    if (!available_) return std::nullopt;
    lineApp_ = kLineApp;
    notificationEvent_ = events_.Create();
    return Instance{lineApp_, notificationEvent_, static_cast<std::uint32_t>(lines_.size())};
}

void FakeTelephony::Shutdown(LineApp lineApp) {
    const std::lock_guard lock(mutex_);
    ++record_.shutdownCalls;
    if (lineApp != lineApp_ || lineApp_ == 0) return;
    // A thread already waiting keeps its event and sleeps on until its time-out or an earlier
    // pulse; closing does not wake it.
    events_.Close(notificationEvent_);
    lineApp_ = 0;
    notificationEvent_ = 0;
}

const FakeLine* FakeTelephony::LineOf(LineApp lineApp, std::uint32_t deviceId) const {
    // The caller must hold the mutex. Without the test for 0, a handle of 0 would match after
    // Shutdown.
    return lineApp == lineApp_ && lineApp_ != 0 && deviceId < lines_.size() ? &lines_[deviceId] : nullptr;
}

void FakeTelephony::AwaitMonitor() const {
    // Call this without the mutex, which WaitingOnNotification takes itself. It gives up silently
    // after 10,000 sleeps of at least 1 ms, so a monitor that never waits delays a test by ten
    // seconds or more but cannot hang it.
    for (int i = 0; i < 10'000 && WaitingOnNotification() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::optional<std::uint32_t> FakeTelephony::NegotiateApiVersion(LineApp lineApp, std::uint32_t deviceId,
                                                                std::uint32_t lowest, std::uint32_t highest) {
    // Stays ahead of the lock, so that the monitor can still get into its own calls while the
    // first line is held back.
    if (holdLinesUntilMonitorWaits && deviceId == 0) AwaitMonitor();
    const std::lock_guard lock(mutex_);
    const FakeLine* line = LineOf(lineApp, deviceId);
    if (line == nullptr || !line->negotiates || lowest > highest) return std::nullopt;
    return highest;
}

std::optional<platform::Telephony::DevCaps> FakeTelephony::GetDevCaps(LineApp lineApp, std::uint32_t deviceId,
                                                                      std::uint32_t) {
    const std::lock_guard lock(mutex_);
    const FakeLine* line = LineOf(lineApp, deviceId);
    if (line == nullptr || !line->capsReadable) return std::nullopt;
    return DevCaps{line->mediaModes, line->lineFeatures};
}

std::optional<platform::Telephony::Line> FakeTelephony::OpenLine(LineApp lineApp, std::uint32_t deviceId, std::uint32_t,
                                                                 std::uint32_t) {
    const std::lock_guard lock(mutex_);
    const FakeLine* line = LineOf(lineApp, deviceId);
    if (line == nullptr || !line->opens) return std::nullopt;
    ++record_.linesOpened;
    return kFirstLine + deviceId;
}

std::optional<std::string> FakeTelephony::GetId(Line line, const std::string& deviceClass) {
    const std::lock_guard lock(mutex_);
    // Undoes OpenLine's sum: 0x1002 is device 2. Only the device number is checked, not whether
    // the line was opened.
    const FakeLine* fakeLine = LineOf(lineApp_, static_cast<std::uint32_t>(line - kFirstLine));
    if (fakeLine == nullptr) return std::nullopt;
    if (deviceClass == "comm") return fakeLine->comm;
    if (deviceClass == "comm/datamodem/portname") return fakeLine->portName;
    return std::nullopt;
}

void FakeTelephony::CloseLine(Line) {
    const std::lock_guard lock(mutex_);
    ++record_.linesClosed;
}

bool FakeTelephony::GetMessage(LineApp lineApp, std::chrono::milliseconds) {
    CountCallingThread();
    const std::lock_guard lock(mutex_);
    if (lineApp != lineApp_ || lineApp_ == 0) return false;
    // The time-out is ignored: an empty queue returns false at once. Endless messages leave the
    // queued count alone.
    if (!endlessMessages_) {
        if (queuedMessages_ == 0) return false;
        --queuedMessages_;
    }
    ++record_.messagesFetched;
    // Together with the increment in WaitForEvent, this shows how many waits have begun since a
    // message was last fetched.
    record_.waitsSinceLastMessage = 0;
    return true;
}

platform::Telephony::Event FakeTelephony::CreateEvent(const std::string& name) {
    const Event event = events_.Create();
    const std::lock_guard lock(mutex_);
    record_.eventNames.push_back(name);
    return event;
}

void FakeTelephony::PulseEvent(Event event) {
    events_.Pulse(event);
}

platform::EventWaitResult FakeTelephony::WaitForEvent(Event event, std::chrono::milliseconds timeout) {
    CountCallingThread();
    {
        // Locked for the counter alone. If the mutex were held across the wait below, PostMessages
        // could not get in to signal the event.
        const std::lock_guard lock(mutex_);
        ++record_.waitsSinceLastMessage;
    }
    const platform::EventWaitResult result = events_.Wait(event, timeout);
    if (result == platform::EventWaitResult::Signalled) {
        const std::lock_guard lock(mutex_);
        ++record_.signalledWaits;
    }
    return result;
}

void FakeTelephony::CloseEvent(Event event) {
    events_.Close(event);
    const std::lock_guard lock(mutex_);
    ++record_.eventsClosed;
}

// A thread is counted as started when it first calls in and as ended when its thread-local
// storage goes away, which is before anyone joining it returns.
void FakeTelephony::CountCallingThread() {
    struct Tracker {
        // Shared ownership lets a thread that outlives the fake still count its end.
        std::shared_ptr<ThreadCounts> counts;
        ~Tracker() {
            if (counts) ++counts->ended;
        }
    };
    // There is one tracker per thread, not per fake, so a thread counts only towards the first
    // fake it calls.
    thread_local Tracker tracker;
    if (tracker.counts) return;
    tracker.counts = threads_;
    ++threads_->started;
}

}  // namespace testsupport
