// The file source: finds the file named by FileMask, opens it, and hands out blocks through
// one read window of kReadWindowSize bytes, so reading costs one file read per window and no
// allocation per block.

#include "transfer/FileSource.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "codes/Exceptions.h"
#include "codes/SystemErrorCodes.h"
#include "platform/WholeFile.h"
#include "transfer/FileMask.h"

namespace transfer {

namespace fs = std::filesystem;

namespace {

std::int32_t CodeOf(int error) {
    return codes::SystemErrorCode(error, codes::soFileRead);
}

std::int32_t CodeOf(std::errc error) {
    return CodeOf(static_cast<int>(error));
}

std::int32_t CodeOf(const std::error_code& error) {
    return error.value() != 0 ? CodeOf(error.value()) : codes::ecFileNotFound;
}

// A search lists regular files. An entry whose type cannot be read (a dangling or looping
// link) is listed too, so that opening it reports the real reason. Folders, devices, pipes and
// sockets are not: opening a pipe would block.
bool IsSearchable(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return error ? fs::is_symlink(fs::symlink_status(path, error)) : fs::is_regular_file(status);
}

// The folder's names that match a wildcard pattern, in name order.
std::int32_t ListMatches(fs::directory_iterator it, const TFileMaskParts& parts, std::vector<std::string>& names) {
    std::error_code error;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (MatchesFileMask(parts.Pattern, name) && IsSearchable(it->path())) {
            names.push_back(name);
        }
    }
    if (error) {
        return CodeOf(error);
    }
    std::sort(names.begin(), names.end());
    return codes::ecOK;
}

bool IsHeld(const TProtocolData& P, const std::string& path) {
    return P.HeldBytes != nullptr && path == P.HeldPath;
}

// Lists the matching names of the mask's folder into P.SearchState; returns 0 or the code of
// the failure. A plain name yields itself when that very name exists: a name that differs only
// in case is another file here, and sending it would send what the caller never checked. A
// mask that is the held path yields itself without a look at the disk.
std::int32_t OpenSearch(TProtocolData& P) {
    if (IsHeld(P, P.FileMask)) {
        P.SearchState = TSearchState{{}, {P.FileMask}};
        return codes::ecOK;
    }
    TFileMaskParts parts = SplitFileMask(P.FileMask);
    std::error_code error;
    fs::directory_iterator it(parts.SearchFolder, error);
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        return codes::ecDirNotFound;
    }
    if (error) {
        return CodeOf(error);
    }
    TSearchState state;
    if (!HasWildcards(parts.Pattern)) {
        if (IsSearchable(fs::path(parts.SearchFolder) / parts.Pattern)) {
            state.Names.push_back(parts.Pattern);
        }
    } else if (const std::int32_t code = ListMatches(std::move(it), parts, state.Names); code != codes::ecOK) {
        return code;
    }
    state.Folder = std::move(parts.NamePrefix);
    P.SearchState = std::move(state);
    return codes::ecOK;
}

void CloseSearch(TProtocolData& P) {
    P.SearchState = TSearchState{};
    P.SearchOpen = false;
}

std::uint32_t DosDateTime(const fs::path& path) {
    std::error_code error;
    const fs::file_time_type written = fs::last_write_time(path, error);
    if (error) {
        return 0;
    }
    using namespace std::chrono;
    const auto utc = floor<seconds>(file_clock::to_sys(written));
    const auto day = floor<days>(utc);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{utc - day};
    const int yearsSince1980 = static_cast<int>(date.year()) - 1980;
    if (yearsSince1980 < 0 || yearsSince1980 > 127) {
        return 0;
    }
    const auto packedDate = static_cast<std::uint32_t>(
        (yearsSince1980 << 9) | (static_cast<unsigned>(date.month()) << 5) | static_cast<unsigned>(date.day()));
    const auto packedTime = static_cast<std::uint32_t>((time.hours().count() << 11) | (time.minutes().count() << 5) |
                                                       (time.seconds().count() / 2));
    return (packedDate << 16) | packedTime;
}

// The file's size, or 0 when it cannot be read. Sizes whose positions would not fit the
// record's 32-bit offsets are refused with `tooLarge`.
std::uint32_t SourceSize(std::FILE* file, bool& tooLarge) {
    tooLarge = false;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return 0;
    }
    const long size = std::ftell(file);
    if (size < 0) {
        return 0;
    }
    constexpr long kLargest = std::numeric_limits<std::uint32_t>::max() - 2 * kReadWindowSize;
    tooLarge = size > kLargest;
    return tooLarge ? 0 : static_cast<std::uint32_t>(size);
}

// Reads up to `count` bytes at `offset`; returns the bytes read or the (negative) result code.
std::int64_t ReadAt(std::FILE* file, std::uint32_t offset, std::uint8_t* into, std::size_t count) {
    errno = 0;
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
        return CodeOf(errno != 0 ? errno : EIO);
    }
    const std::size_t got = std::fread(into, 1, count, file);
    if (std::ferror(file) != 0) {
        std::clearerr(file);
        return CodeOf(errno != 0 ? errno : EIO);
    }
    return static_cast<std::int64_t>(got);
}

// Brings the bytes from ReadPosition on into the window, keeping what it already holds of
// them. Returns 0 or the result code of the failed read.
std::int32_t RefillWindow(TProtocolData& P) {
    std::uint8_t* window = P.ReadWindow.get();
    const std::uint32_t keep = P.WindowEnd - P.ReadPosition;
    if (keep > 0) {
        std::memmove(window, window + (P.ReadPosition - P.WindowStart), keep);
    }
    const std::size_t wanted = kReadWindowSize - keep;
    const std::int64_t got = ReadAt(P.SourceFile.get(), P.WindowEnd, window + keep, wanted);
    if (got < 0) {
        return static_cast<std::int32_t>(got);
    }
    P.WindowStart = P.ReadPosition;
    P.WindowEnd = P.ReadPosition + static_cast<std::uint32_t>(kReadWindowSize);
    const auto filled = keep + static_cast<std::size_t>(got);
    P.EndInWindow = filled < kReadWindowSize;
    if (P.EndInWindow) {
        std::memset(window + filled, BlockFillChar, kReadWindowSize - filled);
        P.DataEnd = P.WindowStart + static_cast<std::uint32_t>(filled);
    }
    return codes::ecOK;
}

}  // namespace

bool apNextFileMask(TProtocolData& P, std::string& name) {
    name.clear();
    if (P.FileMask.empty()) {
        apProtocolError(P, codes::ecNoSearchMask);
        return false;
    }
    const bool firstSearch = P.SearchFresh;
    if (firstSearch) {
        P.SearchFresh = false;
        P.SearchOpen = true;
        if (const std::int32_t code = OpenSearch(P); code != codes::ecOK) {
            apProtocolError(P, code);
            CloseSearch(P);
            return false;
        }
    }
    TSearchState& search = P.SearchState;
    if (!P.SearchOpen || search.Next >= search.Names.size()) {
        if (firstSearch) {
            // A plain name that is not there is a missing file; a wildcard that matched
            // nothing is an empty match.
            const bool plainName = !HasWildcards(SplitFileMask(P.FileMask).Pattern);
            apProtocolError(P, plainName ? codes::ecFileNotFound : codes::ecNoMatchingFiles);
        }
        CloseSearch(P);
        return false;
    }
    std::string found = search.Folder + search.Names[search.Next++];
    if (found.size() > kMaxPathChars) {
        apProtocolError(P, CodeOf(std::errc::filename_too_long));
        CloseSearch(P);
        return false;
    }
    name = std::move(found);
    return true;
}

void aapPrepareReading(TProtocolData& P) {
    P.ProtocolError = codes::ecOK;
    if (P.SourceOpen) {
        return;
    }
    if (P.FileName.empty()) {
        apProtocolError(P, codes::ecFileNotFound);
        return;
    }
    const bool held = IsHeld(P, P.FileName);
    std::error_code error;
    if (!held && fs::is_directory(P.FileName, error)) {
        apProtocolError(P, CodeOf(std::errc::is_a_directory));
        return;
    }
    errno = 0;
    // Held bytes are read as a file is, so that one reader serves both.
    std::unique_ptr<std::FILE, TFileCloser> file(
        held ? platform::OpenMemoryStream(P.HeldBytes->data(), P.HeldBytes->size())
             : std::fopen(P.FileName.c_str(), "rb"));
    if (!file) {
        apProtocolError(P, errno != 0 ? CodeOf(errno) : codes::ecFileNotFound);
        return;
    }
    // The read window is the only buffer: reads go straight into it.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    bool tooLarge = false;
    P.FileLength = SourceSize(file.get(), tooLarge);
    if (tooLarge) {
        apProtocolError(P, CodeOf(std::errc::file_too_large));
        return;
    }
    P.ReadWindow = std::make_unique<std::uint8_t[]>(kReadWindowSize);
    P.SourceFile = std::move(file);
    P.StatusHook(P, 0);
    P.FileDate = DosDateTime(P.FileName);
    P.InitialPosition = 0;
    P.ReadPosition = 0;
    P.WindowStart = 0;
    P.WindowEnd = 0;
    P.LastReadPosition = 0;
    P.EndInWindow = false;
    P.SourceOpen = true;
}

bool aapReadProtocolBlock(TProtocolData& P, std::uint8_t* buffer, std::uint32_t& size) {
    if (P.ReadPosition >= P.FileLength) {
        size = 0;
        return true;
    }
    if (P.ReadPosition > P.WindowEnd || P.ReadPosition < P.LastReadPosition) {
        P.WindowEnd = P.ReadPosition;  // a jump either way empties the window
    }
    if (P.ReadPosition + size > P.WindowEnd) {
        if (const std::int32_t code = RefillWindow(P); code != codes::ecOK) {
            apProtocolError(P, code);
            size = 0;
            return true;
        }
    }
    std::memcpy(buffer, P.ReadWindow.get() + (P.ReadPosition - P.WindowStart), size);
    P.LastReadPosition = P.ReadPosition;
    if (P.EndInWindow && P.ReadPosition + size >= P.DataEnd) {
        size = P.DataEnd > P.ReadPosition ? P.DataEnd - P.ReadPosition : 0;
        return true;
    }
    return false;
}

void apHoldSourceBytes(TProtocolData& P, std::string path, std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    P.HeldPath = std::move(path);
    P.HeldBytes = std::move(bytes);
}

void aapFinishReading(TProtocolData& P) {
    if (!P.SourceOpen) {
        return;
    }
    P.SourceFile.reset();
    P.ReadWindow.reset();
    P.SourceOpen = false;
}

}  // namespace transfer
