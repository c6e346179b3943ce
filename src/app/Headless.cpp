#include "app/Headless.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/CommandLine.h"
#include "app/Console.h"
#include "app/ConsoleSession.h"
#include "platform/ComNames.h"
#include "platform/ProgramFolder.h"
#include "platform/StandardStreams.h"
#include "session/PortAdvice.h"

namespace app {
namespace {

TExitStatus UsageError(const std::string& program, const std::string& error) {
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
// would fail with "no such file".
std::string UnknownPort(const std::vector<int>& ports) {
    const std::string portsDir = platform::PortLinksFolder();
    for (const int com : ports) {
        if (NamesNothing(com, portsDir)) {
            return "unknown port: COM" + std::to_string(com) + "\n" +
                   session::DescribeOpenFailure(com, portsDir, ENOENT, session::THintFront::Console);
        }
    }
    return {};
}

session::SettingsList SettingsFile() {
    session::SettingsList file;
    // The desktop program's file, which both executables read. A missing or unreadable file leaves
    // the list empty; the sessions' defaults apply.
    file.LoadFromFile(session::SettingsFileName(platform::ProgramFolder().path + "/" + kWindowExecutable));
    return file;
}

// The units of one run and the worst of their statuses.
class TRun {
public:
    TRun(const THeadlessOptions& options, TConsole& console, TConsolePrompt* prompt) {
        session::TSessionPaths paths = session::TSessionPaths::OfProgramFolder();
        if (options.timings) paths.Timings = *options.timings;
        const TConfirmation confirmation = options.yes         ? TConfirmation::Yes
                                           : prompt != nullptr ? TConfirmation::Ask
                                                               : TConfirmation::No;
        const session::SettingsList file = SettingsFile();
        for (const int com : options.ports) {
            sessions_.push_back(std::make_unique<TConsoleSession>(SettingsForPort(file, com, options.deviceType), paths,
                                                                  console, confirmation, prompt,
                                                                  [this](TExitStatus status) { UnitEnded(status); }));
        }
    }

    void Start() {
        for (auto& unit : sessions_) unit->Start();
    }

    void Stop() {
        for (auto& unit : sessions_) unit->Stop();
    }

    // Where each unit's upgrade record is.
    void ListRecords() const {
        for (const auto& unit : sessions_) unit->ShowRecordPath();
    }

private:
    void UnitEnded(TExitStatus status) {
        worst_ = WorseStatus(worst_, status);
        if (++ended_ == sessions_.size()) QCoreApplication::exit(worst_);
    }

    std::vector<std::unique_ptr<TConsoleSession>> sessions_;
    std::size_t ended_ = 0;
    TExitStatus worst_ = kExitUpToDate;
};

}  // namespace

int RunHeadless(int argc, char* argv[], TExecutable which) {
    QCoreApplication application(argc, argv);
    const std::string program = std::filesystem::path(argv[0]).filename().string();
    const TCommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) return UsageError(program, line.error);
    if (line.options.help) {
        std::fputs((HelpText(program, which) + FolderHelpText(platform::ProgramFolder())).c_str(), stdout);
        return kExitUpToDate;
    }
    if (line.options.version) {
        std::fputs(VersionText().c_str(), stdout);
        return kExitUpToDate;
    }
    platform::CreateProgramFolder();
    if (const std::string unknown = UnknownPort(line.options.ports); !unknown.empty()) {
        return UsageError(program, unknown);
    }

    TConsole console(stdout, stderr, platform::IsTerminal(platform::kStandardOutput),
                     [] { return platform::TerminalWidth(platform::kStandardOutput); });
    std::unique_ptr<TConsolePrompt> prompt;
    if (!line.options.yes && platform::IsTerminal(platform::kStandardInput)) {
        prompt = std::make_unique<TConsolePrompt>(console, platform::kStandardInput);
    }
    TRun run(line.options, console, prompt.get());
    // Started from the event loop, so that units ending at once still end the loop.
    QTimer::singleShot(0, &application, [&run] { run.Start(); });
    // Ctrl-C or a termination request ends the units in order instead of leaving them halfway.
    QSocketNotifier stopRequests(platform::WatchStopRequests(), QSocketNotifier::Read);
    QObject::connect(&stopRequests, &QSocketNotifier::activated, &application, [&run, &stopRequests] {
        stopRequests.setEnabled(false);
        run.Stop();
    });
    const int status = QCoreApplication::exec();
    run.ListRecords();
    return status;
}

}  // namespace app
