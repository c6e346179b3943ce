/*
 * Drives the simulator from one thread: each turn of the loop polls the module, moves what it left
 * in the outbox to the report stream and the queue of bytes for the host, checks the reasons to
 * stop, writes, and then sleeps in ppoll. Input read after the sleep is fed to the module, whose
 * answers go out on the next turn. Two pacers limit how much is read and written, and a hang-up in
 * either direction sets one shared pause during which the line is left alone.
 */
#include "Runner.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

namespace tqlsim {
namespace {

// volatile sig_atomic_t is what a signal handler may portably write; everything else a stop needs
// happens in the loop, outside the handler.
volatile std::sig_atomic_t gStopRequested = 0;

void OnStopSignal(int) {
    gStopRequested = 1;
}

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// While no host holds the slave open the master reports a hang-up at every poll; it is looked
// at again after this pause instead of spinning.
constexpr Ms kHangupPause{20};
constexpr Ms kLongestWait{1000};
constexpr std::size_t kReadChunk = 4096;

}  // namespace

// The signals are blocked before the handlers go in, so one that arrives in between stays pending
// until the first ppoll. waitMask_ is the caller's mask less the three, which lets them in during
// the wait even if the caller had them blocked.
StopSignals::StopSignals() {
    sigset_t stopSet;
    sigemptyset(&stopSet);
    for (const int signal : kStopSignals) sigaddset(&stopSet, signal);
    sigprocmask(SIG_BLOCK, &stopSet, &waitMask_);
    sigdelset(&waitMask_, SIGINT);
    sigdelset(&waitMask_, SIGTERM);
    sigdelset(&waitMask_, SIGHUP);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) sigaction(kStopSignals[i], &action, &previous_[i]);
}

// Handlers are put back before the mask is lifted, so a stop signal still pending meets the
// previous disposition, not OnStopSignal. The mask left behind is the caller's with the three stop
// signals unblocked.
StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) sigaction(kStopSignals[i], &previous_[i], nullptr);
    sigprocmask(SIG_SETMASK, &waitMask_, nullptr);
}

bool StopSignals::Requested() {
    return gStopRequested != 0;
}

Runner::Runner(Module& module, Outbox& out, PseudoTerminal& pty, const StopSignals& signals, RunSettings settings,
               std::ostream& report)
    : module_(module),
      out_(out),
      pty_(pty),
      signals_(signals),
      settings_(std::move(settings)),
      report_(report),
      inPacer_(settings_.baud),
      outPacer_(settings_.baud) {}

StopReason Runner::Run() {
    for (;;) {
        TimePoint now = SimClock::now();
        module_.Poll(now);
        Flush();
        // Tested after Flush, so the last uploads and report lines are out before any return.
        // Bytes still in pending_ are dropped when the loop ends here.
        if (module_.vanished()) {
            pty_.Close();
            return StopReason::Vanished;
        }
        if (settings_.exitAfterSub && module_.subs() > 0) return StopReason::Sub;
        if (StopSignals::Requested()) return StopReason::Signal;
        // The stream turns false after a failed write or flush; main ignores SIGPIPE so that a
        // closed pipe gets this far.
        if (!report_) return StopReason::ReportClosed;  // nobody reads what we say any more
        WriteLine(now);

        pollfd master{pty_.master(), 0, 0};
        // ppoll skips a negative descriptor, so the hang-up cannot end the wait at once and the
        // pause is slept out.
        if (LineDown(now)) master.fd = -1;
        // Without allowance the input is left in the kernel's buffer, which is how a slow line is
        // imitated towards the host.
        if (inPacer_.Allowance(now) > 0) master.events |= POLLIN;
        if (!pending_.empty() && outPacer_.Allowance(now) > 0) master.events |= POLLOUT;
        const int waitMs = WaitMs(now);
        const timespec timeout{waitMs / 1000, (waitMs % 1000) * 1'000'000L};
        const int ready = ::ppoll(&master, 1, &timeout, &signals_.waitMask());
        if (ready <= 0) continue;  // time-out, or a signal: the loop head sees to it

        now = SimClock::now();
        // Input is tried before the hang-up: both can be reported together when the host wrote and
        // then closed, and those bytes still count.
        if ((master.revents & POLLIN) != 0) {
            ReadLine(now);
        } else if ((master.revents & (POLLHUP | POLLERR)) != 0) {
            lineDownUntil_ = now + kHangupPause;
        }
    }
}

void Runner::ReadLine(TimePoint now) {
    std::array<std::uint8_t, kReadChunk> buffer{};
    const std::size_t wanted = std::min(buffer.size(), inPacer_.Allowance(now));
    const ssize_t got = ::read(pty_.master(), buffer.data(), wanted);
    if (got > 0) {
        inPacer_.Consume(static_cast<std::size_t>(got), now);
        module_.Feed(std::span(buffer.data(), static_cast<std::size_t>(got)), now);
    } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
        lineDownUntil_ = now + kHangupPause;  // EIO: the host closed the slave
    }
}

void Runner::WriteLine(TimePoint now) {
    if (pending_.empty() || LineDown(now)) return;
    const std::size_t count = std::min(pending_.size(), outPacer_.Allowance(now));
    if (count == 0) return;
    // The master is non-blocking, so this may take only part or fail with EAGAIN; what was not
    // taken stays at the front of pending_ for a later turn.
    const ssize_t written = ::write(pty_.master(), pending_.data(), count);
    if (written > 0) {
        outPacer_.Consume(static_cast<std::size_t>(written), now);
        pending_.erase(0, static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
        lineDownUntil_ = now + kHangupPause;
    }
}

// Takes the earliest of the longest wait, the module's deadline, the end of a hang-up pause and
// the next slot of a pacer that is holding bytes back.
int Runner::WaitMs(TimePoint now) const {
    TimePoint until = now + kLongestWait;
    if (const auto deadline = module_.NextDeadline()) until = std::min(until, *deadline);
    if (LineDown(now)) until = std::min(until, lineDownUntil_);
    if (const auto slot = inPacer_.NextSlot(); slot && inPacer_.Allowance(now) == 0) until = std::min(until, *slot);
    if (const auto slot = outPacer_.NextSlot(); slot && !pending_.empty() && outPacer_.Allowance(now) == 0) {
        until = std::min(until, *slot);
    }
    // Rounded up: with 0.3 ms left, rounding down would give 0 and spin until the deadline. A
    // deadline already past is negative and becomes 0.
    const auto wait = std::chrono::ceil<Ms>(until - now).count();
    return static_cast<int>(std::clamp<long long>(wait, 0, kLongestWait.count()));
}

void Runner::Flush() {
    StoreNewUploads();
    for (const std::string& line : out_.report) report_ << line << '\n';
    out_.report.clear();
    report_.flush();
    pending_ += out_.line;
    out_.line.clear();
}

void Runner::StoreNewUploads() {
    const auto& uploads = module_.uploads();
    // stored_ advances after a failure too, so each upload is tried once; storeFailed_ keeps the
    // failure for the exit code.
    for (; stored_ < uploads.size(); ++stored_) {
        const Upload& upload = uploads[stored_];
        const auto path = settings_.outDir / ("upload-" + std::to_string(upload.number) + ".bin");
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(upload.data.data()), static_cast<std::streamsize>(upload.data.size()));
        // Closed before the test because buffered bytes may reach the disk only now, and a full
        // disk would show only here.
        file.close();
        if (!file) {
            storeFailed_ = true;
            report_ << "ERROR cannot store " << path.string() << ": " << std::strerror(errno) << '\n';
        }
    }
}

}  // namespace tqlsim
