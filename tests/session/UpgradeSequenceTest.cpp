/*
 * Drives a session::TUpgradeSequence through whole upgrades on an in-memory port, with a scripted
 * module on the far side and a recording front end in place of windows and file transfer. A
 * command the sequence sends reaches the module's onSend handler, which logs it and feeds back the
 * scripted reply; what the sequence shows lands in the recorder's vectors, where the tests compare
 * it. Box answers and upload finishes come back through zero-delay timers, so the tests progress
 * only while RunUntil pumps the event loop. Hooks, answers, timings and files must therefore be
 * arranged before the sequence is started. The parameterised suites run one scenario body over
 * tables of replies, failures, link losses, stops and endings, and compare the sent commands,
 * messages, outcome and verdict.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "codes/Exceptions.h"
#include "comms/InMemoryPort.h"
#include "session/FirmwareChecksums.h"
#include "session/FirmwareFiles.h"
#include "session/UnitHints.h"
#include "session/UpgradeSequence.h"

namespace {

using session::TUpgradeSequence;

// SHA-256 of "image", the content of every firmware file of these tests.
constexpr char kImageSha256[] = "6105d6cc76af400325e94d588ce511be5bfdbb73b437dc51eca43917d7a43e3d";

// QCoreApplication keeps references to argc and argv instead of copying them, so they are static
// like the application itself. The function-local static also gives the process a single instance,
// however many tests construct the fixture.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "upgrade_sequence_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Records what the sequence shows; answers boxes as the test says.
class RecordingUi : public session::SessionUi {
public:
    // These vectors only grow. A test that starts two runs on one recorder has to clear what it
    // compares, or the second run is judged on entries of the first.
    std::vector<std::string> statuses, errors, messages, confirms, uploads, exceptions;
    std::deque<bool> answers;  // Yes/No for each confirmation; Yes when empty
    bool holdBoxes = false;    // message boxes stay open (the user has not closed them yet)
    std::function<void(const std::string& path)> onUpload;
    std::function<void(session::TAnswered answered)> onConfirm;  // replaces the answer
    std::function<void(const std::string& status)> onStatus;
    // Starts as true, so a test that expects true at the end checks that the sequence left the
    // terminal active, whatever it did meanwhile.
    bool terminalActive = true;
    int terminalClears = 0;
    std::string echoed;

    void ShowStatus(const std::string& t) override {
        statuses.push_back(t);
        if (onStatus) onStatus(t);
    }
    void ShowError(const std::string& t) override { errors.push_back(t); }
    // With holdBoxes set, the closed callback is dropped and never called, which leaves the
    // sequence where it is with the box on screen. Otherwise the callback is posted, so the box
    // closes only after the sequence has returned from this call.
    void ShowMessage(const std::string& t, std::function<void()> closed) override {
        messages.push_back(t);
        if (!holdBoxes) QTimer::singleShot(0, std::move(closed));
    }
    // onConfirm, when set, takes over completely: it gets the callback and may answer later or not
    // at all, and the answers queue is left untouched.
    void Confirm(const std::string& t, session::TAnswered answered) override {
        confirms.push_back(t);
        if (onConfirm) {
            onConfirm(std::move(answered));
            return;
        }
        // An empty queue means Yes. With answers = {true, false} the first question gets Yes, the
        // second No, and a third would get Yes again, so a test that must stop at some question
        // has to queue a No for it.
        const bool yes = answers.empty() || answers.front();
        if (!answers.empty()) answers.pop_front();
        // Posted, not called here, so the answer reaches the sequence after Confirm has returned,
        // as it would from a real dialog.
        QTimer::singleShot(0, [answered = std::move(answered), yes] { answered(yes); });
    }
    void ReportException(const std::string& t) override { exceptions.push_back(t); }
    void EchoByte(std::uint8_t b) override { echoed.push_back(static_cast<char>(b)); }
    void SetTerminalActive(bool a) override { terminalActive = a; }
    void ClearTerminal() override { ++terminalClears; }
    // Keeps the order of the calls, so {true, false} means held once and released once.
    void HoldKeys(bool held) override { keysHeld.push_back(held); }
    // The path and bytes are recorded before onUpload runs, so a hook that tests uploads.size() ==
    // 3 is looking at the third upload itself.
    void StartUpload(const session::TFirmwareFile& file) override {
        uploads.push_back(file.Path);
        // Takes a copy, so that later comparisons do not depend on how long the sequence keeps its
        // own bytes.
        uploadedBytes.emplace_back(file.Bytes->begin(), file.Bytes->end());
        if (onUpload) onUpload(file.Path);
    }
    void UpdateMenuItems() override {}
    void UpgradeEnded(session::TUpgradeOutcome outcome, const std::string& verdict) override {
        ended.push_back(outcome);
        verdicts.push_back(verdict);
    }
    void ShowHint(const std::string& t) override { hints.push_back(t); }
    void ShowUnitState(const std::string& t) override { unitStates.push_back(t); }
    void FilesChecked(bool checked) override { filesChecked.push_back(checked); }
    void ChecksumMismatch(const session::TChecksumMismatch& m) override { mismatches.push_back(m); }
    std::vector<session::TUpgradeOutcome> ended;
    std::vector<std::string> verdicts, hints, unitStates;
    std::vector<bool> keysHeld;
    std::vector<bool> filesChecked;
    std::vector<session::TChecksumMismatch> mismatches;
    std::vector<std::string> uploadedBytes;  // what each upload was handed to send
    // Gives an empty string when no error was shown, which lets tests compare with "" for a run
    // without errors.
    std::string LastError() const { return errors.empty() ? "" : errors.back(); }
};

// A module that echoes each command and answers from a table; uploads change its release.
struct ScriptedModule {
    // Held by reference, and the handler installed in the constructor captures this object, so the
    // module and the port must both stay alive while commands are sent.
    comms::InMemoryPort& port;
    // Keyed by the exact bytes of a command, including its carriage return. The values hold only
    // what follows the echo. Tests change the module's behaviour by overwriting an entry, or make
    // one command go unanswered by erasing it.
    std::map<std::string, std::string> answers{
        {"\x01P\x04", "\x01\x03\x04"},
        {"\x01R\x04", "\x01\x03\x04"},
        {"AT+WIPCFG=3\r", "\r\n+WIPCFG: WIPSoft v5\r\nOK\r\n"},
        {"ATE1;I3\r", "\r\nR73 Q24 201006\r\nOK\r\n"},
        {"AT+WOPEN=0\r", "\r\nOK\r\n"},
        {"AT+WOPEN=3\r", "\r\nOK\r\n"},
        {"AT+WOPEN=4\r", "\r\nOK\r\n"},
        {"AT+WDWL\r", "\r\n+WDWL: 0\r\n\x15"},
        {"AT+CFUN=1\r", "\r\nOK\r\n"},
        {"AT+WOPEN=1\r", "\r\nOK\r\n"},
        {"AT+WIPCFG=1\r", "\r\nOK\r\n"},
    };
    // Holds what was sent in order, retries and unanswered commands included, because the entry is
    // made before the decision whether to answer.
    std::vector<std::string> commands;
    // From its `silentFrom`-th send on (retries count), `silentCommand` gets no answer.
    std::string silentCommand;
    // Counted over the whole log. For example, with "AT+WDWL\r" and 2, the first send is answered
    // and the second and later ones are not, so the first upload goes through and the next one
    // fails.
    int silentFrom = 1;
    bool answerLater = false;  // the answer comes from the event loop, not within the send

    explicit ScriptedModule(comms::InMemoryPort& p) : port(p) {
        // Tests that need to watch or alter the traffic wrap this handler: they capture the
        // current port.onSend in the new lambda, which copies it before the assignment replaces
        // it, and call the copy to keep the scripted replies.
        port.onSend = [this](const std::string& sent) {
            commands.push_back(sent);
            // The current send is already in the log at this point, so the count includes it and a
            // silentFrom of 1 silences the very first one.
            if (sent == silentCommand && std::count(commands.begin(), commands.end(), sent) >= silentFrom) return;
            const auto it = answers.find(sent);
            // A command without an entry is logged but gets neither echo nor reply. The final
            // "\x1A" is such a command.
            if (it == answers.end()) return;
            // The module echoes the command ahead of its reply, so the sequence has to find the
            // reply after its own bytes.
            const std::string answer = sent + it->second;
            if (answerLater) {
                // The answer is copied into the timer's lambda because the local string is gone by
                // the time it fires.
                QTimer::singleShot(1, [this, answer] { port.Receive(answer); });
            } else {
                // Here the whole reply is in the port before the sequence's send has even
                // returned.
                port.Receive(answer);
            }
        };
    }
};

// Holds one set of port, module, front end and files for a test. The order of use is: adjust
// timings, answers, hooks and files, call Start, pump with RunToEnd or RunUntil, then compare what
// was recorded.
class UpgradeSequenceTest : public ::testing::Test {
protected:
    // The application must exist before a timer can fire or an event can be processed.
    UpgradeSequenceTest() { App(); }

    void SetUp() override {
        // The default release R73 with the suffix Q24 makes the sequence look for these three
        // names. Each holds the five bytes "image", which are also what kImageSha256 was taken
        // over.
        for (const char* f : {"R7.46.0_Q24.dwl", "dwl.dwl", "ads_WIPSoft_256KB.wpb.dwl"}) CreateFile(f);
        // Each upload finishes as the transfer component would: later, from the event queue.
        ui.onUpload = [this](const std::string&) {
            // Posting the finish keeps it from re-entering the sequence while it is still inside
            // StartUpload. uploadCode is read when the timer fires, so its value at that moment
            // decides how the upload ends.
            QTimer::singleShot(0, [this] { sequence->ApdProtocolProtocolFinish(uploadCode); });
        };
    }

    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the sequence can look. An existing file is truncated and rewritten.
    void CreateFile(const std::string& name) { std::ofstream(ExeDir() + name) << "image"; }
    // Ends in a slash because file names are appended to it directly.
    std::string ExeDir() const { return dir.path().toStdString() + "/"; }

    // Builds a fresh sequence and starts it at once, so timings and leftHalfDoneBy have to be set
    // beforehand. A test that must call something between construction and start, such as
    // WakeOnReplies or a signal connection, builds the sequence itself.
    void Start(bool deviceTypeII = false) {
        sequence = std::make_unique<TUpgradeSequence>(port, ui, ExeDir(), deviceTypeII, timings);
        sequence->SetLeftHalfDoneBy(leftHalfDoneBy);
        sequence->StartUpgrade();
    }

    // Runs the event loop until the sequence has ended (state 16) or stopped on an error.
    void RunToEnd() {
        // A reported exception ends the wait too, because after a lost link the sequence stops
        // without going on to its end. Tests that expect it to carry on after an exception wait
        // with RunUntil and their own condition.
        RunUntil([this] { return sequence->State() == session::states::kEnded || !ui.exceptions.empty(); });
    }
    // Checks the condition before each pass, so one that already holds processes no events.
    // Running into the limit is not reported, so callers must assert the condition afterwards
    // where it matters. A condition that stays false turns this into a settling time, in which
    // unexpected events get their chance to show.
    void RunUntil(const std::function<bool()>& done, int limitMs = 10000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // What was sent after the last version query. The search runs backwards, and base() of the
    // reverse iterator points one past the match: for {..., "ATE1;I3\r", "\x1A"} the result is
    // {"\x1A"}. If the query was never sent, the result is the complete log.
    std::vector<std::string> CommandsAfterVersionQuery() const {
        const auto it = std::find(module.commands.rbegin(), module.commands.rend(), "ATE1;I3\r");
        return std::vector<std::string>(it.base(), module.commands.end());
    }

    // Deletes the folder and what the test put in it when the fixture goes.
    QTemporaryDir dir;
    comms::InMemoryPort port;
    // Declared after the port, because its constructor installs a handler in it.
    ScriptedModule module{port};
    RecordingUi ui;
    // Kept to milliseconds so that silent commands with three attempts, and the pauses, do not
    // slow the suite. Tests that need the sequence to stay in a pause raise single values before
    // the start.
    session::SequenceTimings timings{1, 1, 40, 5, 10};
    int uploadCode = 0;
    std::string leftHalfDoneBy;  // the start of an earlier run that left the flash cleared
    // Declared last and so destroyed first, while the port and front end it was given still exist.
    std::unique_ptr<TUpgradeSequence> sequence;
};

TEST_F(UpgradeSequenceTest, ComDirectCommandFollowsTheDeviceType) {
    for (const bool typeII : {true, false}) {
        // Both runs share one module, and the check below looks at the first command of the log,
        // so the first run's commands have to go.
        module.commands.clear();
        module.answers["ATE1;I3\r"] = "R7.46.0 Q24 \r\nOK";  // up to date: a short run
        Start(typeII);
        RunToEnd();
        ASSERT_FALSE(module.commands.empty());
        EXPECT_EQ(module.commands.front(), typeII ? "\x01R\x04" : "\x01P\x04");
    }
}

// The reference run: the full order of commands, uploads and status lines when nothing goes wrong.
// Tables elsewhere that name a state or count an occurrence of a command rely on this order.
TEST_F(UpgradeSequenceTest, CompleteUpgradeUploadsThreeFilesAndChecksTheReleaseAgain) {
    ui.onUpload = [this](const std::string&) {
        // From the third upload on the module reports the new release. Without this it would still
        // say R73 at the second version query, and the sequence would ask its question again
        // instead of finishing.
        if (ui.uploads.size() == 3) module.answers["ATE1;I3\r"] = "\r\nR7.46.0 Q24 2011\r\nOK\r\n";
        QTimer::singleShot(0, [this] { sequence->ApdProtocolProtocolFinish(0); });
    };
    Start();
    RunToEnd();
    // The plug-in and version queries come twice: once to decide, and again after the TCP/IP start
    // to check the result. Between them come three rounds of AT+WDWL and AT+CFUN=1, one for each
    // uploaded file.
    const std::vector<std::string> expected{
        "\x01P\x04",    "AT+WIPCFG=3\r", "ATE1;I3\r",     "AT+WOPEN=0\r", "AT+WOPEN=3\r", "AT+WOPEN=4\r",
        "AT+WDWL\r",    "AT+CFUN=1\r",   "AT+WDWL\r",     "AT+CFUN=1\r",  "AT+WDWL\r",    "AT+CFUN=1\r",
        "AT+WOPEN=1\r", "AT+WIPCFG=1\r", "AT+WIPCFG=3\r", "ATE1;I3\r",    "\x1A",
    };
    EXPECT_EQ(module.commands, expected);
    // The downloader goes first, then the firmware, then the plug-in, each followed by its own
    // reset.
    EXPECT_EQ(ui.uploads, (std::vector<std::string>{ExeDir() + "dwl.dwl", ExeDir() + "R7.46.0_Q24.dwl",
                                                    ExeDir() + "ads_WIPSoft_256KB.wpb.dwl"}));
    // The second version check finds the release up to date, so it leads to the congratulations
    // and not to another question.
    EXPECT_EQ(ui.confirms.size(), 1u);
    EXPECT_EQ(ui.filesChecked, std::vector<bool>{false});  // no SHA256SUMS beside the files
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Congratulations your MODEM firmware and plugin is up to date!"});
    const std::vector<std::string> statuses{
        "Setting TQL-772 to COM-direct",
        "Quering Plugin type, please wait...",
        "Quering MODEM version, please wait...",
        "Stopping OpenAT application, please wait...",
        "Clearing flash, please wait...",
        "Removing plugin, please wait...",
        "Updating downloader, Please wait...",
        "Reseting MODEM, please wait...",
        "Updating firmware, Please wait...",
        "Reseting MODEM, please wait...",
        "Updating plugin, Please wait...",
        "Reseting MODEM, please wait...",
        "Starting OpenAT application, please wait...",
        "Starting TCP/IP stack, please wait...",
        "Quering Plugin type, please wait...",
        "Quering MODEM version, please wait...",
        "Returning to TQL-772 mode, please wait...",
        "",
    };
    // The last entry is empty: the status line is cleared once the device has been sent back to
    // its own mode.
    EXPECT_EQ(ui.statuses, statuses);
    EXPECT_EQ(ui.LastError(), "");
    EXPECT_TRUE(ui.terminalActive);
    EXPECT_EQ(ui.terminalClears, 1);
    EXPECT_EQ(ui.statuses.back(), "");
    // Told at every moment from the answer on whether the unit may be unplugged.
    ASSERT_EQ(ui.unitStates.size(), 3u);
    // Entry 0 holds the facts shown beside the question. The answer Yes replaces them with this
    // hint.
    EXPECT_EQ(ui.unitStates[1], session::kUpgradingHint);
    EXPECT_EQ(ui.unitStates[2], session::kReturningHint);
    EXPECT_FALSE(sequence->StateTimerEnabled());
}

TEST_F(UpgradeSequenceTest, SilentDeviceFailsComDirectThenReturnsToDeviceMode) {
    module.answers.clear();
    Start();
    RunToEnd();
    // Three attempts without an answer, then SUB all the same, although the switch to COM-direct
    // mode was never confirmed.
    EXPECT_EQ(module.commands, (std::vector<std::string>{"\x01P\x04", "\x01P\x04", "\x01P\x04", "\x1A"}));
    EXPECT_EQ(ui.LastError(), "ERROR: Could not set TQL-772 to COM-direct mode!");
    EXPECT_EQ(ui.messages, std::vector<std::string>{"ERROR: Could not set TQL-772 to COM-direct mode!"});
}

// One pair of replies to the plug-in and version queries, and what the sequence should decide from
// them.
struct VersionCase {
    const char* name;
    std::string plugin;   // answer to AT+WIPCFG=3
    std::string version;  // answer to ATE1;I3
    bool confirmAsked;
    std::string message;  // message box and error line (empty: none)
    // Does two things when it is not empty: the file of that name is removed, and the question
    // would be answered Yes. A name that does not exist, such as "unused", gives the second effect
    // alone.
    std::string missingFile;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of a dump of the struct's bytes. The later PrintTo functions do the
// same for their tables.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionChecks : public UpgradeSequenceTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionChecks, DecideBeforeTheModuleIsTouched) {
    const VersionCase& c = GetParam();
    module.answers["AT+WIPCFG=3\r"] = c.plugin;
    module.answers["ATE1;I3\r"] = c.version;
    ui.answers = {false};  // stop at the confirmation; where a file is missing, Yes would go on
    if (!c.missingFile.empty()) {
        ui.answers = {true};
        // Removing a name that does not exist returns false without an error, so the cases that
        // pass "unused" leave the folder as it was.
        std::filesystem::remove(ExeDir() + c.missingFile);
    }
    Start();
    RunToEnd();
    // Where a file is missing or the suffix is invalid the answer would be Yes, so a count of 0
    // shows that the error came before the question and was not caused by a refusal.
    EXPECT_EQ(ui.confirms.size(), c.confirmAsked ? 1u : 0u);
    EXPECT_EQ(ui.messages.empty() ? "" : ui.messages.front(), c.message);
    // In all these cases the only thing sent after the version query is SUB, so the module's flash
    // and applications are left as they were.
    EXPECT_EQ(CommandsAfterVersionQuery(), std::vector<std::string>{"\x1A"});
}

// An up-to-date release alone is not enough: with no plug-in, or an ERROR to that query, the
// question is still asked. R65 is refused and R73 accepted; a reply without a readable number
// counts as R0 and so as too old. The hardware suffix must end in a blank, so "Q24\r" is invalid,
// and one with path characters is refused before it can become part of a file name. A version
// reply that ends in ERROR still counts when its release and suffix can be read.
INSTANTIATE_TEST_SUITE_P(
    Replies, VersionChecks,
    ::testing::Values(VersionCase{"up_to_date", "WIPSOFT\r\nOK", "R7.46.0 Q24 \r\nOK", false,
                                  "Congratulations your MODEM firmware and plugin is up to date!", ""},
                      VersionCase{"no_plugin", "\r\nOK", "R7.46.0 Q24 \r\nOK", true, "", ""},
                      VersionCase{"plugin_query_error", "ERROR", "R7.46.0 Q24 \r\nOK", true, "", ""},
                      VersionCase{"too_old", "OK", "R65 Q24 \r\nOK", false,
                                  "ERROR: MODEM release: R65 to old, please update firmware manually!", ""},
                      VersionCase{"no_release", "OK", "release? Q24 \r\nOK", false,
                                  "ERROR: MODEM release: R0 to old, please update firmware manually!", ""},
                      VersionCase{"firmware_missing", "OK", "R73 Q24 \r\nOK", false,
                                  "ERROR: Downloader file: R7.46.0_Q24.dwl not found!", "R7.46.0_Q24.dwl"},
                      VersionCase{"downloader_missing", "OK", "R73 Q24 \r\nOK", false,
                                  "ERROR: Downloader file: dwl.dwl not found!", "dwl.dwl"},
                      VersionCase{"plugin_missing", "OK", "R73 Q24 \r\nOK", false,
                                  "ERROR: Plugin file: ads_WIPSoft_256KB.wpb.dwl not found!",
                                  "ads_WIPSoft_256KB.wpb.dwl"},
                      VersionCase{"suffix_without_blank", "OK", "R73 Q24\r\nOK", false,
                                  "ERROR: Invalid MODEM hardware version!", "unused"},
                      VersionCase{"suffix_with_path", "OK", "R73 Q../../x y\r\nOK", false,
                                  "ERROR: Invalid MODEM hardware version!", "unused"},
                      VersionCase{"version_error_goes_on", "OK", "R73 Q24 ERROR", true, "", ""}),
    [](const auto& tc) { return tc.param.name; });

// An ERROR reply to the flash clear is treated differently from silence. After three refusals the
// sequence goes on to remove the plug-in, while three silences end it with "Flash not cleared!",
// as state 5 of the StateTable cases shows.
TEST_F(UpgradeSequenceTest, FlashClearRefusedWithErrorGoesOn) {
    module.answers["AT+WOPEN=3\r"] = "\r\nERROR\r\n";
    // Makes the first upload fail, which ends the run soon after the part under test.
    uploadCode = codes::ecCancelRequested;
    Start();
    RunToEnd();
    // Indexes 0 to 3 are the mode switch, the plug-in query, the version query and the stop of
    // OpenAT, so the three attempts are 4, 5 and 6, and 7 is the first command after them.
    EXPECT_EQ(module.commands.at(4), "AT+WOPEN=3\r");
    EXPECT_EQ(module.commands.at(5), "AT+WOPEN=3\r");  // three attempts, then on
    EXPECT_EQ(module.commands.at(7), "AT+WOPEN=4\r");
    EXPECT_EQ(ui.uploads.size(), 1u);
}

// An upload that fails puts its text in the error line only. The sequence does not wait for a box
// to be closed, sends no further file and returns the device with SUB.
TEST_F(UpgradeSequenceTest, FailedUploadShowsItsTextWithoutMessageBox) {
    uploadCode = codes::ecTimeout;
    Start();
    RunToEnd();
    EXPECT_EQ(ui.LastError(), "Fatal time out");
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(CommandsAfterVersionQuery().back(), "\x1A");
    EXPECT_EQ(ui.uploads.size(), 1u);
}

TEST_F(UpgradeSequenceTest, VersionErrorAsksAgainAfterTheFirstReset) {
    module.answers["ATE1;I3\r"] = "R73 Q24 ERROR";  // VersionOk stays false
    uploadCode = 0;
    // Yes lets the first upload happen; No ends the run at the repeated question, which would
    // otherwise come round again after each reset.
    ui.answers = {true, false};
    Start();
    RunToEnd();
    EXPECT_EQ(ui.uploads.size(), 1u);  // the downloader, then back to 2 and 3, then No
    EXPECT_EQ(ui.confirms.size(), 2u);
    EXPECT_EQ(module.commands.back(), "\x1A");
}

TEST_F(UpgradeSequenceTest, UnknownStateIsAnError) {
    module.answers.clear();
    Start();
    RunToEnd();
    sequence->ApdProtocolProtocolFinish(0);  // a finish that nothing started: state 17
    // The silent device has already produced one box, so the wait is for a second one. A separate
    // loop is needed because the sequence had already ended when the stray finish came.
    QElapsedTimer t;
    t.start();
    while (ui.messages.size() < 2 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(ui.messages.back(), "ERROR: Unknown state??");
}

// With the port's tap waking it, an exchange takes each reply as it arrives: here it never
// looks at the port on its own after the send, so only the wake can carry the upgrade through.
TEST_F(UpgradeSequenceTest, RepliesArrivingLaterAreTakenAsTheWakeReportsThem) {
    session::TReplyWake wake;
    // The wake only learns of incoming bytes as the port's line tap, so it has to be in place
    // before the first command is sent.
    port.SetLineTap(&wake);
    module.answerLater = true;
    ui.onUpload = [this](const std::string&) {
        if (ui.uploads.size() == 3) module.answers["ATE1;I3\r"] = "\r\nR7.46.0 Q24 2011\r\nOK\r\n";
        QTimer::singleShot(0, [this] { sequence->ApdProtocolProtocolFinish(0); });
    };
    // Ten minutes for both the poll and the timeout is far beyond RunUntil's limit of ten seconds.
    // If the run reaches its end, neither of them can have carried it there.
    timings.pollMs = 600000;
    timings.idleTimeoutMs = 600000;
    // Built by hand because WakeOnReplies has to be called after construction and before
    // StartUpgrade, and Start leaves no room between the two.
    sequence = std::make_unique<TUpgradeSequence>(port, ui, ExeDir(), false, timings);
    sequence->WakeOnReplies(wake);
    sequence->StartUpgrade();
    RunToEnd();
    EXPECT_EQ(sequence->State(), session::states::kEnded);
    EXPECT_EQ(ui.uploads.size(), 3u);
    EXPECT_EQ(module.commands.back(), "\x1A");
    // The wake is a local of this test while the sequence belongs to the fixture and would outlive
    // it. The sequence goes first, then the port lets go of the tap, and only then does the wake
    // leave scope.
    sequence.reset();
    port.SetLineTap(nullptr);
}

// The fixture passes its own short timings, so no other test here would notice if one of these
// defaults changed.
TEST(SequenceTimings, ProductionDefaults) {
    const session::SequenceTimings t;
    EXPECT_EQ(t.stateTimerMs, 2);
    EXPECT_EQ(t.pollMs, 50);
    EXPECT_EQ(t.idleTimeoutMs, 8000u);
    EXPECT_EQ(t.pauseBeforeTcpIpMs, 1000);
    EXPECT_EQ(t.pauseBeforeSubMs, 6000);
}

// Every state's failure: the message it shows (none for the plug-in query) and the command that
// follows: SUB for an error exit, the next state's command where a failure goes on.
struct FailingState {
    int state;
    const char* command;
    int occurrence;  // the how-manieth time the command is sent in a complete upgrade
    const char* message;
    const char* next;
};

void PrintTo(const FailingState& c, std::ostream* os) {
    *os << "state " << c.state;
}

class StateTable : public UpgradeSequenceTest, public ::testing::WithParamInterface<FailingState> {};

// Silences one command from a chosen occurrence on, then checks the three attempts, the command
// that follows them and the message.
TEST_P(StateTable, FailureShowsItsMessageAndGoesOn) {
    const FailingState& c = GetParam();
    module.silentCommand = c.command;
    module.silentFrom = c.occurrence;
    Start();
    // The limit on the log is needed because a run need not end here: when the plug-in query fails
    // the sequence goes on, the module keeps reporting R73 and the question is answered Yes by
    // default, so the upgrade would start over.
    RunUntil([this] { return sequence->State() == session::states::kEnded || module.commands.size() > 40; });
    // The state's three attempts, then the command of where it went.
    auto at = module.commands.begin();
    // Finds the first attempt of the state under test. For state 9, "AT+WDWL\r" with occurrence 2,
    // the downloader's send counts as 1 and is passed over, and the loop stops at the firmware's.
    for (int seen = 0; at != module.commands.end(); ++at) {
        if (*at == c.command && ++seen == c.occurrence) break;
    }
    // Three attempts and the following command must be there; without this check the range of four
    // below could run past the end of the log.
    ASSERT_GE(module.commands.end() - at, 4);
    const std::vector<std::string> expected{c.command, c.command, c.command, c.next};
    EXPECT_EQ(std::vector<std::string>(at, at + 4), expected);
    EXPECT_EQ(ui.messages.empty() ? "" : ui.messages.front(), c.message);
    EXPECT_EQ(ui.LastError(), c.message);
}

// State 2 is the one row that goes on to the next state's command and shows no message. The others
// show their message in a box and the error line, and are followed by SUB.
INSTANTIATE_TEST_SUITE_P(
    States, StateTable,
    ::testing::Values(FailingState{1, "\x01P\x04", 1, "ERROR: Could not set TQL-772 to COM-direct mode!", "\x1A"},
                      FailingState{2, "AT+WIPCFG=3\r", 1, "", "ATE1;I3\r"},
                      FailingState{3, "ATE1;I3\r", 1, "ERROR: TQL-772 Modem not responding!", "\x1A"},
                      FailingState{4, "AT+WOPEN=0\r", 1, "ERROR: OpenAT application not stopped!", "\x1A"},
                      FailingState{5, "AT+WOPEN=3\r", 1, "ERROR: Flash not cleared!", "\x1A"},
                      FailingState{6, "AT+WOPEN=4\r", 1, "ERROR: Removing plugin failed!", "\x1A"},
                      FailingState{7, "AT+WDWL\r", 1, "ERROR: Updating downloader failed!", "\x1A"},
                      FailingState{8, "AT+CFUN=1\r", 1, "ERROR: Resetting MODEM failed!", "\x1A"},
                      FailingState{9, "AT+WDWL\r", 2, "ERROR: Updating firmware failed!", "\x1A"},
                      FailingState{10, "AT+CFUN=1\r", 2, "ERROR: Resetting MODEM failed!", "\x1A"},
                      FailingState{11, "AT+WDWL\r", 3, "ERROR: Updating plugin failed!", "\x1A"},
                      FailingState{12, "AT+CFUN=1\r", 3, "ERROR: Resetting MODEM failed!", "\x1A"},
                      FailingState{13, "AT+WOPEN=1\r", 1, "ERROR: Starting OpenAT application failed!", "\x1A"},
                      FailingState{14, "AT+WIPCFG=1\r", 1, "ERROR: Starting TCP Stack failed!", "\x1A"}),
    [](const auto& tc) { return "state" + std::to_string(tc.param.state); });

// The device goes away: one report that says so, in the error line and one box, and the
// sequence stops there. No state's own failure message, no second report from state 15.
struct LinkLossCase {
    const char* name;
    const char* command;  // the command after which the link goes
    bool answered;        // it is answered, and the link goes before the next state; otherwise the
                          // link goes while its reply is awaited
};

void PrintTo(const LinkLossCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkLoss : public UpgradeSequenceTest, public ::testing::WithParamInterface<LinkLossCase> {};

TEST_P(LinkLoss, IsReportedOnceAndStopsTheSequence) {
    const LinkLossCase& c = GetParam();
    // Without an entry the command stays unanswered, so the sequence is still waiting when the
    // port closes.
    if (!c.answered) module.answers.erase(c.command);
    // The lambda takes a copy of the scripted handler before replacing it, and calls it first, so
    // that the command is logged and answered before the link goes.
    port.onSend = [this, c, answer = port.onSend](const std::string& sent) {
        answer(sent);
        if (sent != c.command) return;
        if (c.answered) {
            // The reply was delivered within the handler above, so this exchange is complete and
            // the loss is met by the next thing the sequence does.
            port.Close();
        } else {
            // The delay lets the send return and the wait for a reply begin before the port
            // closes.
            QTimer::singleShot(20, [this] { port.Close(); });
        }
    };
    Start();
    // Returns as soon as the exception is reported, which is why the extra 100 ms follow: a second
    // report, a box or another command would need that time to appear.
    RunToEnd();
    RunUntil([] { return false; }, 100);  // nothing more may follow
    EXPECT_EQ(ui.exceptions, std::vector<std::string>{session::kLinkLostMessage});
    EXPECT_EQ(ui.LastError(), session::kLinkLostMessage);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(sequence->StateTimerEnabled());
    EXPECT_EQ(ui.ended, std::vector<session::TUpgradeOutcome>{session::TUpgradeOutcome::Failed});
    // Nothing is sent after the link has gone, not even SUB.
    EXPECT_EQ(module.commands.back(), c.command);
}

INSTANTIATE_TEST_SUITE_P(Moments, LinkLoss,
                         ::testing::Values(LinkLossCase{"awaiting_com_direct", "\x01P\x04", false},
                                           LinkLossCase{"awaiting_the_flash_clear", "AT+WOPEN=3\r", false},
                                           LinkLossCase{"between_two_states", "AT+WIPCFG=3\r", true}),
                         [](const auto& tc) { return tc.param.name; });

TEST_F(UpgradeSequenceTest, LinkLostBeforeTheFinalSubIsReportedOnce) {
    uploadCode = codes::ecCancelRequested;
    ui.onUpload = [this](const std::string&) {
        port.Close();  // the device went during the upload, which fails
        QTimer::singleShot(0, [this] { sequence->ApdProtocolProtocolFinish(uploadCode); });
    };
    Start();
    RunToEnd();
    // The upload's own failure is shown first. The lost link is noticed only when the sequence
    // then tries to return the device, and its message comes last.
    EXPECT_EQ(ui.errors.at(ui.errors.size() - 2), "Cancel requested");
    EXPECT_EQ(ui.exceptions, std::vector<std::string>{session::kLinkLostMessage});
    EXPECT_EQ(ui.LastError(), session::kLinkLostMessage);
}

// The front end learns once how the upgrade ended, from what the sequence did.
struct OutcomeCase {
    const char* name;
    // A plain function pointer, which the capture-less lambdas of the table convert to. It can
    // change the module's replies, the box answers and the code with which uploads finish.
    void (*arrange)(ScriptedModule& module, RecordingUi& ui, int& uploadCode);
    session::TUpgradeOutcome outcome;
    std::string verdict;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class Outcomes : public UpgradeSequenceTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcomes, AreReportedOnceAtTheEnd) {
    GetParam().arrange(module, ui, uploadCode);
    // A successful run needs the module to report the new release after the third upload. The
    // fixture's own hook leaves it at R73, which would lead to another question instead of an end.
    if (GetParam().outcome == session::TUpgradeOutcome::Upgraded) {
        ui.onUpload = [this](const std::string&) {
            if (ui.uploads.size() == 3) module.answers["ATE1;I3\r"] = "\r\nR7.46.0 Q24 2011\r\nOK\r\n";
            QTimer::singleShot(0, [this] { sequence->ApdProtocolProtocolFinish(0); });
        };
    }
    Start();
    RunToEnd();
    EXPECT_EQ(sequence->State(), session::states::kEnded);
    // Comparing the whole vector also checks that the front end was told exactly once.
    EXPECT_EQ(ui.ended, std::vector<session::TUpgradeOutcome>{GetParam().outcome});
    EXPECT_EQ(sequence->Outcome(), GetParam().outcome);
    EXPECT_EQ(ui.verdicts, std::vector<std::string>{GetParam().verdict});
}

// The verdict depends on more than the outcome. A refusal or failure before the flash clear says
// that nothing was changed, while the same outcome after it warns that the module may have no
// working firmware.
INSTANTIATE_TEST_SUITE_P(
    Ends, Outcomes,
    ::testing::Values(
        OutcomeCase{"up_to_date",
                    [](ScriptedModule& m, RecordingUi&, int&) { m.answers["ATE1;I3\r"] = "R7.46.0 Q24 \r\nOK"; },
                    session::TUpgradeOutcome::UpToDate, "Already up to date (R7.46.0). You may unplug the TQL-772."},
        OutcomeCase{"upgraded", [](ScriptedModule&, RecordingUi&, int&) {}, session::TUpgradeOutcome::Upgraded,
                    "Upgraded: R73 \u2192 R7.46.0. You may unplug the TQL-772."},
        OutcomeCase{"declined", [](ScriptedModule&, RecordingUi& ui, int&) { ui.answers = {false}; },
                    session::TUpgradeOutcome::Declined, "Declined: nothing was changed."},
        OutcomeCase{"declined_after_an_upload",
                    [](ScriptedModule& m, RecordingUi& ui, int&) {
                        m.answers["ATE1;I3\r"] = "R73 Q24 ERROR";
                        // Yes to the first question lets the flash be cleared and the downloader
                        // be sent. The ERROR in the version reply then brings the question back
                        // after the reset, and that one gets No.
                        ui.answers = {true, false};
                    },
                    session::TUpgradeOutcome::Declined,
                    "Declined after the flash was cleared: the module may have no working firmware. Run the upgrade "
                    "again."},
        OutcomeCase{"silent_device", [](ScriptedModule& m, RecordingUi&, int&) { m.answers.clear(); },
                    session::TUpgradeOutcome::Failed, "Failed: nothing was changed."},
        OutcomeCase{"failed_upload", [](ScriptedModule&, RecordingUi&, int& code) { code = codes::ecTimeout; },
                    session::TUpgradeOutcome::Failed,
                    "Failed after the flash was cleared: the module may have no working firmware. Run the upgrade "
                    "again."}),
    [](const auto& tc) { return tc.param.name; });

// A SHA256SUMS list beside the files is checked once the firmware file is known, before the
// question.
TEST_F(UpgradeSequenceTest, FirmwareNotMatchingItsListStopsBeforeTheModuleIsTouched) {
    const std::string image = "8e3f5d2b8cbcb6bc1fca1a5dc8b7c7e81de2a7b6d8f1b75fb9e15a7e1ba60bd0";  // not "image"
    // Each line is a hash, two characters of separator and a file name, as the sha256sum tool
    // writes them. Only the firmware's hash differs from its file.
    std::ofstream(ExeDir() + "SHA256SUMS") << kImageSha256 << "  dwl.dwl\n"
                                           << image << "  R7.46.0_Q24.dwl\n"
                                           << kImageSha256 << "  ads_WIPSoft_256KB.wpb.dwl\n";
    Start();
    RunToEnd();
    const std::string message = "ERROR: File: R7.46.0_Q24.dwl does not match SHA256SUMS!";
    EXPECT_EQ(ui.messages, std::vector<std::string>{message});
    EXPECT_EQ(ui.LastError(), message);
    EXPECT_TRUE(ui.confirms.empty()) << "nothing to ask about";
    EXPECT_TRUE(ui.uploads.empty());
    // FilesChecked is not called at all when the check fails; its false means that there was no
    // list, not that a file differed.
    EXPECT_TRUE(ui.filesChecked.empty());
    // The report carries the file name, the hash from the list and the hash of the file as found,
    // in that order.
    EXPECT_EQ(ui.mismatches, (std::vector<session::TChecksumMismatch>{{"R7.46.0_Q24.dwl", image, kImageSha256}}));
    EXPECT_EQ(CommandsAfterVersionQuery(), std::vector<std::string>{"\x1A"});
    EXPECT_EQ(ui.ended, std::vector<session::TUpgradeOutcome>{session::TUpgradeOutcome::Failed});
}

// Whatever keeps a file from being sent is found before the question: the error, what to do
// about it, nothing more sent to the module than its return, and nothing was changed.
struct UnsendableCase {
    const char* name;
    // Runs after the fixture has created the three good files and before the sequence starts.
    void (*spoil)(const std::string& exeDir);
    std::string message;
    // An empty text means that no hint is expected at all, as in the two cases where the checksum
    // list itself is the reason.
    std::string hint;  // a part of it
};

void PrintTo(const UnsendableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnsendableFiles : public UpgradeSequenceTest, public ::testing::WithParamInterface<UnsendableCase> {};

TEST_P(UnsendableFiles, StopTheUpgradeBeforeTheQuestion) {
    const UnsendableCase& c = GetParam();
    if (std::string(c.name) == "unreadable" && ::geteuid() == 0) {
        GTEST_SKIP() << "root reads a file whatever its mode; the looping link is what root cannot read";
    }
    c.spoil(ExeDir());
    Start();
    RunToEnd();
    EXPECT_TRUE(ui.confirms.empty());
    EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(ui.LastError(), c.message);
    // Shows at most one hint, so the loop below checks one text or none.
    ASSERT_EQ(ui.hints.size(), c.hint.empty() ? 0u : 1u);
    for (const std::string& hint : ui.hints) EXPECT_NE(hint.find(c.hint), std::string::npos) << hint;
    EXPECT_EQ(ui.unitStates, std::vector<std::string>{session::kReturningHint}) << "no facts, no upgrade";
    EXPECT_EQ(CommandsAfterVersionQuery(), std::vector<std::string>{"\x1A"});
    EXPECT_EQ(ui.verdicts, std::vector<std::string>{"Failed: nothing was changed."});
}

void WriteSums(const std::string& exeDir, const std::string& sums) {
    std::ofstream(exeDir + "SHA256SUMS") << sums;
}

// With all three files missing the firmware is the one reported, although the downloader would be
// uploaded first. An empty file, a folder and a pipe give the same "not found" error as a missing
// file, and the hint tells them apart. Access errors keep their own message.
INSTANTIATE_TEST_SUITE_P(
    Files, UnsendableFiles,
    ::testing::Values(
        UnsendableCase{"no_files_at_all",
                       [](const std::string& d) {
                           for (const char* f : {"dwl.dwl", "R7.46.0_Q24.dwl", "ads_WIPSoft_256KB.wpb.dwl"}) {
                               std::filesystem::remove(d + f);
                           }
                       },
                       "ERROR: Downloader file: R7.46.0_Q24.dwl not found!", "R7.46.0_Q24.dwl is not in "},
        UnsendableCase{"empty_downloader", [](const std::string& d) { std::ofstream(d + "dwl.dwl").close(); },
                       "ERROR: Downloader file: dwl.dwl not found!", "dwl.dwl in "},
        UnsendableCase{"empty_firmware", [](const std::string& d) { std::ofstream(d + "R7.46.0_Q24.dwl").close(); },
                       "ERROR: Downloader file: R7.46.0_Q24.dwl not found!", " is empty: it holds no firmware."},
        UnsendableCase{"firmware_is_a_folder",
                       [](const std::string& d) {
                           std::filesystem::remove(d + "R7.46.0_Q24.dwl");
                           // The file has to be removed first, since a directory cannot be created
                           // under a name that is taken.
                           std::filesystem::create_directory(d + "R7.46.0_Q24.dwl");
                       },
                       "ERROR: Downloader file: R7.46.0_Q24.dwl not found!", " is not a file"},
        UnsendableCase{"plugin_is_a_pipe",
                       [](const std::string& d) {
                           std::filesystem::remove(d + "ads_WIPSoft_256KB.wpb.dwl");
                           // Opening a pipe for reading normally blocks until someone writes to
                           // it, so a sequence that simply opened this file would hang. The fatal
                           // assertion is allowed here because the lambda returns void.
                           ASSERT_EQ(::mkfifo((d + "ads_WIPSoft_256KB.wpb.dwl").c_str(), 0600), 0);
                       },
                       "ERROR: Plugin file: ads_WIPSoft_256KB.wpb.dwl not found!", " is not a file"},
        UnsendableCase{"unreadable",
                       [](const std::string& d) {
                           std::filesystem::permissions(d + "R7.46.0_Q24.dwl", std::filesystem::perms::none);
                       },
                       "File access denied", "R7.46.0_Q24.dwl in "},
        UnsendableCase{"looping_link",
                       [](const std::string& d) {
                           std::filesystem::remove(d + "dwl.dwl");
                           // A link that points at itself cannot be resolved by any user, so this
                           // case also covers a file that cannot be opened when the tests run as
                           // root.
                           std::filesystem::create_symlink("dwl.dwl", d + "dwl.dwl");
                       },
                       codes::ErrorMsg(codes::ecPathNotFound), "dwl.dwl in "},
        UnsendableCase{"not_listed",
                       [](const std::string& d) {
                           // Leaves dwl.dwl out of the list. A file the list does not name is an
                           // error of its own, not one to be sent unchecked.
                           WriteSums(d, std::string(kImageSha256) + "  R7.46.0_Q24.dwl\n" + kImageSha256 +
                                            "  ads_WIPSoft_256KB.wpb.dwl\n");
                       },
                       "ERROR: File: dwl.dwl is not listed in SHA256SUMS!", ""},
        UnsendableCase{"changed_since_listed",
                       [](const std::string& d) {
                           WriteSums(d, std::string(kImageSha256) + "  R7.46.0_Q24.dwl\n" + kImageSha256 +
                                            "  dwl.dwl\n" + kImageSha256 + "  ads_WIPSoft_256KB.wpb.dwl\n");
                           // Still five bytes long, so only the hash can tell it from the listed
                           // content.
                           std::ofstream(d + "ads_WIPSoft_256KB.wpb.dwl") << "imagE";
                       },
                       "ERROR: File: ads_WIPSoft_256KB.wpb.dwl does not match SHA256SUMS!", ""}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The uploads send what was read and checked before the question, whatever becomes of the files
// on disk after it; the facts beside the question give the sizes of those bytes.
TEST_F(UpgradeSequenceTest, UploadsSendTheBytesCheckedBeforeTheQuestion) {
    // Different from the other two files in text and length, so that a mix-up of the uploads or
    // their sizes would show.
    std::ofstream(ExeDir() + "R7.46.0_Q24.dwl") << "firmware image";
    // Runs while the question is open, after the files have been read and checked. It rewrites the
    // firmware, puts a folder in place of the downloader and empties the plug-in, and only then
    // answers Yes.
    ui.onConfirm = [this](session::TAnswered answered) {
        std::ofstream(ExeDir() + "R7.46.0_Q24.dwl") << "another firmware, written after the check";
        std::filesystem::remove(ExeDir() + "dwl.dwl");
        std::filesystem::create_directory(ExeDir() + "dwl.dwl");
        std::ofstream(ExeDir() + "ads_WIPSoft_256KB.wpb.dwl").close();
        QTimer::singleShot(0, [answered = std::move(answered)] { answered(true); });
    };
    Start();
    // Stops at the third upload, which is all this test looks at. Testing for the end as well lets
    // a failing run finish at once instead of using up the time limit.
    RunUntil([this] { return ui.uploads.size() == 3 || sequence->State() == session::states::kEnded; });
    EXPECT_EQ(ui.uploads, (std::vector<std::string>{ExeDir() + "dwl.dwl", ExeDir() + "R7.46.0_Q24.dwl",
                                                    ExeDir() + "ads_WIPSoft_256KB.wpb.dwl"}));
    EXPECT_EQ(ui.uploadedBytes, (std::vector<std::string>{"image", "firmware image", "image"}));
    ASSERT_FALSE(ui.unitStates.empty());
    // "firmware image" is 14 bytes long, the size of what was read and not of the longer text
    // written while the question was open.
    EXPECT_NE(ui.unitStates[0].find("R7.46.0_Q24.dwl (14 bytes)"), std::string::npos) << ui.unitStates[0];
    EXPECT_EQ(ui.LastError(), "");
}

TEST_F(UpgradeSequenceTest, FilesMatchingTheirListAreSent) {
    // The middle line separates hash and name with a blank and an asterisk, the mark sha256sum
    // uses for binary mode. Both forms have to be accepted.
    std::ofstream(ExeDir() + "SHA256SUMS") << kImageSha256 << "  dwl.dwl\n"
                                           << kImageSha256 << " *R7.46.0_Q24.dwl\n"
                                           << kImageSha256 << "  ads_WIPSoft_256KB.wpb.dwl\n";
    Start();
    RunUntil([this] { return ui.uploads.size() == 3 || sequence->State() == session::states::kEnded; });
    EXPECT_EQ(ui.uploads.size(), 3u);
    EXPECT_EQ(ui.LastError(), "");
    EXPECT_EQ(ui.filesChecked, std::vector<bool>{true});  // said once, before the first upload
}

// A session that ends before the sequence has returned the TQL-772 to its own mode sends SUB at
// once, as state 15 would have; one that ends after it sends nothing more.
class SessionEnd;

// One moment at which a session may end. The functions take the fixture itself, so a case can
// arrange and inspect anything the fixture publishes.
struct SessionEndCase {
    const char* name;
    std::function<void(SessionEnd&)> setUp;    // before the start
    std::function<bool(SessionEnd&)> reached;  // the moment the session ends
    bool sub;
};

void PrintTo(const SessionEndCase& c, std::ostream* os) {
    *os << c.name;
}

// The table's lambdas are not members of the fixture, so the using-declarations make the protected
// members they need public.
class SessionEnd : public UpgradeSequenceTest, public ::testing::WithParamInterface<SessionEndCase> {
public:
    using UpgradeSequenceTest::module;
    using UpgradeSequenceTest::sequence;
    using UpgradeSequenceTest::timings;
    using UpgradeSequenceTest::ui;
};

TEST_P(SessionEnd, SendsSubUnlessTheDeviceIsBackInItsOwnMode) {
    const SessionEndCase& c = GetParam();
    // A minute is longer than the test runs, so a SUB that shows up can only have been sent by
    // EndSession. It is set before the case's own setUp, which may shorten it again.
    timings.pauseBeforeSubMs = 60000;
    c.setUp(*this);
    Start();
    RunUntil([&] { return c.reached(*this); });
    // RunUntil also returns when its time is up, so this makes sure that the moment was really
    // reached.
    ASSERT_TRUE(c.reached(*this));
    // Drops what was sent before, so that the comparison covers only what ending the session
    // causes.
    module.commands.clear();
    sequence->EndSession();
    RunUntil([] { return false; }, 50);
    EXPECT_EQ(module.commands, c.sub ? std::vector<std::string>{"\x1A"} : std::vector<std::string>{});
    EXPECT_FALSE(sequence->StateTimerEnabled());
    sequence->EndSession();  // a second end sends nothing more
    EXPECT_EQ(module.commands.size(), c.sub ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SessionEnd,
    ::testing::Values(SessionEndCase{"in_the_pause_before_sub", [](auto& f) { f.ui.answers = {false}; },
                                     [](auto& f) {
                                         // State 15 alone is not enough: with the state timer
                                         // stopped as well, the state has been entered and its
                                         // pause is running.
                                         return f.sequence->State() == session::states::kReturnToDeviceMode &&
                                                !f.sequence->StateTimerEnabled();
                                     },
                                     true},
                      SessionEndCase{"with_the_error_box_open",
                                     [](auto& f) {
                                         // The box's callback is never called, so the sequence
                                         // stays at its error with SUB still to be sent.
                                         f.ui.holdBoxes = true;
                                         f.module.answers.erase("AT+WOPEN=0\r");
                                     },
                                     [](auto& f) { return !f.ui.messages.empty(); }, true},
                      SessionEndCase{"with_the_congratulations_open",
                                     [](auto& f) {
                                         f.ui.holdBoxes = true;
                                         f.module.answers["ATE1;I3\r"] = "R7.46.0 Q24 \r\nOK";
                                     },
                                     [](auto& f) { return !f.ui.messages.empty(); }, true},
                      SessionEndCase{"in_an_exchange", [](auto& f) { f.module.answers.erase("AT+WOPEN=0\r"); },
                                     [](auto& f) { return f.sequence->State() == session::states::kStopOpenAt; }, true},
                      SessionEndCase{"at_the_confirmation", [](auto& f) { f.ui.onConfirm = [](session::TAnswered) {}; },
                                     [](auto& f) { return !f.ui.confirms.empty(); }, true},
                      SessionEndCase{"after_the_end",
                                     [](auto& f) {
                                         f.ui.answers = {false};
                                         // Undoes the long pause of the test body, since this case
                                         // has to get past SUB to the real end first.
                                         f.timings.pauseBeforeSubMs = 1;
                                     },
                                     [](auto& f) { return f.sequence->State() == session::states::kEnded; }, false}),
    [](const auto& tc) { return tc.param.name; });

// While the confirmation is open, the unit's facts are shown; the answer takes them away.
TEST_F(UpgradeSequenceTest, ConfirmationComesWithTheUnitsFacts) {
    // The number and baud rate appear in the text beside the question, and the rate also enters
    // the estimate of the upload time.
    port.SetComNumber(7);
    port.SetBaud(19200);
    // Three bytes more than 20 blocks of 1024, so the file needs a 21st block.
    std::ofstream(ExeDir() + "dwl.dwl") << std::string(20483, 'x');
    ui.answers = {false};
    Start();
    RunToEnd();
    ASSERT_EQ(ui.unitStates.size(), 3u);  // the facts, cleared by the answer, then the return
    // The files take 21 + 1 + 1 = 23 blocks of 1029 bytes. At 10 bits a byte and 19200 bit/s that
    // is 236670 / 19200 = 12.3 s, which is shown rounded up as 13.
    EXPECT_EQ(
        ui.unitStates[0],
        "The TQL-772 on COM7 runs R73, R7.46.0 is offered. Files: dwl.dwl (20483 bytes), R7.46.0_Q24.dwl (5 bytes), "
        "ads_WIPSoft_256KB.wpb.dwl (5 bytes). The uploads take about 13 s at 19200 bit/s; do not unplug "
        "during the upgrade.");
    EXPECT_EQ(ui.unitStates[1], "");
    EXPECT_EQ(ui.unitStates[2], session::kReturningHint);
}

// 20483 bytes are 21 blocks of 1029 bytes on the line; a byte of 8N1 is 10 bits, of 7E2 11.
TEST(UploadSeconds, CountsBlocksAndFramingBits) {
    comms::TLineSettings line;
    line.Baud = 19200;
    // 20483 bytes give 216090 bits, about 11.25 s. The negative size stands beside it and adds
    // nothing to the sum.
    EXPECT_DOUBLE_EQ(session::UploadSeconds({{"a", 20483}, {"b", -1}}, line), 21 * 1029 * 10 / 19200.0);
    line.DataBits = 7;
    line.Parity = comms::TParity::pEven;
    line.StopBits = 2;
    // Exactly 1024 bytes fill one block and do not start a second. A start bit, 7 data bits, a
    // parity bit and 2 stop bits make the 11.
    EXPECT_DOUBLE_EQ(session::UploadSeconds({{"a", 1024}}, line), 1029 * 11 / 19200.0);
    // A rate of 0 gives 0 seconds instead of a division by zero.
    line.Baud = 0;
    EXPECT_EQ(session::UploadSeconds({{"a", 1024}}, line), 0);
}

// Neither the mode switch nor the version query answered: what to check, with the type chosen.
TEST_F(UpgradeSequenceTest, UnitThatDoesNotAnswerGetsAdviceNamingTheTypeChosen) {
    // The first round leaves the mode switch of a type II unanswered, the second the version query
    // of the other type. Both must lead to one hint that names the type chosen.
    for (const auto& [silent, typeII] : {std::pair{"\x01R\x04", true}, std::pair{"ATE1;I3\r", false}}) {
        // The recorder is shared by both rounds, so the first hint must go before the second is
        // counted.
        ui.hints.clear();
        module.silentCommand = silent;
        Start(typeII);
        RunToEnd();
        ASSERT_EQ(ui.hints.size(), 1u) << silent;
        EXPECT_NE(ui.hints[0].find(typeII ? "a TQL-772 II as chosen" : "a TQL-772 III as chosen"), std::string::npos);
        EXPECT_NE(ui.hints[0].find("COM-direct mode from an interrupted session"), std::string::npos);
    }
}

// A unit that does not answer the mode switch keeps it waiting three silences long: each try
// after the first is told of before it goes, and the note goes once the switch has been taken.
TEST_F(UpgradeSequenceTest, ModeSwitchTriedAgainSaysSo) {
    port.SetComNumber(7);
    const auto answer = port.onSend;
    std::vector<std::size_t> notesBeforeSwitch;  // what had been said when each switch went
    port.onSend = [&](const std::string& sent) {
        if (sent == "\x01P\x04") notesBeforeSwitch.push_back(ui.unitStates.size());
        // The current send is already counted, so the size is 1 and 2 for the two silent attempts
        // and 3 for the one that is answered.
        const bool silent = sent == "\x01P\x04" && notesBeforeSwitch.size() < 3;
        if (!silent) answer(sent);
    };
    module.answers["ATE1;I3\r"] = "R7.46.0 Q24 \r\nOK";  // up to date: a short run
    Start();
    RunToEnd();
    // Nothing had been said before the first attempt, one note before the second and two before
    // the third, so each note came ahead of its attempt.
    EXPECT_EQ(notesBeforeSwitch, (std::vector<std::size_t>{0, 1, 2}));
    ASSERT_GE(ui.unitStates.size(), 3u);
    EXPECT_EQ(ui.unitStates[0], session::ModeSwitchRetryNote(7, 2, 3, timings.idleTimeoutMs));
    EXPECT_EQ(ui.unitStates[1], session::ModeSwitchRetryNote(7, 3, 3, timings.idleTimeoutMs));
    // An empty text takes the note away once the switch has been answered.
    EXPECT_EQ(ui.unitStates[2], "");
    EXPECT_EQ(ui.LastError(), "");
}

// The wait is handed over in milliseconds and shown in seconds: 8000 becomes "8 s".
TEST(ModeSwitchRetryNote, SaysWhichTryAndHowLongItWaits) {
    EXPECT_EQ(session::ModeSwitchRetryNote(5, 2, 3, 8000),
              "The TQL-772 on COM5 has not switched to COM-direct mode yet: trying again (attempt 2 of 3, waiting up "
              "to 8 s for an answer).");
}

// The pause before SUB is never short: keys typed meanwhile wait until SUB has gone.
TEST_F(UpgradeSequenceTest, FinalPauseIsNeverShortAndHoldsKeysUntilSubHasGone) {
    timings.pauseBeforeSubMs = 200;
    ui.answers = {false};
    QElapsedTimer sinceStatus;
    // Stays at -1 if SUB is never sent, so the comparison with 200 fails in that case too.
    qint64 pauseMs = -1;
    std::vector<bool> heldWhenSubWent;
    port.onSend = [&, scripted = port.onSend](const std::string& sent) {
        if (sent == "\x1A") {
            pauseMs = sinceStatus.elapsed();
            // A copy taken at the moment SUB leaves: {true} means that the keys were held by then
            // and not yet released. The release shows only in the recorder's final list.
            heldWhenSubWent = ui.keysHeld;
        }
        scripted(sent);
    };
    // Timed from the status, which state 15 shows before its pause starts.
    ui.onStatus = [&](const std::string& status) {
        // Setting the clock here puts its start before that of the pause, so the measured time
        // cannot come out shorter than the pause itself.
        if (status == "Returning to TQL-772 mode, please wait...") sinceStatus.start();
    };
    Start();
    RunToEnd();
    EXPECT_GE(pauseMs, 200);
    EXPECT_EQ(heldWhenSubWent, std::vector<bool>{true});
    EXPECT_EQ(ui.keysHeld, (std::vector<bool>{true, false}));
}

// A stop ends the exchange too: a reply that arrives afterwards carries nothing on.
TEST_F(UpgradeSequenceTest, ReplyAfterAStopCarriesNothingOn) {
    session::TReplyWake wake;
    port.SetLineTap(&wake);
    // Leaves the version query waiting, so that the reply can be handed in by hand at a chosen
    // moment.
    module.silentCommand = "ATE1;I3\r";
    timings.pollMs = 600000;
    timings.idleTimeoutMs = 600000;
    sequence = std::make_unique<TUpgradeSequence>(port, ui, ExeDir(), false, timings);
    sequence->WakeOnReplies(wake);
    sequence->StartUpgrade();
    // The third command is the version query, after the mode switch and the plug-in query.
    RunUntil([this] { return module.commands.size() == 3; });
    ASSERT_EQ(module.commands.back(), "ATE1;I3\r");
    port.Receive("\r\nR73 Q24 201006\r\nOK\r\n");  // the wake is queued now
    sequence->EndSession();
    // Gives the queued wake time to run. If the exchange were still alive, the reply would lead to
    // the question.
    RunUntil([] { return false; }, 50);
    EXPECT_TRUE(ui.confirms.empty());
    EXPECT_EQ(module.commands.back(), "\x1A");
    // Same order as in the other test with a wake: the sequence goes before the local wake it was
    // given.
    sequence.reset();
    port.SetLineTap(nullptr);
}

// From the flash-clear command until the last upload is in, stopping leaves the module without
// firmware. A stop during an upload waits for its finish, then returns the device as a failed
// upload does; the verdict says what was left.
// A port call that fails while the port can still carry bytes is no lost link: the sequence
// reports it and returns the TQL-772 to its own mode all the same.
TEST_F(UpgradeSequenceTest, PortErrorWhileThePortStaysOpenStillEndsWithSub) {
    port.onSend = [this, scripted = port.onSend](const std::string& sent) {
        scripted(sent);
        // The reply to this command has already been delivered, so the failure hits the next write
        // and not this exchange.
        if (sent == "AT+WOPEN=3\r") port.failWrites = true;  // the next command cannot be written
    };
    ui.onStatus = [this](const std::string& status) {
        // Lets writes succeed again in time for SUB. This works because the status is shown before
        // the pause that precedes SUB.
        if (status == "Returning to TQL-772 mode, please wait...") port.failWrites = false;
    };
    Start();
    // RunToEnd would return at the reported exception, before the sequence has gone on to send
    // SUB.
    RunUntil([this] { return sequence->State() == session::states::kEnded; });
    EXPECT_EQ(ui.exceptions.size(), 1u);
    EXPECT_NE(ui.LastError(), session::kLinkLostMessage);
    EXPECT_EQ(module.commands.back(), "\x1A");
    EXPECT_EQ(ui.ended, std::vector<session::TUpgradeOutcome>{session::TUpgradeOutcome::Failed});
}

TEST_F(UpgradeSequenceTest, StopDuringAnUploadReturnsTheDeviceAfterTheFailedUploadsPause) {
    // Filled with one entry for each send, taken before the command is passed on, so an entry says
    // whether the unit already counted as at risk when that command left.
    std::vector<bool> atRiskAt;
    port.onSend = [&, scripted = port.onSend](const std::string& sent) {
        atRiskAt.push_back(sequence->UpgradeAtRisk());
        scripted(sent);
    };
    ui.onUpload = [this](const std::string&) {
        // Lets the downloader through and stops the run during the second upload, the firmware.
        if (ui.uploads.size() < 2) {
            QTimer::singleShot(0, [this] { sequence->ApdProtocolProtocolFinish(0); });
            return;
        }
        EXPECT_TRUE(sequence->UpgradeAtRisk());
        // StopUpgrade accepts the request but does not end the upload. The finish posted below is
        // what lets the sequence go on.
        EXPECT_TRUE(sequence->StopUpgrade());
        EXPECT_FALSE(sequence->UpgradeAtRisk()) << "asked once";
        QTimer::singleShot(0, [this] { sequence->ApdProtocolProtocolFinish(codes::ecCancelRequested); });
    };
    Start();
    RunToEnd();
    // Sent: mode switch, plug-in, version, stop OpenAT; from the flash clear on, at risk.
    ASSERT_GE(atRiskAt.size(), 6u);
    // The fifth send is the flash clear, and it is already flagged: the risk begins before the
    // command leaves, not when it is answered.
    EXPECT_EQ(std::vector<bool>(atRiskAt.begin(), atRiskAt.begin() + 6),
              (std::vector<bool>{false, false, false, false, true, true}));
    EXPECT_EQ(module.commands.back(), "\x1A");
    EXPECT_EQ(ui.LastError(), codes::ErrorMsg(codes::ecCancelRequested));
    // The cancelled upload is reported like a failed one in the error line, but the outcome says
    // Stopped because a stop had been asked for.
    EXPECT_EQ(ui.ended, std::vector<session::TUpgradeOutcome>{session::TUpgradeOutcome::Stopped});
    EXPECT_EQ(ui.verdicts, std::vector<std::string>{"Stopped after the flash was cleared: the module may have no "
                                                    "working firmware. Run the upgrade again."});
    EXPECT_FALSE(sequence->StopUpgrade()) << "nothing runs any more";
}

// After the last upload the module has firmware again: no question from then on.
TEST_F(UpgradeSequenceTest, NotAtRiskOnceTheLastUploadIsIn) {
    ui.onUpload = [this](const std::string&) {
        QTimer::singleShot(0, [this] { sequence->ApdProtocolProtocolFinish(0); });
    };
    // Starts as true so that the test fails if the reset after the third upload is never seen.
    bool atRiskAfterLastUpload = true;
    port.onSend = [&, scripted = port.onSend](const std::string& sent) {
        if (ui.uploads.size() == 3 && sent == "AT+CFUN=1\r") atRiskAfterLastUpload = sequence->UpgradeAtRisk();
        scripted(sent);
    };
    // The module goes on reporting R73 after the uploads, so the question comes a second time; No
    // ends the run there.
    ui.answers = {true, false};
    Start();
    RunToEnd();
    EXPECT_FALSE(atRiskAfterLastUpload);
}

// However the sequence ends, its outcome and verdict say what it did to the unit: a stop after
// the uploads is not a cleared flash, a stop in the final pause keeps the outcome decided, a unit
// that went before SUB needs powering off and on, and an earlier run's leftovers are not "nothing".
class EndsAt;

// How an ending is brought about, and what must be said of it. Cases with a null moment do their
// work in arrange and leave act null too.
struct EndCase {
    const char* name;
    std::function<void(EndsAt&)> arrange;  // before the start
    std::function<bool(EndsAt&)> moment;   // when to act; null: let it run to its end
    std::function<void(EndsAt&)> act;
    session::TUpgradeOutcome outcome;
    std::string verdict;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class EndsAt : public UpgradeSequenceTest, public ::testing::WithParamInterface<EndCase> {
public:
    using UpgradeSequenceTest::leftHalfDoneBy;
    using UpgradeSequenceTest::module;
    using UpgradeSequenceTest::port;
    using UpgradeSequenceTest::sequence;
    using UpgradeSequenceTest::timings;
    using UpgradeSequenceTest::ui;

    // The module reports `after` (and the plug-in) once the third upload is in.
    void UpgradesTo(const std::string& after) {
        // The new text is copied into the hook, which is called long after this function has
        // returned. The plug-in reply is restored here as well, for cases that begin without a
        // plug-in.
        ui.onUpload = [this, after](const std::string&) {
            if (ui.uploads.size() == 3) {
                module.answers["ATE1;I3\r"] = "\r\n" + after + " Q24 2011\r\nOK\r\n";
                module.answers["AT+WIPCFG=3\r"] = "\r\n+WIPCFG: WIPSoft v5\r\nOK\r\n";
            }
            QTimer::singleShot(0, [this] { sequence->ApdProtocolProtocolFinish(0); });
        };
    }
    // Looks at the last status only, so it is true while a step is in progress and false again as
    // soon as the next one shows its own text.
    bool Showing(const std::string& status) const { return !ui.statuses.empty() && ui.statuses.back() == status; }
};

TEST_P(EndsAt, OutcomeAndVerdictTellWhatWasDone) {
    const EndCase& c = GetParam();
    c.arrange(*this);
    Start();
    // act is called only when a moment is given, and only after that moment was really reached.
    if (c.moment) {
        RunUntil([&] { return c.moment(*this); });
        ASSERT_TRUE(c.moment(*this));
        c.act(*this);
    }
    // Waits for the outcome itself, because RunToEnd would also return at a reported exception or
    // never see state 16 if the session was ended earlier.
    RunUntil([this] { return !ui.ended.empty(); });
    EXPECT_EQ(ui.ended, std::vector<session::TUpgradeOutcome>{c.outcome});
    EXPECT_EQ(ui.verdicts, std::vector<std::string>{c.verdict});
}

constexpr char kTcpIpStatus[] = "Starting TCP/IP stack, please wait...";
constexpr char kReturnStatus[] = "Returning to TQL-772 mode, please wait...";

INSTANTIATE_TEST_SUITE_P(
    Moments, EndsAt,
    ::testing::Values(
        EndCase{"session_ends_in_the_tcp_ip_step",
                [](EndsAt& f) {
                    // The reply stays at R73, which does not matter to the verdict: the run ends
                    // before the release is read back, so the text can only say that the start was
                    // not checked.
                    f.UpgradesTo("R73");
                    // Keeps the sequence in this step for longer than RunUntil waits, so it cannot
                    // move on before the session is ended.
                    f.timings.pauseBeforeTcpIpMs = 60000;
                },
                [](EndsAt& f) { return f.Showing(kTcpIpStatus); }, [](EndsAt& f) { f.sequence->EndSession(); },
                session::TUpgradeOutcome::Stopped,
                "Stopped after the new firmware was written: it was told to return to its own mode, but its start "
                "was not checked. Run the upgrade again to check it."},
        EndCase{"stopped_in_the_tcp_ip_step",
                [](EndsAt& f) {
                    f.UpgradesTo("R73");
                    f.timings.pauseBeforeTcpIpMs = 60000;
                },
                [](EndsAt& f) { return f.Showing(kTcpIpStatus); },
                [](EndsAt& f) { EXPECT_TRUE(f.sequence->StopUpgrade()); }, session::TUpgradeOutcome::Stopped,
                "Stopped after the new firmware was written: it was told to return to its own mode, but its start "
                "was not checked. Run the upgrade again to check it."},
        EndCase{"session_ends_in_the_final_pause_of_an_upgrade",
                [](EndsAt& f) {
                    f.UpgradesTo("R7.46.0");
                    f.timings.pauseBeforeSubMs = 60000;
                },
                [](EndsAt& f) { return f.Showing(kReturnStatus); },
                [](EndsAt& f) {
                    // By the final pause the release has been read back, so ending the session
                    // still sends SUB but no longer turns Upgraded into Stopped.
                    EXPECT_TRUE(f.sequence->OutcomeDecided());
                    f.sequence->EndSession();
                },
                session::TUpgradeOutcome::Upgraded, "Upgraded: R73 \u2192 R7.46.0. You may unplug the TQL-772."},
        EndCase{"gone_in_the_final_pause_after_the_release_was_read_back",
                [](EndsAt& f) {
                    f.UpgradesTo("R7.46.0");
                    f.timings.pauseBeforeSubMs = 100;
                    f.ui.onStatus = [&f](const std::string& status) {
                        // The port closes when the status appears, before the pause is over, so
                        // SUB can no longer be sent. The outcome becomes Failed although the new
                        // release was confirmed.
                        if (status == kReturnStatus) f.port.Close();
                    };
                },
                nullptr, nullptr, session::TUpgradeOutcome::Failed,
                "Failed after the new firmware was written (the module reports R7.46.0): the TQL-772 did not get the "
                "command to return to its own mode. Power it off and on, then run the upgrade again to check it."},
        EndCase{"plug_in_only",
                [](EndsAt& f) {
                    f.module.answers["ATE1;I3\r"] = "\r\nR7.46.0 Q24 2011\r\nOK\r\n";
                    // The firmware is already current and only the plug-in is missing. The run
                    // therefore reads the same release before and after, and the verdict names the
                    // plug-in instead of a change of release.
                    f.module.answers["AT+WIPCFG=3\r"] = "\r\nERROR\r\n";
                    f.UpgradesTo("R7.46.0");
                },
                nullptr, nullptr, session::TUpgradeOutcome::Upgraded,
                "Upgraded: the plug-in was installed; the firmware stays R7.46.0. You may unplug the TQL-772."},
        EndCase{"upload_finishing_whole_after_a_stop",
                [](EndsAt& f) {
                    f.ui.onUpload = [&f](const std::string&) {
                        if (f.ui.uploads.size() == 2) {
                            // The stop is requested while the firmware is being sent, yet that
                            // upload finishes with code 0. A whole upload does not cancel the
                            // stop: the plug-in is still missing and the verdict stays Stopped.
                            EXPECT_TRUE(f.sequence->StopUpgrade());
                        }
                        QTimer::singleShot(0, [&f] { f.sequence->ApdProtocolProtocolFinish(0); });
                    };
                },
                nullptr, nullptr, session::TUpgradeOutcome::Stopped,
                "Stopped after the flash was cleared: the module may have no working firmware. Run the upgrade "
                "again."},
        EndCase{"unit_an_earlier_run_left_half_done_does_not_answer",
                [](EndsAt& f) {
                    // The verdict quotes this start without its fraction of a second, and adds the
                    // warning about the cleared flash even though this run changed nothing.
                    f.leftHalfDoneBy = "2026-12-16 13:04:01.223";
                    f.module.answers.clear();
                },
                nullptr, nullptr, session::TUpgradeOutcome::Failed,
                "Failed: nothing was changed by this run, but the run of 2026-12-16 13:04:01 left the flash cleared: "
                "the module may have no working firmware. Power the TQL-772 off and on, then run the upgrade again."}),
    [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace

// The sequence says when the unit goes into risk (before the flash-clear command leaves) and when
// it comes out, once each, however the upgrade ends; what it says is UpgradeAtRisk at that moment.
class RiskNotice;

// The notices expected from one run, in order: {true, false} for a run that cleared the flash, and
// none for one that was declined before that.
struct RiskCase {
    const char* name;
    std::function<void(RiskNotice&)> arrange;
    std::vector<bool> said;
};

void PrintTo(const RiskCase& c, std::ostream* os) {
    *os << c.name;
}

class RiskNotice : public UpgradeSequenceTest, public ::testing::WithParamInterface<RiskCase> {
public:
    using UpgradeSequenceTest::module;
    using UpgradeSequenceTest::port;
    using UpgradeSequenceTest::sequence;
    using UpgradeSequenceTest::ui;
    using UpgradeSequenceTest::uploadCode;
    // The second upload ends as `then` says, from the event queue.
    void OnSecondUpload(std::function<void()> then) {
        // The count is read when the timer fires, with the current upload already recorded.
        // Uploads other than the second finish with success, so the run reaches the firmware with
        // the flash cleared.
        ui.onUpload = [this, then = std::move(then)](const std::string&) {
            QTimer::singleShot(0, [this, then] {
                if (ui.uploads.size() == 2) {
                    then();
                } else {
                    sequence->ApdProtocolProtocolFinish(0);
                }
            });
        };
    }
};

TEST_P(RiskNotice, IsGivenOnceIntoRiskAndOnceOut) {
    GetParam().arrange(*this);
    std::vector<bool> said;
    bool flashClearSentWhenSaid = false;
    // Built by hand so that the signal is connected before StartUpgrade; a notice given earlier
    // would be missed.
    sequence = std::make_unique<TUpgradeSequence>(port, ui, ExeDir(), false, timings);
    QObject::connect(sequence.get(), &TUpgradeSequence::RiskChanged, [&](bool atRisk) {
        said.push_back(atRisk);
        // The notice and the query must agree at the moment of the signal, so the state has to be
        // updated before the signal is emitted.
        EXPECT_EQ(atRisk, sequence->UpgradeAtRisk());
        if (atRisk) {
            // Looks for the flash-clear command in the log while the notice is being given. It
            // must not be there yet, so that a listener can act on the risk before it exists.
            flashClearSentWhenSaid =
                std::find(module.commands.begin(), module.commands.end(), "AT+WOPEN=3\r") != module.commands.end();
        }
    });
    sequence->StartUpgrade();
    RunToEnd();
    // Ending a session that is already over must not give another notice, which the comparison
    // below would show as an extra entry.
    sequence->EndSession();
    EXPECT_EQ(said, GetParam().said);
    EXPECT_FALSE(flashClearSentWhenSaid);
    EXPECT_FALSE(sequence->UpgradeAtRisk());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RiskNotice,
    ::testing::Values(RiskCase{"upgraded",
                               [](RiskNotice& rig) {
                                   rig.ui.onUpload = [&rig](const std::string&) {
                                       if (rig.ui.uploads.size() == 3)
                                           rig.module.answers["ATE1;I3\r"] = "\r\nR7.46.0 Q24\r\nOK\r\n";
                                       QTimer::singleShot(0, [&rig] { rig.sequence->ApdProtocolProtocolFinish(0); });
                                   };
                               },
                               {true, false}},
                      RiskCase{"declined", [](RiskNotice& rig) { rig.ui.answers = {false}; }, {}},
                      RiskCase{"failed_firmware_upload",
                               [](RiskNotice& rig) {
                                   rig.OnSecondUpload(
                                       [&rig] { rig.sequence->ApdProtocolProtocolFinish(codes::ecTimeout); });
                               },
                               {true, false}},
                      RiskCase{"stopped_during_the_firmware_upload",
                               [](RiskNotice& rig) {
                                   rig.OnSecondUpload([&rig] {
                                       // The stop comes first and the cancelled finish after it.
                                       // Both would take the unit out of risk, but only one notice
                                       // may follow.
                                       rig.sequence->StopUpgrade();
                                       rig.sequence->ApdProtocolProtocolFinish(codes::ecCancelRequested);
                                   });
                               },
                               {true, false}},
                      RiskCase{"link_lost_between_two_uploads",
                               [](RiskNotice& rig) {
                                   rig.port.onSend = [&rig, answer = rig.port.onSend](const std::string& sent) {
                                       answer(sent);
                                       // Closes the port after the first reset has been answered,
                                       // with the downloader sent and the firmware still to come.
                                       if (sent == "AT+CFUN=1\r") rig.port.Close();
                                   };
                               },
                               {true, false}},
                      RiskCase{"reset_refused",
                               [](RiskNotice& rig) { rig.module.answers["AT+CFUN=1\r"] = "\r\nERROR\r\n"; },
                               {true, false}}),
    [](const auto& tc) { return tc.param.name; });
