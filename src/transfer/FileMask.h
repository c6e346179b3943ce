#pragma once

// SplitFileMask, MatchesFileMask: file masks of the file search.
//
// File masks as the transfer's file search reads them (TFileMaskParts, SplitFileMask,
// HasWildcards, MatchesFileMask).
//
// Contract
//  - The folder part (everything before the last '/') is taken literally.
//  - A last component without `*` or `?` names exactly one file: the search takes that name as
//    written and never a name that differs from it only in case, so the file sent is the one
//    the caller checked. MatchesFileMask is not asked for such a name.
//  - A last component with wildcards is matched by MatchesFileMask against the folder's names,
//    without regard to the case of ASCII letters.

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
