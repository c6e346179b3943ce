// The port list over a USB serial adapter as the kernel and udev describe it: the test runs under
// umockdev-run with tests/support/ftdi-adapter.umockdev (a fake sysfs and udev database holding
// an FTDI adapter on ttyUSB0 and its /dev/serial/by-id link), so the real enumeration finds it.
// The dialog's tooltip and --list-ports must say what it is.

#include <gtest/gtest.h>

#include <QComboBox>
#include <cstdio>

#include "session/SettingsList.h"
#include "support/GuiTest.h"
#include "window/ConnectionDialog.h"

namespace {

constexpr char kByIdLink[] = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";

TEST(UsbAdapter, DialogToolTipSaysWhatTheAdapterIs) {
    testsupport::GuiApp();
    session::SettingsList settings;
    window::TCOMPropDlg dialog(nullptr, settings);
    const auto* box = dialog.findChild<QComboBox*>("deviceComboBox");
    const int index = box->findText("COM100");
    ASSERT_GE(index, 0);
    EXPECT_EQ(box->itemData(index, Qt::ToolTipRole).toString().toStdString(),
              std::string("/dev/ttyUSB0\nManufacturer: FTDI\nProduct: FT232R USB UART\nSerial number: A1B2C3\n"
                          "USB id: 0403:6001\nBy-id link: ") +
                  kByIdLink);
}

TEST(UsbAdapter, ListPortsSaysWhatTheAdapterIs) {
    std::FILE* out = ::popen(TQL772_UPGRADER " --list-ports", "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    EXPECT_EQ(::pclose(out), 0);
    EXPECT_NE(text.find(std::string("COM100  /dev/ttyUSB0  ") + kByIdLink +
                        "  USB FTDI, FT232R USB UART, serial A1B2C3, 0403:6001  free\n"),
              std::string::npos)
        << text;
}

}  // namespace
