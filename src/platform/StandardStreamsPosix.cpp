#include <fcntl.h>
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

namespace {

int stopWriteEnd = -1;

// Only async-signal-safe calls here: one byte into the pipe, then the default action returns, so
// that a second request ends the process.
void NoteStopRequest(int signalNumber) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopWriteEnd, &byte, 1);
    ::signal(signalNumber, SIG_DFL);
    errno = savedErrno;
}

}  // namespace

int WatchStopRequests() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    stopWriteEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = NoteStopRequest;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return ends[0];
}

}  // namespace platform
