/*
 * Runs the port list and the modem link against scripted fakes, then checks which names come out,
 * what the telephony service was asked and that everything handed out came back. The list tests go
 * through ListWith, which calls ListComPorts; the link and thread tests drive a TModemLink
 * directly. What the service saw is read from Record() snapshots, and closing counts are read only
 * after the link was shut down or destroyed, because the monitor thread runs alongside the test. A
 * thread counts as started only once it has called the fake, so tests that expect one hold the
 * lines or poll first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "FakeSerialDeviceClass.h"
#include "FakeTelephony.h"
#include "discovery/PortDiscovery.h"

namespace {

using namespace std::chrono_literals;
using testsupport::FakeLine;
using testsupport::FakeSerialDeviceClass;
using testsupport::FakeTelephony;
using testsupport::Modem;
using testsupport::Port;
using Names = std::vector<std::string>;

// Short monitor waits keep every test quick; the rules do not depend on their length.
constexpr auto kShortWait = 20ms;

// Polls until `condition` holds; gives up after a limit that is only there so that a broken
// build fails instead of hanging.
bool Eventually(const std::function<bool()>& condition) {
    // With 10,000 tries and at least 1 ms between them, giving up takes ten seconds or more.
    for (int i = 0; i < 10'000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(1ms);
    }
    // The condition may have become true during the last sleep, so it gets one more look.
    return condition();
}

Names ListWith(FakeSerialDeviceClass& ports, FakeTelephony& telephony,
               std::vector<discovery::ComPortInfo>* details = nullptr) {
    Names list;
    discovery::ListComPorts(list, details, ports, telephony, kShortWait);
    return list;
}

// Compares each count with its counterpart, so it fits scripts of any size. It also passes when
// nothing was started, so callers that need proof of activity check fixed counts as well.
void ExpectNothingLeftBehind(const testsupport::TelephonyRecord& record) {
    EXPECT_EQ(record.threadsEnded, record.threadsStarted);
    EXPECT_EQ(record.eventsClosed, static_cast<int>(record.eventNames.size()));
    EXPECT_EQ(record.linesClosed, record.linesOpened);
    EXPECT_EQ(record.shutdownCalls, record.initializeCalls);
}

// Names are matched without regard to case: "com3" meets "Com3" from the first pass and is
// dropped, "com7" is new and listed in upper case, and the second "COM7" is then a duplicate.
TEST(ModemPass, PortOfBothPassesIsListedOnceAsTheFirstPassSpellsIt) {
    FakeSerialDeviceClass ports;
    ports.devices = {Port("Com3"), Port("COM4")};
    FakeTelephony telephony({Modem("Modem A", "com3"), Modem("Modem B", "com7"), Modem("Modem C", "COM7")});

    EXPECT_EQ(ListWith(ports, telephony), (Names{"Com3", "COM4", "COM7"}));
}

// An empty port name is an answer, unlike a failed query, so the line stays and its device name
// takes the port name's place. Only the listed name is upper-cased; the description keeps its
// spelling.
TEST(ModemPass, EmptyPortNameListsTheDeviceNameUpperCased) {
    FakeSerialDeviceClass ports;
    FakeTelephony telephony({Modem("Usb Modem 56k", "")});
    std::vector<discovery::ComPortInfo> details;

    EXPECT_EQ(ListWith(ports, telephony, &details), (Names{"USB MODEM 56K"}));
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].description, "Usb Modem 56k");
}

// The second line has no port name, so the cut is checked on the fallback name too. It uses
// another letter because an equal name would be dropped as a duplicate.
TEST(ModemPass, NamesAreCutAt255Characters) {
    FakeSerialDeviceClass ports;
    FakeTelephony telephony({Modem(std::string(300, 'd'), std::string(300, 'p')), Modem(std::string(300, 'e'), "")});

    EXPECT_EQ(ListWith(ports, telephony), (Names{std::string(255, 'P'), std::string(255, 'E')}));
}

// Starts from a line that would be listed, so the one thing `breakIt` changes is what keeps it
// out. Should such a line slip through, COM66 would show up in the list.
FakeLine LineFailing(const std::function<void(FakeLine&)>& breakIt) {
    FakeLine line = Modem("Modem", "COM66");
    breakIt(line);
    return line;
}

TEST(ModemPass, OnlyCallableDataModemsThatNameTheirPortAreListed) {
    FakeSerialDeviceClass ports;
    ports.devices = {Port("COM1")};
    FakeTelephony telephony({
        Modem("First", "COM10"),
        LineFailing([](FakeLine& l) { l.negotiates = false; }),
        LineFailing([](FakeLine& l) { l.capsReadable = false; }),
        LineFailing([](FakeLine& l) { l.mediaModes = 0x04; }),
        LineFailing([](FakeLine& l) { l.lineFeatures = 0x01; }),
        LineFailing([](FakeLine& l) { l.opens = false; }),
        LineFailing([](FakeLine& l) { l.comm.reset(); }),
        LineFailing([](FakeLine& l) { l.portName.reset(); }),
        Modem("Last", "COM18"),
    });
    // Without the hold, the listing could finish before the monitor thread first called in, and
    // threadsStarted could still be 0.
    telephony.holdLinesUntilMonitorWaits = true;

    EXPECT_EQ(ListWith(ports, telephony), (Names{"COM1", "COM10", "COM18"}));
    const testsupport::TelephonyRecord record = telephony.Record();
    // The number in an event name is the line's index in the script: "First" is 0 and "Last" is 8.
    // The seven lines between them get no event, not even those that were opened.
    EXPECT_EQ(record.eventNames, (Names{"lbcommev0", "lbcommev8"}));
    // The two listed lines and the two whose comm or port name query fails. A failed query
    // therefore still has to close its line, which ExpectNothingLeftBehind checks.
    EXPECT_EQ(record.linesOpened, 4);
    EXPECT_EQ(record.threadsStarted, 1);
    ExpectNothingLeftBehind(record);
}

TEST(ModemPass, LeavesNoThreadEventOrLineBehind) {
    FakeSerialDeviceClass ports;
    FakeTelephony telephony({Modem("A", "COM5"), Modem("B", "COM6")});
    telephony.holdLinesUntilMonitorWaits = true;

    EXPECT_EQ(ListWith(ports, telephony), (Names{"COM5", "COM6"}));
    const testsupport::TelephonyRecord record = telephony.Record();
    EXPECT_EQ(record.appName, "Lintelbox");
    EXPECT_EQ(record.requestedVersion, 0x00020001u);
    EXPECT_EQ(record.initializeCalls, 1);
    EXPECT_EQ(record.threadsStarted, 1);
    EXPECT_EQ(record.eventNames.size(), 2u);
    ExpectNothingLeftBehind(record);
}

// The second InitLines has to shut down the first instance and end its thread, or the totals of
// two would not balance at the end.
TEST(ModemLink, InitLinesAgainReleasesTheFirstInstance) {
    FakeTelephony telephony({Modem("A", "COM5")});
    telephony.holdLinesUntilMonitorWaits = true;
    {
        discovery::TModemLink link(telephony, kShortWait);
        ASSERT_TRUE(link.InitLines());
        ASSERT_TRUE(link.InitLines());
        Names list{"old"};
        link.MergePortNames(list, /*clearFirst=*/true);
        EXPECT_EQ(list, (Names{"COM5"}));
    }
    // Read after the block because no test line calls ShutdownLines here: the link's destructor
    // has to release the second instance.
    const testsupport::TelephonyRecord record = telephony.Record();
    EXPECT_EQ(record.initializeCalls, 2);
    EXPECT_EQ(record.threadsStarted, 2);
    ExpectNothingLeftBehind(record);
}

// MergePortNames may be called after a failed InitLines; it then adds nothing, and without
// clearFirst the names already in the list stay.
TEST(ModemLink, WithoutTelephonyNothingStarts) {
    FakeTelephony telephony({Modem("A", "COM5")}, /*available=*/false);
    discovery::TModemLink link(telephony, kShortWait);
    EXPECT_FALSE(link.InitLines());
    Names list{"COM1"};
    link.MergePortNames(list, /*clearFirst=*/false);
    EXPECT_EQ(list, (Names{"COM1"}));
    EXPECT_EQ(telephony.Record().threadsStarted, 0);
}

// The fake has no lines, yet InitLines succeeds and starts the monitor. ThreadsEnded is read right
// after ShutdownLines, which must therefore not return before the thread has exited.
TEST(MonitorThread, FetchesTheMessagesThatArrive) {
    FakeTelephony telephony;
    discovery::TModemLink link(telephony, kShortWait);
    ASSERT_TRUE(link.InitLines());

    telephony.PostMessages(5);
    EXPECT_TRUE(Eventually([&] { return telephony.Record().messagesFetched == 5; }));
    link.ShutdownLines();

    const testsupport::TelephonyRecord record = telephony.Record();
    EXPECT_GE(record.signalledWaits, 1);
    EXPECT_EQ(record.threadsStarted, 1);
    EXPECT_EQ(record.threadsEnded, 1);
}

// Terminating stops the fetching, and the thread waits once more before it ends.
TEST(MonitorThread, EndlessMessagesStopOnTerminate) {
    FakeTelephony telephony;
    discovery::TModemLink link(telephony, kShortWait);
    ASSERT_TRUE(link.InitLines());

    telephony.PostEndlessMessages();
    // More than 100 messages show that the thread is busy fetching when it is told to stop.
    EXPECT_TRUE(Eventually([&] { return telephony.Record().messagesFetched > 100; }));
    link.ShutdownLines();

    const testsupport::TelephonyRecord record = telephony.Record();
    EXPECT_GE(record.waitsSinceLastMessage, 1);
    EXPECT_EQ(record.threadsEnded, 1);
}

TEST(MonitorThread, PulseWakesTheWaitingThread) {
    FakeTelephony telephony;
    discovery::TModemLink link(telephony, 200ms);  // so the wait is still running when the pulse comes
    ASSERT_TRUE(link.InitLines());

    // Shutdown must find the thread already inside its wait, or the pulse would have no waiting
    // thread to wake.
    ASSERT_TRUE(Eventually([&] { return telephony.WaitingOnNotification() == 1; }));
    link.ShutdownLines();

    const testsupport::TelephonyRecord record = telephony.Record();
    EXPECT_EQ(record.messagesFetched, 0);
    EXPECT_GE(record.signalledWaits, 1);  // no message was posted: only the pulse can have ended it
    EXPECT_EQ(record.threadsEnded, 1);
}

}  // namespace
