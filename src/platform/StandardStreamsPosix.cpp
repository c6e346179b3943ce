#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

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

void IgnoreBrokenPipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

namespace {

int stopWriteEnd = -1;
int suspendWriteEnd = -1;

// Only async-signal-safe calls here: one byte into the pipe, whose reader decides. The handler
// stays, so that every further request is noted too; a full pipe has enough of them already.
void Note(int writeEnd) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

void NoteStopRequest(int) {
    Note(stopWriteEnd);
}

void NoteSuspendRequest(int) {
    Note(suspendWriteEnd);
}

// A pipe whose write end `writeEnd` the handler of `signals` gets; its read end, or -1.
int Watch(std::initializer_list<int> signals, void (*handler)(int), int& writeEnd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    writeEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = handler;
    // A signal may land on any thread: a blocking read or write there goes on as if none came.
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    for (const int signalNumber : signals) ::sigaction(signalNumber, &action, nullptr);
    return ends[0];
}

}  // namespace

int WatchStopRequests() {
    return Watch({SIGINT, SIGTERM, SIGHUP, SIGQUIT}, NoteStopRequest, stopWriteEnd);
}

int WatchSuspendRequests() {
    return Watch({SIGTSTP}, NoteSuspendRequest, suspendWriteEnd);
}

// The default action of SIGTSTP stops every thread of the process before raise returns; raise
// returns once the process is continued.
void SuspendNow() {
    struct sigaction stopping {};
    stopping.sa_handler = SIG_DFL;
    ::sigemptyset(&stopping.sa_mask);
    struct sigaction watching {};
    ::sigaction(SIGTSTP, &stopping, &watching);
    ::raise(SIGTSTP);
    ::sigaction(SIGTSTP, &watching, nullptr);
}

}  // namespace platform
