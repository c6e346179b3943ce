// The upgrade record of a whole upgrade: the real session window (offscreen) against the
// TQL-772 simulator, and the record it leaves in logs/.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <regex>
#include <sstream>

#include "UpgradeRig.h"

namespace {

namespace fs = std::filesystem;
using e2e::Rig;
using e2e::UpgradeEndToEnd;

class UpgradeRecordEndToEnd : public UpgradeEndToEnd {
protected:
    // Closes the session and returns its record, the only file in logs/.
    std::string CloseAndReadRecord(Rig& rig, std::string* name = nullptr) {
        delete rig.session.data();
        std::vector<fs::path> records;
        for (const auto& entry : fs::directory_iterator(Path("logs"))) records.push_back(entry.path());
        EXPECT_EQ(records.size(), 1U);
        if (records.empty()) return {};
        if (name != nullptr) *name = records[0].filename().string();
        return peers::ReadFile<std::string>(records[0]);
    }
    std::string UploadLine(const std::string& file) const {
        const std::string& data = files.at(file);
        const QByteArray sha = QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Sha256);
        return " Upload " + file + ": " + std::to_string(data.size()) + " bytes, SHA-256 " + sha.toHex().toStdString() +
               "\n";
    }
    // A whole file acknowledged counts as its size, not as its padded last block.
    std::string EndLine(const std::string& file) const {
        const std::string size = std::to_string(files.at(file).size());
        return " Upload ended: " + std::to_string((files.at(file).size() + 1023) / 1024) + " blocks, 0 block errors, " +
               size + " of " + size + " bytes, ";
    }
};

// Finds each piece after the one before it.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& pieces) {
    std::size_t at = 0;
    for (const std::string& piece : pieces) {
        const std::size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << piece << "\n" << text;
        at = found + piece.size();
    }
}

// The record's lines without their time stamps.
std::string Untimed(const std::string& text) {
    static const std::regex stamp(R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
    return std::regex_replace(text, stamp, "$1");
}

TEST_F(UpgradeRecordEndToEnd, CompleteUpgradeIsRecordedFromConnectionToOutcome) {
    Rig& rig = StartDevice(5);
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    ASSERT_EQ(ErrorLine(rig), "");
    std::string name;
    const std::string text = CloseAndReadRecord(rig, &name);
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{8}-\d{6}-COM5\.log)"))) << name;
    ExpectInOrder(text, {
                            " TQL-772 MODEM FIRMWARE UPGRADER, version ",
                            " Port: COM5 on ",
                            " Line: COM5,19200,8,1,None,RTS/CTS\n",
                            " Device type: TQL-772 III\n",
                            " Status: Setting TQL-772 to COM-direct\n",
                            " > <SOH>P<EOT>\n",
                            " < <SOH><ETX><EOT>\n",
                            " > ATE1;I3<CR>\n",
                            " Release: R73 ",
                            " Asked: Are you sure you want to update the firmware?\n",
                            " Answer: Yes\n",
                            " > AT+WOPEN=0<CR>\n",
                            "OK<CR><LF>\n",
                            " > AT+WDWL<CR>\n",
                            UploadLine("dwl.dwl"),
                            " > STX blk 1 (1024 data bytes) CRC 0x",
                            " < <ACK>\n",
                            " > <EOT>\n",
                            EndLine("dwl.dwl"),
                            UploadLine("R7.46.0_Q24.dwl"),
                            EndLine("R7.46.0_Q24.dwl"),
                            UploadLine("ads_WIPSoft_256KB.wpb.dwl"),
                            EndLine("ads_WIPSoft_256KB.wpb.dwl"),
                            " Release: R7.46.0 ",
                            " Message: Congratulations your MODEM firmware and plugin is up to date!\n",
                            " Status: Returning to TQL-772 mode, please wait...\n",
                            " > <SUB>\n",
                            " Release before: R73 ",
                            " Release after: R7.46.0 ",
                            " Outcome: upgraded\n",
                        });
    // A command comes before the module's answer to it, however fast the answer.
    for (const std::string command : {"AT+WIPCFG=3", "ATE1;I3", "AT+WOPEN=0", "AT+WOPEN=3", "AT+CFUN=1"}) {
        const std::string exchange = "> " + command + "<CR>\n< " + command + "<CR><CR><LF>\n";
        EXPECT_NE(Untimed(text).find(exchange), std::string::npos) << exchange << Untimed(text);
    }
    // Every line is whole and time-stamped.
    std::istringstream lines(text);
    const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} .*)");
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    EXPECT_EQ(text.back(), '\n');
}

// The receiver acknowledges five blocks of the firmware and cancels on the sixth: the record
// counts what it acknowledged, not the file.
TEST_F(UpgradeRecordEndToEnd, CancelledUploadCountsTheBytesAcknowledged) {
    Rig& rig = StartDevice(5, {"--cancel-after-blocks", "5", "--fault-upload", "2"});
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    const std::string text = CloseAndReadRecord(rig);
    ExpectInOrder(text,
                  {UploadLine("R7.46.0_Q24.dwl"), " Upload ended: 6 blocks, 0 block errors, 5120 of " +
                                                      std::to_string(files.at("R7.46.0_Q24.dwl").size()) + " bytes, "});
}

// The receiver refuses every tenth block of the firmware once: the record counts every refusal
// of the upload, not only those of the block it ended on.
TEST_F(UpgradeRecordEndToEnd, UploadCountsEveryRefusalOfTheUpload) {
    Rig& rig = StartDevice(5, {"--nak-every", "10", "--fault-upload", "2"});
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_TRUE(EveryFileDelivered(5));
    const std::string text = CloseAndReadRecord(rig);
    const std::string size = std::to_string(files.at("R7.46.0_Q24.dwl").size());
    ExpectInOrder(
        text, {EndLine("dwl.dwl"), UploadLine("R7.46.0_Q24.dwl"),
               " blocks, 6 block errors, " + size + " of " + size + " bytes, ", EndLine("ads_WIPSoft_256KB.wpb.dwl")});
}

// A warning under the panel: the red error line stays empty for a healthy upgrade.
TEST_F(UpgradeRecordEndToEnd, RecordThatCannotBeWrittenIsAWarningAndTheUpgradeGoesOn) {
    std::ofstream(Path("logs")) << "a file where the folder should be";
    Rig& rig = StartDevice(5);
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_TRUE(EveryFileDelivered(5));
    EXPECT_EQ(ErrorLine(rig), "");
    EXPECT_NE(HintLine(rig).find("Upgrade record not written: " + Path("logs") + "/"), std::string::npos)
        << HintLine(rig);
}

// The error line keeps its text; the hint line names the folder the file was looked for in.
TEST_F(UpgradeRecordEndToEnd, MissingFileNamesTheFolderBesideTheRecordWarning) {
    std::ofstream(Path("logs")) << "a file where the folder should be";
    fs::remove(Path("R7.46.0_Q24.dwl"));
    Rig& rig = StartDevice(5);
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(ErrorLine(rig), "ERROR: Downloader file: R7.46.0_Q24.dwl not found!");
    EXPECT_NE(HintLine(rig).find("R7.46.0_Q24.dwl is not in " + Path("") + "."), std::string::npos) << HintLine(rig);
    EXPECT_NE(HintLine(rig).find("Upgrade record not written"), std::string::npos) << HintLine(rig);
}

}  // namespace
