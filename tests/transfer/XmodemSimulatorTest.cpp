// Uploads over a pseudo-terminal to the TQL-772 simulator's receiver, which asks for the first
// block with its start character every 50 ms until one begins.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "RealPortUpload.h"
#include "codes/Exceptions.h"
#include "peers/ChildProcess.h"
#include "peers/TempDir.h"
#include "support/PortTestSupport.h"
#include "transfer/FileSource.h"

namespace {

using namespace std::chrono_literals;

constexpr int kCom = 8;

// The first block leaves late, as from a program the machine starves of processor time.
bool ReadFirstBlockLate(transfer::TProtocolData& P, std::uint8_t* buffer, std::uint32_t& size) {
    if (P.ReadPosition == 0) std::this_thread::sleep_for(300ms);
    return transfer::aapReadProtocolBlock(P, buffer, size);
}

struct ReceiverCase {
    const char* name;
    std::vector<std::string> faults;
};

void PrintTo(const ReceiverCase& c, std::ostream* os) {
    *os << c.name;
}

class SimulatorUpload : public ::testing::TestWithParam<ReceiverCase> {};

TEST_P(SimulatorUpload, LateFirstBlockArrivesWhole) {
    peers::TempDir dir;
    std::filesystem::create_directories(dir / "ports");
    std::filesystem::create_directories(dir / "out");
    std::vector<std::string> args{TQL772_SIM,  "--ports-dir", dir / "ports",     "--com", std::to_string(kCom),
                                  "--out-dir", dir / "out",   "--c-interval-ms", "50"};
    args.insert(args.end(), GetParam().faults.begin(), GetParam().faults.end());
    peers::ChildProcess sim(args);
    ASSERT_FALSE(sim.WaitFor("READY").empty());

    const std::vector<std::uint8_t> source = peers::PatternBytes(20 * 1024 + 300);
    bench::RealPortUpload upload(dir / "ports", kCom, dir.Write("fw.dwl", source));
    upload.P->ReadBlockHook = ReadFirstBlockLate;
    upload.port.PutString("\x01P\x04");
    ASSERT_FALSE(sim.WaitFor("MODE COM-DIRECT").empty());
    upload.port.PutString("AT+WDWL\r");
    // As the session does: the reply is read up to the NAK that announces the receiver, and what
    // follows it is the receiver's.
    ASSERT_TRUE(testsupport::PollUntil([&] { return upload.port.CharReady() && upload.port.GetChar() == 0x15; }));
    transfer::apHandOverInput(*upload.P);
    upload.Start();

    EXPECT_EQ(upload.WaitForFinish(30s), codes::ecOK);
    ASSERT_FALSE(sim.WaitFor("UPLOAD 1").empty()) << "the receiver kept the upload";
    const auto received = peers::ReadFile(dir / "out/upload-1.bin");
    ASSERT_EQ(received.size(), 21u * 1024);
    EXPECT_TRUE(std::equal(source.begin(), source.end(), received.begin()));
}

INSTANTIATE_TEST_SUITE_P(Receivers, SimulatorUpload,
                         ::testing::Values(ReceiverCase{"plain", {}},
                                           ReceiverCase{"nak_every_third_block", {"--nak-every", "3"}}),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
