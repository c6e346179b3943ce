// The serial port over pseudo-terminal pairs: the test holds the master side, the port opens
// the slave side through a port link. Ticks are scaled to 1 ms.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "codes/Exceptions.h"
#include "comms/ComPort.h"
#include "support/PortTestSupport.h"

namespace {

using namespace testsupport;
using comms::apwTriggerAvail;
using comms::apwTriggerStatus;
using comms::apwTriggerTimer;
using comms::TApdComPort;

// Passed by the tests that build the port with an explicit clock. Ports that are
// default-constructed run on real ticks, so the same tick count lasts longer there.
constexpr std::uint32_t kScaledMsPerTick = 1;
// The size expected of the input and the output buffer alike: an idle port must report all of it
// as free.
constexpr std::size_t kBufferSize = 8192;

// Call it before SetOpen, which looks up the device through the directory and number set here.
void PointAt(TApdComPort& port, const PtyPair& pty) {
    port.SetPortsDir(pty.PortsDir());
    port.SetComNumber(kTestCom);
}

// The code an exception of the port carries (file and device errors as negative codes).
std::int32_t ErrorCodeOf(const std::function<void()>& action) {
    // Only these two exception families are turned into codes; anything else escapes and fails the
    // test. The sign keeps them apart: a refused line speed raises EInOutError with EINVAL and
    // comes back as -EINVAL.
    try {
        action();
    } catch (const codes::EAPDException& e) {
        return e.ErrorCode();
    } catch (const codes::EInOutError& e) {
        return -e.ErrorCode();
    }
    return codes::ecOK;
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // Each run of 256 bytes holds every value once, and the next run is shifted by one: byte 0 is
    // 0, byte 256 is (1792 + 1) & 0xFF = 1. The sequence repeats only after 65536 bytes, so the
    // loss of a whole 8192-byte buffer changes what follows and shows up in a comparison.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

// Takes only what has arrived by now and does not wait for more. Callers therefore poll InBuffUsed
// first, or call it repeatedly and collect the pieces.
std::string TakeAll(TApdComPort& port) {
    std::string bytes;
    while (port.CharReady()) bytes += static_cast<char>(port.GetChar());
    return bytes;
}

// Queues output until the pseudo-terminal takes no more and the port holds at least 4096
// bytes itself. The kernel moves a pseudo-terminal's bytes on in the background, so "takes no
// more" means: nothing moved for a few rounds. Returns the bytes queued.
std::size_t StallOutput(TApdComPort& port) {
    const std::string chunk(1024, 'x');
    std::size_t queued = 0;
    // The cap on queued bytes ends the loop even if the line keeps taking output.
    for (int quietRounds = 0; quietRounds < 3 && queued < 1'000'000;) {
        // Topping up only below 4096 keeps PutString from having to wait for room: at most 4095 +
        // 1024 = 5119 of the 8192 bytes are then in use.
        if (port.OutBuffUsed() < 4096) {
            port.PutString(chunk);
            queued += chunk.size();
            quietRounds = 0;
            continue;
        }
        const std::size_t before = port.OutBuffUsed();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Any movement starts the count again, so three rounds in a row, about 60 ms, must pass
        // without a byte leaving the port.
        quietRounds = port.OutBuffUsed() == before ? quietRounds + 1 : 0;
    }
    // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_GE(port.OutBuffUsed(), 4096u);
    return queued;
}

// Gives each test an open port with scaled ticks whose trigger events are recorded from the start.
// The handler is registered before the port opens, so even an event raised right after opening is
// in the record.
class PortOnPty : public ::testing::Test {
protected:
    PortOnPty() : port_(platform::SteadyClock::Instance(), kScaledMsPerTick) {
        // The event record is shared by all tests of the program, so what an earlier test left
        // there has to go first.
        ForgetTriggerEvents();
        PointAt(port_, pty_);
        port_.RegisterProcTriggerHandler(&RecordTriggerEvent, "event record");
        port_.SetOpen(true);
    }

    // Declared before the port so that it is destroyed after it: the port still has its master
    // side while it shuts down.
    PtyPair pty_;
    TApdComPort port_;
};

TEST_F(PortOnPty, BytesTravelBothWaysWithBufferAccounting) {
    port_.PutString("hello");
    EXPECT_EQ(pty_.Read(5), "hello");
    // Polled, because the master may have read the bytes before the port's own count has dropped
    // to zero.
    EXPECT_TRUE(PollUntil([&] { return port_.OutBuffUsed() == 0; }));
    EXPECT_EQ(port_.OutBuffFree(), kBufferSize);

    pty_.Write("world!");
    ASSERT_TRUE(PollUntil([&] { return port_.InBuffUsed() == 6; }));
    EXPECT_EQ(port_.InBuffFree(), kBufferSize - 6);
    EXPECT_EQ(TakeAll(port_), "world!");
    EXPECT_EQ(port_.InBuffUsed(), 0u);
    EXPECT_EQ(port_.InBuffFree(), kBufferSize);
}

// 100,000 bytes are more than twelve times the 8192-byte buffer, so PutBlock has to wait for room
// again and again and the input has to be emptied while it is still arriving.
TEST(PortTransfer, ManyTimesTheBufferPassesIntactBothWays) {
    PtyPair pty;
    TApdComPort port;  // real tick length: the output room wait is not the subject here
    PointAt(port, pty);
    port.SetOpen(true);
    const std::string pattern = Pattern(100'000);

    std::string sent;
    // The master must be read at the same time as PutBlock runs. Read afterwards, the full buffer
    // would never get room and the write could not finish.
    std::thread reader([&] { sent = pty.Read(pattern.size()); });
    port.PutBlock(pattern.data(), pattern.size());
    reader.join();
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 100,000-byte strings.
    EXPECT_TRUE(sent == pattern);

    std::thread writer([&] { pty.Write(pattern); });
    std::string received;
    EXPECT_TRUE(PollUntil([&] {
        // The condition does the work here: each poll empties the input buffer, which makes room
        // for the writer thread to go on.
        received += TakeAll(port);
        return received.size() >= pattern.size();
    }));
    writer.join();
    EXPECT_TRUE(received == pattern);
}

TEST_F(PortOnPty, TimerFiresOnceAfterItsTicksAndZeroReusesTheLength) {
    const auto timer = port_.AddTimerTrigger();
    // Taken before the timer is armed, so the measured time can only come out too long, and the
    // lower bound of 30 ms holds however the threads are scheduled.
    const std::uint64_t armedAt = platform::SteadyClock::Instance().NowMs();
    port_.SetTimerTrigger(timer, 30, true);
    EXPECT_GT(port_.TimerTicksRemaining(timer), 0u);
    ASSERT_TRUE(PollUntil([] { return TriggerEventsOf(apwTriggerTimer).size() == 1; }));
    EXPECT_EQ(port_.TimerTicksRemaining(timer), 0u);
    EXPECT_GE(TriggerEventsOf(apwTriggerTimer)[0].atMs - armedAt, 30u);

    const std::uint64_t rearmedAt = platform::SteadyClock::Instance().NowMs();
    // Zero ticks means the length last set, so the second event is again due after 30 ticks and
    // not at once.
    port_.SetTimerTrigger(timer, 0, true);
    ASSERT_TRUE(PollUntil([] { return TriggerEventsOf(apwTriggerTimer).size() == 2; }));
    ASSERT_TRUE(AwaitDispatcherPass(port_, 2 * 30));  // a timer that armed itself again came before

    const auto timers = TriggerEventsOf(apwTriggerTimer);
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_GE(timers[1].atMs - rearmedAt, 30u);
    for (const auto& event : timers) {
        EXPECT_EQ(event.wParam, timer);
        // The upper 16 bits of lParam carry the dispatcher handle and the lower 16 are zero:
        // handle 3 gives 0x00030000. Handlers in this suite shift right by 16 to find their port.
        EXPECT_EQ(event.lParam, std::uint32_t{port_.DispatcherHandle()} << 16);
    }
    EXPECT_THROW(port_.TimerTicksRemaining(static_cast<std::uint16_t>(timer + 100)), codes::ETrigger);
}

// The level is compared with the bytes in use for stOutUsed and with the free bytes for stOutFree.
// The name becomes part of the test's name.
struct LevelCase {
    const char* name;
    comms::TStatusTriggerType type;
    std::uint32_t level;
};

// PortOnPty is already a gtest Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class OutputLevelTrigger : public PortOnPty, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(OutputLevelTrigger, FiresOnceWhenThePeerHasTakenTheOutput) {
    const LevelCase& c = GetParam();
    const std::size_t queued = StallOutput(port_);
    const auto trigger = port_.AddStatusTrigger(c.type);
    port_.SetStatusTrigger(trigger, c.level, true);
    ASSERT_TRUE(AwaitDispatcherPass(port_));
    // With at least 4096 bytes stalled, neither level is reached: the bytes in use are above 0,
    // and at most 4096 are free where 7163 are wanted.
    EXPECT_TRUE(TriggerEventsOf(apwTriggerStatus).empty()) << "fired while the peer took nothing";

    // Reading exactly what was queued empties the port, which carries the count past either level.
    EXPECT_EQ(pty_.Read(queued).size(), queued);
    ASSERT_TRUE(PollUntil([] { return !TriggerEventsOf(apwTriggerStatus).empty(); }));
    ASSERT_TRUE(AwaitDispatcherPass(port_));
    const auto events = TriggerEventsOf(apwTriggerStatus);
    // The extra dispatcher pass above gives a trigger that wrongly stayed armed the chance to fire
    // a second time.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].wParam, trigger);
    if (c.type == comms::stOutUsed) {
        EXPECT_LE(events[0].outUsed, c.level);
    } else {
        EXPECT_GE(events[0].outFree, c.level);
    }
}

// The second level is 8192 - 1029 = 7163 free bytes, reached once no more than 1029 bytes are
// still waiting to go out.
INSTANTIATE_TEST_SUITE_P(Kinds, OutputLevelTrigger,
                         ::testing::Values(LevelCase{"Drained", comms::stOutUsed, 0},
                                           LevelCase{"RoomForABlock", comms::stOutFree, kBufferSize - 1029}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(PortOnPty, DataAvailableAnnouncesEachArrivalOnce) {
    pty_.Write("ab");
    ASSERT_TRUE(PollUntil([] {
        const auto avail = TriggerEventsOf(apwTriggerAvail);
        // The two bytes may arrive together or one by one, giving events with 2, or with 1 and
        // then 2. Waiting for a last count of 2 accepts both, and so does the limit of two events
        // below.
        return !avail.empty() && avail.back().wParam == 2;
    }));
    ASSERT_TRUE(AwaitDispatcherPass(port_));
    const std::size_t announced = TriggerEventsOf(apwTriggerAvail).size();
    EXPECT_LE(announced, 2u);

    pty_.Write("c");
    // Compared with the count so far rather than a fixed number, since the first write may have
    // caused one or two events.
    ASSERT_TRUE(PollUntil([&] { return TriggerEventsOf(apwTriggerAvail).size() == announced + 1; }));
    ASSERT_TRUE(AwaitDispatcherPass(port_));
    const auto avail = TriggerEventsOf(apwTriggerAvail);
    ASSERT_EQ(avail.size(), announced + 1);
    EXPECT_EQ(avail.back().wParam, 3u);  // every waiting byte, announced or not
}

TEST_F(PortOnPty, LengthTriggerWaitsForEnoughUnannouncedBytes) {
    port_.ChangeLengthTrigger(4);
    pty_.Write("ab");
    ASSERT_TRUE(PollUntil([&] { return port_.InBuffUsed() == 2; }));
    ASSERT_TRUE(AwaitDispatcherPass(port_));
    // Two bytes are in the buffer but the length is 4, so a whole dispatcher pass must go by
    // without an announcement.
    EXPECT_TRUE(TriggerEventsOf(apwTriggerAvail).empty());

    pty_.Write("cd");
    ASSERT_TRUE(PollUntil([] { return !TriggerEventsOf(apwTriggerAvail).empty(); }));
    // This holds even if "c" and "d" arrive separately, because three bytes are still below the
    // length.
    EXPECT_EQ(TriggerEventsOf(apwTriggerAvail)[0].wParam, 4u);
}

// A handler that holds the dispatcher inside the event of one timer until the test lets go.
namespace gate {
// Guards the three values below, which the test thread and the dispatcher thread share. They live
// at namespace scope because a trigger handler is a plain function and cannot carry state of its
// own.
std::mutex mutex;
std::condition_variable changed;
std::uint16_t timer = 0;
bool entered = false;
bool released = false;

int Hold(std::uint32_t msg, std::uint32_t wParam, std::uint32_t) {
    std::unique_lock lock(mutex);
    // Events other than the chosen timer's pass straight through, so only that one can stop the
    // dispatcher.
    if (msg != apwTriggerTimer || wParam != timer) return 0;
    entered = true;
    changed.notify_all();
    // Waiting gives up the mutex, which is what lets Release take it from the test thread. The
    // flag is checked first, so a release that came earlier is not missed.
    changed.wait(lock, [] { return released; });
    return 0;
}

// Call it before the timer is started; otherwise its event could reach Hold while another handle
// is set, and would pass without holding anything.
void Arm(std::uint16_t handle) {
    std::lock_guard lock(mutex);
    timer = handle;
    entered = released = false;
}

void AwaitEntered() {
    std::unique_lock lock(mutex);
    // Returns at once if the handler is already inside, since the flag and not the notification
    // decides.
    changed.wait(lock, [] { return entered; });
}

void Release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
}
}  // namespace gate

// Holds the dispatcher inside one timer event while a status, a data and a timer event all fall
// due, then lets go and checks the order in which they are delivered. Without the hold they could
// be handled in separate wakes, and their order would prove nothing.
TEST_F(PortOnPty, WithinOneWakeStatusComesBeforeDataBeforeTimers) {
    port_.ChangeLengthTrigger(3);
    pty_.Write("ab");  // received, but below the length: not announced yet
    ASSERT_TRUE(PollUntil([&] { return port_.InBuffUsed() == 2; }));

    const auto holder = port_.AddTimerTrigger();
    gate::Arm(holder);
    port_.RegisterProcTriggerHandler(&gate::Hold, "gate");
    port_.SetTimerTrigger(holder, 1, true);
    gate::AwaitEntered();

    // While the dispatcher is held, a timer runs out and a status and a data event fall due.
    const auto timer = port_.AddTimerTrigger();
    port_.SetTimerTrigger(timer, 1, true);
    const auto drain = port_.AddStatusTrigger(comms::stOutUsed);
    // Nothing is queued for output, so "at most 0 bytes in use" is already true when the trigger
    // is set.
    port_.SetStatusTrigger(drain, 0, true);
    // Lowering the length from 3 to 2 makes the two bytes already waiting enough for an
    // announcement.
    port_.ChangeLengthTrigger(2);
    // The timer has to have run out before the release, or its event could come in a later wake.
    ASSERT_TRUE(PollUntil([&] { return port_.TimerTicksRemaining(timer) == 0; }));
    // Done while the dispatcher is still held: it removes the holder's own timer event, so that
    // events[0] is the first one delivered after the release.
    ForgetTriggerEvents();
    gate::Release();

    ASSERT_TRUE(PollUntil([] { return TriggerEvents().size() >= 3; }));
    const auto events = TriggerEvents();
    EXPECT_EQ(events[0].msg, apwTriggerStatus);
    EXPECT_EQ(events[0].wParam, drain);
    EXPECT_EQ(events[1].msg, apwTriggerAvail);
    EXPECT_EQ(events[1].wParam, 2u);
    EXPECT_EQ(events[2].msg, apwTriggerTimer);
    EXPECT_EQ(events[2].wParam, timer);
}

std::atomic<int> selfRemovingCalls{0};

// Finds its port through the handle in lParam, since a plain function has no other way to it, then
// removes the trigger named by wParam and its own registration. Both happen while the dispatcher
// is still delivering the event to it.
int RemoveTriggerAndSelf(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
    if (msg != apwTriggerTimer) return 0;
    ++selfRemovingCalls;
    auto* port = comms::TApdCustomComPort::FromDispatcherHandle(static_cast<std::uint16_t>(lParam >> 16));
    port->RemoveTrigger(static_cast<std::uint16_t>(wParam));
    port->DeregisterProcTriggerHandler(&RemoveTriggerAndSelf);
    return 1;
}

TEST_F(PortOnPty, HandlerMayRemoveItsTriggerAndItselfDuringAnEvent) {
    selfRemovingCalls = 0;
    port_.RegisterProcTriggerHandler(&RemoveTriggerAndSelf, "self-removing");
    const auto first = port_.AddTimerTrigger();
    port_.SetTimerTrigger(first, 1, true);
    ASSERT_TRUE(PollUntil([] { return selfRemovingCalls == 1; }));
    EXPECT_THROW(port_.TimerTicksRemaining(first), codes::ETrigger);

    const auto second = port_.AddTimerTrigger();
    port_.SetTimerTrigger(second, 1, true);
    // The recorder is still registered and sees both timers, so its second event proves that
    // delivery goes on after a handler has removed itself. The count of 1 below proves that the
    // removed handler is not called again.
    ASSERT_TRUE(PollUntil([] { return TriggerEventsOf(apwTriggerTimer).size() == 2; }));
    ASSERT_TRUE(AwaitDispatcherPass(port_));
    EXPECT_EQ(selfRemovingCalls, 1);
    EXPECT_EQ(TriggerEventsOf(apwTriggerTimer)[1].wParam, second);
}

TEST_F(PortOnPty, FarEndClosingTurnsThePortClosedAndSaysSoOnce) {
    pty_.Write("tail");
    ASSERT_TRUE(PollUntil([&] { return port_.InBuffUsed() == 4; }));
    // Taken while the port is open, because a closed port reports 0. The checks further down need
    // the old value.
    const auto handle = port_.DispatcherHandle();

    pty_.CloseMaster();
    ASSERT_TRUE(PollUntil([&] { return !port_.Open(); }));
    ASSERT_TRUE(PollUntil([] {
        const auto events = TriggerEvents();
        // A data event with a count of 0 is how the port announces that the line is gone.
        return !events.empty() && events.back().msg == apwTriggerAvail && events.back().wParam == 0;
    }));
    const auto last = TriggerEvents().back();
    EXPECT_TRUE(last.portFound);
    // The port already counts as closed when the handler runs, yet the handle in lParam still
    // leads to it (portFound).
    EXPECT_FALSE(last.portOpen);
    EXPECT_EQ(last.lParam >> 16, handle);

    EXPECT_EQ(ErrorCodeOf([&] { port_.PutString("x"); }), codes::ecNotOpen);
    EXPECT_EQ(TakeAll(port_), "tail");  // what arrived before stays readable

    port_.SetOpen(false);  // joins the dispatcher: whatever it was going to say has been said
    const auto events = TriggerEvents();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const RecordedEvent& e) { return e.msg == apwTriggerAvail && e.wParam == 0; }),
              1);
    EXPECT_EQ(port_.DispatcherHandle(), 0);
    EXPECT_EQ(comms::TApdCustomComPort::FromDispatcherHandle(handle), nullptr);
}

TEST_F(PortOnPty, VanishedPortCanBeReopenedWhenItsDeviceReturns) {
    pty_.CloseMaster();
    ASSERT_TRUE(PollUntil([&] { return !port_.Open(); }));
    PtyPair replacement;
    port_.SetPortsDir(replacement.PortsDir());
    // Opened again without a SetOpen(false) in between: losing the device must leave the port in a
    // state from which it can open directly.
    port_.SetOpen(true);
    EXPECT_TRUE(port_.Open());
    port_.PutString("again");
    EXPECT_EQ(replacement.Read(5), "again");
}

// Built without the PortOnPty fixture, which would open the port in its constructor. Here the
// slave side has to be opened and closed once before the port gets to it.
TEST(PortOnQuietPty, PeerThatOpenedAndClosedTheLineBeforeIsNoHangUp) {
    ForgetTriggerEvents();
    PtyPair pty;
    ::close(::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY));
    TApdComPort port(platform::SteadyClock::Instance(), kScaledMsPerTick);
    PointAt(port, pty);
    port.RegisterProcTriggerHandler(&RecordTriggerEvent, "event record");
    port.SetOpen(true);
    ASSERT_TRUE(AwaitDispatcherPass(port)) << "the dispatcher took the quiet line for a hang-up";
    EXPECT_TRUE(port.Open());
    EXPECT_TRUE(TriggerEvents().empty());
}

TEST_F(PortOnPty, OutputThatNeverFindsRoomFailsInsteadOfBlocking) {
    StallOutput(port_);
    // Fills the buffer to its last byte, so that the single character after it has to wait for
    // room that never comes. That wait ends with ecDeviceWrite and leaves the port open.
    const std::string filler(port_.OutBuffFree(), 'y');
    port_.PutString(filler);
    EXPECT_EQ(ErrorCodeOf([&] { port_.PutChar('z'); }), codes::ecDeviceWrite);
    EXPECT_TRUE(port_.Open());
}

// Both values are atomic because the handler sets them on the dispatcher thread while the test
// runs on its own.
std::atomic<bool> stalledWriteBegun{false};
std::atomic<std::int32_t> stalledWriteCode{1};

// Writes into a line that takes nothing; what the write ends with is recorded, then the
// failure is thrown on to the dispatcher, which must drop it.
int WriteIntoStalledLine(std::uint32_t msg, std::uint32_t, std::uint32_t lParam) {
    if (msg != apwTriggerTimer) return 0;
    auto* port = comms::TApdCustomComPort::FromDispatcherHandle(static_cast<std::uint16_t>(lParam >> 16));
    // Set before the write starts, since PutChar does not return until the port is closed.
    stalledWriteBegun = true;
    try {
        port->PutChar('z');
        stalledWriteCode = codes::ecOK;
    } catch (const codes::EAPDException& e) {
        stalledWriteCode = e.ErrorCode();
        throw;
    }
    return 0;
}

TEST(PortClosing, EndsAHandlersWaitForOutputRoomAtOnce) {
    PtyPair pty;
    TApdComPort port;  // real ticks: the wait for room would last 5 s
    PointAt(port, pty);
    port.SetOpen(true);
    StallOutput(port);
    port.PutString(std::string(port.OutBuffFree(), 'y'));
    port.RegisterProcTriggerHandler(&WriteIntoStalledLine, "stalled-line writer");
    port.SetTimerTrigger(port.AddTimerTrigger(), 1, true);
    ASSERT_TRUE(PollUntil([] { return stalledWriteBegun.load(); }));

    // Closing has to end the handler's wait, and it joins the dispatcher, so the code read next is
    // final.
    port.SetOpen(false);
    EXPECT_EQ(stalledWriteCode, codes::ecNotOpen);  // not ecDeviceWrite after the full wait
}

TEST(PortOpening, SecondOpenerGetsAlreadyOpen) {
    PtyPair pty;
    TApdComPort first;
    TApdComPort second;
    PointAt(first, pty);
    PointAt(second, pty);
    first.SetOpen(true);
    EXPECT_THROW(second.SetOpen(true), codes::EAlreadyOpen);
    EXPECT_FALSE(second.Open());
    first.SetOpen(false);
    // The refused attempt must not leave anything behind: the same object opens as soon as the
    // first one lets the line go.
    second.SetOpen(true);
    EXPECT_TRUE(second.Open());
}

// Each case spoils one thing in a setup that would otherwise open. Its arrange step runs after the
// port has been pointed at the pseudo-terminal and before the first attempt to open it.
struct OpenFailureCase {
    const char* name;
    std::function<void(const PtyPair&, TApdComPort&)> arrange;
    std::int32_t code;
    bool (*isExpectedClass)(const std::exception&);
};

// Accepts E and classes derived from it. Each instance is a plain function, so its address can be
// stored in the case table.
template <typename E>
bool IsA(const std::exception& e) {
    return dynamic_cast<const E*>(&e) != nullptr;
}

class OpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

// Opens twice: the first attempt checks the exception's class, the second its code. This also
// shows that a failed attempt leaves the port able to fail again in the same way.
TEST_P(OpenFailure, IsRaisedWithItsCode) {
    const OpenFailureCase& c = GetParam();
    PtyPair pty;
    TApdComPort port;
    PointAt(port, pty);
    c.arrange(pty, port);
    try {
        port.SetOpen(true);
        ADD_FAILURE() << "opened";
    } catch (const std::exception& e) {
        EXPECT_TRUE(c.isExpectedClass(e)) << e.what();
    }
    EXPECT_EQ(ErrorCodeOf([&] { port.SetOpen(true); }), c.code);
    EXPECT_FALSE(port.Open());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, OpenFailure,
    ::testing::Values(
        OpenFailureCase{"ComNumberZero", [](const PtyPair&, TApdComPort& p) { p.SetComNumber(0); },
                        codes::ecNoPortSelected, &IsA<codes::ENoPortSelected>},
        OpenFailureCase{"LinkToMissingDevice",
                        [](const PtyPair& pty, TApdComPort&) { pty.Link(kTestCom, pty.PortsDir() + "/gone"); },
                        codes::ecBadId, &IsA<codes::EBadId>},
        OpenFailureCase{"NumberNamingNoDevice", [](const PtyPair&, TApdComPort& p) { p.SetComNumber(398); },
                        codes::ecBadId, &IsA<codes::EBadId>},
        OpenFailureCase{"NumberBeyondEveryFamily", [](const PtyPair&, TApdComPort& p) { p.SetComNumber(5000); },
                        codes::ecBadId, &IsA<codes::EBadId>},
        OpenFailureCase{"NotASerialDevice", [](const PtyPair& pty, TApdComPort&) { pty.Link(kTestCom, "/dev/null"); },
                        codes::ecBadId, &IsA<codes::EBadId>},
        OpenFailureCase{"UnsupportedSpeed", [](const PtyPair&, TApdComPort& p) { p.SetBaud(12345); }, -EINVAL,
                        &IsA<codes::EInOutError>}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PortOpening, LineSettingsReachTheDeviceAndChangeWhileOpen) {
    PtyPair pty;
    TApdComPort port;
    PointAt(port, pty);
    port.SetBaud(115200);
    port.SetDataBits(7);
    port.SetStopBits(2);
    port.SetParity(comms::TParity::pMark);
    port.SetHWFlowOptions(comms::hwfUseRTS | comms::hwfRequireCTS);
    port.SetSWFlowOptions(comms::TSWFlowOptions::swfBoth);
    port.SetRS485Mode(true);  // a pseudo-terminal has no RS-485 control: not an error
    port.SetOpen(true);

    termios t{};
    // The master reports the slave's settings. A pseudo-terminal forces 8 data bits without
    // parity, so of the framing only the stop bits and the parity kind can be seen here.
    ASSERT_EQ(::tcgetattr(pty.Master(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B115200));
    // Mark parity shows up as PARODD together with CMSPAR. PARENB is left out of the mask because
    // the pseudo-terminal does not keep parity switched on.
    EXPECT_EQ(t.c_cflag & (CSTOPB | PARODD | CMSPAR | CRTSCTS),
              static_cast<tcflag_t>(CSTOPB | PARODD | CMSPAR | CRTSCTS));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    // The line must be raw: no collecting of input into lines, no echo to the peer, and no control
    // bytes turned into signals.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_TRUE(port.CheckDCD());  // no carrier line on a pseudo-terminal: carrier counts as on

    port.SetBaud(9600);
    ASSERT_EQ(::tcgetattr(pty.Master(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(ErrorCodeOf([&] { port.SetBaud(12345); }), -EINVAL);
    EXPECT_EQ(port.Baud(), 9600);  // a setting the device refused is not kept
}

TEST(PortLifecycle, UserCallbacksBracketOpenAndCloseOnTheCallingThread) {
    PtyPair pty;
    TApdComPort port;
    PointAt(port, pty);
    struct Call {
        char owner;
        comms::TApdCallbackType kind;
        bool open;
        bool operator==(const Call&) const = default;
    };
    // Needs no lock, because the callbacks run on the thread that opens and closes the port, which
    // the recorder checks at every call.
    std::vector<Call> calls;
    const auto caller = std::this_thread::get_id();
    auto recorder = [&](char owner) {
        // The owner letter is copied because the parameter is gone once the recorder has returned;
        // the list and the thread id outlive the callbacks and are held by reference.
        return [&, owner](comms::TApdCustomComPort& cp, comms::TApdCallbackType kind) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            calls.push_back({owner, kind, cp.Open()});
        };
    };
    // Only the addresses of these two matter: they are the keys under which callbacks are
    // registered and removed.
    int ownerA = 0;
    int ownerB = 0;
    port.RegisterUserCallbackEx(&ownerA, recorder('A'));
    // Registering the same owner again adds a second entry instead of replacing the first, so 'A'
    // is expected twice on opening.
    port.RegisterUserCallbackEx(&ownerA, recorder('A'));
    port.RegisterUserCallbackEx(&ownerB, recorder('B'));

    port.SetOpen(true);
    const auto handle = port.DispatcherHandle();
    EXPECT_EQ(comms::TApdCustomComPort::FromDispatcherHandle(handle), &port);
    port.DeregisterUserCallbackEx(&ownerA);  // both of its registrations
    port.SetOpen(false);

    // The closing callback still finds the port open and the closed one does not. 'A' is missing
    // from both because it was removed while the port was open.
    const std::vector<Call> expected{{'A', comms::ctOpen, true},
                                     {'A', comms::ctOpen, true},
                                     {'B', comms::ctOpen, true},
                                     {'B', comms::ctClosing, true},
                                     {'B', comms::ctClosed, false}};
    EXPECT_TRUE(calls == expected);
    EXPECT_EQ(comms::TApdCustomComPort::FromDispatcherHandle(handle), nullptr);
}

TEST(PortLifecycle, ClosedPortRefusesOutputAndHasNothingToRead) {
    TApdComPort port;
    EXPECT_EQ(ErrorCodeOf([&] { port.PutString("AT\r"); }), codes::ecNotOpen);
    EXPECT_EQ(ErrorCodeOf([&] { port.PutChar(0x1A); }), codes::ecNotOpen);
    EXPECT_EQ(ErrorCodeOf([&] { port.PutBlock("x", 1); }), codes::ecNotOpen);
    EXPECT_EQ(ErrorCodeOf([&] { port.GetChar(); }), codes::ecNotOpen);
    EXPECT_FALSE(port.CharReady());
    EXPECT_FALSE(port.CheckDCD());
    EXPECT_EQ(port.OutBuffUsed(), 0u);
    EXPECT_EQ(port.DispatcherHandle(), 0);
}

TEST(PortLifecycle, TriggerSlotsRunOut) {
    TApdComPort port;
    for (std::size_t i = 0; i < comms::kMaxTimerTriggers; ++i) port.AddTimerTrigger();
    // Timers and status triggers have separate limits: all status slots must still be available
    // after the timer slots have been used up.
    for (std::size_t i = 0; i < comms::kMaxStatusTriggers; ++i) port.AddStatusTrigger(comms::stOutFree);
    EXPECT_THROW(port.AddTimerTrigger(), codes::ENoMoreTriggers);
    EXPECT_THROW(port.AddStatusTrigger(comms::stOutUsed), codes::ENoMoreTriggers);
}

TEST(PortLifecycle, DataSlotsHoldWhatWasAttached) {
    TApdComPort port;
    int record = 0;
    port.SetDataPointer(&record, 1);
    port.SetDataPointer(&port, comms::kDataSlots);
    EXPECT_EQ(port.GetDataPointer(1), &record);
    EXPECT_EQ(port.GetDataPointer(comms::kDataSlots), &port);
    EXPECT_EQ(port.GetDataPointer(2), nullptr);
    // Reading slot 0 gives null, just like a slot never set, while writing to it raises.
    EXPECT_EQ(port.GetDataPointer(0), nullptr);
    EXPECT_THROW(port.SetDataPointer(&record, 0), codes::EAPDException);
}

}  // namespace
