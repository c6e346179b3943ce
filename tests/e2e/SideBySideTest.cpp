// Several units in one main window against simulated devices: each session's progress window and
// boxes name its unit and keep to its own window, its hint line carries its upload's progress,
// its verdict and title bar tell how it ended, and the tiles keep the order the sessions were
// opened in. A session alone keeps the progress window's designed caption and place.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>

#include "MainWindowRig.h"
#include "support/GuiTest.h"
#include "transfer/ProgressWindow.h"
#include "transfer/TransferComponent.h"
#include "window/MainWindow.h"
#include "window/MdiTiling.h"

namespace {

using e2e::Rig;

class SideBySide : public e2e::MainWindowRig {
protected:
    static QString Label(const Rig& rig, const char* name) { return rig.session->findChild<QLabel*>(name)->text(); }
    // The session's place in the main window's area.
    static QRect InArea(const Rig& rig) { return rig.session->geometry(); }
    // Where the progress window lies in the main window's area.
    QRect ProgressInArea(const Rig& rig) const {
        const transfer::TStandardDisplay* display = Progress(rig);
        return {display->mapTo(frame->MdiArea()->viewport(), QPoint(0, 0)), display->size()};
    }
    // Waits until the unit's upload runs, and that far into it that its hint line has its figures.
    static bool ProgressShown(const Rig& rig) {
        static const QRegularExpression figures(
            R"((dwl\.dwl|R7\.46\.0_Q24\.dwl|ads_WIPSoft_256KB\.wpb\.dwl) \d+% \d+/\d+ bytes \d+ CPS )");
        return testsupport::ProcessEventsUntil(
            [&] { return Uploading(rig) && figures.match(Label(rig, "HintLab")).hasMatch(); });
    }
    static QString Unit(int com) { return "COM" + QString::number(com); }
};

TEST_F(SideBySide, EachUnitsWindowsNameItAndKeepToItsOwnPlace) {
    const int coms[] = {31, 32, 33};
    Rig& upgraded = StartDevice(coms[0], {"--baud", "115200"});
    // The downloader is cut off after the flash was cleared.
    Rig& failed = StartDevice(coms[1], {"--baud", "115200", "--cancel-after-blocks", "5", "--fault-upload", "1"});
    Rig& declined = StartDevice(coms[2], {"--baud", "115200"});
    declined.answerYes = false;
    OpenMainWindow({coms[0], coms[1], coms[2]}, SessionPaths());
    frame->resize(1366, 740);
    ConnectNext(upgraded, 0);
    ConnectNext(failed, 1);
    ConnectNext(declined, 2);
    // The first unit may have had its question alone; from here on every box is side by side.
    const std::size_t firstSideBySideBox = upgraded.boxes.size();
    Item("mnuVertical")->trigger();

    const std::vector<QRect> tiles =
        window::TileRects(3, frame->MdiArea()->viewport()->rect(), window::TTileMode::tbVertical);
    const Rig* inOrder[] = {&upgraded, &failed, &declined};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(InArea(*inOrder[i]), tiles[i]) << "tile " << i;

    for (const Rig* rig : {&upgraded, &failed}) {
        ASSERT_TRUE(ProgressShown(*rig)) << Label(*rig, "HintLab").toStdString();
        const QString caption = "Transfer progress \u2013 " + rig->session->UnitName();
        EXPECT_EQ(Progress(*rig)->windowTitle(), caption);
        EXPECT_EQ(Label(*rig, "ProgressCaption"), caption);
        EXPECT_FALSE(Progress(*rig)->isWindow()) << "shown inside its session window";
        const auto* dock = rig->session->findChild<QScrollArea*>("ProgressDock");
        EXPECT_FALSE(dock->verticalScrollBar()->isVisible()) << "the session window is tall enough for all of it";
        // What shows of it lies in its own session window, below the title bar, and over no other.
        const QRect shown = ProgressInArea(*rig).intersected(InArea(*rig));
        EXPECT_GT(shown.top(), InArea(*rig).top() + rig->session->widget()->y() - 1);
        EXPECT_GE(shown.width() * shown.height(), 300 * 200);
        for (const Rig* other : inOrder) {
            if (other == rig) continue;
            EXPECT_FALSE(InArea(*other).intersects(shown));
        }
    }

    for (Rig* rig : {&upgraded, &failed, &declined}) ASSERT_TRUE(RunUntilFinished(*rig));
    struct Ending {
        const Rig* rig;
        const char* kind;
        QString verdict;
        QString title;
    };
    const Ending endings[] = {
        {&upgraded, "pass", "\u2714 Upgraded: R73 \u2192 R7.46.0.", Unit(coms[0]) + " \u2013 \u2714 Upgraded"},
        {&failed, "fail", "\u2716 Failed after the flash was cleared", Unit(coms[1]) + " \u2013 \u2716 Failed"},
        {&declined, "neutral", "\u25cf Declined: nothing was changed.", Unit(coms[2]) + " \u2013 \u25cf Declined"},
    };
    for (const Ending& e : endings) {
        const auto* verdict = e.rig->session->findChild<QLabel*>("VerdictLab");
        EXPECT_TRUE(verdict->isVisible());
        EXPECT_TRUE(verdict->text().startsWith(e.verdict)) << verdict->text().toStdString();
        EXPECT_EQ(verdict->property("verdict").toString(), e.kind);
        EXPECT_TRUE(verdict->styleSheet().contains("bold"));
        EXPECT_EQ(e.rig->session->windowTitle(), e.title);
    }

    for (const Rig* rig : {&upgraded, &failed, &declined}) {
        const std::size_t first = rig == &upgraded ? firstSideBySideBox : 0;
        ASSERT_LT(first, rig->boxes.size()) << rig->session->UnitName().toStdString();
        for (std::size_t i = first; i < rig->boxes.size(); ++i) {
            EXPECT_TRUE(rig->boxTitles[i].endsWith(" \u2013 " + rig->session->UnitName()))
                << rig->boxTitles[i].toStdString();
            EXPECT_TRUE(rig->boxesOver[i]) << rig->boxes[i];
        }
    }
    EXPECT_EQ(declined.boxTitles.front(), "Confirm \u2013 " + Unit(coms[2]));
    EXPECT_EQ(upgraded.boxTitles.back(), "TQL-772 MODEM FIRMWARE UPGRADER \u2013 " + Unit(coms[0]));
}

TEST_F(SideBySide, AloneTheProgressWindowAndBoxesAreAsDesigned) {
    Rig& rig = StartDevice(34, {"--baud", "115200"});
    OpenMainWindow({34}, SessionPaths());
    ConnectNext(rig, 0);
    ASSERT_TRUE(ProgressShown(rig));
    const transfer::TStandardDisplay* display = Progress(rig);
    EXPECT_TRUE(display->isWindow());
    EXPECT_EQ(display->windowTitle(), "Transfer progress");
    EXPECT_EQ(display->pos(), frame->frameGeometry().center() - display->rect().center())
        << "centred on the main window";
    EXPECT_FALSE(rig.session->findChild<QScrollArea*>("ProgressDock")->isVisible());
    EXPECT_FALSE(rig.session->findChild<QLabel*>("VerdictLab")->isVisible()) << "no verdict while it runs";
    EXPECT_EQ(rig.session->windowTitle(), Unit(34)) << "no mark while it runs";

    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(rig.boxTitles, (std::vector<QString>{"Confirm", "TQL-772 MODEM FIRMWARE UPGRADER"}));
    EXPECT_FALSE(Label(rig, "HintLab").contains("CPS")) << "the progress goes with the upload";
}

}  // namespace
