/*
 * Splits a mask at its last slash and matches names against a pattern, with a second try for names
 * that have no dot.
 */
#include "transfer/FileMask.h"

namespace transfer {

namespace {

char FoldCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Iterative matcher with one back-tracking point: the last `*` seen.
bool MatchWildcards(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        // Tested first, since a `*` in the name would otherwise match the star as a plain
        // character.
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            // The last star takes one more character and matching resumes after it: "*ab" on "aab"
            // fails at the second 'a', restarts there and succeeds.
            p = starAt + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left when the name ends match nothing, so "a*" accepts "a".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace

TFileMaskParts SplitFileMask(std::string_view mask) {
    const std::size_t slash = mask.rfind('/');
    if (slash == std::string_view::npos) {
        return {".", "", std::string(mask)};
    }
    // "/a" gives folder "/" and prefix "/", while "/tmp/a" gives "/tmp" and "/tmp/".
    const std::string_view folder = slash == 0 ? std::string_view("/") : mask.substr(0, slash);
    std::string prefix(folder);
    if (prefix.back() != '/') {
        prefix.push_back('/');
    }
    return {std::string(folder), std::move(prefix), std::string(mask.substr(slash + 1))};
}

bool HasWildcards(std::string_view pattern) {
    return pattern.find_first_of("*?") != std::string_view::npos;
}

bool MatchesFileMask(std::string_view pattern, std::string_view name) {
    if (MatchWildcards(pattern, name)) {
        return true;
    }
    // "R*.*" accepts "README" by retrying as "R*"; the dot check keeps "a.b.*" from accepting
    // "a.b".
    constexpr std::string_view anyExtension = ".*";
    return pattern.ends_with(anyExtension) && name.find('.') == std::string_view::npos &&
           MatchWildcards(pattern.substr(0, pattern.size() - anyExtension.size()), name);
}

}  // namespace transfer
