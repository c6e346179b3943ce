/*
 * Writes and flushes text to a stdio stream, giving the stream up for good on any but a passing
 * error.
 */
#include "cli/OutputStream.h"

#include <cerrno>

namespace cli {

void TOutputStream::Write(const std::string& text) {
    if (failed_ || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), file_) == text.size() && std::fflush(file_) == 0) return;
    // Saved before another library call can change errno.
    const int error = errno;
    std::clearerr(file_);
    failed_ = error != EAGAIN && error != EWOULDBLOCK && error != EINTR;
}

}  // namespace cli
