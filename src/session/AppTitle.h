#pragma once

// kApplicationTitle, kProgramVersion: the application's title and version.

namespace session {

// The application's title (task bar, message boxes) and the main window's caption.
inline constexpr const char* kApplicationTitle = "TQL-772 MODEM FIRMWARE UPGRADER";

// The version of the build, from the CMake project (the session library defines it).
inline constexpr const char* kProgramVersion = TQL_PROGRAM_VERSION;

}  // namespace session
