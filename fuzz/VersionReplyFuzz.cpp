// The module's version reply as any bytes: the release number is read without fault and the
// firmware file name never leaves the program's folder nor holds a wildcard.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "session/VersionCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    static_cast<void>(session::ReleaseNumber(reply));
    const auto suffix = session::HardwareSuffix(reply);
    if (!suffix) return 0;
    if (suffix->empty()) std::abort();
    for (const char c : *suffix) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) std::abort();  // no '/', '*', '?', '.', blank...
    }
    const std::string name = session::FirmwareFileName(*suffix);
    if (name != "R7.46.0_Q" + *suffix + ".dwl") std::abort();
    return 0;
}
