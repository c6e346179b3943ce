/*
 * Shows the terminal buffer in a scrollable widget and carries bytes between it, the keyboard and
 * the serial port. A timer polls the port into a queue, which ProcessQueue feeds to the emulator
 * in order; the buffer then reports a change, and one queued ApplyChanges scrolls to the cursor
 * and invalidates the lines concerned. Keys and pasted text are turned into code page 437 bytes,
 * held back while keysHeld_ is set, and otherwise sent straight to the port. Polling needs an
 * active terminal with an open port.
 */
#include "terminal/TerminalView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QtMath>
#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "comms/PortInterface.h"
#include "platform/QueuedCall.h"
#include "terminal/CodePage437.h"

namespace terminal {

namespace {

const QColor kForeground(0xC0, 0xC0, 0xC0);  // silver
const QColor kBackground(Qt::black);
constexpr int kCursorHeight = 2;
constexpr int kHintColumns = 80;

QChar ShownChar(std::uint8_t byte) {
    // One UTF-16 unit is enough, as the characters of code page 437 lie within the first 65536
    // code points.
    return QChar(static_cast<char16_t>(CodePage437ToUnicode(byte)));
}

// Pasted line ends become CR, the byte the Enter key sends.
QString WithEnterLineEnds(QString text) {
    // The pair goes first: replacing LF alone beforehand would turn CR LF into two CRs, which the
    // far end would take as Enter pressed twice.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return text;
}

}  // namespace

TAdTerminal::TAdTerminal(QWidget* parent) : QAbstractScrollArea(parent), font_(TerminalFont()) {
    const QFontMetricsF metrics(font_);
    // Whole-pixel cells, each character drawn in its own: fractional advances would drift apart
    // from the grid over 160 columns.
    cell_ = QSize(qCeil(metrics.horizontalAdvance(QLatin1Char('M'))), qCeil(metrics.height()));
    ascent_ = qCeil(metrics.ascent());

    // Qt no longer clears the viewport before painting, so paintEvent has to fill the exposed area
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);

    pollTimer_.setInterval(kPollIntervalMs);
    connect(&pollTimer_, &QTimer::timeout, this, &TAdTerminal::PollPort);

    // Fires in the middle of a buffer change, so it just schedules; taking the changes here would
    // re-enter the buffer.
    emulator_.Buffer().OnChanged = [this] { ScheduleChanges(); };
    emulator_.OnBell = [] { QApplication::beep(); };
    UpdateScrollBars();
}

TAdTerminal::~TAdTerminal() = default;

QFont TAdTerminal::TerminalFont() {
    const QString family = QStringLiteral("Terminal");
    QFont font(family);
    font.setPixelSize(kFontPixelSize);
    // Qt silently substitutes another font when the family is missing, so the font actually found
    // is checked before it is used.
    const QFontInfo info(font);
    if (info.family().compare(family, Qt::CaseInsensitive) != 0 || !info.fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(kFontPixelSize);
    }
    return font;
}

void TAdTerminal::SetActive(bool active) {
    active_ = active;
    UpdatePolling();
}

void TAdTerminal::SetComPort(TApdCustomComPort* port) {
    port_ = port;
    UpdatePolling();
}

// Reads the port's open state at the moment of the call. A timer already running keeps its present
// interval, which may be the slower idle one.
void TAdTerminal::UpdatePolling() {
    if (active_ && port_ != nullptr && port_->Open()) {
        if (!pollTimer_.isActive()) pollTimer_.start(kPollIntervalMs);
    } else {
        pollTimer_.stop();
    }
}

void TAdTerminal::PollPort() {
    if (port_ == nullptr || !port_->Open()) {
        pollTimer_.stop();
        return;
    }
    bool got = false;
    try {
        // The limit gives control back to the event loop during a steady stream; bytes beyond it
        // wait in the port for the next tick.
        for (int n = 0; n < kMaxBytesPerPoll && port_->CharReady(); ++n) {
            queue_.emplace_back(port_->GetChar(), TAdCharSource::csPort);
            got = true;
        }
    } catch (const std::exception&) {
        pollTimer_.stop();  // the port went away under us; what was read is still shown
    }
    if (pollTimer_.isActive()) {
        // Each empty poll doubles the interval up to kIdlePollIntervalMs, and a single byte brings
        // it back to kPollIntervalMs.
        const int interval = got ? kPollIntervalMs : std::min(pollTimer_.interval() * 2, kIdlePollIntervalMs);
        if (interval != pollTimer_.interval()) pollTimer_.setInterval(interval);
    }
    ProcessQueue();
}

void TAdTerminal::WriteChar(std::uint8_t byte) {
    // Joins the same queue as the port's bytes, so both are shown in the order they were queued.
    queue_.emplace_back(byte, TAdCharSource::csWriteChar);
    ScheduleQueue();
}

void TAdTerminal::ScheduleQueue() {
    if (queueScheduled_) return;
    queueScheduled_ = true;
    platform::PostQueued(this, [this] {
        // Cleared before the run, so that a byte written while it is under way can post another
        // one.
        queueScheduled_ = false;
        ProcessQueue();
    });
}

void TAdTerminal::ProcessQueue() {
    // A hook that runs a nested event loop (a message box) may bring us back here; the outer run
    // goes on with whatever was queued meanwhile, so the order stays whole.
    if (processing_) return;
    const QScopedValueRollback<bool> guard(processing_, true);
    while (!queue_.empty()) {
        // Copied and removed before it is processed, since a hook may add to the queue during
        // ProcessChar.
        const auto [byte, source] = queue_.front();
        queue_.pop_front();
        emulator_.ProcessChar(byte, source);
    }
}

void TAdTerminal::Clear() {
    emulator_.Buffer().Clear();
}

void TAdTerminal::RepaintNow() {
    // Applies pending changes without waiting for the queued call, which then finds nothing to
    // take and returns.
    ApplyChanges();
    if (!unpainted_.isEmpty()) viewport()->repaint(unpainted_);
}

void TAdTerminal::Invalidate(const QRegion& region) {
    // Remembers what has been requested but not yet drawn; paintEvent takes off what it draws, and
    // RepaintNow forces the rest.
    unpainted_ += region;
    viewport()->update(region);
}

void TAdTerminal::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        Paste();
        event->accept();
        return;
    }
    // Backspace is recognised by its key code, so the byte sent does not depend on the text the
    // platform attaches to it.
    const QString text = event->key() == Qt::Key_Backspace ? QString(QChar(kBs)) : event->text();
    if (text.isEmpty()) {  // navigation and modifier keys: scrolling
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    for (const char32_t character : text.toUcs4()) {
        // A character that code page 437 lacks is dropped without notice.
        if (const auto byte = UnicodeToCodePage437(character)) HandleKey(*byte);
    }
    event->accept();
}

// Refusing the focus change lets Tab and Shift+Tab reach keyPressEvent as ordinary keys.
bool TAdTerminal::focusNextPrevChild(bool /*next*/) {
    return false;
}

void TAdTerminal::SetKeysHeld(bool held) {
    keysHeld_ = held;
    if (held) return;
    // The held keys are taken out before they are replayed. Should OnKeyPress hold the keys again
    // midway, the remaining ones go back into heldKeys_ in their order.
    for (const char key : std::exchange(heldKeys_, {})) HandleKey(static_cast<std::uint8_t>(key));
}

void TAdTerminal::HandleKey(std::uint8_t key) {
    if (keysHeld_) {
        heldKeys_ += static_cast<char>(key);
        return;
    }
    // The hook hears of the key even when the terminal is inactive or the key is 0. The test for
    // sending comes after it, so a change the hook makes to active_ already counts for this key.
    if (OnKeyPress) OnKeyPress(*this, key);
    if (key == 0 || !active_) return;
    SendToPort(TAdTTYEmulator::KeyBytes(key));
    if (localEcho_) {
        queue_.emplace_back(key, TAdCharSource::csKeyboard);
        // When a hook typed this key during a running ProcessQueue, this call returns at once and
        // the outer run shows the echo.
        ProcessQueue();
    }
}

void TAdTerminal::Paste() {
    if (!active_) return;
    std::string bytes;
    for (const char32_t character : WithEnterLineEnds(QApplication::clipboard()->text()).toUcs4()) {
        if (const auto byte = UnicodeToCodePage437(character)) bytes += static_cast<char>(*byte);
    }
    if (keysHeld_) {
        heldKeys_ += bytes;
        return;
    }
    SendToPort(bytes);
}

void TAdTerminal::SendToPort(std::string_view bytes) {
    if (port_ == nullptr || !port_->Open()) return;
    try {
        for (const char byte : bytes) port_->PutChar(static_cast<std::uint8_t>(byte));
    } catch (const std::exception&) {
        // The bytes after the failing one are not sent, and polling stops as it does after a
        // failed read.
        pollTimer_.stop();
        return;
    }
    // An answer may follow at once.
    if (pollTimer_.isActive() && pollTimer_.interval() != kPollIntervalMs) pollTimer_.setInterval(kPollIntervalMs);
}

void TAdTerminal::ScheduleChanges() {
    if (changesScheduled_) return;
    changesScheduled_ = true;
    platform::PostQueued(this, [this] { ApplyChanges(); });
}

void TAdTerminal::ApplyChanges() {
    changesScheduled_ = false;
    const TAdTerminalBuffer::TChanges changes = emulator_.Buffer().TakeChanges();
    if (!changes.Any()) return;
    // The old scroll position is kept for the comparison below: once the view has moved, every
    // visible line sits elsewhere and the changed lines alone would not do.
    const int top = TopLine();
    const int left = horizontalScrollBar()->value();
    // The range has to grow before the cursor is followed, because a scroll bar cuts a value down
    // to its range.
    UpdateScrollBars();
    EnsureCursorVisible();
    if (changes.all || TopLine() != top || horizontalScrollBar()->value() != left) {
        Invalidate(viewport()->rect());
    } else {
        Invalidate(LinesRect(changes.firstLine, changes.lastLine));
    }
}

int TAdTerminal::VisibleLines() const {
    return std::max(1, viewport()->height() / cell_.height());
}

int TAdTerminal::TopLine() const {
    return verticalScrollBar()->value();
}

int TAdTerminal::VisibleColumns() const {
    return std::max(1, viewport()->width() / cell_.width());
}

void TAdTerminal::UpdateScrollBars() {
    const TAdTerminalBuffer& buffer = emulator_.Buffer();
    const int lines = VisibleLines();
    verticalScrollBar()->setRange(0, std::max(0, buffer.LineCount() - lines));
    verticalScrollBar()->setPageStep(lines);
    const int columns = VisibleColumns();
    horizontalScrollBar()->setRange(0, std::max(0, buffer.Columns() - columns));
    horizontalScrollBar()->setPageStep(columns);
}

// Output and resizing pull the view to the cursor, as in most terminals. Up and down with the
// least scrolling, so scroll-back the user looks at stays put while the cursor is in view.
// Sideways the view is kept no further right than the cursor needs, so lines are read from
// column 1 whenever the cursor's column fits: an offset left from a narrower moment (a resize,
// a long line) would cut off the start of every line after it.
void TAdTerminal::EnsureCursorVisible() {
    const TAdTerminalBuffer& buffer = emulator_.Buffer();
    QScrollBar* lines = verticalScrollBar();
    const int line = buffer.CursorLine();
    if (line < lines->value()) {
        lines->setValue(line);
    } else if (line >= lines->value() + VisibleLines()) {
        lines->setValue(line - VisibleLines() + 1);
    }
    // Col is 1-based, so column 100 with 80 visible columns gives 20, and the cursor stands in the
    // rightmost visible column.
    horizontalScrollBar()->setValue(std::max(0, buffer.Col() - VisibleColumns()));
}

QRect TAdTerminal::LinesRect(int firstLine, int lastLine) const {
    const int top = TopLine();
    const QRect lines(0, (firstLine - top) * cell_.height(), viewport()->width(),
                      (lastLine - firstLine + 1) * cell_.height());
    // Lines scrolled out of view leave an empty rectangle, which asks for no painting.
    return lines.intersected(viewport()->rect());
}

QString TAdTerminal::LineText(int line) const {
    const std::string_view bytes = emulator_.Buffer().Line(line);
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    // One character is added per byte, trailing blanks included, so an index into the text is also
    // the 0-based column.
    for (const char byte : bytes) text += ShownChar(static_cast<std::uint8_t>(byte));
    return text;
}

QSize TAdTerminal::sizeHint() const {
    const int frame = 2 * frameWidth();
    return {kHintColumns * cell_.width() + frame, emulator_.Buffer().Rows() * cell_.height() + frame};
}

void TAdTerminal::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
    EnsureCursorVisible();
}

void TAdTerminal::scrollContentsBy(int /*dx*/, int /*dy*/) {
    // Redraws the whole viewport instead of shifting its pixels, and goes through Invalidate so
    // that RepaintNow knows of it.
    Invalidate(viewport()->rect());
}

void TAdTerminal::paintEvent(QPaintEvent* event) {
    const TAdTerminalBuffer& buffer = emulator_.Buffer();
    unpainted_ -= event->region();
    QPainter painter(viewport());
    painter.fillRect(event->rect(), kBackground);
    painter.setFont(font_);
    painter.setPen(kForeground);

    const int top = TopLine();
    const int left = horizontalScrollBar()->value();
    const int firstLine = top + event->rect().top() / cell_.height();
    const int lastLine = std::min(buffer.LineCount() - 1, top + event->rect().bottom() / cell_.height());
    const int firstCol = left + event->rect().left() / cell_.width();
    const int lastCol = std::min(buffer.Columns() - 1, left + event->rect().right() / cell_.width());
    for (int line = firstLine; line <= lastLine; ++line) {
        PaintLine(painter, line, (line - top) * cell_.height(), firstCol, lastCol);
    }

    const int cursorLine = buffer.CursorLine();
    if (cursorLine >= firstLine && cursorLine <= lastLine) {
        const int x = (buffer.Col() - 1 - left) * cell_.width();
        // Places the underline at the foot of the cell, hence the one row added before the
        // cursor's height is taken off.
        const int y = (cursorLine - top + 1) * cell_.height() - kCursorHeight;
        painter.fillRect(x, y, cell_.width(), kCursorHeight, kForeground);
    }
}

void TAdTerminal::PaintLine(QPainter& painter, int line, int y, int firstCol, int lastCol) const {
    const std::string_view bytes = emulator_.Buffer().Line(line);
    const int left = horizontalScrollBar()->value();
    for (int col = firstCol; col <= lastCol; ++col) {
        // The index is not checked here; paintEvent has already limited the columns to the
        // buffer's width.
        const auto byte = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(col)]);
        if (byte == TAdTerminalBuffer::kBlank) continue;
        // drawText expects the baseline, so the ascent is added to the top of the cell.
        painter.drawText(QPoint((col - left) * cell_.width(), y + ascent_), QString(ShownChar(byte)));
    }
}

}  // namespace terminal
