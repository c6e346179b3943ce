#pragma once

// TCOMPropDlg: the connection dialog (port and device type).
//
// The connection dialog: which serial port the TQL-772 hangs on and which model it is.
//
// It borrows the settings list while it exists: it reads COMPORT and DEVICETYPE when it is
// created and, when accepted, writes the complete set of serial settings. It never frees the list
// and never touches the settings file. Cancel, Escape and the close box write nothing.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "discovery/PortDiscovery.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace session {
class SettingsList;
}

namespace window {

// Fills the list with port names (and, optionally, one detail entry per name).

// The ports the system offers (the port discovery).
inline void ListSystemPorts(std::vector<std::string>& list, std::vector<discovery::ComPortInfo>* details) {
    discovery::ListComPorts(list, details);
}

class TCOMPropDlg : public QDialog {
    Q_OBJECT
public:
    // Builds the window and fills it from `lister` and `settings` before returning, so the port
    // discovery is over by the time the caller shows the dialog.
    TCOMPropDlg(QWidget* owner, session::SettingsList& settings, const discovery::PortLister& lister = ListSystemPorts);

private:
    void CreateControls();
    void FormCreate(const discovery::PortLister& lister);
    void FillPortBox(const discovery::PortLister& lister);
    void SelectStoredPort();
    void SelectStoredDeviceType();
    void OKBtnClick();
    void SetPortBoxColor(const QColor& color);

    session::SettingsList& Settings;
    QLabel* Label15 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QComboBox* deviceComboBox = nullptr;
    QComboBox* devTypeBox = nullptr;
};

}  // namespace window
