/*
 * Picks the release, the hardware suffix and the firmware file name out of the module's version
 * reply by plain text scanning. The functions keep no state and answer an unusable reply with 0,
 * nothing or an empty string. HardwareSuffix does the checking for FirmwareFileName, which pastes
 * in whatever suffix it is handed.
 */
#include "session/VersionCheck.h"

#include <algorithm>

#include "session/CommandExchange.h"

namespace session {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetterOrDigit(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Leading blanks, an optional sign, then digits up to the first non-digit; 0 without digits.
int LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    int sign = 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        sign = text[i] == '-' ? -1 : 1;
        ++i;
    }
    int value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10 + (text[i] - '0');
    return sign * value;
}

}  // namespace

int ReleaseNumber(std::string_view reply) {
    const auto r = reply.find('R');
    if (r == std::string_view::npos) return 0;
    // Two characters at most, so the number cannot overflow: "R7.46.0" is cut to "7." and gives 7.
    // An "R" at the very end leaves an empty text, which gives 0.
    return LeadingNumber(reply.substr(r + 1, 2));
}

std::optional<std::string> HardwareSuffix(std::string_view reply) {
    const auto q = UpperCase(reply).find('Q');
    if (q == std::string::npos) return std::nullopt;
    // The position found in the upper-cased copy is applied to the reply itself, so the suffix
    // keeps its case.
    const std::string_view rest = reply.substr(q + 1);
    const auto blank = rest.find(' ');
    if (blank == std::string_view::npos || blank == 0) return std::nullopt;
    const std::string_view suffix = rest.substr(0, blank);
    if (!std::all_of(suffix.begin(), suffix.end(), IsLetterOrDigit)) return std::nullopt;
    return std::string(suffix);
}

std::string FirmwareFileName(std::string_view suffix) {
    return std::string(kTargetRelease) + "_Q" + std::string(suffix) + ".dwl";
}

// A line ends at CR or LF: the module's echo may end with a bare CR.
std::string ReleaseLine(const std::string& versionReply) {
    std::size_t start = 0;
    while (start < versionReply.size()) {
        const std::size_t end = std::min(versionReply.find_first_of("\r\n", start), versionReply.size());
        std::string_view line(versionReply.data() + start, end - start);
        // Moved on before the continue below; otherwise an empty line, such as the one between CR
        // and LF, would loop forever.
        start = end + 1;
        const auto first = line.find_first_not_of(' ');
        if (first == std::string_view::npos) continue;
        line = line.substr(first, line.find_last_not_of(' ') + 1 - first);
        if (line != "ATE1;I3" && line != "OK" && line != "ERROR") return std::string(line);
    }
    return {};
}

std::string ReleaseName(const std::string& versionReply) {
    const std::string line = ReleaseLine(versionReply);
    return line.substr(0, line.find(' '));
}

}  // namespace session
