#pragma once

// TBoundedCall: a notification with a bounded wait.
//
// TBoundedCall: one notification handed from the engine's thread to the thread that owns its
// receiver, with a bounded wait (kNotificationWait).
//
// Thread rules
//  - The sending thread shares the call with the handler it queues on the receiver's thread,
//    then calls Wait(limit). Wait returns when the handler has ended or the limit has run out.
//  - The receiver's thread runs the handler only when Begin() returns true, and calls End()
//    after it. Begin() returns false once the sender's wait ran out before the handler began:
//    the sender has moved on, so the handler must not run at all.
//  - A handler that began in time may still run when the sender's wait runs out; the sender
//    does not wait for it any longer. Such a handler must touch only what outlives the
//    notification (its receiver, the record's atomic views), never the notification's
//    arguments by reference.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace transfer {

// The longest the engine waits for a notification's handler on another thread.
inline constexpr std::chrono::milliseconds kNotificationWait{1000};

class TBoundedCall {
public:
    // Receiver's thread: true when the handler may run.
    bool Begin();
    // Receiver's thread, after a handler that Begin() let run.
    void End();
    // Sending thread: true when the handler ran to its end within `limit`.
    bool Wait(std::chrono::milliseconds limit);

private:
    enum class TState { Pending, Running, Done, Abandoned };
    std::mutex lock_;
    std::condition_variable changed_;
    TState state_ = TState::Pending;
};

}  // namespace transfer
