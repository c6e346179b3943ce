#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/TerminationRequests.h"

namespace platform {

namespace {

int requestWriteEnd = -1;

// Only async-signal-safe calls here: one byte into the pipe. A full pipe holds enough requests
// already.
void NoteTerminationRequest(int /*signalNumber*/) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(requestWriteEnd, &byte, 1);
    errno = savedErrno;
}

int StartWatching() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    requestWriteEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = NoteTerminationRequest;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int request : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::sigaction(request, &action, nullptr);
    return ends[0];
}

}  // namespace

int WatchTerminationRequests() {
    static const int watch = StartWatching();
    return watch;
}

int TakeTerminationRequests(int watch) {
    int taken = 0;
    char bytes[64];
    for (ssize_t got; (got = ::read(watch, bytes, sizeof bytes)) > 0 || (got < 0 && errno == EINTR);) {
        if (got > 0) taken += static_cast<int>(got);
    }
    return taken;
}

}  // namespace platform
