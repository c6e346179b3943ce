/*
 * Feeds raw bytes to a terminal emulator and checks what ends up in its screen buffer, then checks
 * the translation of keys and of code page 437 characters. The fixture's Feed pushes bytes through
 * ProcessChar one at a time, and Row, Col and CursorRow read the result back from the same buffer.
 * Hooks set on the emulator count bells, watch or replace characters, or edit the buffer directly.
 * Screen rows and columns count from 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/CodePage437.h"
#include "terminal/TtyEmulator.h"

namespace comms {
namespace {

class TerminalEmulatorTest : public testing::Test {
protected:
    void Feed(std::string_view bytes, terminal::TAdCharSource source = terminal::TAdCharSource::csPort) {
        // The cast carries bytes from 0x80 up through as 128 to 255 even where char is signed.
        for (const char c : bytes) emulator.ProcessChar(static_cast<std::uint8_t>(c), source);
    }
    std::string Row(int row) const {
        const std::string_view line = emulator.Buffer().ScreenRow(row);
        const auto end = line.find_last_not_of(' ');
        // A blank row gives npos and so a length of 0. Because of the trimming, Row cannot tell
        // written trailing blanks from untouched cells.
        return std::string(line.substr(0, end == std::string_view::npos ? 0 : end + 1));
    }
    int Col() const { return emulator.Buffer().Col(); }
    int CursorRow() const { return emulator.Buffer().Row(); }

    terminal::TAdTTYEmulator emulator;
};

TEST_F(TerminalEmulatorTest, CarriageReturnGoesToColumnOneOfTheSameRow) {
    Feed("abc\rX");
    EXPECT_EQ(Row(1), "Xbc");
    EXPECT_EQ(Col(), 2);
    EXPECT_EQ(CursorRow(), 1);
}

TEST_F(TerminalEmulatorTest, LineFeedGoesToTheNextRowKeepingTheColumn) {
    Feed("ab\nc");
    EXPECT_EQ(Row(1), "ab");
    EXPECT_EQ(Row(2), "  c");
}

TEST_F(TerminalEmulatorTest, BackSpaceMovesLeftWithoutErasingAndStopsAtColumnOne) {
    Feed("ab\b");
    EXPECT_EQ(Col(), 2);
    Feed("\b\b\bX");
    EXPECT_EQ(Row(1), "Xb");
}

TEST_F(TerminalEmulatorTest, TabMovesToTheNextStop) {
    // The stops reached are columns 9, 17 and 25: the first tab puts c in column 9, and the next
    // two, starting from column 10, put d in column 25.
    Feed("ab\tc\t\td");
    EXPECT_EQ(Row(1), "ab      c               d");
}

TEST_F(TerminalEmulatorTest, TextWrapsAtColumn160) {
    Feed(std::string(160, 'x') + "y");
    EXPECT_EQ(Row(1), std::string(160, 'x'));
    EXPECT_EQ(Row(2), "y");
}

TEST_F(TerminalEmulatorTest, LinesScrollIntoTheScrollBack) {
    const int rows = emulator.Buffer().Rows();
    for (int i = 0; i < rows + 2; ++i) Feed("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(emulator.Buffer().HistoryLineCount(), 3);
    // Line counts from 0 at the oldest history line, unlike ScreenRow, which counts from 1.
    EXPECT_EQ(emulator.Buffer().Line(0).substr(0, 6), "line 0");
    EXPECT_EQ(Row(1), "line 3");
    EXPECT_EQ(Row(rows), "");
    EXPECT_EQ(CursorRow(), rows);
}

TEST_F(TerminalEmulatorTest, BellRingsAndShowsNothing) {
    int rings = 0;
    emulator.OnBell = [&] { ++rings; };
    Feed("a\ab");
    EXPECT_EQ(rings, 1);
    EXPECT_EQ(Row(1), "ab");
}

TEST_F(TerminalEmulatorTest, OtherBytesBelow0x20AreIgnored) {
    Feed("a");
    for (std::uint8_t byte = 0; byte < 0x20; ++byte) {
        if (byte == terminal::kBel || byte == terminal::kBs || byte == terminal::kTab || byte == terminal::kLf ||
            byte == terminal::kCr)
            continue;
        emulator.ProcessChar(byte, terminal::TAdCharSource::csPort);
    }
    Feed("b");
    EXPECT_EQ(Row(1), "ab");
    EXPECT_EQ(CursorRow(), 1);
}

TEST_F(TerminalEmulatorTest, BytesFrom0x80UpAreWrittenAsTheyAre) {
    std::string high;
    // The counter is an int because a std::uint8_t would wrap from 0xFF to 0 and the loop would
    // not end.
    for (int byte = 0x80; byte <= 0xFF; ++byte) high += static_cast<char>(byte);
    Feed(high);
    EXPECT_EQ(emulator.Buffer().ScreenRow(1).substr(0, 128), high);
    EXPECT_EQ(Col(), 129);
}

TEST_F(TerminalEmulatorTest, HookSeesCharacterOneCharReplacementNoCommandsAndTheSource) {
    // Holds copies, since the hook gets the replacement and the commands by reference and they are
    // examined after the calls have returned.
    struct Seen {
        std::uint8_t character;
        std::string replacement;
        std::size_t commands;
        terminal::TAdCharSource source;
    };
    std::vector<Seen> seen;
    emulator.OnProcessChar = [&](terminal::TAdTTYEmulator& sender, std::uint8_t character, std::string& replacement,
                                 terminal::TAdEmulatorCommands& commands, terminal::TAdCharSource source) {
        EXPECT_EQ(&sender, &emulator);
        seen.push_back({character, replacement, commands.size(), source});
    };
    emulator.ProcessChar('\r', terminal::TAdCharSource::csKeyboard);
    emulator.ProcessChar(0xB0, terminal::TAdCharSource::csWriteChar);
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].character, '\r');
    EXPECT_EQ(seen[0].replacement, "\r");
    EXPECT_EQ(seen[0].commands, 0U);
    EXPECT_EQ(seen[0].source, terminal::TAdCharSource::csKeyboard);
    EXPECT_EQ(seen[1].replacement, "\xB0");
    EXPECT_EQ(seen[1].source, terminal::TAdCharSource::csWriteChar);
}

TEST_F(TerminalEmulatorTest, EmptyReplacementShowsNothing) {
    emulator.OnProcessChar = [](terminal::TAdTTYEmulator&, std::uint8_t character, std::string& replacement,
                                terminal::TAdEmulatorCommands&, terminal::TAdCharSource) {
        // Clearing the line feed too shows that control characters pass the hook before they act:
        // the cursor stays in row 1.
        if (character == 'x' || character == '\n') replacement.clear();
    };
    Feed("axb\nc");
    EXPECT_EQ(Row(1), "abc");
    EXPECT_EQ(CursorRow(), 1);
}

TEST_F(TerminalEmulatorTest, ReplacementIsRenderedByteByByte) {
    emulator.OnProcessChar = [](terminal::TAdTTYEmulator&, std::uint8_t character, std::string& replacement,
                                terminal::TAdEmulatorCommands&, terminal::TAdCharSource) {
        // The line feed leads to row 2 and the carriage return to column 1; without the latter, d
        // would land in column 4.
        if (character == '\n') replacement = "\n\r";
    };
    Feed("abc\nd");
    EXPECT_EQ(Row(1), "abc");
    EXPECT_EQ(Row(2), "d");
}

TEST_F(TerminalEmulatorTest, HookMayEditTheBufferItself) {
    // An erase of the character left of the cursor, the way a line-discipline hook does it.
    emulator.OnProcessChar = [](terminal::TAdTTYEmulator& sender, std::uint8_t character, std::string& replacement,
                                terminal::TAdEmulatorCommands&, terminal::TAdCharSource) {
        if (character != terminal::kDel) return;
        // Emptied so that the DEL byte itself is not rendered after the edit.
        replacement.clear();
        // The cursor steps from column 5 to 4, the blank overwrites d and advances it to 5, and
        // the second step back leaves it at 4.
        sender.Buffer().BackSpace();
        sender.Buffer().WriteChar(' ');
        sender.Buffer().BackSpace();
    };
    Feed("abcd\x7F");
    EXPECT_EQ(Row(1), "abc");
    EXPECT_EQ(Col(), 4);
}

TEST_F(TerminalEmulatorTest, ClearAndSetCursorPositionFromOutside) {
    Feed("first\r\nsecond");
    emulator.Buffer().Clear();
    EXPECT_EQ(Row(1), "");
    // The column comes first: this is column 3 of row 2.
    emulator.Buffer().SetCursorPosition(3, 2);
    Feed("z");
    EXPECT_EQ(Row(2), "  z");
}

TEST(TerminalEmulatorKeyTest, BackspaceSendsDelOtherKeysThemselves) {
    EXPECT_EQ(terminal::TAdTTYEmulator::KeyBytes(terminal::kBs), "\x7F");
    EXPECT_EQ(terminal::TAdTTYEmulator::KeyBytes('a'), "a");
    EXPECT_EQ(terminal::TAdTTYEmulator::KeyBytes(terminal::kCr), "\r");
}

TEST(TerminalCodePageTest, MapsTheOemCharacterSet) {
    EXPECT_EQ(terminal::CodePage437ToUnicode('A'), U'A');
    EXPECT_EQ(terminal::CodePage437ToUnicode(0x80), U'\u00C7');
    EXPECT_EQ(terminal::CodePage437ToUnicode(0xB0), U'\u2591');
    EXPECT_EQ(terminal::CodePage437ToUnicode(0xC4), U'\u2500');
    EXPECT_EQ(terminal::CodePage437ToUnicode(0xE1), U'\u00DF');
    EXPECT_EQ(terminal::CodePage437ToUnicode(0xFF), U'\u00A0');
}

TEST(TerminalCodePageTest, EveryShownByteRoundTrips) {
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        const auto back =
            terminal::UnicodeToCodePage437(terminal::CodePage437ToUnicode(static_cast<std::uint8_t>(byte)));
        // This has to end the test on failure, because the next line dereferences the optional.
        ASSERT_TRUE(back.has_value()) << byte;
        EXPECT_EQ(*back, byte);
    }
    EXPECT_EQ(terminal::UnicodeToCodePage437(U'\r'), 0x0D);
    EXPECT_FALSE(terminal::UnicodeToCodePage437(U'\u20AC').has_value());  // the euro sign is not in it
}

}  // namespace
}  // namespace comms
