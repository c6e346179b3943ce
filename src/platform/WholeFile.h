#pragma once

// TWholeFile, ReadWholeRegularFile, OpenMemoryStream, WriteNewFile: files read whole into memory,
// memory read as a file, and files written whole.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// What reading a file whole gave.
struct TWholeFile {
    enum class Status : std::uint8_t {
        Read,        // `bytes` holds the whole file
        Missing,     // no such file (a link to nothing too)
        NotRegular,  // a folder, pipe, device or socket
        Failed,      // it could not be opened or read: `error` says why
    };
    Status status = Status::Failed;
    int error = 0;  // errno, when Failed; EFBIG for a file larger than the caller allows
    std::vector<std::uint8_t> bytes;
};

// Reads the regular file at `path` (links followed) whole, refusing more than `largest` bytes.
// Something else by that name is never opened in a way that could block or touch a device.
TWholeFile ReadWholeRegularFile(const std::string& path, std::size_t largest);

// A read-only stream over `size` bytes at `data`, which must stay as they are until it is
// closed; null with errno set when it cannot be made.
std::FILE* OpenMemoryStream(const std::uint8_t* data, std::size_t size);

// Writes `bytes` to a new file at `path` (nothing may have that name, not even a link) and has
// them reach the disk before it returns, so that a rename that follows never shows a file that
// a crash could still leave half written. 0 or the errno of the failure.
int WriteNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace platform
