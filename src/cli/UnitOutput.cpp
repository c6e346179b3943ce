/*
 * Maps a unit's outcome to a fixed word; Failed and any value outside the listed cases give
 * "failed".
 */
#include "cli/UnitOutput.h"

namespace cli {

const char* OutcomeName(TUnitOutcome outcome) {
    switch (outcome) {
        case TUnitOutcome::UpToDate:
            return "up-to-date";
        case TUnitOutcome::Upgraded:
            return "upgraded";
        case TUnitOutcome::Declined:
            return "declined";
        case TUnitOutcome::Failed:
            break;
    }
    return "failed";
}

}  // namespace cli
