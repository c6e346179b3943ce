#pragma once

// TMainFrm: the main window, an MDI frame of session windows.
//
// The main window: an MDI frame holding one session window per connection.
//
// It owns its menu and its start timer; the session windows are children of its MDI area and
// are destroyed with it. Connect creates a settings list, shows the connection dialog and, on OK,
// hands the list to a new session window. Import firmware… verifies a firmware bundle and puts its
// files in the program's folder (FirmwareImport.h). All of it runs on the GUI thread.

#include <QMainWindow>
#include <QTimer>
#include <optional>
#include <string>

#include "window/ConnectionDialog.h"
#include "window/MdiTiling.h"
#include "window/SessionWindow.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace window {

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    // `settingsFileName` is where Connect loads and saves the settings; `portLister` feeds the
    // connection dialog; every new session gets `sessionPaths`.
    explicit TMainFrm(std::string settingsFileName = DefaultSettingsFileName(),
                      discovery::PortLister portLister = ListSystemPorts,
                      session::TSessionPaths sessionPaths = session::TSessionPaths::OfProgramFolder());
    ~TMainFrm() override;

    // Enables Disconnect and the window commands exactly while a session window exists.
    void UpdateMenuItems();

    // The executable's path with ".ini".
    static std::string DefaultSettingsFileName();

    QMdiArea* MdiArea() const { return mdiArea; }

    // The program is asked to end (logout, shutdown): no question is asked. Each upgrade at risk
    // stops as a Yes to its question would, every other session closes now (its unit returned
    // on the way), an open connection dialog is cancelled, and the frame closes once the stopped
    // sessions have returned their units.
    void EndOnRequest();
    // From now on every termination request of the process (platform::WatchTerminationRequests)
    // ends the program as EndOnRequest does; a repeated one waits for the same.
    void EndOnTerminationRequests();

protected:
    // Exit waits for the sessions whose upgrade would be left halfway: each asks its user, and
    // the frame closes once every one of them has stopped; a No keeps the program running.
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateMenu();
    void ConnectSignals();
    void FormCreate();
    void FormDestroy();
    void StartTimerTimer();
    // Adds a new session wholly inside the visible area, cascaded from the latest one.
    void AddSession(window::TChildFrm* child);
    std::optional<QPoint> LatestSessionPosition() const;
    // Tells every session whether others are open beside it.
    void SessionsChanged();
    // The MDI children in index order: the most recently active first.
    QList<QMdiSubWindow*> ChildrenByIndex() const;

    void MnuNewCOMClick();
    void mnuCloseClick();
    void mnuExitClick();
    void mnuCascadeClick();
    void mnuHorizontalClick();
    void mnuVerticalClick();
    void mnuMinimizeClick();
    void mnuArrangeClick();
    void TileSessions(TTileMode mode);

    const std::string settingsFileName_;
    const discovery::PortLister portLister_;
    const session::TSessionPaths sessionPaths_;
    QMdiArea* mdiArea = nullptr;
    QTimer StartTimer;
    QMetaObject::Connection ActiveFormHandler;
    bool exitRequested_ = false;  // Exit waits for sessions that are stopping

    QMenu* mnuFile = nullptr;
    QAction* MnuNewCOM = nullptr;
    QAction* mnuClose = nullptr;
    QAction* mnuExit = nullptr;
    QAction* mnuImport = nullptr;  // "Import firmware…": a bundle into the program's folder
    QMenu* mnuWindow = nullptr;
    QAction* mnuCascade = nullptr;
    QAction* mnuHorizontal = nullptr;
    QAction* mnuVertical = nullptr;
    QAction* mnuMinimize = nullptr;
    QAction* mnuArrange = nullptr;
};

}  // namespace window
