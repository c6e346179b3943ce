#include "session/ReplyWake.h"

namespace session {

void TReplyWake::Sent(std::string_view bytes) {
    if (next_ != nullptr) next_->Sent(bytes);
}

void TReplyWake::Received(std::string_view bytes) {
    if (next_ != nullptr) next_->Received(bytes);
    if (!armed_ || pending_.exchange(true)) return;
    // Cleared before the signal, so that bytes arriving while the exchange reads raise another.
    QMetaObject::invokeMethod(
        this,
        [this] {
            pending_ = false;
            emit BytesArrived();
        },
        Qt::QueuedConnection);
}

}  // namespace session
