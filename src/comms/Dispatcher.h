#pragma once

// Dispatcher, HandlerList: the event thread of an open port and the handlers it serves.
//
// The event thread of an open port and the list of trigger handlers it serves.
//
// Thread rules
//  - HandlerList: Add and Remove are safe from any thread, also from inside a handler (a
//    handler may deregister itself, or another one, while it runs). Deliver runs on the
//    dispatcher thread only and calls handlers without holding any lock. A handler removed by
//    another thread while an event is being delivered may still receive that one event if
//    its call had already begun; it receives no later event. AwaitReturn lets the owner of
//    what such a handler works on wait for that call before freeing it. An exception that
//    escapes a handler stops there: the other handlers and the port go on, and the failure is
//    reported once, with the handler's name, however many events it recurs on.
//  - Dispatcher: constructed and stopped by the port's owning thread. The thread it runs
//    waits for activity on the channel, then hands the due events out one at a time, each to
//    every registered handler before the next event is looked for. Stop() joins the thread,
//    so once it returns no handler of this dispatcher runs any more; it must not be called
//    from a handler.
//  - After each wait the bytes the channel received meanwhile go to the port's line tap (if
//    any) before the events that announce them.
//  - When the channel reports its device gone, the dispatcher delivers the remaining data
//    event, then one final apwTriggerAvail event with wParam 0 to every handler, and ends.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "comms/PortInterface.h"

namespace comms {

class SerialChannel;

class HandlerList {
public:
    // Where a handler's failure is told, one line without its newline.
    using FailureReport = std::function<void(const std::string& line)>;

    // Failures go to standard error, as the program's other diagnostics do.
    HandlerList();
    explicit HandlerList(FailureReport report);

    // Registering a handler twice keeps one registration (and its first name). `name` must live
    // as long as the list.
    void Add(TProcTriggerHandler handler, const char* name);
    void Remove(TProcTriggerHandler handler);
    // Waits until no call of `handler` runs. Returns at once on the delivering thread; the
    // caller must not hold anything the handler waits for.
    void AwaitReturn(TProcTriggerHandler handler);
    void Deliver(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam);

private:
    struct Entry {
        TProcTriggerHandler handler;
        const char* name;
    };

    // Marks `handler` as running if it is still registered.
    bool BeginCall(TProcTriggerHandler handler);
    void EndCall();
    // Reports the exception in flight, unless this handler's same failure was reported before.
    void ReportFailure(const Entry& entry);

    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<Entry> handlers_;
    TProcTriggerHandler running_ = nullptr;
    std::thread::id deliverer_;
    // Used by Deliver only (one dispatcher thread at a time: each is joined before the next one
    // starts). The snapshot is kept to avoid re-allocation.
    std::vector<Entry> snapshot_;
    const FailureReport report_;
    std::set<std::pair<TProcTriggerHandler, std::string>> reported_;
};

class Dispatcher {
public:
    using ReceivedTap = std::function<void(std::string_view bytes)>;

    // Starts the thread. `handle` is the port's dispatcher handle for the high half of lParam;
    // `received` sees the received bytes the channel kept for the tap.
    Dispatcher(SerialChannel& channel, HandlerList& handlers, std::uint16_t handle, ReceivedTap received);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    void Stop();
    bool OnDispatcherThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void Run();
    void Deliver(std::uint32_t msg, std::uint32_t wParam);

    SerialChannel& channel_;
    HandlerList& handlers_;
    const std::uint32_t lParam_;
    const ReceivedTap received_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;  // last: starts after every other member is ready
};

}  // namespace comms
