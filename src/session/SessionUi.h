#pragma once

// SessionUi: what the upgrade sequence asks of its front end.
//
// What the upgrade sequence needs from its session window. The window implements it with its
// labels, terminal, message boxes and transfer component; tests implement it with a recorder.
//
// Thread rules: every call comes from the sequence on the thread that owns it (the GUI thread),
// and the callbacks handed to ShowMessage and Confirm must run on that thread too.

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

#include "session/UpgradeOutcome.h"

namespace session {

struct TChecksumMismatch;
struct TFirmwareOrigin;
struct TFirmwareFile;

class TAnswered;

// One upload as the upgrade record describes it when it has ended.
struct TUploadSummary {
    std::string File;  // the file's name
    std::int64_t Size = 0;
    std::string Sha256;  // or why it could not be read
    std::size_t Blocks = 0;
    std::uint32_t BlockErrors = 0;
    std::int64_t BytesArrived = 0;  // of the file's bytes, as the receiver acknowledged them
    std::int64_t Ms = 0;
    std::int64_t BytesPerSecond = 0;
    std::int32_t FinishCode = 0;
};

// A receiver of the answer that needs Yes or No only, as the upgrade sequence's is (TAnswered
// itself is none, so that its copies stay plain copies).
template <class F>
concept YesNoReceiver = std::invocable<F&, bool> && !std::same_as<std::remove_cvref_t<F>, TAnswered>;

// Takes the answer to a confirmation: Yes or No and, when no person gave it there and then, how
// it was given ("--yes"), which the upgrade record puts beside the answer.
class TAnswered {
public:
    using Callback = std::function<void(bool yes, const std::string& how)>;

    explicit TAnswered(Callback callback) : callback_(std::move(callback)) {}
    template <YesNoReceiver F>
    TAnswered(F answered)
        : callback_([answered = std::move(answered)](bool yes, const std::string&) mutable { answered(yes); }) {}

    void operator()(bool yes, const std::string& how = {}) const { callback_(yes, how); }

private:
    Callback callback_;
};

class SessionUi {
public:
    virtual ~SessionUi() = default;

    // The status line, repainted at once.
    virtual void ShowStatus(const std::string& text) = 0;
    // The red error line; empty text clears it.
    virtual void ShowError(const std::string& text) = 0;
    // What the user can do about a failure or a risk, in plain words, shown apart from the error
    // line; empty text clears it.
    virtual void ShowHint(const std::string& /*text*/) {}
    // What state the unit is in, in plain words: the facts while the confirmation is open, that
    // it is being returned to its own mode. Shown where the hints are; empty text clears it.
    virtual void ShowUnitState(const std::string& /*text*/) {}
    // The session's upgrade record cannot be written (once per session); the upgrade goes on.
    virtual void ShowRecordFailure(const std::string& /*text*/) {}
    // A message box with an OK button. `closed` runs once the user has closed it; it never runs
    // when the window goes away first.
    virtual void ShowMessage(const std::string& text, std::function<void()> closed) = 0;
    // The confirmation box "Confirm" with Yes and No; `answered` gets true for Yes, and how the
    // answer was given when the front end gave it by itself.
    virtual void Confirm(const std::string& text, TAnswered answered) = 0;
    // An unexpected error inside a state (the link has gone, the transfer could not start):
    // reported like any error the application does not handle itself.
    virtual void ReportException(const std::string& text) = 0;

    // A byte the command exchange received: shown in the terminal at once.
    virtual void EchoByte(std::uint8_t byte) = 0;
    virtual void SetTerminalActive(bool active) = 0;
    // Clears the terminal and puts its cursor at column 1, row 1.
    virtual void ClearTerminal() = 0;
    // While held, keys typed into the terminal wait; released, they go to the line in order.
    // Held during the pause before SUB, so that nothing typed reaches the module before it.
    virtual void HoldKeys(bool /*held*/) {}

    // Sends one file with the transfer component: the bytes read and checked before the
    // question, not what its path holds now. Its end arrives later through the sequence's
    // ApdProtocolProtocolFinish. May raise when the transfer cannot start.
    virtual void StartUpload(const TFirmwareFile& file) = 0;
    // The main window's menu follows the sessions.
    virtual void UpdateMenuItems() = 0;
    // The sequence has ended: the TQL-772 was returned to its own mode, or the sequence stopped
    // on an error it reported, or the session was stopped. `verdict` says in plain words what
    // state the unit is left in. Called once; nothing of the sequence runs afterwards. The
    // outcome is one the sequence decides: up to date, upgraded, declined, failed or stopped.
    virtual void UpgradeEnded(TUpgradeOutcome /*outcome*/, const std::string& /*verdict*/) {}

    // The module's answer to the version query, as the sequence received it. Only a front end
    // that keeps a record of the upgrade needs it.
    virtual void ModuleVersion(const std::string& /*reply*/) {}
    // The files to be sent were read and passed the check against their SHA256SUMS list
    // (`checked`), or there is no list and they were taken as they are.
    virtual void FilesChecked(bool /*checked*/) {}
    // Where the files to be sent come from: the signer or none, the bundle they were imported
    // from and its release. Comes after FilesChecked.
    virtual void FirmwareOrigin(const TFirmwareOrigin& /*origin*/) {}
    // A file to be sent does not match its SHA256SUMS list: both digests, before the error that
    // says so. Only a front end that keeps a record of the upgrade needs them.
    virtual void ChecksumMismatch(const TChecksumMismatch& /*mismatch*/) {}
    // An upload has ended, as the record put it down; comes before the sequence hears of the end.
    virtual void UploadEnded(const TUploadSummary& /*upload*/) {}
};

}  // namespace session
