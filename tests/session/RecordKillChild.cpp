// A session in the middle of an upload, as far as its record can tell: a status line, the
// upload's first line, then frames and their ACKs without end. The transcript goes to the file
// in batches; after every 100th frame it flushes the record and reports "flushed <n>" on
// standard output: by then frame n and the ACKs before it are in the file (an ACK is a line of
// the transcript once this side sends again). The test kills it.
// Usage: record_kill_child <logs folder>

#include <cstdio>
#include <string>

#include "session/UpgradeRecord.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    session::TUpgradeRecord record(argv[1], 4,
                                   [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    record.Write("Status: Updating downloader, Please wait...");
    record.UploadStarted("record_kill_child", 1024, std::string(64, '0'));
    for (unsigned frames = 1;; ++frames) {
        const auto block = static_cast<unsigned char>(frames);
        std::string frame{'\x02', static_cast<char>(block), static_cast<char>(~block)};
        frame.append(1024, 'd');
        record.Sent(frame + "\x12\x34");
        if (frames % 100 == 0) {
            record.Flush();
            std::printf("flushed %u\n", frames);
            std::fflush(stdout);
        }
        record.Received("\x06");
    }
}
