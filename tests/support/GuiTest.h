#pragma once

// GuiApp, WithGuiApp, HandleNextModal: the application object of a GUI test program and
// answering the modal dialogs windows open by themselves. Its wait is ProcessEventsUntil
// (EventLoop.h), as in GUI-free programs with an event loop.

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "support/EventLoop.h"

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
