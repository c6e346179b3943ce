/*
 * Lets the user pick a serial port and a device model and turns the choice into settings strings.
 * Construction runs in a fixed order: the controls are created, the port list is filled, and only
 * then are the stored port and model looked up in those lists. OK reads the controls back, writes
 * the serial values and accepts; a port text that is too short keeps the dialog open with a red
 * field and writes nothing.
 */
#include "window/ConnectionDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "session/SettingsList.h"
#include "window/UiFont.h"

namespace window {
namespace {

constexpr int kClientWidth = 319;
constexpr int kClientHeight = 78;

struct PortEntry {
    QString name;
    QString toolTip;
};

// The device path, the description, what a USB adapter says about itself and its stable link,
// one per line.
QString ToolTipFor(const discovery::ComPortInfo* it) {
    QStringList lines{QString::fromStdString(it->devicePath)};
    const auto add = [&lines](const char* label, const std::string& text) {
        if (!text.empty()) lines << label + QString::fromStdString(text);
    };
    // A USB port whose description equals its product string would otherwise show the same text
    // twice, once bare and once after "Product: ".
    if (!it->usb || it->description != it->usb->product) add("", it->description);
    if (it->usb) {
        add("Manufacturer: ", it->usb->manufacturer);
        add("Product: ", it->usb->product);
        add("Serial number: ", it->usb->serialNumber);
        // Both ids are padded to four hex digits, so 0x403 shows as 0403.
        lines << QStringLiteral("USB id: %1:%2")
                     .arg(it->usb->vendorId, 4, 16, QLatin1Char('0'))
                     .arg(it->usb->productId, 4, 16, QLatin1Char('0'));
    }
    add("By-id link: ", it->stableLink);
    // Only the device path can be empty here, since add skips empty texts. Without that line a
    // port with no details gives an empty tool tip, which FillPortBox then leaves unset.
    lines.removeAll(QString());
    return lines.join('\n');
}

std::vector<PortEntry> SortedPortEntries(const discovery::PortLister& lister) {
    std::vector<PortEntry> entries;
    for (const discovery::ComPortInfo& port : discovery::SortedComPorts(lister)) {
        entries.push_back({QString::fromLatin1(port.name), ToolTipFor(&port)});
    }
    return entries;
}

}  // namespace

TCOMPropDlg::TCOMPropDlg(QWidget* owner, session::SettingsList& settings, const discovery::PortLister& lister)
    : QDialog(owner), Settings(settings) {
    setObjectName("COMPropDlg");
    setWindowTitle("Select COM-Port & Device Type");
    setFont(UiFont("Arial", 11));
    setFixedSize(kClientWidth, kClientHeight);
    CreateControls();
    FormCreate(lister);
}

void TCOMPropDlg::CreateControls() {
    Label15 = new QLabel("COM-Port", this);
    Label15->setObjectName("Label15");
    Label15->move(8, 16);
    Label1 = new QLabel("Device Type", this);
    Label1->setObjectName("Label1");
    Label1->move(8, 48);

    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setGeometry(228, 12, 81, 25);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(228, 43, 81, 25);

    deviceComboBox = new QComboBox(this);
    deviceComboBox->setObjectName("deviceComboBox");
    deviceComboBox->setGeometry(88, 12, 121, 22);
    deviceComboBox->setEditable(true);
    // Typed text is taken as it stands; it never becomes an entry of the list.
    deviceComboBox->setInsertPolicy(QComboBox::NoInsert);
    devTypeBox = new QComboBox(this);
    devTypeBox->setObjectName("devTypeBox");
    devTypeBox->setGeometry(88, 44, 121, 22);
    // The position in this list is what DEVICETYPE stores, 0 for the first entry and 1 for the
    // second, so reordering the entries would change the meaning of saved settings.
    devTypeBox->addItems({"TQL-772 II", "TQL-772 III"});

    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, deviceComboBox);
    setTabOrder(deviceComboBox, devTypeBox);
    // With the focus here, Enter accepts the stored choices at once.
    OKBtn->setFocus();

    connect(OKBtn, &QPushButton::clicked, this, &TCOMPropDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TCOMPropDlg::FormCreate(const discovery::PortLister& lister) {
    FillPortBox(lister);
    SelectStoredPort();
    SelectStoredDeviceType();
}

void TCOMPropDlg::FillPortBox(const discovery::PortLister& lister) {
    deviceComboBox->clear();
    for (const PortEntry& entry : SortedPortEntries(lister)) {
        deviceComboBox->addItem(entry.name);
        if (!entry.toolTip.isEmpty())
            deviceComboBox->setItemData(deviceComboBox->count() - 1, entry.toolTip, Qt::ToolTipRole);
    }
}

void TCOMPropDlg::SelectStoredPort() {
    const std::string stored = Settings.ReadValue("COMPORT");
    if (stored.empty()) {
        // With no stored port the first of the sorted ports is preselected; -1 selects nothing
        // when none were found.
        deviceComboBox->setCurrentIndex(deviceComboBox->count() > 0 ? 0 : -1);
        return;
    }
    const QString wanted = "COM" + QString::fromLatin1(stored);
    // The match covers the whole name and ignores case, so a stored 1 finds COM1 but not COM12. A
    // port that is not listed gives -1.
    deviceComboBox->setCurrentIndex(deviceComboBox->findText(wanted, Qt::MatchFixedString));
    // A stored port that is no longer listed leaves the field empty, and OK is refused until the
    // user picks or types a name.
    if (deviceComboBox->currentIndex() < 0) deviceComboBox->setEditText({});
}

void TCOMPropDlg::SelectStoredDeviceType() {
    // A missing or non-numeric value selects entry 1; a number outside the list, such as 5,
    // selects nothing.
    const int index = session::StrToIntDef(Settings.ReadValue("DEVICETYPE"), 1);
    devTypeBox->setCurrentIndex(index >= 0 && index < devTypeBox->count() ? index : -1);
}

void TCOMPropDlg::OKBtnClick() {
    // Removes the red left by an earlier refused attempt before the text is checked again.
    SetPortBoxColor(QApplication::palette(deviceComboBox).color(QPalette::Base));
    const QString port = deviceComboBox->currentText();
    if (port.size() < 2) {
        SetPortBoxColor(Qt::red);
        return;
    }
    // Only the characters 4 to 7 are read, so "COM12abc" stores 12 and a name that does not
    // start with COM still gets a number (1 when the piece is none).
    const int comNumber = session::StrToIntDef(port.mid(3, 4).toStdString(), 1);
    // Only COMPORT and DEVICETYPE depend on the controls; the other values are fixed.
    Settings.WriteValue("TYPE", "COM");
    Settings.WriteValue("COMPORT", std::to_string(comNumber));
    Settings.WriteValue("BAUDRATE", "19200");
    Settings.WriteValue("DATABITS", "8");
    Settings.WriteValue("STOPBITS", "1");
    Settings.WriteValue("PARITY", "0");
    Settings.WriteValue("FLOWCONTROL", "2");
    Settings.WriteValue("DEVICETYPE", std::to_string(devTypeBox->currentIndex()));
    accept();
}

// Works on a copy of the box's own palette, so its other colours stay as they are.
void TCOMPropDlg::SetPortBoxColor(const QColor& color) {
    QPalette palette = deviceComboBox->palette();
    palette.setColor(QPalette::Base, color);
    deviceComboBox->setPalette(palette);
}

}  // namespace window
