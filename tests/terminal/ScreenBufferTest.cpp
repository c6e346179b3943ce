/*
 * Checks the terminal's screen model without a window: cursor movement, wrapping, tabs, scrolling
 * into the history, clearing and change reports. Each test builds its own buffer, feeds it
 * characters or control calls, and reads back the cursor and the text. Two numberings meet here:
 * cursor columns and screen rows count from 1, while Line, CursorLine and the change range count
 * from 0, starting at the oldest history line. The tests about scrolling use tiny buffers, so that
 * a few lines fill the history.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "terminal/ScreenBuffer.h"

namespace comms {
namespace {

void Write(terminal::TAdTerminalBuffer& buffer, std::string_view text) {
    for (const char c : text) buffer.WriteChar(static_cast<std::uint8_t>(c));
}

// The row without its trailing blanks.
std::string Trimmed(std::string_view line) {
    // An all-blank line gives npos, which must be caught before adding 1; it then yields an empty
    // string.
    const auto end = line.find_last_not_of(terminal::TAdTerminalBuffer::kBlank);
    return std::string(line.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

TEST(TerminalBufferTest, StartsBlankWithTheCursorHome) {
    const terminal::TAdTerminalBuffer buffer;
    EXPECT_EQ(buffer.Columns(), 160);
    EXPECT_EQ(buffer.LineCount(), buffer.Rows());
    EXPECT_EQ(buffer.Col(), 1);
    EXPECT_EQ(buffer.Row(), 1);
    EXPECT_EQ(buffer.ScreenRow(1), std::string(160, ' '));
}

// The wrap happens with the character that fills column 160, not with the one after it: "y"
// already leaves the cursor at column 1 of row 2.
TEST(TerminalBufferTest, WritingAtTheLastColumnWrapsToTheNextLine) {
    terminal::TAdTerminalBuffer buffer;
    Write(buffer, std::string(159, 'x'));
    EXPECT_EQ(buffer.Col(), 160);
    Write(buffer, "y");
    EXPECT_EQ(buffer.Col(), 1);
    EXPECT_EQ(buffer.Row(), 2);
    Write(buffer, "z");
    EXPECT_EQ(buffer.ScreenRow(1), std::string(159, 'x') + "y");
    EXPECT_EQ(Trimmed(buffer.ScreenRow(2)), "z");
}

TEST(TerminalBufferTest, BackSpaceStopsAtColumnOne) {
    terminal::TAdTerminalBuffer buffer;
    Write(buffer, "abcd");
    buffer.BackSpace();
    EXPECT_EQ(buffer.Col(), 4);
    EXPECT_EQ(Trimmed(buffer.ScreenRow(1)), "abcd");  // moves only, erases nothing
    buffer.CarriageReturn();
    buffer.BackSpace();
    EXPECT_EQ(buffer.Col(), 1);
    EXPECT_EQ(buffer.Row(), 1);
}

struct TabCase {
    int fromCol;
    int toCol;
};

// GoogleTest finds this by argument-dependent lookup and prints the columns, not raw bytes, when a
// case fails.
void PrintTo(const TabCase& tab, std::ostream* os) {
    *os << "column " << tab.fromCol << " -> " << tab.toCol;
}

class TerminalBufferTabTest : public testing::TestWithParam<TabCase> {};

TEST_P(TerminalBufferTabTest, MovesToTheNextStopOfEight) {
    terminal::TAdTerminalBuffer buffer;
    buffer.SetCursorPosition(GetParam().fromCol, 3);
    buffer.Tab();
    EXPECT_EQ(buffer.Col(), GetParam().toCol);
    EXPECT_EQ(buffer.Row(), 3);
}

// Stops lie at 1, 9, 17 and so on. From 150 the next is 153 (1 + 19 * 8); from 153 it would be
// 161, past the edge, so the cursor stops at 160 and stays there on further tabs.
INSTANTIATE_TEST_SUITE_P(Stops, TerminalBufferTabTest,
                         testing::Values(TabCase{1, 9}, TabCase{8, 9}, TabCase{9, 17}, TabCase{150, 153},
                                         TabCase{153, 160}, TabCase{158, 160}, TabCase{160, 160}));

TEST(TerminalBufferTest, LineFeedKeepsTheColumn) {
    terminal::TAdTerminalBuffer buffer;
    Write(buffer, "abc");
    buffer.LineFeed();
    EXPECT_EQ(buffer.Col(), 4);
    EXPECT_EQ(buffer.Row(), 2);
}

TEST(TerminalBufferTest, LinesScrollingOffTheTopEnterTheScrollBackUpToItsSize) {
    terminal::TAdTerminalBuffer buffer(10, 3, 2);
    for (const char* line : {"1", "2", "3", "4", "5", "6"}) {
        if (buffer.Col() != 1 || buffer.Row() != 1) {
            buffer.CarriageReturn();
            buffer.LineFeed();
        }
        Write(buffer, line);
    }
    EXPECT_EQ(buffer.Row(), 3);
    EXPECT_EQ(buffer.HistoryLineCount(), 2);
    EXPECT_EQ(buffer.LineCount(), 5);
    std::string all;
    for (int line = 0; line < buffer.LineCount(); ++line) all += Trimmed(buffer.Line(line));
    EXPECT_EQ(all, "23456");  // "1" left the full scroll-back
    EXPECT_EQ(Trimmed(buffer.ScreenRow(1)), "4");
    EXPECT_EQ(buffer.CursorLine(), 4);
}

TEST(TerminalBufferTest, SetCursorPositionIsOneBasedAndClamped) {
    terminal::TAdTerminalBuffer buffer;
    buffer.SetCursorPosition(5, 3);
    Write(buffer, "X");
    // Column 5 is index 4 of the row's text.
    EXPECT_EQ(buffer.ScreenRow(3)[4], 'X');
    buffer.SetCursorPosition(0, -4);
    EXPECT_EQ(buffer.Col(), 1);
    EXPECT_EQ(buffer.Row(), 1);
    buffer.SetCursorPosition(500, 500);
    EXPECT_EQ(buffer.Col(), 160);
    EXPECT_EQ(buffer.Row(), buffer.Rows());
}

TEST(TerminalBufferTest, ClearBlanksScreenAndScrollBackAndHomesTheCursor) {
    terminal::TAdTerminalBuffer buffer(10, 3, 5);
    // Line feeds keep the column, so the text steps to the right and also wraps. Six feeds on
    // three rows are enough to push lines into the history, which the assertion below confirms
    // before Clear is tested.
    for (int i = 0; i < 6; ++i) {
        Write(buffer, "line");
        buffer.LineFeed();
    }
    ASSERT_GT(buffer.HistoryLineCount(), 0);
    buffer.Clear();
    EXPECT_EQ(buffer.LineCount(), 3);
    EXPECT_EQ(buffer.Col(), 1);
    EXPECT_EQ(buffer.Row(), 1);
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(Trimmed(buffer.ScreenRow(row)), "");
}

TEST(TerminalBufferTest, ReportsChangedLinesOncePerCycle) {
    terminal::TAdTerminalBuffer buffer(10, 3, 1);
    int notifications = 0;
    buffer.OnChanged = [&] { ++notifications; };
    buffer.SetCursorPosition(1, 2);
    Write(buffer, "ab");
    // Moving the cursor and writing two characters make one notification; the next comes after
    // TakeChanges has emptied the pending range.
    EXPECT_EQ(notifications, 1);
    auto changes = buffer.TakeChanges();
    EXPECT_FALSE(changes.all);
    EXPECT_EQ(changes.firstLine, 0);  // the cursor left row 1
    EXPECT_EQ(changes.lastLine, 1);
    EXPECT_FALSE(buffer.TakeChanges().Any());

    buffer.SetCursorPosition(1, 3);
    buffer.TakeChanges();
    buffer.LineFeed();  // scroll-back still has room: line numbers stay
    changes = buffer.TakeChanges();
    EXPECT_FALSE(changes.all);
    EXPECT_EQ(changes.lastLine, 3);

    buffer.LineFeed();  // the scroll-back is full: every line moves
    EXPECT_TRUE(buffer.TakeChanges().all);
    // One for each of the four rounds of changes: the write, the cursor move and the two line
    // feeds. The TakeChanges call that found nothing adds none.
    EXPECT_EQ(notifications, 4);
}

}  // namespace
}  // namespace comms
