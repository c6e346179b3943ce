/*
 * Opens session windows from settings text and checks what they show and do: link text, caption,
 * error, terminal and the layout of the status panel. Port numbers are looked up in a folder of
 * links, so a link to nowhere gives a window without a connection and a pseudo-terminal gives a
 * connected one. The fixture tracks one session at a time, and a test that opens another deletes
 * the first itself. The panel tests also render the labels into images, so they compare what is
 * painted and not only what the labels hold.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>

#include "codes/Exceptions.h"
#include "comms/ComPort.h"
#include "session/UpgradeSequence.h"
#include "support/GuiTest.h"
#include "support/PortTestSupport.h"
#include "terminal/TerminalView.h"
#include "window/SessionWindow.h"

namespace {

using window::TChildFrm;

std::unique_ptr<session::SettingsList> ListOf(const std::string& text) {
    auto list = std::make_unique<session::SettingsList>();
    list->SetText(text);
    return list;
}

// Sets every key the link text uses, in contrast to the cases further down that leave keys out to
// reach the defaults.
std::string DialogSettings(int comPort) {
    return "TYPE=COM\nCOMPORT=" + std::to_string(comPort) +
           "\nBAUDRATE=19200\nDATABITS=8\nSTOPBITS=1\nPARITY=0\nFLOWCONTROL=2\nDEVICETYPE=1";
}

class ChildFrmTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::GuiApp();
        ASSERT_TRUE(QDir(dir.path()).mkdir("ports"));
    }
    void TearDown() override {
        // The pointer is null when the test has already closed its window, and deleting null does
        // nothing. Deletions that were only posted are then carried out, since no event loop runs
        // between tests.
        delete session.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // COM<n> names `device` for the sessions of this test.
    void LinkPort(int comNumber, const std::string& device) const {
        const QString link = dir.filePath("ports/COM" + QString::number(comNumber));
        // Creating a link does not need the target to exist, which is what LinkMissingPort relies
        // on. It fails if the name is taken, so a number can be linked once per test.
        ASSERT_TRUE(QFile::link(QString::fromStdString(device), link));
    }
    // COM<n> names a device that does not exist.
    void LinkMissingPort(int comNumber) const { LinkPort(comNumber, dir.filePath("no-such-device").toStdString()); }

    TChildFrm& Open(const std::string& settingsText) { return Open(settingsText, dir.filePath("ports").toStdString()); }
    TChildFrm& Open(const std::string& settingsText, const std::string& portsDir) {
        const session::TSessionPaths paths{dir.path().toStdString() + '/', portsDir};
        // Assigning to the QPointer does not delete the window it pointed to. A test that calls
        // this again must delete the earlier session first, which also ends the life of the
        // reference returned for it.
        session = new TChildFrm(nullptr, ListOf(settingsText), paths);
        return *session;
    }
    QString Status() const { return session->findChild<QLabel*>("StatusLab")->text(); }
    QString Error() const { return session->findChild<QLabel*>("ErrorLab")->text(); }
    terminal::TAdTerminal* Terminal() const { return session->findChild<terminal::TAdTerminal*>("AdTerminal"); }

    QTemporaryDir dir;
    QPointer<TChildFrm> session;
};

struct LinkCase {
    std::string settings;
    std::string linkText;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.linkText;
}

class LinkTextTest : public ChildFrmTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTextTest, DescribesTheLinkFromTheSettingsWithTheirDefaults) {
    // Covers the port numbers that the cases use, including COM1, the default for empty settings,
    // so that none of them connects.
    for (int comNumber = 1; comNumber <= 5; ++comNumber) LinkMissingPort(comNumber);
    Open(GetParam().settings);
    EXPECT_EQ(session->GetLinkText(), GetParam().linkText);
    EXPECT_EQ(Status(), QString::fromStdString(GetParam().linkText + " [NOT CONNECTED]"));
}

// Missing keys read as COM1, 9600 baud, 8 data bits and no parity. Stop bits have no default, so
// their place stays empty, as in "8,,None". A parity outside 0 to 4 drops out together with its
// comma, and so does a flow control outside 1 to 3. A baud rate that is no number becomes 9600,
// while stop bits are copied as text, so " 2" keeps its space.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkTextTest,
    ::testing::Values(LinkCase{DialogSettings(3), "COM3,19200,8,1,None,RTS/CTS"},
                      LinkCase{"TYPE=COM\nCOMPORT=2", "COM2,9600,8,,None"}, LinkCase{"", "COM1,9600,8,,None"},
                      LinkCase{"COMPORT=4\nPARITY=1", "COM4,9600,8,,Odd"},
                      LinkCase{"COMPORT=4\nPARITY=2\nFLOWCONTROL=1", "COM4,9600,8,,Even,XON/XOFF"},
                      LinkCase{"COMPORT=4\nPARITY=3\nFLOWCONTROL=3", "COM4,9600,8,,Mark,RS485-RTS"},
                      LinkCase{"COMPORT=4\nPARITY=4\nFLOWCONTROL=9", "COM4,9600,8,,Space"},
                      LinkCase{"COMPORT=4\nPARITY=7\nFLOWCONTROL=0", "COM4,9600,8,"},
                      LinkCase{"COMPORT=5\nBAUDRATE=fast\nDATABITS=7\nSTOPBITS= 2", "COM5,9600,7, 2,None"}));

TEST_F(ChildFrmTest, APortThatCannotBeOpenedLeavesTheWindowWithoutALink) {
    LinkMissingPort(5);
    Open(DialogSettings(5));
    EXPECT_EQ(session->windowTitle(), "COM5");
    EXPECT_EQ(Status(), "COM5,19200,8,1,None,RTS/CTS [NOT CONNECTED]");
    EXPECT_EQ(Error().toStdString(), codes::EAPDException(codes::ecBadId).what());
    EXPECT_EQ(session->findChild<QLabel*>("ErrorLab")->palette().color(QPalette::WindowText), QColor(Qt::red));
    // The window is not shown in this test, so isVisible() would be false in any case. isVisibleTo
    // tells whether the terminal would appear once the window does.
    EXPECT_FALSE(Terminal()->isVisibleTo(session));
    EXPECT_FALSE(Terminal()->Active());
}

// The caption takes the stored text without reading it as a number. A missing port gives plain
// "COM" here, although the link text falls back to COM1.
TEST_F(ChildFrmTest, CaptionShowsTheStoredPortTextAsItIs) {
    LinkMissingPort(1);
    Open("TYPE=COM");
    EXPECT_EQ(session->windowTitle(), "COM");
    delete session.data();
    Open("COMPORT= 07x");
    EXPECT_EQ(session->windowTitle(), "COM 07x");
}

// A value with a leading space still reads as zero, but a missing or unreadable one does not count
// as zero.
TEST_F(ChildFrmTest, DeviceTypeIIOnlyWhenTheStoredTypeReadsAsZero) {
    LinkMissingPort(1);
    for (const auto& [stored, typeII] : std::vector<std::pair<std::string, bool>>{{"", false},
                                                                                  {"DEVICETYPE=1", false},
                                                                                  {"DEVICETYPE=0", true},
                                                                                  {"DEVICETYPE= 0", true},
                                                                                  {"DEVICETYPE=x", false},
                                                                                  {"DEVICETYPE=-1", false}}) {
        Open(stored);
        EXPECT_EQ(session->IsDeviceTypeII(), typeII) << stored;
        delete session.data();
    }
}

// A test executable is never installed: its files lie beside it.
TEST_F(ChildFrmTest, ExeDirIsTheExecutablesFolderWithASeparator) {
    EXPECT_EQ(session::TSessionPaths::OfProgramFolder().ExeDir,
              QCoreApplication::applicationDirPath().toStdString() + '/');
}

// What a status-panel line draws: its text elided to the label's width, placed by its
// alignment, in the panel's coordinates; and where its own pixels actually went.
struct DrawnLine {
    QString text;
    QRect area;
    int inkLeft = std::numeric_limits<int>::max();  // none: left > right
    int inkRight = std::numeric_limits<int>::min();
};

// Works out the text and place a label should draw, then renders the label and looks for the
// pixels it really painted. Both results are in the panel's coordinates, so two labels can be
// compared directly.
DrawnLine Drawn(QLabel& label) {
    DrawnLine line;
    const QRect box = label.contentsRect();
    line.text = label.fontMetrics().elidedText(label.text(), Qt::ElideRight, box.width());
    const int width = label.fontMetrics().horizontalAdvance(line.text);
    // For right-aligned text, a box from 0 to 99 and a text 40 wide give 99 + 1 - 40 = 60 as the
    // left edge.
    const int left = (label.alignment() & Qt::AlignRight) ? box.right() + 1 - width : box.left();
    line.area = QRect(label.mapToParent(QPoint(left, box.top())), QSize(width, box.height()));
    // The label alone on white: every other pixel is its ink.
    QImage image(label.size(), QImage::Format_RGB32);
    if (image.isNull()) return line;  // a label given no width draws nothing
    image.fill(Qt::white);
    // Empty render flags leave out the widget's background, which would otherwise be painted over
    // the white and could count as ink.
    label.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == qRgb(255, 255, 255)) continue;
            // The limits start at the far ends of int, so the first ink pixel replaces both of
            // them.
            line.inkLeft = std::min(line.inkLeft, label.x() + x);
            line.inkRight = std::max(line.inkRight, label.x() + x);
        }
    }
    return line;
}

enum class Shown { kWhole, kElided, kNothing };

void ExpectShown(const DrawnLine& line, const QString& whole, Shown shown) {
    constexpr int kInkSlack = 2;  // anti-aliasing may touch a pixel beside the text's advance
    switch (shown) {
        case Shown::kWhole:
            EXPECT_EQ(line.text.toStdString(), whole.toStdString());
            break;
        case Shown::kElided:
            // An ellipsis alone does not count as elided text: at least one character must stand
            // before it.
            EXPECT_TRUE(line.text.size() > 1 && line.text.endsWith(QChar(0x2026))) << line.text.toStdString();
            // Without the ellipsis the rest must be the beginning of the whole text, which shows
            // that the cut was made at the end.
            EXPECT_TRUE(whole.startsWith(line.text.chopped(1))) << line.text.toStdString();
            break;
        case Shown::kNothing:
            EXPECT_EQ(line.text.toStdString(), "");
            EXPECT_GT(line.inkLeft, line.inkRight);
            // There is no ink in this case, so the limits below would have nothing to compare.
            return;
    }
    EXPECT_GE(line.inkLeft, line.area.left() - kInkSlack);
    EXPECT_LE(line.inkRight, line.area.right() + kInkSlack);
}

// The room is a function of the text widths because those depend on the font and are known only
// once the window exists.
struct PanelCase {
    const char* name;
    // The room inside the panel, from the whole texts' widths.
    std::function<int(int statusWidth, int errorWidth)> room;
    Shown status;
    Shown error;
};

class StatusPanelTest : public ChildFrmTest {
protected:
    QFrame& Panel() const { return *session->findChild<QFrame*>("StatusPanel"); }
    QLabel& Label(const char* name) const { return *session->findChild<QLabel*>(name); }
    // Shows the window at the width that leaves `room` inside the status panel.
    void ShowPanelRoom(int room) {
        session->show();
        // The overhead is what the window needs around the panel's inside. With a window 820 wide
        // and 790 inside it is 30, so a room of 400 means a width of 430. It is measured after
        // showing, when the layout has given the panel its size.
        const int overhead = session->width() - Panel().contentsRect().width();
        session->resize(room + overhead, session->height());
        // Waits for the exact width, so a window that cannot become this narrow fails here and not
        // in a later check.
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Panel().contentsRect().width() == room; }));
        // One more round of events lets the labels settle after the panel has taken its new width.
        QCoreApplication::processEvents();
    }
};

// The status "COMn,... [NOT CONNECTED]" and the red error beside it, at a tiled width and wider.
TEST_F(StatusPanelTest, TheTwoLinesNeverOverlapAndTheErrorIsElidedLast) {
    LinkMissingPort(5);
    Open(DialogSettings(5));
    const QString status = Status();
    const QString error = Error();
    const int statusWidth = Label("StatusLab").fontMetrics().horizontalAdvance(status);
    const int errorWidth = Label("ErrorLab").fontMetrics().horizontalAdvance(error);
    // The error has priority. With 80 pixels beyond its width it is whole and the status gets what
    // is left. At half its width it is cut itself and the status gets nothing. Both are whole once
    // the room holds both texts and the 80 pixels.
    const std::vector<PanelCase> cases = {
        {"tiled", [](int, int e) { return e + 80; }, Shown::kElided, Shown::kWhole},
        {"narrower than the error", [](int, int e) { return e / 2; }, Shown::kNothing, Shown::kElided},
        {"wide", [](int s, int e) { return s + e + 80; }, Shown::kWhole, Shown::kWhole},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShowPanelRoom(c.room(statusWidth, errorWidth));
        // TQL_SNAPSHOT_DIR=/some/folder keeps a picture of each width for a person to check.
        if (const char* snapshots = std::getenv("TQL_SNAPSHOT_DIR")) {
            session->grab().save(QString(snapshots) + "/status-panel-" + QString::number(session->width()) + ".png");
        }
        const DrawnLine drawnStatus = Drawn(Label("StatusLab"));
        const DrawnLine drawnError = Drawn(Label("ErrorLab"));
        ExpectShown(drawnStatus, status, c.status);
        ExpectShown(drawnError, error, c.error);
        EXPECT_FALSE(drawnStatus.area.intersects(drawnError.area));
        if (c.status != Shown::kNothing) {
            // Compares painted pixels as well as computed areas, so text running out of its label
            // would be noticed.
            EXPECT_LT(drawnStatus.inkRight, drawnError.inkLeft);
        }
        EXPECT_EQ(Status(), status);  // only what is drawn is elided
        EXPECT_EQ(Error(), error);
    }
}

// A cleared error gives its room back to the status line.
TEST_F(StatusPanelTest, TheStatusLineTakesTheRoomTheErrorLineLeaves) {
    LinkMissingPort(5);
    Open(DialogSettings(5));
    ShowPanelRoom(Label("ErrorLab").fontMetrics().horizontalAdvance(Error()) + 80);
    // Makes sure the status starts out shortened. Otherwise the wait below would succeed at once
    // and prove nothing.
    ASSERT_NE(Drawn(Label("StatusLab")).text.toStdString(), Status().toStdString());
    Label("ErrorLab").clear();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Drawn(Label("StatusLab")).text == Status(); }));
}

TEST_F(StatusPanelTest, AnElidedLineShowsItsWholeTextAsTooltip) {
    LinkMissingPort(5);
    Open(DialogSettings(5));
    // Half the width of the error text forces it to be elided, which is the condition for the
    // tooltip under test.
    ShowPanelRoom(Label("ErrorLab").fontMetrics().horizontalAdvance(Error()) / 2);
    QLabel& error = Label("ErrorLab");
    const QPoint inside = error.contentsRect().center();
    // The help event is sent directly, which spares the test a real mouse pointer resting on the
    // label. It needs the position both within the label and on the screen.
    QHelpEvent help(QEvent::ToolTip, inside, error.mapToGlobal(inside));
    QCoreApplication::sendEvent(&error, &help);
    EXPECT_EQ(QToolTip::text().toStdString(), Error().toStdString());
    // The tooltip belongs to the whole application, so it is hidden here and not left for the next
    // test.
    QToolTip::hideText();
}

class ConnectedChildFrmTest : public ChildFrmTest {
protected:
    void SetUp() override {
        ChildFrmTest::SetUp();
        // The base set-up must run first, since it provides the application that a window needs.
        Open(DialogSettings(testsupport::kTestCom), line.PortsDir());
    }
    std::string ScreenRow(int row) const {
        const std::string_view text = Terminal()->Emulator().Buffer().ScreenRow(row);
        // Rows count from 1 and are padded with blanks, which are cut here. On a blank row
        // find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is an empty
        // string.
        return std::string(text.substr(0, text.find_last_not_of(' ') + 1));
    }

    // Destroyed before the members of the base class, session among them. That is no problem
    // because TearDown, which runs before any destructor, has already deleted the window.
    testsupport::PtyPair line;
};

TEST_F(ConnectedChildFrmTest, OpensTheLinkShowsTheTerminalAndStartsTheUpgrade) {
    EXPECT_EQ(Status().toStdString(),
              "COM" + std::to_string(testsupport::kTestCom) + ",19200,8,1,None,RTS/CTS [CONNECTED]");
    EXPECT_EQ(Error(), "");
    EXPECT_TRUE(Terminal()->isVisibleTo(session));
    // The upgrade reads the line itself, so the terminal only shows what it is given.
    EXPECT_FALSE(Terminal()->Active());
    EXPECT_EQ(session->UpgradeState(), session::states::kComDirect);
    EXPECT_EQ(session->GetLastChar(), 0);
}

TEST_F(ConnectedChildFrmTest, ReceivedBytesPassTheLineRules) {
    // Contains the three line endings. The pair \r\n makes one new line and not two, and a lone \r
    // or \n makes one each. The texts therefore land in rows 1, 2 and 3, and the cursor ends at
    // row 4, column 1.
    line.Write("ab\r\ncd\ref\n");
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return ScreenRow(3) == "ef"; }));
    EXPECT_EQ(ScreenRow(1), "ab");
    EXPECT_EQ(ScreenRow(2), "cd");
    EXPECT_EQ(Terminal()->Emulator().Buffer().Row(), 4);
    EXPECT_EQ(Terminal()->Emulator().Buffer().Col(), 1);
    // The session keeps the last byte as received, before the line rules turn it into a cursor
    // movement.
    EXPECT_EQ(session->GetLastChar(), '\n');
}

TEST_F(ConnectedChildFrmTest, BackspaceReachesTheLineAsBsEvenWhileTheTerminalIsInactive) {
    // Sets the state under test explicitly, so the test does not depend on how the session leaves
    // the terminal.
    Terminal()->SetActive(false);
    QTest::keyClick(Terminal(), Qt::Key_Backspace);
    EXPECT_EQ(line.Read(1), "\x08");
}

TEST_F(ConnectedChildFrmTest, ClosingTheWindowDestroysItAndFreesThePort) {
    session->close();
    // Closing only starts the destruction, which finishes while events are processed. The QPointer
    // turns null once the window is really gone, and the port can be tried only after that.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return session.isNull(); }));
    comms::TApdComPort again;
    again.SetPortsDir(line.PortsDir());
    again.SetComNumber(testsupport::kTestCom);
    EXPECT_NO_THROW(again.SetOpen(true));  // the session's exclusive hold has gone
}

}  // namespace
