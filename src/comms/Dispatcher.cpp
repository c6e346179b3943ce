#include "comms/Dispatcher.h"

#include <algorithm>
#include <string>
#include <utility>

#include "comms/SerialChannel.h"

namespace comms {

void HandlerList::Add(TProcTriggerHandler handler) {
    std::lock_guard lock(mutex_);
    if (std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end()) handlers_.push_back(handler);
}

void HandlerList::Remove(TProcTriggerHandler handler) {
    std::lock_guard lock(mutex_);
    handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), handler), handlers_.end());
}

void HandlerList::Deliver(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
    {
        std::lock_guard lock(mutex_);
        snapshot_.assign(handlers_.begin(), handlers_.end());
        deliverer_ = std::this_thread::get_id();
    }
    for (const TProcTriggerHandler handler : snapshot_) {
        // A handler that an earlier one removed during this event is skipped.
        if (!BeginCall(handler)) continue;
        try {
            handler(msg, wParam, lParam);
        } catch (...) {
            // A handler's failure is its own; the port and the other handlers go on.
        }
        EndCall();
    }
}

void HandlerList::AwaitReturn(TProcTriggerHandler handler) {
    std::unique_lock lock(mutex_);
    if (std::this_thread::get_id() == deliverer_) return;
    returned_.wait(lock, [&] { return running_ != handler; });
}

bool HandlerList::BeginCall(TProcTriggerHandler handler) {
    std::lock_guard lock(mutex_);
    if (std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end()) return false;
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
