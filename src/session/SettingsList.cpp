/*
 * Keeps connection settings as raw text lines and scans them on each lookup, so their order and
 * duplicates survive a load and a save. Loading reads the whole file and hands it to SetText,
 * which cuts it into lines. Reading and writing a value both go through Find, so they agree on
 * which duplicate counts. Values stay text here; StrToIntDef turns one into a number when a caller
 * asks.
 */
#include "session/SettingsList.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <charconv>

namespace session {

namespace {

// Folds A to Z only, so matching ignores the locale and bytes above 127 match only themselves.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first because std::equal reads as many characters from `key` as `name`
// has.
bool NamesMatch(std::string_view name, std::string_view key) {
    return name.size() == key.size() && std::equal(name.begin(), name.end(), key.begin(),
                                                   [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}

// A line without "=" never matches, and blanks count as part of the name: "BAUDRATE =9600" is not
// found as BAUDRATE.
bool LineHasName(const std::string& line, std::string_view key) {
    const auto eq = line.find('=');
    return eq != std::string::npos && NamesMatch(std::string_view(line).substr(0, eq), key);
}

}  // namespace

std::vector<std::string>::iterator SettingsList::Find(std::string_view key) {
    return std::find_if(lines_.begin(), lines_.end(), [key](const std::string& l) { return LineHasName(l, key); });
}

std::vector<std::string>::const_iterator SettingsList::Find(std::string_view key) const {
    return std::find_if(lines_.begin(), lines_.end(), [key](const std::string& l) { return LineHasName(l, key); });
}

std::string SettingsList::ReadValue(std::string_view key) const {
    const auto it = Find(key);
    // A found line is sure to contain "=", and only the first one splits it: "A=b=c" gives "b=c".
    return it == lines_.end() ? std::string() : it->substr(it->find('=') + 1);
}

// `key` must hold no "=", or Find could not match the stored line again; a line break in `value`
// would split it at the next load.
void SettingsList::WriteValue(std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line.append(key).append("=").append(value);
    const auto it = Find(key);
    if (it == lines_.end()) {
        lines_.push_back(std::move(line));
    } else {
        *it = std::move(line);
    }
}

void SettingsList::SetText(std::string_view text) {
    lines_.clear();
    text = text.substr(0, text.find('\0'));
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines_.emplace_back(text.substr(pos));
            break;
        }
        lines_.emplace_back(text.substr(pos, end - pos));
        // CR LF is skipped as one break, yet blank lines are kept: "A=1\r\n\r\nB=2" gives "A=1",
        // "" and "B=2".
        pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
}

bool SettingsList::LoadFromFile(const std::string& fileName) {
    lines_.clear();
    QFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    // readAll reports no failure itself, so a partial read is caught here, before any line is
    // stored.
    if (file.error() != QFileDevice::NoError) return false;
    SetText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return true;
}

bool SettingsList::SaveToFile(const std::string& fileName) const {
    QSaveFile file(QString::fromStdString(fileName));
    // A folder closed to the user may still hold a settings file the user can write: the new
    // file cannot be put beside the old one there, so the old one is written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) return false;
    for (const auto& line : lines_) {
        file.write(line.data(), static_cast<qint64>(line.size()));
        file.write("\r\n", 2);
    }
    // A failed write above is remembered by QSaveFile and makes commit return false.
    return file.commit();
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return fallback;
    text.remove_prefix(first);
    // from_chars accepts a leading '-' but not '+'.
    if (text.front() == '+') {
        text.remove_prefix(1);
        // Without this test "+-5" would pass, as from_chars takes the minus.
        if (text.empty() || text.front() == '-') return fallback;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return fallback;
    return value;
}

std::string SettingsFileName(const std::string& executablePath) {
    const auto slash = executablePath.find_last_of('/');
    const auto dot = executablePath.find_last_of('.');
    // A dot in a folder name is no extension: "/opt/app.d/tool" becomes "/opt/app.d/tool.ini".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? executablePath.substr(0, dot) : executablePath) + ".ini";
}

}  // namespace session
