/*
 * Settles on one folder for the program's data and creates folders on disk. ProgramFolder gathers
 * the facts once and ChooseProgramFolder decides from them alone: a program run from the installed
 * bin folder gets a folder under the user's data home, any other uses its executable's own folder.
 * PortLinksFolder and CreateProgramFolder build on that one kept answer.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/ExecutableDir.h"
#include "platform/ProgramFolder.h"

namespace platform {
namespace {

bool IsSet(const char* value) {
    return value != nullptr && *value != '\0';
}

std::string DataHome(const TProgramFolderFacts& facts) {
    // A relative XDG_DATA_HOME counts as unset, since its meaning would change with the current
    // directory.
    if (IsSet(facts.xdgDataHome) && *facts.xdgDataHome == '/') return facts.xdgDataHome;
    const std::string home = IsSet(facts.home) ? std::string(facts.home) : facts.accountHome;
    return home + "/.local/share";
}

std::string AccountHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives a return value of 0 and a null `found`, so both are checked.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    return found->pw_dir != nullptr ? found->pw_dir : "";
}

// /bin and /usr/bin are one folder on a merged /usr; the comparison is between real folders.
std::string Resolved(const std::string& path) {
    std::error_code ec;
    // Accepts a path whose last parts do not exist, so a bin folder that was never installed still
    // resolves.
    const auto resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : resolved.string();
}

}  // namespace

TProgramFolder ChooseProgramFolder(const TProgramFolderFacts& facts) {
    if (facts.executableDir.empty() || facts.executableDir != facts.installedBinDir) {
        return {facts.executableDir, false};
    }
    return {DataHome(facts) + "/" + kProgramFolderName, true};
}

const TProgramFolder& ProgramFolder() {
    static const TProgramFolder folder =
        ChooseProgramFolder({ExecutableDir(), Resolved(TQL_INSTALLED_BINDIR), std::getenv("XDG_DATA_HOME"),
                             std::getenv("HOME"), AccountHome()});
    return folder;
}

std::string PortLinksFolder() {
    const std::string& folder = ProgramFolder().path;
    return folder.empty() ? std::string() : folder + "/ports";
}

bool CreatePrivateFolder(const std::string& path) {
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    // Collects the missing folders from the deepest up: with only /a present, /a/b/c yields
    // /a/b/c, then /a/b. They are created in reverse, parents first.
    for (std::filesystem::path p = path; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Created with its mode at once, so that it is never open to others, not even briefly.
        if (mkdir(it->c_str(), S_IRWXU) != 0 && errno != EEXIST) return false;
    }
    // A plain file at `path` ends the first loop at once; this check makes that a failure.
    return std::filesystem::is_directory(path, ec);
}

void CreateProgramFolder() {
    if (ProgramFolder().perUser) CreatePrivateFolder(ProgramFolder().path);
}

std::string CreateStagingFolder(const std::string& parent, const std::string& prefix) {
    // mkdtemp writes the name it chose over the six X, so the same string is the result.
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace platform
