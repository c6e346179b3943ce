#pragma once

// GatherOpenFailureFacts, DescribeOpenFailure: the facts behind a port that would not open.

#include <string>

#include "platform/OpenFailureHint.h"
#include "platform/SerialDeviceClassLinux.h"

namespace platform {

// What the hint for a failed open of COM<comNumber> needs: the device it names, its group, who
// holds it, which ports exist. `error` is the open's errno, 0 when the name resolved to nothing.
OpenFailureFacts GatherOpenFailureFacts(int comNumber, const std::string& portsDir, int error,
                                        const KernelDeviceLister& listKernelDevices = ListKernelSerialDevices);

// The hint for a failed open (see OpenFailureHint); empty when there is no remedy to offer.
std::string DescribeOpenFailure(int comNumber, const std::string& portsDir, int error);

}  // namespace platform
