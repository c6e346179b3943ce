#pragma once

// TRecordedSession, ReadRecordedSession, ReadHistory: the upgrade records read back.
//
// One row per record: when it started, the port, the releases, the outcome, how long it took,
// the files sent. A record cut short (the program crashed or was killed) has no outcome line; its
// row says so, with what the record holds up to its last whole line.

#include <cstdint>
#include <string>
#include <vector>

namespace session {

struct TSentFile {
    std::string file;
    std::string sha256;
    bool complete = false;  // the upload ended with finish code 0
    bool operator==(const TSentFile&) const = default;
};

struct TRecordedSession {
    std::string record;           // the record's file name
    std::string start;            // the first line's time stamp, "yyyy-MM-dd HH:mm:ss.zzz"
    std::int64_t durationMs = 0;  // from the first line to the last whole one
    std::string port;             // "COM5"
    std::string device;           // the device it resolved to
    std::string givenAs;          // the path the port was named by, if any
    std::string releaseBefore;    // empty when not known
    std::string releaseAfter;     // empty when not queried again
    std::string outcome;          // as the record words it; empty when unfinished
    bool finished = false;        // the record has its outcome
    std::vector<TSentFile> files;
};

// The session a record's text tells of; `name` is the record's file name.
TRecordedSession ReadRecordedSession(const std::string& name, const std::string& text);

// Every record ("*.log") in `logsDir`, oldest first. A missing folder has none.
std::vector<TRecordedSession> ReadHistory(const std::string& logsDir);

}  // namespace session
