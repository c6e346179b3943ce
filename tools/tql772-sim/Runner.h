#pragma once

// Runner, StopSignals, RunSettings, StopReason: the simulator's event loop and what stops it.

#include <signal.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "LinePacer.h"
#include "Module.h"
#include "Outbox.h"
#include "Pty.h"

namespace tqlsim {

// SIGINT, SIGTERM and SIGHUP ask the simulator to stop. While an instance lives they are
// blocked, except inside Runner's wait (ppoll with waitMask), so a stop request is never lost
// between a check and the wait. One instance at a time; the flag is the handler's only state.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    const sigset_t& waitMask() const { return waitMask_; }
    static bool Requested();

private:
    sigset_t waitMask_{};
    struct sigaction previous_[3]{};
};

struct RunSettings {
    unsigned baud = 0;
    bool exitAfterSub = false;
    std::filesystem::path outDir;
};

enum class StopReason { Signal, Sub, Vanished, ReportClosed };

// The event loop: moves bytes between the pseudo-terminal's master and the module (paced when
// asked), polls the module's time-outs, stores finished uploads and prints the report lines.
// Each upload is written to disk before its report line is printed, so a reader of the report
// finds the file complete. Runs on the thread that calls Run.
class Runner {
public:
    Runner(Module& module, Outbox& out, PseudoTerminal& pty, const StopSignals& signals, RunSettings settings,
           std::ostream& report);

    StopReason Run();
    bool storeFailed() const { return storeFailed_; }

private:
    void Flush();
    void StoreNewUploads();
    void ReadLine(TimePoint now);
    void WriteLine(TimePoint now);
    int WaitMs(TimePoint now) const;
    bool LineDown(TimePoint now) const { return now < lineDownUntil_; }

    Module& module_;
    Outbox& out_;
    PseudoTerminal& pty_;
    const StopSignals& signals_;
    RunSettings settings_;
    std::ostream& report_;
    LinePacer inPacer_;
    LinePacer outPacer_;
    std::string pending_;  // bytes for the host not yet written
    std::size_t stored_ = 0;
    bool storeFailed_ = false;
    TimePoint lineDownUntil_{};  // no host has the slave open: look again from then on
};

}  // namespace tqlsim
