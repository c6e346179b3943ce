#include "cli/Console.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/StandardStreams.h"

namespace cli {

namespace {

// From the start of the line: the terminal itself may have echoed something (a typed ^C) after
// the last progress line.
std::string CursorUp(std::size_t lines) {
    return lines == 0 ? std::string() : "\r\x1b[" + std::to_string(lines) + "A";
}

}  // namespace

TConsole::TConsole(std::FILE* out, std::FILE* err, bool terminal, WidthSource width)
    : out_(out), err_(err), terminal_(terminal), width_(std::move(width)) {}

void TConsole::Line(const std::string& text) {
    WholeLine(out_, text);
}

void TConsole::Error(const std::string& text) {
    WholeLine(err_, text);
}

// Above the progress lines; a question waiting on a terminal stays the last thing on the screen.
void TConsole::WholeLine(TOutputStream& to, const std::string& text) {
    const std::string before = QuestionMovedAside() + ProgressErased();
    if (&to == &out_) {
        out_.Write(before + text + "\n" + Bottom());
        return;
    }
    out_.Write(before);
    to.Write(text + "\n");
    out_.Write(Bottom());
}

// Erased from the start of its line, which takes what the user may have begun to type with it
// from the screen (not from the input): the question comes again, without it.
std::string TConsole::QuestionMovedAside() {
    if (!std::exchange(partialLine_, false)) return {};
    return terminal_ ? "\r\x1b[K" : "\n";
}

void TConsole::Progress(const std::string& unit, const std::string& text) {
    if (!terminal_) {
        Line(text);
        return;
    }
    const auto known = ProgressOf(unit);
    if (known == progress_.end()) {
        progress_.emplace_back(unit, text);
    } else {
        known->second = text;
    }
    if (!question_.empty()) return;
    // The lines only grow here, so each old one is overwritten by a new one. Up first: the
    // lines count themselves anew as they are made.
    const std::string up = CursorUp(progressShown_);
    out_.Write(up + ProgressLines());
}

void TConsole::ProgressEnded(const std::string& unit) {
    const auto known = ProgressOf(unit);
    if (known == progress_.end()) return;
    const std::string last = known->second;
    progress_.erase(known);
    WholeLine(out_, last);
}

void TConsole::SetQuestion(const std::string& question) {
    question_ = question;
    partialLine_ = true;
    out_.Write(ProgressErased() + question_);
}

void TConsole::EndQuestion(TQuestionEnd how) {
    question_.clear();
    std::string end;
    if (std::exchange(partialLine_, false)) {
        if (!terminal_ || how == TQuestionEnd::InputEnded) {
            end = "\n";  // no echo of a line end reaches a file
        } else if (how == TQuestionEnd::Withdrawn) {
            end = "\r\x1b[K";
        }
    }
    out_.Write(end + Bottom());
}

TConsole::ProgressList::iterator TConsole::ProgressOf(const std::string& unit) {
    return std::find_if(progress_.begin(), progress_.end(), [&unit](const auto& p) { return p.first == unit; });
}

std::string TConsole::ProgressErased() {
    if (progressShown_ == 0) return {};
    // Up to the first progress line, then away with everything below.
    std::string text = CursorUp(progressShown_) + "\x1b[J";
    progressShown_ = 0;
    return text;
}

std::string TConsole::Bottom() {
    if (question_.empty()) return ProgressLines();
    if (!terminal_) return {};
    partialLine_ = true;
    return question_;
}

std::string TConsole::ProgressLines() {
    std::string text;
    for (const auto& [unit, line] : progress_) text += Fitted(line) + "\x1b[K\n";
    progressShown_ = progress_.size();
    return text;
}

// One column short of the width: a character in the last column leaves many terminals about to
// wrap, and the line end that follows would then count twice. A column is a UTF-8 sequence.
std::string TConsole::Fitted(const std::string& text) const {
    const std::size_t columns = width_ ? width_() : platform::kDefaultTerminalWidth;
    const std::size_t room = columns > 1 ? columns - 1 : 1;
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (startsCharacter && used++ == room) return text.substr(0, i);
    }
    return text;
}

TConsolePrompt::TConsolePrompt(TConsole& console, int inputFd)
    : console_(console), inputFd_(inputFd), notifier_(new QSocketNotifier(inputFd, QSocketNotifier::Read, this)) {
    notifier_->setEnabled(false);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadInput(); });
}

TConsolePrompt::~TConsolePrompt() = default;

void TConsolePrompt::Ask(const void* asker, const std::string& question, std::function<void(bool yes)> answered) {
    if (inputEnded_) {
        answered(false);
        return;
    }
    questions_.push_back({asker, question, std::move(answered)});
    if (questions_.size() == 1) ShowNext();
    AnswerTypedLines();  // typed ahead, read with an earlier answer
}

void TConsolePrompt::Withdraw(const void* asker) {
    const auto question =
        std::find_if(questions_.begin(), questions_.end(), [asker](const Question& q) { return q.asker == asker; });
    if (question == questions_.end()) return;
    const bool shown = question == questions_.begin();
    questions_.erase(question);
    if (!shown) return;
    console_.EndQuestion(TQuestionEnd::Withdrawn);
    ShowNext();
}

void TConsolePrompt::ShowNext() {
    notifier_->setEnabled(!questions_.empty());
    if (!questions_.empty()) console_.SetQuestion(questions_.front().text);
}

void TConsolePrompt::ReadInput() {
    char chunk[256];
    const std::size_t got = platform::ReadAvailable(inputFd_, chunk, sizeof chunk);
    if (got == 0) {
        inputEnded_ = true;
        while (!questions_.empty()) Answer(false, TQuestionEnd::InputEnded);
        return;
    }
    buffer_.append(chunk, got);
    AnswerTypedLines();
}

void TConsolePrompt::AnswerTypedLines() {
    for (std::size_t end; !questions_.empty() && (end = buffer_.find('\n')) != std::string::npos;) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        line.erase(std::remove_if(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
                   line.end());
        std::transform(line.begin(), line.end(), line.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        Answer(line == "y" || line == "yes", TQuestionEnd::Typed);
    }
}

// The question leaves the queue before its answer runs, which may ask the next one.
void TConsolePrompt::Answer(bool yes, TQuestionEnd how) {
    Question question = std::move(questions_.front());
    questions_.pop_front();
    console_.EndQuestion(how);
    ShowNext();
    question.answered(yes);
}

}  // namespace cli
