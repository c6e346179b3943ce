/*
 * Checks the session's two terminal rules against a real emulator and an in-memory port. Received
 * bytes go through ProcessChar, whose OnProcessChar hook calls ApplyCharRule; the tests then read
 * the screen rows and the cursor. The character rule depends on the byte before, so its state
 * lives in the fixture and lasts from one Feed to the next. Keys take another path: ApplyKeyRule
 * is called directly with the buffer, the port and the key.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "codes/Exceptions.h"
#include "comms/InMemoryPort.h"
#include "session/TerminalHooks.h"
#include "terminal/TtyEmulator.h"

namespace {

using terminal::TAdCharSource;

// Drops the blanks that fill a row to its width: "ab   " has its last other character at 1, so 2
// are kept. A row of blanks alone gives "".
std::string Trimmed(std::string_view row) {
    const auto end = row.find_last_not_of(' ');
    return std::string(row.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

class TerminalRulesTest : public ::testing::Test {
protected:
    TerminalRulesTest() {
        // The hook holds a pointer to this fixture and hands the rule the fixture's lastChar by
        // name, so every source of characters shares the one value.
        emulator.OnProcessChar = [this](terminal::TAdTTYEmulator& sender, std::uint8_t character,
                                        std::string& replacement, terminal::TAdEmulatorCommands&,
                                        terminal::TAdCharSource) {
            session::ApplyCharRule(sender.Buffer(), character, replacement, lastChar);
        };
    }
    void Feed(std::string_view bytes, terminal::TAdCharSource source = terminal::TAdCharSource::csPort) {
        for (const char byte : bytes) emulator.ProcessChar(static_cast<std::uint8_t>(byte), source);
    }
    terminal::TAdTerminalBuffer& Buffer() { return emulator.Buffer(); }
    std::vector<std::string> Screen(int rows) {
        std::vector<std::string> screen;
        for (int row = 1; row <= rows; ++row) screen.push_back(Trimmed(Buffer().ScreenRow(row)));
        return screen;
    }

    terminal::TAdTTYEmulator emulator;
    std::uint8_t lastChar = 0;
};

struct Received {
    std::string bytes;
    std::vector<std::string> screen;  // the top rows
    int col;
    int row;
};

// googletest prints a failing case with this; control bytes become dots, so that they cannot break
// up the output.
void PrintTo(const Received& r, std::ostream* os) {
    for (const char byte : r.bytes) *os << (byte < 0x20 || byte == 0x7F ? '.' : byte);
}

class ReceivedBytesTest : public TerminalRulesTest, public ::testing::WithParamInterface<Received> {};

TEST_P(ReceivedBytesTest, ShowAsTheLineRulesSay) {
    Feed(GetParam().bytes);
    const auto& expected = GetParam().screen;
    // The number of rows listed decides how many are compared, so a case lists "" for a row that
    // must stay empty.
    EXPECT_EQ(Screen(static_cast<int>(expected.size())), expected);
    EXPECT_EQ(Buffer().Col(), GetParam().col);
    EXPECT_EQ(Buffer().Row(), GetParam().row);
    EXPECT_EQ(lastChar, static_cast<std::uint8_t>(GetParam().bytes.back()));
}

// Columns and rows count from 1 and give the cursor after the last byte. In "ab\n\rcd" the LF
// moves to row 2 and the CR, not being followed by LF, to row 3. In "a\tb" the tab goes from
// column 2 to 9, so b leaves the cursor in column 10.
INSTANTIATE_TEST_SUITE_P(Cases, ReceivedBytesTest,
                         ::testing::Values(Received{"ab\r\ncd", {"ab", "cd", ""}, 3, 2},      // CR LF: one new line
                                           Received{"ab\ncd", {"ab", "cd", ""}, 3, 2},        // LF alone
                                           Received{"ab\rcd", {"ab", "cd", ""}, 3, 2},        // CR alone
                                           Received{"ab\n\rcd", {"ab", "", "cd"}, 3, 3},      // LF CR: two new lines
                                           Received{"ab\r\n\r\ncd", {"ab", "", "cd"}, 3, 3},  // two CR LF pairs
                                           Received{"ab\ncd\fe", {"e", "", ""}, 2, 1},        // FF: empty screen, home
                                           Received{"ab\f", {"", ""}, 1, 1},                  // nothing shown for FF
                                           Received{"abcd\x7f", {"abc"}, 4, 1},               // DEL erases left
                                           Received{"abcd\x7f\x7fX", {"abX"}, 4, 1},
                                           Received{"\x7f", {""}, 1, 1},              // DEL in column 1
                                           Received{"a\tb", {"a       b"}, 10, 1}));  // others unchanged

TEST_F(TerminalRulesTest, FormFeedAlsoEmptiesTheScrollBack) {
    for (int i = 0; i < 30; ++i) Feed("line\r\n");
    // Makes sure that lines have left the screen, or the loop below would check no scroll-back.
    ASSERT_GT(Buffer().HistoryLineCount(), 0);
    Feed("\f");
    for (int line = 0; line < Buffer().LineCount(); ++line) EXPECT_EQ(Trimmed(Buffer().Line(line)), "");
}

// Each CR and its LF come from different sources and still make one new line. With a last
// character kept for each source, an empty row would appear between "ab" and "cd".
TEST_F(TerminalRulesTest, TheLastCharacterIsSharedByEverySource) {
    Feed("ab\r", terminal::TAdCharSource::csWriteChar);
    Feed("\ncd", terminal::TAdCharSource::csPort);
    Feed("\r", terminal::TAdCharSource::csKeyboard);
    Feed("\nef", terminal::TAdCharSource::csWriteChar);
    EXPECT_EQ(Screen(3), (std::vector<std::string>{"ab", "cd", "ef"}));
}

class KeyRuleTest : public TerminalRulesTest {
protected:
    comms::InMemoryPort port;
};

TEST_F(KeyRuleTest, BackspaceGoesToTheLineAsBsAndBlanksTheCharacterLeftOfTheCursor) {
    Feed("abcd");
    std::uint8_t key = session::kBackspaceKey;
    session::ApplyKeyRule(Buffer(), port, key);
    EXPECT_EQ(port.sent, "\x08");
    // Zero tells the caller that the key has been dealt with; a key the rule does not handle keeps
    // its value.
    EXPECT_EQ(key, 0);
    EXPECT_EQ(Screen(1), std::vector<std::string>{"abc"});
    // The cursor is where it was after "abcd": column 4 is blanked, but the cursor does not stay
    // on it. In column 1 the same steps end in column 2.
    EXPECT_EQ(Buffer().Col(), 5);
}

TEST_F(KeyRuleTest, BackspaceInColumnOneBlanksItAndMovesRight) {
    std::uint8_t key = session::kBackspaceKey;
    session::ApplyKeyRule(Buffer(), port, key);
    EXPECT_EQ(port.sent, "\x08");
    EXPECT_EQ(Buffer().Col(), 2);
}

TEST_F(KeyRuleTest, OtherKeysAreLeftToTheTerminal) {
    for (const std::uint8_t typed : {std::uint8_t{'a'}, std::uint8_t{0x7F}, std::uint8_t{'\r'}}) {
        std::uint8_t key = typed;
        session::ApplyKeyRule(Buffer(), port, key);
        EXPECT_EQ(key, typed);
    }
    EXPECT_EQ(port.sent, "");
}

TEST_F(KeyRuleTest, APortErrorLeavesTheScreenAlone) {
    Feed("ab");
    port.Close();
    std::uint8_t key = session::kBackspaceKey;
    // The exception must come before the buffer is touched, so the rule has to send first and
    // blank afterwards.
    EXPECT_THROW(session::ApplyKeyRule(Buffer(), port, key), codes::EAPDException);
    EXPECT_EQ(Screen(1), std::vector<std::string>{"ab"});
}

}  // namespace
