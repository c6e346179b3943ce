#include "PacedRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace bench {

namespace {

constexpr std::size_t kFifoDepth = 16;
constexpr std::size_t kUnpacedChunk = 4096;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr int kRealTimePriority = 10;

std::int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * kNsPerSecond + now.tv_nsec;
}

timespec ToTimespec(std::int64_t ns) {
    return timespec{static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
}

void SleepUntil(std::int64_t ns) {
    const timespec until = ToTimespec(ns);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// A UART does not wait for a busy machine: the relay's threads run ahead of ordinary work
// where the system allows it (as root). They sleep nearly all the time.
void RunInRealTime() {
    sched_param param{};
    param.sched_priority = kRealTimePriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Writes all of `count` bytes to a non-blocking descriptor; false when the far side is gone.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd room{fd, POLLOUT, 0};
            poll(&room, 1, 10);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Until a sender has opened the host side, its master reads nothing but a hang-up, which would
// end the line before it began. A sender that never opens it fails the run later all the same.
void AwaitHostSide(int master) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pollfd fd{master, POLLIN, 0};
    while (poll(&fd, 1, 0) >= 0 && (fd.revents & POLLHUP) != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

// One direction of the line.
class PacedLine {
public:
    PacedLine(int source, int sink, std::uint32_t bitRate)
        : source_(source),
          sink_(sink),
          byteNs_(bitRate == 0 ? 0 : 10 * kNsPerSecond / bitRate),
          stop_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~PacedLine() {
        Stop();
        close(stop_);
    }
    PacedLine(const PacedLine&) = delete;
    PacedLine& operator=(const PacedLine&) = delete;

    void Start() {
        thread_ = std::thread([this] { Run(); });
    }
    // Ends the thread once what it holds is delivered.
    void Stop() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(stop_, &one, sizeof one);
        Join();
    }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

    std::int64_t firstStartNs = -1;
    std::int64_t lastEndNs = -1;
    int lastByte = -1;

private:
    struct InFlight {
        std::uint8_t value;
        std::int64_t endNs;  // when its stop bit has arrived at the far side
    };

    void Run() {
        prctl(PR_SET_TIMERSLACK, 1000UL);  // 1 us: a byte at 115200 bit/s lasts 87 us
        RunInRealTime();
        bool sourceOpen = true;
        bool stopping = false;
        while (true) {
            if (!Deliver(NowNs())) return;
            if ((!sourceOpen || stopping) && count_ == 0) return;
            if (sourceOpen && !stopping) sourceOpen = Take(NowNs());
            if (count_ > 0) {
                SleepUntil(fifo_[head_].endNs);
                stopping = stopping || StopRequested();
            } else if (sourceOpen && !stopping) {
                stopping = AwaitSource();
            }
        }
    }

    // Hands the bytes whose last bit has arrived to the far side; false when it has gone.
    bool Deliver(std::int64_t now) {
        std::array<std::uint8_t, kUnpacedChunk> due{};
        std::size_t n = 0;
        while (count_ > 0 && fifo_[head_].endNs <= now) {
            due[n++] = fifo_[head_].value;
            lastEndNs = fifo_[head_].endNs;
            lastByte = fifo_[head_].value;
            head_ = (head_ + 1) % fifo_.size();
            --count_;
        }
        return n == 0 || WriteAll(sink_, due.data(), n);
    }

    // Takes what the FIFO has room for; false at the end of the source.
    bool Take(std::int64_t now) {
        const std::size_t room = Depth() - count_;
        if (room == 0) return true;
        std::array<std::uint8_t, kUnpacedChunk> got{};
        const ssize_t n = read(source_, got.data(), room);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
        if (n < 0) {
            sourceWasBusy_ = false;
            return true;
        }
        // A source that filled the last take may have had these bytes waiting since the line
        // freed: they follow on without a gap. Otherwise they arrived just now.
        std::int64_t start = sourceWasBusy_ ? lineFreeNs_ : std::max(lineFreeNs_, now);
        for (ssize_t i = 0; i < n; ++i) {
            if (firstStartNs < 0) firstStartNs = start;
            lineFreeNs_ = start + byteNs_;
            fifo_[(head_ + count_) % fifo_.size()] = InFlight{got[static_cast<std::size_t>(i)], lineFreeNs_};
            ++count_;
            start = lineFreeNs_;
        }
        sourceWasBusy_ = static_cast<std::size_t>(n) == room;
        return true;
    }

    // Waits for source data or the stop request; true when stop was requested.
    bool AwaitSource() {
        std::array<pollfd, 2> fds{pollfd{source_, POLLIN, 0}, pollfd{stop_, POLLIN, 0}};
        while (poll(fds.data(), fds.size(), -1) < 0 && errno == EINTR) {
        }
        sourceWasBusy_ = false;
        return (fds[1].revents & POLLIN) != 0;
    }

    bool StopRequested() const {
        pollfd fd{stop_, POLLIN, 0};
        return poll(&fd, 1, 0) > 0;
    }

    std::size_t Depth() const { return byteNs_ == 0 ? kUnpacedChunk : kFifoDepth; }

    const int source_;
    const int sink_;
    const std::int64_t byteNs_;
    const int stop_;
    std::array<InFlight, kUnpacedChunk> fifo_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::int64_t lineFreeNs_ = 0;
    bool sourceWasBusy_ = false;
    std::thread thread_;
};

PacedRelay::PacedRelay(std::uint32_t bitRate) {
    hostMaster_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (hostMaster_ < 0 || grantpt(hostMaster_) != 0 || unlockpt(hostMaster_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    hostPath_ = ptsname(hostMaster_);
    // The settings stay with the pseudo-terminal while its master is open; no copy of the host
    // side stays open, as a sender refuses a port that another program holds.
    int hostSlave = open(hostPath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    tcgetattr(hostSlave, &raw);
    cfmakeraw(&raw);
    tcsetattr(hostSlave, TCSANOW, &raw);
    CloseFd(hostSlave);
    tcgetattr(hostMaster_, &raw);
    cfmakeraw(&raw);
    tcsetattr(hostMaster_, TCSANOW, &raw);
    if (pipe2(toReceiver_, O_CLOEXEC) != 0 || pipe2(fromReceiver_, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe");
    }
    SetNonBlocking(hostMaster_);
    SetNonBlocking(toReceiver_[1]);
    SetNonBlocking(fromReceiver_[0]);
    outbound_ = std::make_unique<PacedLine>(hostMaster_, toReceiver_[1], bitRate);
    inbound_ = std::make_unique<PacedLine>(fromReceiver_[0], hostMaster_, bitRate);
}

PacedRelay::~PacedRelay() {
    outbound_.reset();
    inbound_.reset();
    for (int* fd : {&hostMaster_, &toReceiver_[0], &toReceiver_[1], &fromReceiver_[0], &fromReceiver_[1]}) {
        CloseFd(*fd);
    }
}

void PacedRelay::Start() {
    AwaitHostSide(hostMaster_);
    CloseFd(toReceiver_[0]);
    CloseFd(fromReceiver_[1]);
    outbound_->Start();
    inbound_->Start();
}

void PacedRelay::Finish() {
    inbound_->Join();  // ends with the receiver's output
    outbound_->Stop();
}

double PacedRelay::SendingSeconds() const {
    if (outbound_->firstStartNs < 0) return -1;
    return static_cast<double>(outbound_->lastEndNs - outbound_->firstStartNs) / kNsPerSecond;
}

double PacedRelay::FinalReplySeconds() const {
    return static_cast<double>(inbound_->lastEndNs - outbound_->lastEndNs) / kNsPerSecond;
}

int PacedRelay::LastSenderByte() const {
    return outbound_->lastByte;
}

int PacedRelay::LastReceiverByte() const {
    return inbound_->lastByte;
}

}  // namespace bench
