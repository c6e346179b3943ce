#pragma once

// TChildFrm: the session window.
//
// A session: one connection to a TQL-772, shown as an MDI child window of the main window.
//
// The window owns the settings list it is given and every component of the connection: the
// serial port, the terminal view with its TTY emulator, the status panel, the transfer
// component with its progress window, and the upgrade sequence. Creating it opens the serial
// link the list describes and, when the link is up, starts the upgrade. Closing it destroys it:
// the sequence stops, a running upload is cancelled, the port closes. While stopping would leave
// the module without working firmware, closing asks first; Yes stops the upgrade as a failed
// upload would (the TQL-772 is returned to its own mode) and the window closes after that. The
// progress window's Cancel asks the same, and Yes stops the upgrade with the window kept open.
//
// Alone in the main window, the session shows its progress window and boxes as designed. Side by
// side with other sessions, each of them names the unit it belongs to: the progress window is
// shown inside the session window, over its terminal, so that it never hides another session,
// and the boxes open over the session window with the unit's name after their titles. The hint
// line carries the running upload's progress; the end of the upgrade is a framed verdict line
// and a mark in the title bar.
//
// Thread rules: a GUI-thread object; its handlers, the terminal's hooks included, run there.

#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "session/SessionUi.h"
#include "session/SettingsList.h"
#include "session/UpgradeSession.h"
#include "terminal/TerminalView.h"

class QLabel;

namespace transfer {
class TApdProtocolStatus;
}  // namespace transfer

namespace window {

class TElidedLabel;

class TChildFrm : public QMdiSubWindow, private session::SessionUi {
    Q_OBJECT
public:
    // Takes ownership of `settings` and opens the link before returning. The caption is "COM"
    // followed by the raw COMPORT text.
    TChildFrm(QWidget* owner, std::unique_ptr<session::SettingsList> settings,
              const session::TSessionPaths& paths = session::TSessionPaths::OfProgramFolder());
    ~TChildFrm() override;

    const session::SettingsList& GetSettings() const { return *Settings; }
    const std::string& GetExeDir() const { return ExeDir; }
    const std::string& GetLinkText() const { return session_->LinkText(); }
    bool IsDeviceTypeII() const { return session_->DeviceTypeII(); }
    std::uint8_t GetLastChar() const { return LastChar; }
    // The upgrade's progress: the state that runs next (0 before the link opened).
    int UpgradeState() const { return session_->State(); }
    transfer::TApdProtocol& Protocol() const { return session_->Protocol(); }
    // Closing now asks first (see above).
    bool UpgradeAtRisk() const { return session_->UpgradeAtRisk(); }
    // The user chose to stop: the window closes once the TQL-772 is back in its own mode.
    bool Stopping() const { return stopping_; }
    // The program is asked to end (logout, shutdown): an upgrade at risk stops as a Yes to the
    // question would, without asking, and the window closes once the TQL-772 is back in its own
    // mode; any other session closes now.
    void EndOnRequest();
    // Whether other sessions are open beside this one (see above).
    void SetSideBySide(bool sideBySide);
    bool SideBySide() const { return sideBySide_; }
    // The unit's name, the caption the window was given ("COM3").
    const QString& UnitName() const { return unitName_; }

signals:
    // An upload has ended; the main window brings its menu up to date.
    void UploadFinished();
    // The user answered No to stopping the upgrade: the window stays.
    void StopDeclined();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateComponents();
    QWidget* CreateStatusPanel(QWidget* parent);
    // The line under the status panel that tells the user what to do about a failure.
    QLabel* CreateHintLine(QWidget* parent);
    // The framed line above the status panel that holds the verdict once the upgrade has ended.
    QLabel* CreateVerdictLine(QWidget* parent);
    // Where the progress window is shown while other sessions are open: over the terminal.
    QWidget* CreateProgressDock(QWidget* parent);
    // The progress window's caption, and the title of a box: the unit's name after it when
    // several sessions are open.
    QString ForThisUnit(const QString& title) const;
    // A box that does not stop the event loop: other sessions and transfers go on while it is
    // open. `done` gets the button the user pressed; it does not run when the window goes first.
    QMessageBox* OpenBox(QMessageBox::Icon icon, const QString& title, const std::string& text,
                         QMessageBox::StandardButtons buttons, std::function<void(int button)> done,
                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // The running upload in the hint line; the last status takes it away.
    void ShowProgress(std::uint16_t options);
    void ConnectSignals();
    void FormCreate();
    void FormClose();
    // Asks whether to stop an upgrade at risk (once at a time); Yes stops it, and closes the
    // window afterwards when any asker wanted it closed.
    void AskToStop(bool thenClose);
    void StopThenClose();
    // The hint line holds the remedy hint and, under it, what state the unit is in.
    void ShowHintLine();
    void OpenLink();
    void CreateTransferComponents();
    terminal::TAdTTYEmulator& AdTTYEmulator() { return AdTerminal->Emulator(); }

    void AdTTYEmulatorProcessChar(terminal::TAdTTYEmulator& sender, std::uint8_t character, std::string& replacement,
                                  terminal::TAdEmulatorCommands& commands, terminal::TAdCharSource source);
    void AdTerminalKeyPress(terminal::TAdTerminal& sender, std::uint8_t& key);

    // What the upgrade sequence shows and does through the window.
    void ShowStatus(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void ShowHint(const std::string& text) override;
    void ShowUnitState(const std::string& text) override;
    // The record cannot be written: said once, in the hint line.
    void ShowRecordFailure(const std::string& text) override;
    void ShowMessage(const std::string& text, std::function<void()> closed) override;
    void Confirm(const std::string& text, session::TAnswered answered) override;
    // An error the session does not handle itself: the application's standard error box.
    void ReportException(const std::string& text) override;
    void EchoByte(std::uint8_t byte) override;
    void SetTerminalActive(bool active) override;
    void ClearTerminal() override;
    void HoldKeys(bool held) override;
    void StartUpload(const session::TFirmwareFile& file) override;
    void UpdateMenuItems() override;
    // The verdict stays in the hint line; a window the user stopped closes now.
    void UpgradeEnded(session::TUpgradeOutcome outcome, const std::string& verdict) override;

    // The port, the transfer component and the sequence.
    std::unique_ptr<session::TUpgradeSession> session_;
    terminal::TAdTerminal* AdTerminal = nullptr;
    transfer::TApdProtocolStatus* ApdProtocolStatus1 = nullptr;
    TElidedLabel* StatusLab = nullptr;
    TElidedLabel* ErrorLab = nullptr;
    QLabel* HintLab = nullptr;
    QLabel* VerdictLab = nullptr;
    QWidget* progressDock_ = nullptr;
    QWidget* progressHost_ = nullptr;
    QLabel* progressCaption_ = nullptr;
    QString unitName_;
    bool sideBySide_ = false;
    std::string progress_;
    std::string recordFailure_;
    std::string hint_;
    std::string unitState_;
    bool stopAsked_ = false;  // the question is open
    QPointer<QMessageBox> stopQuestion_;
    bool closeAfterStop_ = false;  // ... and Yes closes the window
    bool stopping_ = false;

    std::unique_ptr<session::SettingsList> Settings;
    std::string ExeDir;
    std::uint8_t LastChar = 0;
};

}  // namespace window
