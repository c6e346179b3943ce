/*
 * Characters flow one way: ProcessChar offers each to the hook, and Render applies the resulting
 * bytes to the buffer without calling the hook again, so a replacement cannot trigger itself.
 */
#include "terminal/TtyEmulator.h"

namespace terminal {

void TAdTTYEmulator::ProcessChar(std::uint8_t character, TAdCharSource source) {
    // Starts as the character itself, so a missing hook, or one that leaves it alone, renders the
    // byte unchanged.
    std::string replacement(1, static_cast<char>(character));
    if (OnProcessChar) {
        TAdEmulatorCommands commands;
        OnProcessChar(*this, character, replacement, commands, source);
    }
    for (const char byte : replacement) Render(static_cast<std::uint8_t>(byte));
}

std::string TAdTTYEmulator::KeyBytes(std::uint8_t key) {
    return std::string(1, static_cast<char>(key == kBs ? kDel : key));
}

void TAdTTYEmulator::Render(std::uint8_t byte) {
    switch (byte) {
        case kBel:
            if (OnBell) OnBell();
            return;
        case kBs:
            buffer_.BackSpace();
            return;
        case kTab:
            buffer_.Tab();
            return;
        case kLf:
            buffer_.LineFeed();
            return;
        case kCr:
            buffer_.CarriageReturn();
            return;
        default:
            // DEL (0x7F) passes this test too and goes to the buffer as a character.
            if (byte >= 0x20) buffer_.WriteChar(byte);
            return;
    }
}

}  // namespace terminal
