/*
 * Provides the simulated serial port. PseudoTerminal opens a master for the simulator and puts the
 * slave side in raw mode; PortLink then publishes a target path under a COM name as a symbolic
 * link. A lock file beside the link decides who owns the name, so it is taken before the link is
 * touched and given up after the link is gone. Failures in setting up are thrown as runtime_error.
 */
#include "Pty.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace tqlsim {
namespace {

// The error number is passed in so that a caller can save errno before its cleanup overwrites it.
[[noreturn]] void ThrowSystem(const std::string& what, int error) {
    throw std::runtime_error(what + ": " + std::strerror(error));
}

// Without raw mode the terminal would echo the simulator's own output back to it, translate line
// ends and act on control bytes.
void MakeSlaveRaw(const std::string& path) {
    const int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) ThrowSystem("cannot open " + path, errno);
    termios settings{};
    bool ok = ::tcgetattr(slave, &settings) == 0;
    if (ok) {
        ::cfmakeraw(&settings);
        ok = ::tcsetattr(slave, TCSANOW, &settings) == 0;
    }
    const int error = errno;
    ::close(slave);  // the settings stay with the pseudo-terminal while the master is open
    if (!ok) ThrowSystem("cannot set raw mode on " + path, error);
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
    // Non-blocking, so a read without data returns at once instead of stopping the simulator.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) ThrowSystem("cannot create a pseudo-terminal", errno);
    char name[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        const int error = errno;
        // A constructor that throws gets no destructor call, so the master is closed by hand here
        // and below.
        Close();
        ThrowSystem("cannot prepare the pseudo-terminal", error);
    }
    slavePath_ = name;
    try {
        MakeSlaveRaw(slavePath_);
    } catch (...) {
        Close();
        throw;
    }
}

PseudoTerminal::~PseudoTerminal() {
    Close();
}

void PseudoTerminal::Close() {
    if (master_ >= 0) ::close(master_);
    // The -1 turns a second Close into a no-op.
    master_ = -1;
}

PortLink::PortLink(const std::filesystem::path& portsDir, int comNumber, const std::string& target)
    : path_(portsDir / ("COM" + std::to_string(comNumber))),
      lockPath_(portsDir / (".COM" + std::to_string(comNumber) + ".lock")),
      target_(target) {
    std::error_code error;
    std::filesystem::create_directories(portsDir, error);
    if (error) throw std::runtime_error("cannot create " + portsDir.string() + ": " + error.message());
    TakeLock();
    try {
        if (::symlink(target.c_str(), path_.c_str()) != 0) {
            // An existing name is no failure yet: with the lock held, it may be a link left by a
            // simulator that ended without cleaning up.
            if (errno != EEXIST) ThrowSystem("cannot create " + path_.string(), errno);
            ReplaceStaleLink();
        }
    } catch (...) {
        ::unlink(lockPath_.c_str());
        ::close(lock_);
        throw;
    }
}

// The simulator that held the lock removes its file as it ends: one that opened the file just
// before holds a lock on a file no longer in the folder, and tries again with a new one.
void PortLink::TakeLock() {
    for (;;) {
        lock_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock_ < 0) ThrowSystem("cannot open " + lockPath_.string(), errno);
        if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            const int lockError = errno;
            ::close(lock_);
            if (lockError == EWOULDBLOCK) throw std::runtime_error(path_.string() + " is held by another simulator");
            ThrowSystem("cannot lock " + lockPath_.string(), lockError);
        }
        if (LockStillNamed()) return;
        ::close(lock_);
    }
}

bool PortLink::LockStillNamed() const {
    struct stat held {};
    struct stat named {};
    // Device and inode together identify a file, so this is false when the name is gone or now
    // belongs to a newer lock file.
    return ::fstat(lock_, &held) == 0 && ::stat(lockPath_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

void PortLink::ReplaceStaleLink() {
    std::error_code error;
    // symlink_status does not follow the link, so one whose terminal no longer exists still counts
    // as a link.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path_, error))) {
        throw std::runtime_error(path_.string() + " exists and is not a port link; not replacing it");
    }
    const std::string old = std::filesystem::read_symlink(path_, error).string();
    // rfind with position 0 tests only the start of the text.
    if (old.rfind("/dev/pts/", 0) != 0) {
        throw std::runtime_error(path_.string() + " points to " + old + ", not a simulator; not replacing it");
    }
    // Made beside it and renamed over it, so the name never goes missing for a reader.
    const std::filesystem::path fresh = path_.string() + ".new";
    ::unlink(fresh.c_str());
    if (::symlink(target_.c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), path_.c_str()) != 0) {
        ThrowSystem("cannot replace the stale link " + path_.string(), errno);
    }
}

PortLink::~PortLink() {
    std::error_code error;
    // Removes the link only if it still points to this terminal. The error_code form is used
    // because an exception leaving a destructor would end the program.
    if (std::filesystem::read_symlink(path_, error) == target_ && !error) ::unlink(path_.c_str());
    // Removed while still held, so that no other simulator can have taken it meanwhile.
    if (LockStillNamed()) ::unlink(lockPath_.c_str());
    ::close(lock_);
}

}  // namespace tqlsim
