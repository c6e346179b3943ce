#pragma once

// PortListingText, PortListingJson: what --list-ports prints.
//
// The ports the connection dialog would offer, in its order, one per line: the COM name, the
// device, its /dev/serial/by-id link, what a USB adapter says about itself, whether the user may
// open it (and if not, what gives access, as a port that will not open says) and whether a
// program holds the port now (which one, when /proc shows it).

#include <QDateTime>
#include <optional>
#include <string>
#include <vector>

#include "discovery/PortDiscovery.h"
#include "platform/DeviceAccess.h"
#include "platform/PortHolders.h"

namespace cli {

struct TListedPort {
    discovery::ComPortInfo info;
    std::vector<platform::PortHolder> holders;
    std::optional<platform::DeviceAccess> access = std::nullopt;  // nothing when there is no device
};

// The ports as the dialog lists them, each with the programs that hold it and whether `user` may
// open it.
std::vector<TListedPort> ListPorts(const discovery::PortLister& lister,
                                   const platform::UserIdentity& user = platform::ProcessIdentity());

// One line per port.
std::string PortListingText(const std::vector<TListedPort>& ports);
// One JSON object per port and line, each with the time of the listing, `now`.
std::string PortListingJson(const std::vector<TListedPort>& ports, const QDateTime& now);

}  // namespace cli
