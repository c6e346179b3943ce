#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "cli/Console.h"
#include "platform/StandardStreams.h"

namespace {

using cli::TConsole;
using cli::TConsolePrompt;

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "console_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// What was written to a stream.
std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    std::fseek(file, 0, SEEK_END);  // ready for more writing
    return text;
}

// What a terminal `width` columns wide shows after `output`, its rows joined by line ends; it
// understands what the console writes: carriage return, line end (the line discipline makes it
// carriage return and line feed), cursor up, erase to the end of the line and of the screen.
struct Screen {
    std::string text;
    bool wrapped = false;  // a character fell beyond the last column
};

Screen Show(const std::string& output, std::size_t width) {
    std::vector<std::string> rows{""};
    std::size_t row = 0, column = 0;
    Screen screen;
    for (std::size_t i = 0; i < output.size(); ++i) {
        const char c = output[i];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            column = 0;
            if (++row == rows.size()) rows.emplace_back();
        } else if (c == '\x1b') {
            const std::size_t end = output.find_first_of("AKJ", i);
            const std::string count = output.substr(i + 2, end - i - 2);
            if (output[end] == 'A') row -= std::min<std::size_t>(row, count.empty() ? 1 : std::stoul(count));
            if (output[end] != 'A') rows[row].resize(std::min(column, rows[row].size()));
            if (output[end] == 'J') rows.resize(row + 1);
            i = end;
        } else {
            screen.wrapped = screen.wrapped || column >= width;
            if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
            rows[row][column++] = c;
        }
    }
    while (rows.size() > 1 && rows.back().empty()) rows.pop_back();
    for (const std::string& r : rows) screen.text += (screen.text.empty() ? "" : "\n") + r;
    return screen;
}

class Console : public ::testing::Test {
protected:
    Console() { App(); }
    ~Console() override {
        std::fclose(out);
        std::fclose(err);
    }
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
};

std::size_t Columns80() {
    return 80;
}

TEST_F(Console, EachUploadingUnitHasItsOwnProgressLineBelowEveryOtherLine) {
    TConsole console(out, err, true, Columns80);
    console.Line("COM1: upload");  // the first progress line goes below it, not over it
    console.Progress("COM1", "COM1: a.dwl 10%");
    console.Progress("COM2", "COM2: b.dwl 5%");
    console.Progress("COM1", "COM1: a.dwl 20%");
    EXPECT_EQ(Show(Contents(out), 80).text, "COM1: upload\nCOM1: a.dwl 20%\nCOM2: b.dwl 5%");

    console.Line("COM2: status");
    console.Error("COM1: ERROR");
    console.Progress("COM2", "COM2: b.dwl 15%");
    EXPECT_EQ(Show(Contents(out), 80).text, "COM1: upload\nCOM2: status\nCOM1: a.dwl 20%\nCOM2: b.dwl 15%");
    EXPECT_EQ(Contents(err), "COM1: ERROR\n");

    // The terminal echoes a typed ^C where the cursor is, below the progress lines.
    std::fputs("^C", out);
    console.Line("COM1: stopping");
    EXPECT_EQ(Show(Contents(out), 80).text,
              "COM1: upload\nCOM2: status\nCOM1: stopping\nCOM1: a.dwl 20%\nCOM2: b.dwl 15%");

    // An upload that ended leaves its last line where the other lines are.
    console.ProgressEnded("COM1");
    console.Progress("COM2", "COM2: b.dwl 30%");
    console.Line("COM2: next");
    EXPECT_EQ(Show(Contents(out), 80).text,
              "COM1: upload\nCOM2: status\nCOM1: stopping\nCOM1: a.dwl 20%\nCOM2: next\nCOM2: b.dwl 30%");
}

// `... | tee log`, and tee ends: standard output fails from then on (EPIPE), and the errors still
// reach standard error.
TEST_F(Console, AStreamThatFailedCostsOnlyItsOwnOutput) {
    platform::IgnoreBrokenPipe();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::FILE* closed = ::fdopen(ends[1], "w");
    ::close(ends[0]);
    TConsole console(closed, err, true, Columns80);
    console.Progress("COM1", "COM1: a.dwl 10%");
    console.Line("COM1: status");
    console.Error("COM1: ERROR");
    console.Progress("COM1", "COM1: a.dwl 20%");
    console.Error("COM1: stopped");
    EXPECT_EQ(Contents(err), "COM1: ERROR\nCOM1: stopped\n");
    std::fclose(closed);
}

class ConsoleWidth : public Console, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ConsoleWidth, ProgressLinesAreCutSoThatNoneWraps) {
    const std::size_t width = GetParam();
    TConsole console(out, err, true, [width] { return width; });
    const std::string a = "COM1: " + std::string(90, 'a'), b = "COM2: " + std::string(90, 'b');
    console.Progress("COM1", a);
    console.Progress("COM2", b);
    console.Progress("COM1", a);
    const Screen screen = Show(Contents(out), width);
    EXPECT_FALSE(screen.wrapped);
    EXPECT_EQ(screen.text, a.substr(0, width - 1) + "\n" + b.substr(0, width - 1));
}

INSTANTIATE_TEST_SUITE_P(Columns, ConsoleWidth, ::testing::Values(std::size_t{12}, std::size_t{60}, std::size_t{80}));

TEST_F(Console, ProgressIsAPlainLineWithoutATerminal) {
    TConsole console(out, err, false);
    console.Progress("COM1", "COM1: a 10%");
    console.ProgressEnded("COM1");
    console.Line("COM1: next");
    EXPECT_EQ(Contents(out), "COM1: a 10%\nCOM1: next\n");
}

TEST_F(Console, AWaitingQuestionStaysLastAndHidesProgress) {
    TConsole console(out, err, true, Columns80);
    console.Progress("COM2", "COM2: a 5%");
    console.SetQuestion("COM1: sure? [y/N] ");
    console.Line("COM2: status");
    console.Progress("COM2", "COM2: a 10%");
    EXPECT_EQ(Show(Contents(out), 80).text, "COM2: status\nCOM1: sure? [y/N] ");

    std::fputs("y\n", out);  // the terminal echoes the answer
    console.EndQuestion(cli::TQuestionEnd::Typed);
    EXPECT_EQ(Show(Contents(out), 80).text, "COM2: status\nCOM1: sure? [y/N] y\nCOM2: a 10%");
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Eight lines of other units while one question waits: a terminal shows it once, at the bottom;
// a file or a pipe holds it once, where it was asked.
TEST_F(Console, AWaitingQuestionIsShownOnceHoweverManyLinesComeMeanwhile) {
    for (const bool terminal : {true, false}) {
        std::FILE* to = std::tmpfile();
        TConsole console(to, to, terminal, Columns80);
        console.SetQuestion("COM1: sure? [y/N] ");
        for (int i = 0; i < 4; ++i) {
            console.Line("COM2: status " + std::to_string(i));
            console.Error("COM3: error " + std::to_string(i));
        }
        const std::string written = Contents(to);
        const std::string seen = terminal ? Show(written, 80).text : written;
        EXPECT_EQ(Occurrences(seen, "sure?"), 1u) << terminal << "\n" << seen;
        EXPECT_EQ(seen.find("sure?") < seen.find("status"), !terminal) << seen;  // last, or where asked
        EXPECT_EQ(Occurrences(seen, "status"), 4u) << seen;
        EXPECT_EQ(Occurrences(seen, "error"), 4u) << seen;
        std::fclose(to);
    }
}

// How the question leaves: what the output shows after it, and after the line that follows.
struct QuestionEndCase {
    const char* name;
    bool terminal;
    bool lineMeanwhile;  // another unit's line came while it waited
    cli::TQuestionEnd how;
    std::string shown;  // the screen of a terminal, else what was written
};

void PrintTo(const QuestionEndCase& c, std::ostream* os) {
    *os << c.name;
}

class QuestionEnd : public Console, public ::testing::WithParamInterface<QuestionEndCase> {};

TEST_P(QuestionEnd, NeverShowsTheQuestionAgainAfterwards) {
    const QuestionEndCase& c = GetParam();
    TConsole console(out, err, c.terminal, Columns80);
    console.SetQuestion("Q? ");
    if (c.lineMeanwhile) console.Line("COM2: status");
    if (c.terminal && c.how == cli::TQuestionEnd::Typed) std::fputs("y\n", out);  // the terminal's echo
    console.EndQuestion(c.how);
    console.Line("COM2: next");
    console.Error("COM2: error");
    const std::string written = Contents(out);
    EXPECT_EQ(c.terminal ? Show(written, 80).text : written, c.shown);
}

using enum cli::TQuestionEnd;
INSTANTIATE_TEST_SUITE_P(
    Ends, QuestionEnd,
    ::testing::Values(QuestionEndCase{"terminal_typed", true, true, Typed, "COM2: status\nQ? y\nCOM2: next"},
                      QuestionEndCase{"terminal_input_ended", true, false, InputEnded, "Q? \nCOM2: next"},
                      QuestionEndCase{"terminal_withdrawn", true, true, Withdrawn, "COM2: status\nCOM2: next"},
                      QuestionEndCase{"file_typed", false, false, Typed, "Q? \nCOM2: next\n"},
                      QuestionEndCase{"file_withdrawn_after_a_line", false, true, Withdrawn,
                                      "Q? \nCOM2: status\nCOM2: next\n"}),
    [](const auto& tc) { return std::string(tc.param.name); });

class Prompt : public Console {
protected:
    Prompt() {
        EXPECT_EQ(::pipe(fds), 0);
        prompt.emplace(console, fds[0]);
    }
    ~Prompt() override {
        prompt.reset();
        ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
    }
    void Type(const std::string& text) { ASSERT_EQ(::write(fds[1], text.data(), text.size()), ssize_t(text.size())); }
    void EndInput() {
        ::close(fds[1]);
        fds[1] = -1;
    }
    // Asks and runs the event loop until the answer came (nothing when it never does).
    std::optional<bool> Ask() {
        std::optional<bool> answer;
        prompt->Ask(this, "sure? ", [&answer](bool yes) { answer = yes; });
        QElapsedTimer t;
        t.start();
        while (!answer && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return answer;
    }

    int fds[2] = {-1, -1};
    TConsole console{out, err, true};
    std::optional<TConsolePrompt> prompt;
};

TEST_F(Prompt, OnlyYAndYesMeanYes) {
    Type("y\n Yes \nn\n\nyess\n");
    EXPECT_EQ(Ask(), true);
    EXPECT_EQ(Ask(), true);
    EXPECT_EQ(Ask(), false);
    EXPECT_EQ(Ask(), false);
    EXPECT_EQ(Ask(), false);
}

// Both lines arrive in one read, before the second question is asked.
TEST_F(Prompt, ALineTypedAheadAnswersALaterQuestion) {
    Type("y\nn\n");
    EXPECT_EQ(Ask(), true);
    EXPECT_EQ(Ask(), false);
}

TEST_F(Prompt, TheEndOfTheInputAnswersNo) {
    Type("y\n");
    EndInput();
    EXPECT_EQ(Ask(), true);
    EXPECT_EQ(Ask(), false);
    EXPECT_EQ(Ask(), false);
}

}  // namespace

namespace {

// A unit stopped while its question waits, or is queued behind another's, is never answered;
// the next question takes the screen, and nothing of the withdrawn one stays on it.
TEST_F(Prompt, AWithdrawnQuestionIsNeverAnsweredAndLeavesTheScreen) {
    int first = 0, second = 0, third = 0;
    std::optional<bool> answer;
    prompt->Ask(&first, "COM1? ", [&answer](bool) { answer = false; });
    prompt->Ask(&second, "COM2? ", [&answer](bool) { answer = false; });
    prompt->Ask(&third, "COM3? ", [&answer](bool yes) { answer = yes; });
    prompt->Withdraw(&second);
    prompt->Withdraw(&first);
    EXPECT_EQ(Show(Contents(out), 80).text, "COM3? ");
    Type("y\n");
    QElapsedTimer t;
    t.start();
    while (!answer && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(answer, true);
    prompt->Withdraw(&third);  // answered already: nothing to take back
}

}  // namespace
