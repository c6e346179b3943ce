#pragma once

// THeadlessOptions, ParseCommandLine, TExitStatus: the command line of the headless mode.
//
// Any argument on the command line chooses the headless mode: the upgrade of one or more units
// from a terminal or a script, without a window. The options:
//
//   --port COM<n>|PATH     a unit to upgrade; repeat for several units, upgraded side by side
//   --device-type II|III   the TQL-772 model of every unit (any case)
//   --yes                  answer Yes to the confirmation
//   --json                 JSON Lines on standard output instead of text
//   --list-ports           the ports the connection dialog would offer, then exit
//   --history [--csv]      the sessions the upgrade records tell of, then exit
//   --import BUNDLE        a firmware bundle verified and put into the program's folder, then
//                          exit; --allow-unsigned takes one whose signature cannot be verified
//   --help, --version
//
// The exit status sums up every unit; the worst wins, in the order 2 > 1 > 3 > 0.

#include <optional>
#include <string>
#include <vector>

#include "platform/ProgramFolder.h"
#include "session/SettingsList.h"
#include "session/UpgradeSequence.h"

namespace cli {

enum TExitStatus : int {
    kExitUpToDate = 0,  // every unit ends up to date: upgraded now or already
    kExitFailed = 1,    // a unit failed; its error was shown
    kExitUsage = 2,     // bad usage: unknown option, malformed or unknown port, no device type
    kExitDeclined = 3,  // the upgrade was declined
};

// The worse of two statuses: 2 > 1 > 3 > 0.
TExitStatus WorseStatus(TExitStatus a, TExitStatus b);
// The exit status of a unit with this outcome.
TExitStatus StatusOf(session::TUpgradeOutcome outcome);

// One --port: a COM name, or a device path whose COM number the rules decide later.
struct TPortChoice {
    int com = 0;        // 0 for a path until it is resolved
    std::string given;  // as the user wrote it
    bool path = false;  // given as a device path
    bool operator==(const TPortChoice&) const = default;
};

enum class TOutputFormat { Text, Json, Csv };

struct THeadlessOptions {
    std::vector<TPortChoice> ports;  // in the order given
    int deviceType = -1;             // the settings' DEVICETYPE: 0 "TQL-772 II", 1 "TQL-772 III"
    bool yes = false;
    bool help = false;
    bool version = false;
    bool listPorts = false;
    bool history = false;
    std::string importBundle;  // --import: the bundle's path; empty when not given
    bool allowUnsigned = false;
    TOutputFormat format = TOutputFormat::Text;
    // Shorter waits for the tests (not shown by --help): idle limit, pause before the TCP/IP
    // start, pause before SUB, all in milliseconds.
    std::optional<session::SequenceTimings> timings;
};

struct TCommandLine {
    THeadlessOptions options;
    std::string error;  // empty when the command line is good
};

// `args` without the program name.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The refusal of a port named twice (by its COM name, or by paths to one device), or "". Ports
// given by a path count once they are resolved.
std::string PortGivenTwice(const std::vector<TPortChoice>& ports);

// The two executables that take this command line: the desktop program, which runs the command
// line when it is given arguments, and the command-line upgrader, which needs no graphics.
enum class TExecutable { Window, CommandLine };

inline constexpr char kWindowExecutable[] = "tql772-upgrader";
inline constexpr char kCommandLineExecutable[] = "tql772-upgrader-cli";

// The --help text of `program`, which is the executable `which`; it names the other one too.
std::string HelpText(const std::string& program, TExecutable which);
// The end of the --help text: the program's folder and what lies in it.
std::string FolderHelpText(const platform::TProgramFolder& folder);
std::string VersionText();

// The settings of one unit: the line settings the settings file holds (a bench upgrades units
// of one kind, so they all share them), with this port and the command line's device type.
session::SettingsList SettingsForPort(const session::SettingsList& file, int comNumber, int deviceType);

}  // namespace cli
