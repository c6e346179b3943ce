/*
 * Checks the command line without running an upgrade: argument lists go into the parser, which
 * returns an error text and options, and these are compared with what is expected. Refusals form
 * one table of lines and exact messages. Accepted lines, the check for one device named twice, the
 * help texts, the ranking of exit statuses and the settings made for each port have tests of their
 * own.
 */
#include <gtest/gtest.h>

#include "cli/CommandLine.h"
#include "session/VersionCheck.h"

namespace {

using cli::ParseCommandLine;

struct BadLine {
    std::vector<std::string> args;
    std::string error;
};

// GoogleTest finds this by its name and argument type and uses it to show the arguments of a
// failing case.
void PrintTo(const BadLine& c, std::ostream* os) {
    for (const auto& arg : c.args) *os << arg << ' ';
}

class BadCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLine, IsRefusedWithTheReason) {
    EXPECT_EQ(ParseCommandLine(GetParam().args).error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadCommandLine,
    ::testing::Values(
        BadLine{{"--bogus"}, "unknown option: --bogus"}, BadLine{{"--port", "COM5", "extra"}, "unknown option: extra"},
        BadLine{{"--port"}, "--port needs a value"},
        BadLine{{"--port", "5", "--device-type", "III"}, "malformed port name: 5 (expected COM followed by a number)"},
        BadLine{{"--port", "COM", "--device-type", "III"},
                "malformed port name: COM (expected COM followed by a number)"},
        BadLine{{"--port", "COM0", "--device-type", "III"},
                "malformed port name: COM0 (expected COM followed by a number)"},
        BadLine{{"--port", "COM05", "--device-type", "III"},
                "malformed port name: COM05 (expected COM followed by a number)"},
        BadLine{{"--port", "COM5x", "--device-type", "III"},
                "malformed port name: COM5x (expected COM followed by a number)"},
        BadLine{{"--port", "COM-5", "--device-type", "III"},
                "malformed port name: COM-5 (expected COM followed by a number)"},
        BadLine{{"--port", "COM99999999999", "--device-type", "III"},
                "malformed port name: COM99999999999 (expected COM followed by a number)"},
        BadLine{{"--port", "rfc2217://plant-a:", "--device-type", "III"},
                "malformed network port: rfc2217://plant-a: (expected rfc2217://HOST:PORT or tcp://HOST:PORT)"},
        BadLine{{"--port", "tcp://fd00::7:4001", "--device-type", "III"},
                "malformed network port: tcp://fd00::7:4001 (expected rfc2217://HOST:PORT or tcp://HOST:PORT)"},
        BadLine{{"--port", "COM5", "--port", "com5", "--device-type", "III"}, "port given twice: com5"},
        BadLine{{"--port", "COM5", "--device-type", "IV"}, "unknown device type: IV (expected II or III)"},
        BadLine{{"--port", "COM5"}, "no device type given (--device-type II or III)"},
        BadLine{{"--device-type", "II", "--yes"}, "no port given (--port COM<n>)"},
        BadLine{{"--port", "COM5", "--device-type", "II", "--test-timings", "1,2"}, "malformed timings: 1,2"},
        BadLine{{"--list-ports", "--history"}, "--list-ports, --history and --import exclude each other"},
        BadLine{{"--import", "b.tql772fw", "--port", "COM1"},
                "--import upgrades nothing: no --port, --device-type or --yes"},
        BadLine{{"--allow-unsigned", "--history"}, "--allow-unsigned is for --import only"},
        BadLine{{"--list-ports", "--port", "COM5"}, "--list-ports upgrades nothing: no --port, --device-type or --yes"},
        BadLine{{"--history", "--yes"}, "--history upgrades nothing: no --port, --device-type or --yes"},
        BadLine{{"--history", "--json", "--csv"}, "--json and --csv exclude each other"},
        BadLine{{"--list-ports", "--csv"}, "--csv is for --history only"},
        BadLine{{"--port", "COM5", "--device-type", "II", "--csv"}, "--csv is for --history only"}));

TEST(CommandLine, ReadsPortsDeviceTypeAndAnswer) {
    const auto line = ParseCommandLine({"--port", "COM100", "--port=com7", "--device-type=II", "-y"});
    ASSERT_EQ(line.error, "");
    // A choice holds the COM number, the name as typed and whether it is something other than a
    // COM name: com7 gives number 7 but keeps its small letters.
    EXPECT_EQ(line.options.ports, (std::vector<cli::TPortChoice>{{100, "COM100", false}, {7, "com7", false}}));
    // II is code 0 and III is code 1, so the code is not the Roman number.
    EXPECT_EQ(line.options.deviceType, 0);
    EXPECT_TRUE(line.options.yes);
    EXPECT_FALSE(line.options.timings);

    const auto network = ParseCommandLine(
        {"--port", "rfc2217://[fd00::7]:4001", "--port", "tcp://plant-a:4002", "--device-type", "III"});
    ASSERT_EQ(network.error, "");
    // A network port has no COM number here, so 0 stands in its place and the flag is true. The
    // brackets of the IPv6 address stay in the name.
    EXPECT_EQ(network.options.ports,
              (std::vector<cli::TPortChoice>{{0, "rfc2217://[fd00::7]:4001", true}, {0, "tcp://plant-a:4002", true}}));

    const auto typeIII = ParseCommandLine({"--device-type", "III", "--port", "COM1", "--test-timings", "300,2,6"});
    ASSERT_EQ(typeIII.error, "");
    EXPECT_EQ(typeIII.options.deviceType, 1);
    EXPECT_FALSE(typeIII.options.yes);
    ASSERT_TRUE(typeIII.options.timings);
    // The three numbers are taken in the order given; as they differ, a mix-up of two fields would
    // show.
    EXPECT_EQ(typeIII.options.timings->idleTimeoutMs, 300u);
    EXPECT_EQ(typeIII.options.timings->pauseBeforeTcpIpMs, 2);
    EXPECT_EQ(typeIII.options.timings->pauseBeforeSubMs, 6);
}

// A value with a slash is a device path; its COM number is decided when it is resolved.
TEST(CommandLine, PortsMayBeDevicePaths) {
    const auto line = ParseCommandLine(
        {"--port", "/dev/serial/by-id/usb-FTDI-if00", "--port", "COM5", "--json", "--device-type", "III"});
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.options.ports,
              (std::vector<cli::TPortChoice>{{0, "/dev/serial/by-id/usb-FTDI-if00", true}, {5, "COM5", false}}));
    EXPECT_EQ(line.options.format, cli::TOutputFormat::Json);
}

TEST(CommandLine, ListPortsAndHistoryNeedNoPort) {
    const auto ports = ParseCommandLine({"--list-ports", "--json"});
    EXPECT_EQ(ports.error, "");
    EXPECT_TRUE(ports.options.listPorts);
    // --csv comes before the --history it depends on, so that dependency cannot be judged until
    // the later arguments have been read.
    const auto history = ParseCommandLine({"--csv", "--history"});
    EXPECT_EQ(history.error, "");
    EXPECT_TRUE(history.options.history);
    EXPECT_EQ(history.options.format, cli::TOutputFormat::Csv);
}

// Once paths are resolved, two names of one device are refused like a COM name given twice.
TEST(CommandLine, OneDeviceNamedTwiceIsRefused) {
    using cli::TPortChoice;
    // An empty error means no duplicate. For two COM names only the later one is told, as typed;
    // as soon as a path is involved, both names and the shared COM number are. Number 0 is not yet
    // a device's number, so the last pair, both 0, is not taken for one device.
    const struct {
        std::vector<TPortChoice> ports;
        std::string error;
    } cases[] = {
        {{{5, "COM5", false}, {6, "/dev/ttyUSB0", true}}, ""},
        {{{5, "COM5", false}, {5, "com5", false}}, "port given twice: com5"},
        {{{5, "COM5", false}, {5, "/dev/pts/3", true}}, "port given twice: COM5 and /dev/pts/3 name one device, COM5"},
        {{{100, "/dev/serial/by-id/x", true}, {100, "/dev/ttyUSB0", true}},
         "port given twice: /dev/serial/by-id/x and /dev/ttyUSB0 name one device, COM100"},
        {{{0, "/dev/a", true}, {0, "/dev/b", true}}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::PortGivenTwice(c.ports), c.error);
}

TEST(CommandLine, DeviceTypeIsReadInAnyCase) {
    for (const auto& [type, code] :
         {std::pair{"ii", 0}, std::pair{"Ii", 0}, std::pair{"iii", 1}, std::pair{"iIi", 1}}) {
        const auto line = ParseCommandLine({"--port", "COM1", "--device-type", type});
        EXPECT_EQ(line.error, "") << type;
        EXPECT_EQ(line.options.deviceType, code) << type;
    }
}

TEST(CommandLine, HelpAndVersionNeedNothingElse) {
    // None of these lines names a port or a device type, whose absence is an error for an upgrade.
    EXPECT_TRUE(ParseCommandLine({"--help"}).options.help);
    EXPECT_EQ(ParseCommandLine({"-h"}).error, "");
    EXPECT_TRUE(ParseCommandLine({"--version"}).options.version);
    EXPECT_NE(cli::HelpText("tql772-upgrader", cli::TExecutable::Window).find("2  bad usage"), std::string::npos);
    EXPECT_EQ(cli::VersionText().rfind("tql772-upgrader ", 0), 0u);
}

// The help names the files the upgrade looks for, as the sequence names them.
TEST(CommandLine, HelpNamesTheFirmwareFiles) {
    for (const auto which : {cli::TExecutable::Window, cli::TExecutable::CommandLine}) {
        const std::string help = cli::HelpText("program", which);
        // The names come from the session code rather than from literals, so renaming a file there
        // without the help following fails here. The help must show both the <hw> pattern and the
        // name for 24.
        for (const std::string& name : {std::string(session::kDownloaderFile), session::FirmwareFileName("<hw>"),
                                        session::FirmwareFileName("24"), std::string(session::kPluginFile)}) {
            EXPECT_NE(help.find(name), std::string::npos) << name << "\n" << help;
        }
    }
    // The blanks on both sides make sure the name stands as a word by itself, not inside a longer
    // file name.
    EXPECT_NE(cli::HelpText("p", cli::TExecutable::CommandLine).find(" dwl.dwl "), std::string::npos);
}

// Each executable's help says where the other one is.
TEST(CommandLine, HelpOfEachExecutableNamesTheOther) {
    EXPECT_NE(cli::HelpText("tql772-upgrader", cli::TExecutable::Window).find("tql772-upgrader-cli"),
              std::string::npos);
    // This variable hides the namespace cli for plain uses, but a name before :: is looked up
    // among namespaces and types only, so the call still compiles.
    const std::string cli = cli::HelpText("tql772-upgrader-cli", cli::TExecutable::CommandLine);
    EXPECT_NE(cli.find("The desktop program, a window for each unit, is tql772-upgrader."), std::string::npos);
    EXPECT_EQ(cli.find("no arguments"), std::string::npos);
}

// The help names the folder of the program's files, and says which kind it is.
TEST(CommandLine, HelpNamesTheProgramsFolder) {
    // The flag picks the wording: true for the per-user folder, false for the executable's own.
    // The line end and two blanks before each path require it to stand on a line of its own.
    const std::string installed = cli::FolderHelpText({"/home/tech/.local/share/tql772-upgrader", true});
    EXPECT_NE(installed.find("\n  /home/tech/.local/share/tql772-upgrader\nThis is the per-user folder"),
              std::string::npos)
        << installed;
    const std::string copy = cli::FolderHelpText({"/media/usb/tql", false});
    EXPECT_NE(copy.find("\n  /media/usb/tql\nThis is the folder of the executable"), std::string::npos) << copy;
}

struct WorstCase {
    cli::TExitStatus a, b, worse;
};

class WorstStatus : public ::testing::TestWithParam<WorstCase> {};

TEST_P(WorstStatus, FollowsTheOrderUsageFailedDeclinedUpToDate) {
    // Both orders are tried, as the result must not depend on which status comes first.
    EXPECT_EQ(cli::WorseStatus(GetParam().a, GetParam().b), GetParam().worse);
    EXPECT_EQ(cli::WorseStatus(GetParam().b, GetParam().a), GetParam().worse);
}

// Each pair of neighbours in the order is here, along with one pair that skips a step, up to date
// with failed, and one of equals.
INSTANTIATE_TEST_SUITE_P(Pairs, WorstStatus,
                         ::testing::Values(WorstCase{cli::kExitUpToDate, cli::kExitUpToDate, cli::kExitUpToDate},
                                           WorstCase{cli::kExitUpToDate, cli::kExitDeclined, cli::kExitDeclined},
                                           WorstCase{cli::kExitDeclined, cli::kExitFailed, cli::kExitFailed},
                                           WorstCase{cli::kExitUpToDate, cli::kExitFailed, cli::kExitFailed},
                                           WorstCase{cli::kExitFailed, cli::kExitUsage, cli::kExitUsage}));

TEST(CommandLine, EveryPortTakesTheFilesLineSettingsWithItsOwnNumberAndTheGivenType) {
    // The file says port 5 and type 1. Port 6 differs from the file, so its round shows the number
    // replaced; the given type 0 must win over the file's 1, while speed and flow control pass
    // through unchanged.
    session::SettingsList file;
    file.SetText("TYPE=COM\nCOMPORT=5\nBAUDRATE=19200\nFLOWCONTROL=2\nDEVICETYPE=1");
    for (const int com : {5, 6}) {
        const auto unit = cli::SettingsForPort(file, com, 0);
        EXPECT_EQ(unit.ReadValue("COMPORT"), std::to_string(com));
        EXPECT_EQ(unit.ReadValue("BAUDRATE"), "19200");
        EXPECT_EQ(unit.ReadValue("FLOWCONTROL"), "2");
        EXPECT_EQ(unit.ReadValue("DEVICETYPE"), "0");
    }
}

}  // namespace
