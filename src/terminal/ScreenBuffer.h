#pragma once

// TAdTerminalBuffer: the terminal's screen buffer with scroll-back.
//
// The terminal's screen: a fixed number of columns, a visible height in rows, and a scroll-back
// of lines that scrolled off the top. Bytes are stored as they arrived (code page 437 bytes); the
// view decides how to draw them.
//
// Positions are 1-based (column, row) on the visible screen. Lines are also numbered as a whole
// (0 = oldest scroll-back line, LineCount() - 1 = bottom screen row) for drawing and scrolling.
//
// Thread rules: not thread-safe; the owner (the terminal's GUI thread) makes every call.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace terminal {

class TAdTerminalBuffer {
public:
    static constexpr int kDefaultColumns = 160;
    static constexpr int kDefaultRows = 24;
    static constexpr int kDefaultScrollBackLines = 4000;
    static constexpr int kTabWidth = 8;
    static constexpr char kBlank = ' ';

    // Lines changed since the last TakeChanges(), as whole-line numbers. `all` means every line
    // may have moved (lines left the scroll-back, or the buffer was cleared).
    struct TChanges {
        bool all = false;
        int firstLine = -1;  // -1: nothing changed
        int lastLine = -1;
        bool Any() const { return all || firstLine >= 0; }
    };

    explicit TAdTerminalBuffer(int columns = kDefaultColumns, int rows = kDefaultRows,
                               int scrollBackLines = kDefaultScrollBackLines);

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    int ScrollBackLines() const { return scrollBackLines_; }

    int Col() const { return col_ + 1; }
    int Row() const { return row_ + 1; }
    // Clamped to the screen.
    void SetCursorPosition(int col, int row);

    // Writes the byte at the cursor and moves one column right; after the last column the
    // cursor goes to column 1 of the next line, scrolling at the bottom.
    void WriteChar(std::uint8_t byte);
    // One column left, unless in column 1.
    void BackSpace();
    void CarriageReturn();
    // Next row, same column; at the bottom row the screen scrolls and the top row enters the
    // scroll-back (the oldest scroll-back line is dropped when it is full).
    void LineFeed();
    // To the next tab stop (columns 1, 9, 17, ...), at most the last column.
    void Tab();
    // Blanks the screen, empties the scroll-back and homes the cursor.
    void Clear();

    int LineCount() const { return static_cast<int>(lines_.size()); }
    int HistoryLineCount() const { return LineCount() - rows_; }
    std::string_view Line(int line) const { return lines_.at(static_cast<std::size_t>(line)); }
    std::string_view ScreenRow(int row) const { return Line(HistoryLineCount() + row - 1); }
    int CursorLine() const { return HistoryLineCount() + row_; }

    TChanges TakeChanges();
    // Called when the buffer changes while no change is pending (once per TakeChanges() cycle),
    // so a view can schedule one redraw for a burst of changes. Must not be re-entered.
    std::function<void()> OnChanged;

private:
    void MarkLine(int line);
    void MarkAll();
    void Changed();
    void MoveCursor(int col, int row);
    void ScrollUp();

    int columns_;
    int rows_;
    int scrollBackLines_;
    std::deque<std::string> lines_;  // scroll-back first, then the screen rows
    int col_ = 0;                    // 0-based
    int row_ = 0;                    // 0-based, on the screen
    TChanges changes_;
};

}  // namespace terminal
