#pragma once

// TJsonLines, TJsonOutput: a headless run as JSON Lines for a program.
//
// Standard output carries nothing but JSON Lines: one object per event, each with the local
// time ("time", ISO 8601 with milliseconds and offset), the unit's COM name ("port", null for
// the run itself) and a type ("type"). Errors are objects of the stream too. The last object is
// the run's exit status. The README lists the types and their fields; their names stay as they
// are.
//
// Thread rules: the thread of the event loop only.

#include <QJsonObject>
#include <cstdio>
#include <functional>

#include "cli/OutputStream.h"
#include "cli/UnitOutput.h"

class QDateTime;

namespace cli {

// Writes one compact object per line and flushes it, so a reader sees each event as it happens;
// nothing more once the stream has failed.
class TJsonLines {
public:
    using WallClock = std::function<QDateTime()>;

    // `clock`: the time stamps; by default the local time.
    explicit TJsonLines(std::FILE* out, WallClock clock = {});

    // An event of `unit` (empty: of the run) of `type`, with `fields` beside time, port and type.
    void Event(const std::string& unit, const char* type, QJsonObject fields = {});
    // An object as it is.
    void Object(const QJsonObject& object);

private:
    TOutputStream out_;
    WallClock clock_;
};

class TJsonOutput final : public TUnitOutput {
public:
    explicit TJsonOutput(TJsonLines& lines) : lines_(lines) {}

    bool EveryProgress() const override { return false; }
    void Status(const std::string& unit, const std::string& text) override;
    void Error(const std::string& unit, const std::string& code, const std::string& text) override;
    void Warning(const std::string& unit, const std::string& text) override;
    void Hint(const std::string& unit, const std::string& text) override;
    void UnitState(const std::string& unit, const std::string& text) override;
    // {"type":"firmware","signer":FPR|"unsigned","signer_name","release","bundle","bundle_sha256",
    // "notes"}; a field the folder does not tell is null.
    void Firmware(const std::string& unit, const session::TFirmwareOrigin& origin) override;
    void Message(const std::string& unit, const std::string& text) override;
    void Answered(const std::string& unit, const std::string& question, bool yes, const std::string& how) override;
    void Progress(const std::string& unit, const transfer::TStatusFigures& figures) override;
    void ProgressEnded(const std::string&) override {}
    void UploadEnded(const std::string& unit, const session::TUploadSummary& upload) override;
    void Verdict(const std::string&, session::TUpgradeOutcome, const std::string&) override {}
    void UnitEnded(const TUnitResult& result) override;
    void RunEnded(const std::vector<TUnitResult>& results, TExitStatus status) override;

private:
    void Text(const std::string& unit, const char* type, const std::string& text);

    TJsonLines& lines_;
};

// A text as a JSON value: null when empty.
QJsonValue TextOrNull(const std::string& text);

// A moment as every time the headless mode prints: ISO 8601 with milliseconds and its offset
// from UTC ("2026-12-16T13:04:01.223+01:00"); empty for an invalid one.
QString IsoTime(const QDateTime& moment);

}  // namespace cli
