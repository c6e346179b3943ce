// The upgrade records read back: one session per record, whatever its outcome, and a record cut
// short by a kill still tells what it holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "peers/TempDir.h"
#include "session/RecordHistory.h"

namespace {

namespace fs = std::filesystem;

const std::string kHeader =
    "2026-12-16 03:54:33.311 TQL-772 MODEM FIRMWARE UPGRADER, version 0.1\n"
    "2026-12-16 03:54:33.311 Computer: bench-pc, user: tester\n"
    "2026-12-16 03:54:33.311 Port: COM1 on /dev/pts/0, given as /dev/serial/by-id/usb-x\n"
    "2026-12-16 03:54:33.322 > ATE1;I3<CR>\n";
const std::string kFirstUpload =
    "2026-12-16 03:54:34.341 Upload dwl.dwl: 20483 bytes, SHA-256 1475aa\n"
    "2026-12-16 03:54:34.344 Upload ended: 21 blocks, 0 block errors, 20483 of 20483 bytes, 3 ms, 6827666 bytes/s, "
    "finish code 0 (OK)\n";
const std::string kFailedUpload =
    "2026-12-16 03:54:35.000 Upload R7.46.0_Q24.dwl: 307211 bytes, SHA-256 77bb\n"
    "2026-12-16 03:54:36.000 Upload ended: 5 blocks, 0 block errors, 5120 of 307211 bytes, 1000 ms, 5120 bytes/s, "
    "finish code -7 (Timed out)\n";

std::string Ending(const std::string& before, const std::string& after, const std::string& outcome) {
    return "2026-12-16 03:54:40.426 Release before: " + before + "\n2026-12-16 03:54:40.426 Release after: " + after +
           "\n2026-12-16 03:54:40.426 Outcome: " + outcome + "\n";
}

struct RecordCase {
    const char* name;
    std::string text;
    std::string outcome;  // empty: unfinished
    std::string before, after;
    std::vector<session::TSentFile> files;
    std::int64_t durationMs;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordHistory : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordHistory, GivesOneRowPerRecord) {
    const RecordCase& c = GetParam();
    const session::TRecordedSession s = session::ReadRecordedSession("r.log", c.text);
    EXPECT_EQ(s.record, "r.log");
    EXPECT_EQ(s.start, "2026-12-16 03:54:33.311");
    EXPECT_EQ(s.port, "COM1");
    EXPECT_EQ(s.device, "/dev/pts/0");
    EXPECT_EQ(s.givenAs, "/dev/serial/by-id/usb-x");
    EXPECT_EQ(s.finished, !c.outcome.empty());
    EXPECT_EQ(s.outcome, c.outcome);
    EXPECT_EQ(s.releaseBefore, c.before);
    EXPECT_EQ(s.releaseAfter, c.after);
    EXPECT_EQ(s.files, c.files);
    EXPECT_EQ(s.durationMs, c.durationMs);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RecordHistory,
    ::testing::Values(RecordCase{"upgraded",
                                 kHeader + kFirstUpload + Ending("R73 Q24", "R7.46.0 Q24", "upgraded"),
                                 "upgraded",
                                 "R73 Q24",
                                 "R7.46.0 Q24",
                                 {{"dwl.dwl", "1475aa", true}},
                                 7115},
                      RecordCase{"up_to_date",
                                 kHeader + Ending("R7.46.0 Q24", "not queried again", "already up to date"),
                                 "already up to date",
                                 "R7.46.0 Q24",
                                 "",
                                 {},
                                 7115},
                      RecordCase{"declined",
                                 kHeader + Ending("R73 Q24", "not queried again", "declined by the user"),
                                 "declined by the user",
                                 "R73 Q24",
                                 "",
                                 {},
                                 7115},
                      RecordCase{"failed_upload",
                                 kHeader + kFirstUpload + kFailedUpload +
                                     Ending("R73 Q24", "not queried again", "failed: Timed out"),
                                 "failed: Timed out",
                                 "R73 Q24",
                                 "",
                                 {{"dwl.dwl", "1475aa", true}, {"R7.46.0_Q24.dwl", "77bb", false}},
                                 7115},
                      RecordCase{"not_connected",
                                 kHeader + Ending("not known", "not queried again", "failed: File access denied"),
                                 "failed: File access denied",
                                 "",
                                 "",
                                 {},
                                 7115},
                      // Killed while writing: the last line has no end and counts for nothing.
                      RecordCase{"cut_short",
                                 kHeader + kFirstUpload + "2026-12-16 03:54:35.000 Upload R7.46.0_Q24.dwl: 3072",
                                 "",
                                 "",
                                 "",
                                 {{"dwl.dwl", "1475aa", true}},
                                 1033}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(RecordHistoryFolder, ReadsEveryRecordOldestFirst) {
    const peers::TempDir dir;
    const fs::path logs = fs::path(dir.Path()) / "logs";
    fs::create_directories(logs);
    std::ofstream(logs / "b-COM1.log") << kHeader;
    std::ofstream(logs / "a-COM1.log") << "2026-12-17 00:00:00.000 Port: COM2 on /dev/ttyUSB0\n";
    std::ofstream(logs / "notes.txt") << kHeader;
    const auto history = session::ReadHistory(logs.string());
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].record, "b-COM1.log");
    EXPECT_EQ(history[1].record, "a-COM1.log");
    EXPECT_TRUE(session::ReadHistory((logs / "missing").string()).empty());
}

}  // namespace
