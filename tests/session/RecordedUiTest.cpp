// The recorded front end: everything passes through to the window unchanged, also when the
// record cannot be written, and the record gets the connection, the releases and the outcome.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QSysInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comms/ComPort.h"
#include "peers/TempDir.h"
#include "platform/LoginName.h"
#include "session/FirmwareChecksums.h"
#include "session/FirmwareFiles.h"
#include "session/RecordHistory.h"
#include "session/RecordedUi.h"
#include "session/UpgradeSequence.h"
#include "session/VersionCheck.h"

namespace {

namespace fs = std::filesystem;
using session::TRecordedUi;
using session::TUpgradeRecord;

// The window's side: keeps every call, answers confirmations as told.
class FrontEnd final : public session::SessionUi {
public:
    // One entry per call, in order of arrival, made of a short word and the argument. Tests
    // compare the whole list, so a call lost, doubled or moved makes them fail.
    std::vector<std::string> calls;
    bool answerYes = true;
    std::string answerHow;  // empty: a person answered

    void ShowStatus(const std::string& t) override { calls.push_back("status " + t); }
    void ShowError(const std::string& t) override { calls.push_back("error " + t); }
    // Closes the message at once, so what waits for the closing runs before this call returns and
    // the tests need no event loop.
    void ShowMessage(const std::string& t, std::function<void()> closed) override {
        calls.push_back("message " + t);
        closed();
    }
    // Answers before returning, with the values set at that moment; a test must set them before
    // the call it wants answered.
    void Confirm(const std::string& t, session::TAnswered answered) override {
        calls.push_back("confirm " + t);
        answered(answerYes, answerHow);
    }
    void ReportException(const std::string& t) override { calls.push_back("exception " + t); }
    void EchoByte(std::uint8_t b) override { calls.push_back("echo " + std::string(1, static_cast<char>(b))); }
    void SetTerminalActive(bool a) override { calls.push_back(a ? "active" : "inactive"); }
    void ClearTerminal() override { calls.push_back("clear"); }
    // Notes the path and transfers nothing, so an upload in these tests has a start but no end.
    void StartUpload(const session::TFirmwareFile& file) override { calls.push_back("upload " + file.Path); }
    void UpdateMenuItems() override { calls.push_back("menu"); }
    void ModuleVersion(const std::string& reply) override { calls.push_back("version " + reply); }
    void ChecksumMismatch(const session::TChecksumMismatch& m) override { calls.push_back("mismatch " + m.File); }
};

// A file as the sequence hands it to an upload: read and checked, under a path that holds
// nothing now.
session::TFirmwareFile Checked(const std::string& data) {
    // The digest is computed from the data passed in, so it matches the bytes in memory even
    // though the path leads nowhere. Code that tried to open the file would have nothing to read.
    const QByteArray sha = QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Sha256);
    return {"dwl.dwl", "/nowhere/dwl.dwl", std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end()),
            sha.toHex().toStdString()};
}

// A modem's full reply: the echoed command, the release line, a blank line and the result code.
// The two replies differ in the release alone, so a mix-up of before and after shows in the
// record.
const std::string kOldVersion = "ATE1;I3\r\r\nR73 Q24 2120724 041107 17:48\r\n\r\nOK\r\n";
const std::string kNewVersion = "ATE1;I3\r\r\nR7.46.0 Q24 2120724 041107 17:48\r\n\r\nOK\r\n";

class RecordedUi : public ::testing::Test {
protected:
    // Replaces the recorder of an earlier call, so a reference from that call is dead afterwards.
    // The new one is built before the old one is destroyed. The record's complaints are collected
    // in failures instead of being shown.
    TRecordedUi& Make(const std::string& logsDir) {
        ui = std::make_unique<TRecordedUi>(
            front,
            std::make_unique<TUpgradeRecord>(logsDir, 3, [this](const std::string& t) { failures.push_back(t); }));
        return *ui;
    }
    // Nothing in the fixture creates this subfolder. One test puts a plain file in its place, and
    // the others that use it rely on the record making the folder.
    TRecordedUi& Make() { return Make(dir.path().toStdString() + "/logs"); }
    // Reads the file from disk at the time of the call, so it needs a Make first and shows what
    // has been written out so far, without waiting for the session's end.
    std::string Text() { return peers::ReadFile<std::string>(ui->Record().Path()); }
    // The leading space is the one after the time stamp, and the newline pins the end of the line.
    // "Answer: Yes" therefore does not match "Answer: Yes (--yes)", nor does "Outcome: failed"
    // match a failure with a reason.
    bool Has(const std::string& line) { return Text().find(' ' + line + '\n') != std::string::npos; }

    QTemporaryDir dir;
    FrontEnd front;
    std::vector<std::string> failures;
    // Declared last so that it is destroyed first: it was given front and a callback into
    // failures, and its record lies under dir, so these must still exist while it goes.
    std::unique_ptr<TRecordedUi> ui;
};

TEST(ReleaseLine, IsTheLineBetweenEchoAndResult) {
    EXPECT_EQ(session::ReleaseLine(kOldVersion), "R73 Q24 2120724 041107 17:48");
    // No echo before the line and no newline after OK: the release must be found without either.
    EXPECT_EQ(session::ReleaseLine("\r\nR7.46.0 Q24\r\nOK"), "R7.46.0 Q24");
    // A reply with an echo and an error result holds no release, which gives an empty string
    // rather than the text ERROR.
    EXPECT_EQ(session::ReleaseLine("ATE1;I3\r\r\nERROR\r\n"), "");
}

TEST_F(RecordedUi, PassesEveryCallOnAlsoWhenTheRecordCannotBeWritten) {
    // A plain file sits where the folder belongs, so the record cannot create its file there. It
    // has to be in place before Make.
    std::ofstream(dir.path().toStdString() + "/logs") << "not a folder";
    TRecordedUi& recorded = Make();
    recorded.ShowStatus("s");
    recorded.ShowError("e");
    recorded.ShowMessage("m", [] {});
    // Starts false, so it becomes true only if the answer travels back through the recorder to the
    // caller.
    bool answered = false;
    recorded.Confirm("c", [&](bool yes) { answered = yes; });
    recorded.ReportException("x");
    recorded.EchoByte('b');
    recorded.SetTerminalActive(false);
    recorded.ClearTerminal();
    recorded.StartUpload(Checked("downloader"));
    recorded.UpdateMenuItems();
    recorded.ModuleVersion("v");
    recorded.ChecksumMismatch({"f", "0", "1"});
    recorded.SessionEnded();
    EXPECT_TRUE(answered);
    // The twelve calls arrive in order with their arguments intact. SessionEnded adds no entry, as
    // it concerns the record and not the window.
    EXPECT_EQ(front.calls, (std::vector<std::string>{"status s", "error e", "message m", "confirm c", "exception x",
                                                     "echo b", "inactive", "clear", "upload /nowhere/dwl.dwl", "menu",
                                                     "version v", "mismatch f"}));
    // Many of these calls would have written a line, yet the failure is reported a single time, so
    // the user is not told again at every step.
    EXPECT_EQ(failures.size(), 1U);
}

TEST_F(RecordedUi, WritesTheConnection) {
    const std::string ports = dir.path().toStdString() + "/ports";
    fs::create_directories(ports);
    // COM3 is a link to a device that exists everywhere on Linux, so the port can be named without
    // serial hardware. The record is expected to give the link's target, /dev/null, as the device.
    fs::create_symlink("/dev/null", ports + "/COM3");
    comms::TApdComPort port;
    port.SetPortsDir(ports);
    port.SetComNumber(3);
    TRecordedUi& recorded = Make();
    recorded.Connection(port, "COM3,19200,8,1,None,RTS/CTS", false);
    const std::string text = Text();
    const std::size_t version = text.find(" TQL-772 MODEM FIRMWARE UPGRADER, version ");
    EXPECT_NE(version, std::string::npos) << text;
    // Starts with the space after the stamp and ends with the newline, so a match covers the
    // line's whole text. If the version line ends at position p, the next line starts at p + 1 and
    // its space lies at p + 24.
    const std::string computer =
        " Computer: " + QSysInfo::machineHostName().toStdString() + ", user: " + platform::LoginName() + "\n";
    // The line right after the version, behind its 23-character time stamp.
    EXPECT_EQ(text.find(computer), text.find('\n', version) + 24) << "next after the version\n" << text;
    EXPECT_NE(Text().find(" UTC offset: "), std::string::npos) << Text();
    EXPECT_TRUE(Has("Port: COM3 on /dev/null")) << Text();
    EXPECT_TRUE(Has("Line: COM3,19200,8,1,None,RTS/CTS")) << Text();
    EXPECT_TRUE(Has("Device type: TQL-772 III")) << Text();
}

TEST_F(RecordedUi, AnErrorShownAndReportedIsRecordedOnce) {
    TRecordedUi& recorded = Make();
    // The same failure comes in twice, first as a shown error and then as a reported exception.
    // The different exception after it must still get its own line, so repeats are dropped by text
    // and not by kind of call.
    recorded.ShowError(session::kLinkLostMessage);
    recorded.ReportException(session::kLinkLostMessage);
    recorded.ReportException("ie_Write - Device write error");
    const std::string text = Text();
    // The first and the last occurrence are at the same place when the text does not occur twice.
    EXPECT_EQ(text.find(session::kLinkLostMessage), text.rfind(session::kLinkLostMessage)) << text;
    EXPECT_TRUE(Has("Error: ie_Write - Device write error")) << text;
    // The window gets all three calls: leaving out the repeat affects the record alone.
    EXPECT_EQ(front.calls, (std::vector<std::string>{std::string("error ") + session::kLinkLostMessage,
                                                     std::string("exception ") + session::kLinkLostMessage,
                                                     "exception ie_Write - Device write error"}));
}

// The upload's line gives the bytes handed to the transfer, not what lies at the path now.
TEST_F(RecordedUi, WritesTheDigestOfTheBytesSent) {
    // "downloader" is 10 bytes long, the size expected in the line. As the path does not exist,
    // both size and digest have to come from the file object.
    Make().StartUpload(Checked("downloader"));
    EXPECT_TRUE(
        Has("Upload dwl.dwl: 10 bytes, SHA-256 "
            "8d91b7785bbbd5f0b21b8c2b07dfd456c2e2f9a5785fc4ed592bfcd352f8891d"))
        << Text();
    EXPECT_EQ(front.calls, std::vector<std::string>{"upload /nowhere/dwl.dwl"});
}

TEST_F(RecordedUi, WritesBothDigestsOfAFileThatDoesNotMatchItsList) {
    // Two digests of full SHA-256 length, 64 hex digits, made different so that swapping expected
    // and actual would fail.
    const std::string expected(64, 'a'), actual(64, 'b');
    Make().ChecksumMismatch({"R7.46.0_Q24.dwl", expected, actual});
    EXPECT_TRUE(Has("Checksum of R7.46.0_Q24.dwl: expected " + expected + ", actual " + actual)) << Text();
}

// A person's answer stands alone; one the front end gave by itself says how.
TEST_F(RecordedUi, WritesTheAnswerAndHowItWasGiven) {
    const struct {
        bool yes;
        std::string how, line;
    } answers[] = {{true, "", "Answer: Yes"},
                   {false, "", "Answer: No"},
                   {true, "--yes", "Answer: Yes (--yes)"},
                   {false, "no terminal to ask", "Answer: No (no terminal to ask)"}};
    for (const auto& answer : answers) {
        // A fresh folder per answer keeps an earlier answer's line out of the search. It is
        // deleted at the end of the pass, while the recorder stays until the next Make, so the
        // record must be read within the pass.
        QTemporaryDir logs;
        front.answerYes = answer.yes;
        front.answerHow = answer.how;
        // Left empty until the callback runs, so an answer that never arrives differs from No and
        // fails the comparison below.
        std::optional<bool> passed;
        Make(logs.path().toStdString()).Confirm("c", [&](bool yes) { passed = yes; });
        EXPECT_TRUE(Has(answer.line)) << answer.line << "\n" << Text();
        EXPECT_EQ(passed, answer.yes) << answer.line;
    }
}

// A window left open after the sequence ended still leaves a whole record.
TEST_F(RecordedUi, WritesTheOutcomeAndVerdictWhenTheSequenceEnds) {
    QTemporaryDir logs;
    TRecordedUi& recorded = Make(logs.path().toStdString());
    recorded.UpgradeEnded(session::TUpgradeOutcome::Stopped, "Stopped: nothing was changed.");
    // Checked before SessionEnded is called: the outcome must be in the file as soon as the
    // sequence ends.
    EXPECT_TRUE(Has("Outcome: stopped by the user")) << Text();
    EXPECT_TRUE(Has("Verdict: Stopped: nothing was changed.")) << Text();
    // Closing the session afterwards must not add a second outcome, neither a repeat nor one
    // saying that it ended early.
    recorded.SessionEnded();
    const std::string text = Text();
    EXPECT_EQ(text.find("Outcome:"), text.rfind("Outcome:"));
}

// What happened in a session, what its record says about it at the end, and the outcome the
// history reads back from that.
struct Ending {
    const char* name;
    // Gets the front end too, so that a case can change the answer before it asks for a
    // confirmation.
    std::function<void(TRecordedUi&, FrontEnd&)> session;
    // Lines that must be present, in whatever order; others in the record are not checked.
    std::vector<std::string> lines;
    session::TUpgradeOutcome outcome;
};

TEST_F(RecordedUi, EndsWithTheReleasesAndTheOutcomeTheHistoryReadsBack) {
    const Ending endings[] = {
        {"upgraded",
         [](TRecordedUi& r, FrontEnd&) {
             r.ModuleVersion(kOldVersion);
             r.Confirm("Are you sure you want to update the firmware?", [](bool) {});
             r.StartUpload(Checked("downloader"));
             // The first reply before the upload became the release before; this one, read after
             // it, becomes the release after.
             r.ModuleVersion(kNewVersion);
             r.ShowMessage(session::kUpToDateMessage, [] {});
             r.UpgradeEnded(session::TUpgradeOutcome::Upgraded, "");
         },
         {"Release: R73 Q24 2120724 041107 17:48", "Answer: Yes", "Release before: R73 Q24 2120724 041107 17:48",
          "Release after: R7.46.0 Q24 2120724 041107 17:48", "Outcome: upgraded"},
         session::TUpgradeOutcome::Upgraded},
        {"up to date",
         [](TRecordedUi& r, FrontEnd&) {
             // The version is read once and nothing is uploaded, so the record says that the
             // release was not queried again.
             r.ModuleVersion(kNewVersion);
             r.ShowMessage(session::kUpToDateMessage, [] {});
             r.UpgradeEnded(session::TUpgradeOutcome::UpToDate, "");
         },
         {"Release after: not queried again", "Outcome: already up to date"},
         session::TUpgradeOutcome::UpToDate},
        {"declined",
         [](TRecordedUi& r, FrontEnd& f) {
             // This setting outlives the case, which is why the loop below restores it.
             f.answerYes = false;
             r.ModuleVersion(kOldVersion);
             r.Confirm("Are you sure you want to update the firmware?", [](bool) {});
             r.UpgradeEnded(session::TUpgradeOutcome::Declined, "");
         },
         {"Answer: No", "Outcome: declined by the user"},
         session::TUpgradeOutcome::Declined},
        {"stopped",
         [](TRecordedUi& r, FrontEnd&) { r.UpgradeEnded(session::TUpgradeOutcome::Stopped, ""); },
         {"Outcome: stopped by the user"},
         session::TUpgradeOutcome::Stopped},
        {"failed",
         [](TRecordedUi& r, FrontEnd&) {
             // An empty error comes first. The reason in the outcome must be the text of the
             // second one, and without a version reply the release before is "not known".
             r.ShowError("");
             r.ShowError("ERROR: Flash not cleared!");
             r.UpgradeEnded(session::TUpgradeOutcome::Failed, "");
         },
         {"Error: ERROR: Flash not cleared!", "Release before: not known",
          "Outcome: failed: ERROR: Flash not cleared!"},
         session::TUpgradeOutcome::Failed},
        {"failed without an error shown",
         [](TRecordedUi& r, FrontEnd&) { r.UpgradeEnded(session::TUpgradeOutcome::Failed, ""); },
         {"Outcome: failed"},
         session::TUpgradeOutcome::Failed},
        {"not connected",
         [](TRecordedUi& r, FrontEnd&) { r.NotConnected("Serial port not found"); },
         {"Not connected: Serial port not found", "Outcome: failed: Serial port not found"},
         session::TUpgradeOutcome::Failed},
        {"closed early",
         [](TRecordedUi& r, FrontEnd&) { r.ShowStatus("Setting TQL-772 to COM-direct"); },
         {"Status: Setting TQL-772 to COM-direct", "Outcome: ended before the upgrade was complete"},
         session::TUpgradeOutcome::EndedEarly},
    };
    // A case that never calls UpgradeEnded gets its outcome otherwise: NotConnected leads to a
    // failure with the given reason, and the one that just shows a status is recorded by
    // SessionEnded as ended early.
    for (const Ending& ending : endings) {
        QTemporaryDir logs;
        front.calls.clear();
        front.answerYes = true;
        TRecordedUi& recorded = Make(logs.path().toStdString());
        ending.session(recorded, front);
        recorded.SessionEnded();
        recorded.SessionEnded();  // only the first end is written
        for (const std::string& line : ending.lines)
            EXPECT_TRUE(Has(line)) << ending.name << ": " << line << "\n" << Text();
        const std::string text = Text();
        EXPECT_EQ(text.find("Outcome:"), text.rfind("Outcome:")) << ending.name;
        // Feeds the written text to the history's reader, so the wording on both sides has to
        // change together: a phrase altered in the writer alone would no longer give the same
        // outcome here.
        EXPECT_EQ(session::ReadRecordedSession("r.log", text).outcome, ending.outcome) << ending.name;
    }
}

}  // namespace
