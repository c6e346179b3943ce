/*
 * Checks that firmware files are read whole, in the order asked and with their digests, and that
 * the result tells whether a list confirmed them. The fixture writes two good files; a test then
 * adds a list or spoils a file before it calls Read().
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "codes/ResultCodes.h"
#include "codes/SystemErrorCodes.h"
#include "session/FirmwareFiles.h"

namespace {

using session::ReadFirmwareFiles;
using session::TFirmwareFiles;

std::string Sha256Hex(const std::string& data) {
    return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Sha256).toHex().toStdString();
}

class FirmwareFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Write("dwl.dwl", "downloader");
        Write("R7.46.0_Q24.dwl", std::string(300 * 1024 + 7, 'f'));  // more than one read
    }
    std::string Dir() const { return dir.path().toStdString() + "/"; }
    void Write(const std::string& name, const std::string& data) const {
        // The stream closes at the end of the statement, so the data is on disk when Write()
        // returns.
        std::ofstream(Dir() + name, std::ios::binary) << data;
    }
    // Asks in the reverse of the order SetUp() writes, so the order of the result must come from
    // the request.
    TFirmwareFiles Read() const {
        return ReadFirmwareFiles(Dir(), {{"R7.46.0_Q24.dwl", "firmware not found"}, {"dwl.dwl", "dwl not found"}});
    }

    QTemporaryDir dir;
};

TEST_F(FirmwareFiles, AreReadWholeInTheOrderAskedWithTheirDigests) {
    const TFirmwareFiles files = Read();
    // Must be fatal: the lines below index into Files, which is empty after a problem.
    ASSERT_FALSE(files.Problem) << files.Problem->Message;
    ASSERT_EQ(files.Files.size(), 2U);
    EXPECT_EQ(files.Files[0].Name, "R7.46.0_Q24.dwl");
    EXPECT_EQ(files.Files[0].Path, Dir() + "R7.46.0_Q24.dwl");
    EXPECT_EQ(files.Files[0].Size(), 300 * 1024 + 7);
    EXPECT_EQ(files.Files[0].Sha256, Sha256Hex(std::string(300 * 1024 + 7, 'f')));
    EXPECT_EQ(std::string(files.Files[1].Bytes->begin(), files.Files[1].Bytes->end()), "downloader");
    // Compares addresses: Find() points into Files and copies nothing.
    EXPECT_EQ(files.Find("dwl.dwl"), &files.Files[1]);
    EXPECT_EQ(files.Find("ads_WIPSoft_256KB.wpb.dwl"), nullptr);
    EXPECT_FALSE(files.Checked) << "no SHA256SUMS";
}

TEST_F(FirmwareFiles, ListedAndMatchingAreChecked) {
    // Mixes the tagged and the plain form, so both must count within one list.
    Write("SHA256SUMS", "SHA256 (dwl.dwl) = " + Sha256Hex("downloader") + "\n" +
                            Sha256Hex(std::string(300 * 1024 + 7, 'f')) + "  ./R7.46.0_Q24.dwl\n");
    const TFirmwareFiles files = Read();
    EXPECT_FALSE(files.Problem);
    EXPECT_TRUE(files.Checked);
}

// A file far larger than any firmware of this module is refused without being taken into memory.
TEST_F(FirmwareFiles, FarLargerThanAnyFirmwareIsRefusedUnread) {
    // One byte over the limit is enough to be refused.
    std::filesystem::resize_file(Dir() + "dwl.dwl", session::kLargestFirmwareFile + 1);  // sparse
    const TFirmwareFiles files = Read();
    ASSERT_TRUE(files.Problem);
    EXPECT_EQ(files.Problem->Message, codes::ErrorMsg(codes::SystemErrorCode(EFBIG, codes::soFileRead)));
    EXPECT_NE(files.Problem->Hint.find("dwl.dwl in " + Dir() + " cannot be read ("), std::string::npos)
        << files.Problem->Hint;
    // The good file asked for first is not handed out either.
    EXPECT_TRUE(files.Files.empty());
}

}  // namespace
