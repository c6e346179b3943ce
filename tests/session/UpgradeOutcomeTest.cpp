// The one list of outcomes: every outcome has its machine word and its record text, the record's
// texts of this version and of earlier ones read back as the outcome that wrote them, and the
// machine words stay the documented few.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "session/RecordHistory.h"
#include "session/UpgradeOutcome.h"

namespace {

using session::TUpgradeOutcome;

bool SequenceEndsWith(TUpgradeOutcome outcome) {
    return outcome != TUpgradeOutcome::EndedEarly && outcome != TUpgradeOutcome::Unfinished;
}

TEST(OutcomeWords, EveryOutcomeHasAWordAndARecordText) {
    for (const session::TOutcomeWords& words : session::kOutcomeWords) {
        const std::string name = words.word;
        EXPECT_FALSE(name.empty());
        // An unfinished record is one without its outcome line.
        EXPECT_EQ(words.record == nullptr, words.outcome == TUpgradeOutcome::Unfinished) << name;
        if (words.record != nullptr) {
            EXPECT_NE(std::string(words.record), "") << name;
        }
        // What the console and the verdict say as a sequence ends.
        EXPECT_EQ(words.line != nullptr, SequenceEndsWith(words.outcome)) << name;
        EXPECT_EQ(words.verdict != nullptr, SequenceEndsWith(words.outcome)) << name;
    }
}

// Scripts parse these; the README lists them. A new one is a new promise.
TEST(OutcomeWords, MachineWordsAreTheDocumentedOnes) {
    std::set<std::string> words;
    for (const session::TOutcomeWords& row : session::kOutcomeWords) words.insert(row.word);
    EXPECT_EQ(words, (std::set<std::string>{"up-to-date", "upgraded", "declined", "failed", "unfinished"}));
}

// The exit status and the look of the window's verdict both follow the kind: one word, one kind.
TEST(OutcomeWords, OnlyAUnitThatEndsWithTheReleasePassesAndOnlyADeclinedOneIsLeftAsItWas) {
    const std::map<std::string, session::TOutcomeKind> kindOfWord{{"up-to-date", session::TOutcomeKind::Pass},
                                                                  {"upgraded", session::TOutcomeKind::Pass},
                                                                  {"declined", session::TOutcomeKind::Neutral},
                                                                  {"failed", session::TOutcomeKind::Fail},
                                                                  {"unfinished", session::TOutcomeKind::Fail}};
    for (const session::TOutcomeWords& words : session::kOutcomeWords) {
        EXPECT_EQ(session::OutcomeKind(words.outcome), kindOfWord.at(words.word)) << words.word;
    }
}

TEST(OutcomeWords, RecordTextRoundTrips) {
    for (const session::TOutcomeWords& words : session::kOutcomeWords) {
        if (words.record == nullptr) continue;
        for (const std::string detail : {"", "ERROR: Flash not cleared!"}) {
            const std::string text = session::OutcomeRecordText(words.outcome, detail);
            EXPECT_EQ(session::OutcomeOfRecordText(text), words.outcome) << text;
            EXPECT_EQ(session::OutcomeRecordText(session::OutcomeOfRecordText(text), detail), text);
        }
    }
}

struct StoredText {
    const char* text;  // an "Outcome:" line's text as some version wrote it
    TUpgradeOutcome outcome;
};

// The records already on the benches' disks read back as the outcome they tell.
TEST(OutcomeWords, RecordsOfEveryVersionReadAsTheirOutcome) {
    const StoredText stored[] = {
        {"upgraded", TUpgradeOutcome::Upgraded},
        {"already up to date", TUpgradeOutcome::UpToDate},
        {"declined by the user", TUpgradeOutcome::Declined},
        {"stopped by the user", TUpgradeOutcome::Stopped},
        {"failed: ERROR: Flash not cleared!", TUpgradeOutcome::Failed},
        {"failed: Serial port not found", TUpgradeOutcome::Failed},
        {"failed: ", TUpgradeOutcome::Failed},  // a failure without an error shown, as earlier versions wrote it
        {"failed", TUpgradeOutcome::Failed},
        {"ended before the upgrade was complete", TUpgradeOutcome::EndedEarly},
        {"upgraded twice over", TUpgradeOutcome::Failed},  // no version wrote it: nothing says the unit is fine
    };
    for (const StoredText& s : stored) {
        const session::TRecordedSession read = session::ReadRecordedSession(
            "r.log",
            std::string("2026-12-16 03:54:33.311 Port: COM1 on /dev/pts/0\n2026-12-16 03:54:40.426 Outcome: ") +
                s.text + "\n");
        EXPECT_EQ(read.outcome, s.outcome) << s.text;
        EXPECT_EQ(read.outcomeText, s.text);
    }
    EXPECT_EQ(session::ReadRecordedSession("r.log", "2026-12-16 03:54:33.311 Port: COM1 on /dev/pts/0\n").outcome,
              TUpgradeOutcome::Unfinished);
}

}  // namespace
