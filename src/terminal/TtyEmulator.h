#pragma once

// TAdTTYEmulator: the plain TTY emulator with its per-character hook.
//
// A plain TTY emulator: no escape sequences, only the usual control bytes. Each character passes
// the OnProcessChar hook first, which may replace it by any text (empty: show nothing), and the
// replacement is then rendered on the screen buffer byte by byte:
//   BEL rings the bell (OnBell), BS backspace, TAB next tab stop, LF next line (same column),
//   CR column 1, any other byte below 0x20 is ignored, 0x20..0xFF is written at the cursor.
//
// Thread rules: not thread-safe; the terminal's GUI thread makes every call and runs the hooks.
// The hooks may use the buffer (and the terminal) while they run.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "terminal/ScreenBuffer.h"

namespace terminal {

// Where a character came from.
enum class TAdCharSource : std::uint8_t {
    csKeyboard,   // typed into the terminal and echoed locally
    csPort,       // received from the port while the terminal was active
    csWriteChar,  // written into the terminal by the program
};

// The emulator commands decoded for a character. A plain TTY decodes none, so the list it hands
// to the hook is always empty; the hook may inspect it like any emulator's.
using TAdEmulatorCommands = std::vector<std::string>;

inline constexpr std::uint8_t kBel = 0x07;
inline constexpr std::uint8_t kBs = 0x08;
inline constexpr std::uint8_t kTab = 0x09;
inline constexpr std::uint8_t kLf = 0x0A;
inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kDel = 0x7F;

class TAdTTYEmulator {
public:
    using TProcessCharEvent =
        std::function<void(TAdTTYEmulator& sender, std::uint8_t character, std::string& replacement,
                           TAdEmulatorCommands& commands, TAdCharSource source)>;

    TAdTTYEmulator() = default;
    TAdTTYEmulator(const TAdTTYEmulator&) = delete;
    TAdTTYEmulator& operator=(const TAdTTYEmulator&) = delete;

    TAdTerminalBuffer& Buffer() { return buffer_; }
    const TAdTerminalBuffer& Buffer() const { return buffer_; }

    // Runs the hook on the character, then renders its replacement text.
    void ProcessChar(std::uint8_t character, TAdCharSource source);

    // The bytes a typed key sends to the port: the key itself, except DEL for Backspace.
    static std::string KeyBytes(std::uint8_t key);

    TProcessCharEvent OnProcessChar;
    std::function<void()> OnBell;

private:
    void Render(std::uint8_t byte);

    TAdTerminalBuffer buffer_;
};

}  // namespace terminal
