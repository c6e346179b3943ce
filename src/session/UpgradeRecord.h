#pragma once

// TUpgradeRecord: the upgrade record of one session.
//
// A text file in the logs folder, "<yyyyMMdd-HHmmss>-COM<n>.log" after the session's start
// (with "-2", "-3", ... when that name is taken; an existing file is never overwritten). Every
// line starts with its time stamp and goes to the kernel as it is written, so a crash or a
// pulled plug leaves every line up to that moment in the file.
//
// It is the port's line tap too: the transcript lines (see LineTranscript.h) fall in between
// the session's own lines in the order they happened.
//
// Failure rules: a record that cannot be opened or written stops recording and says so once,
// through the report the front end gave; it never raises and never stops the upgrade.
//
// Thread rules: every function is safe from any thread (one lock); the port's dispatcher thread
// writes the received bytes. The failure report runs on whichever thread met the failure,
// without the lock held.

#include <QDateTime>
#include <QFile>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "comms/PortInterface.h"
#include "session/LineTranscript.h"
#include "session/SessionUi.h"

namespace session {

class TUpgradeRecord final : public comms::LineTap {
public:
    using WallClock = std::function<QDateTime()>;
    using FailureReport = std::function<void(const std::string& text)>;

    // Opens the record in `logsDir` (created when missing). `clock` gives the time stamps; by
    // default the local time.
    TUpgradeRecord(const std::string& logsDir, int comNumber, FailureReport onFailure, WallClock clock = {});
    // Writes the transcript's unfinished line.
    ~TUpgradeRecord() override;
    TUpgradeRecord(const TUpgradeRecord&) = delete;
    TUpgradeRecord& operator=(const TUpgradeRecord&) = delete;

    // One time-stamped line; the transcript's unfinished line goes first.
    void Write(const std::string& text);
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
        QDateTime start;
        std::string file;
        std::int64_t size = 0;
        std::string sha256;
        std::size_t framesBefore = 0;
    };

    // Makes the lines under the lock (the transcript is part of the record's state), writes
    // them, and reports a failure outside the lock.
    template <class MakeLines>
    void WriteLines(MakeLines makeLines);
    // Under the lock: writes the lines; returns the failure text when writing failed just now.
    std::string WriteLocked(const std::vector<std::string>& lines);
    std::string OpenLocked(const std::string& logsDir, int comNumber);
    std::string FailLocked(const QString& reason);
    // Reports a failure (outside the lock), if any.
    void Report(const std::string& failure) const;
    QDateTime Now() const;

    const FailureReport onFailure_;
    const WallClock clock_;
    mutable std::mutex mutex_;
    QFile file_;
    bool recording_ = false;
    TLineTranscript transcript_;
    Upload upload_;
};

}  // namespace session
