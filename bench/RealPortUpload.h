#pragma once

// RealPortUpload: one upload with the transfer engine over the real serial port.
//
// The upload runs the way the transfer component runs it: it starts on the calling thread, then
// the port's dispatcher thread drives it. Without Qt, so that the throughput benchmark measures
// the engine and the port alone; the lrzsz upload tests use it too.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "comms/ComPort.h"
#include "transfer/NotificationReceiver.h"
#include "transfer/TransferCore.h"

namespace bench {

// The component's part of the notifications that an upload needs: it names the file from the
// mask and keeps the finish code. Safe to use from the dispatcher thread while another waits.
class FinishReceiver final : public transfer::TProtocolWindow {
public:
    void NotifyStatus(transfer::TProtocolData&, std::uint16_t) override {}
    void NotifyLog(transfer::TProtocolData&, std::uint16_t) override {}
    bool RequestNextFile(transfer::TProtocolData& P, std::string& name) override;
    void NotifyError(std::int32_t) override {}
    void PostFinish(transfer::TProtocolData&, std::int32_t code) override;

    std::optional<std::int32_t> Finish() const;
    std::optional<std::int32_t> WaitForFinish(std::chrono::milliseconds limit) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable finished_;
    std::optional<std::int32_t> finish_;
};

class RealPortUpload {
public:
    // Opens COM<comNumber> of `portsDir` and sets the record up like the session does.
    RealPortUpload(const std::string& portsDir, int comNumber, const std::string& file);
    ~RealPortUpload();
    RealPortUpload(const RealPortUpload&) = delete;
    RealPortUpload& operator=(const RealPortUpload&) = delete;

    void Start();
    // The component's cancel request.
    void Cancel();
    // The finish code, once the transfer has ended.
    std::optional<std::int32_t> Finish() const { return receiver_.Finish(); }
    std::optional<std::int32_t> WaitForFinish(std::chrono::milliseconds limit) const {
        return receiver_.WaitForFinish(limit);
    }
    // Waits until at least `bytes` were acknowledged (or `limit` passed).
    bool WaitForAcked(std::uint32_t bytes, std::chrono::milliseconds limit) const;

    comms::TApdComPort port;
    std::unique_ptr<transfer::TProtocolData> P;

private:
    FinishReceiver receiver_;
};

}  // namespace bench
