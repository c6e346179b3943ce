// The command-line upgrader, run as a child process against simulated devices: its exit status,
// what it prints, and what reached each device. The desktop program given arguments runs the
// same code; one test checks that it still does.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "SimulatedFiles.h"
#include "peers/ChildProcess.h"
#include "peers/TempDir.h"
#include "support/FirmwareBundles.h"
#include "support/PortTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kFirmware = "R7.46.0_Q24.dwl";
constexpr const char* kCongratulations = "Congratulations your MODEM firmware and plugin is up to date!";

struct Result {
    int status = -1;
    std::string out, err;
};

std::string Sha256Hex(const std::string& data) {
    return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Sha256).toHex().toStdString();
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        fs::create_directories(Path("ports"));
        Install(TQL772_UPGRADER, program);
        files = {{"dwl.dwl", e2e::RandomBytes(20 * 1024, 1)},
                 {kFirmware, e2e::RandomBytes(60 * 1024 + 17, 2)},
                 {"ads_WIPSoft_256KB.wpb.dwl", e2e::RandomBytes(40 * 1024 + 3, 3)}};
        for (const auto& [name, data] : files) std::ofstream(Path(name), std::ios::binary) << data;
    }

    std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }

    // The program reads its files beside itself: a link to the built one in a folder of its own.
    void Install(const std::string& built, const std::string& name) {
        std::error_code ec;
        fs::create_hard_link(built, Path(name), ec);
        if (ec) fs::copy_file(built, Path(name));
    }

    peers::ChildProcess& StartDevice(int com, std::vector<std::string> faults = {}) {
        fs::create_directories(Path("out" + std::to_string(com)));
        std::vector<std::string> args{TQL772_SIM,
                                      "--ports-dir",
                                      Path("ports"),
                                      "--com",
                                      std::to_string(com),
                                      "--out-dir",
                                      Path("out" + std::to_string(com)),
                                      "--c-interval-ms",
                                      "50",
                                      "--line-quiet-ms",
                                      "1000"};
        args.insert(args.end(), faults.begin(), faults.end());
        sims[com] = std::make_unique<peers::ChildProcess>(args);
        EXPECT_FALSE(sims[com]->WaitFor("READY").empty());
        return *sims[com];
    }

    // Runs the program with its input from `input` (a terminal to ask) or else from /dev/null, so
    // that it has no terminal to ask.
    Result Run(std::vector<std::string> args, const std::string& input = "/dev/null") {
        return Finish(Launch(std::move(args), input));
    }
    pid_t Launch(std::vector<std::string> args, const std::string& input = "/dev/null") {
        return SpawnProgram(std::move(args), input, -1, false);
    }
    // Its standard output on a pipe that the test reads and may close, as `... | tee log` when tee
    // ends; standard error into the same pipe with `errorsToo` (`2>&1 |`), else to its file.
    pid_t LaunchPiped(std::vector<std::string> args, bool errorsToo) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
        const pid_t pid = SpawnProgram(std::move(args), "/dev/null", ends[1], errorsToo);
        ::close(ends[1]);
        piped = ends[0];
        return pid;
    }
    // In a process group of its own, as a shell starts a job, so that Ctrl-Z may stop it.
    pid_t SpawnProgram(std::vector<std::string> args, const std::string& input, int outputPipe, bool errorsToo) {
        args.insert(args.begin(), Path(program));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDWR | O_NOCTTY, 0);
        const std::string out = Path("stdout.txt"), err = Path("stderr.txt");
        if (outputPipe >= 0) {
            posix_spawn_file_actions_adddup2(&actions, outputPipe, STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        if (errorsToo) {
            posix_spawn_file_actions_adddup2(&actions, outputPipe, STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const pid_t pid = peers::Spawn(args, &actions, &attributes);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    Result Finish(pid_t pid) {
        Result result;
        result.status = pid > 0 ? peers::WaitExit(pid, std::chrono::seconds(60)) : -1;
        result.out = peers::ReadFile<std::string>(Path("stdout.txt"));
        result.err = peers::ReadFile<std::string>(Path("stderr.txt"));
        if (piped >= 0) {
            ReadPipedUntil([](const std::string&) { return false; }, std::chrono::seconds(5));
            result.out = pipedOutput;
            ClosePiped();
        }
        return result;
    }
    // Reads the pipe until what came so far satisfies `enough`; false when the pipe ended or the
    // limit passed first.
    bool ReadPipedUntil(const std::function<bool(const std::string&)>& enough,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto giveUp = Clock::now() + limit;
        while (!enough(pipedOutput)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
            pollfd fd{piped, POLLIN, 0};
            char chunk[512];
            ssize_t got = 0;
            if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0 ||
                (got = ::read(piped, chunk, sizeof chunk)) <= 0) {
                return false;
            }
            pipedOutput.append(chunk, static_cast<std::size_t>(got));
        }
        return true;
    }
    void ClosePiped() { ::close(std::exchange(piped, -1)); }
    void TearDown() override {
        if (piped >= 0) ClosePiped();
    }
    // A unit on COM5 that declined (no terminal to ask) and is in a 600 s pause before SUB; -1 when
    // it did not get there. State 15 shows its status and starts its pause in one step.
    pid_t LaunchIntoThePauseBeforeSub(std::vector<std::string> extra = {}) {
        timings = "3000,20,600000";
        StartDevice(5);
        const pid_t pid = Launch(UpgradeArguments({5}, std::move(extra)));
        const bool paused = testsupport::PollUntil(
            [this] {
                return peers::ReadFile<std::string>(Path("stdout.txt")).find("Returning to TQL-772 mode") !=
                       std::string::npos;
            },
            std::chrono::seconds(20));
        if (paused) return pid;
        ::kill(pid, SIGKILL);
        Finish(pid);
        return -1;
    }
    Result Upgrade(const std::vector<int>& coms, std::vector<std::string> extra = {"--yes"},
                   const std::string& input = "/dev/null") {
        return Run(UpgradeArguments(coms, std::move(extra)), input);
    }
    std::vector<std::string> UpgradeArguments(const std::vector<int>& coms, std::vector<std::string> extra) const {
        std::vector<std::string> args{"--device-type", "III", "--test-timings", timings};
        for (const int com : coms) args.insert(args.end(), {"--port", "COM" + std::to_string(com)});
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    bool EveryFileDelivered(int com) const {
        const std::string out = Path("out" + std::to_string(com)) + "/upload-";
        return e2e::DeliveredUnchanged(peers::ReadFile<std::string>(out + "1.bin"), files.at("dwl.dwl")) &&
               e2e::DeliveredUnchanged(peers::ReadFile<std::string>(out + "2.bin"), files.at(kFirmware)) &&
               e2e::DeliveredUnchanged(peers::ReadFile<std::string>(out + "3.bin"),
                                       files.at("ads_WIPSoft_256KB.wpb.dwl"));
    }
    std::string DeviceReport(int com) { return sims.at(com)->Output(); }
    // The upgrade record of the unit on COM<com>, the one in logs/ named after it.
    std::string RecordOf(int com) const {
        const std::string suffix = "-COM" + std::to_string(com) + ".log";
        for (const auto& entry : fs::directory_iterator(Path("logs"))) {
            const std::string name = entry.path().filename().string();
            if (name.size() > suffix.size() && name.ends_with(suffix))
                return peers::ReadFile<std::string>(entry.path());
        }
        return {};
    }
    // The outcome --history --json gives the session on COM<com>, the only one there.
    std::string HistoryOutcome(int com) {
        std::istringstream rows(Run({"--history", "--json"}).out);
        for (std::string line; std::getline(rows, line);) {
            const QJsonObject row = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (row["port"].toString().toStdString() == "COM" + std::to_string(com)) {
                return row["outcome"].toString().toStdString();
            }
        }
        return "no row";
    }

    // A bundle of the files for `hardware`, signed by the vendor's key of `keys` (none: unsigned).
    std::string Bundle(const testsupport::SigningKeys* keys, const std::string& hardware) const {
        std::map<std::string, std::vector<std::uint8_t>> bytes;
        for (const auto& [name, data] : files) bytes[name] = testsupport::Bytes(data);
        const std::string manifest = testsupport::ManifestFor(bytes, hardware);
        std::vector<testsupport::TarEntry> entries{{"MANIFEST", testsupport::Bytes(manifest)}};
        for (const auto& [name, data] : bytes) entries.push_back({name, data});
        if (keys != nullptr) {
            std::ofstream(Path("bundle-manifest"), std::ios::binary) << manifest;
            EXPECT_TRUE(keys->Sign(testsupport::SigningKeys::kVendor, Path("bundle-manifest"), Path("bundle.sig")));
            entries.push_back({"MANIFEST.sig", peers::ReadFile(Path("bundle.sig"))});
        }
        const auto archive = testsupport::MakeTar(entries, true);
        std::ofstream(Path("fw.tql772fw"), std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
        return Path("fw.tql772fw");
    }

    void WriteChecksums(const std::string& firmwareDigest) {
        std::ofstream(Path("SHA256SUMS"))
            << Sha256Hex(files.at("dwl.dwl")) << "  dwl.dwl\n"
            << firmwareDigest << " *" << kFirmware << "\n"
            << Sha256Hex(files.at("ads_WIPSoft_256KB.wpb.dwl")) << "  ads_WIPSoft_256KB.wpb.dwl\n";
    }

    QTemporaryDir dir{QString::fromStdString(TQL_TEST_TMP "/headless-XXXXXX")};
    std::map<std::string, std::string> files;
    std::map<int, std::unique_ptr<peers::ChildProcess>> sims;
    std::string timings = "3000,20,60";  // idle limit, pause before TCP/IP, pause before SUB (ms)
    std::string program = "tql772-upgrader-cli";
    int piped = -1;           // the read end of the program's output pipe, while open
    std::string pipedOutput;  // what came through it
};

// A second progress line of each unit's downloader: every upload is under way.
std::function<bool(const std::string&)> UploadsUnderWay(std::vector<int> coms) {
    return [coms](const std::string& out) {
        return std::all_of(coms.begin(), coms.end(), [&](int com) {
            const std::string line = "COM" + std::to_string(com) + ": dwl.dwl ";
            const auto first = out.find(line);
            return first != std::string::npos && out.find(line, first + 1) != std::string::npos;
        });
    };
}

// The process's state as /proc shows it: 'T' while it is stopped.
char ProcessState(pid_t pid) {
    const std::string stat = peers::ReadFile<std::string>("/proc/" + std::to_string(pid) + "/stat");
    const auto nameEnd = stat.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= stat.size() ? '?' : stat[nameEnd + 2];
}

// Every line of standard output is one JSON object with time, port and type, the last one the
// exit status; nothing goes to standard error.
std::vector<QJsonObject> JsonEvents(const Result& run) {
    std::vector<QJsonObject> events;
    EXPECT_EQ(run.err, "");
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        const QJsonObject event = document.object();
        EXPECT_TRUE(event["time"].isString() && event["type"].isString()) << line;
        EXPECT_TRUE(event["port"].isString() || event["port"].isNull()) << line;
        events.push_back(event);
    }
    EXPECT_FALSE(events.empty());
    if (!events.empty()) {
        EXPECT_EQ(events.back()["type"].toString(), "exit");
        EXPECT_EQ(events.back()["status"].toInt(), run.status);
    }
    return events;
}

std::vector<QJsonObject> OfType(const std::vector<QJsonObject>& events, const char* type) {
    std::vector<QJsonObject> found;
    std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                 [&](const QJsonObject& e) { return e["type"].toString() == type; });
    return found;
}

struct JsonCase {
    const char* name;
    std::vector<std::string> faults;
    std::vector<std::string> extra;
    int status;
    const char* outcome;
    std::size_t uploads;
};

void PrintTo(const JsonCase& c, std::ostream* os) {
    *os << c.name;
}

class HeadlessJson : public Headless, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(HeadlessJson, EveryLineIsAnEvent) {
    const JsonCase& c = GetParam();
    timings = "500,20,60";
    StartDevice(5, c.faults);
    const Result run = Upgrade({5}, c.extra);
    EXPECT_EQ(run.status, c.status) << run.out;
    const auto events = JsonEvents(run);
    const auto outcome = OfType(events, "outcome");
    ASSERT_EQ(outcome.size(), 1u) << run.out;
    EXPECT_EQ(outcome[0]["port"].toString(), "COM5");
    EXPECT_EQ(outcome[0]["outcome"].toString(), c.outcome);
    EXPECT_TRUE(outcome[0]["record"].toString().endsWith("-COM5.log")) << run.out;
    EXPECT_EQ(OfType(events, "upload-ended").size(), c.uploads);
    EXPECT_FALSE(OfType(events, "status").empty());
    // The history, read from the record, gives the run's own word.
    EXPECT_EQ(HistoryOutcome(5), c.outcome) << RecordOf(5);
}

INSTANTIATE_TEST_SUITE_P(Runs, HeadlessJson,
                         ::testing::Values(JsonCase{"complete", {}, {"--json", "--yes"}, 0, "upgraded", 3},
                                           JsonCase{"failing", {"--silent"}, {"--json", "--yes"}, 1, "failed", 0},
                                           JsonCase{"declined_without_prompt", {}, {"--json"}, 3, "declined", 0}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(Headless, JsonRunTellsTheWholeUpgrade) {
    StartDevice(5);
    const auto events = JsonEvents(Upgrade({5}, {"--yes", "--json"}));
    const auto question = OfType(events, "question");
    ASSERT_EQ(question.size(), 1u);
    EXPECT_EQ(question[0]["text"].toString(), "Are you sure you want to update the firmware?");
    EXPECT_TRUE(OfType(events, "answer").at(0)["yes"].toBool());
    const auto upload = OfType(events, "upload-ended").at(1);
    EXPECT_EQ(upload["file"].toString(), kFirmware);
    EXPECT_EQ(upload["sha256"].toString().toStdString(), Sha256Hex(files.at(kFirmware)));
    EXPECT_EQ(upload["finish_code"].toInt(), 0);
    const auto progress = OfType(events, "progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back()["bytes"].toInteger(), progress.back()["total"].toInteger());
    const auto outcome = OfType(events, "outcome").at(0);
    EXPECT_TRUE(outcome["release_before"].toString().startsWith("R73 "));
    EXPECT_TRUE(outcome["release_after"].toString().startsWith("R7.46.0 "));
}

// Stopped while its sequence still waits for the unit's answer (a stop in the pause before SUB
// keeps the outcome decided by then).
TEST_F(Headless, JsonRunStoppedByInterruptEndsWithItsStatus) {
    timings = "600000,20,60";
    StartDevice(5, {"--silent"});
    const pid_t pid = Launch(UpgradeArguments({5}, {"--json"}));
    ASSERT_TRUE(testsupport::PollUntil(
        [this] {
            return peers::ReadFile<std::string>(Path("stdout.txt")).find("Setting TQL-772 to COM-direct") !=
                   std::string::npos;
        },
        std::chrono::seconds(20)));
    ::kill(pid, SIGINT);
    const Result run = Finish(pid);
    EXPECT_EQ(run.status, 1);
    const auto events = JsonEvents(run);
    const auto errors = OfType(events, "error");
    ASSERT_FALSE(errors.empty()) << run.out;
    EXPECT_EQ(errors.back()["code"].toString(), "stopped");
    EXPECT_EQ(OfType(events, "outcome").at(0)["outcome"].toString(), "failed");
    // The record keeps the stop apart; the history gives it the run's word.
    EXPECT_NE(RecordOf(5).find(" Outcome: stopped by the user\n"), std::string::npos) << RecordOf(5);
    EXPECT_EQ(HistoryOutcome(5), "failed");
}

TEST_F(Headless, JsonUsageErrorIsAnObjectToo) {
    const Result run = Run({"--port", "COM4000", "--device-type", "III", "--json"});
    EXPECT_EQ(run.status, 2);
    const auto events = JsonEvents(run);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["code"].toString(), "usage");
    EXPECT_TRUE(events[0]["text"].toString().startsWith("unknown port: COM4000"));
}

// A unit named by its device, or by a link to it, is the unit of the port link that leads there.
TEST_F(Headless, PortGivenByPathIsItsComNumber) {
    StartDevice(5, {"--release", "R7.46.0"});
    const std::string device = fs::read_symlink(Path("ports/COM5")).string();
    const std::string byId = Path("usb-Sim_TQL-772-if00");
    fs::create_symlink(device, byId);
    const Result run = Run({"--port", byId, "--device-type", "III", "--test-timings", timings});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("COM5: already up to date\n"), std::string::npos) << run.out;
    EXPECT_NE(RecordOf(5).find(" Port: COM5 on " + device + ", given as " + byId + "\n"), std::string::npos)
        << RecordOf(5);
}

TEST_F(Headless, PathsThatNameNoPortOrOneTwiceAreRefused) {
    StartDevice(5);
    const std::string device = fs::read_symlink(Path("ports/COM5")).string();
    const int unlinked = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_EQ(::grantpt(unlinked) | ::unlockpt(unlinked), 0);
    const std::string other = ::ptsname(unlinked);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--port", "/dev/null"}, "not a serial device: /dev/null"},
        {{"--port", Path("missing")}, Path("missing") + " does not exist: the adapter may be unplugged"},
        {{"--port", other}, "no COM number for " + other + " (" + other + "): give it one with a port link COM<n> in"},
        {{"--port", "COM5", "--port", device}, "port given twice: COM5 and " + device + " name one device, COM5"},
    };
    for (const auto& [ports, error] : cases) {
        std::vector<std::string> args{"--device-type", "III"};
        args.insert(args.end(), ports.begin(), ports.end());
        const Result run = Run(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    ::close(unlinked);
    EXPECT_EQ(DeviceReport(5).find("CMD"), std::string::npos);
}

// Several units end with one summary row each, in the order given, and the run's status; the
// history then tells every session, a record cut short among them.
TEST_F(Headless, SummaryAfterSeveralUnitsAndTheHistoryAfterwards) {
    timings = "500,20,60";
    StartDevice(7, {"--silent"});
    StartDevice(5);
    StartDevice(6, {"--release", "R7.46.0"});
    const Result run = Upgrade({7, 5, 6});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const auto summary = run.out.find("Summary:\n");
    ASSERT_NE(summary, std::string::npos) << run.out;
    const std::string table = run.out.substr(summary);
    const auto row7 = table.find("\nCOM7 "), row5 = table.find("\nCOM5 "), row6 = table.find("\nCOM6 ");
    EXPECT_TRUE(row7 < row5 && row5 < row6) << table;
    EXPECT_NE(table.find("R73       R7.46.0   upgraded"), std::string::npos) << table;
    EXPECT_NE(table.find("R7.46.0   -         up-to-date"), std::string::npos) << table;
    EXPECT_NE(table.find("-         -         failed"), std::string::npos) << table;
    EXPECT_TRUE(table.ends_with("\nexit status 1\n")) << table;

    StartDevice(8);
    EXPECT_EQ(Upgrade({8}, {}).status, 3);
    const std::string cut = RecordOf(5).substr(0, RecordOf(5).find(" Upload ended:"));
    std::ofstream(Path("logs/20000101-000000-COM9.log")) << cut;

    const Result history = Run({"--history"});
    EXPECT_EQ(history.status, 0) << history.err;
    std::vector<std::string> rows;
    std::istringstream lines(history.out);
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 6u) << history.out;
    EXPECT_TRUE(rows[0].starts_with("Start  ")) << history.out;
    // Its start with the offset from UTC, as the run's JSON times have it.
    const QDateTime start =
        QDateTime::fromString(QString::fromStdString(rows[1].substr(0, rows[1].find(' '))), Qt::ISODateWithMs);
    EXPECT_TRUE(start.isValid() && start.timeSpec() != Qt::LocalTime) << rows[1];
    for (const auto& [port, outcome] :
         std::vector<std::pair<std::string, std::string>>{{"COM5", "  upgraded  "},
                                                          {"COM6", "  already up to date  "},
                                                          {"COM7", "  failed: ERROR: Could not set TQL-772"},
                                                          {"COM8", "  declined by the user  "}}) {
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [&](const std::string& row) {
                                    return row.find("  " + port + " ") != std::string::npos &&
                                           row.find(outcome) != std::string::npos;
                                }),
                  1)
            << port << "\n"
            << history.out;
    }
    EXPECT_NE(history.out.find("dwl.dwl " + Sha256Hex(files.at("dwl.dwl"))), std::string::npos);
    EXPECT_NE(history.out.find("unfinished"), std::string::npos) << history.out;
    EXPECT_NE(Run({"--history", "--csv"}).out.find(",unfinished,no,"), std::string::npos);
    const Result json = Run({"--history", "--json"});
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 5);
}

TEST_F(Headless, ListPortsShowsThePortLinks) {
    StartDevice(5);
    const std::string device = fs::read_symlink(Path("ports/COM5")).string();
    const Result run = Run({"--list-ports"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("COM5  " + device + "  "), std::string::npos) << run.out;
    const Result json = Run({"--list-ports", "--json"});
    const auto start = json.out.rfind('\n', json.out.find("\"COM5\"")) + 1;
    const auto line = json.out.substr(start, json.out.find('\n', start) - start);
    const QJsonObject port = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    EXPECT_EQ(port["port"].toString(), "COM5") << json.out;
    EXPECT_EQ(port["device"].toString().toStdString(), device);
    // The same moment in the same form as every time the headless mode prints.
    EXPECT_TRUE(QDateTime::fromString(port["time"].toString(), Qt::ISODateWithMs).isValid()) << line;
    EXPECT_TRUE(port["access"].toBool()) << line;
}

TEST_F(Headless, CompleteUpgradeDeliversEveryFileAndEndsWithZero) {
    WriteChecksums(Sha256Hex(files.at(kFirmware)));
    StartDevice(5);
    const Result run = Upgrade({5});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(EveryFileDelivered(5));
    EXPECT_FALSE(sims[5]->WaitFor("MODE TQL-772").empty()) << "SUB returned the device";
    EXPECT_EQ(run.err, "");
    for (const char* line :
         {"COM5: Quering MODEM version, please wait...\n", "COM5: Are you sure you want to update the firmware? yes",
          "COM5: Updating firmware", "COM5: R7.46.0_Q24.dwl 100% 61457/61457 bytes", "COM5: Returning to TQL-772 mode",
          "COM5: upgraded\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
    }
    EXPECT_NE(run.out.find(std::string("COM5: ") + kCongratulations), std::string::npos);
    EXPECT_NE(RecordOf(5).find(" Answer: Yes (--yes)\n"), std::string::npos) << RecordOf(5);
}

// The vendor's chain: a bundle signed by a key whose public key lies in keys/, imported and then
// upgraded; the facts line, the record, --json and --history name the signer and the bundle.
TEST_F(Headless, SignedBundleImportedThenUpgraded) {
    const testsupport::SigningKeys keys;
    fs::create_directories(Path("keys"));
    ASSERT_TRUE(keys.ExportKeyring({testsupport::SigningKeys::kVendor}, Path("keys/vendor.gpg")));
    const std::string bundle = Bundle(&keys, "Q24");
    for (const auto& [name, data] : files) fs::remove(Path(name));  // the bundle brings them

    const Result import = Run({"--import", bundle});
    ASSERT_EQ(import.status, 0) << import.out << import.err;
    const std::string fingerprint = keys.Fingerprint(testsupport::SigningKeys::kVendor);
    EXPECT_NE(import.out.find("Signed by: Test Vendor <vendor@example.com> (" + fingerprint + ")\n"), std::string::npos)
        << import.out;
    EXPECT_NE(import.out.find("Notes: Faster network start.\n"), std::string::npos) << import.out;

    StartDevice(5);
    const Result run = Upgrade({5}, {"--yes", "--json"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(EveryFileDelivered(5));
    EXPECT_NE(
        run.out.find("Signed by Test Vendor <vendor@example.com> (" + fingerprint + "). Notes: Faster network start."),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"type\":\"firmware\""), std::string::npos) << run.out;
    const std::string bundleSha = testsupport::Sha256Hex(peers::ReadFile(bundle));
    EXPECT_NE(RecordOf(5).find("Firmware: signer " + fingerprint + "; release R7.46.0; SHA-256 " + bundleSha +
                               "; bundle fw.tql772fw\n"),
              std::string::npos)
        << RecordOf(5);
    const QJsonObject row =
        QJsonDocument::fromJson(QByteArray::fromStdString(Run({"--history", "--json"}).out)).object();
    EXPECT_EQ(row["signer"].toString().toStdString(), fingerprint);
    EXPECT_EQ(row["bundle_sha256"].toString().toStdString(), bundleSha);
}

// A bundle for other modules, imported unsigned as asked (there is no keyring), refuses this one
// with a plain sentence before anything changes it.
TEST_F(Headless, BundleForOtherHardwareRefusesTheModuleBeforeTheQuestion) {
    files["R7.46.0_Q25.dwl"] = files.at(kFirmware);
    files.erase(kFirmware);
    const std::string bundle = Bundle(nullptr, "Q25");
    const Result refused = Run({"--import", bundle});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "The bundle is not signed.\nImport it only if you trust where it came from: add "
              "--allow-unsigned.\n");
    const Result import = Run({"--import", bundle, "--allow-unsigned"});
    ASSERT_EQ(import.status, 0) << import.err;
    EXPECT_NE(import.out.find("Unsigned: the bundle is not signed; imported as asked"), std::string::npos);

    StartDevice(5);
    const Result run = Upgrade({5});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("COM5: This firmware is for Q25; the module reports Q24."), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Are you sure"), std::string::npos);
    EXPECT_EQ(DeviceReport(5).find("CMD AT+WOPEN=0"), std::string::npos);
    EXPECT_FALSE(sims[5]->WaitFor("MODE TQL-772").empty()) << "SUB returned the device";
}

TEST_F(Headless, UnitAlreadyUpToDateEndsWithZeroAndNothingSent) {
    StartDevice(5, {"--release", "R7.46.0"});
    const Result run = Upgrade({5});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("COM5: already up to date"), std::string::npos) << run.out;
    EXPECT_EQ(DeviceReport(5).find("UPLOAD"), std::string::npos);
}

TEST_F(Headless, WithoutTerminalOrYesTheUpgradeIsDeclined) {
    StartDevice(5);
    const Result run = Upgrade({5}, {});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_NE(run.out.find("COM5: Are you sure you want to update the firmware? no"), std::string::npos) << run.out;
    EXPECT_NE(RecordOf(5).find(" Answer: No (no terminal to ask)\n"), std::string::npos) << RecordOf(5);
    EXPECT_EQ(DeviceReport(5).find("CMD AT+WOPEN=0"), std::string::npos);
}

// Ctrl-C ends a unit as closing its window would: one on its way back to its own mode (here in
// the pause before SUB, after the user declined) still gets its SUB, and keeps the outcome its
// sequence had decided: declined.
TEST_F(Headless, InterruptStillReturnsTheDeviceToItsOwnMode) {
    const pid_t pid = LaunchIntoThePauseBeforeSub();
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGINT);
    const Result run = Finish(pid);
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_FALSE(sims[5]->WaitFor("MODE TQL-772").empty()) << "SUB returned the device";
    EXPECT_NE(run.out.find("COM5: Declined: nothing was changed."), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("Stopped before the unit was done"), std::string::npos) << run.err;
}

// Ctrl-C in the pause before SUB of a unit that was upgraded: it gets its SUB, and its verdict,
// record, outcome and exit status all say that it was upgraded.
TEST_F(Headless, InterruptInThePauseAfterAnUpgradeKeepsItUpgraded) {
    const pid_t pid = LaunchIntoThePauseBeforeSub({"--yes", "--json"});
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGINT);
    const Result run = Finish(pid);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(sims[5]->WaitFor("MODE TQL-772").empty()) << "SUB returned the device";
    const auto events = JsonEvents(run);
    EXPECT_TRUE(OfType(events, "error").empty()) << run.out;
    const auto outcomes = OfType(events, "outcome");
    ASSERT_EQ(outcomes.size(), 1u) << run.out;
    EXPECT_EQ(outcomes[0]["outcome"].toString(), "upgraded");
    EXPECT_EQ(outcomes[0]["exit_status"].toInt(), 0);
    EXPECT_TRUE(outcomes[0]["verdict"].toString().startsWith("Upgraded: ")) << run.out;
    EXPECT_NE(RecordOf(5).find(" Outcome: upgraded\n"), std::string::npos) << RecordOf(5);
}

// Killed during the firmware upload, a run leaves the unit with its flash cleared: the next run on
// that port says so, with that run's time, before anything else, and never claims that nothing
// was changed.
TEST_F(Headless, RunAfterOneKilledMidFirmwareNamesItsLeftovers) {
    timings = "500,20,60";
    StartDevice(5, {"--baud", "19200"});
    const pid_t killed = Launch(UpgradeArguments({5}, {"--yes"}));
    ASSERT_TRUE(testsupport::PollUntil(
        [this] {
            return peers::ReadFile<std::string>(Path("stdout.txt")).find("COM5: R7.46.0_Q24.dwl ") != std::string::npos;
        },
        std::chrono::seconds(30)));
    ::kill(killed, SIGKILL);
    Finish(killed);
    const Result run = Upgrade({5});
    EXPECT_NE(run.err.find("COM5: The TQL-772 on COM5 was left with its flash cleared by the run of 20"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("nothing was changed."), std::string::npos) << run.out;
}

// Ctrl-C while several units upload on paced lines: each sees its upload cancelled and then,
// after the failed upload's pause, the SUB that returns it to its own mode.
TEST_F(Headless, InterruptDuringUploadsCancelsThemAndReturnsEveryDevice) {
    timings = "3000,20,200";
    const std::vector<int> coms{5, 6, 7};
    for (const int com : coms) StartDevice(com, {"--baud", "19200"});
    const pid_t pid = Launch(UpgradeArguments(coms, {"--yes"}));
    ASSERT_TRUE(
        testsupport::PollUntil([&] { return UploadsUnderWay(coms)(peers::ReadFile<std::string>(Path("stdout.txt"))); },
                               std::chrono::seconds(30)));
    ::kill(pid, SIGINT);
    const Result run = Finish(pid);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    for (const int com : coms) {
        ASSERT_FALSE(sims[com]->WaitFor("MODE TQL-772").empty()) << "COM" << com << " left in COM-direct mode";
        const std::string seen = DeviceReport(com);
        EXPECT_LT(seen.find("UPLOAD FAILED"), seen.find("CMD <SUB>")) << seen;
        EXPECT_NE(run.out.find("COM" + std::to_string(com) + ": Stopped after the flash was cleared"),
                  std::string::npos)
            << run.out;
    }
}

// However the program is asked to stop while units upload on paced lines, and however often, and
// whether or not anyone still reads its output: each unit gets its cancel and, after the failed
// upload's pause, its SUB, and its record tells the stop. A repeated request says which units
// are still being returned and why killing the program now would harm them.
struct StopCase {
    const char* name;
    std::vector<int> requests;  // once every upload is under way, 0.3 s apart as people press twice
    bool closeOutput;           // the reader of the output went away first (`| tee log`, then Ctrl-C)
    bool errorsToo;             // standard error went through the same pipe (`2>&1 | tee log`)
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class HeadlessStop : public Headless, public ::testing::WithParamInterface<StopCase> {};

TEST_P(HeadlessStop, EveryUnitGetsItsCancelAndSubBeforeTheProgramEnds) {
    const StopCase& c = GetParam();
    timings = "3000,20,2000";
    const std::vector<int> coms{5, 6};
    for (const int com : coms) StartDevice(com, {"--baud", "19200"});
    const pid_t pid = LaunchPiped(UpgradeArguments(coms, {"--yes"}), c.errorsToo);
    ASSERT_TRUE(ReadPipedUntil(UploadsUnderWay(coms))) << pipedOutput;
    if (c.closeOutput) ClosePiped();
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, c.requests[i]);
    }
    const Result run = Finish(pid);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const bool repeated = c.requests.size() > 1;
    for (const int com : coms) {
        const std::string unit = "COM" + std::to_string(com);
        ASSERT_FALSE(sims[com]->WaitFor("MODE TQL-772").empty()) << unit << " left in COM-direct mode";
        const std::string seen = DeviceReport(com);
        EXPECT_LT(seen.find("UPLOAD FAILED cancelled by the sender"), seen.find("CMD <SUB>")) << seen;
        const std::string record = RecordOf(com);
        EXPECT_NE(record.find(" Outcome: stopped by the user\n"), std::string::npos) << record;
        const std::string again =
            ": Stop requested again: the TQL-772 is being returned to its own mode, which takes at most ";
        EXPECT_EQ(record.find(" Hint" + again) != std::string::npos, repeated) << record;
        const std::string told = unit + again;
        EXPECT_EQ(run.err.find(told) != std::string::npos, repeated && !c.errorsToo) << run.err;
        EXPECT_EQ(run.out.find(told), std::string::npos) << run.out;
    }
    if (repeated && !c.errorsToo) {
        EXPECT_NE(
            run.err.find(" s. Killing the program now would leave it in COM-direct mode without working firmware.\n"),
            std::string::npos)
            << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HeadlessStop,
    ::testing::Values(StopCase{"hang_up", {SIGHUP}, false, false}, StopCase{"quit", {SIGQUIT}, false, false},
                      StopCase{"terminate", {SIGTERM}, false, false},
                      StopCase{"interrupt_twice", {SIGINT, SIGINT}, false, false},
                      StopCase{"interrupt_three_times", {SIGINT, SIGINT, SIGINT}, false, false},
                      StopCase{"output_closed_then_interrupt", {SIGINT}, true, false},
                      StopCase{"output_and_errors_closed_then_interrupt_twice", {SIGINT, SIGINT}, true, true}),
    [](const auto& tc) { return std::string(tc.param.name); });

// `... 2>&1 | tee log`, and tee ends mid-upload: the upgrade goes on without anyone reading its
// output, and its record and exit status tell how it went.
TEST_F(Headless, ClosedOutputNeverStopsTheUpgrade) {
    files = {{"dwl.dwl", e2e::RandomBytes(8 * 1024, 1)},
             {kFirmware, e2e::RandomBytes(2 * 1024 + 17, 2)},
             {"ads_WIPSoft_256KB.wpb.dwl", e2e::RandomBytes(2 * 1024 + 3, 3)}};
    for (const auto& [name, data] : files) std::ofstream(Path(name), std::ios::binary) << data;
    StartDevice(5, {"--baud", "19200"});
    const pid_t pid = LaunchPiped(UpgradeArguments({5}, {"--yes"}), true);
    ASSERT_TRUE(ReadPipedUntil(UploadsUnderWay({5}))) << pipedOutput;
    ClosePiped();
    const Result run = Finish(pid);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(EveryFileDelivered(5));
    EXPECT_FALSE(sims[5]->WaitFor("MODE TQL-772").empty()) << "SUB returned the device";
    EXPECT_NE(RecordOf(5).find(" Outcome: upgraded\n"), std::string::npos) << RecordOf(5);
}

// Ctrl-Z while the flash is cleared would hold the upload until the module gives up: the
// program goes on, and says why.
TEST_F(Headless, SuspensionIsRefusedWhileAUnitIsAtRisk) {
    timings = "3000,20,200";
    StartDevice(5, {"--baud", "19200"});
    const pid_t pid = LaunchPiped(UpgradeArguments({5}, {"--yes"}), false);
    ASSERT_TRUE(ReadPipedUntil(UploadsUnderWay({5}))) << pipedOutput;
    ::kill(pid, SIGTSTP);
    const bool told = testsupport::PollUntil(
        [this] {
            return peers::ReadFile<std::string>(Path("stderr.txt")).find("COM5: Not suspended: ") != std::string::npos;
        },
        std::chrono::seconds(20));
    const char state = ProcessState(pid);
    const std::size_t progressLines = std::count(pipedOutput.begin(), pipedOutput.end(), '%');
    const bool movedOn = told && ReadPipedUntil([progressLines](const std::string& out) {
                             return static_cast<std::size_t>(std::count(out.begin(), out.end(), '%')) > progressLines;
                         });
    ::kill(pid, SIGCONT);  // had it stopped after all
    ::kill(pid, SIGINT);
    const Result run = Finish(pid);
    EXPECT_TRUE(told) << run.err;
    EXPECT_NE(state, 'T');
    EXPECT_TRUE(movedOn) << run.out;
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_FALSE(sims[5]->WaitFor("MODE TQL-772").empty()) << "SUB returned the device";
    EXPECT_NE(RecordOf(5).find(" Hint: Not suspended: "), std::string::npos) << RecordOf(5);
}

// Outside that stretch Ctrl-Z suspends as usual, every time, and the program goes on when
// continued.
TEST_F(Headless, SuspensionOutsideRiskStopsTheProgramUntilItIsContinued) {
    const pid_t pid = LaunchIntoThePauseBeforeSub();
    ASSERT_GT(pid, 0);
    const auto stopped = [pid] { return ProcessState(pid) == 'T'; };
    const auto running = [pid] { return ProcessState(pid) != 'T'; };
    std::vector<bool> seen;
    for (int time = 0; time < 2; ++time) {
        ::kill(pid, SIGTSTP);
        seen.push_back(testsupport::PollUntil(stopped, std::chrono::seconds(20)));
        ::kill(pid, SIGCONT);
        seen.push_back(testsupport::PollUntil(running, std::chrono::seconds(20)));
    }
    ::kill(pid, SIGINT);
    const Result run = Finish(pid);
    EXPECT_EQ(seen, std::vector<bool>(4, true));
    EXPECT_EQ(run.status, 3) << "declined before the stop" << run.out << run.err;
    EXPECT_FALSE(sims[5]->WaitFor("MODE TQL-772").empty()) << "SUB returned the device";
    EXPECT_EQ(run.err.find("Not suspended"), std::string::npos) << run.err;
}

// Without --yes a terminal is asked, each unit in turn; what the user typed is waiting already.
struct PromptCase {
    const char* name;
    std::string typed;
    int status;
    int upgraded;  // units upgraded; which unit asks first is the race's choice
};

void PrintTo(const PromptCase& c, std::ostream* os) {
    *os << c.name;
}

class HeadlessPrompt : public Headless, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(HeadlessPrompt, AsksTheTerminalForEachUnit) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string typed = GetParam().typed;
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    StartDevice(5);
    StartDevice(6);
    const Result run = Upgrade({5, 6}, {}, ::ptsname(master));
    ::close(master);
    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
    EXPECT_NE(run.out.find("Are you sure you want to update the firmware? [y/N] "), std::string::npos) << run.out;
    EXPECT_EQ(static_cast<int>(EveryFileDelivered(5)) + static_cast<int>(EveryFileDelivered(6)), GetParam().upgraded);
    for (const int com : {5, 6}) {  // the user's answer, as it was typed
        const std::string record = RecordOf(com);
        EXPECT_TRUE(record.find(" Answer: Yes\n") != std::string::npos ||
                    record.find(" Answer: No\n") != std::string::npos)
            << record;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, HeadlessPrompt,
                         ::testing::Values(PromptCase{"both_yes", "y\nYes\n", 0, 2},
                                           PromptCase{"one_no", "y\nn\n", 3, 1},
                                           PromptCase{"empty_answer_is_no", "\n\n", 3, 0}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Failures of a unit: exit 1, the error on standard error, the device returned or left alone.
struct FailureCase {
    const char* name;
    std::vector<std::string> faults;
    void (*arrange)(const std::string& dir, const std::map<std::string, std::string>& files);
    std::string error;       // on standard error
    std::string notReached;  // what the device must never have seen
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class HeadlessFailure : public Headless, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HeadlessFailure, EndsWithOneAndTheErrorShown) {
    timings = "500,20,60";
    if (GetParam().arrange != nullptr) GetParam().arrange(dir.path().toStdString() + "/", files);
    StartDevice(5, GetParam().faults);
    const Result run = Upgrade({5});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("COM5: " + GetParam().error), std::string::npos) << run.err;
    EXPECT_EQ(DeviceReport(5).find(GetParam().notReached), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Units, HeadlessFailure,
    ::testing::Values(
        FailureCase{"missing_firmware_file",
                    {},
                    [](const std::string& d, const auto&) { fs::remove(d + kFirmware); },
                    "ERROR: Downloader file: R7.46.0_Q24.dwl not found!",
                    "CMD AT+WOPEN=0"},
        FailureCase{"empty_downloader",
                    {},
                    [](const std::string& d, const auto&) { std::ofstream(d + "dwl.dwl", std::ios::trunc).close(); },
                    "ERROR: Downloader file: dwl.dwl not found!",
                    "CMD AT+WOPEN=0"},
        FailureCase{"firmware_not_matching_its_checksum",
                    {},
                    [](const std::string& d, const auto& files) {
                        std::ofstream(d + "SHA256SUMS")
                            << Sha256Hex(files.at("dwl.dwl")) << "  dwl.dwl\n"
                            << Sha256Hex("another image") << "  " << kFirmware << "\n"
                            << Sha256Hex(files.at("ads_WIPSoft_256KB.wpb.dwl")) << "  ads_WIPSoft_256KB.wpb.dwl\n";
                    },
                    "ERROR: File: R7.46.0_Q24.dwl does not match SHA256SUMS!",
                    "CMD AT+WOPEN=0"},
        FailureCase{
            "silent_device", {"--silent"}, nullptr, "ERROR: Could not set TQL-772 to COM-direct mode!", "UPLOAD"},
        FailureCase{"device_vanishing_mid_upload",
                    {"--vanish-after-blocks", "5", "--fault-upload", "2"},
                    nullptr,
                    "ERROR: Connection to the TQL-772 lost!",
                    "UPLOAD 2"}),
    [](const auto& tc) { return std::string(tc.param.name); });

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string error;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class HeadlessUsage : public Headless, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(HeadlessUsage, EndsWithTwoBeforeTouchingAnyPort) {
    const Result run = Run(GetParam().args);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(GetParam().error), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--help"), std::string::npos);
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HeadlessUsage,
    ::testing::Values(
        UsageCase{"unknown_option", {"--frobnicate"}, "unknown option: --frobnicate"},
        UsageCase{"malformed_port", {"--port", "ttyUSB0", "--device-type", "III"}, "malformed port name: ttyUSB0"},
        UsageCase{"unknown_port", {"--port", "COM4000", "--device-type", "III"}, "unknown port: COM4000"},
        UsageCase{"missing_device_type", {"--port", "COM5"}, "no device type given"},
        UsageCase{"bad_device_type", {"--port", "COM5", "--device-type", "3"}, "unknown device type: 3"},
        UsageCase{"no_port", {"--device-type", "II"}, "no port given"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The list of ports is the session window's: port links first.
TEST_F(Headless, UnknownPortIsRefusedWithThePortsThatExist) {
    fs::create_symlink("/dev/null", Path("ports/COM7"));
    const Result run = Run({"--port", "COM4000", "--device-type", "III"});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(
        run.err.find("unknown port: COM4000\nCOM4000 names no serial device on this computer. Ports present: COM7"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
}

// An adapter whose port link is there while the adapter is unplugged fails to open, as in the
// window, and says why; the other units go on.
TEST_F(Headless, UnpluggedAdapterFailsToOpenWithTheHintNamingItsLink) {
    const std::string target = Path("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    fs::create_symlink(target, Path("ports/COM77"));
    StartDevice(5, {"--release", "R7.46.0"});
    const Result run = Upgrade({77, 5});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(" [NOT CONNECTED]\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("COM77: The port link "), std::string::npos) << run.err;
    EXPECT_NE(
        run.err.find("/ports/COM77 points to " + target + ", which does not exist: the device is not plugged in."),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("COM5: already up to date\n"), std::string::npos) << run.out;
}

// A machine without a desktop runs it: not one graphics library is in the process.
TEST_F(Headless, CommandLineUpgraderLoadsNoGraphicsLibrary) {
    const pid_t pid = LaunchIntoThePauseBeforeSub();
    ASSERT_GT(pid, 0);
    const std::string maps = peers::ReadFile<std::string>("/proc/" + std::to_string(pid) + "/maps");
    ::kill(pid, SIGINT);
    Finish(pid);
    EXPECT_NE(maps.find("libQt6Core"), std::string::npos);
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libX11", "libxcb"}) {
        EXPECT_EQ(maps.find(library), std::string::npos) << library;
    }
}

#ifdef TQL772_WINDOW_UPGRADER
// Scripts written against the desktop program's command line keep working.
TEST_F(Headless, DesktopProgramWithArgumentsRunsTheSameUpgrade) {
    program = "tql772-upgrader";
    Install(TQL772_WINDOW_UPGRADER, program);
    StartDevice(5);
    const Result run = Upgrade({5});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(EveryFileDelivered(5));
    EXPECT_EQ(Run({"--help"}).out.find("usage: tql772-upgrader --port"), 0u);
}
#endif

TEST_F(Headless, HelpAndVersionAnswerWithoutAnyPort) {
    const Result help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("The desktop program, a window for each unit, is tql772-upgrader."), std::string::npos)
        << help.out;
    const Result version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tql772-upgrader " TQL772_VERSION "\n");
}

TEST_F(Headless, NeverWritesTheSettingsFile) {
    const std::string settings = "TYPE=COM\r\nCOMPORT=5\r\nBAUDRATE=19200\r\nDEVICETYPE=0\r\n";
    std::ofstream(Path("tql772-upgrader.ini"), std::ios::binary) << settings;
    StartDevice(5, {"--release", "R7.46.0"});
    EXPECT_EQ(Upgrade({5}).status, 0);
    EXPECT_EQ(peers::ReadFile<std::string>(Path("tql772-upgrader.ini")), settings);
}

// A unit that fails does not stop another; the run's status is the worse one.
TEST_F(Headless, FailingUnitDoesNotHoldUpAnother) {
    timings = "500,20,60";
    StartDevice(5, {"--silent"});
    StartDevice(6);
    const Result run = Upgrade({5, 6});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(EveryFileDelivered(6));
    EXPECT_NE(run.out.find("COM6: upgraded\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("COM5: ERROR: Could not set TQL-772 to COM-direct mode!"), std::string::npos) << run.err;
    // The silent unit's retries are told as they start, so that its wait shows as one.
    for (const char* attempt : {"2 of 3", "3 of 3"}) {
        EXPECT_NE(
            run.out.find("COM5: The TQL-772 on COM5 has not switched to COM-direct mode yet: trying again (attempt " +
                         std::string(attempt)),
            std::string::npos)
            << run.out;
    }
}

// Eight units side by side in one process, half of them on a faulty line: all complete. The time
// against one unit alone is printed, not judged, as the machine's load and the faults decide it.
TEST_F(Headless, EightUnitsAtOnceAllComplete) {
    StartDevice(10);
    auto start = Clock::now();
    ASSERT_EQ(Upgrade({10}).status, 0);
    const auto alone = Clock::now() - start;

    // Half of them on a faulty line or with a receiver that refuses blocks now and then.
    const std::vector<std::vector<std::string>> faults{{"--flip-bit-every", "10007"},
                                                       {"--nak-every", "3"},
                                                       {"--drop-byte-every", "20011"},
                                                       {"--duplicate-byte-every", "20011"},
                                                       {},
                                                       {},
                                                       {},
                                                       {}};
    std::vector<int> coms;
    for (int com = 11; com <= 18; ++com) {
        StartDevice(com, faults[static_cast<std::size_t>(com - 11)]);
        coms.push_back(com);
    }
    start = Clock::now();
    const Result run = Upgrade(coms);
    const auto together = Clock::now() - start;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (const int com : coms) {
        EXPECT_TRUE(EveryFileDelivered(com)) << "COM" << com;
        EXPECT_NE(run.out.find("COM" + std::to_string(com) + ": upgraded\n"), std::string::npos);
    }
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    std::cout << "one unit alone: " << duration_cast<milliseconds>(alone).count()
              << " ms; eight units at once: " << duration_cast<milliseconds>(together).count() << " ms\n";
}

}  // namespace
