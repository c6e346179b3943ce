#pragma once

// NotificationSpy: the transfer engine's notifications, recorded.
//
// A notification receiver that records what the engine told it, in order, as a compact trace
// ("S1 N L4 S0 E-6006 L6 S2 F-6006": status with options, next-file request, log code, error
// code, finish code). It answers the next-file request with apNextFileMask, like the component.
// Safe to use from the dispatcher thread while a test thread waits for the finish.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transfer/FileSource.h"
#include "transfer/NotificationReceiver.h"

namespace testsupport {

class NotificationSpy final : public transfer::TProtocolWindow {
public:
    void NotifyStatus(transfer::TProtocolData& P, std::uint16_t options) override {
        std::lock_guard lock(mutex_);
        Append("S" + std::to_string(options));
        inProgressAtStatus_.push_back(P.InProgress);
    }
    void NotifyLog(transfer::TProtocolData&, std::uint16_t code) override { Record("L" + std::to_string(code)); }
    bool RequestNextFile(transfer::TProtocolData& P, std::string& name) override {
        Record("N");
        return transfer::apNextFileMask(P, name);
    }
    void NotifyError(std::int32_t code) override { Record("E" + std::to_string(code)); }
    void PostFinish(transfer::TProtocolData&, std::int32_t code) override {
        std::lock_guard lock(mutex_);
        Append("F" + std::to_string(code));
        finish_ = code;
        finished_.notify_all();
    }

    std::string Trace() const {
        std::lock_guard lock(mutex_);
        return trace_;
    }
    // The trace without the paced status notifications (options 0).
    std::string Milestones() const {
        std::lock_guard lock(mutex_);
        std::string result;
        for (const std::string& entry : entries_) {
            if (entry != "S0") {
                result += (result.empty() ? "" : " ") + entry;
            }
        }
        return result;
    }
    int Count(const std::string& entry) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const std::string& e : entries_) {
            n += e == entry ? 1 : 0;
        }
        return n;
    }
    std::optional<std::int32_t> Finish() const {
        std::lock_guard lock(mutex_);
        return finish_;
    }
    std::optional<std::int32_t> WaitForFinish(std::chrono::milliseconds limit) const {
        std::unique_lock lock(mutex_);
        finished_.wait_for(lock, limit, [&] { return finish_.has_value(); });
        return finish_;
    }
    std::vector<std::uint32_t> InProgressAtStatus() const {
        std::lock_guard lock(mutex_);
        return inProgressAtStatus_;
    }

private:
    void Record(const std::string& entry) {
        std::lock_guard lock(mutex_);
        Append(entry);
    }
    void Append(const std::string& entry) {
        entries_.push_back(entry);
        trace_ += (trace_.empty() ? "" : " ") + entry;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable finished_;
    std::vector<std::string> entries_;
    std::string trace_;
    std::vector<std::uint32_t> inProgressAtStatus_;
    std::optional<std::int32_t> finish_;
};

}  // namespace testsupport
