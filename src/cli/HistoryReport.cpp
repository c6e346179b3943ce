/*
 * Turns recorded sessions into three reports: an aligned table for a person, CSV, and JSON with
 * one object per line. Each report walks the list in the order given, builds its values through
 * the same small helpers and returns the whole text for the caller to print. The table puts a dash
 * where a text is empty and tells the outcome in the record's words; CSV and JSON carry the
 * machine word and a finished flag as well.
 */
#include "cli/HistoryReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "cli/JsonOutput.h"
#include "cli/TextOutput.h"
#include "session/UpgradeOutcome.h"

namespace cli {
namespace {

// For a person, as the record words it; for a program, the machine word.
std::string OutcomeText(const session::TRecordedSession& s) {
    return s.outcomeText.empty() ? session::OutcomeWord(s.outcome) : s.outcomeText;
}

// A failed session counts as finished too; only the outcome Unfinished does not.
bool Finished(const session::TRecordedSession& s) {
    return s.outcome != session::TUpgradeOutcome::Unfinished;
}

std::string OrDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

// Gives "COM5 DEVICE (PATH)", the bracket only when givenAs is set; with neither port nor device
// it gives "- -".
std::string Port(const session::TRecordedSession& s) {
    return OrDash(s.port) + " " + OrDash(s.device) + (s.givenAs.empty() ? "" : " (" + s.givenAs + ")");
}

// The separator goes between files only, as the text is still empty at the first one: "A HASH1, B
// HASH2 (not complete)". No files give an empty text, which the table turns into a dash and CSV
// leaves empty.
std::string Files(const session::TRecordedSession& s, const char* separator) {
    std::string text;
    for (const session::TSentFile& f : s.files) {
        text += (text.empty() ? "" : separator) + f.file + " " + f.sha256 + (f.complete ? "" : " (not complete)");
    }
    return text;
}

// The start with its offset from UTC, as the run's own times are given.
std::string Start(const session::TRecordedSession& s) {
    return IsoTime(session::StartTime(s)).toStdString();
}

// Rows of cells, every column but the last padded to its widest cell.
std::string Columns(const std::vector<std::vector<std::string>>& rows) {
    // The first row sizes the widths, so there must be at least one row, and the others must keep
    // to its number of cells.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i + 1 < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::string text;
    for (const auto& row : rows) {
        // Two spaces separate the columns: beside "COM12", "COM5" gets 5 - 4 + 2 = 3. The widths
        // are maxima over these same cells, so the unsigned subtraction cannot wrap. They count
        // bytes, not characters.
        for (std::size_t i = 0; i + 1 < row.size(); ++i)
            text += row[i] + std::string(widths[i] - row[i].size() + 2, ' ');
        text += row.back() + "\n";
    }
    return text;
}

// "  firmware R7.46.0 from NAME (SHA-256 HEX), signer FPR", for records that tell where the files
// came from; empty for others.
std::string Origin(const session::TRecordedSession& s) {
    // The signer alone decides whether there is an origin to tell; a bundle without one is not
    // shown.
    if (s.signer.empty()) return {};
    return "  firmware " + OrDash(s.firmwareRelease) +
           (s.bundle.empty() ? std::string() : " from " + s.bundle + " (SHA-256 " + s.bundleSha256 + ")") +
           ", signer " + s.signer;
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// a "b", c becomes "a ""b"", c".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::string HistoryText(const std::vector<session::TRecordedSession>& history) {
    // The header is a row like the others, so an empty history still gives Columns its first row.
    std::vector<std::vector<std::string>> rows{{"Start", "Port", "Releases", "Outcome", "Time", "Files", "Record"}};
    for (const session::TRecordedSession& s : history) {
        // The origin joins the last cell, which is not padded, so its length widens no column.
        rows.push_back({OrDash(Start(s)), Port(s), OrDash(s.releaseBefore) + " -> " + OrDash(s.releaseAfter),
                        OutcomeText(s), DurationText(s.durationMs), OrDash(Files(s, ", ")), s.record + Origin(s)});
    }
    return Columns(rows);
}

std::string HistoryCsv(const std::vector<session::TRecordedSession>& history) {
    std::string text =
        "start,port,device,given_as,release_before,release_after,outcome,finished,duration_ms,files,record,outcome_"
        "text,signer,firmware_release,bundle,bundle_sha256\r\n";
    for (const session::TRecordedSession& s : history) {
        // These ten fields follow the header's order, and a change to one needs the same change in
        // the other. The list needs a single element type, hence the explicit std::string around
        // the two words.
        for (const std::string& field :
             {Start(s), s.port, s.device, s.givenAs, s.releaseBefore, s.releaseAfter,
              std::string(session::OutcomeWord(s.outcome)), std::string(Finished(s) ? "yes" : "no"),
              std::to_string(s.durationMs), Files(s, "; ")}) {
            text += CsvField(field) + ",";
        }
        // The record's own words go last, so that the columns before keep their places.
        text += CsvField(s.record) + "," + CsvField(OutcomeText(s));
        // Where the files came from, after every column there was before.
        for (const std::string& field : {s.signer, s.firmwareRelease, s.bundle, s.bundleSha256}) {
            text += "," + CsvField(field);
        }
        text += "\r\n";
    }
    return text;
}

// An empty history gives an empty text, without a header or brackets.
std::string HistoryJson(const std::vector<session::TRecordedSession>& history) {
    std::string text;
    for (const session::TRecordedSession& s : history) {
        QJsonArray files;
        for (const session::TSentFile& f : s.files) {
            files.append(QJsonObject{{"file", QString::fromStdString(f.file)},
                                     {"sha256", QString::fromStdString(f.sha256)},
                                     {"complete", f.complete}});
        }
        const QJsonObject row{{"type", "session"},
                              {"start", TextOrNull(Start(s))},
                              {"port", TextOrNull(s.port)},
                              {"device", TextOrNull(s.device)},
                              {"given_as", TextOrNull(s.givenAs)},
                              {"release_before", TextOrNull(s.releaseBefore)},
                              {"release_after", TextOrNull(s.releaseAfter)},
                              {"outcome", session::OutcomeWord(s.outcome)},
                              {"finished", Finished(s)},
                              {"duration_ms", static_cast<qint64>(s.durationMs)},
                              {"files", files},
                              {"record", QString::fromStdString(s.record)},
                              {"outcome_text", QString::fromStdString(OutcomeText(s))},
                              {"signer", TextOrNull(s.signer)},
                              {"firmware_release", TextOrNull(s.firmwareRelease)},
                              {"bundle", TextOrNull(s.bundle)},
                              {"bundle_sha256", TextOrNull(s.bundleSha256)}};
        // Compact form escapes line breaks inside strings, so each session stays on one line and
        // can be read by itself.
        text += QJsonDocument(row).toJson(QJsonDocument::Compact).toStdString() + "\n";
    }
    return text;
}

}  // namespace cli
