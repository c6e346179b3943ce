#pragma once

// PostQueued: runs a function later on the thread of a QObject, through its event queue.
//
// Qt's event queue hands the function over safely, but ThreadSanitizer cannot always see that:
// the Qt libraries are not instrumented, and a receiving thread that is already awake takes the
// event without the wake-up read the sanitizer would recognise. The function's captures then
// look as if another thread had written them without any order. A lock held while posting and
// taken again before the function runs makes the hand-over visible, so that the sanitizer
// reports only real races. It costs one uncontended lock on each side.

#include <QMetaObject>
#include <QObject>
#include <mutex>
#include <utility>

namespace platform {

inline std::mutex& QueuedCallFence() {
    static std::mutex fence;
    return fence;
}

template <class Function>
void PostQueued(QObject* receiver, Function function) {
    const std::lock_guard posting(QueuedCallFence());
    QMetaObject::invokeMethod(
        receiver,
        [function = std::move(function)]() mutable {
            { const std::lock_guard taking(QueuedCallFence()); }
            function();
        },
        Qt::QueuedConnection);
}

}  // namespace platform
