#pragma once

// TUpgradeOutcome, TOutcomeKind, TOutcomeWords, kOutcomeWords: how a session ended, and every way it
// is worded.
//
// One list for every front end: the upgrade record's "Outcome:" line, the console's line at the
// end of the sequence, the verdict's first word, the machine word that --json, the run's
// summary and --history --json/--csv print, and whether the unit passed, failed or was left as it
// was (the exit status, the look of the window's verdict). The machine words are what scripts parse and the
// record texts are a stored format that --history reads back, records of earlier versions
// included: neither is ever reworded. Several outcomes share the machine word "failed" (and so
// the exit status 1); the record keeps them apart.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace session {

enum class TUpgradeOutcome {
    UpToDate,    // the module already had the release and the plug-in
    Upgraded,    // files were uploaded and the module now reports the release and the plug-in
    Declined,    // the user did not confirm the upgrade
    Failed,      // a state or an upload failed, the link broke down, or the port did not open
    Stopped,     // the user stopped the session before the sequence had ended
    EndedEarly,  // the session ended before its upgrade sequence did, and no error was shown
    Unfinished,  // the record ends without an outcome: the program was killed or crashed
};

// How an outcome reads at a glance: the unit is fine, it may not be, or nothing was done to it.
enum class TOutcomeKind { Pass, Fail, Neutral };

struct TOutcomeWords {
    TUpgradeOutcome outcome;
    TOutcomeKind kind;
    const char* word;     // the machine word
    const char* record;   // the record's "Outcome:" text; none for Unfinished, whose record lacks it
    const char* line;     // the console's line as the sequence ends; none where no sequence ended
    const char* verdict;  // how the verdict begins; none where no sequence ended
};

inline constexpr std::array<TOutcomeWords, 7> kOutcomeWords{{
    {TUpgradeOutcome::UpToDate, TOutcomeKind::Pass, "up-to-date", "already up to date", "already up to date",
     "Already up to date"},
    {TUpgradeOutcome::Upgraded, TOutcomeKind::Pass, "upgraded", "upgraded", "upgraded", "Upgraded"},
    {TUpgradeOutcome::Declined, TOutcomeKind::Neutral, "declined", "declined by the user", "upgrade declined",
     "Declined"},
    {TUpgradeOutcome::Failed, TOutcomeKind::Fail, "failed", "failed", "upgrade failed", "Failed"},
    {TUpgradeOutcome::Stopped, TOutcomeKind::Fail, "failed", "stopped by the user", "upgrade stopped", "Stopped"},
    {TUpgradeOutcome::EndedEarly, TOutcomeKind::Fail, "failed", "ended before the upgrade was complete", nullptr,
     nullptr},
    {TUpgradeOutcome::Unfinished, TOutcomeKind::Fail, "unfinished", nullptr, nullptr, nullptr},
}};

// Row n is the n-th outcome's: each outcome has its row, and finding it costs nothing.
constexpr bool OutcomeWordsInOrder() {
    for (std::size_t i = 0; i < kOutcomeWords.size(); ++i) {
        if (static_cast<std::size_t>(kOutcomeWords[i].outcome) != i) return false;
    }
    return kOutcomeWords.size() == static_cast<std::size_t>(TUpgradeOutcome::Unfinished) + 1;
}
static_assert(OutcomeWordsInOrder(), "kOutcomeWords has one row per outcome, in the enumeration's order");

inline const TOutcomeWords& WordsOf(TUpgradeOutcome outcome) {
    return kOutcomeWords[static_cast<std::size_t>(outcome)];
}

// The machine word.
inline const char* OutcomeWord(TUpgradeOutcome outcome) {
    return WordsOf(outcome).word;
}

inline TOutcomeKind OutcomeKind(TUpgradeOutcome outcome) {
    return WordsOf(outcome).kind;
}

// The record's "Outcome:" text, with what went wrong after it when there is such ("failed: ERROR:
// Flash not cleared!").
std::string OutcomeRecordText(TUpgradeOutcome outcome, const std::string& detail = {});

// The outcome a record's "Outcome:" text tells, as any version wrote it. A text no version wrote
// counts as failed: nothing says the unit is fine.
TUpgradeOutcome OutcomeOfRecordText(std::string_view text);

}  // namespace session
