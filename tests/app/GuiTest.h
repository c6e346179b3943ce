#pragma once

// Waiting in tests of windows, and answering the modal dialogs they open by themselves.

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <functional>

#include "support/GuiApp.h"

namespace guitest {

// Runs the event loop, deferred deletions included, until the condition holds; false when it did
// not within the time.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// Hands the next modal dialog to `handle` once it is shown, from inside its own event loop.
inline void HandleNextModal(std::function<void(QDialog&)> handle) {
    auto* poll = new QTimer(&testsupport::GuiApp());
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, handle = std::move(handle)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        handle(*dialog);
    });
    poll->start();
}

}  // namespace guitest
