#pragma once

// TTileMode, TileRects, CascadeRects, NewWindowPosition, IconPositions: where the window commands
// put session windows.
//
// Geometry of the main window's window commands, kept apart from the widgets so that it can be
// checked exactly.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

namespace window {

enum class TTileMode { tbHorizontal, tbVertical };

// Rectangles for `count` windows tiled over `area`, in window order. Vertical tiling sets the
// windows side by side in columns of full height, horizontal tiling stacks them in rows of full
// width. From four windows on they form a grid: each column (row) holds floor(sqrt(count))
// windows and the last one takes the remainder. Sizes are whole pixels; the remainder of a
// division goes to the last column (row) and to the last window in it, so the area is covered.
std::vector<QRect> TileRects(int count, const QRect& area, TTileMode mode);

// Rectangles for `count` cascaded windows, the first one at the top left of `area` and each
// following one `step` pixels further right and down. All have the same size: the area less
// one step per further window, but at least half the area; a window that would leave the area
// starts a new cascade at the top left.
std::vector<QRect> CascadeRects(int count, const QRect& area, int step);

// Where a new window of `size` opens in `area`: `step` pixels right of and below `latest` (the
// top left of the newest window), or at the top left of the area when there is no newest window
// or the new one would not lie wholly inside the area from there.
QPoint NewWindowPosition(const QRect& area, const QSize& size, const std::optional<QPoint>& latest, int step);

// Top-left corners for minimized windows of the given sizes: along the bottom edge of `area`,
// left to right, a new row above the previous one when a row is full.
std::vector<QPoint> IconPositions(const std::vector<QSize>& iconSizes, const QRect& area);

}  // namespace window
