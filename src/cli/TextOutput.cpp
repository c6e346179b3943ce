/*
 * Words a headless run's events for a person and passes them to TConsole, which it refers to and
 * does not own. Ordinary events go out through Line, and errors, warnings and hints through Error,
 * while upload progress has its own pair of calls. RunEnded comes last: it names the records and,
 * for more than one unit, prints the table that RunSummary builds.
 */
#include "cli/TextOutput.h"

#include <algorithm>
#include <cstdio>

#include "session/UpgradeOutcome.h"
#include "transfer/ProgressLine.h"

namespace cli {
namespace {

std::string Prefix(const std::string& unit) {
    return unit + ": ";
}

// The release's name, the first word of its line ("R73"); "-" when not known.
std::string ReleaseName(const std::string& line) {
    return line.empty() ? "-" : line.substr(0, line.find(' '));
}

std::string Padded(const std::string& text, std::size_t width) {
    // The comparison keeps the unsigned subtraction from wrapping round to a huge count. Text
    // wider than the column is kept whole and pushes the rest of its row to the right. Width is
    // counted in bytes.
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

}  // namespace

void TTextOutput::Status(const std::string& unit, const std::string& text) {
    console_.Line(Prefix(unit) + text);
}

void TTextOutput::Error(const std::string& unit, const std::string&, const std::string& text) {
    console_.Error(Prefix(unit) + text);
}

void TTextOutput::Warning(const std::string& unit, const std::string& text) {
    console_.Error(Prefix(unit) + text);
}

// The window shows it under its error line; here it goes with the errors, after them.
void TTextOutput::Hint(const std::string& unit, const std::string& text) {
    console_.Error(Prefix(unit) + text);
}

void TTextOutput::UnitState(const std::string& unit, const std::string& text) {
    console_.Line(Prefix(unit) + text);
}

void TTextOutput::Message(const std::string& unit, const std::string& text) {
    console_.Line(Prefix(unit) + text);
}

void TTextOutput::Answered(const std::string& unit, const std::string& question, bool yes, const std::string& how) {
    // Only a "no" mentions --yes, the option that would have changed the answer.
    console_.Line(Prefix(unit) + question + (yes ? " yes (" + how + ")" : " no (" + how + "; --yes answers yes)"));
}

void TTextOutput::Progress(const std::string& unit, const transfer::TStatusFigures& figures) {
    // The prefix is passed on its own as well as within the line; ProgressEnded passes the same
    // one.
    console_.Progress(Prefix(unit), Prefix(unit) + transfer::ProgressLine(figures));
}

void TTextOutput::ProgressEnded(const std::string& unit) {
    console_.ProgressEnded(Prefix(unit));
}

void TTextOutput::Verdict(const std::string& unit, session::TUpgradeOutcome outcome, const std::string& verdict) {
    console_.Line(Prefix(unit) + session::WordsOf(outcome).line);
    // Skipped when empty, as the line would otherwise hold only the unit's name.
    if (!verdict.empty()) console_.Line(Prefix(unit) + verdict);
}

void TTextOutput::RunEnded(const std::vector<TUnitResult>& results, TExitStatus status) {
    for (const TUnitResult& unit : results) {
        if (!unit.record.empty()) console_.Line(Prefix(unit.port) + "record " + unit.record);
    }
    // A single unit gets neither the table nor the exit status line that ends it.
    if (results.size() > 1) console_.Line(RunSummary(results, status));
}

std::string DurationText(std::int64_t ms) {
    char text[32];
    // 12345 ms gives "12.3 s". Even the largest 64-bit value fits the buffer.
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

std::string RunSummary(const std::vector<TUnitResult>& results, TExitStatus status) {
    std::vector<std::string> ports;
    for (const TUnitResult& unit : results) {
        // The labels are built before any row because the width of the first column depends on the
        // longest of them. "COM5 (/dev/ttyUSB0)" has 19 characters, so "Port" is padded with 15
        // blanks.
        ports.push_back(unit.givenAs.empty() ? unit.port : unit.port + " (" + unit.givenAs + ")");
    }
    std::size_t width = std::string("Port").size();
    for (const std::string& port : ports) width = std::max(width, port.size());
    // The blanks between these headings match the widths 8, 8, 10 and 8 used for the rows, plus
    // two between columns; a change to one needs the other.
    std::string text = "Summary:\n" + Padded("Port", width) + "  Before    After     Outcome     Time      Record\n";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const TUnitResult& unit = results[i];
        const std::string row = Padded(ports[i], width) + "  " + Padded(ReleaseName(unit.releaseBefore), 8) + "  " +
                                Padded(ReleaseName(unit.releaseAfter), 8) + "  " +
                                Padded(session::OutcomeWord(unit.outcome), 10) + "  " +
                                Padded(DurationText(unit.ms), 8) + "  " + (unit.record.empty() ? "-" : unit.record);
        text += row + "\n";
    }
    return text + "exit status " + std::to_string(status);
}

}  // namespace cli
