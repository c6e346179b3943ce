// The session window's part in the upgrade: the progress window of the session's transfer
// component, and what the sequence shows and does through the window.

#include <QMessageBox>
#include <QPushButton>
#include <utility>

#include "comms/ComPort.h"
#include "session/AppTitle.h"
#include "session/UnitHints.h"
#include "transfer/ProgressLine.h"
#include "transfer/ProgressWindow.h"
#include "transfer/TransferComponent.h"
#include "transfer/TransferCore.h"
#include "window/ElidedLabel.h"
#include "window/SessionWindow.h"
#include "window/VerdictLook.h"

namespace window {

namespace {

QString FromDeviceText(const std::string& text) {
    return QString::fromLatin1(text);
}

}  // namespace

QMessageBox* TChildFrm::OpenBox(QMessageBox::Icon icon, const QString& title, const std::string& text,
                                QMessageBox::StandardButtons buttons, std::function<void(int button)> done,
                                QMessageBox::StandardButton defaultButton) {
    auto* box = new QMessageBox(icon, ForThisUnit(title), FromDeviceText(text), buttons, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (defaultButton != QMessageBox::NoButton) box->setDefaultButton(defaultButton);
    QObject::connect(box, &QMessageBox::finished, box, [done = std::move(done)](int button) {
        if (done) done(button);
    });
    box->open();
    // Alone, a box is centred on the main window as a dialog is; beside others, over its session.
    if (sideBySide_) {
        const QRect frame = box->frameGeometry();
        box->move(frame.topLeft() + mapToGlobal(rect().center()) - frame.center());
    }
    return box;
}

void TChildFrm::CreateTransferComponents() {
    ApdProtocolStatus1 = new transfer::TApdProtocolStatus(this);
    ApdProtocolStatus1->SetPosition(transfer::TPosition::poMainFormCenter);
    ApdProtocolStatus1->SetVisible(false);
    ApdProtocolStatus1->SetCaption(QStringLiteral("Transfer progress"));
    connect(ApdProtocolStatus1, &transfer::TApdProtocolStatus::Shown, this,
            [this](bool shown) { progressDock_->setVisible(shown && ApdProtocolStatus1->Host() != nullptr); });
    session_->Protocol().OnProtocolStatus = [this](transfer::TApdCustomProtocol&, std::uint16_t options) {
        ShowProgress(options);
    };

    session_->Protocol().SetStatusDisplay(ApdProtocolStatus1);
    // The Cancel button has the keyboard focus: while the module has no working firmware, one
    // Enter must not cost it its firmware, so Cancel asks as closing the window does.
    ApdProtocolStatus1->SetCancelCheck([this] {
        if (!session_->UpgradeAtRisk()) return true;
        AskToStop(false);
        return false;
    });
}

void TChildFrm::SetSideBySide(bool sideBySide) {
    if (sideBySide == sideBySide_) return;
    sideBySide_ = sideBySide;
    const QString caption = ForThisUnit(QStringLiteral("Transfer progress"));
    ApdProtocolStatus1->SetCaption(caption);
    progressCaption_->setText(caption);
    ApdProtocolStatus1->SetHost(sideBySide ? progressHost_ : nullptr);
}

void TChildFrm::ShowProgress(std::uint16_t options) {
    progress_ = (options & transfer::apLastStatus) != 0 ? std::string()
                                                        : transfer::ProgressLine(session_->Protocol().StatusFigures());
    ShowHintLine();
}

void TChildFrm::ShowStatus(const std::string& text) {
    StatusLab->setText(FromDeviceText(text));
    StatusLab->repaint();
}

void TChildFrm::ShowError(const std::string& text) {
    ErrorLab->setText(FromDeviceText(text));
}

// A warning, not an error: the upgrade goes on, so the red line stays for what stops it.
void TChildFrm::ShowRecordFailure(const std::string& text) {
    recordFailure_ = text;
    ShowHintLine();
}

void TChildFrm::ShowMessage(const std::string& text, std::function<void()> closed) {
    OpenBox(QMessageBox::NoIcon, QString::fromLatin1(session::kApplicationTitle), text, QMessageBox::Ok,
            [closed = std::move(closed)](int) { closed(); });
}

void TChildFrm::Confirm(const std::string& text, session::TAnswered answered) {
    OpenBox(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::Yes | QMessageBox::No,
            [answered = std::move(answered)](int button) { answered(button == QMessageBox::Yes); });
}

void TChildFrm::ReportException(const std::string& text) {
    OpenBox(QMessageBox::Critical, QString::fromLatin1(session::kApplicationTitle), text, QMessageBox::Ok, {});
}

void TChildFrm::EchoByte(std::uint8_t byte) {
    AdTerminal->WriteChar(byte);
}

void TChildFrm::SetTerminalActive(bool active) {
    AdTerminal->SetActive(active);
}

void TChildFrm::ClearTerminal() {
    AdTerminal->Clear();
    AdTerminal->Emulator().Buffer().SetCursorPosition(1, 1);
}

void TChildFrm::StartUpload(const session::TFirmwareFile& file) {
    session_->StartUpload(file);
}

void TChildFrm::UpdateMenuItems() {
    emit UploadFinished();
}

void TChildFrm::HoldKeys(bool held) {
    AdTerminal->SetKeysHeld(held);
}

// Enter answers No: a stray key press leaves the upgrade running.
void TChildFrm::AskToStop(bool thenClose) {
    closeAfterStop_ = closeAfterStop_ || thenClose;
    if (std::exchange(stopAsked_, true)) return;
    stopQuestion_ = OpenBox(
        QMessageBox::Warning, QString::fromLatin1(session::kApplicationTitle),
        session::StopQuestion(session_->Port().ComNumber()), QMessageBox::Yes | QMessageBox::No,
        [this](int button) {
            if (!std::exchange(stopAsked_, false)) return;  // answered otherwise meanwhile
            const bool closeAfter = std::exchange(closeAfterStop_, false);
            if (button != QMessageBox::Yes) {
                emit StopDeclined();
            } else if (closeAfter) {
                StopThenClose();
            } else {
                session_->StopUpgrade();
            }
        },
        QMessageBox::No);
}

void TChildFrm::StopThenClose() {
    stopping_ = true;
    if (!session_->StopUpgrade()) close();  // it ended meanwhile: nothing to wait for
}

// As a Yes to the question, which goes unanswered; a session not at risk closes at once, its
// unit returned on the way.
void TChildFrm::EndOnRequest() {
    if (stopping_) return;
    if (std::exchange(stopAsked_, false)) delete stopQuestion_.data();
    closeAfterStop_ = false;
    if (session_->UpgradeAtRisk()) {
        StopThenClose();
    } else {
        close();
    }
}

// The verdict takes the unit state's place, framed above the status panel, and the title bar
// tells a finished session from a running one.
void TChildFrm::UpgradeEnded(session::TUpgradeOutcome outcome, const std::string& verdict) {
    const session::TOutcomeKind kind = session::OutcomeKind(outcome);
    ShowUnitState({});
    VerdictLab->setText(VerdictMark(kind) + ' ' + QString::fromStdString(verdict));
    VerdictLab->setProperty("verdict", VerdictClass(kind));
    VerdictLab->setStyleSheet(VerdictStyleSheet(kind));
    VerdictLab->setVisible(true);
    setWindowTitle(unitName_ + QStringLiteral(" \u2013 ") + VerdictMark(kind) + ' ' +
                   QString::fromStdString(session::VerdictWord(outcome)));
    // Not from inside the sequence's own call.
    if (stopping_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

}  // namespace window
