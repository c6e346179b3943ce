/*
 * Turns an outcome into its stored record text, and finds the outcome again from how such a text
 * begins.
 */
#include "session/UpgradeOutcome.h"

namespace session {

std::string OutcomeRecordText(TUpgradeOutcome outcome, const std::string& detail) {
    const char* text = WordsOf(outcome).record;
    if (text == nullptr) return {};
    return detail.empty() ? text : text + (": " + detail);
}

TUpgradeOutcome OutcomeOfRecordText(std::string_view text) {
    for (const TOutcomeWords& words : kOutcomeWords) {
        if (words.record == nullptr || !text.starts_with(words.record)) continue;
        const std::string_view rest = text.substr(std::string_view(words.record).size());
        // Requires the whole phrase: "failed: x" matches "failed", but "failedx" does not.
        if (rest.empty() || rest.starts_with(": ")) return words.outcome;
    }
    return TUpgradeOutcome::Failed;
}

}  // namespace session
