#pragma once

// TConsole, TConsolePrompt: the headless mode's terminal output and its questions.
//
// Every unit of a headless run writes through one console, so that lines of several units never
// mix: a line is written whole. On a terminal each unit that is uploading has one progress line;
// these lines stay together at the bottom of the output, redrawn in place and cut to the
// terminal's width (a wrapped line would throw the redraw off), and every other line is written
// above them. Errors go to standard error, everything else to standard output. A stream that
// fails (a closed pipe, a terminal that hung up) is dropped, never the run (OutputStream.h).
//
// Thread rules: the thread of the event loop only.

#include <QObject>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/OutputStream.h"

class QSocketNotifier;

namespace cli {

// How a waiting question leaves the output.
enum class TQuestionEnd {
    Typed,       // answered by a line: on a terminal, the echo of its line end ended the question's line
    InputEnded,  // answered No at the end of the input: the question's line stays, ended here
    Withdrawn,   // its unit no longer waits for the answer: a terminal shows it no more
};

class TConsole {
public:
    // The terminal's width in columns, asked at each redraw: the user may resize the window.
    using WidthSource = std::function<std::size_t()>;

    // `terminal`: `out` is a terminal, so progress is redrawn in place, `width` wide.
    TConsole(std::FILE* out, std::FILE* err, bool terminal, WidthSource width = {});

    bool Terminal() const { return terminal_; }
    void Line(const std::string& text);
    void Error(const std::string& text);
    // On a terminal: the progress line of `unit`, redrawn in place. Otherwise a plain line.
    void Progress(const std::string& unit, const std::string& text);
    // The upload of `unit` is over: on a terminal its last progress line leaves the progress lines
    // and stays above them as an ordinary line.
    void ProgressEnded(const std::string& unit);
    // A question waits for its answer. On a terminal it stays the last line: a line written
    // meanwhile takes its place and it is shown again below, and progress stays hidden. Elsewhere
    // (a file, a pipe) it is written once, where it was asked. One question at a time.
    void SetQuestion(const std::string& question);
    void EndQuestion(TQuestionEnd how);

private:
    using ProgressList = std::vector<std::pair<std::string, std::string>>;  // unit and line, first come first

    void WholeLine(TOutputStream& to, const std::string& text);
    // Makes room for a line where the waiting question is: on a terminal its line is erased (it
    // comes again below the new line), elsewhere it is ended.
    std::string QuestionMovedAside();
    ProgressList::iterator ProgressOf(const std::string& unit);
    // What moves the cursor back over the progress lines and erases them.
    std::string ProgressErased();
    // The progress lines, or on a terminal the waiting question in their place.
    std::string Bottom();
    std::string ProgressLines();
    std::string Fitted(const std::string& text) const;

    TOutputStream out_;
    TOutputStream err_;
    bool terminal_;
    WidthSource width_;
    bool partialLine_ = false;  // the waiting question is the last thing written, without a line end
    std::string question_;
    ProgressList progress_;
    std::size_t progressShown_ = 0;  // progress lines on the screen, the cursor below the last one
};

// Asks yes/no questions on standard input, one at a time in the order asked, without stopping
// the event loop. "y" or "yes" (any case) is Yes; any other line is No, and so is the end of the
// input, for this question and every later one.
class TConsolePrompt : public QObject {
public:
    TConsolePrompt(TConsole& console, int inputFd);
    ~TConsolePrompt() override;

    // `asker`: who asks, one question at a time, so that it can withdraw it.
    void Ask(const void* asker, const std::string& question, std::function<void(bool yes)> answered);
    // The asker's question, shown or queued, goes unanswered: `answered` never runs.
    void Withdraw(const void* asker);

private:
    struct Question {
        const void* asker;
        std::string text;
        std::function<void(bool yes)> answered;
    };
    void ReadInput();
    // Each whole line waiting in the buffer answers the next question.
    void AnswerTypedLines();
    void Answer(bool yes, TQuestionEnd how);
    void ShowNext();

    TConsole& console_;
    int inputFd_;
    QSocketNotifier* notifier_;
    std::deque<Question> questions_;
    std::string buffer_;
    bool inputEnded_ = false;
};

}  // namespace cli
