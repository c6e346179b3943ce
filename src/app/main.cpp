#include <exception>

#include "app/Application.h"
#include "app/Headless.h"
#include "app/MainWindow.h"
#include "platform/ProgramFolder.h"
#include "platform/TerminationRequests.h"

int main(int argc, char* argv[]) {
    // Any argument asks for the headless mode, which never creates a widget.
    if (argc > 1) return app::RunHeadless(argc, argv, app::TExecutable::Window);
    app::TApplication application(argc, argv);
    // From here on a termination request is noted rather than obeyed at once; the main window
    // acts on it when it is there, so one that comes during the start is not lost either.
    platform::WatchTerminationRequests();
    // An installed program's per-user folder is there from its first start, ready for the files.
    platform::CreateProgramFolder();
    try {
        app::TMainFrm mainFrm;
        // The desktop session ends its programs with a termination request (logout, shutdown):
        // every unit is returned to its own mode before the program ends.
        mainFrm.EndOnTerminationRequests();
        mainFrm.show();
        app::TApplication::exec();
    } catch (const std::exception& error) {
        app::TApplication::ShowErrorBox(app::TApplication::MessageOf(error));
    } catch (...) {
        app::TApplication::ShowErrorBox("Unknown error");
    }
    return 0;
}
