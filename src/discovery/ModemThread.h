#pragma once

// TModemThread: the monitor thread of the modem discovery.
//
// The monitor thread that keeps a telephony instance's notification queue empty while the
// modem lines are being collected. It waits for the instance's notification event and, each
// time the event fires, fetches the pending messages; it acts on none of them.
//
// Threads: the constructor starts the thread; Terminate may be called from any thread; the
// destructor terminates the thread and waits until it has ended (so it must not run on the
// monitor thread itself).
// A terminated thread ends after its next wait that the event does not end (a time-out or a
// failed wait), so whoever terminates it pulses the event and, once the instance is shut down,
// the next wait fails at once.

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Telephony.h"

namespace discovery {

class TModemThread {
public:
    static constexpr std::chrono::milliseconds kDefaultWaitLimit{1000};

    TModemThread(platform::Telephony& telephony, platform::Telephony::LineApp lineApp,
                 platform::Telephony::Event notificationEvent, std::chrono::milliseconds waitLimit = kDefaultWaitLimit);
    ~TModemThread();
    TModemThread(const TModemThread&) = delete;
    TModemThread& operator=(const TModemThread&) = delete;

    void Terminate() { terminated_ = true; }

private:
    void Execute();
    bool Terminated() const { return terminated_; }
    void DrainMessages();

    platform::Telephony& telephony_;
    const platform::Telephony::LineApp lineApp_;
    const platform::Telephony::Event notificationEvent_;
    const std::chrono::milliseconds waitLimit_;
    std::atomic<bool> terminated_{false};
    std::thread thread_;  // last: starts once every field above is set
};

}  // namespace discovery
