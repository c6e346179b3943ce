// What the headless mode prints besides the units' lines: the JSON events, the run's summary,
// the port list and the history.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <cstdio>
#include <map>

#include "cli/HistoryReport.h"
#include "cli/JsonOutput.h"
#include "cli/PortListing.h"
#include "cli/TextOutput.h"
#include "peers/TempDir.h"
#include "session/RecordHistory.h"

namespace {

using cli::TUnitResult;
using session::TUpgradeOutcome;

// Passes the callback a temporary stream that tmpfile deletes on close, so real FILE* output can
// be compared as a string. The callback must leave the stream open: it is rewound, read to the end
// and closed here.
std::string Captured(const std::function<void(std::FILE*)>& write) {
    std::FILE* file = std::tmpfile();
    write(file);
    std::rewind(file);
    std::string text;
    // c is an int so that a byte 0xFF in the output is not mistaken for EOF.
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

// A parse failure is reported with the line itself but does not end the test: the object is then
// empty, and the checks that follow fail on missing values.
QJsonObject Parsed(const std::string& line) {
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    return document.object();
}

TEST(JsonOutput, EveryEventIsOneObjectWithTimePortAndType) {
    // The fixed clock has 5 ms and a zone 3600 s east of UTC, so the expected time shows both the
    // padding to three digits (.005) and the written offset (+01:00).
    const QDateTime noon(QDate(2026, 12, 16), QTime(12, 0, 0, 5), QTimeZone(3600));
    const std::string text = Captured([&](std::FILE* out) {
        cli::TJsonLines lines(out, [&] { return noon; });
        cli::TJsonOutput output(lines);
        output.Status("COM5", "Setting TQL-772 to COM-direct");
        // The quotes and the line end have to come out escaped: a raw line end would cut the event
        // in two and spoil both the parsing and the count.
        output.Error("COM5", "failed", "ERROR: \"quoted\"\nand a line end");
        // One call gives two events, the question and then the answer, so six calls make seven
        // lines and the upload is at index 4.
        output.Answered("COM5", "Are you sure?", false, "no prompt with --json");
        output.UploadEnded("COM5", {"dwl.dwl", 20483, "abc", 21, 1, 20483, 3, 6827666, 0});
        output.UnitEnded({"COM5", "/dev/pts/3", "R73 Q24", "", TUpgradeOutcome::Declined, "", 12, ""});
        output.RunEnded({}, cli::kExitDeclined);
    });
    std::vector<QJsonObject> events;
    // Only text closed by a line end is collected, so an event written without one would be
    // missing from the count.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        events.push_back(Parsed(text.substr(start, end - start)));
    }
    // Stops the test here when the count is wrong, since the fixed indexes below would otherwise
    // reach past the vector.
    ASSERT_EQ(events.size(), 7u) << text;
    for (const QJsonObject& event : events) EXPECT_EQ(event["time"].toString(), "2026-12-16T12:00:00.005+01:00");
    EXPECT_EQ(events[0]["port"].toString(), "COM5");
    EXPECT_EQ(events[1]["text"].toString(), "ERROR: \"quoted\"\nand a line end");
    EXPECT_EQ(events[1]["code"].toString(), "failed");
    EXPECT_EQ(events[2]["type"].toString(), "question");
    EXPECT_EQ(events[3]["type"].toString(), "answer");
    EXPECT_FALSE(events[3]["yes"].toBool());
    EXPECT_EQ(events[4]["type"].toString(), "upload-ended");
    EXPECT_EQ(events[4]["finish_text"].toString(), "OK");
    EXPECT_EQ(events[4]["blocks"].toInt(), 21);
    EXPECT_EQ(events[5]["outcome"].toString(), "declined");
    EXPECT_EQ(events[5]["given_as"].toString(), "/dev/pts/3");
    // The empty strings given for the release after and the record must read as null, not as "".
    EXPECT_TRUE(events[5]["release_after"].isNull());
    EXPECT_TRUE(events[5]["record"].isNull());
    EXPECT_TRUE(events[6]["port"].isNull());
    EXPECT_EQ(events[6]["type"].toString(), "exit");
    EXPECT_EQ(events[6]["status"].toInt(), 3);
}

// Each outcome a unit may end with: the word and the exit status of its "outcome" event are the
// README's, and the history of the record it leaves gives the same word, in JSON and in CSV.
TEST(JsonOutput, EachOutcomeHasItsWordAndStatusAndTheHistoryOfItsRecordAgrees) {
    // Looked up with at(), which throws for a word not listed here: a new outcome word fails the
    // test until its exit status is added.
    const std::map<std::string, int> statusOfWord{{"up-to-date", 0}, {"upgraded", 0}, {"declined", 3}, {"failed", 1}};
    for (const session::TOutcomeWords& words : session::kOutcomeWords) {
        if (words.outcome == TUpgradeOutcome::Unfinished) continue;  // only a record cut short ends so
        const QJsonObject ended = Parsed(Captured([&](std::FILE* out) {
            cli::TJsonLines lines(out);
            cli::TJsonOutput(lines).UnitEnded({"COM5", "", "", "", words.outcome, "", 12, ""});
        }));
        EXPECT_EQ(ended["outcome"].toString().toStdString(), words.word);
        EXPECT_EQ(ended["exit_status"].toInt(), statusOfWord.at(words.word)) << words.word;

        // Only a failure carries a detail. It gets into the record's outcome line, so reading the
        // record back has to separate the word "failed" from the error after it.
        const std::string detail = words.outcome == TUpgradeOutcome::Failed ? "ERROR: Flash not cleared!" : "";
        // The smallest record that serves here: a first line with port and device, and a last line
        // with the outcome as OutcomeRecordText writes it. This ties the writer of that text to
        // its reader.
        const session::TRecordedSession read = session::ReadRecordedSession(
            "r.log", "2026-12-16 03:54:33.311 Port: COM5 on /dev/pts/3\n2026-12-16 03:54:40.426 Outcome: " +
                         session::OutcomeRecordText(words.outcome, detail) + "\n");
        EXPECT_EQ(Parsed(cli::HistoryJson({read}))["outcome"], ended["outcome"]);
        // The commas make the word match as a whole field, and the "yes" after it is the finished
        // column, so the same word inside outcome_text would not satisfy the search.
        EXPECT_NE(cli::HistoryCsv({read}).find(std::string(",") + words.word + ",yes,"), std::string::npos);
    }
}

TEST(TextOutput, SummaryHasOneRowPerUnitInOrderThenTheExitStatus) {
    // COM100 stands between COM6 and COM7 to show that rows keep the order given and are not
    // sorted. The units also differ in which releases, given path and record they have.
    const std::vector<TUnitResult> results{
        {"COM6", "", "R73 Q24 2120724", "R7.46.0 Q24 2120724", TUpgradeOutcome::Upgraded, "", 12345, "logs/a-COM6.log"},
        {"COM100", "/dev/serial/by-id/usb-x", "", "", TUpgradeOutcome::Failed, "", 50, ""},
        {"COM7", "", "R73 Q24", "", TUpgradeOutcome::Stopped, "", 50, ""}};
    // Releases are cut to their first word ("R73 Q24 2120724" gives R73), empty values become "-",
    // and a stopped unit reads "failed". Times are in seconds with one decimal: 12345 ms gives
    // 12.3 s and 50 ms gives 0.1 s. The text has no line end after the exit status.
    EXPECT_EQ(cli::RunSummary(results, cli::kExitFailed),
              "Summary:\n"
              "Port                              Before    After     Outcome     Time      Record\n"
              "COM6                              R73       R7.46.0   upgraded    12.3 s    logs/a-COM6.log\n"
              "COM100 (/dev/serial/by-id/usb-x)  -         -         failed      0.1 s     -\n"
              "COM7                              R73       -         failed      0.1 s     -\n"
              "exit status 1");
}

TEST(PortListing, ShowsDeviceLinkAdapterAndHolder) {
    // One port with everything known, and one with neither link, adapter nor holder. Both may be
    // opened, so their groups must not show up in the text.
    const std::vector<cli::TListedPort> ports{
        {{"COM100", "/dev/ttyUSB0", "FT232R USB UART",
          platform::UsbAdapter{"FTDI", "FT232R USB UART", "A1B2C3", 0x0403, 0x6001},
          "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"},
         {{42, "minicom"}},
         platform::DeviceAccess{true, "dialout"}},
        {{"COM5", "/dev/pts/3", "", std::nullopt, ""}, {}, platform::DeviceAccess{true, "tty"}}};
    // The USB numbers are padded to four hex digits, 0x0403 giving 0403, and a port without
    // holders reads "free".
    EXPECT_EQ(cli::PortListingText(ports),
              "COM100  /dev/ttyUSB0  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0  USB FTDI, FT232R "
              "USB UART, serial A1B2C3, 0403:6001  held by minicom (pid 42)\n"
              "COM5  /dev/pts/3  free\n");
    const QDateTime noon(QDate(2026, 12, 16), QTime(12, 0, 0, 5), QTimeZone(3600));
    const std::string json = cli::PortListingJson(ports, noon);
    const QJsonObject adapter = Parsed(json.substr(0, json.find('\n')));
    EXPECT_EQ(adapter["time"].toString(), "2026-12-16T12:00:00.005+01:00");
    EXPECT_TRUE(adapter["access"].toBool());
    // adapter is const, so a missing key would read as undefined, not null: the key must be there
    // even when access is allowed and there is nothing to hint.
    EXPECT_TRUE(adapter["access_hint"].isNull());
    EXPECT_EQ(adapter["port"].toString(), "COM100");
    EXPECT_EQ(adapter["usb"]["id"].toString(), "0403:6001");
    EXPECT_EQ(adapter["usb"]["serial"].toString(), "A1B2C3");
    EXPECT_TRUE(adapter["held"].toBool());
    EXPECT_EQ(adapter["holders"][0]["program"].toString(), "minicom");
    // What follows the first line end is the second port's row, whose absent adapter is written as
    // null.
    EXPECT_TRUE(Parsed(json.substr(json.find('\n') + 1))["usb"].isNull());
}

// A port the user may not open says so, and what gives access, as a failed open would.
TEST(PortListing, SaysWhichPortsTheUserMayNotOpenAndWhy) {
    // Three cases: a group the user can join, the group root, where only the administrator can
    // help, and a port without a device path, whose access is unknown.
    const std::vector<cli::TListedPort> ports{
        {{"COM1", "/dev/ttyS0", "", std::nullopt, ""}, {}, platform::DeviceAccess{false, "dialout"}},
        {{"COM2", "/dev/ttyS1", "", std::nullopt, ""}, {{7, "getty"}}, platform::DeviceAccess{false, "root"}},
        {{"COM3", "", "gone", std::nullopt, ""}, {}, std::nullopt}};
    // A refused port is not called free, and its holder is still named after the hint. With no
    // device path, the description "gone" takes its place, and unknown access adds no remark.
    EXPECT_EQ(
        cli::PortListingText(ports),
        "COM1  /dev/ttyS0  no access (it belongs to the group \"dialout\": add yourself to it with \"sudo usermod "
        "-aG dialout $USER\", then log out and in again)\n"
        "COM2  /dev/ttyS1  no access (ask the administrator for access to it)  held by getty (pid 7)\n"
        "COM3  gone  free\n");
    const std::string json = cli::PortListingJson(ports, QDateTime::currentDateTime());
    std::vector<QJsonObject> rows;
    for (std::size_t start = 0, end; (end = json.find('\n', start)) != std::string::npos; start = end + 1) {
        rows.push_back(Parsed(json.substr(start, end - start)));
    }
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_FALSE(rows[0]["access"].toBool());
    // toBool() also gives false for null, so this check is what tells a refused port from one
    // whose access is unknown.
    EXPECT_TRUE(rows[0]["access"].isBool());
    EXPECT_EQ(rows[1]["access_hint"].toString(), "no access (ask the administrator for access to it)");
    EXPECT_TRUE(rows[2]["access"].isNull());
}

// Each listed device is looked at for the identity given: nodes whose mode the test sets, seen by
// someone outside their group (the same under root).
TEST(PortListing, LooksAtEachDeviceForTheUser) {
    const peers::TempDir dir;
    const std::string closed = dir.Write("ttyS0", {}), open = dir.Write("ttyS1", {});
    // The modes are set explicitly, so the umask has no say in them. The | runs both calls and is
    // nonzero if either fails.
    ASSERT_EQ(::chmod(closed.c_str(), 0660) | ::chmod(open.c_str(), 0666), 0);
    // The port search is replaced by a callback that fills both lists, and the identity is passed
    // in. Its user id differs from the files' owner, so only the group or the others' bits can
    // grant access, whoever runs the test.
    const auto ports = cli::ListPorts(
        [&](std::vector<std::string>& names, std::vector<discovery::ComPortInfo>* details) {
            names = {"COM1", "COM2", "COM3"};
            *details = {{"COM1", closed, "", std::nullopt, ""},
                        {"COM2", open, "", std::nullopt, ""},
                        {"COM3", "", "", std::nullopt, ""}};
        },
        {::geteuid() + 4242U, {::geteuid() + 4242U}});
    ASSERT_EQ(ports.size(), 3U);
    EXPECT_FALSE(ports[0].access->allowed);
    // The group of a new file depends on where the test runs, so it is compared with what
    // DeviceGroup finds, not with a fixed name.
    EXPECT_EQ(ports[0].access->group, platform::DeviceGroup(closed));
    EXPECT_TRUE(ports[1].access->allowed);
    // COM3 has no device path to look at, so its access stays empty instead of being refused.
    EXPECT_FALSE(ports[2].access);
    const std::string text = cli::PortListingText(ports);
    // The search ends at the bracket because the advice inside depends on the file's group.
    EXPECT_NE(text.find("COM1  " + closed + "  no access ("), std::string::npos) << text;
    EXPECT_NE(text.find("COM2  " + open + "  free\n"), std::string::npos) << text;
}

TEST(HistoryReport, RowsInEachFormat) {
    session::TRecordedSession done;
    done.record = "20261216-035433-COM1.log";
    done.start = "2026-12-16 03:54:33.311";
    done.startUtcOffsetSeconds = 3600;
    done.durationMs = 7115;
    done.port = "COM1";
    done.device = "/dev/pts/0";
    done.releaseBefore = "R73 Q24";
    done.releaseAfter = "R7.46.0 Q24";
    done.outcome = TUpgradeOutcome::Upgraded;
    done.outcomeText = "upgraded";
    done.files = {{"dwl.dwl", "1475", true}, {"R7.46.0_Q24.dwl", "77aa", true}};
    done.signer = "C628DA73";
    done.firmwareRelease = "R7.46.0";
    done.bundle = "fw.tql772fw";
    done.bundleSha256 = "ab12";
    session::TRecordedSession cut;
    // A session cut short: outcome, outcome text, duration and releases keep their defaults, which
    // must read as unfinished, 0 and empty.
    cut.record = "20261216-040000-COM2.log";
    cut.start = "2026-12-16 04:00:00.000";
    // Makes -19800 s, which has to read -05:30: a zone west of UTC that is not a whole number of
    // hours.
    cut.startUtcOffsetSeconds = -5 * 3600 - 1800;
    cut.port = "COM2";
    cut.device = "/dev/ttyUSB0";
    // The comma forces quotes around this field in the CSV.
    cut.givenAs = "/dev/serial/by-id/usb-x, y";
    cut.files = {{"dwl.dwl", "1475", false}};
    const std::vector<session::TRecordedSession> history{done, cut};
    // Columns are as wide as their longest entry. The firmware's origin and signer follow the
    // record without a heading, and only in the row that has them.
    EXPECT_EQ(cli::HistoryText(history),
              "Start                          Port                                            Releases                "
              "Outcome     Time   Files                               Record\n"
              "2026-12-16T03:54:33.311+01:00  COM1 /dev/pts/0                                 R73 Q24 -> R7.46.0 Q24  "
              "upgraded    7.1 s  dwl.dwl 1475, R7.46.0_Q24.dwl 77aa  20261216-035433-COM1.log  firmware R7.46.0 from "
              "fw.tql772fw (SHA-256 ab12), signer C628DA73\n"
              "2026-12-16T04:00:00.000-05:30  COM2 /dev/ttyUSB0 (/dev/serial/by-id/usb-x, y)  - -> -                  "
              "unfinished  0.0 s  dwl.dwl 1475 (not complete)         20261216-040000-COM2.log\n");
    // Lines end in CRLF, and files are joined with "; " so that they stay within one field without
    // quotes.
    EXPECT_EQ(
        cli::HistoryCsv(history),
        "start,port,device,given_as,release_before,release_after,outcome,finished,duration_ms,files,record,"
        "outcome_text,signer,firmware_release,bundle,bundle_sha256\r\n"
        "2026-12-16T03:54:33.311+01:00,COM1,/dev/pts/0,,R73 Q24,R7.46.0 Q24,upgraded,yes,7115,dwl.dwl 1475; "
        "R7.46.0_Q24.dwl 77aa,20261216-035433-COM1.log,upgraded,C628DA73,R7.46.0,fw.tql772fw,ab12\r\n"
        "2026-12-16T04:00:00.000-05:30,COM2,/dev/ttyUSB0,\"/dev/serial/by-id/usb-x, y\",,,unfinished,no,0,dwl.dwl 1475 "
        "(not complete),20261216-040000-COM2.log,unfinished,,,,\r\n");
    const std::string json = cli::HistoryJson(history);
    EXPECT_EQ(Parsed(json.substr(0, json.find('\n')))["start"].toString(), "2026-12-16T03:54:33.311+01:00");
    const QJsonObject second = Parsed(json.substr(json.find('\n') + 1));
    EXPECT_EQ(second["outcome"].toString(), "unfinished");
    EXPECT_FALSE(second["finished"].toBool());
    EXPECT_FALSE(second["files"][0]["complete"].toBool());
    // Values the session lacks are null in JSON, where the CSV leaves the field empty and the text
    // shows "-".
    EXPECT_TRUE(second["release_before"].isNull());
    EXPECT_TRUE(second["signer"].isNull());
    const QJsonObject first = Parsed(json.substr(0, json.find('\n')));
    EXPECT_EQ(first["signer"].toString(), "C628DA73");
    EXPECT_EQ(first["bundle"].toString(), "fw.tql772fw");
    EXPECT_EQ(first["bundle_sha256"].toString(), "ab12");
    EXPECT_EQ(first["firmware_release"].toString(), "R7.46.0");
}

// Scripts read the machine word; the error stays beside it in the record's own words.
TEST(HeadlessOutput, HistoryKeepsTheRecordsWordsBesideTheOutcomeWord) {
    session::TRecordedSession failed;
    failed.record = "20261216-041000-COM3.log";
    failed.outcome = TUpgradeOutcome::Failed;
    failed.outcomeText = "failed: ERROR: Flash not cleared!";
    const QJsonObject row = Parsed(cli::HistoryJson({failed}));
    EXPECT_EQ(row["outcome"].toString(), "failed");
    EXPECT_EQ(row["outcome_text"].toString(), "failed: ERROR: Flash not cleared!");
    // Covers the row from the outcome to its end: finished, 0 ms, no files, the record, its own
    // words, then four empty fields for signer, release, bundle and hash.
    EXPECT_NE(cli::HistoryCsv({failed}).find(
                  ",failed,yes,0,,20261216-041000-COM3.log,failed: ERROR: Flash not cleared!,,,,\r\n"),
              std::string::npos);
}

}  // namespace
