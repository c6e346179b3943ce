#pragma once

// kApplicationTitle: the application's title.

namespace session {

// The application's title (task bar, message boxes) and the main window's caption.
inline constexpr const char* kApplicationTitle = "TQL-772 MODEM FIRMWARE UPGRADER";

}  // namespace session
