// Settings files that no dialog wrote: huge, binary. They load whole and are read as lines.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <random>

#include "app/SettingsList.h"

namespace {

TEST(SettingsFileFault, SeveralMegabytesOfTextAndBinaryLoadWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("big.ini").toStdString();
    std::string content;
    constexpr int kLines = 200000;
    for (int i = 0; i < kLines; ++i) content += "K" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    std::mt19937 random(7);
    // The remainder is 0 to 254, so the bytes run from 1 to 255; the fixed seed gives the same
    // content on every run.
    for (int i = 0; i < 4 * 1024 * 1024; ++i) content += static_cast<char>(1 + random() % 255);  // no NUL
    // The leading line end closes whatever line the random bytes left open, so that LAST starts a
    // line of its own.
    content += "\nLAST=1\r\n";
    std::ofstream(file, std::ios::binary) << content;

    app::SettingsList settings;
    ASSERT_TRUE(settings.LoadFromFile(file));
    EXPECT_GT(settings.Lines().size(), static_cast<std::size_t>(kLines));
    EXPECT_EQ(settings.ReadValue("K0"), "0");
    // A lower-case k finds the key written as K199999.
    EXPECT_EQ(settings.ReadValue("k199999"), "199999");
    EXPECT_EQ(settings.ReadValue("LAST"), "1");
    settings.WriteValue("COMPORT", "3");
    EXPECT_EQ(settings.Lines().back(), "COMPORT=3");
}

}  // namespace
