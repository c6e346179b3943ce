#include "comms/Dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "comms/SerialChannel.h"

namespace comms {

namespace {

void ToStandardError(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

// What the exception in flight says about itself.
std::string CurrentFailure() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

// Matches the registration of `handler`.
auto RegistrationOf(TProcTriggerHandler handler) {
    return [handler](const auto& entry) { return entry.handler == handler; };
}

}  // namespace

HandlerList::HandlerList() : HandlerList(ToStandardError) {}

HandlerList::HandlerList(FailureReport report) : report_(std::move(report)) {}

void HandlerList::Add(TProcTriggerHandler handler, const char* name) {
    std::lock_guard lock(mutex_);
    if (std::none_of(handlers_.begin(), handlers_.end(), RegistrationOf(handler))) handlers_.push_back({handler, name});
}

void HandlerList::Remove(TProcTriggerHandler handler) {
    std::lock_guard lock(mutex_);
    std::erase_if(handlers_, RegistrationOf(handler));
}

void HandlerList::Deliver(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
    {
        std::lock_guard lock(mutex_);
        snapshot_.assign(handlers_.begin(), handlers_.end());
        deliverer_ = std::this_thread::get_id();
    }
    for (const Entry& entry : snapshot_) {
        // A handler that an earlier one removed during this event is skipped.
        if (!BeginCall(entry.handler)) continue;
        try {
            entry.handler(msg, wParam, lParam);
        } catch (...) {
            // A handler's failure is its own; the port and the other handlers go on.
            ReportFailure(entry);
        }
        EndCall();
    }
}

// A handler that fails on one event is likely to fail on every later one: a line per event
// would bury everything else, so each handler's failure is told the first time only.
void HandlerList::ReportFailure(const Entry& entry) {
    std::string failure = CurrentFailure();
    const std::string line = std::string("trigger handler \"") + entry.name + "\" failed: " + failure +
                             " (the port goes on; this failure is not reported again)";
    if (reported_.emplace(entry.handler, std::move(failure)).second) report_(line);
}

void HandlerList::AwaitReturn(TProcTriggerHandler handler) {
    std::unique_lock lock(mutex_);
    if (std::this_thread::get_id() == deliverer_) return;
    returned_.wait(lock, [&] { return running_ != handler; });
}

bool HandlerList::BeginCall(TProcTriggerHandler handler) {
    std::lock_guard lock(mutex_);
    if (std::none_of(handlers_.begin(), handlers_.end(), RegistrationOf(handler))) return false;
    running_ = handler;
    return true;
}

void HandlerList::EndCall() {
    {
        std::lock_guard lock(mutex_);
        running_ = nullptr;
    }
    returned_.notify_all();
}

Dispatcher::Dispatcher(SerialChannel& channel, HandlerList& handlers, std::uint16_t handle, ReceivedTap received)
    : channel_(channel),
      handlers_(handlers),
      lParam_(std::uint32_t{handle} << 16),
      received_(std::move(received)),
      thread_([this] { Run(); }) {}

Dispatcher::~Dispatcher() {
    Stop();
}

void Dispatcher::Stop() {
    stopping_ = true;
    channel_.Wake();
    if (thread_.joinable()) thread_.join();
}

void Dispatcher::Run() {
    while (!stopping_) {
        channel_.AwaitActivity();
        if (const std::string bytes = channel_.TakeTapped(); !bytes.empty()) received_(bytes);
        while (!stopping_) {
            const auto event = channel_.NextEvent();
            if (!event) break;
            Deliver(event->msg, event->wParam);
        }
        if (channel_.Gone()) {
            // One last event tells a running transfer at once that its port has gone.
            if (!stopping_) Deliver(apwTriggerAvail, 0);
            return;
        }
    }
}

void Dispatcher::Deliver(std::uint32_t msg, std::uint32_t wParam) {
    handlers_.Deliver(msg, wParam, lParam_);
}

}  // namespace comms
