// main() of the command-line upgrader: the headless mode alone, linked without any graphics
// library, for machines without a desktop.

#include "cli/Headless.h"

int main(int argc, char* argv[]) {
    return cli::RunHeadless(argc, argv, cli::TExecutable::CommandLine);
}
