// The installed man pages against the installed programs' --help: every usage line and every
// option --help lists, with its description, is in the man page as man shows it, and man has
// nothing to warn about.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "peers/LrzszPeer.h"
#include "peers/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kLimit{120};

struct Page {
    const char* component;  // the package's install component
    const char* program;
};

// Runs a shell command in `dir`; its standard output, and its standard error into `err`.
std::string Output(const peers::TempDir& dir, const std::string& command, std::string* err = nullptr) {
    const std::string out = dir / "out.txt", errors = dir / "err.txt";
    const auto status = peers::RunCommand(command + " > '" + out + "' 2> '" + errors + "'", kLimit);
    EXPECT_EQ(status, 0) << command << "\n" << peers::ReadFile<std::string>(errors);
    if (err != nullptr) *err = peers::ReadFile<std::string>(errors);
    return peers::ReadFile<std::string>(out);
}

// Runs of blanks and line ends as one blank: man fills and adjusts its lines.
std::string Words(const std::string& text) {
    std::istringstream in(text);
    std::string words;
    for (std::string word; in >> word;) words += (words.empty() ? "" : " ") + word;
    return words;
}

// What --help says that the man page must say too: the usage lines, each option and each line
// of its description.
std::vector<std::string> UsageAndOptions(const std::string& help) {
    std::vector<std::string> texts;
    std::istringstream lines(help);
    enum { Other, Usage, Option } in = Other;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("usage: ") || (in == Usage && line.starts_with("       "))) {
            texts.push_back(Words(line.substr(7)));
            in = Usage;
        } else if (line.starts_with("  -")) {
            const auto gap = line.find("  ", 2);
            texts.push_back(Words(line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2)));
            if (gap != std::string::npos) texts.push_back(Words(line.substr(gap)));
            in = Option;
        } else if (in == Option && line.starts_with("    ") && !Words(line).empty()) {
            texts.push_back(Words(line));
        } else {
            in = Other;
        }
    }
    return texts;
}

class ManPage : public ::testing::TestWithParam<Page> {};

TEST_P(ManPage, SaysWhatHelpSays) {
    const peers::TempDir dir;
    const std::string prefix = dir / "prefix";
    Output(dir, std::string(TQL_CMAKE) + " --install '" TQL_BUILD_DIR "' --component " + GetParam().component +
                    " --prefix '" + prefix + "'");
    const std::string program = GetParam().program;
    const std::string page = prefix + "/share/man/man1/" + program + ".1.gz";
    ASSERT_TRUE(fs::is_regular_file(page)) << page;

    const std::string help = Output(dir, "'" + prefix + "/bin/" + program + "' --help");
    const std::string shown = Words(Output(dir, "MANWIDTH=1000 man -l '" + page + "'"));
    const std::vector<std::string> texts = UsageAndOptions(help);
    ASSERT_GT(texts.size(), 6U) << help;
    for (const std::string& text : texts) EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;

    // As lintian checks a man page.
    std::string warnings;
    Output(dir, "LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z '" + page + "'", &warnings);
    EXPECT_EQ(warnings, "");
}

INSTANTIATE_TEST_SUITE_P(Pages, ManPage,
                         ::testing::Values(Page{"cli", "tql772-upgrader-cli"}, Page{"window", "tql772-upgrader"},
                                           Page{"sim", "tql772-sim"}));

}  // namespace
