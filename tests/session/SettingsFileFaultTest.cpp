// Settings files that no dialog wrote (huge, binary), and places where a save is hard.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "session/SettingsList.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotDropPrivileges = 2;

// Runs `body` in a child process as a user whom permission bits bind: as root, the child first
// becomes nobody. Returns the child's exit code: 0 when `body` held, 1 when not.
int RunUnprivileged(const std::function<bool()>& body) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(kCannotDropPrivileges);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(SettingsFileFault, SeveralMegabytesOfTextAndBinaryLoadWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("big.ini").toStdString();
    std::string content;
    constexpr int kLines = 200000;
    for (int i = 0; i < kLines; ++i) content += "K" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    std::mt19937 random(7);
    for (int i = 0; i < 4 * 1024 * 1024; ++i) content += static_cast<char>(1 + random() % 255);  // no NUL
    content += "\nLAST=1\r\n";
    std::ofstream(file, std::ios::binary) << content;

    session::SettingsList settings;
    ASSERT_TRUE(settings.LoadFromFile(file));
    EXPECT_GT(settings.Lines().size(), static_cast<std::size_t>(kLines));
    EXPECT_EQ(settings.ReadValue("K0"), "0");
    EXPECT_EQ(settings.ReadValue("k199999"), "199999");
    EXPECT_EQ(settings.ReadValue("LAST"), "1");
    settings.WriteValue("COMPORT", "3");
    EXPECT_EQ(settings.Lines().back(), "COMPORT=3");
}

// The program's folder may be closed to its user while the settings file in it is not (a file
// an administrator prepared). No new file can be put beside it, so the save writes the file itself.
TEST(SettingsFileFault, ReadOnlyFolderWithAWritableFileIsStillSaved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("tql772-upgrader.ini").toStdString();
    std::ofstream(file, std::ios::binary) << "COMPORT=1\r\nOTHER=kept\r\n";
    if (geteuid() == 0) {
        ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0555), 0);

    const int result = RunUnprivileged([&] {
        session::SettingsList settings;
        if (!settings.LoadFromFile(file)) return false;
        settings.WriteValue("COMPORT", "3");
        return settings.SaveToFile(file);
    });
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    if (result == kCannotDropPrivileges) {
        GTEST_SKIP() << "running as root and cannot become another user here";
    }
    EXPECT_EQ(result, 0) << "the save failed";
    std::ostringstream content;
    content << std::ifstream(file, std::ios::binary).rdbuf();
    EXPECT_EQ(content.str(), "COMPORT=3\r\nOTHER=kept\r\n");
}

}  // namespace
