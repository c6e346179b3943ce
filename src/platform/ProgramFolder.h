#pragma once

// TProgramFolder, TProgramFolderFacts, ChooseProgramFolder, ProgramFolder, PortLinksFolder,
// CreatePrivateFolder, CreateProgramFolder, CreateStagingFolder: the folder of the program's own
// files.
//
// The settings file, the firmware files, SHA256SUMS, ports/ and logs/ lie in one folder. A copy
// run from its own folder (the build tree, an unpacked folder on a USB stick) keeps them beside
// its executable. An installed executable lies in a system folder that the user may not write
// and that is no place for firmware, so an installed program keeps them in the per-user folder
// $XDG_DATA_HOME/tql772-upgrader (by default ~/.local/share/tql772-upgrader).
//
// The executable counts as installed exactly when its folder, symbolic links resolved, is the
// folder the build installs programs to (CMake's bindir: /usr/bin for the Debian packages).
// Nothing else decides, in particular not who may write the folder: root gets the same answer
// as anyone.

#include <string>

namespace platform {

inline constexpr char kProgramFolderName[] = "tql772-upgrader";

struct TProgramFolder {
    std::string path;      // without a trailing slash
    bool perUser = false;  // the executable is installed; `path` is the per-user folder
};

// What the rule looks at. The folders are resolved already; the variables are null when unset.
struct TProgramFolderFacts {
    std::string executableDir;
    std::string installedBinDir;
    const char* xdgDataHome = nullptr;
    const char* home = nullptr;
    std::string accountHome;  // the user database's home folder, for an unset $HOME
};

// The rule above. $XDG_DATA_HOME counts only when it is an absolute path, as the XDG base
// directory rules say; otherwise $HOME/.local/share, or the account's home when $HOME is unset.
TProgramFolder ChooseProgramFolder(const TProgramFolderFacts& facts);

// The running program's folder, decided at the first call from the executable's place and the
// environment at that moment.
const TProgramFolder& ProgramFolder();

// The port links' folder: ports/ in the program's folder.
std::string PortLinksFolder();

// Creates `path` and those of its parents that are missing, each for its owner alone (0700), as
// the XDG base directory rules ask; folders that exist are left as they are. True when `path` is
// a folder afterwards.
bool CreatePrivateFolder(const std::string& path);

// Creates the per-user folder and its parents when they are missing (CreatePrivateFolder); the folder beside the
// executable is left as it is. A failure is not reported here: it shows where the program writes
// its files (the settings are not kept, the upgrade record names the folder it could not write).
void CreateProgramFolder();

// Creates a new folder for this process alone (0700) inside `parent`, named `prefix` followed by
// random characters, and returns its path; empty (with errno set) when it cannot be made. Files
// prepared there are renamed into `parent` without leaving its file system.
std::string CreateStagingFolder(const std::string& parent, const std::string& prefix);

}  // namespace platform
