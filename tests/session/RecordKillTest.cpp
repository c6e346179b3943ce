// A record survives its process being killed mid-upload: every line flushed before the kill is
// in the file, and of the batch after it what reached the file is whole lines in order with no
// gap, and the record reads as unfinished. (A line being written at the very moment of the kill
// may be cut short: the kernel may stop a write at a page boundary for a fatal signal.)

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <iterator>
#include <string>

#include "peers/ChildProcess.h"
#include "peers/TempDir.h"
#include "session/RecordHistory.h"

namespace {

namespace fs = std::filesystem;

std::string FrameLine(unsigned frames) {
    return "> STX blk " + std::to_string(frames % 256) + " (1024 data bytes) CRC 0x1234\n";
}

TEST(RecordKill, EveryLineUpToTheKillIsInTheFile) {
    QTemporaryDir dir;
    const std::string logs = dir.path().toStdString() + "/logs";
    peers::ChildProcess child({RECORD_KILL_CHILD, logs});
    const std::string reported = child.WaitFor("flushed 300");
    ASSERT_FALSE(reported.empty());
    child.Kill();

    ASSERT_EQ(std::distance(fs::directory_iterator(logs), fs::directory_iterator()), 1);
    const auto text = peers::ReadFile<std::string>(fs::directory_iterator(logs)->path());
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find(" Status: Updating downloader, Please wait...\n"), std::string::npos);
    EXPECT_NE(text.find(" Upload record_kill_child: "), std::string::npos);
    // Every frame the child had reported, each but the first after its predecessor's ACK.
    std::size_t at = 0;
    for (unsigned frames = 1; frames <= 300; ++frames) {
        if (frames > 1) {
            at = text.find(" < <ACK>\n", at);
            ASSERT_NE(at, std::string::npos) << "ACK before frame " << frames;
        }
        at = text.find(FrameLine(frames), at);
        ASSERT_NE(at, std::string::npos) << "frame " << frames;
    }
    // Whatever came after: the frames follow each other without a gap.
    unsigned frames = 300;
    for (std::size_t next = text.find(" > STX blk ", at + 1); next != std::string::npos;
         next = text.find(" > STX blk ", next + 1)) {
        ++frames;
        EXPECT_EQ(text.compare(next + 1, FrameLine(frames).size(), FrameLine(frames)), 0) << "frame " << frames;
    }
    EXPECT_EQ(session::ReadRecordedSession("record", text).outcome, session::TUpgradeOutcome::Unfinished)
        << "reads as unfinished";
}

}  // namespace
