#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/TerminationRequests.h"

namespace platform {

namespace {

int terminationWriteEnd = -1;
int suspendWriteEnd = -1;

// Only async-signal-safe calls here: one byte into the pipe, whose reader decides. The handler
// stays, so that every further request is noted too; a full pipe holds enough requests already.
void Note(int writeEnd) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

void NoteTerminationRequest(int) {
    Note(terminationWriteEnd);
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

int WatchTerminationRequests() {
    static const int watch = Watch({SIGTERM, SIGHUP, SIGINT, SIGQUIT}, NoteTerminationRequest, terminationWriteEnd);
    return watch;
}

int WatchSuspendRequests() {
    static const int watch = Watch({SIGTSTP}, NoteSuspendRequest, suspendWriteEnd);
    return watch;
}

int TakeRequests(int watch) {
    int taken = 0;
    char bytes[64];
    for (ssize_t got; (got = ::read(watch, bytes, sizeof bytes)) > 0 || (got < 0 && errno == EINTR);) {
        if (got > 0) taken += static_cast<int>(got);
    }
    return taken;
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
