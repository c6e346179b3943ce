/*
 * Checks how a settings list splits text into lines, finds and replaces keys, and saves the
 * result, along with the helpers for numbers and file names. The fixture tests go through a real
 * file and the save tests compare its bytes, so line breaks count as much as values. The other
 * list tests pass text straight to SetText and look at Lines() or ReadValue().
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "peers/TempDir.h"
#include "session/SettingsList.h"

namespace {

using session::SettingsList;

// Binary mode keeps CR, LF and a missing final break as given. The stream is a temporary, closed
// before the function returns, so a test can load the file at once.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The connection dialog's eight writes, in its order.
void WriteDialogKeys(session::SettingsList& list, const std::string& port, const std::string& deviceType) {
    list.WriteValue("TYPE", "COM");
    list.WriteValue("COMPORT", port);
    list.WriteValue("BAUDRATE", "19200");
    list.WriteValue("DATABITS", "8");
    list.WriteValue("STOPBITS", "1");
    list.WriteValue("PARITY", "0");
    list.WriteValue("FLOWCONTROL", "2");
    list.WriteValue("DEVICETYPE", deviceType);
}

class SettingsFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Must stay declared after dir, which it is built from. The file does not exist until a test
    // writes it.
    std::string path = dir.filePath("tql772-upgrader.ini").toStdString();
};

TEST_F(SettingsFileTest, FirstSaveWritesTheEightLinesInOrder) {
    session::SettingsList list;
    EXPECT_FALSE(list.LoadFromFile(path));
    WriteDialogKeys(list, "3", "1");
    ASSERT_TRUE(list.SaveToFile(path));
    EXPECT_EQ(peers::ReadFile<std::string>(path),
              "TYPE=COM\r\nCOMPORT=3\r\nBAUDRATE=19200\r\nDATABITS=8\r\nSTOPBITS=1\r\n"
              "PARITY=0\r\nFLOWCONTROL=2\r\nDEVICETYPE=1\r\n");
}

TEST_F(SettingsFileTest, UnknownLinesStayInPlaceAndMissingKeysAreAppended) {
    WriteFile(path, "[section]\r\ncomport=5\r\n\r\nOTHER=x\r\nCOMPORT=9\nSTOPBITS= 2");
    session::SettingsList list;
    ASSERT_TRUE(list.LoadFromFile(path));
    EXPECT_EQ(list.ReadValue("COMPORT"), "5");
    EXPECT_EQ(list.ReadValue("stopbits"), " 2");
    WriteDialogKeys(list, "7", "-1");
    ASSERT_TRUE(list.SaveToFile(path));
    // comport=5 becomes COMPORT=7 in its place, spelled as the caller wrote it, while the second
    // COMPORT stays 9. STOPBITS is replaced in place too, so six of the eight writes are appended,
    // in the order they were made. Every break comes out as CR LF.
    EXPECT_EQ(peers::ReadFile<std::string>(path),
              "[section]\r\nCOMPORT=7\r\n\r\nOTHER=x\r\nCOMPORT=9\r\nSTOPBITS=1\r\n"
              "TYPE=COM\r\nBAUDRATE=19200\r\nDATABITS=8\r\nPARITY=0\r\nFLOWCONTROL=2\r\nDEVICETYPE=-1\r\n");
}

TEST_F(SettingsFileTest, SaveFailsQuietlyAndLeavesNoFile) {
    session::SettingsList list;
    list.WriteValue("TYPE", "COM");
    EXPECT_FALSE(list.SaveToFile(dir.filePath("missing-folder/x.ini").toStdString()));
}

TEST_F(SettingsFileTest, UnreadableFileLeavesTheListEmpty) {
    session::SettingsList list;
    // Gives the failed load something to clear; on a new list the check below would prove nothing.
    list.WriteValue("A", "1");
    EXPECT_FALSE(list.LoadFromFile(dir.path().toStdString()));  // a folder cannot be read as a file
    EXPECT_TRUE(list.Lines().empty());
}

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

class LineSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitting, SplitsAsTheFileRulesSay) {
    session::SettingsList list;
    list.SetText(GetParam().text);
    EXPECT_EQ(list.Lines(), GetParam().lines);
}

// Only CR followed by LF is one break: in "A=1\n\rB=2" the LF ends the first line and the CR ends
// an empty second one. The NUL case passes its length, 14, because a string built from the bare
// literal would stop at the NUL and never test what follows it.
INSTANTIATE_TEST_SUITE_P(Cases, LineSplitting,
                         ::testing::Values(SplitCase{"crlf", "A=1\r\nB=2\r\n", {"A=1", "B=2"}},
                                           SplitCase{"lf_and_cr", "A=1\nB=2\rC=3", {"A=1", "B=2", "C=3"}},
                                           SplitCase{"lf_cr_is_two_breaks", "A=1\n\rB=2", {"A=1", "", "B=2"}},
                                           SplitCase{"empty_line_inside", "A=1\r\n\r\nB=2", {"A=1", "", "B=2"}},
                                           SplitCase{"no_final_break", "A=1", {"A=1"}},
                                           SplitCase{
                                               "nul_ends_text", std::string("A=1\r\nB=2\0C=3\r\n", 14), {"A=1", "B=2"}},
                                           SplitCase{"empty", "", {}}),
                         [](const auto& tc) { return tc.param.name; });

TEST(SettingsListRules, FirstMatchIgnoringCaseIsReadAndReplaced) {
    session::SettingsList list;
    list.SetText("noequals\ncomport=5\nCOMPORT=6\nCOMPORT");
    EXPECT_EQ(list.ReadValue("COMPORT"), "5");
    EXPECT_EQ(list.ReadValue("noequals"), "");
    list.WriteValue("COMPORT", "8");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"noequals", "COMPORT=8", "COMPORT=6", "COMPORT"}));
}

TEST(SettingsListRules, ValueKeepsBlanksAndFurtherEquals) {
    session::SettingsList list;
    list.SetText("KEY= a=b ");
    EXPECT_EQ(list.ReadValue("key"), " a=b ");
}

TEST(StrToIntDef, ReadsSigned32BitDecimalOrFallsBack) {
    // Blanks are skipped before the number but not after it or behind its sign. 2147483648 is one
    // too many for 32 bits and gives the fallback, while -2147483648 still fits.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"3", 3},
        {" 3", 3},
        {"  -12", -12},
        {"+7", 7},
        {"", 99},
        {"  ", 99},
        {"3 ", 99},
        {"x3", 99},
        {"3x", 99},
        {"+-3", 99},
        {"2147483647", 2147483647},
        {"2147483648", 99},
        {"-2147483648", INT32_MIN},
        {"- 3", 99},
        {"X9", 99},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(session::StrToIntDef(text, 99), expected) << '"' << text << '"';
    }
}

TEST(SettingsFileName, ReplacesOrAppendsTheExtension) {
    EXPECT_EQ(session::SettingsFileName("/opt/tql/tql772-upgrader"), "/opt/tql/tql772-upgrader.ini");
    EXPECT_EQ(session::SettingsFileName("/opt/tql/upgrader.exe"), "/opt/tql/upgrader.ini");
    // The dot in the folder's name is not an extension: only the part after the last slash counts,
    // so ".ini" is appended.
    EXPECT_EQ(session::SettingsFileName("/opt/t.q/upgrader"), "/opt/t.q/upgrader.ini");
}

}  // namespace
