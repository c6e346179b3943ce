#pragma once

// TUpgradeSession, TSessionPaths: one connection's link, transfer and upgrade, without a window.
//
// What every front end of a session shares: the serial port configured from the connection's
// settings and opened, the transfer component set up for the firmware uploads, and the upgrade
// sequence started on the open link. The front end (the session window, or the console of the
// headless mode) implements SessionUi and decides how things are shown and asked.
//
// Thread rules: a single-thread object; create, use and destroy it on the thread that runs the
// front end's event loop.

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "session/FirmwareFiles.h"
#include "session/PortAdvice.h"
#include "session/RecordedUi.h"
#include "session/SessionUi.h"
#include "session/SettingsList.h"
#include "session/UpgradeSequence.h"

namespace comms {
class TApdComPort;
}

namespace platform {
class ModemServiceGuard;
}

namespace transfer {
class TApdProtocol;
}

namespace session {

// Where a session finds its files, and how long it waits (tests shorten the waits).
struct TSessionPaths {
    std::string ExeDir;    // the firmware files, SHA256SUMS and logs/; ends with '/'
    std::string PortsDir;  // the COM<n> port links; empty: the port's own default
    SequenceTimings Timings{};
    std::uint32_t MsPerTick = platform::kMsPerTick;  // the transfer engine's tick

    // The program's folder (platform::ProgramFolder: beside the executable, or the per-user
    // folder of an installed one) and the port's default links folder.
    static TSessionPaths OfProgramFolder();
    // Where the sessions' upgrade records go.
    std::string LogsDir() const { return ExeDir + "logs"; }
};

class TUpgradeSession {
public:
    TUpgradeSession(SessionUi& ui, const TSessionPaths& paths);
    // Ends the session as End does.
    ~TUpgradeSession();

    // Reads the device type and the line settings from `settings`, describes the link
    // (LinkText) and opens the port. Raises when the settings or the open fail; LinkText then
    // describes what was tried as far as it got.
    // `givenAs`: the device path the user named the port by; the port opens that device.
    void OpenLink(const SettingsList& settings, const std::string& givenAs = {});
    // Starts the upgrade sequence on the open link.
    void StartUpgrade();
    // Sends one file with the transfer component (the sequence's upload request): the bytes
    // read and checked, under the file's path.
    void StartUpload(const TFirmwareFile& file);
    // A running upload is cancelled, a TQL-772 not yet returned to its own mode gets its SUB,
    // both leave the port, the port closes. Failures on the way are swallowed: the session is
    // going anyway.
    void End();
    // Whether stopping now would leave the module without working firmware.
    bool UpgradeAtRisk() const { return sequence_ && sequence_->UpgradeAtRisk(); }
    // Whether the sequence has decided how it ends: a stop now only returns the unit.
    bool OutcomeDecided() const { return sequence_ && sequence_->OutcomeDecided(); }
    // The user stops a running upgrade: a running upload is cancelled and the sequence returns
    // the TQL-772 to its own mode after its pause, as after a failed upload; its end reaches the
    // front end as usual. False when nothing runs that will end later.
    bool StopUpgrade();
    // After StopUpgrade: how long it may take, at most, until the TQL-772 is back in its own mode
    // and the port has let its last byte go; 0 when nothing is under way.
    int MsUntilReturned() const;
    // What the front end says on its own about the unit (how the program is being run around
    // it): shown and recorded as the session's hints are.
    void ShowHint(const std::string& text);

    // After OpenLink failed: shows (and records) what the user can do to open the port (a
    // missing permission, the program holding it, an unplugged adapter), when anything is known.
    void ShowOpenFailureHint(THintFront front);

    // The session's upgrade record (empty before OpenLink, or when it could not be written).
    std::string RecordPath() const;
    // The module's release before and after the upgrade; empty when not known.
    std::string ReleaseBefore() const { return recorded_ ? recorded_->ReleaseBefore() : std::string(); }
    std::string ReleaseAfter() const { return recorded_ ? recorded_->ReleaseAfter() : std::string(); }

    const std::string& LinkText() const { return linkText_; }
    bool DeviceTypeII() const { return deviceTypeII_; }
    // The state that runs next (0 before the sequence started).
    int State() const { return sequence_ ? sequence_->State() : states::kNotStarted; }
    comms::TApdComPort& Port() const { return *port_; }
    transfer::TApdProtocol& Protocol() const { return *protocol_; }

private:
    void ConfigurePort(const SettingsList& settings);
    void ConfigureProtocol();
    // Opens the session's upgrade record and puts it on the line and between the sequence and
    // the front end.
    void StartRecord(int comNumber);
    // The start of the run that left this port's unit with its flash cleared, as the port's last
    // record tells; empty when none did.
    std::string LeftHalfDoneBy(int comNumber, const std::string& givenAs) const;
    // Asks the desktop's modem service to leave the port's device alone while the link is up;
    // a refusal is shown as a hint.
    void KeepModemServiceAway();
    void ShowRawLineNotice();
    // Blocks, briefly, until what was written has left the port (the cancel bytes and the last
    // SUB above all), as closing the port drops it.
    void LetOutputLeave();
    void CancelUploadQuietly();
    void ClosePortQuietly();

    SessionUi& ui_;
    std::string exeDir_;
    std::string logsDir_;
    SequenceTimings timings_;
    QObject context_;  // runs the record's failure report on this thread
    // Declared before the port, so that they outlive the port they tap.
    std::unique_ptr<TRecordedUi> recorded_;
    TReplyWake replyWake_;  // the tap on the line; passes every byte on to the record
    std::unique_ptr<comms::TApdComPort> port_;
    std::unique_ptr<platform::ModemServiceGuard> modemGuard_;
    std::unique_ptr<transfer::TApdProtocol> protocol_;
    std::unique_ptr<TUpgradeSequence> sequence_;
    std::string linkText_;
    std::string leftHalfDoneBy_;
    bool deviceTypeII_ = false;
};

}  // namespace session
