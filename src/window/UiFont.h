#pragma once

// UiFont: the fonts the window designs name, with fallbacks.
//
// Fonts named by the window designs. The designs name Windows fonts ("MS Sans Serif", "Arial")
// that a Linux machine may lack; the system's UI font at the same pixel height stands in then.

#include <QFont>

namespace window {

// `family` when the system has it, else the general UI font; either way `pixelHeight` pixels high.
QFont UiFont(const QString& family, int pixelHeight);

}  // namespace window
