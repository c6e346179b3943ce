#pragma once

// FakeEvents: event objects for the fake telephony service.
//
// Auto-reset event objects by handle, as the telephony service's platform has them: Set leaves
// an event signalled until one wait takes it; Pulse releases a thread that is waiting at that
// moment, if any, and is lost otherwise; a wait that is running when its event is closed goes
// on until its time-out or a pulse; a wait on a closed handle fails. Thread-safe.
//
// Kept beside the discovery tests, its only users: it stands in for a platform service that
// nothing else in the tests replaces.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/Telephony.h"

namespace testsupport {

class FakeEvents {
public:
    using Handle = std::uint64_t;

    Handle Create() {
        const std::lock_guard lock(mutex_);
        events_.emplace(next_, std::make_shared<Event>());
        return next_++;
    }
    void Set(Handle handle) {
        const std::lock_guard lock(mutex_);
        if (const auto event = Find(handle)) {
            event->signalled = true;
            event->changed.notify_all();
        }
    }
    void Pulse(Handle handle) {
        const std::lock_guard lock(mutex_);
        if (const auto event = Find(handle)) {
            if (event->waiters > event->releases) ++event->releases;
            event->signalled = false;
            event->changed.notify_all();
        }
    }
    platform::EventWaitResult Wait(Handle handle, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        const std::shared_ptr<Event> event = Find(handle);  // a running wait keeps its event alive
        if (!event) return platform::EventWaitResult::Failed;
        ++event->waiters;
        const bool released =
            event->changed.wait_for(lock, timeout, [&] { return event->signalled || event->releases > 0; });
        --event->waiters;
        if (!released) return platform::EventWaitResult::TimedOut;
        if (event->releases > 0) {
            --event->releases;
        } else {
            event->signalled = false;
        }
        return platform::EventWaitResult::Signalled;
    }
    void Close(Handle handle) {
        const std::lock_guard lock(mutex_);
        events_.erase(handle);
    }
    int Waiters(Handle handle) const {
        const std::lock_guard lock(mutex_);
        const auto event = Find(handle);
        return event ? event->waiters - event->releases : 0;
    }

private:
    struct Event {
        std::condition_variable changed;
        bool signalled = false;
        int waiters = 0;
        int releases = 0;  // pulses granted to waiters that have not woken yet
    };

    std::shared_ptr<Event> Find(Handle handle) const {
        const auto found = events_.find(handle);
        return found == events_.end() ? nullptr : found->second;
    }

    mutable std::mutex mutex_;
    std::map<Handle, std::shared_ptr<Event>> events_;
    Handle next_ = 1;
};

}  // namespace testsupport
