#pragma once

// File masks as the transfer's file search reads them: a folder part taken literally, then a
// last component whose `*` and `?` are wildcards, matched without regard to case (ASCII
// letters), as the program's users know it from the platform it came from.

#include <string>
#include <string_view>

namespace transfer {

struct TFileMaskParts {
    std::string SearchFolder;  // folder to list: the folder part, or "." without one
    std::string NamePrefix;    // what goes before a found name: the folder part and a '/'
    std::string Pattern;       // the last component
};

TFileMaskParts SplitFileMask(std::string_view mask);

bool HasWildcards(std::string_view pattern);

// `*` matches any run of characters, `?` exactly one. A pattern ending in ".*" also matches a
// name without an extension, so the default mask "*.*" matches every file.
bool MatchesFileMask(std::string_view pattern, std::string_view name);

}  // namespace transfer
