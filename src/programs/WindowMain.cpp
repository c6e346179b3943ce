#include <exception>

#include "cli/Headless.h"
#include "platform/ProgramFolder.h"
#include "platform/TerminationRequests.h"
#include "window/Application.h"
#include "window/MainWindow.h"

int main(int argc, char* argv[]) {
    // Any argument asks for the headless mode, which never creates a widget.
    if (argc > 1) return cli::RunHeadless(argc, argv, cli::TExecutable::Window);
    window::TApplication application(argc, argv);
    // From here on a termination request is noted rather than obeyed at once; the main window
    // acts on it when it is there, so one that comes during the start is not lost either.
    platform::WatchTerminationRequests();
    // An installed program's per-user folder is there from its first start, ready for the files.
    platform::CreateProgramFolder();
    try {
        window::TMainFrm mainFrm;
        // The desktop session ends its programs with a termination request (logout, shutdown):
        // every unit is returned to its own mode before the program ends.
        mainFrm.EndOnTerminationRequests();
        mainFrm.show();
        window::TApplication::exec();
    } catch (const std::exception& error) {
        window::TApplication::ShowErrorBox(window::TApplication::MessageOf(error));
    } catch (...) {
        window::TApplication::ShowErrorBox("Unknown error");
    }
    return 0;
}
