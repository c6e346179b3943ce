// main() of the command-line upgrader: the headless mode alone, linked without any graphics
// library, for machines without a desktop.

#include "app/Headless.h"

int main(int argc, char* argv[]) {
    return app::RunHeadless(argc, argv, app::TExecutable::CommandLine);
}
