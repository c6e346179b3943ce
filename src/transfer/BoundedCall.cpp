/*
 * One mutex guards the state, so either Begin or a timed-out Wait moves it out of Pending first,
 * and the other sees that choice.
 */
#include "transfer/BoundedCall.h"

namespace transfer {

bool TBoundedCall::Begin() {
    std::lock_guard guard(lock_);
    if (state_ == TState::Abandoned) return false;
    state_ = TState::Running;
    return true;
}

void TBoundedCall::End() {
    {
        std::lock_guard guard(lock_);
        state_ = TState::Done;
    }
    changed_.notify_all();
}

bool TBoundedCall::Wait(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    if (changed_.wait_for(guard, limit, [this] { return state_ == TState::Done; })) return true;
    // A Running call is left alone, so End can still mark it Done.
    if (state_ == TState::Pending) state_ = TState::Abandoned;
    return false;
}

}  // namespace transfer
