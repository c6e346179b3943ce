/*
 * Keeps scroll-back and screen in one queue of equally long lines, the screen being the last rows_
 * of them. Writing and cursor moves go through MoveCursor and MarkLine, which widen one pending
 * range of changed lines until TakeChanges collects it.
 */
#include "terminal/ScreenBuffer.h"

#include <algorithm>
#include <utility>

namespace terminal {

TAdTerminalBuffer::TAdTerminalBuffer(int columns, int rows, int scrollBackLines)
    : columns_(std::max(columns, 1)),
      rows_(std::max(rows, 1)),
      scrollBackLines_(std::max(scrollBackLines, 0)),
      lines_(static_cast<std::size_t>(rows_), std::string(static_cast<std::size_t>(columns_), kBlank)) {}

void TAdTerminalBuffer::SetCursorPosition(int col, int row) {
    MoveCursor(std::clamp(col, 1, columns_) - 1, std::clamp(row, 1, rows_) - 1);
}

void TAdTerminalBuffer::WriteChar(std::uint8_t byte) {
    const int line = CursorLine();
    lines_[static_cast<std::size_t>(line)][static_cast<std::size_t>(col_)] = static_cast<char>(byte);
    MarkLine(line);
    if (col_ + 1 < columns_) {
        MoveCursor(col_ + 1, row_);
        return;
    }
    // The wrap comes with the write to the last column, not with the next character: 160
    // characters on a 160-column screen followed by CR LF leave an empty line. The column is reset
    // here because LineFeed keeps it.
    MoveCursor(0, row_);
    LineFeed();
}

void TAdTerminalBuffer::BackSpace() {
    MoveCursor(std::max(col_ - 1, 0), row_);
}

void TAdTerminalBuffer::CarriageReturn() {
    MoveCursor(0, row_);
}

void TAdTerminalBuffer::LineFeed() {
    if (row_ + 1 < rows_) {
        MoveCursor(col_, row_ + 1);
        return;
    }
    MarkLine(CursorLine());  // the cursor leaves this line as it scrolls away
    ScrollUp();
}

void TAdTerminalBuffer::Tab() {
    // From 0-based column 0 or 7 the next stop is 8, from 8 it is 16.
    const int nextStop = (col_ / kTabWidth + 1) * kTabWidth;
    MoveCursor(std::min(nextStop, columns_ - 1), row_);
}

void TAdTerminalBuffer::Clear() {
    lines_.assign(static_cast<std::size_t>(rows_), std::string(static_cast<std::size_t>(columns_), kBlank));
    col_ = 0;
    row_ = 0;
    MarkAll();
}

TAdTerminalBuffer::TChanges TAdTerminalBuffer::TakeChanges() {
    return std::exchange(changes_, TChanges{});
}

void TAdTerminalBuffer::MarkLine(int line) {
    const bool wasClean = !changes_.Any();
    if (changes_.firstLine < 0) {
        changes_.firstLine = changes_.lastLine = line;
    } else {
        changes_.firstLine = std::min(changes_.firstLine, line);
        changes_.lastLine = std::max(changes_.lastLine, line);
    }
    // Called after the range is stored, so a listener that looks at the buffer finds the change
    // already recorded.
    if (wasClean) Changed();
}

void TAdTerminalBuffer::MarkAll() {
    const bool wasClean = !changes_.Any();
    changes_.all = true;
    if (wasClean) Changed();
}

void TAdTerminalBuffer::Changed() {
    if (OnChanged) OnChanged();
}

void TAdTerminalBuffer::MoveCursor(int col, int row) {
    MarkLine(CursorLine());  // where the cursor was drawn
    col_ = col;
    row_ = row;
    MarkLine(CursorLine());
}

void TAdTerminalBuffer::ScrollUp() {
    // The new bottom line raises CursorLine by one while row_ stays. With 24 rows and 4000
    // scroll-back lines, the 4025th line makes the oldest one go.
    lines_.emplace_back(static_cast<std::size_t>(columns_), kBlank);
    if (HistoryLineCount() > scrollBackLines_) {
        lines_.pop_front();
        MarkAll();  // every line number now names the line below it
    } else {
        MarkLine(CursorLine());
    }
}

}  // namespace terminal
