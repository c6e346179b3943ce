#pragma once

// TApplication: the application object and its report of unhandled errors.
//
// The application object. An exception that escapes an event handler (a menu command, a timer,
// a session step) ends up here: it is reported in a message box and the message loop goes on.

#include <QApplication>
#include <exception>
#include <functional>

namespace window {

class TApplication : public QApplication {
    Q_OBJECT
public:
    using ErrorReport = std::function<void(const QString& message)>;

    // `report` shows an escaped exception's message; by default a message box.
    TApplication(int& argc, char** argv, ErrorReport report = ShowErrorBox);

    bool notify(QObject* receiver, QEvent* event) override;

    // The standard error box: the application's title, an error icon, the message and OK.
    static void ShowErrorBox(const QString& message);
    static QString MessageOf(const std::exception& error);

private:
    ErrorReport report_;
};

}  // namespace window
