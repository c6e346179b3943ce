#include <exception>

#include "app/Application.h"
#include "app/Headless.h"
#include "app/MainWindow.h"

int main(int argc, char* argv[]) {
    // Any argument asks for the headless mode, which never creates a widget.
    if (argc > 1) return app::RunHeadless(argc, argv, app::TExecutable::Window);
    app::TApplication application(argc, argv);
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
