// The bounded wait of the engine's notifications: the call object on its own, and a cancel from
// the owner's thread while the engine waits inside a notification, over the real port.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "codes/Exceptions.h"
#include "comms/ComPort.h"
#include "peers/TempDir.h"
#include "support/PortTestSupport.h"
#include "transfer/BoundedCall.h"
#include "transfer/FileSource.h"
#include "transfer/NotificationReceiver.h"
#include "transfer/XmodemTransmitter.h"

namespace transfer {
namespace {

using peers::PatternBytes;
using peers::TempDir;

using namespace std::chrono_literals;

// A limit small enough that tests do not sit through the real second.
constexpr auto kScaledWait = 30ms;
// Only a bound against hanging, never a measurement.
constexpr auto kHangBound = 10s;

// --- the call object ------------------------------------------------------------------------------

TEST(BoundedCall, TheEngineWaitsAtMostOneSecond) {
    EXPECT_EQ(kNotificationWait, 1000ms);
}

TEST(BoundedCall, HandlerThatEndsIsWaitedFor) {
    TBoundedCall call;
    std::thread receiver([&] {
        ASSERT_TRUE(call.Begin());
        call.End();
    });
    EXPECT_TRUE(call.Wait(kHangBound));
    receiver.join();
}

TEST(BoundedCall, HandlerNotBegunWhenTheLimitRunsOutMustNotRun) {
    TBoundedCall call;
    EXPECT_FALSE(call.Wait(kScaledWait));
    EXPECT_FALSE(call.Begin());
}

TEST(BoundedCall, HandlerStillRunningWhenTheLimitRunsOutIsNotWaitedForFurther) {
    TBoundedCall call;
    ASSERT_TRUE(call.Begin());
    EXPECT_FALSE(call.Wait(kScaledWait));
    call.End();  // the late end finds nobody waiting and harms nothing
}

// --- a cancel while the engine waits inside a notification ----------------------------------------

// The component's thread and its event queue.
class OwnerThread {
public:
    OwnerThread() : thread_([this] { Run(); }) {}
    ~OwnerThread() {
        Post({});
        thread_.join();
    }
    OwnerThread(const OwnerThread&) = delete;
    OwnerThread& operator=(const OwnerThread&) = delete;

    // An empty task ends the thread.
    void Post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        changed_.notify_one();
    }
    bool OnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void Run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            if (!task) return;
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::thread thread_;  // last: starts when the queue is ready
};

// Takes the engine's notifications the way the transfer component does: handlers run on the
// owner's thread, and a notification from another thread waits for its handler at most
// `limit`. Records the handlers that ran, and those that found their wait run out.
class OwnerWindow final : public TProtocolWindow {
public:
    OwnerWindow(OwnerThread& owner, std::chrono::milliseconds limit) : owner_(owner), limit_(limit) {}

    void NotifyStatus(TProtocolData&, std::uint16_t options) override { Deliver("S" + std::to_string(options)); }
    void NotifyLog(TProtocolData&, std::uint16_t code) override { Deliver("L" + std::to_string(code)); }
    void NotifyError(std::int32_t code) override { Deliver("E" + std::to_string(code)); }
    bool RequestNextFile(TProtocolData& P, std::string& name) override {
        Record("N");
        return apNextFileMask(P, name);
    }
    void PostFinish(TProtocolData&, std::int32_t code) override {
        owner_.Post([this, code] {
            Record("F" + std::to_string(code));
            std::lock_guard lock(mutex_);
            finish_ = code;
            finished_.notify_all();
        });
    }

    std::optional<std::int32_t> WaitForFinish() {
        std::unique_lock lock(mutex_);
        finished_.wait_for(lock, kHangBound, [this] { return finish_.has_value(); });
        return finish_;
    }
    // The handlers that ran, without the paced status notifications (options 0).
    std::string Milestones() const {
        std::lock_guard lock(mutex_);
        return milestones_;
    }

    std::atomic<int> waitsBegun{0};  // notifications from another thread now or once waiting
    std::atomic<int> dropped{0};     // handlers that did not run: their wait had run out

private:
    void Deliver(const std::string& entry) {
        if (owner_.OnThread()) {
            Record(entry);
            return;
        }
        auto call = std::make_shared<TBoundedCall>();
        owner_.Post([this, call, entry] {
            if (!call->Begin()) {
                ++dropped;
                return;
            }
            Record(entry);
            call->End();
        });
        ++waitsBegun;
        call->Wait(limit_);
    }
    void Record(const std::string& entry) {
        std::lock_guard lock(mutex_);
        if (entry != "S0") milestones_ += (milestones_.empty() ? "" : " ") + entry;
    }

    OwnerThread& owner_;
    const std::chrono::milliseconds limit_;
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::string milestones_;
    std::optional<std::int32_t> finish_;
};

class CancelDuringNotification : public ::testing::Test {
protected:
    CancelDuringNotification() {
        port.SetPortsDir(pty.PortsDir());
        port.SetComNumber(testsupport::kTestCom);
        port.SetOpen(true);
        apInitProtocolData(P, &port, 0);
        apSetProtocolWindow(*P, &window);
        xpReinit(*P, true, true, false);
        apSetStatusInterval(*P, 1);  // the port's thread soon sends a status notification
        apSetFileMask(*P, dir.Write("fw.dwl", PatternBytes(5000)));
    }
    ~CancelDuringNotification() override {
        port.SetOpen(false);  // joins the port's thread: no step runs on the record after this
    }

    // The owner's cancel request, once the port's thread waits inside a notification.
    void CancelWhileTheEngineWaits() {
        const auto end = std::chrono::steady_clock::now() + kHangBound;
        while (window.waitsBegun == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_GT(window.waitsBegun, 0) << "no notification from the port's thread";
        xpTransmit(apwProtocolCancel, 0, std::uint32_t{port.DispatcherHandle()} << 16);
    }

    TempDir dir;
    testsupport::PtyPair pty;
    OwnerWindow window{owner, kScaledWait};
    comms::TApdComPort port;
    std::unique_ptr<TProtocolData> P;
    OwnerThread owner;  // last: its thread ends before the window and the record go
};

TEST_F(CancelDuringNotification, EndsWithoutDeadlockAndDropsTheHandlerThatWasTooLate) {
    owner.Post([this] { apStartProtocol(*P, ptXmodem1K, xpPrepareTransmit, xpTransmit); });
    owner.Post([this] { CancelWhileTheEngineWaits(); });
    EXPECT_EQ(window.WaitForFinish(), codes::ecCancelRequested);
    EXPECT_EQ(window.Milestones(), "S1 N L4 L6 S2 F-6005");
    EXPECT_GE(window.dropped, 1) << "the notification the cancel waited out never ran";
    EXPECT_EQ(pty.Read(6), "\x18\x18\x18\x08\x08\x08");
    EXPECT_EQ(P->InProgress, 0u);
}

}  // namespace
}  // namespace transfer
