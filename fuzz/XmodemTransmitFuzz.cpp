// The XModem transmitter against a receiver that answers anything at any time. Whatever came
// before, a receiver that from then on only answers garbage must see the transfer end within the
// handshake and block error limits.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TransmitHarness.h"

namespace {

using testsupport::TransmitHarness;

constexpr std::uint8_t kElapseMarker = 0xF7;  // the next byte is a number of ticks to move on
constexpr std::uint32_t kBlockWaitTicks = 91;
// Handshake retries, then block errors at 1K and again after the drop to 128-byte blocks.
constexpr int kGarbageRepliesToEnd = 200;

const std::string& FirmwareFile() {
    static const std::string path = [] {
        const std::string name = "/tmp/tql-xmodem-fuzz-" + std::to_string(::getpid()) + ".dwl";
        std::ofstream out(name, std::ios::binary);
        for (int i = 0; i < 3000; ++i) out.put(static_cast<char>(i * 7));
        return name;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TransmitHarness t(FirmwareFile());
    t.Start();
    for (std::size_t i = 0; i < size && !t.Finished(); ++i) {
        if (data[i] == kElapseMarker && i + 1 < size) {
            t.Elapse(data[++i]);
        } else {
            t.Receive(data[i]);
        }
        t.TakeSent();
    }
    for (int reply = 0; reply < kGarbageRepliesToEnd && !t.Finished(); ++reply) {
        t.Receive('x');
        t.Elapse(kBlockWaitTicks);
        t.TakeSent();
    }
    if (!t.Finished()) std::abort();
    return 0;
}
