#pragma once

// PortListingText, PortListingJson: what --list-ports prints.
//
// The ports the connection dialog would offer, in its order, one per line: the COM name, the
// device, its /dev/serial/by-id link, what a USB adapter says about itself, and whether a
// program holds the port now (which one, when /proc shows it).

#include <string>
#include <vector>

#include "discovery/PortDiscovery.h"
#include "platform/PortHolders.h"

namespace cli {

struct TListedPort {
    discovery::ComPortInfo info;
    std::vector<platform::PortHolder> holders;
};

// The ports as the dialog lists them, each with the programs that hold it.
std::vector<TListedPort> ListPorts(const discovery::PortLister& lister);

// One line per port.
std::string PortListingText(const std::vector<TListedPort>& ports);
// One JSON object per port and line.
std::string PortListingJson(const std::vector<TListedPort>& ports);

}  // namespace cli
