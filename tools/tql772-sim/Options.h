#pragma once

// Options, ParseOptions, kUsage, kVersionText: the simulator's command line.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Module.h"

namespace tqlsim {

struct Options {
    std::filesystem::path portsDir;
    int comNumber = 0;
    std::filesystem::path outDir = ".";
    ModuleOptions module;
    unsigned baud = 0;  // 0: unpaced
    std::vector<std::filesystem::path> expectUpgrade;
    bool exitAfterSub = false;
    // Set: make the sample files there (for the module's suffix) instead of playing a unit.
    std::filesystem::path sampleFilesDir;
};

struct ParsedOptions {
    std::optional<Options> options;  // set when the arguments were good
    bool help = false;
    bool version = false;
    std::string error;  // why they were not
};

// Parses the arguments after the program name.
ParsedOptions ParseOptions(std::span<const std::string_view> args);

extern const char* const kUsage;
// "tql772-sim <version>\n", the version of the build.
extern const char* const kVersionText;

}  // namespace tqlsim
