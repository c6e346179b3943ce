#pragma once

// CoreApp, WithCoreApp, ProcessEventsUntil: the application object of a GUI-free test program
// whose code under test runs on its thread's events, and the wait in its event loop.

#include <QtCore/qtestsupport_core.h>

#include <QCoreApplication>
#include <functional>

namespace testsupport {

// The one QCoreApplication of a GUI-free test program, created on first use.
inline QCoreApplication& CoreApp() {
    static int argc = 1;
    static char name[] = "tql-core-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed, as the GUI tests' application object.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// A first base class for fixtures whose members need the application object.
struct WithCoreApp {
    WithCoreApp() { CoreApp(); }
};

// The one wait of tests with an event loop: runs it, deferred deletions included, until `done`
// holds or `limitMs` passed; returns whether it held. With a condition that never holds it lets
// the objects work for that long.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int limitMs = 10000) {
    return QTest::qWaitFor(done, limitMs);
}

}  // namespace testsupport
