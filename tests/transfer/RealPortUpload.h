#pragma once

// One upload with the transfer engine over the real serial port, the way the transfer
// component runs it: start on the calling thread, then the port's dispatcher thread drives it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "EventSpy.h"
#include "comms/ComPort.h"
#include "transfer/TransferCore.h"

namespace transfer::testing {

class RealPortUpload {
public:
    // Opens COM<comNumber> of `portsDir` and sets the record up like the session does.
    RealPortUpload(const std::string& portsDir, int comNumber, const std::string& file);
    ~RealPortUpload();

    void Start();
    // The component's cancel request.
    void Cancel();
    std::optional<std::int32_t> WaitForFinish(std::chrono::milliseconds limit) const {
        return spy.WaitForFinish(limit);
    }
    // Waits until at least `bytes` were acknowledged (or `limit` passed).
    bool WaitForAcked(std::uint32_t bytes, std::chrono::milliseconds limit) const;

    comms::TApdComPort port;
    EventSpy spy;
    std::unique_ptr<TProtocolData> P;
};

}  // namespace transfer::testing
