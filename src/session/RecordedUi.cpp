/*
 * Stands between the upgrade sequence and the real user interface: events are written to the
 * session's record and most are passed on to the wrapped interface. Along the way it remembers the
 * last error, the first and latest release the module reported, and the final verdict. From these
 * the closing lines are written once, either when the upgrade ends or when the session ends
 * without a verdict. RecordHistory.cpp parses several of these lines back, so their prefixes come
 * from RecordLines.h and their wording and order matter.
 */
#include "session/RecordedUi.h"

#include <QSysInfo>
#include <utility>

#include "comms/ComPort.h"
#include "platform/LoginName.h"
#include "session/AppTitle.h"
#include "session/FirmwareChecksums.h"
#include "session/FirmwareFiles.h"
#include "session/RecordLines.h"
#include "session/UpgradeOutcome.h"
#include "session/UpgradeSequence.h"
#include "session/VersionCheck.h"

namespace session {

TRecordedUi::TRecordedUi(SessionUi& ui, std::unique_ptr<TUpgradeRecord> record) : ui_(ui), record_(std::move(record)) {}

void TRecordedUi::Connection(const comms::TApdComPort& port, const std::string& linkText, bool deviceTypeII,
                             const std::string& givenAs) {
    const auto device = port.DevicePath();
    record_->Write(std::string(kApplicationTitle) + ", version " + kProgramVersion);
    record_->Write("Computer: " + QSysInfo::machineHostName().toStdString() + ", user: " + platform::LoginName());
    record_->Write(kRecordUtcOffset + record_->UtcOffsetText());
    // LastSessionOnPort gives up on a record after eight lines without a port, so this line has to
    // stay near the top. The brackets make "COM" and the number a std::string first; two bare
    // literals cannot be added.
    record_->Write(kRecordPort + ("COM" + std::to_string(port.ComNumber())) + kRecordPortDevice +
                   device.value_or("no device") + (givenAs.empty() ? "" : kRecordGivenAs + givenAs));
    record_->Write("Line: " + linkText);
    record_->Write(deviceTypeII ? "Device type: TQL-772 II" : "Device type: TQL-772 III");
}

void TRecordedUi::NotConnected(const std::string& reason) {
    // Kept so that SessionEnded, finding no verdict, records the outcome as failed with this
    // reason.
    lastError_ = reason;
    record_->Write("Not connected: " + reason);
}

void TRecordedUi::SessionEnded() {
    WriteOutcome();
}

void TRecordedUi::UploadFinished(std::int32_t code, std::uint32_t blockErrors, std::int64_t bytesAcknowledged) {
    ui_.UploadEnded(record_->UploadFinished(code, blockErrors, bytesAcknowledged));
}

void TRecordedUi::WriteOutcome() {
    // UpgradeEnded and SessionEnded both come here; whichever is first writes the ending and the
    // later call does nothing.
    if (std::exchange(ended_, true)) return;
    const std::string before = ReleaseBefore(), after = ReleaseAfter();
    // Once the reader meets this line it stops deriving releases from the version replies, so the
    // "Release after" line must follow it even when there is nothing to tell.
    record_->Write(kRecordReleaseBefore + (before.empty() ? kRecordReleaseNotKnown : before));
    record_->Write(kRecordReleaseAfter + (after.empty() ? kRecordReleaseNotQueried : after));
    const TUpgradeOutcome outcome = Outcome();
    record_->Write(kRecordOutcome + OutcomeRecordText(outcome, outcome == TUpgradeOutcome::Failed ? lastError_ : ""));
    if (!verdict_.empty()) record_->Write("Verdict: " + verdict_);
}

void TRecordedUi::ShowStatus(const std::string& text) {
    // The text goes in unaltered: the reader compares it whole with kClearingFlashStatus to learn
    // that the flash was cleared.
    if (!text.empty()) record_->Write(kRecordStatus + text);
    ui_.ShowStatus(text);
}

void TRecordedUi::ShowError(const std::string& text) {
    // An empty text is passed on but leaves lastError_ alone, so an error shown earlier still
    // counts in Outcome.
    if (!text.empty()) {
        lastError_ = text;
        record_->Write("Error: " + text);
    }
    ui_.ShowError(text);
}

void TRecordedUi::ShowMessage(const std::string& text, std::function<void()> closed) {
    record_->Write("Message: " + text);
    ui_.ShowMessage(text, std::move(closed));
}

void TRecordedUi::Confirm(const std::string& text, TAnswered answered) {
    record_->Write("Asked: " + text);
    // The callback holds `this`, so this object must outlive an open question. The answer is
    // recorded before the sequence acts on it.
    ui_.Confirm(
        text, TAnswered([this, answered = std::move(answered)](bool yes, const std::string& how) {
            record_->Write(std::string(yes ? "Answer: Yes" : "Answer: No") + (how.empty() ? "" : " (" + how + ")"));
            answered(yes, how);
        }));
}

void TRecordedUi::ReportException(const std::string& text) {
    // A lost link is shown in the error line and reported in a box: one event, one line.
    if (text != lastError_) record_->Write("Error: " + text);
    lastError_ = text;
    ui_.ReportException(text);
}

void TRecordedUi::StartUpload(const TFirmwareFile& file) {
    record_->UploadStarted(file.Name, file.Size(), file.Sha256);
    ui_.StartUpload(file);
}

void TRecordedUi::ModuleVersion(const std::string& reply) {
    const std::string release = ReleaseLine(reply);
    // With replies A, B and C, the release before stays A while the release after moves on to C.
    if (++versionReplies_ == 1) releaseBefore_ = release;
    releaseAfter_ = release;
    record_->Write(kRecordRelease + release);
    ui_.ModuleVersion(reply);
}

void TRecordedUi::ShowHint(const std::string& text) {
    if (!text.empty()) record_->Write("Hint: " + text);
    ui_.ShowHint(text);
}

void TRecordedUi::FilesChecked(bool checked) {
    record_->FilesChecked(checked);
    ui_.FilesChecked(checked);
}

void TRecordedUi::FirmwareOrigin(const TFirmwareOrigin& origin) {
    const auto orNone = [](const std::string& value) { return value.empty() ? std::string(kRecordNone) : value; };
    // ReadFirmware takes the fields strictly in this order and stops at the first one missing, so
    // an empty value is written as "none" rather than left out.
    record_->Write(kRecordFirmware + std::string(kRecordFirmwareSigner) + origin.SignerWord() + kRecordFirmwareRelease +
                   orNone(origin.Release) + kRecordFirmwareSha + orNone(origin.BundleSha256) + kRecordFirmwareBundle +
                   orNone(origin.BundleName));
    ui_.FirmwareOrigin(origin);
}

void TRecordedUi::ShowUnitState(const std::string& text) {
    if (!text.empty()) record_->Write("Unit: " + text);
    ui_.ShowUnitState(text);
}

void TRecordedUi::ChecksumMismatch(const TChecksumMismatch& mismatch) {
    record_->Write("Checksum of " + mismatch.File + ": expected " + mismatch.Expected + ", actual " + mismatch.Actual);
    ui_.ChecksumMismatch(mismatch);
}

void TRecordedUi::UpgradeEnded(TUpgradeOutcome outcome, const std::string& verdict) {
    outcome_ = outcome;
    verdict_ = verdict;
    // Runs after both fields are set, since WriteOutcome reads them.
    WriteOutcome();
    ui_.UpgradeEnded(outcome, verdict);
}

// Without the sequence's verdict, the session ended before its upgrade did: on the error it
// showed (the port did not open), or on none.
TUpgradeOutcome TRecordedUi::Outcome() const {
    if (outcome_) return *outcome_;
    return lastError_.empty() ? TUpgradeOutcome::EndedEarly : TUpgradeOutcome::Failed;
}

}  // namespace session
