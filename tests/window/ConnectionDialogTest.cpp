/*
 * Drives the port and device type dialog through its widgets and checks what it shows, what it
 * preselects and what it writes back. All tests but the last share a fixture: it parses settings
 * text into a list, builds the dialog on that list with a fake port lister, and reads the same
 * list again after OK or Cancel. Two table-driven suites built on the fixture cover the
 * preselection and the reading of typed port names. The last test runs the dialog over the
 * discovery code with a ports folder of its own.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <ostream>

#include "platform/SerialDeviceClassLinux.h"
#include "platform/Telephony.h"
#include "session/SettingsList.h"
#include "support/GuiTest.h"
#include "support/PortTestSupport.h"
#include "window/ConnectionDialog.h"

namespace {

using session::SettingsList;
using window::TCOMPropDlg;

// The returned lambda outlives the parameter, so it holds its own copy of the names and reports
// the same ports on every call.
discovery::PortLister Ports(std::vector<std::string> names) {
    return [names](std::vector<std::string>& list, std::vector<discovery::ComPortInfo>* details) {
        list = names;
        // With a null `details` just the names are delivered.
        if (details == nullptr) return;
        details->clear();
        for (const std::string& name : names) {
            std::optional<platform::UsbAdapter> usb;
            // COM100 alone carries adapter data and COM2 alone a description; any other name gets
            // just its path, such as /dev/for-COM1.
            if (name == "COM100") usb = platform::UsbAdapter{"FTDI", "FT232R USB UART", "A1B2C3", 0x0403, 0x6001};
            details->push_back({name, "/dev/for-" + name, name == "COM2" ? "USB adapter" : "", usb, {}});
        }
    };
}

session::SettingsList ListOf(const std::string& text) {
    session::SettingsList list;
    list.SetText(text);
    return list;
}

// `settings` is declared before `dialog`, so the dialog, which writes into that list on OK, is
// destroyed first.
class COMPropDlgTest : public ::testing::Test {
protected:
    // Qt needs an application object before the first widget is constructed.
    void SetUp() override { testsupport::GuiApp(); }

    // May be called again within a test: the list is refilled in place and the new dialog replaces
    // the old one, so widget pointers taken from the earlier dialog are dangling afterwards.
    TCOMPropDlg& Open(const std::string& settingsText, std::vector<std::string> ports) {
        settings = ListOf(settingsText);
        dialog = std::make_unique<TCOMPropDlg>(nullptr, settings, Ports(std::move(ports)));
        return *dialog;
    }
    // The lookups go by Qt object name. A renamed widget makes findChild return null, which the
    // tests dereference without a check.
    QComboBox* PortBox() const { return dialog->findChild<QComboBox*>("deviceComboBox"); }
    QComboBox* TypeBox() const { return dialog->findChild<QComboBox*>("devTypeBox"); }
    void ClickOK() const { dialog->findChild<QPushButton*>("OKBtn")->click(); }
    bool PortBoxIsRed() const { return PortBox()->palette().color(QPalette::Base) == QColor(Qt::red); }

    session::SettingsList settings;
    std::unique_ptr<TCOMPropDlg> dialog;
};

TEST_F(COMPropDlgTest, BuildsTheDesignedWindow) {
    Open("", {});
    EXPECT_EQ(dialog->windowTitle(), "Select COM-Port & Device Type");
    EXPECT_EQ(dialog->size(), QSize(319, 78));
    EXPECT_EQ(dialog->findChild<QLabel*>("Label15")->text(), "COM-Port");
    EXPECT_EQ(dialog->findChild<QLabel*>("Label15")->pos(), QPoint(8, 16));
    EXPECT_EQ(dialog->findChild<QLabel*>("Label1")->text(), "Device Type");
    EXPECT_EQ(dialog->findChild<QLabel*>("Label1")->pos(), QPoint(8, 48));
    auto* ok = dialog->findChild<QPushButton*>("OKBtn");
    auto* cancel = dialog->findChild<QPushButton*>("CancelBtn");
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(ok->geometry(), QRect(228, 12, 81, 25));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(cancel->text(), "Cancel");
    EXPECT_EQ(cancel->geometry(), QRect(228, 43, 81, 25));
    EXPECT_EQ(PortBox()->geometry(), QRect(88, 12, 121, 22));
    EXPECT_TRUE(PortBox()->isEditable());
    EXPECT_EQ(TypeBox()->geometry(), QRect(88, 44, 121, 22));
    EXPECT_FALSE(TypeBox()->isEditable());
    ASSERT_EQ(TypeBox()->count(), 2);
    EXPECT_EQ(TypeBox()->itemText(0), "TQL-772 II");
    EXPECT_EQ(TypeBox()->itemText(1), "TQL-772 III");
}

TEST_F(COMPropDlgTest, OkHasTheFocusAndTabFollowsTheDesignedOrder) {
    Open("", {"COM1"});
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // The focus widget need not be the control itself: an editable combo box has an inner line
    // edit. So the control, a widget whose focus proxy it is, and its direct child all count as a
    // match.
    const auto focusIs = [](QWidget* widget) {
        QWidget* focus = QApplication::focusWidget();
        return focus == widget || (focus != nullptr && focus->focusProxy() == widget) ||
               (focus != nullptr && focus->parentWidget() == widget);
    };
    EXPECT_TRUE(focusIs(dialog->findChild<QPushButton*>("OKBtn")));
    // Each Tab goes to whatever holds the focus now, so every step starts where the previous one
    // ended.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(focusIs(dialog->findChild<QPushButton*>("CancelBtn")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(focusIs(PortBox()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(focusIs(TypeBox()));
}

TEST_F(COMPropDlgTest, EntriesAreSortedIgnoringCaseAndShowTheirDeviceAsToolTip) {
    Open("", {"COM2", "com10", "COM1"});
    ASSERT_EQ(PortBox()->count(), 3);
    // The order is textual, not numeric: "com10" comes before "COM2" because '1' sorts before '2'
    // at the fourth character, and "COM1" comes first as the shorter prefix. The entries keep
    // their own spelling.
    EXPECT_EQ(PortBox()->itemText(0), "COM1");
    EXPECT_EQ(PortBox()->itemText(1), "com10");
    EXPECT_EQ(PortBox()->itemText(2), "COM2");
    // Path and description are joined by a line break; an empty description, as for COM1, leaves
    // no trailing break.
    EXPECT_EQ(PortBox()->itemData(2, Qt::ToolTipRole).toString(), "/dev/for-COM2\nUSB adapter");
    EXPECT_EQ(PortBox()->itemData(0, Qt::ToolTipRole).toString(), "/dev/for-COM1");
}

TEST_F(COMPropDlgTest, AUsbAdaptersToolTipSaysWhatTheAdapterIs) {
    // COM100 has no description, so the adapter's lines follow the path directly. The ids appear
    // as four hexadecimal digits with leading zeros, 0x0403 as 0403.
    Open("", {"COM100"});
    EXPECT_EQ(PortBox()->itemData(0, Qt::ToolTipRole).toString(),
              "/dev/for-COM100\nManufacturer: FTDI\nProduct: FT232R USB UART\nSerial number: A1B2C3\n"
              "USB id: 0403:6001");
}

// `portIndex` counts in the sorted list, not in the order of `ports`; -1 means that no entry is
// selected.
struct Preselection {
    std::string settings;
    std::vector<std::string> ports;
    int portIndex;
    QString portText;
    int typeIndex;
};

// GoogleTest finds this overload through the parameter's namespace and names a failing case by its
// settings text.
void PrintTo(const Preselection& p, std::ostream* os) {
    *os << '"' << p.settings << '"';
}

class PreselectionTest : public COMPropDlgTest, public ::testing::WithParamInterface<Preselection> {};

TEST_P(PreselectionTest, FollowsTheStoredPortAndDeviceType) {
    const Preselection& p = GetParam();
    Open(p.settings, p.ports);
    EXPECT_EQ(PortBox()->currentIndex(), p.portIndex);
    EXPECT_EQ(PortBox()->currentText(), p.portText);
    EXPECT_EQ(TypeBox()->currentIndex(), p.typeIndex);
}

// In the first case the ports sort to COM10, COM2, COM3, so index 0 is COM10. A stored port that
// is not listed leaves the box empty instead of falling back to the first entry. A missing or
// non-numeric DEVICETYPE selects index 1, while the number 7, beyond the two entries, selects
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreselectionTest,
    ::testing::Values(Preselection{"", {"COM3", "COM10", "COM2"}, 0, "COM10", 1},  // first in sorted order
                      Preselection{"", {}, -1, "", 1},                             // nothing to select
                      Preselection{"comport=5\nDEVICETYPE=0", {"COM1", "COM5"}, 1, "COM5", 0},
                      Preselection{"COMPORT=5", {"com5"}, 0, "com5", 1},        // ignoring case
                      Preselection{"COMPORT=12", {"COM1", "COM2"}, -1, "", 1},  // gone
                      Preselection{"COMPORT= 3", {"COM3"}, -1, "", 1},          // "COM 3" is no entry
                      Preselection{"COMPORT=1\nDEVICETYPE=7", {"COM1"}, 0, "COM1", -1},
                      Preselection{"DEVICETYPE=x", {"COM1"}, 0, "COM1", 1}));

struct PortText {
    QString typed;
    std::string comPort;
};

void PrintTo(const PortText& p, std::ostream* os) {
    *os << '"' << p.typed.toStdString() << '"';
}

class PortTextTest : public COMPropDlgTest, public ::testing::WithParamInterface<PortText> {};

// The first three characters are skipped whatever they are, and at most four after them are read
// as a number: "COM12345678" gives 1234, "XYZ42" gives 42 and "COM007" loses its zeros. If nothing
// is left, as with "CO", or the rest is no number, as with "X9", the result is 1.
TEST_P(PortTextTest, OkWritesTheNumberInCharactersFourToSeven) {
    Open("", {"COM1"});
    // The list offers just COM1, so these cases also show that OK accepts a name that is not an
    // entry.
    PortBox()->setEditText(GetParam().typed);
    ClickOK();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(settings.ReadValue("COMPORT"), GetParam().comPort);
    EXPECT_FALSE(PortBoxIsRed());
}

INSTANTIATE_TEST_SUITE_P(Cases, PortTextTest,
                         ::testing::Values(PortText{"COM5", "5"}, PortText{"COM12", "12"}, PortText{"COMX9", "1"},
                                           PortText{"CO", "1"}, PortText{"COM12345678", "1234"},
                                           PortText{"COM007", "7"}, PortText{"LPT1", "1"}, PortText{"XYZ42", "42"},
                                           PortText{"COM-3", "-3"}));

TEST_F(COMPropDlgTest, OkWritesTheEightKeysInOrderAfterLinesItDoesNotKnow) {
    Open("[x]\nOTHER=1\nBAUDRATE=115200", {"COM3"});
    ClickOK();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The old BAUDRATE value is overwritten and no second line for the key appears. COMPORT=3 and
    // DEVICETYPE=1 come from the preselection, as the loaded text has neither key.
    EXPECT_EQ(settings.Lines(),
              (std::vector<std::string>{"[x]", "OTHER=1", "BAUDRATE=19200", "TYPE=COM", "COMPORT=3", "DATABITS=8",
                                        "STOPBITS=1", "PARITY=0", "FLOWCONTROL=2", "DEVICETYPE=1"}));
}

TEST_F(COMPropDlgTest, StoredPortThatIsGoneTurnsTheBoxRedUntilAPortIsChosen) {
    Open("COMPORT=12\nDEVICETYPE=7", {"COM1", "COM2"});
    // Taken before OK, so that the refused click can be shown to change no line.
    const auto loaded = settings.Lines();
    ClickOK();
    EXPECT_TRUE(PortBoxIsRed());
    EXPECT_TRUE(dialog->result() != QDialog::Accepted);
    EXPECT_EQ(settings.Lines(), loaded);

    // Index 1 is COM2. The device type was never touched: the stored 7 matched no entry, and the
    // resulting index -1 is written as it stands.
    PortBox()->setCurrentIndex(1);
    ClickOK();
    EXPECT_FALSE(PortBoxIsRed());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(settings.ReadValue("COMPORT"), "2");
    EXPECT_EQ(settings.ReadValue("DEVICETYPE"), "-1");
}

// Marks the lower limit: one character is refused, while the two of "CO" in the table above are
// accepted.
TEST_F(COMPropDlgTest, SingleCharacterIsRejected) {
    Open("", {});
    PortBox()->setEditText("C");
    ClickOK();
    EXPECT_TRUE(PortBoxIsRed());
    EXPECT_TRUE(settings.Lines().empty());
}

TEST_F(COMPropDlgTest, EnterInThePortBoxPressesOk) {
    Open("", {"COM1"});
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    PortBox()->setFocus();
    // Removes the preselected "COM1", so that the keys typed next make up the whole text.
    PortBox()->setEditText("");
    QTest::keyClicks(PortBox()->lineEdit(), "COM5");
    QTest::keyClick(PortBox()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(settings.ReadValue("COMPORT"), "5");
    EXPECT_EQ(PortBox()->count(), 1);  // typed text never becomes an entry
}

TEST_F(COMPropDlgTest, EscapeAndCancelLeaveTheListAsLoaded) {
    const std::string loaded = "comport=5\nDEVICETYPE=0\nX=y";
    for (const bool escape : {false, true}) {
        Open(loaded, {"COM1", "COM5"});
        // Both boxes are moved away from the loaded COM5 and type 0; otherwise a dialog that wrote
        // its choices despite being cancelled could go unnoticed.
        PortBox()->setCurrentIndex(0);
        TypeBox()->setCurrentIndex(1);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        if (escape)
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        else
            dialog->findChild<QPushButton*>("CancelBtn")->click();
        EXPECT_EQ(dialog->result(), QDialog::Rejected) << "escape " << escape;
        EXPECT_EQ(settings.Lines(), ListOf(loaded).Lines()) << "escape " << escape;
    }
}

}  // namespace

namespace {

// The dialog over the real discovery: two port links in a ports folder, one to a
// pseudo-terminal, one to /dev/null; no kernel devices.
TEST(COMPropDlgDiscovery, ListsPortLinksWithTheirDevicesAsToolTips) {
    testsupport::GuiApp();
    testsupport::PtyPair pty;  // its ports folder holds COM7 -> the pseudo-terminal
    pty.Link(12, "/dev/null");
    // Scans the folder anew on each call. It captures `pty` by reference, which works because
    // `pty` is declared before the dialog and so outlives it.
    const discovery::PortLister lister = [&](std::vector<std::string>& list,
                                             std::vector<discovery::ComPortInfo>* details) {
        // The empty kernel device list keeps the serial ports of the machine running the test out
        // of the result.
        platform::LinuxSerialDeviceClass ports(pty.PortsDir(),
                                               [] { return std::vector<platform::KernelSerialDevice>{}; });
        const auto telephony = platform::MakeSystemTelephony();
        discovery::ListComPorts(list, details, ports, *telephony);
    };
    session::SettingsList settings;
    TCOMPropDlg dialog(nullptr, settings, lister);
    const auto* box = dialog.findChild<QComboBox*>("deviceComboBox");
    ASSERT_EQ(box->count(), 2);
    // Textual order again: '1' sorts before '7', so COM12 precedes COM7.
    EXPECT_EQ(box->itemText(0), "COM12");
    EXPECT_EQ(box->itemText(1), "COM7");
    EXPECT_TRUE(box->itemData(0, Qt::ToolTipRole).toString().startsWith("/dev/null"));
    EXPECT_TRUE(box->itemData(1, Qt::ToolTipRole).toString().startsWith(QString::fromStdString(pty.SlavePath())));
}

}  // namespace
