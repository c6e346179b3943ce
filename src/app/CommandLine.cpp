/*
 * Turns the arguments of a headless run into options or one error text, reduces unit outcomes to
 * an exit status, and builds the help, version and per-unit settings. ParseCommandLine walks the
 * arguments once, hands an option that takes a value to ApplyValue and stops at the first error;
 * required options are checked last. Nothing is printed here: errors come back as text, so a
 * caller must look at the error before it uses the options, which may be half filled.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "session/AppTitle.h"

namespace app {
namespace {

constexpr int kLargestComNumber = 65535;

// Severity, kept apart from the exit codes because their order differs: the help text gives
// declined as 3 and failed as 1, yet a failed unit must win over a declined one.
int Rank(TExitStatus status) {
    switch (status) {
        case kExitUsage:
            return 3;
        case kExitFailed:
            return 2;
        case kExitDeclined:
            return 1;
        default:
            return 0;
    }
}

std::optional<int> Number(std::string_view text, int smallest, int largest) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text must be a number to its last character: "5x" stops early and is refused, and so are a
    // leading blank or plus sign and a value too large for int. A minus sign does parse, so only
    // the range check below turns it away.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < smallest || value > largest) return std::nullopt;
    return value;
}

// "COM5" (any case) -> 5.
std::optional<int> ComNumber(std::string_view name) {
    if (name.size() < 4) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return std::nullopt;
    }
    if (name[3] == '0') return std::nullopt;  // no leading zeros: COM05 is not a name
    return Number(name.substr(3), 1, kLargestComNumber);
}

std::optional<session::SequenceTimings> Timings(std::string_view text) {
    std::array<int, 3> ms{};
    for (std::size_t i = 0; i < ms.size(); ++i) {
        const auto comma = text.find(',');
        const auto value = Number(text.substr(0, comma), 0, 600000);
        // A comma must follow the first two numbers and must not follow the third. "100,200" fails
        // at the second number, where the comma is missing; "1,2,3,4" fails at the third, where
        // one is left.
        if (!value || (comma == std::string_view::npos) != (i + 1 == ms.size())) return std::nullopt;
        ms[i] = *value;
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    session::SequenceTimings timings;
    timings.idleTimeoutMs = static_cast<std::uint32_t>(ms[0]);
    timings.pauseBeforeTcpIpMs = ms[1];
    timings.pauseBeforeSubMs = ms[2];
    return timings;
}

// Applies one option that takes a value; returns an error text or "".
std::string ApplyValue(THeadlessOptions& o, const std::string& name, const std::string& value) {
    if (name == "--port") {
        const auto com = ComNumber(value);
        if (!com) return "malformed port name: " + value + " (expected COM followed by a number)";
        // Compared by number, so "COM5" and "com5" count as the same port. Two sessions on one
        // port would otherwise run side by side.
        if (std::find(o.ports.begin(), o.ports.end(), *com) != o.ports.end()) return "port given twice: " + value;
        o.ports.push_back(*com);
        return {};
    }
    if (name == "--device-type") {
        std::string type = value;
        std::transform(type.begin(), type.end(), type.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (type != "II" && type != "III") return "unknown device type: " + value + " (expected II or III)";
        // Stored as 0 for II and 1 for III, the form SettingsForPort later writes out. Given
        // twice, the last device type wins.
        o.deviceType = type == "II" ? 0 : 1;
        return {};
    }
    // No name check is needed here: ParseCommandLine calls this only for names TakesValue accepts,
    // which leaves --test-timings. A new option with a value needs its own branch above as well as
    // an entry in TakesValue.
    const auto timings = Timings(value);
    if (!timings) return "malformed timings: " + value;
    o.timings = timings;
    return {};
}

bool TakesValue(const std::string& name) {
    return name == "--port" || name == "--device-type" || name == "--test-timings";
}

}  // namespace

TExitStatus WorseStatus(TExitStatus a, TExitStatus b) {
    // On equal rank the first is kept. Folding units that ended declined, failed and up to date
    // gives failed, whatever the order.
    return Rank(a) >= Rank(b) ? a : b;
}

TExitStatus StatusOf(session::TUpgradeOutcome outcome) {
    switch (outcome) {
        case session::TUpgradeOutcome::UpToDate:
        case session::TUpgradeOutcome::Upgraded:
            return kExitUpToDate;
        case session::TUpgradeOutcome::Declined:
            return kExitDeclined;
        // Anything not named above, a stopped upgrade included, counts as failed, so a new outcome
        // cannot pass for success by omission.
        default:
            return kExitFailed;
    }
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine result;
    THeadlessOptions& o = result.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto equals = arg.find('=');
        // Without an equals sign find gives npos and the name is the whole argument. Flags are
        // compared with the whole argument instead, so "--yes=1" falls through to the unknown
        // option error.
        const std::string name = arg.substr(0, equals);
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--yes" || arg == "-y") {
            o.yes = true;
        } else if (TakesValue(name)) {
            if (equals == std::string::npos && i + 1 == args.size()) {
                result.error = name + " needs a value";
                return result;
            }
            // Both "--port=COM5" and "--port COM5" work; the second form steps i past the value.
            // The next argument is taken even if it looks like an option, so "--port --yes"
            // reports a malformed port name.
            const std::string value = equals != std::string::npos ? arg.substr(equals + 1) : args[++i];
            result.error = ApplyValue(o, name, value);
            if (!result.error.empty()) return result;
        } else {
            result.error = "unknown option: " + arg;
            return result;
        }
    }
    // Help and version need neither port nor device type, so they leave before those checks. A bad
    // option anywhere on the line has already returned its error.
    if (o.help || o.version) return result;
    if (o.ports.empty()) {
        result.error = "no port given (--port COM<n>)";
    } else if (o.deviceType < 0) {
        result.error = "no device type given (--device-type II or III)";
    }
    return result;
}

namespace {

std::string OtherExecutable(const std::string& program, TExecutable which) {
    if (which == TExecutable::Window) {
        return "       " + program + "            (no arguments: the desktop program)\n" +
               "The same upgrade on a machine without a desktop: " + kCommandLineExecutable +
               ", which needs no\ngraphics libraries.\n";
    }
    return std::string("The desktop program, a window for each unit, is ") + kWindowExecutable + ".\n";
}

}  // namespace

std::string HelpText(const std::string& program, TExecutable which) {
    // The exit status paragraph repeats the order set in Rank and the codes StatusOf yields;
    // change them together.
    return "usage: " + program + " --port COM<n> [--port COM<m> ...] --device-type II|III [--yes]\n" +
           OtherExecutable(program, which) +
           "Upgrades the modem firmware of TQL-772 units without a window, several side by side.\n"
           "The firmware files and the settings file are those in the program's folder (below);\n"
           "the settings file is only read. With a SHA256SUMS file there, every firmware file\n"
           "must be listed in it and match before the module is touched.\n"
           "\n"
           "  --port COM<n>          a unit to upgrade (repeat for more units)\n"
           "  --device-type II|III   the model: TQL-772 II or TQL-772 III\n"
           "  --yes, -y              upgrade without asking; otherwise a terminal is asked and\n"
           "                         without a terminal the answer is No\n"
           "  --help, -h             this text\n"
           "  --version              the program's version\n"
           "\n"
           "Exit status (the worst over all units wins: 2, then 1, then 3, then 0):\n"
           "  0  every unit is up to date (upgraded now or already)\n"
           "  1  a unit failed (or was stopped with Ctrl-C); its error was shown\n"
           "  2  bad usage: unknown option, malformed or unknown port, no device type\n"
           "  3  the upgrade was declined\n";
}

// Shows the folder actually in use, with the reason it was chosen, since the same program can run
// from a per-user folder or from its own.
std::string FolderHelpText(const platform::TProgramFolder& folder) {
    const std::string which = folder.perUser
                                  ? "the per-user folder of the installed program, $XDG_DATA_HOME/tql772-upgrader\n"
                                    "(by default ~/.local/share/tql772-upgrader)"
                                  : "the folder of the executable, a copy run from its own folder";
    return "\nThe program's folder: the firmware files, SHA256SUMS, the settings file\n" +
           std::string(kWindowExecutable) + ".ini, the port links ports/COM<n> and the upgrade records logs/:\n  " +
           folder.path + "\nThis is " + which + ".\n";
}

std::string VersionText() {
    return std::string("tql772-upgrader ") + session::kProgramVersion + "\n";
}

session::SettingsList SettingsForPort(const session::SettingsList& file, int comNumber, int deviceType) {
    // Works on a copy, so one list read from the file serves every unit. The command line's port
    // and model replace those in the file, and other settings pass through unchanged.
    session::SettingsList settings = file;
    settings.WriteValue("COMPORT", std::to_string(comNumber));
    settings.WriteValue("DEVICETYPE", std::to_string(deviceType));
    return settings;
}

}  // namespace app
