#pragma once

// PseudoTerminal, PortLink: the simulator's end of the line and the COM link that names it.

#include <filesystem>
#include <string>

namespace tqlsim {

// The device end of a pseudo-terminal. The host opens the slave (the path it names) as its
// serial port; the simulator reads and writes the master, which is non-blocking. The slave is
// left in raw mode. Errors are thrown as std::runtime_error with the system's reason.
// Single-threaded.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }
    // Closes the master: for the host, the line is gone.
    void Close();

private:
    int master_ = -1;
    std::string slavePath_;
};

// The port link "COM<n>" in a ports folder, pointing at the slave. Created by the constructor
// (and the folder with it). While it lives, the simulator holds a lock on ".COM<n>.lock" in the
// folder: a second simulator for the same number is refused, and a link to a pseudo-terminal
// whose lock is free was left by a simulator that died and is replaced. A link to anything else
// (a real serial device) is never replaced. Removed by the destructor if it still points where
// we put it, and the lock file with it: a simulator that ends, by itself or by SIGINT, SIGTERM or
// SIGHUP, leaves nothing of its own in the folder.
class PortLink {
public:
    PortLink(const std::filesystem::path& portsDir, int comNumber, const std::string& target);
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    void ReplaceStaleLink();
    void TakeLock();
    bool LockStillNamed() const;

    std::filesystem::path path_;
    std::filesystem::path lockPath_;
    std::string target_;
    int lock_ = -1;
};

}  // namespace tqlsim
