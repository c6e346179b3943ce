#include "session/RecordHistory.h"

#include <QDateTime>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <tuple>

#include "session/RecordLines.h"

namespace session {
namespace {

bool Take(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

std::string Release(std::string_view text, std::string_view none) {
    return text == none ? std::string() : std::string(text);
}

QDateTime Stamp(const std::string& line) {
    return QDateTime::fromString(QString::fromLatin1(line.data(), kRecordStampLength),
                                 QString::fromLatin1(kRecordStampFormat));
}

// "COM5 on /dev/ttyUSB0, given as /dev/serial/by-id/..."
void ReadPort(TRecordedSession& session, std::string_view text) {
    const auto on = text.find(kRecordPortDevice);
    session.port = std::string(text.substr(0, on));
    if (on == std::string_view::npos) return;
    text.remove_prefix(on + std::string_view(kRecordPortDevice).size());
    const auto given = text.find(kRecordGivenAs);
    session.device = std::string(text.substr(0, given));
    if (given != std::string_view::npos) {
        session.givenAs = std::string(text.substr(given + std::string_view(kRecordGivenAs).size()));
    }
}

// "dwl.dwl: 20483 bytes, SHA-256 HEX"
void ReadUpload(TRecordedSession& session, std::string_view text) {
    const auto colon = text.find(':');
    const auto sha = text.find(kRecordUploadSha);
    if (colon == std::string_view::npos || sha == std::string_view::npos) return;
    session.files.push_back({std::string(text.substr(0, colon)),
                             std::string(text.substr(sha + std::string_view(kRecordUploadSha).size()))});
}

// "... finish code 0 (OK)"
void ReadUploadEnd(TRecordedSession& session, std::string_view text) {
    const auto code = text.find(kRecordFinishCode);
    if (session.files.empty() || code == std::string_view::npos) return;
    session.files.back().complete = text.substr(code + std::string_view(kRecordFinishCode).size()).starts_with("0 ");
}

void ReadLine(TRecordedSession& session, std::string_view text) {
    if (Take(text, kRecordPort)) {
        if (session.port.empty()) ReadPort(session, text);
    } else if (Take(text, kRecordUploadEnded)) {
        ReadUploadEnd(session, text);
    } else if (Take(text, kRecordUpload)) {
        ReadUpload(session, text);
    } else if (Take(text, kRecordReleaseBefore)) {
        session.releaseBefore = Release(text, kRecordReleaseNotKnown);
    } else if (Take(text, kRecordReleaseAfter)) {
        session.releaseAfter = Release(text, kRecordReleaseNotQueried);
    } else if (Take(text, kRecordOutcome)) {
        session.outcome = std::string(text);
        session.finished = true;
    }
}

}  // namespace

TRecordedSession ReadRecordedSession(const std::string& name, const std::string& text) {
    TRecordedSession session;
    session.record = name;
    QDateTime first, last;
    std::istringstream lines(text);
    // Whole lines only: a line without its end was cut off in the middle of its write.
    for (std::string line; std::getline(lines, line) && !lines.eof();) {
        if (line.size() <= static_cast<std::size_t>(kRecordStampLength)) continue;
        const QDateTime stamp = Stamp(line);
        if (!stamp.isValid()) continue;
        if (!first.isValid()) {
            first = stamp;
            session.start = line.substr(0, kRecordStampLength);
        }
        last = stamp;
        ReadLine(session, std::string_view(line).substr(kRecordStampLength + 1));
    }
    if (first.isValid()) session.durationMs = std::max<std::int64_t>(first.msecsTo(last), 0);
    return session;
}

std::vector<TRecordedSession> ReadHistory(const std::string& logsDir) {
    std::vector<TRecordedSession> history;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(logsDir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".log") continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        history.push_back(ReadRecordedSession(it->path().filename().string(), text));
    }
    std::sort(history.begin(), history.end(), [](const TRecordedSession& a, const TRecordedSession& b) {
        return std::tie(a.start, a.record) < std::tie(b.start, b.record);
    });
    return history;
}

}  // namespace session
