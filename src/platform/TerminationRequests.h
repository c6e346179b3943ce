#pragma once

// WatchTerminationRequests, TakeTerminationRequests: the requests to end the process (logout,
// shutdown, a closed terminal, Ctrl-C) as events of the program's own.
//
// A program that has units to return first must never be ended by a request while it does so,
// however many requests come: the first one starts the orderly end, the later ones wait for it.

namespace platform {

// From now on SIGTERM, SIGHUP, SIGINT and SIGQUIT no longer end the process: each request makes
// the returned descriptor readable, every time, so that the program ends its work in order and
// then itself. The same descriptor on every call; -1 when it cannot be made.
int WatchTerminationRequests();

// Reads away the requests noted on `watch` so far; how many there were.
int TakeTerminationRequests(int watch);

}  // namespace platform
