/*
 * Exercises the terminal widget from both ends: bytes come from WriteChar or from an in-memory
 * port, keys come as synthetic Qt events, and the tests look at the screen text, the bytes sent,
 * the scroll bars and the painted pixels. Written bytes and port input are handled when the event
 * loop runs, so tests must process events before checking the screen, whereas key presses are
 * delivered directly and take effect before the call returns. To show that something is not read,
 * the tests wait for a second, active terminal to read its own port.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QScrollBar>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "comms/InMemoryPort.h"
#include "support/GuiTest.h"
#include "terminal/TerminalView.h"

namespace comms {
namespace {

using testsupport::ProcessEventsUntil;

// Runs the event loop until an active terminal started now has read its own port. A terminal
// whose polling started earlier, had it been reading, would have read its port by then too.
void WaitUntilAnActiveTerminalHasRead() {
    // Declared before the witness, so that it is destroyed after the terminal that points to it.
    comms::InMemoryPort port;
    terminal::TAdTerminal witness;
    witness.SetComPort(&port);
    witness.SetActive(true);
    port.Receive("w");
    ASSERT_TRUE(ProcessEventsUntil([&] { return port.input.empty(); }));
}

// sendEvent delivers the press synchronously, with no need for focus or an event loop, so callers
// can check the port right after it. `text` is what the widget sees as the typed character; an
// empty one stands for a key that carries none.
void Type(QWidget& widget, int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&widget, &press);
}

class TerminalWidgetTest : public testing::Test {
protected:
    using Seen = std::pair<char, terminal::TAdCharSource>;

    TerminalWidgetTest() {
        // Logs each character that reaches the emulator together with its source, and leaves the
        // hook's other arguments untouched, so the normal processing goes on.
        terminal.Emulator().OnProcessChar = [this](terminal::TAdTTYEmulator&, std::uint8_t character, std::string&,
                                                   terminal::TAdEmulatorCommands&, terminal::TAdCharSource source) {
            seen.emplace_back(static_cast<char>(character), source);
        };
    }

    void Write(std::string_view bytes) {
        for (const char byte : bytes) terminal.WriteChar(static_cast<std::uint8_t>(byte));
    }
    QString Row(int row) const {
        const auto& buffer = terminal.Emulator().Buffer();
        return terminal.LineText(buffer.HistoryLineCount() + row - 1).trimmed();
    }
    void ConnectActive() {
        terminal.SetComPort(&port);
        terminal.SetActive(true);
    }

    // Declared before the terminal, so the port outlives the widget that uses it.
    comms::InMemoryPort port;
    terminal::TAdTerminal terminal;
    std::vector<Seen> seen;
};

TEST_F(TerminalWidgetTest, WrittenBytesAreQueuedUntilEventsAreProcessed) {
    Write("OK\r\n");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(Row(1), "");
    QCoreApplication::processEvents();
    EXPECT_EQ(Row(1), "OK");
    EXPECT_EQ(terminal.Emulator().Buffer().Row(), 2);
    // All four bytes pass the hook, carriage return and line feed included, not just the two that
    // become visible.
    ASSERT_EQ(seen.size(), 4U);
    EXPECT_EQ(seen[0], Seen('O', terminal::TAdCharSource::csWriteChar));
}

TEST_F(TerminalWidgetTest, WrittenAndReceivedBytesPassTheHookInOneOrder) {
    ConnectActive();
    Write("w1");
    // This merely fills the port's input. The terminal reads it once the event loop runs, and by
    // then both writes are queued ahead of it.
    port.Receive("p");
    Write("w2");  // queued after "p" arrived in the port, but before the terminal read it
    ASSERT_TRUE(ProcessEventsUntil([&] { return seen.size() == 5; }));
    const std::vector<Seen> expected = {{'w', terminal::TAdCharSource::csWriteChar},
                                        {'1', terminal::TAdCharSource::csWriteChar},
                                        {'w', terminal::TAdCharSource::csWriteChar},
                                        {'2', terminal::TAdCharSource::csWriteChar},
                                        {'p', terminal::TAdCharSource::csPort}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Row(1), "w1w2p");
}

TEST_F(TerminalWidgetTest, ActiveTerminalShowsReceivedBytesAndSendsTypedKeys) {
    ConnectActive();
    port.Receive("ATI3\r\nOK");
    ASSERT_TRUE(ProcessEventsUntil([&] { return Row(2) == "OK"; }));
    EXPECT_EQ(Row(1), "ATI3");
    EXPECT_TRUE(port.input.empty());

    Type(terminal, Qt::Key_A, "a");
    Type(terminal, Qt::Key_Return, "\r");
    // Qt normally uses Tab to move the focus between widgets; here it has to arrive at the port as
    // a character.
    Type(terminal, Qt::Key_Tab, "\t");
    Type(terminal, Qt::Key_Backspace, "");  // left to itself the terminal sends DEL
    Type(terminal, Qt::Key_Up, "");         // no character: scrolls, sends nothing
    EXPECT_EQ(port.sent, "a\r\t\x7F");
    EXPECT_EQ(Row(2), "OK");  // the far end echoes, not the terminal
}

TEST_F(TerminalWidgetTest, InactiveTerminalLeavesBytesInThePortButRaisesKeyPress) {
    terminal.SetComPort(&port);
    std::vector<std::uint8_t> keys;
    terminal.OnKeyPress = [&](terminal::TAdTerminal& sender, std::uint8_t& key) {
        EXPECT_EQ(&sender, &terminal);
        keys.push_back(key);
    };
    port.Receive("xyz");
    // An unread port proves nothing until a reader has had its chance, hence the wait for another
    // terminal that does read.
    WaitUntilAnActiveTerminalHasRead();
    EXPECT_EQ(port.input.size(), 3U);
    EXPECT_EQ(Row(1), "");

    Type(terminal, Qt::Key_Q, "q");
    Type(terminal, Qt::Key_Backspace, "\b");
    // The hook sees Backspace as 0x08, and it runs although the terminal is inactive; nothing is
    // sent to the port.
    EXPECT_EQ(keys, (std::vector<std::uint8_t>{'q', 0x08}));
    EXPECT_EQ(port.sent, "");
}

TEST_F(TerminalWidgetTest, KeyHookMayReplaceOrConsumeTheKey) {
    ConnectActive();
    terminal.OnKeyPress = [&](terminal::TAdTerminal& sender, std::uint8_t& key) {
        if (key == 'a') key = 'b';
        if (key == 0x08) {  // the way a session sends Backspace as BS and blanks the cell itself
            port.PutChar(0x08);
            // Zero consumes the key. The hook has already put 0x08 on the port, and the final
            // check for "b\x08" shows that no second byte follows for this press.
            key = 0;
            // BackSpace moves the cursor without erasing, so the blank has to be written over the
            // cell.
            sender.Emulator().Buffer().BackSpace();
            sender.Emulator().Buffer().WriteChar(' ');
        }
    };
    Type(terminal, Qt::Key_A, "a");
    Type(terminal, Qt::Key_Backspace, "\b");
    EXPECT_EQ(port.sent, "b\x08");
}

// Held keys and pasted text wait; released, they go in the order typed, through the key hook.
TEST_F(TerminalWidgetTest, HeldKeysGoInOrderWhenReleased) {
    ConnectActive();
    int hooked = 0;
    terminal.OnKeyPress = [&](terminal::TAdTerminal&, std::uint8_t&) { ++hooked; };
    terminal.SetKeysHeld(true);
    Type(terminal, Qt::Key_A, "a");
    QApplication::clipboard()->setText(QStringLiteral("AT\n"));
    Type(terminal, Qt::Key_V, "\x16", Qt::ControlModifier);
    Type(terminal, Qt::Key_B, "b");
    EXPECT_EQ(port.sent, "");
    // Held keys have not even reached the hook yet; it runs at the release, once per character.
    EXPECT_EQ(hooked, 0);
    port.PutChar(0x1A);  // what the session sends meanwhile
    terminal.SetKeysHeld(false);
    // The session's own byte went straight to the port and so precedes the held ones. The literal
    // is split because a hex escape takes every hex digit that follows, and would swallow the
    // "aA".
    EXPECT_EQ(port.sent,
              "\x1A"
              "aAT\rb");
    // Five calls: 'a', then 'A', 'T' and the carriage return from the clipboard, then 'b'.
    EXPECT_EQ(hooked, 5);
    Type(terminal, Qt::Key_C, "c");
    EXPECT_EQ(port.sent,
              "\x1A"
              "aAT\rbc");
}

TEST_F(TerminalWidgetTest, LocalEchoShowsTypedKeysAsKeyboardCharacters) {
    ConnectActive();
    terminal.SetLocalEcho(true);
    Type(terminal, Qt::Key_X, "x");
    EXPECT_EQ(port.sent, "x");
    // The echo is on the screen as soon as the key press returns, with no round of the event loop,
    // unlike bytes queued by WriteChar.
    EXPECT_EQ(Row(1), "x");
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].second, terminal::TAdCharSource::csKeyboard);
}

TEST_F(TerminalWidgetTest, PasteSendsTheClipboardWithEnterLineEnds) {
    ConnectActive();
    QApplication::clipboard()->setText(QStringLiteral("AT\nATI3\r\n"));
    Type(terminal, Qt::Key_V, "\x16", Qt::ControlModifier);
    // A lone line feed and a CR LF pair each become one carriage return, as if Enter had been
    // pressed; a pair turned into two would enter an extra empty line.
    EXPECT_EQ(port.sent, "AT\rATI3\r");
    port.sent.clear();
    Type(terminal, Qt::Key_Insert, "", Qt::ShiftModifier);
    EXPECT_EQ(port.sent, "AT\rATI3\r");
}

TEST_F(TerminalWidgetTest, PortFailureIsSwallowedAndReadingStops) {
    ConnectActive();
    port.failing = true;
    port.Receive("lost");
    // Gives the terminal time to run into the failing port, after which it gives up reading.
    WaitUntilAnActiveTerminalHasRead();
    Type(terminal, Qt::Key_A, "a");  // the write fails quietly as well
    port.failing = false;
    // The port works again, yet all four bytes of "lost" remain: recovery alone does not restart
    // the reading.
    WaitUntilAnActiveTerminalHasRead();
    EXPECT_EQ(port.input.size(), 4U);  // no longer read

    // The terminal was never set inactive, so this also shows that a repeated SetActive(true) is
    // not ignored after a failure.
    terminal.SetActive(true);  // reading starts again on request
    ASSERT_TRUE(ProcessEventsUntil([&] { return port.input.empty(); }));
    EXPECT_EQ(Row(1), "lost");
}

TEST_F(TerminalWidgetTest, ClosedPortIsNotRead) {
    port.Close();
    ConnectActive();
    port.Receive("z");
    WaitUntilAnActiveTerminalHasRead();
    EXPECT_EQ(port.input.size(), 1U);
}

TEST_F(TerminalWidgetTest, BytesAreShownThroughCodePage437) {
    Write("\x80\xB0\xC4\xDB");
    QCoreApplication::processEvents();
    const QString line = terminal.LineText(terminal.Emulator().Buffer().CursorLine());
    // The bytes 80, B0, C4 and DB hex are a capital C with cedilla, a light shade, a horizontal
    // line and a full block in that code page.
    EXPECT_EQ(line.left(4), QString::fromUtf16(u"\u00C7\u2591\u2500\u2588"));
}

TEST_F(TerminalWidgetTest, ViewFollowsTheCursorIntoTheScrollBack) {
    terminal.resize(600, 200);
    for (int i = 0; i < 60; ++i) Write("line " + std::to_string(i) + "\r\n");
    QCoreApplication::processEvents();
    // The first round feeds the queued bytes to the emulator; the second gives follow-up work on
    // the view a turn of its own.
    QCoreApplication::processEvents();
    const auto& buffer = terminal.Emulator().Buffer();
    // The scroll bar's value is the top line, so its maximum is the top line at which the last
    // line is at the bottom of the view: 61 lines with 11 visible would give 50.
    EXPECT_EQ(terminal.verticalScrollBar()->maximum(), buffer.LineCount() - terminal.VisibleLines());
    EXPECT_GE(buffer.CursorLine(), terminal.TopLine());
    EXPECT_LT(buffer.CursorLine(), terminal.TopLine() + terminal.VisibleLines());
    EXPECT_EQ(terminal.LineText(0).trimmed(), "line 0");

    terminal.Clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(buffer.LineCount(), buffer.Rows());
    EXPECT_EQ(terminal.TopLine(), 0);
}

// A line the terminal writes, at the width the view has while it is processed.
struct WidthStep {
    int columns;
    std::string bytes;
};

struct SidewaysCase {
    const char* name;
    std::vector<WidthStep> steps;
    int expectedLeftColumn;  // the horizontal scroll bar's value afterwards
};

void PrintTo(const SidewaysCase& c, std::ostream* os) {
    *os << c.name;
}

class SidewaysScrollTest : public TerminalWidgetTest, public testing::WithParamInterface<SidewaysCase> {
protected:
    // Shown, tall enough for every row, and as wide as `columns` cells.
    void ShowColumns(int columns) {
        // resize sets the outer size, while the columns have to fit the viewport. The difference
        // between the two is added back, so that exactly `columns` cells are visible.
        const int frame = terminal.width() - terminal.viewport()->width();
        terminal.resize(columns * terminal.CellSize().width() + frame, terminal.sizeHint().height() + 100);
        terminal.show();
        ASSERT_TRUE(ProcessEventsUntil([&] { return terminal.VisibleColumns() == columns; }));
    }
};

TEST_P(SidewaysScrollTest, ScrollsOnlyAsFarAsTheCursorNeeds) {
    for (const WidthStep& step : GetParam().steps) {
        // The width is set before the bytes are written and processed, since the result depends on
        // the width at which the cursor reached each place.
        ShowColumns(step.columns);
        Write(step.bytes);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(terminal.horizontalScrollBar()->value(), GetParam().expectedLeftColumn);
    // Buffer columns count from 1 and the scroll bar from 0. Whatever the expected value, the
    // cursor's cell must end up inside the visible range.
    const int cursorColumn = terminal.Emulator().Buffer().Col() - 1;
    EXPECT_GE(cursorColumn, terminal.horizontalScrollBar()->value());
    EXPECT_LT(cursorColumn, terminal.horizontalScrollBar()->value() + terminal.VisibleColumns());
}

const std::string kLong(40, 'x');
// NAK and C: the modem's XModem receiver asks for blocks.
const std::string kReceiverStart = std::string(1, '\x15') + 'C';

// The smallest scroll that shows the cursor is its column, from 0, minus the visible columns plus
// 1. After 25 characters at width 10 that is 25 - 10 + 1 = 16, and widening to 20 brings it down
// to 6. Where the cursor fits without scrolling, as after 7 characters at width 30, the value goes
// back to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SidewaysScrollTest,
    testing::Values(
        SidewaysCase{"a command and its reply at a tiled width", {{20, "AT+WDWL\r\n"}, {20, kReceiverStart}}, 0},
        SidewaysCase{"a narrower moment leaves no scroll behind", {{5, "AT+WDWL"}, {30, "\r\n" + kReceiverStart}}, 0},
        SidewaysCase{"widening scrolls back to the first column", {{5, "AT+WDWL"}, {30, ""}}, 0},
        SidewaysCase{"a cursor past the visible width", {{10, kLong.substr(0, 25)}}, 16},
        SidewaysCase{"a shorter line past the width scrolls back to just show it",
                     {{10, kLong}, {10, "\r\n" + kLong.substr(0, 15)}},
                     6},
        SidewaysCase{"widening keeps just the cursor in view", {{10, kLong.substr(0, 25)}, {20, ""}}, 6}));

// Counts the paint events of the widget it is installed on. It returns false, so the events still
// reach the widget and the painting takes place.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(TerminalWidgetTest, RepaintNowPaintsPendingChangesAtOnce) {
    terminal.resize(400, 200);
    terminal.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return terminal.isVisible(); }));
    // Lets the painting caused by show() finish before the counter is installed, so that it is not
    // counted below.
    QCoreApplication::processEvents();
    PaintCounter counter;
    // A scroll area draws its content in the viewport, so that is where the paint events arrive.
    terminal.viewport()->installEventFilter(&counter);

    // Written straight to the buffer, past the queue, and no events are processed afterwards; the
    // paint counted below therefore comes from RepaintNow itself.
    terminal.Emulator().Buffer().WriteChar('x');  // a change no event has shown yet
    terminal.RepaintNow();
    EXPECT_EQ(counter.paints, 1);
    terminal.RepaintNow();  // nothing new: nothing to paint
    EXPECT_EQ(counter.paints, 1);
}

// Silver text on black. Set TQL_TERMINAL_SNAPSHOT to a file name to keep the picture.
TEST_F(TerminalWidgetTest, DrawsSilverOnBlack) {
    terminal.resize(720, 260);
    // Mixes plain text, box and shade characters, accented letters and a tab. The final "e" starts
    // a new literal because it is a hex digit, and would otherwise become part of the escape
    // before it.
    Write(
        "AT+WOPEN=0\r\nOK\r\n\r\nR7.46.0 \xC9\xCD\xCD\xBB \xB0\xB1\xB2\xDB Gr\x81\xE1"
        "e\r\n\tTab\r\n");
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    terminal.RepaintNow();
    const QImage image = terminal.grab().toImage();
    if (const QByteArray path = qgetenv("TQL_TERMINAL_SNAPSHOT"); !path.isEmpty())
        image.save(QString::fromLocal8Bit(path));

    const QSize cell = terminal.CellSize();
    const int frame = terminal.frameWidth();
    int silver = 0;
    int black = 0;
    // Scans the first text row over ten cells, the length of "AT+WOPEN=0", and starts inside the
    // frame because grab() pictures the whole widget. Just exact silver and exact black are
    // counted, so blended pixels at the edges of letters fall in neither count.
    for (int y = frame; y < frame + cell.height(); ++y) {
        for (int x = frame; x < frame + 10 * cell.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == qRgb(0xC0, 0xC0, 0xC0)) ++silver;
            if (pixel == qRgb(0, 0, 0)) ++black;
        }
    }
    EXPECT_GT(silver, 20);  // "AT+WOPEN=0"
    EXPECT_GT(black, silver);
    // A point in the middle, just above the horizontal scroll bar and the frame, where no text has
    // been written.
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() - terminal.horizontalScrollBar()->height() - frame - 2),
              qRgb(0, 0, 0));  // empty rows are background
}

}  // namespace
}  // namespace comms
