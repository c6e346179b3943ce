#pragma once

// The one QApplication of a GUI test program, created on first use (offscreen platform).

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <functional>

namespace testsupport {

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

// Processes events until `done` holds or `limitMs` passed; returns whether it held.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace testsupport
