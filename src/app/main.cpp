#include <exception>

#include "app/Application.h"
#include "app/MainWindow.h"

int main(int argc, char* argv[]) {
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
