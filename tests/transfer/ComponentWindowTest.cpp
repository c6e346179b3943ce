// The transfer component with the real progress window (offscreen): the window is up while the
// upload runs and its Cancel button cancels it, unless the owner's cancel check keeps it running.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>
#include <vector>

#include "ComponentRig.h"
#include "codes/Exceptions.h"
#include "support/GuiTest.h"
#include "transfer/ProgressWindow.h"

namespace {

using namespace transfer;

class ComponentWindowTest : public testsupport::WithGuiApp, public ComponentRig, public ::testing::Test {
protected:
    ComponentWindowTest() : ComponentRig([this] { return status.Display()->isVisible(); }) {
        protocol.SetStatusDisplay(&status);
    }

    QWidget owner;
    TApdProtocolStatus status{&owner};
};

TEST_F(ComponentWindowTest, CancelButtonHidesTheWindowAtOnceAndCancelsTheUpload) {
    OpenRealPort();
    protocol.SetFileMask(WriteFile("image.dwl", 5000));
    protocol.StartTransmit();
    ASSERT_TRUE(protocol.InProgress());
    ASSERT_TRUE(status.Display()->isVisible());

    status.Display()->CancelButton()->click();
    EXPECT_FALSE(status.Display()->isVisible());
    EXPECT_FALSE(protocol.InProgress());
    ASSERT_TRUE(WaitForFinish());
    EXPECT_EQ(log.finishes, std::vector<std::int32_t>{codes::ecCancelRequested});
    EXPECT_EQ(pty.Read(6), "\x18\x18\x18\x08\x08\x08");
}

// The owner decides: a check that says no leaves the upload running and the window up; one that
// says yes lets Cancel work as without a check.
TEST_F(ComponentWindowTest, CancelAsksTheOwnersCheckFirst) {
    OpenRealPort();
    protocol.SetFileMask(WriteFile("image.dwl", 50000));
    protocol.StartTransmit();
    ASSERT_TRUE(status.Display()->isVisible());
    int asked = 0;
    bool cancelNow = false;
    status.SetCancelCheck([&] {
        ++asked;
        return cancelNow;
    });

    status.Display()->CancelButton()->click();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(status.Display()->isVisible());
    EXPECT_TRUE(protocol.InProgress());

    cancelNow = true;
    status.Display()->CancelButton()->click();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(protocol.InProgress());
    ASSERT_TRUE(WaitForFinish());
    EXPECT_EQ(log.finishes, std::vector<std::int32_t>{codes::ecCancelRequested});
}

}  // namespace
