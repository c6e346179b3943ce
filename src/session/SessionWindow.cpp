#include "session/SessionWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <optional>

#include "comms/ComPort.h"
#include "session/LinkText.h"
#include "session/TerminalHooks.h"
#include "transfer/ProgressWindow.h"
#include "transfer/TransferComponent.h"

namespace session {
namespace {

constexpr int kStatusPanelHeight = 25;

std::optional<comms::TParity> ParityFromCode(int code) {
    switch (code) {
        case 0:
            return comms::TParity::pNone;
        case 1:
            return comms::TParity::pOdd;
        case 2:
            return comms::TParity::pEven;
        case 3:
            return comms::TParity::pMark;
        case 4:
            return comms::TParity::pSpace;
        default:
            return std::nullopt;
    }
}

// Settings and link texts are 8-bit text carried byte for byte.
QString FromSettingsText(const std::string& text) {
    return QString::fromLatin1(text);
}

}  // namespace

TSessionPaths TSessionPaths::OfExecutable() {
    return {QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString() + '/', {}};
}

TChildFrm::TChildFrm(QWidget* owner, std::unique_ptr<SettingsList> settings, const TSessionPaths& paths)
    : QMdiSubWindow(owner),
      ApdComPort(std::make_unique<comms::TApdComPort>(platform::SteadyClock::Instance(), paths.MsPerTick)),
      timings_(paths.Timings),
      Settings(std::move(settings)),
      ExeDir(paths.ExeDir) {
    setObjectName("ChildFrm");
    setWindowTitle("COM" + FromSettingsText(Settings->ReadValue("COMPORT")));
    CreateComponents(paths);
    ConnectSignals();
    FormCreate();
}

// A running transfer is cancelled first, as it works on the port; a sequence on its way back to
// the TQL-772's own mode sends its SUB now; then the port closes and the list goes. A failing
// step does not keep the later ones from running. The sequence, its open boxes and the transfer
// component go before the port they use.
TChildFrm::~TChildFrm() {
    CancelUploadQuietly();
    if (upgrade_) upgrade_->EndSession();
    ClosePortQuietly();
    if (recorded_) recorded_->SessionEnded();
    Settings.reset();
    qDeleteAll(findChildren<QMessageBox*>());
    upgrade_.reset();
    delete ApdProtocol;
    delete ApdProtocolStatus1;
}

void TChildFrm::CreateComponents(const TSessionPaths& paths) {
    if (!paths.PortsDir.empty()) ApdComPort->SetPortsDir(paths.PortsDir);

    auto* client = new QWidget(this);
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    // The terminal's place stays empty until the link is open.
    auto* terminalArea = new QWidget(client);
    auto* terminalLayout = new QVBoxLayout(terminalArea);
    terminalLayout->setContentsMargins(0, 0, 0, 0);
    AdTerminal = new terminal::TAdTerminal(terminalArea);
    AdTerminal->setObjectName("AdTerminal");
    AdTerminal->SetActive(false);
    AdTerminal->setVisible(false);
    AdTerminal->SetComPort(ApdComPort.get());
    terminalLayout->addWidget(AdTerminal);
    clientLayout->addWidget(terminalArea, 1);
    clientLayout->addWidget(CreateStatusPanel(client));
    setWidget(client);
    CreateTransferComponents();
}

QWidget* TChildFrm::CreateStatusPanel(QWidget* parent) {
    auto* statusPanel = new QFrame(parent);
    statusPanel->setObjectName("StatusPanel");
    statusPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    statusPanel->setFixedHeight(kStatusPanelHeight);
    StatusLab = new QLabel("-", statusPanel);
    StatusLab->setObjectName("StatusLab");
    StatusLab->setTextFormat(Qt::PlainText);
    ErrorLab = new QLabel(statusPanel);
    ErrorLab->setObjectName("ErrorLab");
    ErrorLab->setTextFormat(Qt::PlainText);
    ErrorLab->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette red = ErrorLab->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    ErrorLab->setPalette(red);
    // Both lines span the panel: the error line lies over the status line, right-aligned.
    auto* panelLayout = new QGridLayout(statusPanel);
    panelLayout->setContentsMargins(6, 0, 6, 0);
    panelLayout->addWidget(StatusLab, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    panelLayout->addWidget(ErrorLab, 0, 0);
    return statusPanel;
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
    FormClose();
    QMdiSubWindow::closeEvent(event);
}

// A closed session window is destroyed, which ends its link.
void TChildFrm::FormClose() {
    setAttribute(Qt::WA_DeleteOnClose);
}

void TChildFrm::OpenLink() {
    ErrorLab->clear();
    LinkText.clear();
    LastChar = 0;
    DeviceTypeII = ReadInt("DEVICETYPE", 1) == 0;
    StartRecord();
    // Any failure, from the settings through the open to the start of the upgrade, leaves the
    // window open without a link and says why.
    try {
        ConfigurePort();
        recorded_->Connection(*ApdComPort, LinkText, DeviceTypeII);
        ApdComPort->SetOpen(true);
        AdTerminal->SetActive(true);
        AdTerminal->setVisible(true);
        StatusLab->setText(FromSettingsText(LinkText + " [CONNECTED]"));
        ErrorLab->clear();
        StartUpgrade();
    } catch (const std::exception& error) {
        StatusLab->setText(FromSettingsText(LinkText + " [NOT CONNECTED]"));
        ErrorLab->setText(QString::fromLocal8Bit(error.what()));
        recorded_->NotConnected(error.what());
    }
}

void TChildFrm::ConfigurePort() {
    ApdComPort->SetComNumber(ReadInt("COMPORT", 1));
    ApdComPort->SetBaud(ReadInt("BAUDRATE", 9600));
    ApdComPort->SetDataBits(ReadInt("DATABITS", 8));
    const std::string rawStopBits = Settings->ReadValue("STOPBITS");
    ApdComPort->SetStopBits(StrToIntDef(rawStopBits, 1));
    // Unknown codes leave the port's setting as it is and add no word to the description.
    const int parityCode = ReadInt("PARITY", 0);
    if (const auto parity = ParityFromCode(parityCode)) ApdComPort->SetParity(*parity);
    const int flowCode = ReadInt("FLOWCONTROL", kFlowNone);
    switch (flowCode) {
        case kFlowXonXoff:
            ApdComPort->SetSWFlowOptions(comms::TSWFlowOptions::swfBoth);
            break;
        case kFlowRtsCts:
            ApdComPort->SetHWFlowOptions(ApdComPort->HWFlowOptions() | comms::hwfUseRTS | comms::hwfRequireCTS);
            break;
        case kFlowRs485:
            ApdComPort->SetRS485Mode(true);
            break;
        default:
            break;
    }
    LinkText = LinkDescription(ApdComPort->ComNumber(), ApdComPort->Baud(), ApdComPort->DataBits(), rawStopBits,
                               parityCode, flowCode);
}

void TChildFrm::ClosePortQuietly() {
    AdTerminal->SetComPort(nullptr);
    try {
        if (ApdComPort->Open()) ApdComPort->SetOpen(false);
    } catch (...) {
        // Destruction goes on whatever the port says.
    }
}

int TChildFrm::ReadInt(const char* key, int fallback) const {
    return StrToIntDef(Settings->ReadValue(key), fallback);
}

void TChildFrm::AdTTYEmulatorProcessChar(terminal::TAdTTYEmulator& sender, std::uint8_t character,
                                         std::string& replacement, terminal::TAdEmulatorCommands& /*commands*/,
                                         terminal::TAdCharSource /*source*/) {
    ApplyCharRule(sender.Buffer(), character, replacement, LastChar);
}

void TChildFrm::AdTerminalKeyPress(terminal::TAdTerminal& sender, std::uint8_t& key) {
    comms::TApdCustomComPort* port = sender.ComPort();
    if (port == nullptr) return;
    try {
        ApplyKeyRule(sender.Emulator().Buffer(), *port, key);
    } catch (const std::exception& error) {
        key = 0;  // the key is spent; the terminal must not send it on
        ReportException(error.what());
    }
}

}  // namespace session
