#pragma once

// TAdTerminal: the terminal view widget.
//
// The terminal view: shows the TTY emulator's screen buffer (with its scroll-back) silver on
// black in a fixed-pitch font, bytes drawn through code page 437.
//
// Data paths, all through one queue so the emulator's per-character hook sees every byte in one
// order whatever its source:
//  - WriteChar() queues a byte written by the program; the queue is processed when the GUI thread
//    next processes its events, whether or not the terminal is active.
//  - While active, with a port set and open, the terminal polls the port every few milliseconds
//    and queues the received bytes (source csPort). While inactive it leaves them in the port.
//  - Typed character keys raise OnKeyPress (active or not); a key left non-zero goes to the port
//    while active, Backspace as DEL. Paste (Ctrl+V, Shift+Insert) sends the clipboard while active.
//
// Errors: an exception raised by the port while the terminal reads or writes (for example the
// port closed under it) is swallowed and the terminal stops reading; SetActive(true) or
// SetComPort() starts reading again.
//
// Thread rules: a GUI-thread object; every call, hook and event runs on the GUI thread. The
// hooks may use the terminal and its buffer but must not destroy the terminal.
//
// Ownership: the terminal owns its emulator; the port is not owned and must stay alive while it
// is set (set nullptr before destroying it if the terminal may still process events).

#include <QAbstractScrollArea>
#include <QFont>
#include <QRegion>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/TtyEmulator.h"

class QPainter;

namespace comms {
class TApdCustomComPort;
}

namespace terminal {

using comms::TApdCustomComPort;

class TAdTerminal : public QAbstractScrollArea {
    Q_OBJECT

public:
    // key: in and out; set it to 0 to mark the key handled.
    using TKeyPressEvent = std::function<void(TAdTerminal& sender, std::uint8_t& key)>;

    static constexpr int kFontPixelSize = 19;
    // While bytes come the port is looked at every kPollIntervalMs; each look that finds none
    // doubles the interval up to kIdlePollIntervalMs, and a byte or a key brings it back. An
    // idle terminal looking every 5 ms would wake its thread 200 times a second for nothing.
    static constexpr int kPollIntervalMs = 5;
    static constexpr int kIdlePollIntervalMs = 80;
    static constexpr int kMaxBytesPerPoll = 8192;

    explicit TAdTerminal(QWidget* parent = nullptr);
    ~TAdTerminal() override;

    void SetActive(bool active);
    bool Active() const { return active_; }

    void SetComPort(TApdCustomComPort* port);
    TApdCustomComPort* ComPort() const { return port_; }

    // While held, typed keys and pasted text wait, in order; released, they are handled as if
    // typed at that moment (key hook included).
    void SetKeysHeld(bool held);

    // Typed keys also shown on the screen (source csKeyboard); off by default, the far end echoes.
    void SetLocalEcho(bool on) { localEcho_ = on; }
    bool LocalEcho() const { return localEcho_; }

    // Queues the byte for display as written data (source csWriteChar).
    void WriteChar(std::uint8_t byte);
    // Blanks the screen and the scroll-back, cursor home.
    void Clear();
    // Redraws at once what changed in the buffer and is not yet on the screen (queued bytes are
    // not processed); cheap when nothing changed.
    void RepaintNow();

    TAdTTYEmulator& Emulator() { return emulator_; }
    const TAdTTYEmulator& Emulator() const { return emulator_; }

    // The whole line (0 = oldest scroll-back line) as it is drawn.
    QString LineText(int line) const;
    QSize CellSize() const { return cell_; }
    // Whole lines that fit in the view, and the first one shown.
    int VisibleLines() const;
    int TopLine() const;
    // Whole columns that fit in the view.
    int VisibleColumns() const;

    TKeyPressEvent OnKeyPress;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;  // Tab is a key for the line, not for focus

private:
    using TQueuedChar = std::pair<std::uint8_t, TAdCharSource>;

    static QFont TerminalFont();
    void ScheduleQueue();
    void ProcessQueue();
    void UpdatePolling();
    void PollPort();
    void HandleKey(std::uint8_t key);
    void Paste();
    void SendToPort(std::string_view bytes);
    void ScheduleChanges();
    void ApplyChanges();
    void Invalidate(const QRegion& region);
    void UpdateScrollBars();
    void EnsureCursorVisible();
    QRect LinesRect(int firstLine, int lastLine) const;
    void PaintLine(QPainter& painter, int line, int y, int firstCol, int lastCol) const;

    TAdTTYEmulator emulator_;
    TApdCustomComPort* port_ = nullptr;
    bool active_ = false;
    bool localEcho_ = false;
    bool keysHeld_ = false;
    std::string heldKeys_;
    QTimer pollTimer_;
    QFont font_;
    QSize cell_;
    QRegion unpainted_;  // invalidated but not yet painted: what RepaintNow() must paint
    int ascent_ = 0;
    std::deque<TQueuedChar> queue_;
    bool queueScheduled_ = false;
    bool processing_ = false;
    bool changesScheduled_ = false;
};

}  // namespace terminal
