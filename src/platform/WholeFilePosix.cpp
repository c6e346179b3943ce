#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/WholeFile.h"

namespace platform {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

TWholeFile Failure(int error) {
    TWholeFile file;
    file.status = (error == ENOENT || error == ENOTDIR) ? TWholeFile::Status::Missing : TWholeFile::Status::Failed;
    file.error = error;
    return file;
}

TWholeFile NotRegular() {
    TWholeFile file;
    file.status = TWholeFile::Status::NotRegular;
    return file;
}

// Reads to the end; 0 or the errno of the failure.
int ReadAll(int fd, std::size_t largest, std::vector<std::uint8_t>& bytes) {
    for (;;) {
        const std::size_t had = bytes.size();
        if (had > largest) return EFBIG;
        bytes.resize(had + kReadChunk);
        const ssize_t got = ::read(fd, bytes.data() + had, kReadChunk);
        if (got < 0 && errno == EINTR) {
            bytes.resize(had);
            continue;
        }
        if (got < 0) return errno;
        bytes.resize(had + static_cast<std::size_t>(got));
        if (got == 0) return bytes.size() > largest ? EFBIG : 0;
    }
}

}  // namespace

TWholeFile ReadWholeRegularFile(const std::string& path, std::size_t largest) {
    // Looked at before it is opened: opening a pipe waits for a writer, opening a serial device
    // may change its lines.
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) return Failure(errno);
    if (!S_ISREG(facts.st_mode)) return NotRegular();
    if (static_cast<std::uint64_t>(facts.st_size) > largest) return Failure(EFBIG);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Failure(errno);
    // The name may have been given to something else in between.
    TWholeFile file;
    if (::fstat(fd, &facts) != 0) {
        file = Failure(errno);
    } else if (!S_ISREG(facts.st_mode)) {
        file = NotRegular();
    } else {
        // Room for the whole file at once: it is not copied over and over as it grows.
        file.bytes.reserve(std::min(static_cast<std::size_t>(facts.st_size), largest) + kReadChunk);
        const int error = ReadAll(fd, largest, file.bytes);
        if (error != 0) {
            file = Failure(error);
        } else {
            file.status = TWholeFile::Status::Read;
        }
    }
    ::close(fd);
    return file;
}

std::FILE* OpenMemoryStream(const std::uint8_t* data, std::size_t size) {
    // Without bytes the stream still needs a buffer to point at; it reads as empty.
    static std::uint8_t nothing = 0;
    void* buffer = size == 0 ? &nothing : const_cast<std::uint8_t*>(data);
    return ::fmemopen(buffer, size, "rb");
}

int WriteNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size() && error == 0) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno != EINTR) error = errno;
        if (put > 0) done += static_cast<std::size_t>(put);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

}  // namespace platform
