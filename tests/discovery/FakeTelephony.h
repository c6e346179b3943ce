#pragma once

// FakeTelephony: a telephony service played from a script.
//
// A telephony service played from a script: its lines and how each one answers, whether the
// service is there at all, and messages a test posts while the monitor thread runs. It records
// what it was asked and counts what was handed out and given back, including the threads that
// waited on it (started when a thread first calls it, ended when that thread has exited).
//
// Threads: every call may come from any thread; the records are read through Record(), which
// returns a snapshot.
//
// Kept beside the discovery tests, its only users: it stands in for a platform service that
// nothing else in the tests replaces.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FakeEvents.h"
#include "platform/Telephony.h"

namespace testsupport {

struct FakeLine {
    bool negotiates = true;
    bool capsReadable = true;
    std::uint32_t mediaModes = platform::kMediaModeDataModem;
    std::uint32_t lineFeatures = platform::kLineFeatureMakeCall;
    bool opens = true;
    std::optional<std::string> comm = "Modem";  // nothing: the query fails
    std::optional<std::string> portName = "COM1";
};

inline FakeLine Modem(std::string comm, std::string portName) {
    FakeLine line;
    line.comm = std::move(comm);
    line.portName = std::move(portName);
    return line;
}

struct TelephonyRecord {
    int initializeCalls = 0;
    int shutdownCalls = 0;
    std::string appName;
    std::uint32_t requestedVersion = 0;
    int linesOpened = 0;
    int linesClosed = 0;
    std::vector<std::string> eventNames;  // the named events, in order of creation
    int eventsClosed = 0;
    int signalledWaits = 0;
    int waitsSinceLastMessage = 0;
    int messagesFetched = 0;
    int threadsStarted = 0;
    int threadsEnded = 0;
};

class FakeTelephony final : public platform::Telephony {
public:
    explicit FakeTelephony(std::vector<FakeLine> lines = {}, bool available = true);

    // When set (before use), the first question about a line waits until the monitor thread
    // waits on the notification event, so that the thread is sure to have called in.
    bool holdLinesUntilMonitorWaits = false;

    // Queues messages (or an endless stream) and signals the notification event.
    void PostMessages(int count);
    void PostEndlessMessages();

    TelephonyRecord Record() const;
    // Threads blocked in a wait on the notification event right now.
    int WaitingOnNotification() const;

    std::optional<Instance> Initialize(const std::string& appName, std::uint32_t& apiVersion) override;
    void Shutdown(LineApp lineApp) override;
    std::optional<std::uint32_t> NegotiateApiVersion(LineApp lineApp, std::uint32_t deviceId, std::uint32_t lowest,
                                                     std::uint32_t highest) override;
    std::optional<DevCaps> GetDevCaps(LineApp lineApp, std::uint32_t deviceId, std::uint32_t apiVersion) override;
    std::optional<Line> OpenLine(LineApp lineApp, std::uint32_t deviceId, std::uint32_t apiVersion,
                                 std::uint32_t mediaMode) override;
    std::optional<std::string> GetId(Line line, const std::string& deviceClass) override;
    void CloseLine(Line line) override;
    bool GetMessage(LineApp lineApp, std::chrono::milliseconds timeout) override;
    Event CreateEvent(const std::string& name) override;
    void PulseEvent(Event event) override;
    platform::EventWaitResult WaitForEvent(Event event, std::chrono::milliseconds timeout) override;
    void CloseEvent(Event event) override;

private:
    struct ThreadCounts {
        std::atomic<int> started{0};
        std::atomic<int> ended{0};
    };

    const FakeLine* LineOf(LineApp lineApp, std::uint32_t deviceId) const;  // under mutex_
    void AwaitMonitor() const;
    void CountCallingThread();

    const std::vector<FakeLine> lines_;
    const bool available_;
    FakeEvents events_;
    const std::shared_ptr<ThreadCounts> threads_ = std::make_shared<ThreadCounts>();

    mutable std::mutex mutex_;
    TelephonyRecord record_;
    LineApp lineApp_ = 0;
    Event notificationEvent_ = 0;
    int queuedMessages_ = 0;
    bool endlessMessages_ = false;
};

}  // namespace testsupport
