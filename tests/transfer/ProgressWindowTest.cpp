// The progress window itself (offscreen): it stays up for the whole upload, and its value labels
// are wide enough for the longest texts an upload puts in them.

#include <gtest/gtest.h>

#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <map>
#include <vector>

#include "codes/Exceptions.h"
#include "support/GuiTest.h"
#include "transfer/ProgressWindow.h"
#include "transfer/TransferCore.h"

namespace {

using namespace transfer;

// Drives the status component by hand, with no transfer behind it: each test calls
// UpdateDisplay(First, Last) itself and looks at the window. The base classes are constructed
// before the members, so what WithGuiApp sets up in its constructor is there before the first
// widget is made.
class ProgressWindowTest : public testsupport::WithGuiApp, public ::testing::Test {
protected:
    TStandardDisplay& Display() const { return *status.Display(); }

    // Declared before the status component, which takes its address; members are destroyed in
    // reverse order, so the owner outlives it.
    QWidget owner;
    TApdProtocolStatus status{&owner};
};

TEST_F(ProgressWindowTest, NeitherEscapeNorTheWindowManagersCloseTakesItDown) {
    status.UpdateDisplay(true, false);
    ASSERT_TRUE(Display().isVisible());

    QTest::keyClick(&Display(), Qt::Key_Escape);
    EXPECT_TRUE(Display().isVisible()) << "Escape";
    // The native window exists only once the widget has been shown; without this check the next
    // line could go through a null pointer.
    ASSERT_NE(Display().windowHandle(), nullptr);
    // Closing the QWindow takes the same way as a close from the window system, unlike
    // QWidget::close() below. Both return false when the widget refuses the close event.
    EXPECT_FALSE(Display().windowHandle()->close());
    EXPECT_TRUE(Display().isVisible()) << "window manager's close";
    EXPECT_FALSE(Display().close());
    EXPECT_TRUE(Display().isVisible()) << "close()";

    status.UpdateDisplay(false, false);
    EXPECT_TRUE(Display().isVisible()) << "a later status";
    status.UpdateDisplay(false, true);
    EXPECT_FALSE(Display().isVisible()) << "the last status still hides it";
    status.UpdateDisplay(true, false);
    EXPECT_TRUE(Display().isVisible()) << "and the next upload shows it again";
}

TEST_F(ProgressWindowTest, HasNoCloseBox) {
    const Qt::WindowFlags flags = Display().windowFlags();
    // Without CustomizeWindowHint, Qt may add its default title bar buttons, and leaving out the
    // close button flag would have no effect.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
}

// Hosted, the window is a widget of its host and says when the host should show; back on its
// own, it is a window again, shown where it was shown.
TEST_F(ProgressWindowTest, MovesIntoAHostAndBackWhileShown) {
    // A QWidget deletes its children, so the display has to be out of this host again before the
    // test body ends; SetHost(nullptr) below sees to that.
    QWidget host;
    new QVBoxLayout(&host);
    std::vector<bool> shown;
    QObject::connect(&status, &TApdProtocolStatus::Shown, [&](bool s) { shown.push_back(s); });
    status.UpdateDisplay(true, false);
    ASSERT_TRUE(Display().isWindow());

    status.SetHost(&host);
    EXPECT_FALSE(Display().isWindow());
    EXPECT_EQ(Display().parentWidget(), &host);
    EXPECT_EQ(host.layout()->indexOf(&Display()), 0);
    // A child widget counts as visible only while its ancestors are, so the host must be up before
    // the display can be.
    host.show();
    EXPECT_TRUE(Display().isVisible());

    status.UpdateDisplay(false, true);
    EXPECT_FALSE(Display().isVisible());
    status.UpdateDisplay(true, false);
    EXPECT_TRUE(Display().isVisible());

    status.SetHost(nullptr);
    EXPECT_TRUE(Display().isWindow());
    EXPECT_EQ(Display().parentWidget(), &owner);
    EXPECT_TRUE(Display().isVisible());
    // The first status gives true, the move into the host false and true, the last status false,
    // the next first status true, and the move back false and true again: seven signals.
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false, true, false, true}));
}

// Every status text an upload can show.
std::vector<std::string> StatusTexts() {
    std::vector<std::string> texts;
    // Walks the whole numeric range, both ends included. Codes without a text give an empty string
    // and are skipped, so a text added within the range is measured without a change here.
    for (std::uint32_t code = codes::psOK; code <= codes::psAbort; ++code)
        if (const std::string text = apStatusMsg(code); !text.empty()) texts.push_back(text);
    return texts;
}

// The longest texts of each value label: names of this system's files, sizes up to the 32-bit
// counters' limit, times of a slow line, rates of a fast one.
std::map<std::string, std::vector<std::string>> LongestTexts() {
    const std::string count = "4294967295";
    // 2^32 bytes in blocks of 1024 make 4194304 blocks.
    const std::string blocks = "4194304";
    const std::vector<std::string> times = {" 99:59", "999:59", "9999:59"};
    // The keys are the object names of the labels. A new value label needs an entry here, or the
    // size check in the test below fails.
    return {
        {"psProtocol", {"Xmodem1KG", "XmodemCRC", "Xmodem1K"}},
        {"psBlockCheck", {"CrcKermit", "Checksum2", "No check"}},
        {"psFileName", {DisplayFileName("/opt/tql/ads_WIPSoft_256KB.wpb.dwl"), "R7.46.0_Q24.dwl", "dwl.dwl"}},
        {"psFileSize", {count}},
        {"psBlockSize", {"1024"}},
        {"psTotalBlocks", {blocks}},
        {"psBytesTransferred", {count}},
        {"psBytesRemaining", {count}},
        {"psBlocksTransferred", {blocks}},
        {"psBlocksRemaining", {blocks}},
        {"psBlockErrors", {"999999"}},
        {"psTotalErrors", {"999999"}},
        {"psEstimatedTime", times},
        {"psElapsedTime", times},
        {"psRemainingTime", times},
        {"psThroughput", {"99999 CPS", "9999999 CPS"}},
        {"psEfficiency", {"100%", "9999%"}},
        {"psKermitWindows", {"0", "99/99"}},
        {"psStatusMsg", StatusTexts()},
    };
}

TEST_F(ProgressWindowTest, ValueLabelsShowTheirLongestTextsWhole) {
    const auto longest = LongestTexts();
    const QList<QLabel*> labels = Display().findChildren<QLabel*>(QRegularExpression("^ps"));
    // Together with the name lookup in the loop this finds a label without an entry and, as long
    // as the names differ, an entry without a label.
    ASSERT_EQ(static_cast<std::size_t>(labels.size()), longest.size());
    for (QLabel* label : labels) {
        const std::string name = label->objectName().toStdString();
        ASSERT_TRUE(longest.count(name)) << name;
        EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry())) << name << " leaves its panel";
        for (const std::string& text : longest.at(name)) {
            label->setText(QString::fromStdString(text));
            // The size hint takes in the label's margins and the advance is the bare text width;
            // the larger one has to fit.
            const int needed =
                std::max(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(label->text()));
            EXPECT_LE(needed, label->contentsRect().width()) << name << ": \"" << text << "\"";
        }
    }
}

TEST_F(ProgressWindowTest, ValueLabelsKeepClearOfTheirCaptions) {
    for (QLabel* value : Display().findChildren<QLabel*>(QRegularExpression("^ps"))) {
        // Only direct children of the same parent are compared, because geometry() is relative to
        // the parent and rectangles of different panels have nothing in common. Another value
        // label counts as an obstacle too.
        for (const QLabel* other : value->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            if (other == value) continue;
            EXPECT_FALSE(other->geometry().intersects(value->geometry()))
                << value->objectName().toStdString() << " covers \"" << other->text().toStdString() << "\"";
        }
    }
}

}  // namespace
