#pragma once

// TTextOutput: a headless run's units as lines for a person.
//
// Every line begins with the unit's COM name; errors and hints go to standard error. At the end
// each unit's upgrade record is named and, when there were several units, a summary follows:
// one row per unit in the order the ports were given, then the exit status.
//
// Thread rules: the thread of the event loop only.

#include "cli/Console.h"
#include "cli/UnitOutput.h"

namespace cli {

class TTextOutput final : public TUnitOutput {
public:
    explicit TTextOutput(TConsole& console) : console_(console) {}

    bool EveryProgress() const override { return console_.Terminal(); }
    void Status(const std::string& unit, const std::string& text) override;
    void Error(const std::string& unit, const std::string& code, const std::string& text) override;
    void Warning(const std::string& unit, const std::string& text) override;
    void Hint(const std::string& unit, const std::string& text) override;
    void UnitState(const std::string& unit, const std::string& text) override;
    void Message(const std::string& unit, const std::string& text) override;
    void Answered(const std::string& unit, const std::string& question, bool yes, const std::string& how) override;
    void Progress(const std::string& unit, const transfer::TStatusFigures& figures) override;
    void ProgressEnded(const std::string& unit) override;
    void UploadEnded(const std::string&, const session::TUploadSummary&) override {}
    void Verdict(const std::string& unit, session::TUpgradeOutcome outcome, const std::string& verdict) override;
    void UnitEnded(const TUnitResult&) override {}
    void RunEnded(const std::vector<TUnitResult>& results, TExitStatus status) override;

private:
    TConsole& console_;
};

// "12.3 s".
std::string DurationText(std::int64_t ms);

// The summary of a run of several units: a header, one row per unit, the exit status.
std::string RunSummary(const std::vector<TUnitResult>& results, TExitStatus status);

}  // namespace cli
