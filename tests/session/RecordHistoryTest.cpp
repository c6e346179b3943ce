// The upgrade records read back: one session per record, whatever its outcome, and a record cut
// short by a kill still tells what it holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "peers/TempDir.h"
#include "session/RecordHistory.h"

namespace {

namespace fs = std::filesystem;

// The first stamp, 33.311, is the start that the tests expect and the point from which durations
// count, so moving it shifts the expected values below. A stamp is 23 characters with one space
// after it, and the offset test cuts the text by that width.
const std::string kHeader =
    "2026-12-16 03:54:33.311 TQL-772 MODEM FIRMWARE UPGRADER, version 0.1\n"
    "2026-12-16 03:54:33.311 Computer: bench-pc, user: tester\n"
    "2026-12-16 03:54:33.311 Port: COM1 on /dev/pts/0, given as /dev/serial/by-id/usb-x\n"
    "2026-12-16 03:54:33.322 > ATE1;I3<CR>\n";
// Here the release has the longer form with the trailing number, while the text given to Ending
// has the short one. An expected value therefore shows which of the two lines it was read from.
const std::string kRelease = "2026-12-16 03:54:33.323 Release: R73 Q24 2120724\n";
// A completed transfer: the sizes agree at 20483 bytes and the finish code is 0, so the cases
// expect this file with its flag true. The digest in the first line is the one expected in the
// file's entry.
const std::string kFirstUpload =
    "2026-12-16 03:54:34.341 Upload dwl.dwl: 20483 bytes, SHA-256 1475aa\n"
    "2026-12-16 03:54:34.344 Upload ended: 21 blocks, 0 block errors, 20483 of 20483 bytes, 3 ms, 6827666 bytes/s, "
    "finish code 0 (OK)\n";
// A transfer that broke off: 5 blocks of 1024 bytes make the 5120 of 307211 bytes, and the finish
// code is -7. The file is still expected among those sent, but with its flag false.
const std::string kFailedUpload =
    "2026-12-16 03:54:35.000 Upload R7.46.0_Q24.dwl: 307211 bytes, SHA-256 77bb\n"
    "2026-12-16 03:54:36.000 Upload ended: 5 blocks, 0 block errors, 5120 of 307211 bytes, 1000 ms, 5120 bytes/s, "
    "finish code -7 (Timed out)\n";

// The closing lines share one stamp, 40.426. With the header's start at 33.311 a record ended this
// way lasts 40.426 - 33.311 = 7.115 s, the 7115 ms in the cases. The texts "not known" and "not
// queried again" are placeholders that must read back as an empty release.
std::string Ending(const std::string& before, const std::string& after, const std::string& outcome) {
    return "2026-12-16 03:54:40.426 Release before: " + before + "\n2026-12-16 03:54:40.426 Release after: " + after +
           "\n2026-12-16 03:54:40.426 Outcome: " + outcome + "\n";
}

struct RecordCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold just
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    std::string text;
    std::string outcome;  // empty: unfinished
    // Empty where the record states no release, which includes the placeholder texts.
    std::string before, after;
    // The files in the order of their upload lines: name, digest, and whether the transfer ended
    // well. An upload whose first line was cut off is not listed.
    std::vector<session::TSentFile> files;
    // From the first stamp to that of the last whole line, so a record without an outcome has a
    // duration too.
    std::int64_t durationMs;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be shown as
// a dump of the struct's bytes instead of its name.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordHistory : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordHistory, GivesOneRowPerRecord) {
    const RecordCase& c = GetParam();
    // The record's text is handed over directly, so no file called r.log has to exist; the name is
    // merely carried into the result.
    const session::TRecordedSession s = session::ReadRecordedSession("r.log", c.text);
    EXPECT_EQ(s.record, "r.log");
    EXPECT_EQ(s.start, "2026-12-16 03:54:33.311");
    EXPECT_EQ(s.port, "COM1");
    EXPECT_EQ(s.device, "/dev/pts/0");
    EXPECT_EQ(s.givenAs, "/dev/serial/by-id/usb-x");
    // Compares two conditions, so it fails both when a finished record reads as unfinished and
    // when a cut one reads as finished. Which finished outcome it was is told by the text on the
    // next line.
    EXPECT_EQ(s.outcome == session::TUpgradeOutcome::Unfinished, c.outcome.empty());
    EXPECT_EQ(s.outcomeText, c.outcome);
    EXPECT_EQ(s.releaseBefore, c.before);
    EXPECT_EQ(s.releaseAfter, c.after);
    EXPECT_EQ(s.files, c.files);
    EXPECT_EQ(s.durationMs, c.durationMs);
}

// The durations follow from the last whole line. In cut_short the upload line has no newline and
// is dropped, leaving 34.344 - 33.311 = 1033 ms and one file. In the last case the second Release
// line counts as the release after, and its stamp gives 39.000 - 33.311 = 5689 ms.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RecordHistory,
    ::testing::Values(
        RecordCase{"upgraded",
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
                   kHeader + kFirstUpload + kFailedUpload + Ending("R73 Q24", "not queried again", "failed: Timed out"),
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
        // Killed while writing: the last line has no end and counts for nothing. The
        // release read before the upgrade is the record's first.
        RecordCase{"cut_short",
                   kHeader + kRelease + kFirstUpload + "2026-12-16 03:54:35.000 Upload R7.46.0_Q24.dwl: 3072",
                   "",
                   "R73 Q24 2120724",
                   "",
                   {{"dwl.dwl", "1475aa", true}},
                   1033},
        RecordCase{"cut_short_after_the_release_was_read_back",
                   kHeader + kRelease + kFirstUpload + "2026-12-16 03:54:39.000 Release: R7.46.0 Q24 2120724\n",
                   "",
                   "R73 Q24 2120724",
                   "R7.46.0 Q24 2120724",
                   {{"dwl.dwl", "1475aa", true}},
                   5689}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The start as a moment: with the offset the record states, or else in this computer's zone.
TEST(RecordHistoryStart, CarriesTheOffsetTheRecordGives) {
    // Steps back 24 characters from "Port: ", over the stamp and its space, to the start of that
    // line. The result is the first two lines whole, so the offset line can be put in between
    // without splitting a line.
    const std::string header = kHeader.substr(0, kHeader.find("Port: ") - 24);
    const session::TRecordedSession stated = session::ReadRecordedSession(
        "r.log", header + "2026-12-16 03:54:33.311 UTC offset: -05:30\n" + kHeader.substr(header.size()));
    // The port line now comes after the inserted one and must still be found.
    EXPECT_EQ(stated.port, "COM1");
    // The sign covers the minutes as well: -05:30 is -(18000 + 1800) = -19800 seconds, not -5
    // hours plus 30 minutes.
    EXPECT_EQ(stated.startUtcOffsetSeconds, -(5 * 3600 + 30 * 60));
    // 03:54:33.311 at 5 h 30 min behind UTC is 09:24:33.311 UTC. QDateTime compares moments,
    // whatever zone they are expressed in, so the offset itself needs the separate check that
    // follows.
    EXPECT_EQ(session::StartTime(stated), QDateTime(QDate(2026, 12, 16), QTime(9, 24, 33, 311), Qt::UTC));
    EXPECT_EQ(session::StartTime(stated).offsetFromUtc(), -(5 * 3600 + 30 * 60));

    // The plain header has no offset line. The offset must then be absent rather than zero, as
    // zero would mean UTC.
    const session::TRecordedSession earlier = session::ReadRecordedSession("r.log", kHeader);
    EXPECT_FALSE(earlier.startUtcOffsetSeconds);
    // Built in the zone of the computer running the test, so the expectation holds wherever it
    // runs.
    const QDateTime local(QDate(2026, 12, 16), QTime(3, 54, 33, 311));
    EXPECT_EQ(session::StartTime(earlier), local);
    EXPECT_EQ(session::StartTime(earlier).offsetFromUtc(), local.offsetFromUtc());
    // A session without a start gives an invalid time, which callers can tell from a real one.
    EXPECT_FALSE(session::StartTime(session::TRecordedSession{}).isValid());
}

TEST(RecordHistoryFirmware, TellsTheSignerReleaseAndBundle) {
    const auto line = [](const std::string& text) { return "2026-12-16 03:54:33.400 Firmware: " + text + "\n"; };
    const auto signedBundle = session::ReadRecordedSession(
        "r.log", kHeader + line("signer C628DA73; release R7.46.0; SHA-256 ab12; bundle fw; a.tql772fw"));
    EXPECT_EQ(signedBundle.signer, "C628DA73");
    EXPECT_EQ(signedBundle.firmwareRelease, "R7.46.0");
    EXPECT_EQ(signedBundle.bundleSha256, "ab12");
    // The bundle's name is the last field and takes the rest of the line, so a name that itself
    // contains "; " comes back whole.
    EXPECT_EQ(signedBundle.bundle, "fw; a.tql772fw");
    const auto loose = session::ReadRecordedSession(
        "r.log", kHeader + line("signer unsigned; release none; SHA-256 none; bundle none"));
    // "unsigned" is kept as the signer's text, whereas "none" in the other fields reads as empty.
    // That keeps a record of unsigned firmware apart from one with no Firmware line, whose signer
    // is empty.
    EXPECT_EQ(loose.signer, "unsigned");
    EXPECT_EQ(loose.firmwareRelease, "");
    EXPECT_EQ(loose.bundle, "");
    EXPECT_EQ(session::ReadRecordedSession("r.log", kHeader).signer, "");
}

TEST(RecordHistoryFolder, ReadsEveryRecordOldestFirst) {
    const peers::TempDir dir;
    const fs::path logs = fs::path(dir.Path()) / "logs";
    fs::create_directories(logs);
    // The names and the stamps inside run in opposite orders: this file has the later name but the
    // earlier start. The expected order below thus proves that sorting goes by the recorded start.
    std::ofstream(logs / "20261217-000000-COM1.log") << kHeader;
    std::ofstream(logs / "20261216-000000-COM2.log") << "2026-12-17 00:00:00.000 Port: COM2 on /dev/ttyUSB0\n";
    std::ofstream(logs / "notes.txt") << kHeader;
    const auto history = session::ReadHistory(logs.string());
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].record, "20261217-000000-COM1.log");
    EXPECT_EQ(history[1].record, "20261216-000000-COM2.log");
    // A folder that does not exist gives an empty history, not an exception.
    EXPECT_TRUE(session::ReadHistory((logs / "missing").string()).empty());
}

// Only files named as records are read, never through a link: a link out of logs/ (to a huge
// file, or to one made to look like a record) gives no row, nor does a line too long for a record.
TEST(RecordHistoryFolder, ReadsOnlyRecordsAndFollowsNoLinks) {
    const peers::TempDir dir;
    const fs::path logs = fs::path(dir.Path()) / "logs";
    // A directory with a well-formed record name, so it is its type that must keep it out. The
    // call also creates logs/ itself for the files below.
    fs::create_directories(logs / "20261216-050000-COM4.log");
    const std::string forged = "2026-12-16 03:54:40.426 Outcome: upgraded\n";
    // The release stands after the line of more than 70000 characters, so finding it later shows
    // that reading goes on past such a line.
    std::ofstream(logs / "20261216-035433-COM1.log")
        << kHeader << "2026-12-16 03:54:33.320 Outcome: " << std::string(70000, 'x') << "\n"
        << kRelease;
    std::ofstream(fs::path(dir.Path()) / "elsewhere.log") << kHeader << forged;
    fs::create_symlink(fs::path(dir.Path()) / "elsewhere.log", logs / "20261216-040000-COM3.log");
    // A relative target is resolved from the link's own folder, so this one leads to the genuine
    // record in logs/. It must give no second row.
    fs::create_symlink("20261216-035433-COM1.log", logs / "20261216-040001-COM3.log");
    // These are ordinary files with a complete record inside, so nothing but the name can exclude
    // them: a missing date, an extra ending, a four-digit time, a port without a number, a leading
    // letter.
    for (const char* name : {"notes.log", "20261216-035433-COM1.log.bak", "20261216-0354-COM1.log",
                             "20261216-035433-COMX.log", "x20261216-035433-COM1.log"}) {
        std::ofstream(logs / name) << kHeader << forged;
    }
    const auto history = session::ReadHistory(logs.string());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].record, "20261216-035433-COM1.log");
    // There is no Release before line, so the value comes from the Release line.
    EXPECT_EQ(history[0].releaseBefore, "R73 Q24 2120724");
    EXPECT_EQ(history[0].outcome, session::TUpgradeOutcome::Unfinished);
}

TEST(RecordNames, AreStartTimeAndComNameWithTheSuffixOfATakenName) {
    for (const char* name : {"20261216-130401-COM5.log", "20261216-130401-COM100-2.log"}) {
        EXPECT_TRUE(session::IsRecordName(name)) << name;
    }
    // In turn: another extension, no port number, a dash with no number after it, a letter in the
    // date, a second suffix, and nothing but the extension.
    for (const char* name : {"20261216-130401-COM5.txt", "20261216-130401-COM.log", "20261216-130401-COM5-.log",
                             "2026121a-130401-COM5.log", "20261216-130401-COM5-2-3.log", ".log"}) {
        EXPECT_FALSE(session::IsRecordName(name)) << name;
    }
}

// The last session on a port (by its COM name, its device or the path it was given as) tells
// whether a run left the unit with its flash cleared: one cut short or failed after the clear,
// or one that changed nothing on a unit found so. A later upgrade mends it.
struct LeftCase {
    const char* name;
    std::string record;
    std::string since;
};

void PrintTo(const LeftCase& c, std::ostream* os) {
    *os << c.name;
}

class LeftHalfDone : public ::testing::TestWithParam<LeftCase> {};

// Stamped after the start, at 33.400, so the expected 33.311 shows that the run is identified by
// its start and not by the moment of the clear.
const std::string kFlashCleared = "2026-12-16 03:54:33.400 Status: Clearing flash, please wait...\n";

TEST_P(LeftHalfDone, FollowsTheLastSession) {
    const session::TRecordedSession s = session::ReadRecordedSession("r.log", GetParam().record);
    EXPECT_EQ(session::LeftHalfDoneSince(s), GetParam().since);
}

// A run that found the flash cleared and failed passes on the earlier run's stamp, 2026-12-15
// 10:00, instead of its own start. Ending up to date drops the mark just as an upgrade does.
INSTANTIATE_TEST_SUITE_P(
    Sessions, LeftHalfDone,
    ::testing::Values(
        LeftCase{"killed_after_the_clear", kHeader + kRelease + kFlashCleared + kFirstUpload,
                 "2026-12-16 03:54:33.311"},
        LeftCase{"failed_after_the_clear",
                 kHeader + kFlashCleared + kFailedUpload + Ending("R73 Q24", "not queried again", "failed: Timed out"),
                 "2026-12-16 03:54:33.311"},
        LeftCase{"upgraded", kHeader + kFlashCleared + Ending("R73 Q24", "R7.46.0 Q24", "upgraded"), ""},
        LeftCase{"failed_before_the_clear", kHeader + Ending("not known", "not queried again", "failed: x"), ""},
        LeftCase{"failed_on_a_unit_found_half_done",
                 kHeader + "2026-12-16 03:54:33.312 Flash left cleared by the run of 2026-12-15 10:00:00.000\n" +
                     Ending("not known", "not queried again", "failed: x"),
                 "2026-12-15 10:00:00.000"},
        LeftCase{"up_to_date_on_a_unit_found_half_done",
                 kHeader + "2026-12-16 03:54:33.312 Flash left cleared by the run of 2026-12-15 10:00:00.000\n" +
                     Ending("R7.46.0 Q24", "not queried again", "already up to date"),
                 ""}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(LastSessionOnPort, IsTheLatestRecordSharingAnyOfThePortsNames) {
    const peers::TempDir dir;
    const fs::path logs = fs::path(dir.Path()) / "logs";
    fs::create_directories(logs);
    // The outcome text is the file's own name, so the text read back tells which record was
    // chosen.
    const auto record = [&](const std::string& name, const std::string& stamp, const std::string& port) {
        std::ofstream(logs / name) << stamp << " Port: " << port << "\n" << stamp << " Outcome: " << name << "\n";
    };
    record("20261216-100000-COM5.log", "2026-12-16 10:00:00.000", "COM5 on /dev/ttyUSB0, given as /dev/serial/by-id/a");
    record("20261216-110000-COM7.log", "2026-12-16 11:00:00.000", "COM7 on /dev/ttyUSB1, given as /dev/serial/by-id/b");
    record("20261216-120000-COM5.log", "2026-12-16 12:00:00.000", "COM5 on /dev/ttyUSB1");
    const auto outcome = [&](const session::TPortNames& names) {
        const auto last = session::LastSessionOnPort(logs.string(), names);
        return last ? last->outcomeText : std::string("none");
    };
    EXPECT_EQ(outcome({"COM5", "", ""}), "20261216-120000-COM5.log");
    // The device occurs in the 10:00 record alone. The last name is empty and the 12:00 record
    // states no such path; if two empty names counted as a match, that later record would be
    // returned instead.
    EXPECT_EQ(outcome({"COM100", "/dev/ttyUSB0", ""}), "20261216-100000-COM5.log");
    EXPECT_EQ(outcome({"COM9", "", "/dev/serial/by-id/b"}), "20261216-110000-COM7.log");
    EXPECT_EQ(outcome({"COM9", "/dev/ttyUSB9", "/dev/serial/by-id/c"}), "none");
}

}  // namespace
