// The settings file as any text: the connection dialog's writes touch only their own lines,
// and what is saved reads back line for line.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "session/SettingsList.h"

namespace {

// A key's place in this list is also the value written to it, 0 to 7, so a write that lands on
// another key shows up.
constexpr std::array<std::string_view, 8> kDialogKeys = {"TYPE",     "COMPORT", "BAUDRATE",    "DATABITS",
                                                         "STOPBITS", "PARITY",  "FLOWCONTROL", "DEVICETYPE"};

bool SameName(std::string_view line, std::string_view key) {
    // Without an '=' find gives npos and the whole line is the name, so a bare "type" matches
    // TYPE. Spaces are not trimmed: " TYPE=1" does not match.
    const std::string_view name = line.substr(0, line.find('='));
    return name.size() == key.size() && std::equal(name.begin(), name.end(), key.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
           });
}

bool WrittenByDialog(std::string_view line) {
    return std::any_of(kDialogKeys.begin(), kDialogKeys.end(),
                       [&](std::string_view key) { return SameName(line, key); });
}

// Keeps the order of the lines, so the comparison also catches lines that were moved.
std::vector<std::string> Untouched(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept),
                 [](const std::string& l) { return !WrittenByDialog(l); });
    return kept;
}

const std::string& ScratchFile() {
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    static const std::string name = "/tmp/tql-settings-fuzz-" + std::to_string(::getpid()) + ".ini";
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    session::SettingsList settings;
    settings.SetText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::vector<std::string> before = Untouched(settings.Lines());
    for (std::size_t i = 0; i < kDialogKeys.size(); ++i) settings.WriteValue(kDialogKeys[i], std::to_string(i));
    // Read back only after all eight writes, so a later write that spoils an earlier key is
    // caught. The abort is what libFuzzer records as a failing input.
    for (std::size_t i = 0; i < kDialogKeys.size(); ++i) {
        if (settings.ReadValue(kDialogKeys[i]) != std::to_string(i)) std::abort();
    }
    if (Untouched(settings.Lines()) != before) std::abort();

    if (!settings.SaveToFile(ScratchFile())) std::abort();
    session::SettingsList reloaded;
    if (!reloaded.LoadFromFile(ScratchFile())) std::abort();
    // Compares every line, including those the dialog does not write.
    if (reloaded.Lines() != settings.Lines()) std::abort();
    return 0;
}
