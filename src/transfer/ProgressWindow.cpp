/*
 * Builds the progress window with fixed pixel positions and drives it from the transfer's status
 * updates. TApdProtocolStatus receives each update, fetches the figures from the bound component,
 * has UpdateValues turn them into texts and hands these to TStandardDisplay, which finds its
 * labels by object name. Cancel goes the other way, from the button through the optional check to
 * the component. The window's Qt parent, owner or host, may delete it first, so it is held in a
 * QPointer and tested for null before use.
 */
#include "transfer/ProgressWindow.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "transfer/TransferComponent.h"

namespace transfer {

namespace {

constexpr int kRowHeight = 15;
// A dialog frame with a title and no border icons: Cancel is the only control.
constexpr Qt::WindowFlags kOwnWindow = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
constexpr int kCaptionGap = 3;

// One caption and value pair. The y is relative to the panel, valueName becomes the label's object
// name, and the placeholder stands until ShowTexts first runs.
struct Row {
    const char* caption;
    int y;
    const char* valueName;
    const char* placeholder;
};

QFrame* AddPanel(QWidget* parent, const QRect& rect) {
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(rect);
    return panel;
}

QLabel* AddCaption(QWidget* panel, const char* text, int x, int y) {
    auto* label = new QLabel(QString::fromLatin1(text), panel);
    label->setTextFormat(Qt::PlainText);
    label->move(x, y);
    // The width comes from the text itself, since the constructor starts the value just after the
    // caption.
    label->resize(label->sizeHint().width(), kRowHeight);
    return label;
}

}  // namespace

TStandardDisplay::TStandardDisplay(QWidget* owner) : QDialog(owner, kOwnWindow) {
    setWindowTitle(QStringLiteral("Protocol Status"));
    setFixedSize(468, 319);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    // Must come before the captions are made: they are measured in this font, inherited from the
    // dialog, and are not resized later.
    setFont(font);

    struct PanelDef {
        QRect rect;
        // Where the values end, in the panel's own coordinates; they are aligned to the right
        // against it.
        int rightEdge;
        std::array<Row, 6> rows;
        // The rows in use. A panel with 3 rows leaves the other array entries with null pointers,
        // which must not reach AddCaption.
        int rowCount;
    };
    const PanelDef panels[] = {
        {{8, 8, 217, 113},
         209,
         {{{"Protocol:", 8, "psProtocol", "NoProtocol"},
           {"Block check:", 24, "psBlockCheck", "NoBlockCheck"},
           {"File name:", 40, "psFileName", "NoName"},
           {"File size:", 57, "psFileSize", "999,999,999,999"},
           {"Block size:", 73, "psBlockSize", "1024"},
           {"Total Blocks:", 89, "psTotalBlocks", "999,999,999,999"}}},
         6},
        {{240, 8, 217, 113},
         208,
         {{{"Bytes transferred:", 8, "psBytesTransferred", "999,999,999,999"},
           {"Bytes remaining:", 24, "psBytesRemaining", "999,999,999,999"},
           {"Blocks transferred:", 40, "psBlocksTransferred", "999,999,999,999"},
           {"Blocks remaining:", 56, "psBlocksRemaining", "999,999,999,999"},
           {"Block errors:", 72, "psBlockErrors", "999,999"},
           {"Total errors:", 88, "psTotalErrors", "999,999"}}},
         6},
        {{8, 128, 217, 65},
         208,
         {{{"Estimated time:", 8, "psEstimatedTime", "9999:99"},
           {"Elapsed time:", 25, "psElapsedTime", "9999:99"},
           {"Remaining time:", 41, "psRemainingTime", "9999:99"}}},
         3},
        {{240, 128, 217, 65},
         208,
         {{{"Throughput:", 8, "psThroughput", "99999 CPS"},
           {"Efficiency:", 25, "psEfficiency", "100 %"},
           {"Kermit windows:", 41, "psKermitWindows", "99/99"}}},
         3},
    };
    for (const auto& p : panels) {
        QFrame* panel = AddPanel(this, p.rect);
        for (int i = 0; i < p.rowCount; ++i) {
            const Row& row = p.rows[static_cast<std::size_t>(i)];
            // QRect::right() is left + width - 1, hence the + 1 below: a caption at 8 that is 50
            // wide has right() 57, so its value starts at 61.
            const QLabel* caption = AddCaption(panel, row.caption, 8, row.y);
            // A value has all the room right of its caption: a long file name shows whole.
            AddValue(panel, row.valueName, row.placeholder, caption->geometry().right() + 1 + kCaptionGap, p.rightEdge,
                     row.y);
        }
    }

    QFrame* statusPanel = AddPanel(this, {8, 200, 449, 33});
    AddCaption(statusPanel, "Status:", 8, 9);
    auto* status = new QLabel(QStringLiteral("OK"), statusPanel);
    // Named like the values in the panels above, so that ShowTexts fills it in the same loop.
    status->setObjectName(QStringLiteral("psStatusMsg"));
    status->setTextFormat(Qt::PlainText);
    status->setGeometry(56, 9, 380, kRowHeight);

    QFrame* progressPanel = AddPanel(this, {8, 240, 449, 33});
    AddCaption(progressPanel, "Progress:", 8, 9);
    meter_ = new QProgressBar(progressPanel);
    meter_->setGeometry(64, 7, 377, 20);
    // Matches TStatusTexts::Progress, which is a percentage.
    meter_->setRange(0, 100);
    meter_->setValue(0);
    meter_->setTextVisible(false);

    psCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    psCancel_->setObjectName(QStringLiteral("psCancel"));
    psCancel_->setGeometry(189, 285, 89, 27);
    connect(psCancel_, &QPushButton::clicked, this, [this] { CancelClick(); });
}

// The object name is the only link to the label: ShowTexts and ValueText look it up by that name,
// so a change here or in the panel table must be made there too.
QLabel* TStandardDisplay::AddValue(QWidget* panel, const char* name, const char* text, int left, int rightEdge, int y) {
    auto* label = new QLabel(QString::fromLatin1(text), panel);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(left, y, rightEdge - left, kRowHeight);
    return label;
}

void TStandardDisplay::ShowTexts(const TStatusTexts& t) {
    // The pointers refer into t and are used only during this call.
    const std::pair<const char*, const std::string*> values[] = {
        {"psProtocol", &t.Protocol},
        {"psBlockCheck", &t.BlockCheck},
        {"psFileName", &t.FileName},
        {"psFileSize", &t.FileSize},
        {"psBlockSize", &t.BlockSize},
        {"psTotalBlocks", &t.TotalBlocks},
        {"psBytesTransferred", &t.BytesTransferred},
        {"psBytesRemaining", &t.BytesRemaining},
        {"psBlocksTransferred", &t.BlocksTransferred},
        {"psBlocksRemaining", &t.BlocksRemaining},
        {"psBlockErrors", &t.BlockErrors},
        {"psTotalErrors", &t.TotalErrors},
        {"psEstimatedTime", &t.EstimatedTime},
        {"psElapsedTime", &t.ElapsedTime},
        {"psRemainingTime", &t.RemainingTime},
        {"psThroughput", &t.Throughput},
        {"psEfficiency", &t.Efficiency},
        {"psKermitWindows", &t.KermitWindows},
        {"psStatusMsg", &t.StatusMsg},
    };
    for (const auto& [name, text] : values) {
        // Every name in the list must belong to a label made in the constructor, because the
        // result of findChild is used without a null test.
        findChild<QLabel*>(QString::fromLatin1(name))->setText(QString::fromStdString(*text));
    }
    meter_->setRange(0, 100);
    meter_->setValue(t.Progress);
}

QString TStandardDisplay::ValueText(const char* labelName) const {
    const auto* label = findChild<QLabel*>(QString::fromLatin1(labelName));
    // An unknown name gives an empty string.
    return label != nullptr ? label->text() : QString();
}

int TStandardDisplay::ProgressPosition() const {
    return meter_->value();
}

void TStandardDisplay::CancelClick() {
    // With no component bound, the check is not even asked. With no check set, Cancel goes
    // straight through.
    if (protocol_ != nullptr && (!cancelCheck_ || cancelCheck_())) protocol_->CancelProtocol();
}

TApdProtocolStatus::TApdProtocolStatus(QWidget* owner) : TApdAbstractStatus(owner), owner_(owner) {
    // caption_ is still empty here, so CreateDisplay uses its default title, the same text that
    // caption_ is given next.
    CreateDisplay();
    caption_ = QStringLiteral("Protocol Status");
}

TApdProtocolStatus::~TApdProtocolStatus() {
    DestroyDisplay();
}

void TApdProtocolStatus::CreateDisplay() {
    display_ = new TStandardDisplay(owner_);
    display_->SetProtocol(Protocol());
    display_->setWindowTitle(caption_.isEmpty() ? QStringLiteral("Protocol Status") : caption_);
}

void TApdProtocolStatus::DestroyDisplay() {
    // The QPointer is already null if a Qt parent deleted the window first, and deleting null does
    // nothing. Otherwise it becomes null by itself here.
    delete display_.data();
}

void TApdProtocolStatus::Show() {
    if (display_ == nullptr) return;
    // Inside a host, the host decides the position.
    if (host_ == nullptr) PlaceDisplay();
    display_->show();
    emit Shown(true);
}

void TApdProtocolStatus::SetHost(QWidget* host) {
    if (host == host_ || display_ == nullptr) return;
    // isHidden() rather than !isVisible(): a window shown inside a host that is itself hidden
    // still counts as shown and is shown again after the move.
    const bool shown = !display_->isHidden();
    if (shown) {
        display_->hide();
        // Sent before host_ changes, so listeners that ask for Host() still get the one being
        // left.
        emit Shown(false);
    }
    host_ = host;
    // setParent hides the window and replaces its flags: Qt::Widget makes it a plain child of the
    // host, kOwnWindow gives it back its title and frame.
    display_->setParent(host != nullptr ? host : owner_, host != nullptr ? Qt::Widget : kOwnWindow);
    if (host != nullptr && host->layout() != nullptr) host->layout()->addWidget(display_);
    // Needed because setParent left it hidden; Show also places it when it is on its own again,
    // and emits Shown(true).
    if (shown) Show();
}

void TApdProtocolStatus::PlaceDisplay() {
    QRect area;
    // Without an owner, centring over the main form falls back to the screen.
    if (position_ == TPosition::poMainFormCenter && owner_ != nullptr) {
        area = owner_->window()->frameGeometry();
    } else if (display_->screen() != nullptr) {
        area = display_->screen()->availableGeometry();
    }
    // Lines up the two centres: on an area of 1920 x 1080 at 0,0 the 468 x 319 window moves to
    // 726,380. With no area found it stays where it is.
    if (area.isValid()) display_->move(area.center() - display_->rect().center());
}

void TApdProtocolStatus::SetProtocol(TApdCustomProtocol* protocol) {
    TApdAbstractStatus::SetProtocol(protocol);
    // Both bindings must agree: UpdateDisplay reads its figures through the base class's, Cancel
    // acts through the window's.
    if (display_ != nullptr) display_->SetProtocol(protocol);
}

void TApdProtocolStatus::SetCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    if (display_ != nullptr) display_->setWindowTitle(caption);
}

void TApdProtocolStatus::SetVisible(bool visible) {
    // Unlike Show, this neither places the window nor emits Shown.
    if (display_ != nullptr) display_->setVisible(visible);
}

void TApdProtocolStatus::SetCancelCheck(TCancelCheck check) {
    if (display_ != nullptr) display_->SetCancelCheck(std::move(check));
}

void TApdProtocolStatus::UpdateDisplay(bool First, bool Last) {
    if (display_ == nullptr) return;
    // The first status shows the window and then goes on to fill it, so the placeholders are
    // replaced in the same call.
    if (First) {
        display_->SetProtocol(Protocol());
        Show();
    }
    // Returns before the component is read; a status that is both first and last shows the window
    // and hides it again.
    if (Last) {
        display_->hide();
        emit Shown(false);
        return;
    }
    if (Protocol() != nullptr) display_->ShowTexts(UpdateValues(Protocol()->StatusFigures()));
    // Paints at once instead of waiting for the event loop, as update() would.
    display_->repaint();
}

}  // namespace transfer
