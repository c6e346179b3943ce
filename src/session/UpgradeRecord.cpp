#include "session/UpgradeRecord.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstdio>

#include "codes/ResultCodes.h"
#include "platform/ProgramFolder.h"
#include "session/RecordLines.h"

namespace session {

namespace {

constexpr int kMaxNameSuffix = 1000;
constexpr std::int64_t kMsPerMinute = 60'000;

// A record names the computer and the user: only its owner reads it, and its folder is its
// owner's alone, as the XDG base directory rules ask (one that exists is left as it is).
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

// The system's clock in UTC: no time zone to look up for each line (the local time is worked
// out once per batch, by the writer).
QDateTime UtcTime() {
    return QDateTime::currentDateTimeUtc();
}

// "<kRecordStampFormat> " of the moment `ms`, seen `offsetSeconds` off UTC.
std::string StampText(std::int64_t ms, int offsetSeconds) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms + std::int64_t{offsetSeconds} * 1000, Qt::UTC);
    const QDate date = local.date();
    const QTime time = local.time();
    std::array<char, kRecordStampLength + 8> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d.%03d ", date.year(), date.month(),
                  date.day(), time.hour(), time.minute(), time.second(), time.msec());
    return text.data();
}

}  // namespace

TUpgradeRecord::TUpgradeRecord(const std::string& logsDir, int comNumber, FailureReport onFailure, WallClock clock)
    : onFailure_(std::move(onFailure)), clock_(clock ? std::move(clock) : WallClock(UtcTime)) {
    const std::string failure = Open(logsDir, comNumber);
    if (recording_) writer_ = std::thread([this] { WriteBatches(); });
    Report(failure);
}

TUpgradeRecord::~TUpgradeRecord() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        QueueLocked(transcript_.Flush());
    }
    batchDue_.notify_one();
    if (writer_.joinable()) writer_.join();
    Flush();
}

void TUpgradeRecord::QueueLocked(std::vector<std::string> lines) {
    if (!recording_ || lines.empty()) return;
    const std::int64_t at = NowMs();
    for (std::string& line : lines) queued_.push_back({at, std::move(line)});
}

template <class MakeLines>
void TUpgradeRecord::HandOver(MakeLines makeLines) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        const std::size_t before = queued_.size();
        QueueLocked(makeLines());
        const bool first = writerIdle_ && before == 0 && !queued_.empty();
        wake = first || (before < kMaxBatchLines && queued_.size() >= kMaxBatchLines);
    }
    if (wake) batchDue_.notify_one();
}

void TUpgradeRecord::WriteBatches() {
    std::unique_lock lock(mutex_);
    for (;;) {
        writerIdle_ = true;
        batchDue_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
        writerIdle_ = false;
        // While lines keep coming (one block after another), a batch every kBatchInterval: the
        // writer wakes by its own timer then, and the port's thread need not wake it.
        for (;;) {
            batchDue_.wait_for(lock, kBatchInterval, [this] { return stopping_ || queued_.size() >= kMaxBatchLines; });
            if (stopping_) return;  // the destructor writes the rest
            if (queued_.empty()) break;
            lock.unlock();
            Flush();
            lock.lock();
        }
    }
}

void TUpgradeRecord::Flush() {
    std::string failure;
    {
        std::lock_guard file(fileMutex_);
        std::vector<Line> lines;
        {
            std::lock_guard lock(mutex_);
            lines.swap(queued_);
        }
        failure = WriteFileLocked(lines);
    }
    Report(failure);
}

void TUpgradeRecord::Write(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> lines = transcript_.Flush();
        lines.push_back(text);
        QueueLocked(std::move(lines));
    }
    Flush();
}

void TUpgradeRecord::FilesChecked(bool checked) {
    Write(checked ? "Files checked against their checksums: yes" : "Files checked against their checksums: no");
}

void TUpgradeRecord::UploadStarted(const std::string& name, std::int64_t size, const std::string& sha256) {
    {
        std::lock_guard lock(mutex_);
        upload_ = {NowMs(), name, size, sha256, transcript_.FramesSent()};
    }
    Write(kRecordUpload + name + ": " + std::to_string(size) + " bytes" + kRecordUploadSha + sha256);
}

TUploadSummary TUpgradeRecord::UploadFinished(std::int32_t code, std::uint32_t blockErrors,
                                              std::int64_t bytesAcknowledged) {
    TUploadSummary s;
    {
        std::lock_guard lock(mutex_);
        s = {upload_.file,
             upload_.size,
             upload_.sha256,
             transcript_.FramesSent() - upload_.framesBefore,
             blockErrors,
             std::min(bytesAcknowledged, upload_.size),
             std::max<std::int64_t>(NowMs() - upload_.startMs, 0)};
        s.BytesPerSecond = s.Ms > 0 ? s.BytesArrived * 1000 / s.Ms : 0;
        s.FinishCode = code;
    }
    Write(kRecordUploadEnded + std::to_string(s.Blocks) + " blocks, " + std::to_string(s.BlockErrors) +
          " block errors, " + std::to_string(s.BytesArrived) + " of " + std::to_string(s.Size) + " bytes, " +
          std::to_string(s.Ms) + " ms, " + std::to_string(s.BytesPerSecond) + " bytes/s, " + kRecordFinishCode +
          std::to_string(code) + " (" + codes::ErrorMsg(code) + ")");
    return s;
}

void TUpgradeRecord::Sent(std::string_view bytes) {
    HandOver([&] { return transcript_.Sent(bytes); });
}

void TUpgradeRecord::Received(std::string_view bytes) {
    HandOver([&] { return transcript_.Received(bytes); });
}

std::string TUpgradeRecord::Path() const {
    return path_;
}

bool TUpgradeRecord::Recording() const {
    return recording_;
}

std::string TUpgradeRecord::WriteFileLocked(const std::vector<Line>& lines) {
    if (!recording_ || lines.empty()) return {};
    std::string text;
    for (const Line& line : lines) {
        text += StampText(line.atMs, LocalOffsetLocked(line.atMs));
        text += EscapedText(line.text);
        text += '\n';
    }
    // One write per batch: the kernel gets whole lines, and a killed process leaves whole lines.
    if (file_.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        return FailFileLocked(file_.errorString());
    }
    return {};
}

std::string TUpgradeRecord::Open(const std::string& logsDir, int comNumber) {
    std::lock_guard file(fileMutex_);
    const QString dir = QFile::decodeName(logsDir.c_str());
    const QString base = dir + '/' +
                         QDateTime::fromMSecsSinceEpoch(NowMs()).toString(QStringLiteral("yyyyMMdd-HHmmss")) + "-COM" +
                         QString::number(comNumber);
    file_.setFileName(base + ".log");
    path_ = QFile::encodeName(file_.fileName()).toStdString();
    if (!platform::CreatePrivateFolder(logsDir)) return FailFileLocked(QStringLiteral("cannot create the folder"));
    // Unbuffered: each write goes to the kernel at once. NewOnly: a name taken is never reused.
    constexpr auto kMode = QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered;
    for (int suffix = 2; !file_.open(kMode, kOwnerOnly); ++suffix) {
        if (!file_.exists() || suffix > kMaxNameSuffix) return FailFileLocked(file_.errorString());
        file_.setFileName(base + '-' + QString::number(suffix) + ".log");
        path_ = QFile::encodeName(file_.fileName()).toStdString();
    }
    recording_ = true;
    return {};
}

std::string TUpgradeRecord::FailFileLocked(const QString& reason) {
    recording_ = false;
    file_.close();
    return "Upgrade record not written: " + QFile::encodeName(file_.fileName()).toStdString() + ": " +
           reason.toStdString();
}

void TUpgradeRecord::Report(const std::string& failure) const {
    if (!failure.empty() && onFailure_) onFailure_(failure);
}

int TUpgradeRecord::LocalOffsetLocked(std::int64_t ms) {
    // The offset changes (summer time) only on a whole minute: it is looked up once a minute,
    // not for every line (each look-up asks the system for its time zone).
    const std::int64_t minute = ms / kMsPerMinute - (ms % kMsPerMinute < 0 ? 1 : 0);
    if (minute != offsetMinute_) {
        offsetMinute_ = minute;
        offsetSeconds_ = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
    }
    return offsetSeconds_;
}

std::string TUpgradeRecord::UtcOffsetText() const {
    const int offset = QDateTime::fromMSecsSinceEpoch(NowMs()).offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text.data();
}

std::int64_t TUpgradeRecord::NowMs() const {
    return clock_().toMSecsSinceEpoch();
}

}  // namespace session
