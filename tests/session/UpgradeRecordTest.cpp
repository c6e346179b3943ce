// The upgrade record: its file and line format, the transcript in between, the upload summary,
// and a record that cannot be written, which is said once and stops nothing.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codes/ResultCodes.h"
#include "peers/TempDir.h"
#include "session/RecordHistory.h"
#include "session/UpgradeRecord.h"
#include "support/PortTestSupport.h"

namespace {

namespace fs = std::filesystem;
using session::TUpgradeRecord;

class UpgradeRecord : public ::testing::Test {
protected:
    std::string LogsDir() const { return dir.path().toStdString() + "/logs"; }
    std::unique_ptr<TUpgradeRecord> Open(int com = 7) {
        return std::make_unique<TUpgradeRecord>(
            LogsDir(), com, [this](const std::string& text) { failures.push_back(text); }, [this] { return now; });
    }
    // "<yyyy-MM-dd HH:mm:ss.zzz> " before each line.
    std::string At(const std::string& time, const std::string& text) const {
        return "2026-12-16 " + time + ' ' + text + '\n';
    }

    QTemporaryDir dir;
    QDateTime now{QDate(2026, 12, 16), QTime(2, 26, 39, 123)};
    std::vector<std::string> failures;
};

TEST_F(UpgradeRecord, WritesTimeStampedLinesToAFileNamedByStartAndPort) {
    auto record = Open(12);
    record->Write("Status: Quering MODEM version, please wait...");
    now = now.addMSecs(1500);
    record->Write("Error: ERROR: Flash not cleared!");
    const std::string path = LogsDir() + "/20261216-022639-COM12.log";
    EXPECT_EQ(record->Path(), path);
    EXPECT_EQ(peers::ReadFile<std::string>(path), At("02:26:39.123", "Status: Quering MODEM version, please wait...") +
                                                      At("02:26:40.623", "Error: ERROR: Flash not cleared!"));
    EXPECT_TRUE(record->Recording());
    EXPECT_TRUE(failures.empty());
}

TEST_F(UpgradeRecord, NeverOverwritesARecordOfTheSameName) {
    auto first = Open();
    auto second = Open();
    auto third = Open();
    first->Write("one");
    second->Write("two");
    third->Write("three");
    EXPECT_EQ(peers::ReadFile<std::string>(LogsDir() + "/20261216-022639-COM7.log"), At("02:26:39.123", "one"));
    EXPECT_EQ(peers::ReadFile<std::string>(LogsDir() + "/20261216-022639-COM7-2.log"), At("02:26:39.123", "two"));
    EXPECT_EQ(peers::ReadFile<std::string>(LogsDir() + "/20261216-022639-COM7-3.log"), At("02:26:39.123", "three"));
}

TEST_F(UpgradeRecord, TranscriptFallsBetweenTheSessionsLinesInOrder) {
    auto record = Open();
    record->Sent("AT+WOPEN=3\r");
    record->Received("AT+WOPEN=3\r\r\nOK");
    record->Write("Status: Removing plugin, please wait...");
    record->Received("\r\n");
    record.reset();  // the unfinished line is written on the way out
    EXPECT_EQ(peers::ReadFile<std::string>(LogsDir() + "/20261216-022639-COM7.log"),
              At("02:26:39.123", "> AT+WOPEN=3<CR>") + At("02:26:39.123", "< AT+WOPEN=3<CR><CR><LF>") +
                  At("02:26:39.123", "< OK") + At("02:26:39.123", "Status: Removing plugin, please wait...") +
                  At("02:26:39.123", "< <CR><LF>"));
}

// The transcript reaches the file in batches from the record's own thread: a frame, its ACK and
// the EOT are in the file with no session line after them to carry them, and in order.
TEST_F(UpgradeRecord, TranscriptReachesTheFileByItselfInBatches) {
    auto record = Open();
    std::string frame{'\x02', '\x01', '\xfe'};
    frame.append(1024, 'd');
    record->Sent(frame + "\x12\x34");
    record->Received("\x06");
    record->Sent("\x04");
    const std::string expected = At("02:26:39.123", "> STX blk 1 (1024 data bytes) CRC 0x1234") +
                                 At("02:26:39.123", "< <ACK>") + At("02:26:39.123", "> <EOT>");
    std::string text;
    EXPECT_TRUE(testsupport::PollUntil([&] {
        text = peers::ReadFile<std::string>(record->Path());
        return text == expected;
    })) << text;
}

// The stamps are local time, the offset looked up once a minute: a batch across the start of
// summer time shows each line in its own offset, and the record can say which offset holds.
TEST_F(UpgradeRecord, StampsFollowTheLocalTimeAcrossAChangeOfOffset) {
    if (!fs::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "no time zone data";
    const char* saved = std::getenv("TZ");
    const std::string savedZone = saved != nullptr ? saved : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    {
        auto record = Open();
        now = QDateTime(QDate(2026, 3, 29), QTime(0, 59, 59, 900), Qt::UTC);
        EXPECT_EQ(record->UtcOffsetText(), "+01:00");
        record->Sent("AT\r");
        now = now.addMSecs(200);
        EXPECT_EQ(record->UtcOffsetText(), "+02:00");
        record->Sent("ATI\r");
        record->Flush();
        const std::string text = peers::ReadFile<std::string>(record->Path());
        EXPECT_NE(text.find("2026-03-29 01:59:59.900 > AT<CR>\n2026-03-29 03:00:00.100 > ATI<CR>\n"), std::string::npos)
            << text;
    }
    if (saved != nullptr) {
        ::setenv("TZ", savedZone.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

// The transfer counts whole blocks, the last one padded: a complete upload's count passes the
// file's size, an interrupted one's falls short of it; the rate is of what was acknowledged.
struct UploadCase {
    const char* name;
    std::uint32_t acknowledged;
    std::int32_t code;
    std::string summary;
};

TEST_F(UpgradeRecord, SummarisesAnUpload) {
    const UploadCase cases[] = {
        {"complete", 3072, codes::ecOK,
         "2 blocks, 1 block errors, 3000 of 3000 bytes, 2000 ms, 1500 bytes/s, finish code 0 (" +
             codes::ErrorMsg(codes::ecOK) + ")"},
        {"cancelled", 2048, codes::ecCancelRequested,
         "2 blocks, 1 block errors, 2048 of 3000 bytes, 2000 ms, 1024 bytes/s, finish code " +
             std::to_string(codes::ecCancelRequested) + " (" + codes::ErrorMsg(codes::ecCancelRequested) + ")"},
    };
    for (const UploadCase& c : cases) {
        auto record = Open();
        record->UploadStarted("dwl.dwl", 3000, "e1630f843370f402870799e14abbf2b06af2d23b0153658e1211dffabc61ad8f");
        for (unsigned char block = 1; block <= 2; ++block) {
            std::string frame{'\x02', static_cast<char>(block), static_cast<char>(255 - block)};
            frame.append(1024, '\x1a');
            record->Sent(frame + "\x12\x34");
            record->Received("\x06");
        }
        now = now.addMSecs(2000);
        record->UploadFinished(c.code, 1, c.acknowledged);
        const std::string text = peers::ReadFile<std::string>(record->Path());
        EXPECT_NE(text.find(" Upload dwl.dwl: 3000 bytes, SHA-256 "
                            "e1630f843370f402870799e14abbf2b06af2d23b0153658e1211dffabc61ad8f\n"),
                  std::string::npos)
            << c.name << text;
        EXPECT_NE(text.find("> STX blk 2 (1024 data bytes) CRC 0x1234\n"), std::string::npos) << c.name << text;
        const std::string end = now.toString("HH:mm:ss.zzz").toStdString();
        EXPECT_NE(text.find(At(end, "< <ACK>") + At(end, "Upload ended: " + c.summary)), std::string::npos)
            << c.name << "\n"
            << text;
    }
}

TEST_F(UpgradeRecord, ThatCannotBeOpenedIsReportedOnceAndStopsNothing) {
    std::ofstream(LogsDir()) << "a file where the folder should be";
    auto record = Open();
    record->Write("Status: Setting TQL-772 to COM-direct");
    record->Sent("AT\r");
    record->UploadStarted("dwl.dwl", 0, "");
    record->UploadFinished(codes::ecTimeout, 3, 0);
    EXPECT_FALSE(record->Recording());
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].rfind("Upgrade record not written: " + LogsDir() + "/20261216-022639-COM7.log: ", 0), 0U)
        << failures[0];
}

// The file system refuses more bytes part way (a full disk): one report, no more writes.
TEST_F(UpgradeRecord, ThatCannotBeWrittenIsReportedOnce) {
    auto record = Open();
    record->Write("first line");
    const std::string path = record->Path();
    const auto kept = static_cast<rlim_t>(fs::file_size(path));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = kept + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    record->Write("a line too long for what is left");
    record->Write("another");
    record->Received("\r\nOK\r\n");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    record->Write("after the disk has room again");
    EXPECT_FALSE(record->Recording());
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].rfind("Upgrade record not written: " + path + ": ", 0), 0U) << failures[0];
    EXPECT_EQ(peers::ReadFile<std::string>(path).rfind(At("02:26:39.123", "first line"), 0), 0U);
    EXPECT_EQ(peers::ReadFile<std::string>(path).find("after the disk"), std::string::npos);
}

TEST_F(UpgradeRecord, SaysWhetherTheFilesWereChecked) {
    auto record = Open();
    record->FilesChecked(true);
    record->FilesChecked(false);
    EXPECT_EQ(peers::ReadFile<std::string>(record->Path()),
              At("02:26:39.123", "Files checked against their checksums: yes") +
                  At("02:26:39.123", "Files checked against their checksums: no"));
}

// A name with a line break in it (a port link can be called anything) cannot add lines to the
// record: every control byte is written by its name, and the history sees no forged outcome.
TEST_F(UpgradeRecord, EscapesControlBytesSoThatNoTextAddsLines) {
    auto record = Open(7);
    const std::string forged =
        "\n2026-12-16 02:26:40.000 Release after: R9.99\n2026-12-16 02:26:40.000 Outcome: upgraded";
    record->Write("Port: COM7 on /dev/pts/1, given as /tmp/port" + forged);
    record->Write("Hint: keeps UTF-8 \u2014 and \u2192 as they are\r");
    record.reset();
    const std::string path = LogsDir() + "/20261216-022639-COM7.log";
    EXPECT_EQ(peers::ReadFile<std::string>(path),
              At("02:26:39.123",
                 "Port: COM7 on /dev/pts/1, given as /tmp/port<LF>2026-12-16 02:26:40.000 Release after: R9.99<LF>"
                 "2026-12-16 02:26:40.000 Outcome: upgraded") +
                  At("02:26:39.123", "Hint: keeps UTF-8 \u2014 and \u2192 as they are<CR>"));
    const auto history = session::ReadHistory(LogsDir());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].outcome, session::TUpgradeOutcome::Unfinished);
    EXPECT_EQ(history[0].releaseAfter, "");
}

// The record names the computer and the user: its folder is created for its owner alone, and so
// is the record.
TEST_F(UpgradeRecord, FolderAndFileAreTheOwnersAlone) {
    const std::string logs = dir.path().toStdString() + "/program/logs";
    TUpgradeRecord record(logs, 3, [this](const std::string& text) { failures.push_back(text); });
    record.Write("one");
    EXPECT_TRUE(failures.empty());
    const auto mode = [](const std::string& path) { return fs::status(path).permissions() & fs::perms::all; };
    EXPECT_EQ(mode(logs), fs::perms::owner_all);
    EXPECT_EQ(mode(dir.path().toStdString() + "/program"), fs::perms::owner_all);
    EXPECT_EQ(mode(record.Path()), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
