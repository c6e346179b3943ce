/*
 * Answers questions about a stream with direct system calls on its descriptor, and keeps no state
 * of its own between calls.
 */
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/StandardStreams.h"

namespace platform {

bool IsTerminal(int stream) {
    return ::isatty(stream) != 0;
}

std::size_t TerminalWidth(int stream) {
    struct winsize size {};
    // A terminal may answer the request and still report 0 columns, which is treated as no answer.
    if (::ioctl(stream, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultTerminalWidth;
    return size.ws_col;
}

std::size_t ReadAvailable(int stream, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(stream, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return 0;
    }
}

void IgnoreBrokenPipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
