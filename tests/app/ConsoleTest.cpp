/*
 * Drives the console and its yes/no prompt against real streams: temporary files take the output,
 * which is compared byte for byte, and a pipe stands for the keyboard. An answer may need the
 * event loop, so the fixtures create the application object first, and asking runs the loop until
 * the answer or a time limit.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <optional>

#include "app/Console.h"

namespace {

using app::TConsole;
using app::TConsolePrompt;

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "console_test";
    static char* argv[] = {name, nullptr};
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are
    // static like the application itself.
    static QCoreApplication app(argc, argv);
    return app;
}

// What was written to a stream.
std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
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

TEST_F(Console, ProgressIsRewrittenInPlaceOnATerminalAndEndedBeforeOtherLines) {
    TConsole console(out, err, true);
    console.Progress("COM1: a 10%");
    console.Progress("COM1: a 20%");
    console.Error("COM2: ERROR");
    console.Line("COM1: next");
    // Each progress text starts with a carriage return and ends with an erase to the end of the
    // line, so a shorter text leaves no rest of a longer one. The cursor stays on that line, hence
    // the line end before the next ordinary line.
    EXPECT_EQ(Contents(out), "\rCOM1: a 10%\x1b[K\rCOM1: a 20%\x1b[K\nCOM1: next\n");
    EXPECT_EQ(Contents(err), "COM2: ERROR\n");
}

TEST_F(Console, ProgressIsAPlainLineWithoutATerminal) {
    TConsole console(out, err, false);
    console.Progress("COM1: a 10%");
    console.Line("COM1: next");
    EXPECT_EQ(Contents(out), "COM1: a 10%\nCOM1: next\n");
}

TEST_F(Console, AWaitingQuestionStaysLastAndHidesProgress) {
    TConsole console(out, err, true);
    console.SetQuestion("COM1: sure? [y/N] ");
    console.Line("COM2: status");
    console.Progress("COM2: a 10%");
    // The 10% never appears, and the question is printed again below the status line.
    EXPECT_EQ(Contents(out), "COM1: sure? [y/N] \nCOM2: status\nCOM1: sure? [y/N] ");
}

class Prompt : public Console {
protected:
    Prompt() {
        EXPECT_EQ(::pipe(fds), 0);
        // The prompt lives in an optional so that the destructor can end it before the descriptor
        // it reads is closed.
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
        prompt->Ask("sure? ", [&answer](bool yes) { answer = yes; });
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
    // Case and surrounding blanks do not count, but the whole word must match: the empty line and
    // yess are a No.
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
