#include "app/ModemLink.h"

namespace app {

// Placeholder until the discovery passes are in: no ports are offered, and the user can still
// type a port name into the dialog.
void ListComPorts(std::vector<std::string>& list, std::vector<ComPortInfo>* details) {
    list.clear();
    if (details != nullptr) details->clear();
}

}  // namespace app
