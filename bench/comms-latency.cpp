// How quickly the port's dispatcher reports line activity, over a pseudo-terminal pair:
//  (a) data: from a byte written on the master side to the data-available event;
//  (b) drain: from the moment the peer takes the output the port had queued (the master
//      reads everything) to the drain trigger (bytes to send at most 0).
// Prints the median and the 99th percentile of each. Run: build/bench/comms-latency [samples]

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "comms/ComPort.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kCom = 1;

std::atomic<std::int64_t> eventAtNs{0};
std::atomic<std::uint32_t> watchedMsg{0};

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int StampEvent(std::uint32_t msg, std::uint32_t, std::uint32_t) {
    if (msg == watchedMsg.load()) {
        std::int64_t none = 0;
        eventAtNs.compare_exchange_strong(none, NowNs());
    }
    return 0;
}

// Waits for the stamped event; returns its time or 0 after a second.
std::int64_t AwaitStamp() {
    const auto end = Clock::now() + std::chrono::seconds(1);
    while (eventAtNs.load() == 0 && Clock::now() < end) std::this_thread::yield();
    return eventAtNs.load();
}

void DrainMaster(int master) {
    char buffer[65536];
    while (::read(master, buffer, sizeof buffer) > 0) {
    }
}

struct Pty {
    int master = -1;
    fs::path dir;

    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            std::perror("pseudo-terminal");
            std::exit(1);
        }
        dir = fs::temp_directory_path() / ("comms-latency-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        fs::create_symlink(::ptsname(master), dir / ("COM" + std::to_string(kCom)));
    }
    ~Pty() {
        ::close(master);
        fs::remove_all(dir);
    }
};

std::vector<double> MeasureData(comms::TApdComPort& port, const Pty& pty, int samples) {
    std::vector<double> delaysMs;
    watchedMsg = comms::apwTriggerAvail;
    for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + i % 7));  // the dispatcher is asleep
        eventAtNs = 0;
        const std::int64_t sentAt = NowNs();
        const char byte = 'x';
        if (::write(pty.master, &byte, 1) != 1) continue;
        const std::int64_t arrivedAt = AwaitStamp();
        if (arrivedAt != 0) delaysMs.push_back(static_cast<double>(arrivedAt - sentAt) / 1e6);
        port.FlushInBuffer();
    }
    return delaysMs;
}

// Queues output until the pseudo-terminal refuses more and the port holds some itself.
bool StallOutput(comms::TApdComPort& port) {
    const std::string chunk(4096, 'y');
    for (int round = 0; round < 100 && port.OutBuffUsed() < 2048; ++round) {
        port.PutBlock(chunk.data(), std::min(chunk.size(), port.OutBuffFree()));
    }
    return port.OutBuffUsed() >= 2048;
}

std::vector<double> MeasureDrain(comms::TApdComPort& port, const Pty& pty, int samples) {
    std::vector<double> delaysMs;
    watchedMsg = comms::apwTriggerStatus;
    const auto drain = port.AddStatusTrigger(comms::stOutUsed);
    for (int i = 0; i < samples; ++i) {
        while (port.OutBuffUsed() != 0) DrainMaster(pty.master);
        DrainMaster(pty.master);
        if (!StallOutput(port)) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        eventAtNs = 0;
        port.SetStatusTrigger(drain, 0, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + i % 5));
        if (eventAtNs.load() != 0) continue;  // the line moved on its own: no clean sample
        const std::int64_t takenAt = NowNs();
        DrainMaster(pty.master);
        const std::int64_t drainedAt = AwaitStamp();
        if (drainedAt != 0)
            delaysMs.push_back(static_cast<double>(std::max<std::int64_t>(drainedAt - takenAt, 0)) / 1e6);
    }
    port.RemoveTrigger(drain);
    return delaysMs;
}

void Report(const char* what, std::vector<double> delaysMs, int samples) {
    if (delaysMs.empty()) {
        std::printf("%-6s no samples\n", what);
        return;
    }
    std::sort(delaysMs.begin(), delaysMs.end());
    const std::size_t p99 = std::min(delaysMs.size() - 1, (delaysMs.size() * 99 + 99) / 100 - 1);
    std::printf("%-6s median %.3f ms   p99 %.3f ms   max %.3f ms   (%zu of %d samples)\n", what,
                delaysMs[delaysMs.size() / 2], delaysMs[p99], delaysMs.back(), delaysMs.size(), samples);
}

}  // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    Pty pty;
    comms::TApdComPort port;
    port.SetPortsDir(pty.dir.string());
    port.SetComNumber(kCom);
    port.SetBaud(115200);
    port.RegisterProcTriggerHandler(&StampEvent, "latency stamp");
    port.SetOpen(true);

    Report("data", MeasureData(port, pty, samples), samples);
    Report("drain", MeasureDrain(port, pty, samples), samples);
    port.SetOpen(false);
    return 0;
}
