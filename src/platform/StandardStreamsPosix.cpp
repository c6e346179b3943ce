#include <unistd.h>

#include <cerrno>

#include "platform/StandardStreams.h"

namespace platform {

bool IsTerminal(int stream) {
    return ::isatty(stream) != 0;
}

std::size_t ReadAvailable(int stream, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(stream, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return 0;
    }
}

}  // namespace platform
