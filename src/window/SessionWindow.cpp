#include "window/SessionWindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "comms/ComPort.h"
#include "session/TerminalHooks.h"
#include "transfer/ProgressWindow.h"
#include "transfer/TransferComponent.h"
#include "window/ElidedLabel.h"

namespace window {
namespace {

constexpr int kStatusPanelHeight = 25;
constexpr int kStatusLinesGap = 12;

// As tall as the progress window under its caption, with room for a horizontal scroll bar, so
// that a session window narrower than the progress window scrolls it sideways only.
class TProgressDock : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        return widget()->sizeHint() + QSize(frame, frame + horizontalScrollBar()->sizeHint().height());
    }
};

// Settings and link texts are 8-bit text carried byte for byte.
QString FromSettingsText(const std::string& text) {
    return QString::fromLatin1(text);
}

}  // namespace

TChildFrm::TChildFrm(QWidget* owner, std::unique_ptr<session::SettingsList> settings,
                     const session::TSessionPaths& paths)
    : QMdiSubWindow(owner),
      session_(std::make_unique<session::TUpgradeSession>(static_cast<session::SessionUi&>(*this), paths)),
      Settings(std::move(settings)),
      ExeDir(paths.ExeDir) {
    setObjectName("ChildFrm");
    unitName_ = "COM" + FromSettingsText(Settings->ReadValue("COMPORT"));
    setWindowTitle(unitName_);
    CreateComponents();
    ConnectSignals();
    FormCreate();
}

// The session ends (upload cancelled, SUB sent if the return is pending, port closed), then the
// list goes. The open boxes go before the sequence their answers would reach.
TChildFrm::~TChildFrm() {
    AdTerminal->SetComPort(nullptr);
    session_->End();
    Settings.reset();
    qDeleteAll(findChildren<QMessageBox*>());
    session_.reset();
    delete ApdProtocolStatus1;
}

void TChildFrm::CreateComponents() {
    auto* client = new QWidget(this);
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    // The terminal's place stays empty until the link is open. The progress dock lies over it.
    auto* terminalArea = new QWidget(client);
    auto* terminalLayout = new QGridLayout(terminalArea);
    terminalLayout->setContentsMargins(0, 0, 0, 0);
    AdTerminal = new terminal::TAdTerminal(terminalArea);
    AdTerminal->setObjectName("AdTerminal");
    AdTerminal->SetActive(false);
    AdTerminal->setVisible(false);
    AdTerminal->SetComPort(&session_->Port());
    terminalLayout->addWidget(AdTerminal, 0, 0);
    terminalLayout->addWidget(CreateProgressDock(terminalArea), 0, 0, Qt::AlignTop | Qt::AlignHCenter);
    clientLayout->addWidget(terminalArea, 1);
    clientLayout->addWidget(CreateVerdictLine(client));
    clientLayout->addWidget(CreateStatusPanel(client));
    clientLayout->addWidget(CreateHintLine(client));
    setWidget(client);
    CreateTransferComponents();
}

QWidget* TChildFrm::CreateStatusPanel(QWidget* parent) {
    auto* statusPanel = new QFrame(parent);
    statusPanel->setObjectName("StatusPanel");
    statusPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    statusPanel->setFixedHeight(kStatusPanelHeight);
    StatusLab = new TElidedLabel("-", statusPanel);
    StatusLab->setObjectName("StatusLab");
    StatusLab->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ErrorLab = new TElidedLabel({}, statusPanel);
    ErrorLab->setObjectName("ErrorLab");
    ErrorLab->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette red = ErrorLab->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    ErrorLab->setPalette(red);
    // The status line on the left, the error line on the right, side by side so that they never
    // overlap. The error line says what went wrong: it keeps its whole text while that fits the
    // panel, and the status line gets the rest. An ignored width hint makes the status line give
    // way first; it alone stretches. Both elide what does not fit, and follow every change of
    // either text, since a label's new text asks the layout again. The gap between them is the
    // error line's own margin, so an empty error line leaves the status line the whole panel.
    StatusLab->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ErrorLab->setContentsMargins(kStatusLinesGap, 0, 0, 0);
    auto* panelLayout = new QHBoxLayout(statusPanel);
    panelLayout->setContentsMargins(6, 0, 6, 0);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(StatusLab, 1);
    panelLayout->addWidget(ErrorLab);
    return statusPanel;
}

// Under the panel, so that the panel and its two lines keep their own look. Hidden while empty;
// selectable, so that a command it names can be copied.
QLabel* TChildFrm::CreateHintLine(QWidget* parent) {
    HintLab = new QLabel(parent);
    HintLab->setObjectName("HintLab");
    HintLab->setTextFormat(Qt::PlainText);
    HintLab->setWordWrap(true);
    HintLab->setTextInteractionFlags(Qt::TextSelectableByMouse);
    HintLab->setContentsMargins(6, 3, 6, 3);
    HintLab->setVisible(false);
    return HintLab;
}

// Hidden until the verdict comes; selectable, as the hint line is.
QLabel* TChildFrm::CreateVerdictLine(QWidget* parent) {
    VerdictLab = new QLabel(parent);
    VerdictLab->setObjectName("VerdictLab");
    VerdictLab->setTextFormat(Qt::PlainText);
    VerdictLab->setWordWrap(true);
    VerdictLab->setTextInteractionFlags(Qt::TextSelectableByMouse);
    VerdictLab->setVisible(false);
    return VerdictLab;
}

// Sized to the progress window under its caption while there is room, and scrolled when the
// session window is smaller; shown only while the progress window is shown in it. Scrolled
// sideways, it shows the middle, where the captions of the left panels and the figures of the
// right ones both are.
QWidget* TChildFrm::CreateProgressDock(QWidget* parent) {
    auto* dock = new TProgressDock(parent);
    dock->setObjectName("ProgressDock");
    dock->setWidgetResizable(true);
    QScrollBar* sideways = dock->horizontalScrollBar();
    connect(sideways, &QScrollBar::rangeChanged, sideways,
            [sideways](int min, int max) { sideways->setValue((min + max) / 2); });
    progressHost_ = new QWidget(dock);
    auto* hostLayout = new QVBoxLayout(progressHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);
    hostLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // The caption a window of its own would have in its title bar; centred, as a title bar
    // has it, so that it shows whole when the dock shows the middle.
    progressCaption_ = new QLabel(progressHost_);
    progressCaption_->setObjectName("ProgressCaption");
    progressCaption_->setTextFormat(Qt::PlainText);
    progressCaption_->setAlignment(Qt::AlignCenter);
    progressCaption_->setContentsMargins(6, 3, 6, 3);
    progressCaption_->setAutoFillBackground(true);
    progressCaption_->setBackgroundRole(QPalette::Highlight);
    progressCaption_->setForegroundRole(QPalette::HighlightedText);
    QFont bold = progressCaption_->font();
    bold.setBold(true);
    progressCaption_->setFont(bold);
    hostLayout->addWidget(progressCaption_);
    dock->setWidget(progressHost_);
    dock->setVisible(false);
    progressDock_ = dock;
    return dock;
}

QString TChildFrm::ForThisUnit(const QString& title) const {
    return sideBySide_ ? title + QStringLiteral(" \u2013 ") + unitName_ : title;
}

void TChildFrm::ShowHint(const std::string& text) {
    hint_ = text;
    ShowHintLine();
}

void TChildFrm::ShowUnitState(const std::string& text) {
    unitState_ = text;
    ShowHintLine();
}

// The record's failure stays to the end of the session, below what the session says and the
// running upload's progress.
void TChildFrm::ShowHintLine() {
    std::string text;
    for (const std::string* part : {&hint_, &unitState_, &progress_, &recordFailure_}) {
        if (!part->empty()) text += (text.empty() ? "" : "\n") + *part;
    }
    HintLab->setText(QString::fromStdString(text));
    HintLab->setVisible(!text.empty());
}

void TChildFrm::ConnectSignals() {
    AdTTYEmulator().OnProcessChar = [this](terminal::TAdTTYEmulator& sender, std::uint8_t character,
                                           std::string& replacement, terminal::TAdEmulatorCommands& commands,
                                           terminal::TAdCharSource source) {
        AdTTYEmulatorProcessChar(sender, character, replacement, commands, source);
    };
    AdTerminal->OnKeyPress = [this](terminal::TAdTerminal& sender, std::uint8_t& key) {
        AdTerminalKeyPress(sender, key);
    };
}

void TChildFrm::FormCreate() {
    OpenLink();
}

void TChildFrm::closeEvent(QCloseEvent* event) {
    if (!stopping_ && session_->UpgradeAtRisk()) {
        event->ignore();
        AskToStop(true);
        return;
    }
    FormClose();
    QMdiSubWindow::closeEvent(event);
}

// A closed session window is destroyed, which ends its link.
void TChildFrm::FormClose() {
    setAttribute(Qt::WA_DeleteOnClose);
}

void TChildFrm::OpenLink() {
    ErrorLab->clear();
    ShowHint({});
    ShowUnitState({});
    LastChar = 0;
    // Any failure, from the settings through the open to the start of the upgrade, leaves the
    // window open without a link and says why.
    try {
        session_->OpenLink(*Settings);
        AdTerminal->SetActive(true);
        AdTerminal->setVisible(true);
        StatusLab->setText(FromSettingsText(session_->LinkText() + " [CONNECTED]"));
        ErrorLab->clear();
        session_->StartUpgrade();
    } catch (const std::exception& error) {
        StatusLab->setText(FromSettingsText(session_->LinkText() + " [NOT CONNECTED]"));
        ErrorLab->setText(QString::fromLocal8Bit(error.what()));
        session_->ShowOpenFailureHint(session::THintFront::Window);
    }
}

void TChildFrm::AdTTYEmulatorProcessChar(terminal::TAdTTYEmulator& sender, std::uint8_t character,
                                         std::string& replacement, terminal::TAdEmulatorCommands& /*commands*/,
                                         terminal::TAdCharSource /*source*/) {
    session::ApplyCharRule(sender.Buffer(), character, replacement, LastChar);
}

void TChildFrm::AdTerminalKeyPress(terminal::TAdTerminal& sender, std::uint8_t& key) {
    comms::TApdCustomComPort* port = sender.ComPort();
    if (port == nullptr) return;
    try {
        session::ApplyKeyRule(sender.Emulator().Buffer(), *port, key);
    } catch (const std::exception& error) {
        key = 0;  // the key is spent; the terminal must not send it on
        ReportException(error.what());
    }
}

}  // namespace window
