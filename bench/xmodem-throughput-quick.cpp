// Quick XModem-1K throughput figure: one 1 MiB file sent over a pseudo-terminal to lrzsz's
// `rx -c`, once with our transmitter and once with lrzsz's own `sx -k`, the same way (socat
// relays the pseudo-terminal to rx over pipes). Prints both rates; checks both copies.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "LrzszPeer.h"
#include "RealPortUpload.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
using transfer::testing::LrzszReceiver;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileSize = 1024 * 1024;
constexpr int kCom = 7;

// The copy may be longer than the source, because XModem pads the last block; fewer than 1024
// extra bytes pass, and their values are not compared. For the 1048576-byte file, sizes from
// 1048576 to 1049599 are accepted. The size test comes first: it keeps the unsigned subtraction
// from wrapping and std::equal from reading past the end of a short copy.
bool ReceivedIntact(const std::vector<std::uint8_t>& source, const std::string& path) {
    const auto got = transfer::testing::ReadFile(path);
    return got.size() >= source.size() && got.size() - source.size() < 1024 &&
           std::equal(source.begin(), source.end(), got.begin());
}

// Seconds for one upload, or a negative value when it failed.
double TimeEngine(const transfer::testing::TempDir& dir, const std::string& file, const std::string& out) {
    const std::string ports = dir / "ports";
    // The receiver comes first, since its link must exist before the upload opens the port. The
    // name here has to match kCom, from which the upload finds the same port.
    LrzszReceiver rx(ports + "/COM7", out);
    if (!rx.WaitForLink(5s)) {
        return -1;
    }
    transfer::testing::RealPortUpload upload(ports, kCom, file);
    const auto start = Clock::now();
    upload.Start();
    const auto code = upload.WaitForFinish(120s);
    // Taken before the wait for rx to exit, so that wait is not counted; the time is still
    // returned only if both ends succeeded.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return code == 0 && rx.WaitForExit(10s) == 0 ? seconds : -1;
}

double TimeSx(const transfer::testing::TempDir& dir, const std::string& file, const std::string& out) {
    // A port name of its own keeps this run apart from the link the first run used.
    const std::string link = dir / "ports" + "/COM8";
    LrzszReceiver rx(link, out);
    if (!rx.WaitForLink(5s)) {
        return -1;
    }
    const auto start = Clock::now();
    // sx speaks the protocol on its standard input and output, so both are redirected to the same
    // link.
    const auto status = transfer::testing::RunCommand("sx -k -q " + file + " <" + link + " >" + link, 120s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return status == 0 && rx.WaitForExit(10s) == 0 ? seconds : -1;
}

void Report(const char* who, double seconds, bool intact) {
    if (seconds < 0 || !intact) {
        std::printf("%-22s FAILED\n", who);
        return;
    }
    // Bytes become KiB before the division: 1 MiB in 4 s prints as 256.0 KiB/s.
    std::printf("%-22s %8.3f s  %8.1f KiB/s\n", who, seconds, static_cast<double>(kFileSize) / 1024.0 / seconds);
}

}  // namespace

int main() {
    transfer::testing::TempDir dir;
    // Both receivers put their links in this folder, so it is made before either starts.
    std::filesystem::create_directory(dir.Path() / "ports");
    const auto source = transfer::testing::PatternBytes(kFileSize, 1);
    const std::string file = dir.Write("firmware.bin", source);

    std::printf("XModem-1K CRC, %zu bytes over a pseudo-terminal to rx -c\n", kFileSize);
    const double engine = TimeEngine(dir, file, dir / "engine.out");
    Report("tql772 transmitter", engine, ReceivedIntact(source, dir / "engine.out"));
    const double sx = TimeSx(dir, file, dir / "sx.out");
    Report("lrzsz sx -k", sx, ReceivedIntact(source, dir / "sx.out"));
    std::printf("(both include about 2 s that rx and socat spend starting up and before rx\n"
                " acknowledges the EOT)\n");
    return engine > 0 && sx > 0 ? 0 : 1;
}
