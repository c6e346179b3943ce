#pragma once

// TUpgradeRecord: the upgrade record of one session.
//
// A text file in the logs folder, "<yyyyMMdd-HHmmss>-COM<n>.log" after the session's start
// (with "-2", "-3", ... when that name is taken; an existing file is never overwritten). Every
// line starts with the time it was handed over.
//
// It is the port's line tap too: the transcript lines (see LineTranscript.h) fall in between
// the session's own lines in the order they happened.
//
// When lines reach the file: a session line (Write and the calls that write one) goes to the
// kernel at once, with every transcript line before it, so a crash or a pulled plug leaves
// every session line up to that moment in the file. Transcript lines come from the port's
// threads, two for each XModem block: they are handed to the record's writer thread and written
// in batches, at the latest kBatchInterval after the first of a batch, so that the port's
// dispatcher never waits for the file and the process does not pay a write and a wake-up per
// block. A kill loses at most the transcript lines of the last batch; the lines are whole and in
// order up to there, and the record still reads as unfinished. Flush writes what was handed over.
//
// Failure rules: a record that cannot be opened or written stops recording and says so once,
// through the report the front end gave; it never raises and never stops the upgrade.
//
// Thread rules: every function is safe from any thread. One lock guards the transcript and the
// lines waiting for the writer, another the file (taken first when both are); the failure
// report runs on whichever thread met the failure (the writer thread too), with neither held.

#include <QDateTime>
#include <QFile>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "comms/PortInterface.h"
#include "session/LineTranscript.h"
#include "session/SessionUi.h"

namespace session {

class TUpgradeRecord final : public comms::LineTap {
public:
    using WallClock = std::function<QDateTime()>;
    using FailureReport = std::function<void(const std::string& text)>;

    // The longest a transcript line waits for the writer, and the most lines a batch holds.
    // A second: at 115200 bit/s some eleven blocks, whose two lines each would otherwise cost a
    // write; the writer's own wake-up and write then cost less than one block's did.
    static constexpr std::chrono::milliseconds kBatchInterval{1000};
    static constexpr std::size_t kMaxBatchLines = 1024;

    // Opens the record in `logsDir` (created when missing). `clock` gives the time stamps, shown
    // in local time; by default the system's clock.
    TUpgradeRecord(const std::string& logsDir, int comNumber, FailureReport onFailure, WallClock clock = {});
    // Writes what waits, the transcript's unfinished line last.
    ~TUpgradeRecord() override;
    TUpgradeRecord(const TUpgradeRecord&) = delete;
    TUpgradeRecord& operator=(const TUpgradeRecord&) = delete;

    // How far the local time of the stamps stands from UTC now: "+01:00", "-05:30".
    std::string UtcOffsetText() const;
    // One time-stamped line, written at once; the transcript's unfinished line goes first.
    void Write(const std::string& text);
    // Writes every line handed over so far and returns once they are with the kernel.
    void Flush();
    // Whether the files to upload were checked against their published checksums.
    void FilesChecked(bool checked);
    // An upload of the file `name` begins: its name, size and the SHA-256 of the bytes sent go
    // in the record.
    void UploadStarted(const std::string& name, std::int64_t size, const std::string& sha256);
    // The upload has ended with the transfer's finish code, the receiver having acknowledged
    // `bytesAcknowledged` (whole blocks: past the file's size once the padded last block is in):
    // its counts, how much of the file arrived, duration and rate, which it returns.
    TUploadSummary UploadFinished(std::int32_t code, std::uint32_t blockErrors, std::int64_t bytesAcknowledged);

    void Sent(std::string_view bytes) override;
    void Received(std::string_view bytes) override;

    // The record's file (also when it could not be opened).
    std::string Path() const;
    // False once the record could not be opened or written.
    bool Recording() const;

private:
    struct Upload {
        std::int64_t startMs = 0;
        std::string file;
        std::int64_t size = 0;
        std::string sha256;
        std::size_t framesBefore = 0;
    };
    struct Line {
        std::int64_t atMs;  // since the epoch
        std::string text;
    };

    // Under the lock: stamps the lines and queues them for the file.
    void QueueLocked(std::vector<std::string> lines);
    // Makes the lines under the lock (the transcript is part of the record's state) and queues
    // them; an idle writer thread hears of the first line, a busy one of a full batch only.
    template <class MakeLines>
    void HandOver(MakeLines makeLines);
    // The writer thread: a batch kBatchInterval after its first line (or when full), and on
    // while lines keep coming.
    void WriteBatches();
    // Under the file's lock: writes the lines; returns the failure text when writing failed now.
    std::string WriteFileLocked(const std::vector<Line>& lines);
    std::string Open(const std::string& logsDir, int comNumber);
    std::string FailFileLocked(const QString& reason);
    // Under the file's lock: the local time's offset from UTC at `ms`, in seconds.
    int LocalOffsetLocked(std::int64_t ms);
    // Reports a failure (outside the locks), if any.
    void Report(const std::string& failure) const;
    std::int64_t NowMs() const;

    const FailureReport onFailure_;
    const WallClock clock_;
    std::string path_;  // set by the constructor
    std::atomic<bool> recording_{false};

    std::mutex fileMutex_;  // the file and the offset below; taken before mutex_
    QFile file_;
    std::int64_t offsetMinute_ = -1;  // minutes since the epoch: the local offset is known for it
    int offsetSeconds_ = 0;

    std::mutex mutex_;
    std::condition_variable batchDue_;
    std::vector<Line> queued_;  // handed over, not yet written
    bool stopping_ = false;
    bool writerIdle_ = false;  // waiting for a first line, not on its batch timer
    TLineTranscript transcript_;
    Upload upload_;

    std::thread writer_;  // last: it starts once everything else is there
};

}  // namespace session
