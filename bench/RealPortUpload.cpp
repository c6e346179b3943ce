/*
 * Runs one XMODEM-1K upload on an open port and lets another thread follow it. The constructor
 * opens the port before the record is given a pointer to it, and Start() sets the protocol going.
 * The engine calls back into the receiver, whose mutex guards the finish code that waiting threads
 * read.
 */
#include "RealPortUpload.h"

#include <thread>

#include "transfer/FileSource.h"
#include "transfer/XmodemTransmitter.h"

namespace bench {

using namespace transfer;

bool FinishReceiver::RequestNextFile(TProtocolData& P, std::string& name) {
    return apNextFileMask(P, name);
}

void FinishReceiver::PostFinish(TProtocolData&, std::int32_t code) {
    std::lock_guard lock(mutex_);
    finish_ = code;
    finished_.notify_all();
}

std::optional<std::int32_t> FinishReceiver::Finish() const {
    std::lock_guard lock(mutex_);
    return finish_;
}

std::optional<std::int32_t> FinishReceiver::WaitForFinish(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate covers a code posted before the wait began as well as spurious wake-ups; on a
    // timeout the result is still empty.
    finished_.wait_for(lock, limit, [&] { return finish_.has_value(); });
    return finish_;
}

RealPortUpload::RealPortUpload(const std::string& portsDir, int comNumber, const std::string& file) {
    port.SetPortsDir(portsDir);
    port.SetComNumber(comNumber);
    port.SetBaud(115200);
    port.SetOpen(true);
    apInitProtocolData(P, &port, 0);
    apSetProtocolWindow(*P, &receiver_);
    xpReinit(*P, true, true, false);
    apSetHandshakeWait(*P, 91, 12);
    apSetEfficiencyParms(*P, 5, 1000);
    apSetFileMask(*P, file);
}

RealPortUpload::~RealPortUpload() {
    // Closing joins the dispatcher, so no step runs on the record once it is destroyed.
    port.SetOpen(false);
}

void RealPortUpload::Start() {
    apStartProtocol(*P, ptXmodem1K, xpPrepareTransmit, xpTransmit);
}

void RealPortUpload::Cancel() {
    // The port's handle travels in the upper 16 bits of the last argument, with the lower half
    // zero.
    xpTransmit(apwProtocolCancel, 0, std::uint32_t{port.DispatcherHandle()} << 16);
}

bool RealPortUpload::WaitForAcked(std::uint32_t bytes, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (P->AckedBytes < bytes) {
        // A finished transfer ends the wait early instead of using up the limit.
        if (std::chrono::steady_clock::now() >= end || Finish().has_value()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace bench
