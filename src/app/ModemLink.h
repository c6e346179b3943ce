#pragma once

// Port and modem discovery: the serial ports the connection dialog offers.

#include <string>
#include <vector>

namespace app {

// What the dialog shows beside a port name (as its tooltip).
struct ComPortInfo {
    std::string name;         // "COM5"
    std::string devicePath;   // "/dev/ttyUSB0" or where a port link points
    std::string description;  // the device's own description, may be empty
};

// Clears `list` and fills it with port names: first the system's serial ports, then the ports
// of data modems. When `details` is given it receives one entry per name that has a device.
void ListComPorts(std::vector<std::string>& list, std::vector<ComPortInfo>* details = nullptr);

}  // namespace app
