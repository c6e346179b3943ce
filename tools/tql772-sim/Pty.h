#pragma once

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
// (and the folder with it); a link left behind by a simulator that died is replaced, a link to a
// device that exists is not. Removed by the destructor if it still points where we put it.
class PortLink {
public:
    PortLink(const std::filesystem::path& portsDir, int comNumber, const std::string& target);
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::string target_;
};

}  // namespace tqlsim
