#include "session/TerminalHooks.h"

#include "comms/TAdTTYEmulator.h"

namespace session {
namespace {

void BlankLeftOfCursor(comms::TAdTerminalBuffer& buffer) {
    buffer.BackSpace();
    buffer.WriteChar(static_cast<std::uint8_t>(comms::TAdTerminalBuffer::kBlank));
}

}  // namespace

void ApplyCharRule(comms::TAdTerminalBuffer& buffer, std::uint8_t character, std::string& replacement,
                   std::uint8_t& lastChar) {
    const auto text = [](std::uint8_t first, std::uint8_t second) {
        return std::string{static_cast<char>(first), static_cast<char>(second)};
    };
    switch (character) {
        case comms::kLf:
            // The LF of a CR LF pair: the CR has already started the new line.
            replacement = lastChar == comms::kCr ? std::string() : text(comms::kLf, comms::kCr);
            break;
        case kFormFeed:
            replacement.clear();
            buffer.Clear();
            buffer.SetCursorPosition(1, 1);
            break;
        case comms::kCr:
            replacement = text(comms::kCr, comms::kLf);
            break;
        case comms::kDel:
            replacement.clear();
            BlankLeftOfCursor(buffer);
            buffer.BackSpace();
            break;
        default:
            break;
    }
    lastChar = character;
}

void ApplyKeyRule(comms::TAdTerminalBuffer& buffer, comms::TApdCustomComPort& port, std::uint8_t& key) {
    if (key != kBackspaceKey) return;
    port.PutChar(kBackspaceKey);
    key = 0;
    BlankLeftOfCursor(buffer);
}

}  // namespace session
