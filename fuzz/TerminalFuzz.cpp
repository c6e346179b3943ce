// The terminal emulator and its buffer fed any bytes from the port, the keyboard or the program.

#include <cstdint>
#include <cstdlib>

#include "terminal/TtyEmulator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    terminal::TAdTTYEmulator emulator;
    for (std::size_t i = 0; i < size; ++i) {
        const auto source = static_cast<terminal::TAdCharSource>(i % 3 == 2 ? data[i] % 3 : 1);
        emulator.ProcessChar(data[i], source);
        const auto& buffer = emulator.Buffer();
        if (buffer.Row() < 1 || buffer.Row() > buffer.Rows()) std::abort();
        static_cast<void>(buffer.ScreenRow(buffer.Row()));
    }
    return 0;
}
