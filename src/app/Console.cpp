/*
 * Keeps the output of several units readable on one terminal and answers their yes/no questions
 * from the event loop. TConsole remembers whether the screen ends in an unfinished line and which
 * question waits, so a new line can end the one and repeat the other. TConsolePrompt queues
 * questions, shows the front one through TConsole and matches typed lines to them in order.
 */
#include "app/Console.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cctype>

#include "platform/StandardStreams.h"

namespace app {

TConsole::TConsole(std::FILE* out, std::FILE* err, bool terminal) : out_(out), err_(err), terminal_(terminal) {}

void TConsole::Write(std::FILE* to, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), to);
    // Progress lines and questions have no line end, so without the flush they could sit in the
    // stream's buffer unseen.
    std::fflush(to);
}

void TConsole::EndPartialLine() {
    // Goes to out_ even when an error follows, because unfinished lines are only ever written
    // there.
    if (partialLine_) Write(out_, "\n");
    partialLine_ = false;
}

void TConsole::Line(const std::string& text) {
    WholeLine(out_, text);
}

void TConsole::Error(const std::string& text) {
    WholeLine(err_, text);
}

// A waiting question stays the last thing on the screen.
void TConsole::WholeLine(std::FILE* to, const std::string& text) {
    EndPartialLine();
    Write(to, text + "\n");
    if (!question_.empty()) {
        Write(out_, question_);
        partialLine_ = true;
    }
}

void TConsole::Progress(const std::string& text) {
    if (!terminal_) {
        Line(text);
        return;
    }
    if (!question_.empty()) return;
    // Back to the start of the line, the new text, and away with what is left of the old one.
    Write(out_, "\r" + text + "\x1b[K");
    partialLine_ = true;
}

void TConsole::SetQuestion(const std::string& question) {
    question_ = question;
    if (question_.empty()) {
        partialLine_ = false;  // the answer's line end ended it
        return;
    }
    EndPartialLine();
    Write(out_, question_);
    partialLine_ = true;
}

TConsolePrompt::TConsolePrompt(TConsole& console, int inputFd)
    : console_(console), inputFd_(inputFd), notifier_(new QSocketNotifier(inputFd, QSocketNotifier::Read, this)) {
    notifier_->setEnabled(false);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadInput(); });
}

TConsolePrompt::~TConsolePrompt() = default;

void TConsolePrompt::Ask(const std::string& question, std::function<void(bool yes)> answered) {
    // After the end of input the callback runs inside Ask itself, before it returns.
    if (inputEnded_) {
        answered(false);
        return;
    }
    questions_.push_back({question, std::move(answered)});
    if (questions_.size() == 1) ShowNext();
    AnswerTypedLines();  // typed ahead, read with an earlier answer
}

void TConsolePrompt::ShowNext() {
    console_.SetQuestion(questions_.empty() ? std::string() : questions_.front().text);
    notifier_->setEnabled(!questions_.empty());
}

void TConsolePrompt::ReadInput() {
    char chunk[256];
    const std::size_t got = platform::ReadAvailable(inputFd_, chunk, sizeof chunk);
    if (got == 0) {
        // Set before the answers run: a callback that asks again then gets No at once instead of
        // joining the queue being emptied.
        inputEnded_ = true;
        while (!questions_.empty()) Answer(false);
        return;
    }
    buffer_.append(chunk, got);
    AnswerTypedLines();
}

void TConsolePrompt::AnswerTypedLines() {
    for (std::size_t end; !questions_.empty() && (end = buffer_.find('\n')) != std::string::npos;) {
        std::string line = buffer_.substr(0, end);
        // The line is removed before Answer, whose callback may call Ask and so enter this loop
        // again; otherwise one "y" could answer two questions.
        buffer_.erase(0, end + 1);
        line.erase(std::remove_if(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
                   line.end());
        std::transform(line.begin(), line.end(), line.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        Answer(line == "y" || line == "yes");
    }
}

// The question leaves the queue before its answer runs, which may ask the next one.
void TConsolePrompt::Answer(bool yes) {
    Question question = std::move(questions_.front());
    questions_.pop_front();
    // Clears the unfinished-line mark first, so that ShowNext puts the next question on the line
    // after the typed answer without a blank one between.
    console_.SetQuestion("");
    ShowNext();
    question.answered(yes);
}

}  // namespace app
