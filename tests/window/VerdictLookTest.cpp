// The verdict's look: each kind of outcome has a mark of its own shape and a style class of its
// own, so that the end of a session reads without colour; the colours come on top.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "window/VerdictLook.h"

namespace {

using session::TOutcomeKind;

TEST(VerdictLook, EachKindHasItsOwnMarkClassAndFramedBoldLine) {
    std::set<QString> marks;
    std::set<std::string> classes;
    std::set<QString> sheets;
    for (const TOutcomeKind kind : {TOutcomeKind::Pass, TOutcomeKind::Fail, TOutcomeKind::Neutral}) {
        marks.insert(window::VerdictMark(kind));
        classes.insert(window::VerdictClass(kind));
        const QString sheet = window::VerdictStyleSheet(kind);
        sheets.insert(sheet);
        EXPECT_TRUE(sheet.contains("font-weight: bold")) << sheet.toStdString();
        EXPECT_TRUE(sheet.contains("border:")) << sheet.toStdString();
    }
    EXPECT_EQ(marks.size(), 3u);
    EXPECT_EQ(classes, (std::set<std::string>{"pass", "fail", "neutral"}));
    EXPECT_EQ(sheets.size(), 3u);
    EXPECT_EQ(window::VerdictMark(TOutcomeKind::Pass), QString::fromUtf8("\u2714"));
    EXPECT_EQ(window::VerdictMark(TOutcomeKind::Fail), QString::fromUtf8("\u2716"));
}

}  // namespace
