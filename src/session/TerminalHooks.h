#pragma once

// ApplyCharRule, ApplyKeyRule: the session's terminal rules.
//
// The session's rules for its terminal view, applied through the emulator's per-character hook
// and the terminal's key hook:
//  - every kind of line end (CR LF, LF CR, LF alone, CR alone) starts new lines with the cursor
//    in column 1: LF becomes LF CR, CR becomes CR LF, and an LF right after a CR is dropped;
//  - FF clears the screen and homes the cursor;
//  - DEL erases the character left of the cursor, the cursor standing on it;
//  - the Backspace key goes to the line as BS (not DEL) and blanks the character left of the
//    cursor, whether or not the terminal is active.
// `lastChar` is the last character the per-character rule saw, from any source; the keyboard,
// the port and the session's own writes share it in the order the terminal processes them.
//
// Thread rules: GUI-free, but called on the terminal's thread (the GUI thread) only.

#include <cstdint>
#include <string>

#include "comms/PortInterface.h"
#include "terminal/ScreenBuffer.h"

namespace session {

inline constexpr std::uint8_t kBackspaceKey = 0x08;
inline constexpr std::uint8_t kFormFeed = 0x0C;

// The per-character rule: adjusts the replacement text the emulator will render (it starts as
// the character itself) and acts on the screen buffer.
void ApplyCharRule(terminal::TAdTerminalBuffer& buffer, std::uint8_t character, std::string& replacement,
                   std::uint8_t& lastChar);

// The key rule: Backspace is sent to `port` as BS and handled here (the key becomes 0, so the
// terminal does nothing more with it); other keys are left to the terminal. A port error
// propagates with the key still unchanged.
void ApplyKeyRule(terminal::TAdTerminalBuffer& buffer, comms::TApdCustomComPort& port, std::uint8_t& key);

}  // namespace session
