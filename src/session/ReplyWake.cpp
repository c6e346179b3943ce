#include "session/ReplyWake.h"

#include "platform/QueuedCall.h"

namespace session {

void TReplyWake::Sent(std::string_view bytes) {
    if (next_ != nullptr) next_->Sent(bytes);
}

void TReplyWake::Received(std::string_view bytes) {
    if (next_ != nullptr) next_->Received(bytes);
    if (!armed_ || pending_.exchange(true)) return;
    // Cleared before the signal, so that bytes arriving while the exchange reads raise another.
    platform::PostQueued(this, [this] {
        pending_ = false;
        emit BytesArrived();
    });
}

}  // namespace session
