#pragma once

// RunHeadless: the program without a window.
//
// The command-line upgrader, and the desktop program given any argument (see CommandLine.h): a
// QCoreApplication, no display, one console session per --port, all in one event loop. Returns
// the exit status.

#include "cli/CommandLine.h"

namespace cli {

int RunHeadless(int argc, char* argv[], TExecutable which);

}  // namespace cli
