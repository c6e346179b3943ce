// The in-memory port keeps the real port's rules: every case runs against both, the real one
// open on a pseudo-terminal.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "codes/Exceptions.h"
#include "codes/ResultCodes.h"
#include "comms/ComPort.h"
#include "comms/InMemoryPort.h"
#include "support/PortTestSupport.h"

namespace {

using comms::TApdCustomComPort;

// Every maker gets the pseudo-terminal, whether or not its port uses one, so that the fixture can
// treat both kinds alike.
struct PortKind {
    const char* name;
    std::function<std::unique_ptr<TApdCustomComPort>(const testsupport::PtyPair&)> make;
};

// Found by gtest through its name and namespace; without it, a failing case would show the raw
// bytes of the struct.
void PrintTo(const PortKind& kind, std::ostream* out) {
    *out << kind.name;
}

std::unique_ptr<TApdCustomComPort> RealPort(const testsupport::PtyPair& pty) {
    auto port = std::make_unique<comms::TApdComPort>();
    port->SetPortsDir(pty.PortsDir());
    port->SetComNumber(testsupport::kTestCom);
    port->SetOpen(true);
    return port;
}

// Not opened here, although the cases expect an open port: the in-memory port has to be open from
// construction.
std::unique_ptr<TApdCustomComPort> MemoryPort(const testsupport::PtyPair&) {
    return std::make_unique<comms::InMemoryPort>();
}

// The code a call raises with; 0 when it raises nothing.
std::int32_t CodeOf(const std::function<void()>& call) {
    // Only EAPDException is turned into a code; any other exception leaves the function and fails
    // the test.
    try {
        call();
    } catch (const codes::EAPDException& e) {
        return e.ErrorCode();
    }
    return 0;
}

class BothPorts : public ::testing::TestWithParam<PortKind> {
protected:
    // Must stay above port_, whose initializer already uses it and which has to be destroyed
    // first.
    testsupport::PtyPair pty_;
    std::unique_ptr<TApdCustomComPort> port_ = GetParam().make(pty_);
};

TEST_P(BothPorts, KeepDataPointersInSlotsOneToEightOnly) {
    int record = 0;
    for (const int slot : {1, 8}) {
        port_->SetDataPointer(&record, slot);
        EXPECT_EQ(port_->GetDataPointer(slot), &record) << slot;
    }
    for (const int slot : {0, 9}) {
        EXPECT_THROW(port_->SetDataPointer(&record, slot), codes::EAPDException) << slot;
        // Outside 1 to 8 the two calls differ: setting raises, reading gives null.
        EXPECT_EQ(port_->GetDataPointer(slot), nullptr) << slot;
    }
}

TEST_P(BothPorts, RefuseHandlesThatAreNoTriggerOfTheRightKind) {
    const std::uint16_t timer = port_->AddTimerTrigger();
    const std::uint16_t status = port_->AddStatusTrigger(comms::stOutFree);
    // Both handles are valid here, so the refusal rests on the kind alone: a timer handle is no
    // status trigger, and the other way round.
    EXPECT_THROW(port_->SetStatusTrigger(timer, 1, true), codes::ETrigger);
    EXPECT_THROW(port_->SetTimerTrigger(status, 1, true), codes::ETrigger);
    EXPECT_THROW(port_->TimerTicksRemaining(status), codes::ETrigger);
    port_->RemoveTrigger(timer);
    EXPECT_THROW(port_->SetTimerTrigger(timer, 1, true), codes::ETrigger);
    EXPECT_NO_THROW(port_->RemoveTrigger(timer));  // removing what is not there does nothing
    port_->RemoveTrigger(status);
}

TEST_P(BothPorts, ReadNothingAsADeviceErrorAndRefuseOutputOnceClosed) {
    EXPECT_FALSE(port_->CharReady());
    // The code tells two situations apart: an open port with nothing to read gives ecDeviceRead, a
    // closed one ecNotOpen.
    EXPECT_EQ(CodeOf([&] { port_->GetChar(); }), codes::ecDeviceRead);
    port_->SetOpen(false);
    EXPECT_EQ(CodeOf([&] { port_->GetChar(); }), codes::ecNotOpen);
    EXPECT_EQ(CodeOf([&] { port_->PutString("AT\r"); }), codes::ecNotOpen);
    EXPECT_EQ(CodeOf([&] { port_->PutChar('A'); }), codes::ecNotOpen);
}

// Compares freshly built ports that nobody has configured, so a changed default in one has to be
// made in the other too.
TEST(InMemoryPort, StartsWithTheRealPortsLine) {
    const comms::TApdComPort real;
    const comms::InMemoryPort memory;
    EXPECT_EQ(memory.Baud(), real.Baud());
    EXPECT_EQ(memory.DataBits(), real.DataBits());
    EXPECT_EQ(memory.StopBits(), real.StopBits());
    EXPECT_EQ(memory.Parity(), real.Parity());
    EXPECT_EQ(memory.ComNumber(), real.ComNumber());
    EXPECT_EQ(memory.HWFlowOptions(), real.HWFlowOptions());
}

// The names end up in the test names, where gtest allows only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ports, BothPorts,
                         ::testing::Values(PortKind{"real", RealPort}, PortKind{"in_memory", MemoryPort}),
                         [](const auto& port) { return std::string(port.param.name); });

}  // namespace
