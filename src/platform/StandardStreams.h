#pragma once

// IsTerminal, TerminalWidth, ReadAvailable, IgnoreBrokenPipe, WatchStopRequests,
// WatchSuspendRequests, SuspendNow: the process's standard streams and the requests to stop or
// suspend it, for the headless mode's console.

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

// From now on an interrupt (Ctrl-C), a termination request, a hang-up of the terminal and a quit
// request (Ctrl-\) no longer end the process: each puts one byte into the returned stream, so
// that the caller can end its work in order, however often it is asked. Call once; -1 when the
// requests could not be watched (they then end the process as before).
int WatchStopRequests();

// From now on a suspension request (Ctrl-Z) no longer stops the process at once: it puts one
// byte into the returned stream, and the caller either refuses it or calls SuspendNow. Call once;
// -1 as above.
int WatchSuspendRequests();

// Stops the process as Ctrl-Z would have, until it is continued (fg, SIGCONT); suspension
// requests are watched again afterwards.
void SuspendNow();

}  // namespace platform
