#pragma once

// IsTerminal, TerminalWidth, ReadAvailable, IgnoreBrokenPipe: the process's standard streams, for
// the headless mode's console.

#include <cstddef>

namespace platform {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

// Whether the stream is a terminal (someone may be watching it, or typing into it).
bool IsTerminal(int stream);

// How many columns the terminal on the stream has now; kDefaultTerminalWidth when it does not say.
inline constexpr std::size_t kDefaultTerminalWidth = 80;
std::size_t TerminalWidth(int stream);

// Reads what waits on the stream, at most `size` bytes, retrying an interrupted read. 0 at the
// end of the input and on an error: either way nothing more will come.
std::size_t ReadAvailable(int stream, char* buffer, std::size_t size);

// From now on a write to a pipe nobody reads any more fails (EPIPE) instead of ending the process.
void IgnoreBrokenPipe();

}  // namespace platform
