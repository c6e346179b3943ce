#pragma once

// ShutdownInhibitor: keeping the computer from shutting down or sleeping for a while.
//
// While an upload leaves a module without working firmware, a shutdown or suspend of the computer
// would leave it so. The inhibitor asks the system's login manager to refuse both until it lets
// go; without a login manager, or without a system bus, it holds nothing and says nothing.
//
// Threads: an inhibitor is used by one thread (the one that runs the sessions). Every call to the
// service is bounded, so the caller waits for at most a few seconds even when the service hangs.

#include <memory>
#include <string>

namespace platform {

class ShutdownInhibitor {
public:
    virtual ~ShutdownInhibitor() = default;

    // Asks that shutdown and sleep be refused until Release, naming the program (`who`) and the
    // reason (`why`) for whoever tries. A hold taken before goes once the new one is in place, so
    // that a new reason leaves no gap. False when nothing is held.
    virtual bool Hold(const std::string& who, const std::string& why) = 0;
    // Lets go of the hold; nothing when none is held. The service also lets go by itself when the
    // process ends.
    virtual void Release() = 0;
};

// logind on the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the system's own socket): a "block"
// inhibitor lock on "shutdown:sleep".
std::unique_ptr<ShutdownInhibitor> MakeLogindInhibitor();

}  // namespace platform
