#pragma once

// TApdProtocolStatus, TStandardDisplay: the transfer progress window.
//
// The transfer progress window and the status display component that drives it.
//
// Of the status updates (StatusDisplay.h) the first shows the window, the last hides it
// (without a final refresh), every other one refreshes it. The window is not modal; its Cancel
// button cancels the transfer, unless the owner's cancel check keeps it running. All on the GUI
// thread.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <utility>

#include "transfer/ProgressTexts.h"
#include "transfer/StatusDisplay.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace transfer {

class TApdCustomProtocol;

// Asked when Cancel is pressed: true lets the transfer be cancelled now; false keeps it running
// (the owner may then ask its user, and cancel it later itself).
using TCancelCheck = std::function<bool()>;

// The window: six bevelled panels of labels, a progress bar and a Cancel button.
class TStandardDisplay : public QDialog {
    Q_OBJECT

public:
    explicit TStandardDisplay(QWidget* owner);

    void SetProtocol(TApdCustomProtocol* protocol) { protocol_ = protocol; }
    TApdCustomProtocol* Protocol() const { return protocol_; }
    void SetCancelCheck(TCancelCheck check) { cancelCheck_ = std::move(check); }
    // Fills every value label and the progress bar.
    void ShowTexts(const TStatusTexts& texts);
    QString ValueText(const char* labelName) const;
    int ProgressPosition() const;
    QPushButton* CancelButton() const { return psCancel_; }

    // Escape and the window manager's close both end here. The window stays up for the whole
    // upload: Cancel is the way to end it, and the last status hides it.
    void reject() override {}

private:
    void CancelClick();
    QLabel* AddValue(QWidget* panel, const char* name, const char* text, int left, int rightEdge, int y);

    TApdCustomProtocol* protocol_ = nullptr;
    TCancelCheck cancelCheck_;
    QProgressBar* meter_ = nullptr;
    QPushButton* psCancel_ = nullptr;
};

// Where the window is placed when shown.
enum class TPosition { poScreenCenter, poMainFormCenter };

// The status display with the progress window: created with the display, placed on the screen
// or over its owner's window when shown. Given a host, the window is shown inside the host as
// one of its widgets instead, and Shown tells the host when to show itself.
class TApdProtocolStatus : public TApdAbstractStatus {
    Q_OBJECT

public:
    explicit TApdProtocolStatus(QWidget* owner);
    ~TApdProtocolStatus() override;

    void UpdateDisplay(bool First, bool Last) override;
    void SetProtocol(TApdCustomProtocol* protocol) override;
    void Show();

    void SetCaption(const QString& caption);
    QString Caption() const { return caption_; }
    void SetPosition(TPosition position) { position_ = position; }
    void SetVisible(bool visible);
    // Cancel asks `check` first (see TCancelCheck).
    void SetCancelCheck(TCancelCheck check);
    TStandardDisplay* Display() const { return display_; }
    // Shows the window inside `host`, at the end of its layout; none: on its own, as designed.
    // A window on show moves there at once.
    void SetHost(QWidget* host);
    QWidget* Host() const { return host_; }

signals:
    // The window was shown (true) or hidden (false), wherever it is.
    void Shown(bool shown);

private:
    void CreateDisplay();
    void DestroyDisplay();
    void PlaceDisplay();

    QWidget* owner_;
    QPointer<QWidget> host_;
    QPointer<TStandardDisplay> display_;
    QString caption_;
    TPosition position_ = TPosition::poScreenCenter;
};

}  // namespace transfer
