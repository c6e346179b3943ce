/*
 * Wraps Qt's event dispatch so that an exception leaving a handler becomes a message for the
 * report callback instead of unwinding through the event loop.
 */
#include "window/Application.h"

#include <QMessageBox>

#include "session/AppTitle.h"

namespace window {

TApplication::TApplication(int& argc, char** argv, ErrorReport report)
    : QApplication(argc, argv), report_(std::move(report)) {
    setApplicationName(session::kApplicationTitle);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        report_(MessageOf(error));
    } catch (...) {
        report_("Unknown error");
    }
    // The handler never delivered a result, so the event counts as not handled.
    return false;
}

void TApplication::ShowErrorBox(const QString& message) {
    QMessageBox::critical(activeWindow(), applicationName(), message);
}

QString TApplication::MessageOf(const std::exception& error) {
    return QString::fromLocal8Bit(error.what());
}

}  // namespace window
