// tql772-sim: a TQL-772 with its modem module on a pseudo-terminal, for running and testing the
// upgrader without hardware. See --help.

#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "Module.h"
#include "Options.h"
#include "Pty.h"
#include "Runner.h"
#include "SampleFiles.h"
#include "UpgradeCheck.h"

namespace {

using namespace tqlsim;

// Also returned for any exception that reaches main, which keeps 1 for a run that finished with a
// bad outcome.
constexpr int kExitUsage = 2;

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string UpgradeVerdict(const Options& options, const Module& module,
                           const std::vector<std::vector<std::uint8_t>>& expected) {
    // Without expected files UpgradeComplete returns false, so this case is told apart first and
    // does not fail the run.
    if (options.expectUpgrade.empty()) return "unchecked";
    return UpgradeComplete(module.uploads(), module.uploadsBeforeLastSub(), expected) ? "complete" : "incomplete";
}

// The expected files are read before the pseudo-terminal and link exist, so an unreadable one ends
// the run before a port appears. Locals are destroyed in reverse: the link goes first, then the
// pseudo-terminal, and the signal handling last, so a stop signal cannot cut the clean-up short.
int Run(const Options& options) {
    std::vector<std::vector<std::uint8_t>> expected;
    for (const auto& path : options.expectUpgrade) expected.push_back(ReadWholeFile(path));
    std::filesystem::create_directories(options.outDir);

    std::signal(SIGPIPE, SIG_IGN);  // a reader that went away shows as a failed write instead
    const StopSignals signals;
    PseudoTerminal pty;
    const PortLink link(options.portsDir, options.comNumber, pty.slavePath());
    Outbox out;
    Module module(options.module, out);
    Runner runner(module, out, pty, signals, {options.baud, options.exitAfterSub, options.outDir}, std::cout);

    // Printed and flushed once the link is in place, so a script that waits for this line can open
    // the port straight away.
    std::cout << "READY COM" << options.comNumber << ' ' << pty.slavePath() << std::endl;
    // The stop reason is not used: the summary and exit code come from the module's state,
    // whatever ended the loop.
    runner.Run();

    const std::string verdict = UpgradeVerdict(options, module, expected);
    std::cout << "SUMMARY mode=" << ModeName(module.mode()) << " commands=" << module.commands()
              << " uploads=" << module.uploads().size() << " failed-uploads=" << module.failedUploads()
              << " subs=" << module.subs() << " release=" << module.release()
              << " plugin=" << (module.plugin() ? "yes" : "no") << " upgrade=" << verdict << std::endl;
    // An "unchecked" verdict gives 0 unless an upload could not be stored.
    return verdict == "incomplete" || runner.storeFailed() ? 1 : 0;
}

// Says what it made and what it kept, so that nobody mistakes a kept real file for a sample.
int MakeSampleFiles(const Options& options) {
    // The list arrives only after every file and the sums are written; a failure throws first and
    // none of these lines is printed.
    for (const WrittenSample& file : WriteSampleFiles(options.sampleFilesDir, options.module.suffix)) {
        std::cout << (file.made ? "made " : "kept ") << file.path.string() << " (" << file.size << " bytes)\n";
    }
    std::cout << "wrote " << (options.sampleFilesDir / "SHA256SUMS").string() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The views point into argv, which lasts as long as the program.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedOptions parsed = ParseOptions(args);
    // Looked at before the options, so help and version are answered even when no usable options
    // were parsed.
    if (parsed.help || parsed.version) {
        std::cout << (parsed.help ? kUsage : kVersionText);
        return 0;
    }
    if (!parsed.options) {
        std::cerr << "tql772-sim: " << parsed.error << "\n" << kUsage;
        return kExitUsage;
    }
    try {
        // A sample folder makes this a run that only writes files: no pseudo-terminal or port link
        // is created.
        return parsed.options->sampleFilesDir.empty() ? Run(*parsed.options) : MakeSampleFiles(*parsed.options);
    } catch (const std::exception& error) {
        std::cerr << "tql772-sim: " << error.what() << "\n";
        return kExitUsage;
    }
}
