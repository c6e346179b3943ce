#pragma once

namespace app {

// The application's title (task bar, message boxes) and the main window's caption.
inline constexpr const char* kApplicationTitle = "TQL-772 MODEM FIRMWARE UPGRADER";

}  // namespace app
