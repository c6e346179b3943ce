/*
 * Builds an MDI session window around the settings list it is handed, with an empty client area
 * above a status panel. The list must be in place before the constructor body runs, because the
 * caption is read from it. The two labels are kept as plain pointers, since Qt's parent chain
 * deletes them with the window.
 */
#include "session/ChildFrm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace session {
namespace {

constexpr int kStatusPanelHeight = 25;

}  // namespace

TChildFrm::TChildFrm(QWidget* owner, std::unique_ptr<app::SettingsList> settings)
    : QMdiSubWindow(owner), Settings(std::move(settings)) {
    setObjectName("ChildFrm");
    // Reads the member, because the move in the initializer has emptied the parameter; a COMPORT
    // text of 3 gives the caption COM3.
    setWindowTitle("COM" + QString::fromLatin1(Settings->ReadValue("COMPORT")));
    // Kept in the file system's own encoding and with a closing slash, so a file name can be
    // appended directly.
    ExeDir = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString() + '/';
    CreateComponents();
    FormCreate();
}

TChildFrm::~TChildFrm() = default;

void TChildFrm::CreateComponents() {
    auto* client = new QWidget(this);
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    // The stretch takes the spare height and so holds the fixed-height panel at the bottom edge.
    clientLayout->addStretch(1);

    auto* statusPanel = new QFrame(client);
    statusPanel->setObjectName("StatusPanel");
    statusPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    statusPanel->setFixedHeight(kStatusPanelHeight);
    StatusLab = new QLabel("-", statusPanel);
    StatusLab->setObjectName("StatusLab");
    ErrorLab = new QLabel(statusPanel);
    ErrorLab->setObjectName("ErrorLab");
    ErrorLab->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette red = ErrorLab->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    ErrorLab->setPalette(red);
    // Both lines share the panel's width: the error line lies over the status line, right-aligned.
    auto* panelLayout = new QGridLayout(statusPanel);
    panelLayout->setContentsMargins(6, 0, 6, 0);
    panelLayout->addWidget(StatusLab, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    panelLayout->addWidget(ErrorLab, 0, 0);
    clientLayout->addWidget(statusPanel);
    setWidget(client);
}

void TChildFrm::FormCreate() {}

void TChildFrm::closeEvent(QCloseEvent* event) {
    // Comes before the base handler, so the delete-on-close attribute is already set when the
    // close is carried out.
    FormClose();
    QMdiSubWindow::closeEvent(event);
}

// A closed session window is destroyed, which ends its link.
void TChildFrm::FormClose() { setAttribute(Qt::WA_DeleteOnClose); }

}  // namespace session
