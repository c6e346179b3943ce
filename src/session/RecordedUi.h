#pragma once

// TRecordedUi: a session front end that keeps the upgrade record.
//
// Stands between the upgrade sequence and its front end: passes every call on unchanged and
// writes what the session shows and does into the session's upgrade record (status lines,
// errors, boxes and answers, the module's releases, the files' checksums, the uploads), and at
// the end the releases before and after and the outcome. The record's own failure never reaches
// the sequence.
//
// Thread rules: as SessionUi; the record it owns is also the port's line tap (any thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "session/SessionUi.h"
#include "session/UpgradeRecord.h"

namespace comms {
class TApdComPort;
}

namespace session {

class TRecordedUi final : public SessionUi {
public:
    TRecordedUi(SessionUi& ui, std::unique_ptr<TUpgradeRecord> record);

    TUpgradeRecord& Record() { return *record_; }
    // The record's header: the program's version, the computer and the user it runs for, the
    // port and the device it resolved to, the line settings and the device type.
    // `givenAs`: the device path the user named the port by, if not by its COM name.
    void Connection(const comms::TApdComPort& port, const std::string& linkText, bool deviceTypeII,
                    const std::string& givenAs = {});
    // The link could not be opened (or the upgrade not started): why.
    void NotConnected(const std::string& reason);
    // The session ends (its window closes): the releases before and after and the outcome, unless
    // the sequence's end wrote them already.
    void SessionEnded();
    // An upload has ended with the transfer's finish code: into the record, then to the front end.
    void UploadFinished(std::int32_t code, std::uint32_t blockErrors, std::int64_t bytesAcknowledged);
    // The module's release as first and as last reported; empty when it did not answer (again).
    std::string ReleaseBefore() const { return versionReplies_ > 0 ? releaseBefore_ : std::string(); }
    std::string ReleaseAfter() const { return versionReplies_ > 1 ? releaseAfter_ : std::string(); }

    void ShowStatus(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void ShowMessage(const std::string& text, std::function<void()> closed) override;
    void Confirm(const std::string& text, TAnswered answered) override;
    void ReportException(const std::string& text) override;
    void EchoByte(std::uint8_t byte) override { ui_.EchoByte(byte); }
    void SetTerminalActive(bool active) override { ui_.SetTerminalActive(active); }
    void ClearTerminal() override { ui_.ClearTerminal(); }
    void HoldKeys(bool held) override { ui_.HoldKeys(held); }
    void StartUpload(const TFirmwareFile& file) override;
    void UpdateMenuItems() override { ui_.UpdateMenuItems(); }
    void ModuleVersion(const std::string& reply) override;
    void ShowHint(const std::string& text) override;
    void ShowUnitState(const std::string& text) override;
    void ShowRecordFailure(const std::string& text) override { ui_.ShowRecordFailure(text); }
    void FilesChecked(bool checked) override;
    void FirmwareOrigin(const TFirmwareOrigin& origin) override;
    void ChecksumMismatch(const TChecksumMismatch& mismatch) override;
    // Writes the releases before and after, the outcome and the verdict at once.
    void UpgradeEnded(TUpgradeOutcome outcome, const std::string& verdict) override;

private:
    TUpgradeOutcome Outcome() const;
    // Only the first call writes.
    void WriteOutcome();

    SessionUi& ui_;
    std::unique_ptr<TUpgradeRecord> record_;
    std::string releaseBefore_;
    std::string releaseAfter_;
    std::string lastError_;
    int versionReplies_ = 0;
    std::optional<TUpgradeOutcome> outcome_;  // the sequence's own verdict, once it has ended
    std::string verdict_;
    bool ended_ = false;
};

}  // namespace session
