// Uploads over a pseudo-terminal to lrzsz's rx, an XModem receiver written by others.

#include <gtest/gtest.h>

#include <filesystem>

#include "RealPortUpload.h"
#include "codes/Exceptions.h"
#include "peers/LrzszPeer.h"
#include "peers/TempDir.h"

namespace {

using bench::RealPortUpload;
using peers::LrzszReceiver;
using peers::PatternBytes;
using peers::ReadFile;
using peers::TempDir;

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr int kCom = 7;

class RxUpload : public ::testing::Test {
protected:
    RxUpload() : ports(dir / "ports"), received(dir / "received.bin") { std::filesystem::create_directory(ports); }

    // rx behind COM7; the test fails at once when socat cannot set it up.
    std::unique_ptr<LrzszReceiver> StartReceiver(const std::string& rxArgs = "") {
        auto rx = std::make_unique<LrzszReceiver>(ports + "/COM" + std::to_string(kCom), received, rxArgs);
        EXPECT_TRUE(rx->WaitForLink(5s)) << "socat did not make the pseudo-terminal";
        return rx;
    }

    // rx keeps the padding of the last block: the file, then fewer than 1024 bytes 0x1A.
    void ExpectReceived(const Bytes& source) const {
        const Bytes got = ReadFile(received);
        ASSERT_GE(got.size(), source.size());
        EXPECT_TRUE(std::equal(source.begin(), source.end(), got.begin())) << "content differs";
        const std::size_t padding = got.size() - source.size();
        EXPECT_LT(padding, 1024u);
        EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(source.size()), got.end(),
                                [](std::uint8_t byte) { return byte == 0x1A; }));
    }

    TempDir dir;
    std::string ports;
    std::string received;
};

class RxUploadSizes : public RxUpload, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RxUploadSizes, ReceiverGetsTheFileAndTheEngineReportsSuccess) {
    const Bytes source = PatternBytes(GetParam(), 1234);
    const std::string path = dir.Write("fw.dwl", source);
    auto rx = StartReceiver();
    RealPortUpload upload(ports, kCom, path);
    upload.Start();
    EXPECT_EQ(upload.WaitForFinish(60s), codes::ecOK);
    EXPECT_EQ(rx->WaitForExit(10s), 0) << "rx saw the end of the file";
    ExpectReceived(source);
}

INSTANTIATE_TEST_SUITE_P(Files, RxUploadSizes, ::testing::Values(0, 1, 1024, 1025, 300 * 1024));

TEST_F(RxUpload, RecoversFromBlocksTheReceiverRejects) {
    const Bytes source = PatternBytes(300 * 1024, 99);
    auto rx = StartReceiver("--errors 100000");
    RealPortUpload upload(ports, kCom, dir.Write("fw.dwl", source));
    upload.Start();
    EXPECT_EQ(upload.WaitForFinish(60s), codes::ecOK);
    EXPECT_GT(upload.P->TotalErrors, 0u) << "rx was told to reject some blocks";
    EXPECT_EQ(rx->WaitForExit(10s), 0);
    ExpectReceived(source);
}

TEST_F(RxUpload, CancelledUploadIsNeverTakenForComplete) {
    const Bytes source = PatternBytes(1024 * 1024);
    auto rx = StartReceiver();
    RealPortUpload upload(ports, kCom, dir.Write("fw.dwl", source));
    upload.Start();
    ASSERT_TRUE(upload.WaitForAcked(8 * 1024, 20s));
    upload.Cancel();
    EXPECT_EQ(upload.Finish(), codes::ecCancelRequested) << "finished before the cancel returned";
    // rx heeds the cancel sequence at a block start; one that lands inside a block it reads as
    // data, and then gives up when the line goes away, as when the session closes its port.
    upload.port.SetOpen(false);
    const std::optional<int> exit = rx->WaitForExit(10s);
    ASSERT_TRUE(exit.has_value()) << "rx still waits";
    EXPECT_NE(*exit, 0);
    EXPECT_LT(ReadFile(received).size(), source.size());
}

TEST_F(RxUpload, ReceiverThatDisappearsEndsTheTransferAtOnce) {
    auto rx = StartReceiver();
    RealPortUpload upload(ports, kCom, dir.Write("fw.dwl", PatternBytes(1024 * 1024)));
    upload.Start();
    ASSERT_TRUE(upload.WaitForAcked(8 * 1024, 20s));
    rx->Kill();
    EXPECT_EQ(upload.WaitForFinish(10s), codes::ecAbortNoCarrier);
    EXPECT_EQ(upload.P->InProgress, 0u);
}

}  // namespace
