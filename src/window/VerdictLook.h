#pragma once

// VerdictMark, VerdictClass, VerdictStyleSheet: how the session window sets its verdict apart.
//
// The end of a session must read from across the bench, and not by colour alone: a mark that
// differs in shape (a tick, a cross, a dot) before the verdict's own first word, a bold framed
// line, and then colour. Which look an outcome gets is its kind in the outcome list.

#include <QString>

#include "session/UpgradeOutcome.h"

namespace window {

// "✔" for a pass, "✖" for a failure, "●" for a unit left as it was.
QString VerdictMark(session::TOutcomeKind kind);
// "pass", "fail" or "neutral": the verdict label's "verdict" property, for tests and style rules.
const char* VerdictClass(session::TOutcomeKind kind);
// The verdict label's look: bold, larger, framed, in the kind's colours.
QString VerdictStyleSheet(session::TOutcomeKind kind);

}  // namespace window
