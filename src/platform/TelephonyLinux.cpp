#include "platform/Telephony.h"

namespace platform {

namespace {

// Linux has no telephony service in this version. Its initialisation fails, so nothing else is
// ever asked of it; the other calls fail as they would on handles that were never handed out.
class NoTelephony final : public Telephony {
public:
    std::optional<Instance> Initialize(const std::string&, std::uint32_t&) override { return std::nullopt; }
    void Shutdown(LineApp) override {}
    std::optional<std::uint32_t> NegotiateApiVersion(LineApp, std::uint32_t, std::uint32_t, std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<DevCaps> GetDevCaps(LineApp, std::uint32_t, std::uint32_t) override { return std::nullopt; }
    std::optional<Line> OpenLine(LineApp, std::uint32_t, std::uint32_t, std::uint32_t) override { return std::nullopt; }
    std::optional<std::string> GetId(Line, const std::string&) override { return std::nullopt; }
    void CloseLine(Line) override {}
    bool GetMessage(LineApp, std::chrono::milliseconds) override { return false; }
    Event CreateEvent(const std::string&) override { return 0; }
    void PulseEvent(Event) override {}
    EventWaitResult WaitForEvent(Event, std::chrono::milliseconds) override { return EventWaitResult::Failed; }
    void CloseEvent(Event) override {}
};

}  // namespace

std::unique_ptr<Telephony> MakeSystemTelephony() {
    return std::make_unique<NoTelephony>();
}

}  // namespace platform
