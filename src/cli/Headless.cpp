#include "cli/Headless.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/ConsoleSession.h"
#include "cli/HistoryReport.h"
#include "cli/ImportCommand.h"
#include "cli/JsonOutput.h"
#include "cli/PortListing.h"
#include "cli/TextOutput.h"
#include "platform/ComNames.h"
#include "platform/NetworkPortName.h"
#include "platform/ProgramFolder.h"
#include "platform/StandardStreams.h"
#include "platform/TerminationRequests.h"
#include "session/PortAdvice.h"

namespace cli {
namespace {

// With --json the refusal is an object of the stream too, followed by the exit status.
TExitStatus UsageError(const std::string& program, const std::string& error, bool json) {
    if (json) {
        TJsonLines lines(stdout);
        lines.Event({}, "error", {{"code", "usage"}, {"text", QString::fromStdString(error)}});
        lines.Event({}, "exit", {{"status", kExitUsage}});
        return kExitUsage;
    }
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), error.c_str(), program.c_str());
    return kExitUsage;
}

// A COM name with neither a port link nor a kernel device is a mistake on the command line. A
// port link names its adapter even while it is unplugged: that unit fails to open like any other,
// with the hint that says so.
bool NamesNothing(int com, const std::string& portsDir) {
    if (platform::FindPortLink(com, portsDir)) return false;
    const auto device = platform::KernelDeviceForComNumber(com);
    std::error_code ec;
    return !device || !std::filesystem::exists(*device, ec);
}

// The refusal names the ports there are, as the session window's hint does; opening such a name
// would fail with "no such file". A port given by its path or network name was checked when it
// got its COM number.
std::string UnknownPort(const std::vector<TPortChoice>& ports, const std::string& portsDir) {
    for (const TPortChoice& port : ports) {
        if (!port.path && NamesNothing(port.com, portsDir)) {
            return "unknown port: COM" + std::to_string(port.com) + "\n" +
                   session::DescribeOpenFailure(port.com, portsDir, ENOENT, session::THintFront::Console);
        }
    }
    return {};
}

// A port on a serial server has the COM number of its port link; without one it gets the next
// number from kFirstUnlinkedNetworkCom on, the same for the same name given twice (which is then
// refused as given twice).
constexpr int kFirstUnlinkedNetworkCom = 1001;

int NetworkComNumber(const TPortChoice& port, const std::vector<TPortChoice>& ports, const std::string& portsDir) {
    if (const auto linked = platform::LinkedNetworkComNumber(port.given, portsDir)) return *linked;
    int next = kFirstUnlinkedNetworkCom;
    for (const TPortChoice& other : ports) {
        if (&other == &port) break;
        if (other.given == port.given) return other.com;
        if (other.com >= next) next = other.com + 1;
    }
    return next;
}

// Gives each port named by a path its COM number by the rules that name ports, or says why not.
std::string ResolvePaths(std::vector<TPortChoice>& ports, const std::string& portsDir) {
    using Kind = platform::PathComNumber::Kind;
    for (TPortChoice& port : ports) {
        if (!port.path) continue;
        if (platform::IsNetworkPortName(port.given)) {
            port.com = NetworkComNumber(port, ports, portsDir);
            continue;
        }
        const platform::PathComNumber named = platform::ComNumberForPath(port.given, portsDir);
        if (named.kind == Kind::NoSerialDevice && named.device.empty()) {
            return port.given +
                   " does not exist: the adapter may be unplugged (--list-ports shows the ports there are)";
        }
        if (named.kind == Kind::NoSerialDevice) return "not a serial device: " + port.given;
        if (named.kind == Kind::NoComNumber) {
            return "no COM number for " + port.given + " (" + named.device +
                   "): give it one with a port link COM<n> in " + portsDir;
        }
        port.com = named.comNumber;
    }
    return PortGivenTwice(ports);
}

session::SettingsList SettingsFile() {
    session::SettingsList file;
    // The desktop program's file, which both executables read. A missing or unreadable file leaves
    // the list empty; the sessions' defaults apply.
    file.LoadFromFile(session::SettingsFileName(platform::ProgramFolder().path + "/" + kWindowExecutable));
    return file;
}

// How the confirmation is answered when nobody is asked.
TConfirmationRule ConfirmationRule(const THeadlessOptions& options, const TConsolePrompt* prompt) {
    if (options.yes) return {TConfirmation::Yes, "--yes"};
    if (options.format == TOutputFormat::Json) return {TConfirmation::No, "no prompt with --json"};
    if (prompt != nullptr) return {TConfirmation::Ask, {}};
    return {TConfirmation::No, "no terminal to ask"};
}

// The units of one run and the worst of their statuses.
class TRun {
public:
    TRun(const THeadlessOptions& options, const session::TSessionPaths& paths, TUnitOutput& output,
         TConsolePrompt* prompt)
        : output_(output), results_(options.ports.size()) {
        const session::SettingsList file = SettingsFile();
        for (std::size_t i = 0; i < options.ports.size(); ++i) {
            const TPortChoice& port = options.ports[i];
            sessions_.push_back(std::make_unique<TConsoleSession>(
                SettingsForPort(file, port.com, options.deviceType), port.path ? port.given : std::string(), paths,
                output, ConfirmationRule(options, prompt), prompt,
                [this, i](const TUnitResult& result) { UnitEnded(i, result); }));
        }
    }

    void Start() {
        for (auto& unit : sessions_) unit->Start();
    }

    // The first request stops every unit; a later one has those still being returned say so.
    void StopRequested(int requests) {
        if (requests == 0) return;
        if (!std::exchange(stopping_, true)) {
            for (auto& unit : sessions_) unit->Stop();
            if (--requests == 0) return;
        }
        for (auto& unit : sessions_) unit->StopRequestedAgain();
    }

    // Whether a unit must not be suspended now; each such unit says why.
    bool RefuseSuspension() {
        bool refused = false;
        for (auto& unit : sessions_) refused = unit->RefuseSuspension() || refused;
        return refused;
    }

    // Every unit's result in the order the ports were given.
    void Report(int status) const { output_.RunEnded(results_, static_cast<TExitStatus>(status)); }

private:
    void UnitEnded(std::size_t index, const TUnitResult& result) {
        results_[index] = result;
        worst_ = WorseStatus(worst_, StatusOf(result.outcome));
        if (++ended_ == sessions_.size()) QCoreApplication::exit(worst_);
    }

    TUnitOutput& output_;
    std::vector<std::unique_ptr<TConsoleSession>> sessions_;
    std::vector<TUnitResult> results_;
    std::size_t ended_ = 0;
    TExitStatus worst_ = kExitUpToDate;
    bool stopping_ = false;
};

int Upgrade(const THeadlessOptions& options, const session::TSessionPaths& paths, TUnitOutput& output,
            TConsole& console) {
    // A reader that went away costs the run its output on that stream, never its units.
    platform::IgnoreBrokenPipe();
    std::unique_ptr<TConsolePrompt> prompt;
    if (!options.yes && options.format == TOutputFormat::Text && platform::IsTerminal(platform::kStandardInput)) {
        prompt = std::make_unique<TConsolePrompt>(console, platform::kStandardInput);
    }
    TRun run(options, paths, output, prompt.get());
    // Started from the event loop, so that units ending at once still end the loop.
    QTimer::singleShot(0, QCoreApplication::instance(), [&run] { run.Start(); });
    // Ctrl-C, a termination request, a terminal that hung up or Ctrl-\ end the units in order
    // instead of leaving them halfway, however often they come; the run ends when the last unit
    // is back in its own mode.
    const int stopWatch = platform::WatchTerminationRequests();
    QSocketNotifier stopRequests(stopWatch, QSocketNotifier::Read);
    QObject::connect(&stopRequests, &QSocketNotifier::activated, QCoreApplication::instance(),
                     [&run, stopWatch] { run.StopRequested(platform::TakeRequests(stopWatch)); });
    // Ctrl-Z would hold an upload until the receiver gives up, its module without firmware.
    const int suspendWatch = platform::WatchSuspendRequests();
    QSocketNotifier suspendRequests(suspendWatch, QSocketNotifier::Read);
    QObject::connect(&suspendRequests, &QSocketNotifier::activated, QCoreApplication::instance(), [&run, suspendWatch] {
        if (platform::TakeRequests(suspendWatch) > 0 && !run.RefuseSuspension()) platform::SuspendNow();
    });
    const int status = QCoreApplication::exec();
    run.Report(status);
    return status;
}

int ListPortsNow(TOutputFormat format) {
    const auto ports = ListPorts([](auto& names, auto* details) { discovery::ListComPorts(names, details); });
    const std::string text =
        format == TOutputFormat::Json ? PortListingJson(ports, QDateTime::currentDateTime()) : PortListingText(ports);
    std::fputs(text.c_str(), stdout);
    return kExitUpToDate;
}

int HistoryNow(TOutputFormat format, const session::TSessionPaths& paths) {
    const auto history = session::ReadHistory(paths.LogsDir());
    const std::string text = format == TOutputFormat::Json  ? HistoryJson(history)
                             : format == TOutputFormat::Csv ? HistoryCsv(history)
                                                            : HistoryText(history);
    std::fputs(text.c_str(), stdout);
    return kExitUpToDate;
}

}  // namespace

int RunHeadless(int argc, char* argv[], TExecutable which) {
    QCoreApplication application(argc, argv);
    const std::string program = std::filesystem::path(argv[0]).filename().string();
    const std::vector<std::string> args(argv + 1, argv + argc);
    TCommandLine line = ParseCommandLine(args);
    const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    if (!line.error.empty()) return UsageError(program, line.error, json);
    THeadlessOptions& options = line.options;
    if (options.help) {
        std::fputs((HelpText(program, which) + FolderHelpText(platform::ProgramFolder())).c_str(), stdout);
        return kExitUpToDate;
    }
    if (options.version) {
        std::fputs(VersionText().c_str(), stdout);
        return kExitUpToDate;
    }
    platform::CreateProgramFolder();
    session::TSessionPaths paths = session::TSessionPaths::OfProgramFolder();
    if (options.timings) paths.Timings = *options.timings;
    if (options.listPorts) return ListPortsNow(options.format);
    if (options.history) return HistoryNow(options.format, paths);
    if (!options.importBundle.empty()) {
        return ImportNow(options.importBundle, paths.ExeDir, options.allowUnsigned, json);
    }

    const std::string portsDir = platform::PortLinksFolder();
    std::string refusal = ResolvePaths(options.ports, portsDir);
    if (refusal.empty()) refusal = UnknownPort(options.ports, portsDir);
    if (!refusal.empty()) return UsageError(program, refusal, json);

    TConsole console(stdout, stderr, !json && platform::IsTerminal(platform::kStandardOutput),
                     [] { return platform::TerminalWidth(platform::kStandardOutput); });
    if (json) {
        TJsonLines lines(stdout);
        TJsonOutput output(lines);
        return Upgrade(options, paths, output, console);
    }
    TTextOutput output(console);
    return Upgrade(options, paths, output, console);
}

}  // namespace cli
