#pragma once

// Helpers for tests of windows and dialogs. They run under the offscreen platform.

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <functional>

namespace guitest {

// The process's application object, created on first use and kept to the end.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "gui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until the condition holds; false when it did not within the time.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// Hands the next modal dialog to `handle` once it is shown, from inside its own event loop.
inline void HandleNextModal(std::function<void(QDialog&)> handle) {
    auto* poll = new QTimer(&App());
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
