#include "window/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QStyle>
#include <algorithm>
#include <memory>

#include "platform/ProgramFolder.h"
#include "platform/TerminationRequests.h"
#include "session/AppTitle.h"
#include "session/SettingsList.h"
#include "window/FirmwareImport.h"
#include "window/SessionWindow.h"
#include "window/UiFont.h"

namespace window {
namespace {

// Cascaded windows step by one title bar, so each one's caption stays in view.
int CascadeStep(const QMdiSubWindow& window) {
    return window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
}

}  // namespace

TMainFrm::TMainFrm(std::string settingsFileName, discovery::PortLister portLister, session::TSessionPaths sessionPaths)
    : settingsFileName_(std::move(settingsFileName)),
      portLister_(std::move(portLister)),
      sessionPaths_(std::move(sessionPaths)) {
    setObjectName("MainFrm");
    setWindowTitle(session::kApplicationTitle);
    setFont(UiFont("MS Sans Serif", 11));
    resize(820, 604);
    setMinimumSize(800, 300);
    mdiArea = new QMdiArea(this);
    mdiArea->setObjectName("MdiArea");
    setCentralWidget(mdiArea);
    CreateMenu();
    statusBar();  // where the menu items' hints appear
    StartTimer.setSingleShot(true);
    StartTimer.setInterval(10);
    ConnectSignals();
    FormCreate();
}

TMainFrm::~TMainFrm() {
    FormDestroy();
}

// Named after the executable, in the program's folder: beside the executable, or in the per-user
// folder of an installed one.
std::string TMainFrm::DefaultSettingsFileName() {
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return session::SettingsFileName(platform::ProgramFolder().path + '/' +
                                     QFile::encodeName(executable).toStdString());
}

void TMainFrm::CreateMenu() {
    const auto addItem = [this](QMenu* menu, const char* name, const QString& caption, const QString& hint) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        action->setStatusTip(hint);
        return action;
    };
    mnuFile = menuBar()->addMenu("&TQL-772");
    mnuFile->setObjectName("mnuFile");
    MnuNewCOM = addItem(mnuFile, "MnuNewCOM", "&Connect", {});
    mnuClose = addItem(mnuFile, "mnuClose", "&Disconnect", {});
    mnuClose->setEnabled(false);
    mnuImport = addItem(mnuFile, "mnuImport", "&Import firmware\u2026",
                        "Verify a signed firmware bundle and put its files in the program's folder");
    mnuFile->addSeparator()->setObjectName("N4");
    mnuExit = addItem(mnuFile, "mnuExit", "E&xit", {});

    mnuWindow = menuBar()->addMenu("&Window");
    mnuWindow->setObjectName("mnuWindow");
    mnuCascade = addItem(mnuWindow, "mnuCascade", "&Cascade", "Cascade windows");
    mnuHorizontal = addItem(mnuWindow, "mnuHorizontal", "Tile &Horizontal", "Tile windows horizontal");
    mnuVertical = addItem(mnuWindow, "mnuVertical", "Tile &Vertical", "Tile windows vertical");
    mnuMinimize = addItem(mnuWindow, "mnuMinimize", "Minimize All", "Minimize all windows");
    mnuArrange = addItem(mnuWindow, "mnuArrange", "&Arrange Icons", "Arrange iconized windows");
}

void TMainFrm::ConnectSignals() {
    connect(MnuNewCOM, &QAction::triggered, this, &TMainFrm::MnuNewCOMClick);
    connect(mnuClose, &QAction::triggered, this, &TMainFrm::mnuCloseClick);
    connect(mnuExit, &QAction::triggered, this, &TMainFrm::mnuExitClick);
    connect(mnuImport, &QAction::triggered, this, [this] { ChooseAndImportFirmware(this, sessionPaths_.ExeDir); });
    connect(mnuCascade, &QAction::triggered, this, &TMainFrm::mnuCascadeClick);
    connect(mnuHorizontal, &QAction::triggered, this, &TMainFrm::mnuHorizontalClick);
    connect(mnuVertical, &QAction::triggered, this, &TMainFrm::mnuVerticalClick);
    connect(mnuMinimize, &QAction::triggered, this, &TMainFrm::mnuMinimizeClick);
    connect(mnuArrange, &QAction::triggered, this, &TMainFrm::mnuArrangeClick);
    connect(&StartTimer, &QTimer::timeout, this, &TMainFrm::StartTimerTimer);
    // The active window changes with the keyboard focus: a session, the dialog, the frame.
    ActiveFormHandler = connect(qApp, &QApplication::focusChanged, this, [this] { UpdateMenuItems(); });
}

// Each session window is wired when it is added: its destruction and the end of its uploads
// change what the menu offers.
void TMainFrm::AddSession(window::TChildFrm* child) {
    const std::optional<QPoint> latest = LatestSessionPosition();
    mdiArea->addSubWindow(child);
    // Queued, so the count is taken once the window has left the frame's list.
    connect(
        child, &QObject::destroyed, this,
        [this] {
            UpdateMenuItems();
            SessionsChanged();
            if (exitRequested_) close();
        },
        Qt::QueuedConnection);
    connect(child, &window::TChildFrm::StopDeclined, this, [this] { exitRequested_ = false; });
    connect(child, &window::TChildFrm::UploadFinished, this, &TMainFrm::UpdateMenuItems);
    // The area's own placement may put a window partly out of sight, its status lines cut off.
    const QRect area = mdiArea->viewport()->rect();
    child->resize(area.size() * 3 / 4);
    child->move(NewWindowPosition(area, child->size(), latest, CascadeStep(*child)));
    child->show();
    SessionsChanged();
}

void TMainFrm::SessionsChanged() {
    const QList<QMdiSubWindow*> children = mdiArea->subWindowList();
    for (QMdiSubWindow* window : children) {
        if (auto* child = qobject_cast<window::TChildFrm*>(window)) child->SetSideBySide(children.size() > 1);
    }
}

// The newest session shown at its normal size: icons and maximized windows give no place to
// cascade from.
std::optional<QPoint> TMainFrm::LatestSessionPosition() const {
    const QList<QMdiSubWindow*> children = mdiArea->subWindowList(QMdiArea::CreationOrder);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (!(*it)->isMinimized() && !(*it)->isMaximized()) return (*it)->pos();
    return std::nullopt;
}

void TMainFrm::FormCreate() {
    StartTimer.start();
}

// Sessions outlive this body while the base classes take the children down; nothing of theirs
// may call back into the half-destroyed frame.
void TMainFrm::FormDestroy() {
    disconnect(ActiveFormHandler);
    for (QMdiSubWindow* child : mdiArea->subWindowList()) disconnect(child, nullptr, this, nullptr);
}

void TMainFrm::StartTimerTimer() {
    StartTimer.stop();
    MnuNewCOMClick();
}

void TMainFrm::UpdateMenuItems() {
    const bool any = !mdiArea->subWindowList().isEmpty();
    for (QAction* item : {mnuClose, mnuCascade, mnuHorizontal, mnuVertical, mnuMinimize, mnuArrange})
        item->setEnabled(any);
}

QList<QMdiSubWindow*> TMainFrm::ChildrenByIndex() const {
    QList<QMdiSubWindow*> children = mdiArea->subWindowList(QMdiArea::StackingOrder);
    std::reverse(children.begin(), children.end());
    return children;
}

void TMainFrm::MnuNewCOMClick() {
    auto settings = std::make_unique<session::SettingsList>();
    // A missing or unreadable file leaves the list empty: the dialog starts from its defaults.
    settings->LoadFromFile(settingsFileName_);
    int result = QDialog::Rejected;
    {
        TCOMPropDlg dialog(this, *settings, portLister_);
        result = dialog.exec();
    }
    if (result != QDialog::Accepted) return;  // the list goes, nothing is written
    // Not being able to keep the settings for the next start does not stop this connection.
    settings->SaveToFile(settingsFileName_);
    AddSession(new window::TChildFrm(mdiArea, std::move(settings), sessionPaths_));
    UpdateMenuItems();
}

void TMainFrm::mnuCloseClick() {
    if (auto* child = qobject_cast<window::TChildFrm*>(mdiArea->currentSubWindow())) child->close();
}

void TMainFrm::mnuExitClick() {
    close();
}

void TMainFrm::closeEvent(QCloseEvent* event) {
    bool waiting = false;
    for (QMdiSubWindow* window : mdiArea->subWindowList()) {
        auto* child = qobject_cast<window::TChildFrm*>(window);
        if (child == nullptr || !(child->Stopping() || child->UpgradeAtRisk())) continue;
        waiting = true;
        if (!child->Stopping()) child->close();  // asks its user
    }
    exitRequested_ = waiting;
    if (waiting) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TMainFrm::EndOnRequest() {
    StartTimer.stop();
    for (TCOMPropDlg* dialog : findChildren<TCOMPropDlg*>()) dialog->reject();
    for (QMdiSubWindow* window : mdiArea->subWindowList()) {
        if (auto* child = qobject_cast<window::TChildFrm*>(window)) child->EndOnRequest();
    }
    close();
}

void TMainFrm::EndOnTerminationRequests() {
    const int watch = platform::WatchTerminationRequests();
    if (watch < 0) return;
    auto* requests = new QSocketNotifier(watch, QSocketNotifier::Read, this);
    connect(requests, &QSocketNotifier::activated, this, [this, watch] {
        platform::TakeRequests(watch);
        EndOnRequest();
    });
}

// Icons stay where they are; the others are stacked from the bottom of the pile up, so the active
// window ends on top, furthest right and down.
void TMainFrm::mnuCascadeClick() {
    QList<QMdiSubWindow*> windows = mdiArea->subWindowList(QMdiArea::StackingOrder);
    windows.removeIf([](const QMdiSubWindow* child) { return child->isMinimized(); });
    if (windows.isEmpty()) return;
    for (QMdiSubWindow* child : windows) child->showNormal();
    const std::vector<QRect> rects =
        CascadeRects(static_cast<int>(windows.size()), mdiArea->viewport()->rect(), CascadeStep(*windows.first()));
    for (qsizetype i = 0; i < windows.size(); ++i) windows[i]->setGeometry(rects[static_cast<std::size_t>(i)]);
}

void TMainFrm::mnuHorizontalClick() {
    TileSessions(TTileMode::tbHorizontal);
}

void TMainFrm::mnuVerticalClick() {
    TileSessions(TTileMode::tbVertical);
}

// In the order the sessions were opened, so that the units keep their places on the screen.
void TMainFrm::TileSessions(TTileMode mode) {
    const QList<QMdiSubWindow*> children = mdiArea->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow* child : children) child->showNormal();
    const std::vector<QRect> rects = TileRects(static_cast<int>(children.size()), mdiArea->viewport()->rect(), mode);
    for (qsizetype i = 0; i < children.size(); ++i) children[i]->setGeometry(rects[static_cast<std::size_t>(i)]);
}

void TMainFrm::mnuMinimizeClick() {
    const QList<QMdiSubWindow*> children = ChildrenByIndex();
    for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->showMinimized();
}

void TMainFrm::mnuArrangeClick() {
    QList<QMdiSubWindow*> icons = ChildrenByIndex();
    icons.removeIf([](const QMdiSubWindow* child) { return !child->isMinimized(); });
    std::vector<QSize> sizes;
    for (const QMdiSubWindow* icon : icons) sizes.push_back(icon->size());
    const std::vector<QPoint> positions = IconPositions(sizes, mdiArea->viewport()->rect());
    for (qsizetype i = 0; i < icons.size(); ++i) icons[i]->move(positions[static_cast<std::size_t>(i)]);
}

}  // namespace window
