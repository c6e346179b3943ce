#pragma once

// TRecordedSession, TPortNames, ReadRecordedSession, ReadHistory, IsRecordName, LastSessionOnPort,
// LeftHalfDoneSince: the upgrade records read back.
//
// One row per record: when it started, the port, the releases, the outcome, how long it took,
// the files sent. A record cut short (the program crashed or was killed) has no outcome line; its
// row says so, with what the record holds up to its last whole line.
//
// Only files named as records are read ("20261216-130401-COM5.log", "...-COM5-2.log"), never
// through a symbolic link, line by line: a stray or huge file in logs/ costs nothing but its
// lines' time, and a line longer than any record writes is passed over.

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/UpgradeOutcome.h"

namespace session {

struct TSentFile {
    std::string file;
    std::string sha256;
    bool complete = false;  // the upload ended with finish code 0
    bool operator==(const TSentFile&) const = default;
};

struct TRecordedSession {
    std::string record;                        // the record's file name
    std::string start;                         // the first line's time stamp, "yyyy-MM-dd HH:mm:ss.zzz"
    std::optional<int> startUtcOffsetSeconds;  // how far `start` stood from UTC, when the record says
    std::int64_t durationMs = 0;               // from the first line to the last whole one
    std::string port;                          // "COM5"
    std::string device;                        // the device it resolved to
    std::string givenAs;                       // the path the port was named by, if any
    std::string releaseBefore;                 // empty when not known
    std::string releaseAfter;                  // empty when not queried again
    // Unfinished when the record has no outcome line.
    TUpgradeOutcome outcome = TUpgradeOutcome::Unfinished;
    std::string outcomeText;     // as the record words it; empty when unfinished
    bool flashCleared = false;   // the command that clears the module's flash was sent
    std::string leftHalfDoneBy;  // the start of an earlier run that had left the flash cleared
    std::vector<TSentFile> files;
    // Where the files came from; empty when the record does not say (written before bundles).
    std::string signer;  // the signer's fingerprint or "unsigned"
    std::string firmwareRelease;
    std::string bundleSha256;
    std::string bundle;
};

// The names a port went by in a session: any one in common makes two sessions the same port's.
struct TPortNames {
    std::string port;     // "COM5"
    std::string device;   // "/dev/ttyUSB0"
    std::string givenAs;  // "/dev/serial/by-id/..."
};

// The session a record's text tells of; `name` is the record's file name.
TRecordedSession ReadRecordedSession(const std::string& name, std::string_view text);

// Whether `name` is a record's file name.
bool IsRecordName(std::string_view name);

// Every record in `logsDir`, oldest first. A missing folder has none.
std::vector<TRecordedSession> ReadHistory(const std::string& logsDir);

// The moment the session started, with the offset from UTC the record gives; a record without
// one (from an earlier version) is read in this computer's time zone. Invalid without a start.
QDateTime StartTime(const TRecordedSession& session);

// The latest session in `logsDir` on the port `names` describes, if any.
std::optional<TRecordedSession> LastSessionOnPort(const std::string& logsDir, const TPortNames& names);

// The start of the run that left the module with its flash cleared, when `session` ended so (or
// never ended) and no later step of it brought the module back to working firmware: the session
// itself, or the earlier run it found so and could not mend. Empty otherwise.
std::string LeftHalfDoneSince(const TRecordedSession& session);

}  // namespace session
