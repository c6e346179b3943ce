// How long the dispatcher sleeps while an output-level trigger waits for the driver's queue:
// no sooner than the line could have sent what must leave, never later than a timer.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "comms/SerialChannel.h"
#include "support/FakeClock.h"

namespace {

using platform::SerialParity;
using platform::SerialSettings;

constexpr std::uint32_t kMsPerTick = 55;

// A driver that keeps whatever it is given in its queue and records each wait's time-out.
class QueueingDevice final : public platform::SerialDevice {
public:
    explicit QueueingDevice(std::vector<int>& waits) : waits_(waits) {}
    int Configure(const SerialSettings&) override { return 0; }
    platform::IoResult Read(std::uint8_t*, std::size_t) override { return {}; }
    platform::IoResult Write(const std::uint8_t*, std::size_t count) override {
        queued_ += count;
        return {count, false};
    }
    std::size_t OutputQueued() override {
        ++queries;
        return queued_;
    }
    std::optional<std::uint8_t> ModemStatus() override { return std::nullopt; }
    void DiscardInput() override {}
    void DiscardOutput() override { queued_ = 0; }
    platform::WaitResult Wait(bool, bool, int timeoutMs) override {
        waits_.push_back(timeoutMs);
        return {};
    }
    void Wake() override {}

    int queries = 0;

private:
    std::vector<int>& waits_;
    std::size_t queued_ = 0;
};

SerialSettings Line(std::int32_t baud, int dataBits, SerialParity parity, int stopBits) {
    SerialSettings settings;
    settings.baud = baud;
    settings.dataBits = dataBits;
    settings.parity = parity;
    settings.stopBits = stopBits;
    return settings;
}

struct WatchCase {
    const char* name;
    SerialSettings line;
    comms::TStatusTriggerType trigger;
    std::uint32_t level;
    std::size_t queued;
    int expectedWaitMs;
};

TEST(OutputWatch, SleepsHalfTheTimeTheLineNeedsForTheBytesThatMustLeave) {
    const WatchCase cases[] = {
        // 10 bits a character at 19200 bit/s: 520 us; a whole 1 KB block takes some 536 ms.
        {"drain of a block at 19200", Line(19200, 8, SerialParity::None, 1), comms::stOutUsed, 0, 1029, 267},
        {"drain down to a level", Line(19200, 8, SerialParity::None, 1), comms::stOutUsed, 29, 1029, 260},
        // 7E2: 11 bits at 115200 bit/s, 95 us a character.
        {"drain at 115200 7E2", Line(115200, 7, SerialParity::Even, 2), comms::stOutUsed, 0, 1029, 48},
        {"room for a block", Line(19200, 8, SerialParity::None, 1), comms::stOutFree, 1029,
         comms::kPortBufferSize - 192, 217},
        {"last few bytes are watched closely", Line(19200, 8, SerialParity::None, 1), comms::stOutUsed, 0, 3,
         comms::kOutputWatchMs},
        {"unknown rate is watched closely", Line(0, 8, SerialParity::None, 1), comms::stOutUsed, 0, 1029,
         comms::kOutputWatchMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FakeClock clock;
        comms::SerialChannel channel(clock, kMsPerTick);
        std::vector<int> waits;
        channel.Attach(std::make_unique<QueueingDevice>(waits), c.line);
        const std::vector<std::uint8_t> bytes(c.queued, 0x55);
        channel.Write(bytes.data(), bytes.size());
        const auto trigger = channel.AddStatus(c.trigger);
        channel.SetStatus(trigger, c.level, true);
        channel.AwaitActivity();
        ASSERT_EQ(waits.size(), 1u);
        EXPECT_EQ(waits.front(), c.expectedWaitMs);
    }
}

TEST(OutputWatch, ATimerDueSoonerEndsTheWaitAndANewLineRateCounts) {
    testsupport::FakeClock clock;
    comms::SerialChannel channel(clock, kMsPerTick);
    std::vector<int> waits;
    channel.Attach(std::make_unique<QueueingDevice>(waits), Line(9600, 8, SerialParity::None, 1));
    const std::vector<std::uint8_t> block(1029, 0x55);
    channel.Write(block.data(), block.size());
    channel.SetStatus(channel.AddStatus(comms::stOutUsed), 0, true);
    const auto timer = channel.AddTimer();
    channel.SetTimer(timer, 1, true);
    channel.AwaitActivity();
    // Reconfigured to a faster line, the same queue is looked at sooner.
    channel.SetTimer(timer, 100, true);
    ASSERT_EQ(channel.Configure(Line(115200, 8, SerialParity::None, 1)), 0);
    channel.AwaitActivity();
    EXPECT_EQ(waits, (std::vector<int>{static_cast<int>(kMsPerTick), 44}));
}

// The driver's queue grows only by our writes: once seen empty it stays empty until we write,
// so a write right after a room check needs no second look.
TEST(OutputWatch, TheDriverIsAskedOnlyWhenItsAnswerCanHaveChanged) {
    testsupport::FakeClock clock;
    comms::SerialChannel channel(clock, kMsPerTick);
    std::vector<int> waits;
    auto owned = std::make_unique<QueueingDevice>(waits);
    QueueingDevice& device = *owned;
    channel.Attach(std::move(owned), Line(19200, 8, SerialParity::None, 1));
    const std::vector<std::uint8_t> block(1029, 0x55);
    EXPECT_EQ(channel.OutFree(), comms::kPortBufferSize);  // unknown after opening: asked
    EXPECT_EQ(channel.OutFree(), comms::kPortBufferSize);
    channel.Write(block.data(), block.size());
    EXPECT_EQ(device.queries, 1);
    channel.Write(block.data(), block.size());  // after a write the driver's count is needed again
    EXPECT_EQ(device.queries, 2);
    EXPECT_EQ(channel.OutUsed(), 2 * block.size());
    EXPECT_EQ(device.queries, 3);
    channel.FlushOut();
    EXPECT_EQ(channel.OutUsed(), 0u);
    EXPECT_EQ(device.queries, 3);
}

// A UART's driver: its queue empties at the line rate while the clock moves on, and each
// wait lasts its whole time-out.
class DrainingDevice final : public platform::SerialDevice {
public:
    DrainingDevice(testsupport::FakeClock& clock, std::uint32_t charTimeUs, std::vector<int>& waits)
        : clock_(clock), charTimeUs_(charTimeUs), waits_(waits) {}
    int Configure(const SerialSettings&) override { return 0; }
    platform::IoResult Read(std::uint8_t*, std::size_t) override { return {}; }
    platform::IoResult Write(const std::uint8_t*, std::size_t count) override {
        emptyAtUs_ = NowUs() + count * charTimeUs_;
        return {count, false};
    }
    std::size_t OutputQueued() override {
        return emptyAtUs_ > NowUs() ? (emptyAtUs_ - NowUs() + charTimeUs_ - 1) / charTimeUs_ : 0;
    }
    std::optional<std::uint8_t> ModemStatus() override { return std::nullopt; }
    void DiscardInput() override {}
    void DiscardOutput() override { emptyAtUs_ = 0; }
    platform::WaitResult Wait(bool, bool, int timeoutMs) override {
        waits_.push_back(timeoutMs);
        clock_.Advance(static_cast<std::uint64_t>(timeoutMs));
        return {};
    }
    void Wake() override {}

private:
    std::uint64_t NowUs() const { return clock_.NowMs() * 1000; }
    testsupport::FakeClock& clock_;
    const std::uint64_t charTimeUs_;
    std::vector<int>& waits_;
    std::uint64_t emptyAtUs_ = 0;
};

TEST(OutputWatch, ABlockDrainedAt19200TakesAFewWakesAndIsSeenPromptly) {
    testsupport::FakeClock clock;
    comms::SerialChannel channel(clock, kMsPerTick);
    std::vector<int> waits;
    channel.Attach(std::make_unique<DrainingDevice>(clock, 520, waits), Line(19200, 8, SerialParity::None, 1));
    const std::uint64_t startMs = clock.NowMs();
    const std::vector<std::uint8_t> block(1029, 0x55);
    channel.Write(block.data(), block.size());
    const auto drain = channel.AddStatus(comms::stOutUsed);
    channel.SetStatus(drain, 0, true);
    std::optional<comms::PortEvent> event;
    while (!event && waits.size() < 1000) {
        channel.AwaitActivity();
        event = channel.NextEvent();
    }
    ASSERT_TRUE(event);
    EXPECT_EQ(event->msg, comms::apwTriggerStatus);
    EXPECT_EQ(event->wParam, drain);
    const std::uint64_t lineMs = 1029 * 520 / 1000;  // 535
    EXPECT_GE(clock.NowMs() - startMs, lineMs);
    EXPECT_LE(clock.NowMs() - startMs, lineMs + 2);
    EXPECT_LT(waits.size(), 16u);  // looking every millisecond took over 500
}

}  // namespace
