#pragma once

// A session: one connection to a TQL-772, shown as an MDI child window of the main window.
//
// The window owns the settings list it is given and every component of the connection. Creating
// it opens the serial link described by the list and, when the link is up, starts the upgrade.
// Closing it destroys it. Everything here runs on the GUI thread.

#include <QMdiSubWindow>
#include <memory>
#include <string>

#include "app/SettingsList.h"

class QLabel;

namespace session {

class TChildFrm : public QMdiSubWindow {
    Q_OBJECT
public:
    // Takes ownership of `settings`; the window's caption is "COM" followed by the raw COMPORT
    // text.
    TChildFrm(QWidget* owner, std::unique_ptr<app::SettingsList> settings);
    ~TChildFrm() override;

    const app::SettingsList& GetSettings() const { return *Settings; }
    const std::string& GetExeDir() const { return ExeDir; }
    const std::string& GetLinkText() const { return LinkText; }

signals:
    // An upload has ended; the main window brings its menu up to date.
    void UploadFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateComponents();
    void FormCreate();
    void FormClose();

    QLabel* StatusLab = nullptr;
    QLabel* ErrorLab = nullptr;

    std::unique_ptr<app::SettingsList> Settings;
    std::string ExeDir;
    std::string FirmwareFile;
    std::string LinkText;
};

}  // namespace session
