#pragma once

// GuiApp, WithGuiApp, ProcessEventsUntil, HandleNextModal: the application object of a GUI test
// program, waiting in its event loop, and answering the modal dialogs windows open by themselves.

#include <QtCore/qtestsupport_core.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdlib>
#include <functional>

namespace testsupport {

// The one QApplication of a GUI test program, created on first use (offscreen platform).
inline QApplication& GuiApp() {
    static int argc = 1;
    static char name[] = "tql-gui-test";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: at exit Qt's own globals (input devices) may already be gone.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A first base class for fixtures whose members are widgets: the application exists before them.
struct WithGuiApp {
    WithGuiApp() { GuiApp(); }
};

// The one wait of the GUI tests: runs the event loop, deferred deletions included, until `done`
// holds or `limitMs` passed; returns whether it held. With a condition that never holds it lets
// the windows work for that long.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int limitMs = 10000) {
    return QTest::qWaitFor(done, limitMs);
}

// Hands the next modal dialog to `handle` once it is shown, from inside its own event loop.
inline void HandleNextModal(std::function<void(QDialog&)> handle) {
    auto* poll = new QTimer(&GuiApp());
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

}  // namespace testsupport
