/*
 * Turns the events of a headless run into JSON objects, one per line. TJsonOutput picks the type
 * and fields of each event, TJsonLines::Event adds time, port and type, and Object serializes the
 * result and hands it to the output stream. TJsonOutput only refers to its TJsonLines, which
 * therefore has to outlive it.
 */
#include "cli/JsonOutput.h"

#include <QDateTime>
#include <QJsonDocument>
#include <filesystem>

#include "codes/ResultCodes.h"
#include "session/UpgradeOutcome.h"
#include "transfer/ProgressLine.h"

namespace cli {
namespace {

QDateTime LocalTime() {
    return QDateTime::currentDateTime();
}

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

QString IsoTime(const QDateTime& moment) {
    // Qt writes a local time in ISO form without any offset. Converting to a fixed offset first
    // keeps the same moment and makes the "+01:00" appear.
    return moment.toOffsetFromUtc(moment.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QJsonValue TextOrNull(const std::string& text) {
    return text.empty() ? QJsonValue() : QJsonValue(Utf8(text));
}

// An empty clock is replaced here because Event calls it unconditionally, and calling an empty
// std::function throws.
TJsonLines::TJsonLines(std::FILE* out, WallClock clock)
    : out_(out), clock_(clock ? std::move(clock) : WallClock(LocalTime)) {}

void TJsonLines::Event(const std::string& unit, const char* type, QJsonObject fields) {
    // With its offset, so that records of machines in other zones, or around a clock change, compare.
    fields.insert("time", IsoTime(clock_()));
    // insert replaces an existing key, so a caller's own "time", "port" or "type" field would be
    // lost. QJsonObject sorts its keys, so the order of these calls does not show in the output.
    fields.insert("port", TextOrNull(unit));
    fields.insert("type", QString::fromLatin1(type));
    Object(fields);
}

void TJsonLines::Object(const QJsonObject& object) {
    // Compact form has no line breaks, and those inside strings are escaped, so the added newline
    // is the only one. Object and newline go out in a single Write.
    out_.Write((QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n').toStdString());
}

void TJsonOutput::Text(const std::string& unit, const char* type, const std::string& text) {
    lines_.Event(unit, type, {{"text", Utf8(text)}});
}

void TJsonOutput::Status(const std::string& unit, const std::string& text) {
    Text(unit, "status", text);
}

void TJsonOutput::Error(const std::string& unit, const std::string& code, const std::string& text) {
    lines_.Event(unit, "error", {{"code", Utf8(code)}, {"text", Utf8(text)}});
}

void TJsonOutput::Warning(const std::string& unit, const std::string& text) {
    Text(unit, "warning", text);
}

void TJsonOutput::Hint(const std::string& unit, const std::string& text) {
    Text(unit, "hint", text);
}

void TJsonOutput::UnitState(const std::string& unit, const std::string& text) {
    Text(unit, "unit-state", text);
}

void TJsonOutput::Firmware(const std::string& unit, const session::TFirmwareOrigin& origin) {
    // "signer" is a word even without a signature, while the remaining fields become null when
    // empty; without a signer the name is null too.
    lines_.Event(unit, "firmware",
                 {{"signer", Utf8(origin.SignerWord())},
                  {"signer_name", TextOrNull(origin.Signer ? origin.Signer->Name : std::string())},
                  {"release", TextOrNull(origin.Release)},
                  {"bundle", TextOrNull(origin.BundleName)},
                  {"bundle_sha256", TextOrNull(origin.BundleSha256)},
                  {"notes", TextOrNull(origin.NotesLine)}});
}

void TJsonOutput::Message(const std::string& unit, const std::string& text) {
    Text(unit, "message", text);
}

void TJsonOutput::Answered(const std::string& unit, const std::string& question, bool yes, const std::string& how) {
    // One call gives two objects, the question first. The answer does not repeat the question, so
    // a reader pairs them by port and order.
    Text(unit, "question", question);
    lines_.Event(unit, "answer", {{"yes", yes}, {"how", Utf8(how)}});
}

void TJsonOutput::Progress(const std::string& unit, const transfer::TStatusFigures& figures) {
    // Only the last part of the path is reported: "/fw/dwl.dwl" becomes "dwl.dwl". The casts
    // choose one QJsonValue constructor, as std::int64_t may be a different type from qint64 and
    // leave the call ambiguous.
    lines_.Event(unit, "progress",
                 {{"file", Utf8(std::filesystem::path(figures.FileName).filename().string())},
                  {"bytes", static_cast<qint64>(transfer::ProgressBytesDone(figures))},
                  {"total", static_cast<qint64>(figures.FileLength)},
                  {"bytes_per_second", static_cast<qint64>(transfer::ProgressRate(figures))}});
}

void TJsonOutput::UploadEnded(const std::string& unit, const session::TUploadSummary& upload) {
    lines_.Event(unit, "upload-ended",
                 {{"file", Utf8(upload.File)},
                  {"size", static_cast<qint64>(upload.Size)},
                  {"sha256", Utf8(upload.Sha256)},
                  {"blocks", static_cast<qint64>(upload.Blocks)},
                  {"block_errors", static_cast<qint64>(upload.BlockErrors)},
                  {"bytes_arrived", static_cast<qint64>(upload.BytesArrived)},
                  {"ms", static_cast<qint64>(upload.Ms)},
                  {"bytes_per_second", static_cast<qint64>(upload.BytesPerSecond)},
                  {"finish_code", upload.FinishCode},
                  {"finish_text", Utf8(codes::ErrorMsg(upload.FinishCode))}});
}

void TJsonOutput::UnitEnded(const TUnitResult& result) {
    // The verdict appears here because the Verdict override writes nothing. Word and exit status
    // both come from result.outcome, so they cannot disagree.
    lines_.Event(result.port, "outcome",
                 {{"outcome", session::OutcomeWord(result.outcome)},
                  {"given_as", TextOrNull(result.givenAs)},
                  {"release_before", TextOrNull(result.releaseBefore)},
                  {"release_after", TextOrNull(result.releaseAfter)},
                  {"verdict", TextOrNull(result.verdict)},
                  {"ms", static_cast<qint64>(result.ms)},
                  {"record", TextOrNull(result.record)},
                  {"exit_status", static_cast<int>(StatusOf(result.outcome))}});
}

void TJsonOutput::RunEnded(const std::vector<TUnitResult>&, TExitStatus status) {
    // The results are not repeated, as UnitEnded writes an object for each unit; the empty unit
    // marks this one as the run's.
    lines_.Event({}, "exit", {{"status", static_cast<int>(status)}});
}

}  // namespace cli
