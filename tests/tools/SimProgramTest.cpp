// The simulator as a program: its version, its sample files, and the folder it leaves behind.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "peers/ChildProcess.h"
#include "peers/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The status stays at -1 until the program's exit code is known.
struct Ran {
    int status = -1;
    std::string out;
};

// Puts the program's path in front of the arguments, collects the output and then asks for the
// exit code. The loop ends when WaitFor returns an empty string; the newline is put back after
// each line so that `out` can be compared with printed text.
Ran RunSimulator(std::vector<std::string> args) {
    args.insert(args.begin(), TQL772_SIM);
    peers::ChildProcess sim(args);
    Ran ran;
    for (std::string line; !(line = sim.WaitFor("")).empty();) ran.out += line + "\n";
    ran.status = sim.Exit();
    return ran;
}

// Gives bare names in no fixed order. directory_iterator throws if the folder is missing, so the
// last test also needs the ports folder itself to survive.
std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(SimProgram, VersionIsThatOfTheBuild) {
    const Ran ran = RunSimulator({"--version"});
    EXPECT_EQ(ran.status, 0);
    // The version macro is a string literal, joined to its neighbours at compile time.
    EXPECT_EQ(ran.out, "tql772-sim " TQL772_VERSION "\n");
}

TEST(SimProgram, SampleFilesAreMadeAndNamed) {
    const peers::TempDir dir;
    const Ran ran = RunSimulator({"--sample-files", dir / "samples"});
    EXPECT_EQ(ran.status, 0) << ran.out;
    // No --suffix is given, and the middle name then carries 24.
    for (const char* name : {"dwl.dwl", "R7.46.0_Q24.dwl", "ads_WIPSoft_256KB.wpb.dwl"}) {
        EXPECT_NE(ran.out.find("made " + (dir / "samples/") + name + " ("), std::string::npos) << ran.out;
        EXPECT_TRUE(fs::is_regular_file(dir.Path() / "samples" / name)) << name;
    }
    EXPECT_NE(ran.out.find("wrote " + (dir / "samples/SHA256SUMS")), std::string::npos) << ran.out;
}

// Whatever ends it, the simulator takes its port link and its lock file with it.
TEST(SimProgram, LeavesNothingInThePortsFolderWhenAskedToEnd) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const peers::TempDir dir;
        peers::ChildProcess sim({TQL772_SIM, "--ports-dir", dir / "ports", "--com", "4", "--out-dir", dir / "out"});
        // READY must come before the signal and before the folder is looked at, or the simulator
        // might not have set anything up yet.
        ASSERT_FALSE(sim.WaitFor("READY ").empty()) << signal;
        // Without this check an empty folder at the end would prove nothing.
        EXPECT_FALSE(Entries(dir.Path() / "ports").empty());
        EXPECT_EQ(sim.Stop(signal), 0) << signal;
        EXPECT_EQ(Entries(dir.Path() / "ports"), std::vector<std::string>{}) << signal;
    }
}

}  // namespace
