// Whole upgrades: the real session window (offscreen) against the TQL-772 simulator on a
// pseudo-terminal, with the boxes answered the way a user would.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "UpgradeRig.h"
#include "peers/SerialServer.h"
#include "session/UnitHints.h"
#include "transfer/ProgressWindow.h"
#include "transfer/TransferComponent.h"

namespace {

namespace fs = std::filesystem;
using e2e::Rig;
using e2e::UpgradeEndToEnd;

// The rig's user answers Yes unless told otherwise, so the boxes come in a fixed order: the
// question first, the congratulations last. Checking each file against its upload number also
// checks the order of sending: downloader, firmware, then the .wpb file.
TEST_F(UpgradeEndToEnd, CompleteUpgradeDeliversEveryFileAndReturnsTheDevice) {
    Rig& rig = StartDevice(5);
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(rig.boxes, (std::vector<std::string>{"Are you sure you want to update the firmware?",
                                                   "Congratulations your MODEM firmware and plugin is up to date!"}));
    EXPECT_EQ(ErrorLine(rig), "");
    ExpectUploaded(5, 1, "dwl.dwl");
    ExpectUploaded(5, 2, "R7.46.0_Q24.dwl");
    ExpectUploaded(5, 3, "ads_WIPSoft_256KB.wpb.dwl");
    // The simulator is a separate process, so its report may arrive after the session has
    // finished. Polling with events running allows for that; a single look at the output could
    // come too early.
    ASSERT_TRUE(
        testsupport::ProcessEventsUntil([&] { return rig.sim->Output().find("MODE TQL-772") != std::string::npos; }));
    EXPECT_TRUE(HintLineSays(rig, "Upgraded: R73 \u2192 R7.46.0. You may unplug the TQL-772.", "verdict-upgraded"))
        << HintLine(rig);
}

// The simulator's receiver sends its 'C' right behind the NAK and then not again for ten
// minutes, and the GUI thread is busy most of the time: each upload must start on that one 'C'.
TEST_F(UpgradeEndToEnd, StartCharacterRightBehindTheNakStartsEachUpload) {
    msPerTick = 5;  // a lost 'C' would end the upload in handshake time-outs within seconds
    Rig& rig = StartDevice(5, {"--c-interval-ms", "600000"});
    // The handler sleeps 60 ms on a 20 ms timer, so the next tick is already overdue when it
    // returns, and other events get only short gaps between the sleeps. It starts before Connect
    // so that the first upload meets a busy thread too.
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); });
    busy.start(20);
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(ErrorLine(rig), "");
    EXPECT_TRUE(EveryFileDelivered(5));
}

// The device reports the same release as the firmware file carries, so no question comes, only the
// closing box. The search text stops before the '=', so either AT+WOPEN=0 or AT+WOPEN=3 in the
// simulator's log would fail the test.
TEST_F(UpgradeEndToEnd, UpToDateDeviceIsLeftAlone) {
    Rig& rig = StartDevice(5, {"--release", "R7.46.0"});
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(rig.boxes, std::vector<std::string>{"Congratulations your MODEM firmware and plugin is up to date!"});
    EXPECT_EQ(rig.sim->Output().find("CMD AT+WOPEN"), std::string::npos);
}

TEST_F(UpgradeEndToEnd, AnsweringNoTouchesNothing) {
    Rig& rig = StartDevice(5);
    // Set before Connect, because the question is answered while RunUntilFinished runs the events.
    // Declining still counts as finished, so the wait below ends normally.
    rig.answerYes = false;
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(rig.boxes, std::vector<std::string>{"Are you sure you want to update the firmware?"});
    EXPECT_EQ(rig.sim->Output().find("CMD AT+WOPEN"), std::string::npos);
}

TEST_F(UpgradeEndToEnd, MissingFirmwareFileStopsBeforeTheModuleIsTouched) {
    fs::remove(Path("R7.46.0_Q24.dwl"));
    Rig& rig = StartDevice(5);
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(ErrorLine(rig), "ERROR: Downloader file: R7.46.0_Q24.dwl not found!");
    EXPECT_EQ(rig.boxes, std::vector<std::string>{"ERROR: Downloader file: R7.46.0_Q24.dwl not found!"})
        << "nothing is asked that could only fail";
    EXPECT_EQ(rig.sim->Output().find("CMD AT+WOPEN"), std::string::npos);
}

TEST_F(UpgradeEndToEnd, SilentDeviceEndsWithTheComDirectError) {
    // A short idle period lets the unanswered exchange give up quickly. The other tests with a
    // silent device set seconds instead, because they need the wait to be still going on.
    idleTimeoutMs = 150;
    Rig& rig = StartDevice(5, {"--silent"});
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(ErrorLine(rig), "ERROR: Could not set TQL-772 to COM-direct mode!");
    EXPECT_EQ(rig.boxes, std::vector<std::string>{"ERROR: Could not set TQL-772 to COM-direct mode!"});
    EXPECT_NE(HintLine(rig).find("that it is a TQL-772 III as chosen"), std::string::npos) << HintLine(rig);
    EXPECT_TRUE(HintLineSays(rig, "Failed: nothing was changed.", "verdict-no-answer")) << HintLine(rig);
}

// Unlike --error-once, which refuses a command a single time, --error-on keeps refusing it. The
// session must carry on regardless: an empty error line and a third upload show that it got
// through all the files.
TEST_F(UpgradeEndToEnd, FlashClearRefusedGoesOn) {
    Rig& rig = StartDevice(5, {"--error-on", "AT+WOPEN=3"});
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(ErrorLine(rig), "");
    ExpectUploaded(5, 3, "ads_WIPSoft_256KB.wpb.dwl");
}

TEST_F(UpgradeEndToEnd, CancelFromTheProgressWindowEndsInTheFinalState) {
    // At 115200 bit/s and the usual ten bits a byte, about 11,520 bytes pass in a second, which
    // leaves time to catch the upload midway and press Cancel.
    Rig& rig = StartDevice(5, {"--baud", "115200"});
    Connect(rig, 5);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] {
        // The lookup is repeated on each poll since the progress window may not exist yet; the
        // null test has to come before isVisible.
        auto* display = rig.session->findChild<transfer::TStandardDisplay*>();
        return display != nullptr && display->isVisible() && rig.session->Protocol().BytesTransferred() > 0;
    }));
    // TQL_SNAPSHOT_DIR=/some/folder keeps a picture of the progress window for a person to check.
    if (const char* snapshots = std::getenv("TQL_SNAPSHOT_DIR")) {
        // Waits for more than 8 KB so that the picture shows some progress. The result is not
        // checked, as the picture is only an aid and decides nothing.
        testsupport::ProcessEventsUntil([&] { return rig.session->Protocol().BytesTransferred() > 8192; });
        rig.session->findChild<transfer::TStandardDisplay*>()->grab().save(QString(snapshots) + "/progress.png");
    }
    // The flash was cleared: Cancel asks first, and the rig's user answers Yes.
    rig.session->findChild<transfer::TStandardDisplay*>()->CancelButton()->click();
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(rig.boxes,
              (std::vector<std::string>{"Are you sure you want to update the firmware?", session::StopQuestion(5)}));
    EXPECT_EQ(ErrorLine(rig), "Cancel requested");
    // The progress window is hidden at the end, not destroyed, so findChild still returns it here.
    EXPECT_FALSE(rig.session->findChild<transfer::TStandardDisplay*>()->isVisible());
    EXPECT_TRUE(HintLineSays(rig,
                             "Stopped after the flash was cleared: the module may have no working firmware. Run the "
                             "upgrade again.",
                             "verdict-stopped-upload"))
        << HintLine(rig);
}

TEST_F(UpgradeEndToEnd, DeviceVanishingMidUploadFailsWithoutHanging) {
    Rig& rig = StartDevice(5, {"--vanish-after-blocks", "10", "--fault-upload", "2"});
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    // The upload ends on the carrier loss; then the return to the device's mode finds the link
    // gone and says so, once.
    EXPECT_EQ(ErrorLine(rig), session::kLinkLostMessage);
    EXPECT_EQ(rig.boxes,
              (std::vector<std::string>{"Are you sure you want to update the firmware?", session::kLinkLostMessage}));
    // RunUntilFinished also succeeds for a session that stopped short of kEnded, so the state is
    // checked separately.
    EXPECT_EQ(rig.session->UpgradeState(), session::states::kReturnToDeviceMode)
        << "the device is gone: nothing returns it to its mode";
}

// A COM number stands for a unit behind a serial server: its port link names the server.
TEST_F(UpgradeEndToEnd, PortLinkToASerialServerUpgradesTheUnitBehindIt) {
    Rig& rig = StartDevice(5);
    // The link must be resolved to the real terminal path before it is removed. With COM5 gone,
    // the session can reach the unit only through the server.
    const std::string pty = fs::canonical(Path("ports/COM5")).string();
    fs::remove(Path("ports/COM5"));
    peers::SerialServer server(pty, dir.path().toStdString());
    ASSERT_TRUE(server.Running()) << server.Log();
    // A symbolic link can hold any text as its target, so the server's name fits where a device
    // path would otherwise stand.
    fs::create_symlink(server.Rfc2217Name(), Path("ports/COM7"));
    Connect(rig, 7);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(ErrorLine(rig), "");
    // The uploads are filed under the simulator's number, 5, although the session knows the unit
    // as COM7.
    EXPECT_TRUE(EveryFileDelivered(5));
    EXPECT_TRUE(HintLineSays(rig, "Upgraded: R73 \u2192 R7.46.0.", "verdict-serial-server")) << HintLine(rig);
    std::string record;
    // One session is expected to leave one record. If there is none, the string stays empty and
    // the check below fails.
    for (const auto& entry : fs::directory_iterator(Path("logs"))) record = peers::ReadFile<std::string>(entry.path());
    EXPECT_NE(record.find("Port: COM7 on " + server.Rfc2217Name()), std::string::npos) << record;
}

TEST_F(UpgradeEndToEnd, ClosingTheWindowMidExchangeEndsCleanly) {
    // Long enough that the exchange is still waiting when the window is deleted; a short period
    // could end it first and leave nothing to interrupt.
    idleTimeoutMs = 8000;
    Rig& rig = StartDevice(5, {"--silent"});
    Connect(rig, 5);
    // The step that shows this status sends the COM-direct command; then the exchange waits.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return StatusLine(rig) == "Setting TQL-772 to COM-direct"; }));
    // The session pointer clears itself when its object is destroyed, which the next line
    // confirms. The port has to be released by that destruction alone, as nothing else closes it
    // here.
    delete rig.session.data();
    EXPECT_TRUE(rig.session.isNull());
    ExpectPortFree(5);
    // Whatever the session had posted meets no dangling receiver.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST_F(UpgradeEndToEnd, ClosingTheWindowMidUploadCancelsIt) {
    Rig& rig = StartDevice(5, {"--baud", "115200"});
    Connect(rig, 5);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return rig.session->Protocol().BytesTransferred() > 0; }));
    delete rig.session.data();
    // Stopping the simulator first means no later report of a completed upload can slip in after
    // the output has been searched.
    rig.sim->Stop();
    EXPECT_EQ(rig.sim->Output().find("UPLOAD 1 "), std::string::npos) << "the downloader must not count as sent";
}

TEST_F(UpgradeEndToEnd, OneSessionUpgradesWhileAnotherWaitsOnASilentDevice) {
    idleTimeoutMs = 8000;
    Rig& silent = StartDevice(5, {"--silent"});
    Rig& working = StartDevice(6);
    Connect(silent, 5);
    Connect(working, 6);
    ASSERT_TRUE(RunUntilFinished(working));
    // Both sessions share the GUI thread, so one session's wait must let the other's events
    // through. The 8 s idle period keeps the silent unit in its first exchange meanwhile.
    EXPECT_EQ(silent.session->UpgradeState(), session::states::kComDirect) << "still waiting for its first answer";
    ExpectUploaded(6, 3, "ads_WIPSoft_256KB.wpb.dwl");
}

TEST_F(UpgradeEndToEnd, TwoDevicesUpgradeAtTheSameTime) {
    Rig& first = StartDevice(5);
    Rig& second = StartDevice(6);
    Connect(first, 5);
    Connect(second, 6);
    // Waiting for the first session also drives the second, since both live on the same event
    // loop; the second wait covers only what remains.
    ASSERT_TRUE(RunUntilFinished(first));
    ASSERT_TRUE(RunUntilFinished(second));
    // Each simulator stores its own uploads, so bytes that strayed between the two sessions would
    // show up as a damaged or missing file under one of the numbers.
    for (const int com : {5, 6}) {
        ExpectUploaded(com, 1, "dwl.dwl");
        ExpectUploaded(com, 2, "R7.46.0_Q24.dwl");
        ExpectUploaded(com, 3, "ads_WIPSoft_256KB.wpb.dwl");
    }
}

}  // namespace
