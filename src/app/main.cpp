#include <QSocketNotifier>
#include <exception>

#include "app/Application.h"
#include "app/Headless.h"
#include "app/MainWindow.h"
#include "platform/ProgramFolder.h"
#include "platform/StandardStreams.h"

int main(int argc, char* argv[]) {
    // Any argument asks for the headless mode, which never creates a widget.
    if (argc > 1) return app::RunHeadless(argc, argv, app::TExecutable::Window);
    app::TApplication application(argc, argv);
    // The desktop session ends its programs with a termination request: the windows close as
    // they would from the window manager, so that open dialogs end and sessions close their ports.
    QSocketNotifier stopRequests(platform::WatchStopRequests(), QSocketNotifier::Read);
    QObject::connect(&stopRequests, &QSocketNotifier::activated, &application, [&stopRequests] {
        stopRequests.setEnabled(false);
        app::TApplication::closeAllWindows();
    });
    // An installed program's per-user folder is there from its first start, ready for the files.
    platform::CreateProgramFolder();
    try {
        app::TMainFrm mainFrm;
        mainFrm.show();
        app::TApplication::exec();
    } catch (const std::exception& error) {
        app::TApplication::ShowErrorBox(app::TApplication::MessageOf(error));
    } catch (...) {
        app::TApplication::ShowErrorBox("Unknown error");
    }
    return 0;
}
