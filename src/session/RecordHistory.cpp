#include "session/RecordHistory.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "session/RecordLines.h"

namespace session {
namespace {

namespace fs = std::filesystem;

// Longer than any line a record writes (an escaped path at its longest); longer ones are skipped.
constexpr std::size_t kMaxLineBytes = 64 * 1024;
// What is read at a time: a whole line of the longest kind fits with room to spare.
constexpr std::size_t kChunkBytes = 2 * kMaxLineBytes;
// The header's lines before the port's: the program's version and the computer.
constexpr int kHeaderLines = 8;

bool Take(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// "yyyy-MM-dd HH:mm:ss.zzz" by its shape; the calendar is checked for the first and last only.
bool IsStamp(std::string_view text) {
    static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd.ddd";
    if (text.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] == 'd' ? !IsDigit(text[i]) : text[i] != kShape[i]) return false;
    }
    return true;
}

// A stamp, a blank and some text.
bool HasStamp(std::string_view line) {
    return line.size() > kRecordStampLength + 1 && IsStamp(line.substr(0, kRecordStampLength)) &&
           line[kRecordStampLength] == ' ';
}

int Number(std::string_view digits) {
    int value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return value;
}

// A stamp of HasStamp's shape as the local time it names (invalid for a day or time that is none).
QDateTime Stamp(std::string_view s) {
    return {QDate(Number(s.substr(0, 4)), Number(s.substr(5, 2)), Number(s.substr(8, 2))),
            QTime(Number(s.substr(11, 2)), Number(s.substr(14, 2)), Number(s.substr(17, 2)), Number(s.substr(20, 3)))};
}

// "+01:00" or "-05:30" in seconds; nothing for any other text.
std::optional<int> UtcOffset(std::string_view text) {
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':' || !AllDigits(text.substr(1, 2)) ||
        !AllDigits(text.substr(4, 2))) {
        return std::nullopt;
    }
    const int seconds = Number(text.substr(1, 2)) * 3600 + Number(text.substr(4, 2)) * 60;
    return text[0] == '-' ? -seconds : seconds;
}

std::string Release(std::string_view text, std::string_view none) {
    return text == none ? std::string() : std::string(text);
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

// Feeds a record's lines one by one into the session they tell of.
// "signer FPR; release R; SHA-256 HEX; bundle NAME"; a field written as none stays empty.
void ReadFirmware(TRecordedSession& session, std::string_view text) {
    const std::array<std::pair<std::string_view, std::string*>, 4> fields{{
        {kRecordFirmwareSigner, &session.signer},
        {kRecordFirmwareRelease, &session.firmwareRelease},
        {kRecordFirmwareSha, &session.bundleSha256},
        {kRecordFirmwareBundle, &session.bundle},
    }};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!Take(text, fields[i].first)) return;
        const std::size_t end = i + 1 < fields.size() ? text.find(fields[i + 1].first) : text.size();
        if (end == std::string_view::npos) return;
        const std::string_view value = text.substr(0, end);
        if (value != kRecordNone) *fields[i].second = std::string(value);
        text.remove_prefix(end);
    }
}

class TRecordReader {
public:
    explicit TRecordReader(std::string name) { session_.record = std::move(name); }

    // One whole line, without its end.
    void Line(std::string_view line) {
        if (!HasStamp(line)) return;
        if (session_.start.empty()) session_.start = line.substr(0, kRecordStampLength);
        std::copy_n(line.begin(), kRecordStampLength, last_.begin());
        std::string_view text = line.substr(kRecordStampLength + 1);
        // Most lines are the transcript's, which tell the history nothing.
        if (text.starts_with('>') || text.starts_with('<')) return;
        Read(text);
    }

    bool HasPort() const { return !session_.port.empty(); }

    TRecordedSession Finish() {
        if (!session_.start.empty()) {
            const QDateTime first = Stamp(session_.start), last = Stamp(std::string_view(last_.data(), last_.size()));
            if (first.isValid() && last.isValid()) session_.durationMs = std::max<std::int64_t>(first.msecsTo(last), 0);
        }
        // A record cut short has no ending: the version replies tell the releases.
        if (!ending_) {
            session_.releaseBefore = firstRelease_;
            if (releases_ > 1) session_.releaseAfter = lastRelease_;
        }
        return std::move(session_);
    }

private:
    void Read(std::string_view text) {
        if (Take(text, kRecordPort)) {
            if (session_.port.empty()) ReadPort(session_, text);
        } else if (Take(text, kRecordStatus)) {
            if (text == kClearingFlashStatus) session_.flashCleared = true;
        } else if (Take(text, kRecordUploadEnded)) {
            ReadUploadEnd(session_, text);
        } else if (Take(text, kRecordUpload)) {
            ReadUpload(session_, text);
        } else if (Take(text, kRecordRelease)) {
            if (++releases_ == 1) firstRelease_ = std::string(text);
            lastRelease_ = std::string(text);
        } else if (Take(text, kRecordReleaseBefore)) {
            ending_ = true;
            session_.releaseBefore = Release(text, kRecordReleaseNotKnown);
        } else if (Take(text, kRecordReleaseAfter)) {
            session_.releaseAfter = Release(text, kRecordReleaseNotQueried);
        } else if (Take(text, kRecordOutcome)) {
            session_.outcome = OutcomeOfRecordText(text);
            session_.outcomeText = std::string(text);
        } else if (Take(text, kRecordUtcOffset)) {
            if (!session_.startUtcOffsetSeconds) session_.startUtcOffsetSeconds = UtcOffset(text);
        } else if (Take(text, kRecordFirmware)) {
            ReadFirmware(session_, text);
        } else if (Take(text, kRecordLeftHalfDone)) {
            session_.leftHalfDoneBy = std::string(text);
        }
    }

    TRecordedSession session_;
    std::array<char, kRecordStampLength> last_{};
    bool ending_ = false;  // the record has its "Release before:" line
    int releases_ = 0;
    std::string firstRelease_, lastRelease_;
};

// Calls `onLine` with each whole line of `in`, without its end, until it returns false. A line
// longer than kMaxLineBytes is passed over, and so is a last line without its end (it was cut off
// in its write). `buffer` is the reading's, kept from file to file.
template <class OnLine>
void ForEachLine(std::istream& in, std::vector<char>& buffer, OnLine onLine) {
    buffer.resize(kChunkBytes);
    std::size_t held = 0;   // the start of an unfinished line, at the buffer's start
    bool skipping = false;  // within a line too long to keep
    while (in) {
        in.read(buffer.data() + held, static_cast<std::streamsize>(buffer.size() - held));
        const std::size_t end = held + static_cast<std::size_t>(in.gcount());
        std::size_t begin = 0;
        for (const char* eol;
             (eol = static_cast<const char*>(std::memchr(buffer.data() + begin, '\n', end - begin)));) {
            const auto length = static_cast<std::size_t>(eol - (buffer.data() + begin));
            if (!skipping && length <= kMaxLineBytes && !onLine(std::string_view(buffer.data() + begin, length)))
                return;
            skipping = false;
            begin += length + 1;
        }
        held = end - begin;
        skipping = skipping || held > kMaxLineBytes;
        if (skipping) held = 0;
        std::memmove(buffer.data(), buffer.data() + begin, held);
    }
}

// Reads the record at `path` until `more` says it has what it needs.
template <class More>
TRecordedSession ReadRecordFile(const fs::path& path, std::vector<char>& buffer, More more) {
    TRecordReader reader(path.filename().string());
    std::ifstream in(path, std::ios::binary);
    ForEachLine(in, buffer, [&](std::string_view line) {
        reader.Line(line);
        return more(reader);
    });
    return reader.Finish();
}

TRecordedSession ReadRecordFile(const fs::path& path, std::vector<char>& buffer) {
    return ReadRecordFile(path, buffer, [](const TRecordReader&) { return true; });
}

// The records in `logsDir`: regular files named as records; symbolic links are not followed.
std::vector<fs::path> RecordFiles(const std::string& logsDir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(logsDir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!IsRecordName(it->path().filename().string())) continue;
        std::error_code statEc;
        if (fs::is_regular_file(it->symlink_status(statEc))) files.push_back(it->path());
    }
    return files;
}

bool Earlier(const TRecordedSession& a, const TRecordedSession& b) {
    return std::tie(a.start, a.record) < std::tie(b.start, b.record);
}

bool Same(const std::string& a, const std::string& b) {
    return !a.empty() && a == b;
}

bool SamePort(const TRecordedSession& s, const TPortNames& names) {
    return Same(s.port, names.port) || Same(s.device, names.device) || Same(s.givenAs, names.givenAs);
}

}  // namespace

TRecordedSession ReadRecordedSession(const std::string& name, std::string_view text) {
    TRecordReader reader(name);
    for (auto end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        reader.Line(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return reader.Finish();
}

// "20261216-130401-COM5.log" or, when that name was taken, "20261216-130401-COM5-2.log".
bool IsRecordName(std::string_view name) {
    if (name.size() < 24 || !name.ends_with(".log")) return false;
    name.remove_suffix(4);
    if (!AllDigits(name.substr(0, 8)) || name[8] != '-' || !AllDigits(name.substr(9, 6))) return false;
    name.remove_prefix(15);
    if (!Take(name, "-COM")) return false;
    const auto dash = name.find('-');
    if (dash == std::string_view::npos) return AllDigits(name);
    return AllDigits(name.substr(0, dash)) && AllDigits(name.substr(dash + 1));
}

std::vector<TRecordedSession> ReadHistory(const std::string& logsDir) {
    std::vector<TRecordedSession> history;
    std::vector<char> buffer;
    for (const fs::path& file : RecordFiles(logsDir)) history.push_back(ReadRecordFile(file, buffer));
    std::sort(history.begin(), history.end(), Earlier);
    return history;
}

// The headers are enough to find the port's latest session; only that one is read whole.
std::optional<TRecordedSession> LastSessionOnPort(const std::string& logsDir, const TPortNames& names) {
    std::optional<TRecordedSession> latest;
    fs::path latestFile;
    std::vector<char> buffer;
    for (const fs::path& file : RecordFiles(logsDir)) {
        TRecordedSession header = ReadRecordFile(file, buffer, [lines = 0](const TRecordReader& reader) mutable {
            return ++lines < kHeaderLines && !reader.HasPort();
        });
        if (!SamePort(header, names) || (latest && !Earlier(*latest, header))) continue;
        latest = std::move(header);
        latestFile = file;
    }
    if (latest) latest = ReadRecordFile(latestFile, buffer);
    return latest;
}

QDateTime StartTime(const TRecordedSession& session) {
    if (!IsStamp(session.start)) return {};
    const QDateTime local = Stamp(session.start);
    if (!local.isValid() || !session.startUtcOffsetSeconds) return local.toOffsetFromUtc(local.offsetFromUtc());
    return QDateTime(local.date(), local.time(), Qt::OffsetFromUTC, *session.startUtcOffsetSeconds);
}

std::string LeftHalfDoneSince(const TRecordedSession& session) {
    if (session.outcome == TUpgradeOutcome::Upgraded || session.outcome == TUpgradeOutcome::UpToDate) return {};
    return session.flashCleared ? session.start : session.leftHalfDoneBy;
}

}  // namespace session
