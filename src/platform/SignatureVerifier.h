#pragma once

// TGpgvRun, RunGpgv: the system's OpenPGP signature verifier, gpgv, run on a detached signature.
//
// gpgv is started with an argument list (never through a shell) and its machine-readable status
// lines (--status-fd) are returned as they came; its text for a person goes nowhere, so that no
// caller can be tempted to read it. It is given its keyrings and an empty home folder of its own,
// so that no user configuration and no default keyring take part.

#include <string>
#include <vector>

namespace platform {

inline constexpr char kGpgvProgram[] = "gpgv";

// What one run of gpgv gave.
struct TGpgvRun {
    bool started = false;  // false: gpgv could not be run (not installed); `error` says why
    int error = 0;         // errno of the failed start
    int exitStatus = -1;   // gpgv's exit status; -1 when it did not exit normally
    std::string status;    // the "[GNUPG:] ..." lines gpgv wrote to its status descriptor
};

// Checks the detached `signature` of `data` against `keyrings` (absolute paths of binary OpenPGP
// keyrings). Waits for gpgv to end.
TGpgvRun RunGpgv(const std::vector<std::string>& keyrings, const std::string& signature, const std::string& data);

}  // namespace platform
