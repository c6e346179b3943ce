#include "session/UpgradeRecord.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "codes/ResultCodes.h"
#include "platform/ProgramFolder.h"
#include "session/RecordLines.h"

namespace session {

namespace {

constexpr int kMaxNameSuffix = 1000;

// A record names the computer and the user: only its owner reads it, and its folder is its
// owner's alone, as the XDG base directory rules ask (one that exists is left as it is).
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

QDateTime LocalTime() {
    return QDateTime::currentDateTime();
}

}  // namespace

TUpgradeRecord::TUpgradeRecord(const std::string& logsDir, int comNumber, FailureReport onFailure, WallClock clock)
    : onFailure_(std::move(onFailure)), clock_(clock ? std::move(clock) : WallClock(LocalTime)) {
    std::string failure;
    {
        std::lock_guard lock(mutex_);
        failure = OpenLocked(logsDir, comNumber);
    }
    Report(failure);
}

TUpgradeRecord::~TUpgradeRecord() {
    std::lock_guard lock(mutex_);
    WriteLocked(transcript_.Flush());
}

template <class MakeLines>
void TUpgradeRecord::WriteLines(MakeLines makeLines) {
    std::string failure;
    {
        std::lock_guard lock(mutex_);
        failure = WriteLocked(makeLines());
    }
    Report(failure);
}

void TUpgradeRecord::Write(const std::string& text) {
    WriteLines([&] {
        std::vector<std::string> lines = transcript_.Flush();
        lines.push_back(text);
        return lines;
    });
}

void TUpgradeRecord::FilesChecked(bool checked) {
    Write(checked ? "Files checked against their checksums: yes" : "Files checked against their checksums: no");
}

void TUpgradeRecord::UploadStarted(const std::string& name, std::int64_t size, const std::string& sha256) {
    {
        std::lock_guard lock(mutex_);
        upload_ = {Now(), name, size, sha256, transcript_.FramesSent()};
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
             std::max<std::int64_t>(upload_.start.msecsTo(Now()), 0)};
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
    WriteLines([&] { return transcript_.Sent(bytes); });
}

void TUpgradeRecord::Received(std::string_view bytes) {
    WriteLines([&] { return transcript_.Received(bytes); });
}

std::string TUpgradeRecord::Path() const {
    std::lock_guard lock(mutex_);
    return QFile::encodeName(file_.fileName()).toStdString();
}

bool TUpgradeRecord::Recording() const {
    std::lock_guard lock(mutex_);
    return recording_;
}

std::string TUpgradeRecord::WriteLocked(const std::vector<std::string>& lines) {
    if (!recording_ || lines.empty()) return {};
    const std::string stamp = Now().toString(QString::fromLatin1(kRecordStampFormat)).toStdString() + ' ';
    std::string text;
    for (const std::string& line : lines) text += stamp + EscapedText(line) + '\n';
    // One write per call: the kernel gets whole lines, and a killed process leaves whole lines.
    if (file_.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        return FailLocked(file_.errorString());
    }
    return {};
}

std::string TUpgradeRecord::OpenLocked(const std::string& logsDir, int comNumber) {
    const QString dir = QFile::decodeName(logsDir.c_str());
    const QString base =
        dir + '/' + Now().toString(QStringLiteral("yyyyMMdd-HHmmss")) + "-COM" + QString::number(comNumber);
    file_.setFileName(base + ".log");
    if (!platform::CreatePrivateFolder(logsDir)) return FailLocked(QStringLiteral("cannot create the folder"));
    // Unbuffered: each write goes to the kernel at once. NewOnly: a name taken is never reused.
    constexpr auto kMode = QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered;
    for (int suffix = 2; !file_.open(kMode, kOwnerOnly); ++suffix) {
        if (!file_.exists() || suffix > kMaxNameSuffix) return FailLocked(file_.errorString());
        file_.setFileName(base + '-' + QString::number(suffix) + ".log");
    }
    recording_ = true;
    return {};
}

std::string TUpgradeRecord::FailLocked(const QString& reason) {
    recording_ = false;
    file_.close();
    return "Upgrade record not written: " + QFile::encodeName(file_.fileName()).toStdString() + ": " +
           reason.toStdString();
}

void TUpgradeRecord::Report(const std::string& failure) const {
    if (!failure.empty() && onFailure_) onFailure_(failure);
}

QDateTime TUpgradeRecord::Now() const {
    return clock_();
}

}  // namespace session
