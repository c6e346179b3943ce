#pragma once

// RunHeadless: the program without a window.
//
// Chosen by any argument on the command line (see CommandLine.h): a QCoreApplication, no
// display, one console session per --port, all in one event loop. Returns the exit status.

namespace app {

int RunHeadless(int argc, char* argv[]);

}  // namespace app
