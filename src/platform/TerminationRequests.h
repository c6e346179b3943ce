#pragma once

// WatchTerminationRequests, WatchSuspendRequests, TakeRequests, SuspendNow: the requests to end
// or suspend the process (logout, shutdown, a closed terminal, Ctrl-C, Ctrl-Z) as events of the
// program's own.
//
// A program that has units to return first must never be ended by a request while it does so,
// however many requests come: the first one starts the orderly end, the later ones wait for it.

namespace platform {

// From now on SIGTERM, SIGHUP, SIGINT and SIGQUIT no longer end the process: each request makes
// the returned descriptor readable, every time, so that the program ends its work in order and
// then itself. The same descriptor on every call; -1 when it cannot be made.
int WatchTerminationRequests();

// From now on a suspension request (Ctrl-Z) no longer stops the process at once: it makes the
// returned descriptor readable, and the caller either refuses it or calls SuspendNow. The same
// descriptor on every call; -1 as above.
int WatchSuspendRequests();

// Reads away the requests noted on `watch` so far; how many there were.
int TakeRequests(int watch);

// Stops the process as Ctrl-Z would have, until it is continued (fg, SIGCONT); suspension
// requests are watched again afterwards.
void SuspendNow();

}  // namespace platform
