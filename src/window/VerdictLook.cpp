/*
 * Picks one fixed row of mark, name and colours by outcome kind and builds the verdict's mark,
 * class name and style sheet from it. Since the three functions go through the same lookup, shape,
 * name and colours agree for a given kind.
 */
#include "window/VerdictLook.h"

namespace window {
namespace {

struct TLook {
    const char* mark;
    const char* name;
    const char* text;    // dark enough to read on its background
    const char* fill;    // a light tint
    const char* border;  // the frame, in the strong colour
};

const TLook& LookOf(session::TOutcomeKind kind) {
    static const TLook pass{"\u2714", "pass", "#0b5d1e", "#e3f4e6", "#1e8e3e"};
    static const TLook fail{"\u2716", "fail", "#8b0000", "#fde7e7", "#c62828"};
    static const TLook neutral{"\u25cf", "neutral", "#303030", "#ececec", "#707070"};
    switch (kind) {
        case session::TOutcomeKind::Pass:
            return pass;
        case session::TOutcomeKind::Neutral:
            return neutral;
        case session::TOutcomeKind::Fail:
            break;
    }
    // Fail leaves the switch to arrive here, so a value outside the three kinds also looks like a
    // failure, never like a pass.
    return fail;
}

}  // namespace

QString VerdictMark(session::TOutcomeKind kind) {
    return QString::fromUtf8(LookOf(kind).mark);
}

const char* VerdictClass(session::TOutcomeKind kind) {
    return LookOf(kind).name;
}

QString VerdictStyleSheet(session::TOutcomeKind kind) {
    const TLook& look = LookOf(kind);
    return QStringLiteral(
               "QLabel { font-weight: bold; font-size: 15px; padding: 6px 8px; border: 3px solid %1; "
               "color: %2; background-color: %3; }")
        .arg(QString::fromLatin1(look.border), QString::fromLatin1(look.text), QString::fromLatin1(look.fill));
}

}  // namespace window
