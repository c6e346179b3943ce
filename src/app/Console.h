#pragma once

// TConsole, TConsolePrompt: the headless mode's terminal output and its questions.
//
// Every unit of a headless run writes through one console, so that lines of several units never
// mix: a line is written whole, and a progress line rewritten in place (on a terminal) is ended
// before any other line. Errors go to standard error, everything else to standard output.
//
// Thread rules: the thread of the event loop only.

#include <QObject>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>

class QSocketNotifier;

namespace app {

class TConsole {
public:
    // `terminal`: `out` is a terminal, so progress is rewritten in place.
    TConsole(std::FILE* out, std::FILE* err, bool terminal);

    bool Terminal() const { return terminal_; }
    void Line(const std::string& text);
    void Error(const std::string& text);
    // On a terminal: the progress line, rewritten in place. Otherwise a plain line.
    void Progress(const std::string& text);
    // A question waits for its answer at the end of the screen: shown again after each line,
    // and progress stays hidden meanwhile. Empty: none waits.
    void SetQuestion(const std::string& question);

private:
    void WholeLine(std::FILE* to, const std::string& text);
    void EndPartialLine();
    void Write(std::FILE* to, const std::string& text);

    std::FILE* out_;
    std::FILE* err_;
    bool terminal_;
    bool partialLine_ = false;  // a progress line or a question has no line end yet
    std::string question_;
};

// Asks yes/no questions on standard input, one at a time in the order asked, without stopping
// the event loop. "y" or "yes" (any case) is Yes; any other line is No, and so is the end of the
// input, for this question and every later one.
class TConsolePrompt : public QObject {
public:
    TConsolePrompt(TConsole& console, int inputFd);
    ~TConsolePrompt() override;

    void Ask(const std::string& question, std::function<void(bool yes)> answered);

private:
    struct Question {
        std::string text;
        std::function<void(bool yes)> answered;
    };
    void ReadInput();
    // Each whole line waiting in the buffer answers the next question.
    void AnswerTypedLines();
    void Answer(bool yes);
    void ShowNext();

    TConsole& console_;
    int inputFd_;
    QSocketNotifier* notifier_;
    std::deque<Question> questions_;
    std::string buffer_;
    bool inputEnded_ = false;
};

}  // namespace app
