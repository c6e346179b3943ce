// The session core on a real pseudo-terminal: which device a unit's port opens, and what an open
// refused for its settings says. No window; the upgrade itself is not started.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "comms/ComPort.h"
#include "session/UpgradeSession.h"
#include "support/EventLoop.h"
#include "support/PortTestSupport.h"

namespace {

using testsupport::kTestCom;

// A front end that shows nothing; the record is what these tests read.
class QuietUi : public session::SessionUi {
public:
    void ShowStatus(const std::string&) override {}
    void ShowError(const std::string&) override {}
    void ShowMessage(const std::string&, std::function<void()>) override {}
    void Confirm(const std::string&, session::TAnswered) override {}
    void ReportException(const std::string&) override {}
    void EchoByte(std::uint8_t) override {}
    void SetTerminalActive(bool) override {}
    void ClearTerminal() override {}
    void StartUpload(const session::TFirmwareFile&) override {}
    void UpdateMenuItems() override {}
};

class UpgradeSessionTest : public ::testing::Test, private testsupport::WithCoreApp {
protected:
    session::SettingsList Settings(const std::string& lines) const {
        session::SettingsList settings;
        settings.SetText("TYPE=COM\nCOMPORT=" + std::to_string(kTestCom) + "\n" + lines);
        return settings;
    }
    std::string Record() const {
        std::ifstream file(session.RecordPath());
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    QTemporaryDir dir;
    testsupport::PtyPair linked;  // ports/COM7 leads here
    QuietUi ui;
    session::TUpgradeSession session{ui, {dir.path().toStdString() + '/', linked.PortsDir()}};
};

// `--port PATH` named that device: the COM number it was given by the kernel's rule must not lead
// through a (stale) port link to another unit.
TEST_F(UpgradeSessionTest, APortGivenByPathOpensThatDeviceNotItsNumbersLink) {
    const testsupport::PtyPair given;
    session.OpenLink(Settings("BAUDRATE=19200"), given.SlavePath());
    ASSERT_TRUE(session.Port().Open());
    session.Port().PutString("x");
    EXPECT_EQ(given.Read(1), "x");
    EXPECT_NE(Record().find(" Port: COM7 on " + given.SlavePath() + ", given as " + given.SlavePath() + "\n"),
              std::string::npos)
        << Record();
}

// The open would refuse the value with a bare "Invalid argument"; the error names the line of the
// settings file to mend, and the link text still says what was tried.
TEST_F(UpgradeSessionTest, ASettingOutOfRangeNamesItsKey) {
    const struct {
        std::string lines;
        std::string named;
        std::string linkText;
    } cases[] = {
        {"BAUDRATE=12345", "BAUDRATE=12345", "COM7,12345,8,,None"},
        {"DATABITS=9", "DATABITS=9", "COM7,9600,9,,None"},
        {"STOPBITS=3", "STOPBITS=3", "COM7,9600,8,3,None"},
        {"BAUDRATE=19200\nDATABITS=4\nSTOPBITS=0", "DATABITS=4", "COM7,19200,4,0,None"},
    };
    for (const auto& c : cases) {
        try {
            session.OpenLink(Settings(c.lines));
            ADD_FAILURE() << c.lines << ": opened";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
        }
        EXPECT_FALSE(session.Port().Open());
        EXPECT_EQ(session.LinkText(), c.linkText);
        EXPECT_NE(Record().find("Not connected: Setting out of range: " + c.named), std::string::npos) << Record();
    }
}

}  // namespace
