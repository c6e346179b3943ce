#pragma once

// TShutdownHold, InhibitReason: the computer kept from shutting down or sleeping while any unit of
// this process is at risk.
//
// From the flash-clear command until the last upload is in, a shutdown, a logout that ends the
// program or a suspend would leave the module without working firmware. Every session of the
// process (several side by side in the window, one per port on the command line) reports here when
// its unit goes into risk and out of it: the first unit at risk takes the system's inhibitor lock,
// the last one out of risk lets it go, and meanwhile the reason names every unit at risk.
//
// Thread rules: used on the thread that runs the sessions.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class ShutdownInhibitor;
}

namespace session {

// Who holds the lock, as the desktop's shutdown dialog and `systemd-inhibit --list` show it.
inline constexpr char kInhibitorWho[] = "TQL-772 Firmware Upgrader";

// "Upgrading the firmware of the TQL-772 on COM5", "... of the TQL-772s on COM5 and COM6".
std::string InhibitReason(const std::vector<int>& comNumbers);

class TShutdownHold {
public:
    explicit TShutdownHold(std::unique_ptr<platform::ShutdownInhibitor> inhibitor);
    ~TShutdownHold();
    TShutdownHold(const TShutdownHold&) = delete;
    TShutdownHold& operator=(const TShutdownHold&) = delete;

    // The process's one, on logind.
    static TShutdownHold& Process();

    // The unit of `session` (on COM<comNumber>) is at risk now, or no longer.
    void SetAtRisk(const void* session, int comNumber, bool atRisk);

private:
    void Update();

    std::unique_ptr<platform::ShutdownInhibitor> inhibitor_;
    std::map<const void*, int> atRisk_;  // session -> COM number
    std::string heldFor_;                // the reason of the lock held; empty: none
};

}  // namespace session
