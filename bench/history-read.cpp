// How long --history takes over a full logs folder, and what it costs in memory. One record of a
// whole upgrade is written by the upgrade record itself (header, statuses, the three uploads'
// XModem blocks and acknowledgements of 20 KB, 300 KB and 256 KB sample files, the ending); it
// is copied under N record names with their own start times into a temporary logs/, then
// ReadHistory reads them all, as does the look-up of a port's last session a connection makes.
//
//   history-read [records]        default 5000
//
// Prints the records, their lines and bytes, the wall and processor time of each read (best of 3,
// the files in the page cache) and the process's peak resident memory.

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "peers/TempDir.h"
#include "session/RecordHistory.h"
#include "session/UpgradeRecord.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = 1024;

// The digest's length is what counts here, not its value.
const std::string kSha256(64, 'a');

// One 1K block as it goes on the line: STX, its number, the complement, data, CRC.
std::string Frame(std::size_t block) {
    std::string frame{'\x02', static_cast<char>(block), static_cast<char>(~block & 0xFF)};
    frame.append(kBlock, 'x');
    return frame + "\x12\x34";
}

void Upload(session::TUpgradeRecord& record, const std::string& name, std::size_t size) {
    record.Write("Status: Updating firmware, Please wait...");
    record.Sent("AT+WDWL\r");
    record.Received(
        "AT+WDWL\r\r\n+WDWL: 0\r\n\x15"
        "C");
    record.UploadStarted(name, static_cast<std::int64_t>(size), kSha256);
    const std::size_t blocks = (size + kBlock - 1) / kBlock;
    for (std::size_t b = 1; b <= blocks; ++b) {
        record.Sent(Frame(b));
        record.Received("\x06");
    }
    record.Sent("\x04");
    record.Received("\x06");
    record.UploadFinished(0, 0, static_cast<std::int64_t>(blocks * kBlock));
}

// A whole upgrade's record, written by the record itself; returns its text.
std::string RealisticRecord(const fs::path& dir) {
    QDateTime now(QDate(2026, 12, 16), QTime(3, 54, 33, 311));
    const std::string logs = (dir / "model").string();
    std::string path;
    {
        session::TUpgradeRecord record(
            logs, 1, [](const std::string&) {}, [&now] { return now = now.addMSecs(3); });
        record.Write("TQL-772 MODEM FIRMWARE UPGRADER, version 0.1");
        record.Write("Computer: bench-pc, user: tester");
        record.Write(
            "Port: COM1 on /dev/ttyUSB0, given as /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
        record.Write("Line: COM1,19200,8,,None,RTS/CTS");
        record.Write("Device type: TQL-772 III");
        record.Write("Status: Quering MODEM version, please wait...");
        record.Sent("ATE1;I3\r");
        record.Received("ATE1;I3\r\r\nR73 Q24 2120724 041107 17:48\r\n\r\nOK\r\n");
        record.Write("Release: R73 Q24 2120724 041107 17:48");
        record.Write("Answer: Yes (--yes)");
        record.Write("Status: Clearing flash, please wait...");
        for (const auto& [name, size] : {std::pair<const char*, std::size_t>{"dwl.dwl", 20 * kBlock},
                                         {"R7.46.0_Q24.dwl", 300 * kBlock},
                                         {"ads_WIPSoft_256KB.wpb.dwl", 256 * kBlock}}) {
            Upload(record, name, size);
        }
        record.Write("Release: R7.46.0 Q24 2120724 041107 17:48");
        record.Write("Release before: R73 Q24 2120724 041107 17:48");
        record.Write("Release after: R7.46.0 Q24 2120724 041107 17:48");
        record.Write("Outcome: upgraded");
        record.Write("Verdict: Upgraded: R73 \u2192 R7.46.0. You may unplug the TQL-772.");
        path = record.Path();
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// N copies, each with its own name and start time (the first line's stamp is what orders them).
void FillLogs(const fs::path& logs, const std::string& model, int records) {
    fs::create_directories(logs);
    const QDateTime first(QDate(2026, 1, 1), QTime(0, 0));
    for (int i = 0; i < records; ++i) {
        const QDateTime start = first.addSecs(i * 60);
        std::string text = model;
        text.replace(0, 23, start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString());
        const std::string name =
            start.toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString() + "-COM" + std::to_string(1 + i % 8);
        std::ofstream(logs / (name + ".log"), std::ios::binary) << text;
    }
}

double CpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

struct Times {
    double wall = 1e9;
    double cpu = 1e9;
};

// The best of 3 runs, in wall and in processor time (a loaded machine shows in the gap).
template <class Read>
Times Best(Read read) {
    Times best;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        read();
        best.cpu = std::min(best.cpu, CpuSeconds() - cpuStart);
        best.wall =
            std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 5000;
    const peers::TempDir dir;
    const std::string model = RealisticRecord(dir.Path());
    const fs::path logs = fs::path(dir.Path()) / "logs";
    FillLogs(logs, model, records);
    const auto lines = std::count(model.begin(), model.end(), '\n');
    std::printf("%d records of %zu bytes and %ld lines each (%.0f MB)\n", records, model.size(),
                static_cast<long>(lines), static_cast<double>(model.size()) * records / 1e6);
    std::size_t rows = 0;
    const Times history = Best([&] { rows = session::ReadHistory(logs.string()).size(); });
    std::printf("ReadHistory: %zu rows in %.3f s wall, %.3f s processor (%.0f ns of processor per line)\n", rows,
                history.wall, history.cpu, history.cpu * 1e9 / (static_cast<double>(lines) * records));
    const Times lookUp = Best([&] { session::LastSessionOnPort(logs.string(), {"COM3", "/dev/ttyUSB9", ""}); });
    std::printf("LastSessionOnPort (no match: every header read): %.3f s wall, %.3f s processor\n", lookUp.wall,
                lookUp.cpu);
    std::printf("peak resident memory: %ld KB\n", PeakResidentKb());
    return rows == static_cast<std::size_t>(records) ? 0 : 1;
}
