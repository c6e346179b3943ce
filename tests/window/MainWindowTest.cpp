/*
 * Drives the main window through its menu actions and the modal Connect dialog, and checks the
 * session windows that result. The frame gets a fixed list of port names and a settings file in a
 * temporary folder, so a test starts without stored choices. A dialog's answer is registered
 * before the step that opens the dialog, and the fixture's helpers keep that order. Effects that
 * arrive through posted events are waited for, while the results of Connect and the arrange
 * commands are checked directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "session/SettingsList.h"
#include "support/GuiTest.h"
#include "window/MainWindow.h"
#include "window/SessionWindow.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;
using window::TChildFrm;
using window::TMainFrm;

// Port numbers that name no device, so the sessions stay without a link.
const std::vector<std::string> kPorts = {"COM9001", "COM9002", "COM9003"};

// Supplies the port names to the frame in place of a search of the computer. Their order fixes the
// indexes passed to Choose: 0 is COM9001 and 2 is COM9003. The details pointer may be null, and a
// given list is emptied so that no entry left in it can be taken for one of these ports.
void ListTestPorts(std::vector<std::string>& list, std::vector<discovery::ComPortInfo>* details) {
    list = kPorts;
    if (details != nullptr) details->clear();
}

class MainFrmTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::GuiApp(); }
    // The frame goes first, then the deletions that deleteLater has only posted are carried out by
    // hand. No event loop runs between tests, so without this step such objects would live on into
    // the next test.
    void TearDown() override {
        frame.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void Start() {
        frame = std::make_unique<TMainFrm>(iniPath, ListTestPorts, SessionPaths());
        // Sizing comes before showing, so the first session is placed in an area of the size under
        // test.
        frame->resize(frameSize);
        frame->show();
    }
    // Runs the start-up Connect and answers its dialog with `answer`.
    void StartAndAnswer(std::function<void(QDialog&)> answer) {
        // Seeing no modal widget is not enough to go on, because that is also true before the
        // dialog has appeared. The flag and the missing widget together mean that it opened, was
        // answered and has closed.
        bool answered = false;
        testsupport::HandleNextModal([&](QDialog& dialog) {
            answer(dialog);
            answered = true;
        });
        Start();
        ASSERT_TRUE(
            testsupport::ProcessEventsUntil([&] { return answered && QApplication::activeModalWidget() == nullptr; }));
    }
    // The answer has to be in place before the trigger. Callers look at the sessions straight
    // after this returns, without processing events themselves.
    void ConnectViaMenu(std::function<void(QDialog&)> answer) {
        testsupport::HandleNextModal(std::move(answer));
        Item("MnuNewCOM")->trigger();
    }
    // Returns the answer as a function to be run later, so both numbers are captured by value. The
    // port index counts in kPorts, and the device type index is what the session stores as
    // DEVICETYPE. Choose(1, 1) therefore gives COMPORT 9002 and DEVICETYPE 1.
    static std::function<void(QDialog&)> Choose(int portIndex, int deviceType) {
        return [=](QDialog& dialog) {
            dialog.findChild<QComboBox*>("deviceComboBox")->setCurrentIndex(portIndex);
            dialog.findChild<QComboBox*>("devTypeBox")->setCurrentIndex(deviceType);
            dialog.findChild<QPushButton*>("OKBtn")->click();
        };
    }
    static void Cancel(QDialog& dialog) { dialog.findChild<QPushButton*>("CancelBtn")->click(); }

    QAction* Item(const char* name) const { return frame->findChild<QAction*>(name); }
    // The list comes in creation order, the default of subWindowList, so index 0 is the oldest
    // session and back() the newest, whichever window is active. A child of another class would
    // show up as a null pointer.
    QList<TChildFrm*> Sessions() const {
        QList<TChildFrm*> sessions;
        for (QMdiSubWindow* child : frame->MdiArea()->subWindowList())
            sessions.push_back(qobject_cast<TChildFrm*>(child));
        return sessions;
    }
    // Disconnect and the five arrange items must be enabled exactly when a session is open.
    // Connect and Exit must be enabled in both cases.
    bool MenuFollowsSessions() const {
        const bool any = !Sessions().isEmpty();
        for (const char* name : {"mnuClose", "mnuCascade", "mnuHorizontal", "mnuVertical", "mnuMinimize", "mnuArrange"})
            if (Item(name)->isEnabled() != any) return false;
        return Item("MnuNewCOM")->isEnabled() && Item("mnuExit")->isEnabled();
    }
    // The first session comes from the start-up dialog and the others from the menu. The loop
    // counter is also the port index, so count must lie between 1 and the three entries of kPorts.
    void OpenSessions(int count) {
        StartAndAnswer(Choose(0, 1));
        for (int i = 1; i < count; ++i) ConnectViaMenu(Choose(i, 1));
        ASSERT_EQ(Sessions().size(), count);
    }

    // The sessions keep their records in the test's folder, not beside the test program.
    session::TSessionPaths SessionPaths() const { return {dir.path().toStdString() + '/', {}}; }

    // Members are built in the order written and destroyed in reverse. The folder must stand
    // before iniPath, which is derived from it, and it outlives the frame that uses files in it.
    QTemporaryDir dir;
    std::string iniPath = dir.filePath("tql772-upgrader.ini").toStdString();
    std::unique_ptr<TMainFrm> frame;
    // Start reads this, so a test that wants another size must set it beforehand.
    QSize frameSize{820, 604};
};

TEST_F(MainFrmTest, BuildsTheDesignedWindowAndMenu) {
    // The frame is built but not shown, so no start-up dialog has to be answered. This is also why
    // the arrange items are expected to be enabled here although no session exists: the menu has
    // not yet been matched to the sessions.
    frame = std::make_unique<TMainFrm>(iniPath, ListTestPorts, SessionPaths());
    EXPECT_EQ(frame->windowTitle(), "TQL-772 MODEM FIRMWARE UPGRADER");
    EXPECT_EQ(frame->size(), QSize(820, 604));
    EXPECT_EQ(frame->minimumSize(), QSize(800, 300));
    struct Expected {
        const char* name;
        const char* caption;
        const char* hint;
        bool enabled;
    };
    for (const Expected& e :
         {Expected{"MnuNewCOM", "&Connect", "", true}, Expected{"mnuClose", "&Disconnect", "", false},
          Expected{"mnuExit", "E&xit", "", true}, Expected{"mnuCascade", "&Cascade", "Cascade windows", true},
          Expected{"mnuHorizontal", "Tile &Horizontal", "Tile windows horizontal", true},
          Expected{"mnuVertical", "Tile &Vertical", "Tile windows vertical", true},
          Expected{"mnuMinimize", "Minimize All", "Minimize all windows", true},
          Expected{"mnuArrange", "&Arrange Icons", "Arrange iconized windows", true}}) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(Item(e.name), nullptr);
        EXPECT_EQ(Item(e.name)->text(), e.caption);
        EXPECT_EQ(Item(e.name)->statusTip(), e.hint);
        EXPECT_EQ(Item(e.name)->isEnabled(), e.enabled);
    }
    EXPECT_EQ(frame->findChild<QMenu*>("mnuFile")->title(), "&TQL-772");
    EXPECT_EQ(frame->findChild<QMenu*>("mnuWindow")->title(), "&Window");
    const QList<QAction*> fileItems = frame->findChild<QMenu*>("mnuFile")->actions();
    // The count and the two indexes together fix the place of the import: third entry, directly
    // followed by the separator, with one entry after that.
    ASSERT_EQ(fileItems.size(), 5);  // with the import of firmware bundles before the separator
    EXPECT_EQ(fileItems[2]->objectName(), "mnuImport");
    EXPECT_TRUE(fileItems[2]->isEnabled());
    EXPECT_TRUE(fileItems[3]->isSeparator());
}

TEST_F(MainFrmTest, CancelAtStartUpLeavesNoSessionAndDisablesTheMenu) {
    StartAndAnswer(Cancel);
    EXPECT_TRUE(Sessions().isEmpty());
    // The arrange items start out enabled, so this waits for the update that turns them off.
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return MenuFollowsSessions(); }));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(iniPath)));

    ConnectViaMenu(Choose(0, 1));  // Connect still works afterwards
    EXPECT_EQ(Sessions().size(), 1);
    EXPECT_TRUE(MenuFollowsSessions());
}

TEST_F(MainFrmTest, TwoConnectsGiveTwoSessionsEachWithItsOwnSettings) {
    StartAndAnswer(Choose(0, 0));
    QString preselected;
    // The preselected port is read before Choose changes the boxes, since afterwards it would show
    // this dialog's own choice.
    ConnectViaMenu([&](QDialog& dialog) {
        preselected = dialog.findChild<QComboBox*>("deviceComboBox")->currentText();
        Choose(1, 1)(dialog);
    });
    EXPECT_EQ(preselected, "COM9001");  // what the first Connect stored

    const QList<TChildFrm*> sessions = Sessions();
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0]->windowTitle(), "COM9001");
    EXPECT_EQ(sessions[1]->windowTitle(), "COM9002");
    // Compares addresses, not contents: two sessions sharing one list would overwrite each other's
    // settings.
    EXPECT_NE(&sessions[0]->GetSettings(), &sessions[1]->GetSettings());
    EXPECT_EQ(sessions[0]->GetSettings().ReadValue("DEVICETYPE"), "0");
    EXPECT_EQ(sessions[1]->GetSettings().ReadValue("COMPORT"), "9002");
    EXPECT_EQ(sessions[1]->GetSettings().ReadValue("DEVICETYPE"), "1");

    session::SettingsList stored;
    ASSERT_TRUE(stored.LoadFromFile(iniPath));
    // One settings file serves all Connects, so it holds the latest choice, COM9002, and no longer
    // matches the first session.
    EXPECT_EQ(stored.Lines(), sessions[1]->GetSettings().Lines());
    EXPECT_TRUE(MenuFollowsSessions());
}

TEST_F(MainFrmTest, DisconnectClosesTheActiveSessionAndTheLastOneDisablesTheMenu) {
    OpenSessions(2);
    TChildFrm* first = Sessions()[0];
    // Activating the older session tells the two possible behaviours apart: a Disconnect that
    // closed the newest window would leave COM9001 and fail the title check below.
    frame->MdiArea()->setActiveSubWindow(first);
    Item("mnuClose")->trigger();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Sessions().size() == 1; }));
    EXPECT_EQ(Sessions()[0]->windowTitle(), "COM9002");

    // No window is activated by hand this time, so the remaining session must have become the
    // active one when the other closed.
    Item("mnuClose")->trigger();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Sessions().isEmpty(); }));
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return MenuFollowsSessions(); }));
}

// A session beside others names its unit in its progress window and boxes; alone it does not.
TEST_F(MainFrmTest, SessionsKnowWhetherOthersAreOpenBesideThem) {
    OpenSessions(1);
    EXPECT_FALSE(Sessions()[0]->SideBySide());
    ConnectViaMenu(Choose(1, 1));
    ASSERT_EQ(Sessions().size(), 2);
    for (TChildFrm* session : Sessions()) EXPECT_TRUE(session->SideBySide()) << session->UnitName().toStdString();
    Sessions()[0]->close();
    // Both the closed window's removal and the change in the remaining one need events. The size
    // is tested first so that index 0 is read only when exactly one session is left.
    ASSERT_TRUE(
        testsupport::ProcessEventsUntil([&] { return Sessions().size() == 1 && !Sessions()[0]->SideBySide(); }));
}

// In the order the sessions were opened, whichever was active last.
TEST_F(MainFrmTest, TilingRestoresEveryWindowFirst) {
    OpenSessions(3);
    // The three sessions start maximized, minimized and normal, so one command has to bring all
    // three states back to a tiled window. The second pass then starts from windows that are
    // already tiled.
    Sessions()[0]->showMaximized();
    Sessions()[1]->showMinimized();
    for (const auto mode : {window::TTileMode::tbHorizontal, window::TTileMode::tbVertical}) {
        Item(mode == window::TTileMode::tbHorizontal ? "mnuHorizontal" : "mnuVertical")->trigger();
        std::vector<QRect> geometries;
        for (TChildFrm* session : Sessions()) {
            EXPECT_FALSE(session->isMinimized() || session->isMaximized());
            geometries.push_back(session->geometry());
        }
        // The rectangles are compared in order, so this also fixes which session gets which tile:
        // the oldest takes the first.
        EXPECT_THAT(geometries, ElementsAreArray(window::TileRects(3, frame->MdiArea()->viewport()->rect(), mode)));
    }
}

TEST_F(MainFrmTest, CascadeRestoresMaximizedWindowsAndStepsThemWithOneSize) {
    OpenSessions(3);
    Sessions()[1]->showMaximized();
    Item("mnuCascade")->trigger();
    // Stacking order runs from the bottom window to the top one, so stack[0] is the rearmost
    // window and must sit in the corner.
    const QList<QMdiSubWindow*> stack = frame->MdiArea()->subWindowList(QMdiArea::StackingOrder);
    ASSERT_EQ(stack.size(), 3);
    // The size of the step is left open. The first pair only has to give an equal, positive shift
    // right and down, and the second pair must repeat it.
    const QPoint step = stack[1]->pos() - stack[0]->pos();
    EXPECT_GT(step.x(), 0);
    EXPECT_EQ(step.x(), step.y());
    EXPECT_EQ(stack[0]->pos(), QPoint(0, 0));
    EXPECT_EQ(stack[2]->pos() - stack[1]->pos(), step);
    for (const QMdiSubWindow* window : stack) {
        EXPECT_FALSE(window->isMaximized());
        EXPECT_EQ(window->size(), stack[0]->size());
    }
}

TEST_F(MainFrmTest, MinimizeAllThenArrangeIconsLinesThemUpAlongTheBottom) {
    OpenSessions(3);
    Item("mnuMinimize")->trigger();
    for (TChildFrm* session : Sessions()) EXPECT_TRUE(session->isMinimized());
    // Takes one icon out of its place, so that the arrange command has something to put right.
    Sessions()[2]->move(40, 40);
    Item("mnuArrange")->trigger();
    const int bottom = frame->MdiArea()->viewport()->height();
    std::vector<int> lefts;
    for (TChildFrm* session : Sessions()) {
        // QRect::bottom() is the last row inside the rectangle, top + height - 1, so adding 1
        // gives the edge to compare with the height.
        EXPECT_EQ(session->geometry().bottom() + 1, bottom);
        lefts.push_back(session->x());
    }
    const int width = Sessions()[0]->width();
    // The three icons must fill one row without gaps, but which session takes which place is left
    // open.
    EXPECT_THAT(lefts, UnorderedElementsAreArray({0, width, 2 * width}));
}

class NewSessionPlacementTest : public MainFrmTest, public ::testing::WithParamInterface<QSize> {};

TEST_P(NewSessionPlacementTest, EachNewSessionOpensWhollyVisibleCascadedFromTheLast) {
    // Must be set before StartAndAnswer builds the frame.
    frameSize = GetParam();
    QPoint previous;
    for (int i = 0; i < 5; ++i) {
        if (i == 0) {
            StartAndAnswer(Choose(0, 1));
        } else {
            // Five sessions share three ports, so the index wraps: sessions 3 and 4 use COM9001
            // and COM9002 again.
            ConnectViaMenu(Choose(i % static_cast<int>(kPorts.size()), 1));
        }
        ASSERT_EQ(Sessions().size(), i + 1);
        const QRect area = frame->MdiArea()->viewport()->rect();
        const TChildFrm* newest = Sessions().back();
        EXPECT_TRUE(area.contains(newest->geometry())) << "session " << i;
        if (i == 0) {
            EXPECT_EQ(newest->pos(), QPoint(0, 0));
        } else {
            // Measured from the session opened just before, so each new window must lie further
            // right and down by equal amounts, whatever the step is.
            const QPoint step = newest->pos() - previous;
            EXPECT_GT(step.x(), 0) << "session " << i;
            EXPECT_EQ(step.x(), step.y()) << "session " << i;
        }
        previous = newest->pos();
    }

    // From a session in the bottom right corner a new one would not fit: it starts at the top left.
    const QRect area = frame->MdiArea()->viewport()->rect();
    TChildFrm* last = Sessions().back();
    // Puts the window flush into the corner. QRect::right() is the last column inside: in an area
    // 800 wide with a window 600 wide, right() is 799 and x becomes 799 + 1 - 600 = 200.
    last->move(area.right() + 1 - last->width(), area.bottom() + 1 - last->height());
    ConnectViaMenu(Choose(0, 1));
    EXPECT_EQ(Sessions().back()->pos(), QPoint(0, 0));
    EXPECT_TRUE(area.contains(Sessions().back()->geometry()));
}

INSTANTIATE_TEST_SUITE_P(RealisticSizes, NewSessionPlacementTest,
                         ::testing::Values(QSize(820, 604), QSize(1024, 768), QSize(1920, 1050)),
                         [](const ::testing::TestParamInfo<QSize>& size) {
                             // Googletest allows only letters, digits and underscores in these
                             // names, so the size is written as 820x604.
                             return std::to_string(size.param.width()) + "x" + std::to_string(size.param.height());
                         });

TEST_F(MainFrmTest, ExitClosesWithoutAQuestion) {
    OpenSessions(2);
    Item("mnuExit")->trigger();
    // Checked directly after the trigger with no events processed in between, so the window must
    // already be closed when the action returns.
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
