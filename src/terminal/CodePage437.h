#pragma once

// CodePage437ToUnicode, UnicodeToCodePage437: the terminal's character set.
//
// Code page 437, the PC's "OEM" character set, in which the terminal shows the bytes of the line.

#include <array>
#include <cstdint>
#include <optional>

namespace terminal {

// The Unicode character code page 437 shows for the byte.
char32_t CodePage437ToUnicode(std::uint8_t byte);

// The byte for a typed or pasted character: ASCII (controls included) as it is, other characters
// through code page 437; none when the code page has no such character.
std::optional<std::uint8_t> UnicodeToCodePage437(char32_t character);

}  // namespace terminal
