/*
 * Turns the arguments into options or one error text, and supplies the exit status, help texts and
 * per-unit settings that go with them. ParseCommandLine walks the arguments once, setting flags
 * itself and handing values to ApplyValue; the first error ends the walk. ModeConflict then judges
 * the combination, and only an upgrade has to name a port and a device type. PortGivenTwice
 * compares COM numbers, so a path takes part only after a caller has filled in its number. The
 * functions keep no state between calls and report by return value.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "platform/NetworkPortName.h"
#include "session/AppTitle.h"
#include "session/VersionCheck.h"

namespace cli {
namespace {

// The upper bound ComNumber hands to Number: COM65535 is accepted, COM65536 is malformed.
constexpr int kLargestComNumber = 65535;

// Severity for WorseStatus, needed because the exit codes are not in that order: declined is 3 but
// ranks below failed, which is 1.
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

// The whole text must be one decimal number within the bounds, both inclusive. from_chars skips no
// blanks and takes no plus sign, stops at the first foreign character ("5x" leaves `end` short of
// the text's end) and reports a number too big for int as an error, so each of these gives
// nullopt.
std::optional<int> Number(std::string_view text, int smallest, int largest) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < smallest || value > largest) return std::nullopt;
    return value;
}

// "COM5" (any case) -> 5.
std::optional<int> ComNumber(std::string_view name) {
    // The prefix and at least one digit; this also keeps the reads of name[0] to name[3] inside
    // the text.
    if (name.size() < 4) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return std::nullopt;
    }
    if (name[3] == '0') return std::nullopt;  // no leading zeros: COM05 is not a name
    return Number(name.substr(3), 1, kLargestComNumber);
}

// Exactly three comma-separated numbers from 0 to 600000, in the order idle limit, pause before
// TCP/IP, pause before SUB: "1000,200,50" sets them to 1000, 200 and 50 ms.
std::optional<session::SequenceTimings> Timings(std::string_view text) {
    std::array<int, 3> ms{};
    for (std::size_t i = 0; i < ms.size(); ++i) {
        const auto comma = text.find(',');
        const auto value = Number(text.substr(0, comma), 0, 600000);
        // A comma must be absent at the third number and present before it. "1,2" fails at the
        // second number, which has no comma after it, and "1,2,3,4" at the third, which has one.
        if (!value || (comma == std::string_view::npos) != (i + 1 == ms.size())) return std::nullopt;
        ms[i] = *value;
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    session::SequenceTimings timings;
    // The cast to unsigned loses nothing, as Number has refused negative values.
    timings.idleTimeoutMs = static_cast<std::uint32_t>(ms[0]);
    timings.pauseBeforeTcpIpMs = ms[1];
    timings.pauseBeforeSubMs = ms[2];
    return timings;
}

// A COM name, a network port, or a path (to a device or a link to one), which has a slash.
std::string ApplyPort(THeadlessOptions& o, const std::string& value) {
    // Before the test for a slash: a network name contains "//" and would otherwise be stored as a
    // path even when malformed. A well-formed one goes on to that branch and is kept as a path.
    if (platform::IsNetworkPortName(value) && !platform::ParseNetworkPortName(value)) {
        return "malformed network port: " + value + " (expected rfc2217://HOST:PORT or tcp://HOST:PORT)";
    }
    if (value.find('/') != std::string::npos) {
        // The number 0 marks a path as unresolved. No duplicate check here, since PortGivenTwice
        // passes over zeros.
        o.ports.push_back({0, value, true});
        return {};
    }
    const auto com = ComNumber(value);
    if (!com) return "malformed port name: " + value + " (expected COM followed by a number)";
    // Stored before the check, so that the new port is compared with the earlier ones: COM5
    // followed by com5 yields "port given twice: com5". The options are then left holding both,
    // but the error makes ParseCommandLine stop.
    o.ports.push_back({*com, value, false});
    return PortGivenTwice(o.ports);
}

// Applies one option that takes a value; returns an error text or "".
std::string ApplyValue(THeadlessOptions& o, const std::string& name, const std::string& value) {
    if (name == "--port") return ApplyPort(o, value);
    if (name == "--device-type") {
        std::string type = value;
        // Upper case for the comparison only; the error text quotes the value as it was typed.
        std::transform(type.begin(), type.end(), type.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (type != "II" && type != "III") return "unknown device type: " + value + " (expected II or III)";
        o.deviceType = type == "II" ? 0 : 1;
        return {};
    }
    if (name == "--import") {
        // An empty importBundle means that the option was not given, so an empty value has to be
        // refused here or the import would go unnoticed.
        if (value.empty()) return "--import needs a bundle";
        o.importBundle = value;
        return {};
    }
    // What remains is --test-timings, because TakesValue lets only four names through. A name
    // added there needs its own branch above, or its value is parsed as timings.
    const auto timings = Timings(value);
    if (!timings) return "malformed timings: " + value;
    o.timings = timings;
    return {};
}

TCommandLine& Refused(TCommandLine& line, std::string error) {
    line.error = std::move(error);
    return line;
}

// --list-ports, --history and --import do one thing each, without upgrading; --csv is for the
// history, --allow-unsigned for the import.
std::string ModeConflict(const THeadlessOptions& o) {
    // The import has no flag of its own; a path that is not empty stands for it.
    const bool import = !o.importBundle.empty();
    if ((o.listPorts ? 1 : 0) + (o.history ? 1 : 0) + (import ? 1 : 0) > 1) {
        return "--list-ports, --history and --import exclude each other";
    }
    // A device type of -1 means none was given, so 0 (model II) already counts as a conflict.
    // --json is not tested, as it goes with every mode.
    if ((o.listPorts || o.history || import) && (!o.ports.empty() || o.deviceType >= 0 || o.yes)) {
        return std::string(o.listPorts ? "--list-ports"
                           : o.history ? "--history"
                                       : "--import") +
               " upgrades nothing: no --port, --device-type or --yes";
    }
    if (o.format == TOutputFormat::Csv && !o.history) return "--csv is for --history only";
    if (o.allowUnsigned && !import) return "--allow-unsigned is for --import only";
    return {};
}

// The names must match the branches of ApplyValue. Any other name is either a flag or an unknown
// option.
bool TakesValue(const std::string& name) {
    return name == "--port" || name == "--device-type" || name == "--test-timings" || name == "--import";
}

}  // namespace

std::string PortGivenTwice(const std::vector<TPortChoice>& ports) {
    for (auto it = ports.begin(); it != ports.end(); ++it) {
        // Searches only the entries before `it`, so `first` equals `it` when none of them has the
        // same number. The pair reported is thus the earliest entry and its first repetition.
        const auto first = std::find_if(ports.begin(), it, [&](const TPortChoice& p) { return p.com == it->com; });
        if (it->com == 0 || first == it) continue;
        // Two COM names differ at most in case, so one is enough for the message. With a path
        // involved both spellings are shown: COM5 and /dev/ttyUSB0 resolved to 5 give "COM5 and
        // /dev/ttyUSB0 name one device, COM5".
        if (!first->path && !it->path) return "port given twice: " + it->given;
        return "port given twice: " + first->given + " and " + it->given + " name one device, COM" +
               std::to_string(it->com);
    }
    return {};
}

TExitStatus WorseStatus(TExitStatus a, TExitStatus b) {
    // Compares ranks rather than values: declined (3) against failed (1) gives failed. The four
    // statuses have distinct ranks, so a tie means both are the same.
    return Rank(a) >= Rank(b) ? a : b;
}

// Outcomes that share a machine word share their kind, and so their status: a script reads either.
TExitStatus StatusOf(session::TUpgradeOutcome outcome) {
    switch (session::OutcomeKind(outcome)) {
        case session::TOutcomeKind::Pass:
            return kExitUpToDate;
        case session::TOutcomeKind::Neutral:
            return kExitDeclined;
        case session::TOutcomeKind::Fail:
            // Leaves the switch for the common return, so a kind outside the three cases would
            // count as failed too.
            break;
    }
    return kExitFailed;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine result;
    THeadlessOptions& o = result.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto equals = arg.find('=');
        // Without an equals sign `equals` is npos and the name is the whole argument. Flags are
        // compared with `arg`, not `name`, so "--yes=1" is an unknown option.
        const std::string name = arg.substr(0, equals);
        if (arg == "--help" || arg == "-h") {
            // The walk goes on, so a bad option after --help is still refused.
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--yes" || arg == "-y") {
            o.yes = true;
        } else if (arg == "--list-ports") {
            o.listPorts = true;
        } else if (arg == "--history") {
            o.history = true;
        } else if (arg == "--allow-unsigned") {
            o.allowUnsigned = true;
        } else if (arg == "--json" || arg == "--csv") {
            if (o.format != TOutputFormat::Text) return Refused(result, "--json and --csv exclude each other");
            o.format = arg == "--json" ? TOutputFormat::Json : TOutputFormat::Csv;
        } else if (TakesValue(name)) {
            if (equals == std::string::npos && i + 1 == args.size()) {
                result.error = name + " needs a value";
                return result;
            }
            // Either "--port=COM5", split at the first equals sign so that the value may contain
            // more of them, or the next argument, which ++i consumes. That argument is taken even
            // if it looks like an option: "--port --yes" tries "--yes" as a port name.
            const std::string value = equals != std::string::npos ? arg.substr(equals + 1) : args[++i];
            result.error = ApplyValue(o, name, value);
            if (!result.error.empty()) return result;
        } else {
            result.error = "unknown option: " + arg;
            return result;
        }
    }
    // Help and version win over mode conflicts and a missing port or device type.
    if (o.help || o.version) return result;
    result.error = ModeConflict(o);
    // The three modes that upgrade nothing are complete without a port and a device type.
    if (!result.error.empty() || o.listPorts || o.history || !o.importBundle.empty()) return result;
    if (o.ports.empty()) {
        result.error = "no port given (--port COM<n>)";
    } else if (o.deviceType < 0) {
        result.error = "no device type given (--device-type II or III)";
    }
    return result;
}

namespace {

// For the desktop program the text begins with one more usage line, indented to match, so HelpText
// has to place it directly after its own usage lines.
std::string OtherExecutable(const std::string& program, TExecutable which) {
    if (which == TExecutable::Window) {
        return "       " + program + "            (no arguments: the desktop program)\n" +
               "The same upgrade on a machine without a desktop: " + kCommandLineExecutable +
               ", which needs no\ngraphics libraries.\n";
    }
    return std::string("The desktop program, a window for each unit, is ") + kWindowExecutable + ".\n";
}

// The names the upgrade looks for, from the constants the sequence opens them by.
std::string FirmwareFilesHelp() {
    const std::string downloader = session::kDownloaderFile, plugin = session::kPluginFile;
    const std::string firmware = session::FirmwareFileName("<hw>");
    // The longest name plus two blanks. Every name given to `row` is one of these three or empty;
    // a longer one would make the unsigned subtraction in `row` wrap around.
    const std::size_t width = std::max({downloader.size(), firmware.size(), plugin.size()}) + 2;
    const auto row = [width](const std::string& name, const std::string& text) {
        return "  " + name + std::string(width - name.size(), ' ') + text + "\n";
    };
    return "\nThe firmware files, by these names (case-sensitive):\n" + row(downloader, "the downloader") +
           row(firmware, "the firmware image for the module's hardware version <hw>,") +
           row("", "such as " + session::FirmwareFileName("24")) + row(plugin, "the plug-in");
}

}  // namespace

// The exit status paragraph repeats the order that Rank defines, and the option list repeats what
// ParseCommandLine accepts, except --test-timings; a change to either belongs here as well.
std::string HelpText(const std::string& program, TExecutable which) {
    return "usage: " + program + " --port COM<n> [--port COM<m> ...] --device-type II|III [--yes] [--json]\n" +
           "       " + program + " --list-ports [--json]\n" + "       " + program + " --history [--json|--csv]\n" +
           "       " + program + " --import BUNDLE [--allow-unsigned] [--json]\n" + OtherExecutable(program, which) +
           "Upgrades the modem firmware of TQL-772 units without a window, several side by side.\n"
           "The firmware files and the settings file are those in the program's folder (below);\n"
           "the settings file is only read. With a SHA256SUMS file there, every firmware file\n"
           "must be listed in it and match before the module is touched; so must the MANIFEST\n"
           "an imported bundle left. Once keys/ holds a keyring (*.gpg), the MANIFEST or the\n"
           "SHA256SUMS must also be signed (MANIFEST.sig, SHA256SUMS.sig) by one of its keys.\n" +
           FirmwareFilesHelp() +
           "\n"
           "  --port COM<n>          a unit to upgrade (repeat for more units)\n"
           "  --port PATH            the same by its device or a link to it, such as\n"
           "                         /dev/ttyUSB0 or /dev/serial/by-id/usb-...\n"
           "  --port rfc2217://HOST:PORT\n"
           "                         a unit behind a serial server such as ser2net, over RFC\n"
           "                         2217: the settings file's line settings reach its port\n"
           "  --port tcp://HOST:PORT the same over raw TCP: the line settings are the server's\n"
           "                         (HOST: a name, an IPv4 address or [an IPv6 address])\n"
           "  --device-type II|III   the model: TQL-772 II or TQL-772 III\n"
           "  --yes, -y              upgrade without asking; otherwise a terminal is asked and\n"
           "                         without a terminal the answer is No\n"
           "  --json                 JSON Lines on standard output, one object per event, and no\n"
           "                         prompt: without --yes the upgrade is declined\n"
           "  --list-ports           the ports there are, with their devices, USB adapters,\n"
           "                         whether you may open them and the programs holding them\n"
           "  --history              one row per upgrade record in the logs folder, oldest first\n"
           "  --csv                  the history as comma-separated values\n"
           "  --import BUNDLE        verify a firmware bundle (its manifest signed by a key in\n"
           "                         keys/ of the program's folder or /etc/tql772-upgrader/keys/)\n"
           "                         and put its files into the program's folder\n"
           "  --allow-unsigned       with --import: take a bundle that is unsigned or whose\n"
           "                         signature cannot be checked; it is recorded as unsigned\n"
           "  --help, -h             this text\n"
           "  --version              the program's version\n"
           "\n"
           "Exit status (the worst over all units wins: 2, then 1, then 3, then 0):\n"
           "  0  every unit is up to date (upgraded now or already)\n"
           "  1  a unit failed (or was stopped with Ctrl-C); its error was shown\n"
           "  2  bad usage: unknown option, malformed or unknown port, no device type\n"
           "  3  the upgrade was declined\n";
}

// Kept apart from HelpText because it depends on the folder found at run time: `perUser` chooses
// the explanation, and the actual path is printed with it.
std::string FolderHelpText(const platform::TProgramFolder& folder) {
    const std::string which = folder.perUser
                                  ? "the per-user folder of the installed program, $XDG_DATA_HOME/tql772-upgrader\n"
                                    "(by default ~/.local/share/tql772-upgrader)"
                                  : "the folder of the executable, a copy run from its own folder";
    return "\nThe program's folder: the firmware files, SHA256SUMS, the settings file\n" +
           std::string(kWindowExecutable) + ".ini, the port links ports/COM<n> and the upgrade records logs/:\n  " +
           folder.path + "\nThis is " + which +
           ".\nA port link may name a port on a serial server: ln -s rfc2217://HOST:PORT ports/COM<n>\n";
}

std::string VersionText() {
    return std::string("tql772-upgrader ") + session::kProgramVersion + "\n";
}

// Works on a copy, so the list read from the file can serve the next unit. Both numbers are
// written as given: a path needs its COM number resolved first, or COMPORT becomes 0, and the
// device type is 0 or 1 as ApplyValue sets it.
session::SettingsList SettingsForPort(const session::SettingsList& file, int comNumber, int deviceType) {
    session::SettingsList settings = file;
    settings.WriteValue("COMPORT", std::to_string(comNumber));
    settings.WriteValue("DEVICETYPE", std::to_string(deviceType));
    return settings;
}

}  // namespace cli
