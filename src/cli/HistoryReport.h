#pragma once

// HistoryText, HistoryCsv, HistoryJson: what --history prints.
//
// One row per upgrade record, oldest first: start time (with its offset from UTC, as the run's
// JSON times), port and device (and the path the port
// was named by), releases before and after, outcome ("unfinished" for a record cut short),
// duration, the files sent with their SHA-256, and the record's name.

#include <string>
#include <vector>

#include "session/RecordHistory.h"

namespace cli {

// A header row, then the rows in aligned columns.
std::string HistoryText(const std::vector<session::TRecordedSession>& history);
// With a header row; fields quoted as RFC 4180 has it. Files: "name sha256" joined by "; ".
std::string HistoryCsv(const std::vector<session::TRecordedSession>& history);
// One JSON object per record and line.
std::string HistoryJson(const std::vector<session::TRecordedSession>& history);

}  // namespace cli
