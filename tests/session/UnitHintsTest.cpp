// The verdict says what this session did to the unit and what an earlier run left, and never
// more or less than that.

#include <gtest/gtest.h>

#include "session/UnitHints.h"

namespace {

using session::TUpgradeOutcome;
using session::TVerdict;

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. Fields of the verdict that a case does not set keep their defaults.
struct VerdictCase {
    const char* name;
    TVerdict verdict;
    std::string text;
};

// Without this, googletest would print a failing case as raw bytes.
void PrintTo(const VerdictCase& c, std::ostream* os) {
    *os << c.name;
}

class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, SayWhatIsTrueOfTheUnit) {
    // The whole sentence is compared, so any change of wording needs the same change in the cases
    // below.
    EXPECT_EQ(session::VerdictText(GetParam().verdict), GetParam().text);
}

// Has the form of a record's time stamp, milliseconds included. The texts show it only to the
// second: 13:04:01.223 becomes 13:04:01.
constexpr char kEarlierRun[] = "2026-12-16 13:04:01.223";

// The cases differ in how far the unit got. With the flash untouched, nothing was changed; touched
// but without firmwareWritten, the module may have no working firmware; written but not read back,
// the start is unchecked. The "gone" case has the release read back but returned set to false, so
// the user must cycle the power. An upgrade with the same release before and after is told as a
// plug-in installation. leftHalfDoneBy adds its warning to a failure that touched nothing, but a
// completed upgrade drops it, since the flash is whole again.
INSTANTIATE_TEST_SUITE_P(
    Ends, Verdicts,
    ::testing::Values(
        VerdictCase{"upgraded",
                    {.outcome = TUpgradeOutcome::Upgraded,
                     .flashTouched = true,
                     .firmwareWritten = true,
                     .readBack = true,
                     .releaseBefore = "R73",
                     .releaseAfter = "R7.46.0"},
                    "Upgraded: R73 \u2192 R7.46.0. You may unplug the TQL-772."},
        VerdictCase{"plug_in_only",
                    {.outcome = TUpgradeOutcome::Upgraded,
                     .flashTouched = true,
                     .firmwareWritten = true,
                     .readBack = true,
                     .releaseBefore = "R7.46.0",
                     .releaseAfter = "R7.46.0"},
                    "Upgraded: the plug-in was installed; the firmware stays R7.46.0. You may unplug the TQL-772."},
        VerdictCase{"stopped_after_the_uploads",
                    {.outcome = TUpgradeOutcome::Stopped,
                     .flashTouched = true,
                     .firmwareWritten = true,
                     .releaseBefore = "R73",
                     .releaseAfter = "R73"},
                    "Stopped after the new firmware was written: it was told to return to its own mode, but its start "
                    "was not checked. Run the upgrade again to check it."},
        VerdictCase{"gone_after_the_release_was_read_back",
                    {.outcome = TUpgradeOutcome::Failed,
                     .flashTouched = true,
                     .firmwareWritten = true,
                     .readBack = true,
                     .returned = false,
                     .releaseBefore = "R73",
                     .releaseAfter = "R7.46.0"},
                    "Failed after the new firmware was written (the module reports R7.46.0): the TQL-772 did not get "
                    "the command to return to its own mode. Power it off and on, then run the upgrade again to check "
                    "it."},
        VerdictCase{
            "stopped_during_an_upload",
            {.outcome = TUpgradeOutcome::Stopped, .flashTouched = true, .releaseBefore = "R73", .releaseAfter = "R73"},
            "Stopped after the flash was cleared: the module may have no working firmware. Run the upgrade "
            "again."},
        VerdictCase{"declined_after_the_flash_was_cleared",
                    {.outcome = TUpgradeOutcome::Declined, .flashTouched = true},
                    "Declined after the flash was cleared: the module may have no working firmware. Run the upgrade "
                    "again."},
        VerdictCase{"failed_untouched", {.outcome = TUpgradeOutcome::Failed}, "Failed: nothing was changed."},
        VerdictCase{"declined_untouched", {.outcome = TUpgradeOutcome::Declined}, "Declined: nothing was changed."},
        VerdictCase{"failed_on_a_unit_an_earlier_run_left_half_done",
                    {.outcome = TUpgradeOutcome::Failed, .leftHalfDoneBy = kEarlierRun},
                    "Failed: nothing was changed by this run, but the run of 2026-12-16 13:04:01 left the flash "
                    "cleared: the module may have no working firmware. Power the TQL-772 off and on, then run the "
                    "upgrade again."},
        VerdictCase{"upgraded_after_an_earlier_run_left_it_half_done",
                    {.outcome = TUpgradeOutcome::Upgraded,
                     .flashTouched = true,
                     .firmwareWritten = true,
                     .readBack = true,
                     .releaseBefore = "R73",
                     .releaseAfter = "R7.46.0",
                     .leftHalfDoneBy = kEarlierRun},
                    "Upgraded: R73 \u2192 R7.46.0. You may unplug the TQL-772."}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The estimate of a serial server's raw port rests on a speed this program cannot set.
TEST(ConfirmationFacts, EstimateOnAServersLineSaysWhatItAssumes) {
    // The port number above 1000, the single file of 1024 bytes and the final true describe a unit
    // behind a serial server. With that, the estimate is worded as a condition on the line's
    // speed.
    session::TUploadPlan plan{1001, "R73", {{"dwl.dwl", 1024}}, {}, true};
    // At ten bits a byte, 1024 bytes take about 1.07 s at 9600 bit/s, so the expected 2 s lies
    // above the bare data time.
    plan.line.Baud = 9600;
    // R7.46.0 is not set in the plan above, so offering another release means changing this text
    // too.
    EXPECT_EQ(session::ConfirmationFacts(plan),
              "The TQL-772 on COM1001 runs R73, R7.46.0 is offered. Files: dwl.dwl (1024 bytes). The uploads take "
              "about 2 s if the serial server's line runs at 9600 bit/s; do not unplug during the upgrade.");
}

TEST(LeftHalfDoneHint, NamesTheEarlierRunAndWhatToDoWhenTheUnitDoesNotAnswer) {
    // The hint takes the bare port number and the full time stamp, and forms "COM5" and the
    // shortened time itself. It has to name both doubts, the firmware and the mode the unit is in,
    // because cycling the power is advised only if the switch gets no answer.
    EXPECT_EQ(session::LeftHalfDoneHint(5, kEarlierRun),
              "The TQL-772 on COM5 was left with its flash cleared by the run of 2026-12-16 13:04:01, which did not "
              "finish the upgrade: the module may have no working firmware, and the unit may still be in COM-direct "
              "mode. If the switch to COM-direct mode gets no answer, power the TQL-772 off and on, then connect "
              "again.");
}

}  // namespace
