#include "session/ShutdownHold.h"

#include <algorithm>

#include "platform/ShutdownInhibitor.h"

namespace session {

std::string InhibitReason(const std::vector<int>& comNumbers) {
    std::vector<int> sorted = comNumbers;
    std::sort(sorted.begin(), sorted.end());
    std::string ports;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) ports += i + 1 == sorted.size() ? " and " : ", ";
        ports += "COM" + std::to_string(sorted[i]);
    }
    return std::string("Upgrading the firmware of the TQL-772") + (sorted.size() > 1 ? "s" : "") + " on " + ports;
}

TShutdownHold::TShutdownHold(std::unique_ptr<platform::ShutdownInhibitor> inhibitor)
    : inhibitor_(std::move(inhibitor)) {}

TShutdownHold::~TShutdownHold() = default;

// Never destroyed: a session may still report while the program's statics go, and the lock goes
// with the process anyway.
TShutdownHold& TShutdownHold::Process() {
    static auto* hold = new TShutdownHold(platform::MakeLogindInhibitor());
    return *hold;
}

void TShutdownHold::SetAtRisk(const void* session, int comNumber, bool atRisk) {
    const bool changed = atRisk ? atRisk_.insert_or_assign(session, comNumber).second : atRisk_.erase(session) > 0;
    if (changed) Update();
}

// A refused lock is not retried for the same units, and nothing is said about it: the upgrade goes
// on as it would on a machine without logind.
void TShutdownHold::Update() {
    if (atRisk_.empty()) {
        if (!heldFor_.empty()) inhibitor_->Release();
        heldFor_.clear();
        return;
    }
    std::vector<int> ports;
    for (const auto& [session, com] : atRisk_) ports.push_back(com);
    const std::string why = InhibitReason(ports);
    if (why == heldFor_) return;
    heldFor_ = inhibitor_->Hold(kInhibitorWho, why) ? why : std::string();
}

}  // namespace session
