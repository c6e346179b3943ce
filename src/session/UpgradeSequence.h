#pragma once

// TUpgradeSequence, SequenceTimings: the upgrade state machine.
//
// The upgrade sequence of one session: a state machine run by StateTimer, one state per tick.
//
//  0 not started       1 COM-direct mode   2 plug-in query   3 version query and checks
//  4 stop OpenAT       5 clear flash       6 remove plug-in  7 upload downloader
//  8 reset             9 upload firmware  10 reset          11 upload plug-in
// 12 reset            13 start OpenAT     14 start TCP/IP (then back to 2)
// 15 return to TQL-772 mode               16 ended (SUB sent, or the session ended)
//
// The code names the states (namespace `states` below); their numbers are what records, logs
// and tests see, so they never change.
//
// StateTimer is off while a state runs; only the state's end, GotoFinalState or the transfer's
// finish turns it on again, so one state runs at a time. Nothing here blocks the event loop:
// an exchange goes on as the module's bytes arrive (TReplyWake) and when its silence limit is
// due, and the pauses of states 14 and 15 are single-shot timers, so other sessions, progress
// windows and transfers keep running meanwhile.
// Everything runs on the thread that owns the object (the GUI thread).

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "comms/PortInterface.h"
#include "platform/Clock.h"
#include "session/CommandExchange.h"
#include "session/FirmwareFiles.h"
#include "session/ReplyWake.h"
#include "session/SessionUi.h"
#include "session/UnitHints.h"

namespace session {

namespace states {
inline constexpr int kNotStarted = 0;
inline constexpr int kComDirect = 1;
inline constexpr int kPluginQuery = 2;
inline constexpr int kVersionQuery = 3;
inline constexpr int kStopOpenAt = 4;
inline constexpr int kClearFlash = 5;
inline constexpr int kRemovePlugin = 6;
inline constexpr int kUploadDownloader = 7;
inline constexpr int kResetAfterDownloader = 8;
inline constexpr int kUploadFirmware = 9;
inline constexpr int kResetAfterFirmware = 10;
inline constexpr int kUploadPlugin = 11;
inline constexpr int kResetAfterPlugin = 12;
inline constexpr int kStartOpenAt = 13;
inline constexpr int kStartTcpIp = 14;
inline constexpr int kReturnToDeviceMode = 15;  // the final state: SUB after its pause
inline constexpr int kEnded = 16;
}  // namespace states

struct SequenceTimings {
    int stateTimerMs = 2;
    // The longest a waiting exchange goes without looking at the port, for a port that went
    // away without a byte. Replies are taken as they arrive, woken by the port.
    int pollMs = 50;
    std::uint32_t idleTimeoutMs = 8000;
    int pauseBeforeTcpIpMs = 1000;
    int pauseBeforeSubMs = 6000;
    // How long a session that ends waits for its last SUB to leave before the port closes: at
    // most this for the output count to reach zero, then this for the last hop.
    int subDrainLimitMs = 1000;
    int subSettleMs = 50;
};

// Shown once when the serial link disappears under the sequence (device unplugged or closed).
inline constexpr char kLinkLostMessage[] = "ERROR: Connection to the TQL-772 lost!";

inline constexpr char kUpToDateMessage[] = "Congratulations your MODEM firmware and plugin is up to date!";

inline constexpr char kDownloaderFile[] = "dwl.dwl";
inline constexpr char kPluginFile[] = "ads_WIPSoft_256KB.wpb.dwl";

// Blocks until what was written has left the port: at most subDrainLimitMs for the output count
// to reach zero, then subSettleMs. For a port about to close. May raise as the port's calls do.
void WaitForOutputToLeave(comms::TApdCustomComPort& port, const SequenceTimings& timings);

class TUpgradeSequence : public QObject {
    Q_OBJECT

public:
    TUpgradeSequence(comms::TApdCustomComPort& port, SessionUi& ui, std::string exeDir, bool deviceTypeII,
                     SequenceTimings timings = {}, const platform::Clock& clock = platform::SteadyClock::Instance());

    // The exchanges take each reply as `wake` reports its bytes; without a wake they look at
    // the port every pollMs. The wake must outlive the sequence's use of it.
    void WakeOnReplies(TReplyWake& wake);
    void StartUpgrade();
    // The session is ending (its window closes, by Disconnect or Exit too). Unless the TQL-772
    // has been returned to its own mode already, SUB goes now, so that the unit never stays in
    // COM-direct mode; the caller lets it leave before the port closes. Stops the sequence.
    void EndSession();
    // The user stops the upgrade while it runs: whatever runs stops and the sequence goes on
    // to state 15, as after a failure, and returns the TQL-772 to its own mode after its pause.
    // A running upload is the caller's to cancel; its finish leads to state 15. False when the
    // sequence has ended already (nothing more will be reported).
    bool StopUpgrade();
    // From the flash-clear command until the last upload has finished, the module has no
    // working firmware: stopping then leaves it so, and the user is asked first. Not once the
    // sequence has ended: nothing runs that a stop could spare.
    bool UpgradeAtRisk() const;
    // After StopUpgrade: how long the return to the TQL-772's own mode may still take, at most
    // (the rest of the pause before SUB, all of it while a cancelled upload still has to finish,
    // and the wait for SUB to leave). 0 once the sequence has ended.
    int MsUntilReturned() const;
    // The sequence has decided how it ends (it is bound for the return to the TQL-772's own mode
    // after an end it reached by itself): a stop from now on returns the unit and changes nothing
    // of that outcome.
    bool OutcomeDecided() const;
    // An earlier run left this unit with its flash cleared (`since`, that run's start): a verdict
    // of this session that changed nothing says so instead of "nothing was changed".
    void SetLeftHalfDoneBy(std::string since) { leftHalfDoneBy_ = std::move(since); }
    // The transfer component's finish event.
    void ApdProtocolProtocolFinish(int errorCode);

    int State() const { return state_; }
    bool VersionOk() const { return versionOk_; }
    bool PluginFound() const { return pluginFound_; }
    const std::string& FirmwareFile() const { return firmwareFile_; }
    // What the sequence has decided so far; Failed until it has decided anything else.
    TUpgradeOutcome Outcome() const { return outcome_; }
    bool StateTimerEnabled() const { return stateTimer_.isActive(); }

signals:
    // UpgradeAtRisk has changed to `atRisk`: once into risk (before the flash-clear command
    // goes), once out of it.
    void RiskChanged(bool atRisk);

private:
    using ReplyFn = void (TUpgradeSequence::*)(bool ok, const std::string& reply);

    void StateTimerTimer();
    void RunState();
    void GotoFinalState();
    void Advance();
    void ErrorExit(const std::string& message);
    // The link has gone: one message naming that, and the sequence stops where it is.
    void LinkLost();
    // A message box; closing it leads to state 15.
    void BoxThenFinalState(const std::string& message);
    void Stop();
    // After a stop on an error it has reported: the front end learns that the sequence ended.
    void EndedFailed();
    // Tells the front end, once, how the sequence ended and what state the unit is left in.
    void Ended();
    // The sequence is bound for state 15 but has not sent SUB yet.
    bool ReturnPending() const;
    // Emits RiskChanged when UpgradeAtRisk is not what was said last.
    void NoteRisk();
    void SendSub();
    // The verdict waits until SUB has left the port (or the wait's limit has passed).
    void EndWhenSubHasLeft();
    // The module answered neither the mode switch nor the version query.
    void NoAnswer();
    // What the confirmation is about: files, releases, line.
    TUploadPlan Plan(const std::string& reply) const;
    // Reads and checks the files to send; on a problem takes the error exit and returns false.
    bool FilesReady(const std::string& reply);
    // Sends a command and continues with `then` once the exchange has ended.
    void Exchange(const std::string& status, std::string command, std::string expected, ReplyFn then);
    void SendAndAwaitReply(std::string command, std::string expected);
    void PollExchange();
    void StopAwaitingReply();
    // Runs a step of the sequence; an error it raises stops the sequence and is reported.
    template <class Step>
    void Guarded(Step&& step);

    // Tells that the mode switch is being tried again; the note goes once the switch has ended.
    void ModeSwitchRetried(int attempt);
    void State1ModeSwitched(bool ok, const std::string& reply);
    void State2Plugin(bool ok, const std::string& reply);
    void State3Version(bool ok, const std::string& reply);
    void VersionCheck(const std::string& reply);
    void NextOrError(bool ok, const std::string& reply);
    void NextOnOkOrError(bool ok, const std::string& reply);
    void Upload(bool ok, const std::string& reply);
    void State8Reset(bool ok, const std::string& reply);
    void State14TcpIp(bool ok, const std::string& reply);
    void State14Pause();
    void Pause(int ms, void (TUpgradeSequence::*then)());
    std::string UploadFile() const;
    void State15ReturnToDeviceMode();

    comms::TApdCustomComPort& port_;
    SessionUi& ui_;
    std::string exeDir_;
    bool deviceTypeII_;
    SequenceTimings timings_;
    TCommandExchange exchange_;
    QTimer stateTimer_;  // StateTimer
    QTimer pollTimer_;   // single shot: the next look at a waiting exchange
    TReplyWake* wake_ = nullptr;
    QTimer pauseTimer_;
    void (TUpgradeSequence::*afterPause_)() = nullptr;
    ReplyFn afterExchange_ = nullptr;
    std::string failureMessage_;
    bool finalBoxOpen_ = false;  // an error or congratulations box leads to state 15
    TUpgradeOutcome outcome_ = TUpgradeOutcome::Failed;
    bool uploaded_ = false;      // an upload has finished successfully
    bool uploading_ = false;     // an upload was started and has not finished
    bool flashTouched_ = false;  // the flash-clear command was sent
    bool atRisk_ = false;        // ... and the last upload after it has not finished
    bool readBack_ = false;      // the release was read again after the last upload
    bool linkLost_ = false;      // the port went before SUB could be sent
    bool stopped_ = false;       // the user stopped the upgrade
    bool ended_ = false;         // the front end has been told
    bool riskNoted_ = false;     // what RiskChanged said last
    std::string releaseBefore_;  // "R73", from the first version reply
    std::string releaseAfter_;   // from the latest
    std::string leftHalfDoneBy_;
    QTimer subDrainTimer_;
    int subDrainPolls_ = 0;

    int state_ = states::kNotStarted;
    bool versionOk_ = false;
    bool pluginFound_ = false;
    std::string firmwareFile_;
    TFirmwareFiles files_;  // as read and checked before the latest question
};

}  // namespace session
