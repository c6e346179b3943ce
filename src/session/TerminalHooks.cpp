/*
 * Adapts single characters for the terminal: control characters become replacement text or direct
 * edits of the screen buffer, and the Backspace key is sent and shown at once. The only state
 * carried from one character to the next is the caller's `lastChar`.
 */
#include "session/TerminalHooks.h"

#include "terminal/TtyEmulator.h"

namespace session {
namespace {

void BlankLeftOfCursor(terminal::TAdTerminalBuffer& buffer) {
    buffer.BackSpace();
    buffer.WriteChar(static_cast<std::uint8_t>(terminal::TAdTerminalBuffer::kBlank));
}

}  // namespace

void ApplyCharRule(terminal::TAdTerminalBuffer& buffer, std::uint8_t character, std::string& replacement,
                   std::uint8_t& lastChar) {
    const auto text = [](std::uint8_t first, std::uint8_t second) {
        return std::string{static_cast<char>(first), static_cast<char>(second)};
    };
    // CR LF yields one new line: CR is replaced by CR LF, then LF by nothing. A lone LF becomes LF
    // CR.
    switch (character) {
        case terminal::kLf:
            // The LF of a CR LF pair: the CR has already started the new line.
            replacement = lastChar == terminal::kCr ? std::string() : text(terminal::kLf, terminal::kCr);
            break;
        case kFormFeed:
            replacement.clear();
            buffer.Clear();
            buffer.SetCursorPosition(1, 1);
            break;
        case terminal::kCr:
            replacement = text(terminal::kCr, terminal::kLf);
            break;
        case terminal::kDel:
            replacement.clear();
            BlankLeftOfCursor(buffer);
            buffer.BackSpace();
            break;
        default:
            break;
    }
    // Set after the switch, since the LF case needs the previous character.
    lastChar = character;
}

void ApplyKeyRule(terminal::TAdTerminalBuffer& buffer, comms::TApdCustomComPort& port, std::uint8_t& key) {
    if (key != kBackspaceKey) return;
    // Sent first: if this throws, the screen stays unchanged.
    port.PutChar(kBackspaceKey);
    key = 0;
    BlankLeftOfCursor(buffer);
}

}  // namespace session
