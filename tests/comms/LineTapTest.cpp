// The line tap: the serial port on a pseudo-terminal and the tests' in-memory port show it the
// same bytes, sent and received, whoever reads them and whether they are read at all.

#include <gtest/gtest.h>
#include <poll.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "comms/ComPort.h"
#include "comms/InMemoryPort.h"
#include "support/PortTestSupport.h"

namespace {

using namespace testsupport;

// Keeps what the tap saw: "> " for sent bytes, "< " for received ones, in arrival order.
class TapSpy final : public comms::LineTap {
public:
    std::function<void()> onSent;  // runs as the tap sees bytes sent

    void Sent(std::string_view bytes) override {
        if (onSent) onSent();
        Add('>', bytes);
    }
    void Received(std::string_view bytes) override { Add('<', bytes); }
    std::string Sends() {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::string Receipts() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void Add(char direction, std::string_view bytes) {
        std::lock_guard lock(mutex_);
        (direction == '>' ? sent_ : received_).append(bytes);
    }
    std::mutex mutex_;
    std::string sent_;
    std::string received_;
};

// Opens `port` on the pseudo-terminal with `tap` on its line (null: none).
void OpenTapped(comms::TApdComPort& port, const PtyPair& pty, comms::LineTap* tap) {
    port.SetPortsDir(pty.PortsDir());
    port.SetComNumber(kTestCom);
    port.SetLineTap(tap);
    port.SetOpen(true);
}

const std::string kCommand = "AT+WDWL\r";
const std::string kReply = std::string("\r\nOK\r\n\x15", 7);

TEST(LineTap, ComPortSeesEverySentAndReceivedByte) {
    PtyPair pty;
    TapSpy tap;
    comms::TApdComPort port(platform::SteadyClock::Instance(), 1);
    OpenTapped(port, pty, &tap);
    port.PutString(kCommand);
    EXPECT_EQ(pty.Read(kCommand.size()), kCommand);
    pty.Write(kReply);
    // Nobody reads the port: the tap sees the bytes as they arrive, not as they are read.
    EXPECT_TRUE(PollUntil([&] { return tap.Receipts().size() >= kReply.size(); }));
    port.FlushInBuffer();
    port.SetOpen(false);
    EXPECT_EQ(tap.Sends(), kCommand);
    EXPECT_EQ(tap.Receipts(), kReply);
}

// A fast device answers at once; its answer must not be seen before the command that caused it.
TEST(LineTap, SeesSentBytesBeforeTheyReachTheLine) {
    PtyPair pty;
    TapSpy tap;
    bool onLineAlready = false;
    tap.onSent = [&] {
        pollfd master{pty.Master(), POLLIN, 0};
        onLineAlready = ::poll(&master, 1, 0) > 0;
    };
    comms::TApdComPort port(platform::SteadyClock::Instance(), 1);
    OpenTapped(port, pty, &tap);
    port.PutString(kCommand);
    EXPECT_EQ(pty.Read(kCommand.size()), kCommand);
    port.SetOpen(false);
    EXPECT_EQ(tap.Sends(), kCommand);
    EXPECT_FALSE(onLineAlready);
}

TEST(LineTap, InMemoryPortBehavesAlike) {
    TapSpy tap;
    comms::InMemoryPort port;
    port.SetLineTap(&tap);
    port.PutString(kCommand);
    port.Receive(kReply);
    EXPECT_EQ(tap.Sends(), kCommand);
    EXPECT_EQ(tap.Receipts(), kReply);
}

TEST(LineTap, RemovedTapSeesNothingMore) {
    PtyPair pty;
    TapSpy tap;
    comms::TApdComPort port(platform::SteadyClock::Instance(), 1);
    port.SetLineTap(&tap);
    OpenTapped(port, pty, nullptr);
    port.PutString(kCommand);
    pty.Write(kReply);
    EXPECT_TRUE(PollUntil([&] { return port.InBuffUsed() == kReply.size(); }));
    port.SetOpen(false);
    EXPECT_EQ(tap.Sends(), "");
    EXPECT_EQ(tap.Receipts(), "");
}

}  // namespace
