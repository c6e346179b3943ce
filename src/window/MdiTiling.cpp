/*
 * Turns a window count or a list of sizes into rectangles or corners inside a given area, as
 * integer arithmetic that keeps no state between calls. Results come in input order, so a caller
 * can pair them with its windows by index. Tiling splits the area twice with the same helper,
 * first into lanes and then into the cells of each lane.
 */
#include "window/MdiTiling.h"

#include <algorithm>
#include <cmath>

namespace window {
namespace {

struct Span {
    int start;
    int length;
};

// Part `index` of `parts` equal parts of a span; the last part takes the rounding remainder.
Span Part(Span whole, int parts, int index) {
    // A length of 100 in three parts gives 33, 33 and 34.
    const int size = whole.length / parts;
    const int length = index == parts - 1 ? whole.length - size * (parts - 1) : size;
    return {whole.start + size * index, length};
}

}  // namespace

std::vector<QRect> TileRects(int count, const QRect& area, TTileMode mode) {
    std::vector<QRect> rects;
    if (count <= 0) return rects;
    // The early return leaves count at 1 or more, so perLane is never zero as a divisor. Five
    // windows give perLane 2 and two lanes, holding 2 and 3.
    const int perLane = static_cast<int>(std::sqrt(static_cast<double>(count)));
    const int lanes = count / perLane;
    const bool columns = mode == TTileMode::tbVertical;
    // Lanes run across the main axis: columns for vertical tiling, rows for horizontal.
    const Span across = columns ? Span{area.left(), area.width()} : Span{area.top(), area.height()};
    const Span along = columns ? Span{area.top(), area.height()} : Span{area.left(), area.width()};
    for (int lane = 0; lane < lanes; ++lane) {
        const int inLane = lane == lanes - 1 ? count - perLane * (lanes - 1) : perLane;
        const Span laneSpan = Part(across, lanes, lane);
        for (int i = 0; i < inLane; ++i) {
            const Span cell = Part(along, inLane, i);
            rects.push_back(columns ? QRect(laneSpan.start, cell.start, laneSpan.length, cell.length)
                                    : QRect(cell.start, laneSpan.start, cell.length, laneSpan.length));
        }
    }
    return rects;
}

std::vector<QRect> CascadeRects(int count, const QRect& area, int step) {
    std::vector<QRect> rects;
    if (count <= 0) return rects;
    const int shrink = step * (count - 1);
    const QSize size(std::max(area.width() - shrink, area.width() / 2),
                     std::max(area.height() - shrink, area.height() / 2));
    QPoint offset(0, 0);
    for (int i = 0; i < count; ++i) {
        QRect rect(area.topLeft() + offset, size);
        if (!area.contains(rect)) {
            // Later windows step on from the restart. With an 800x600 area, step 30 and 20
            // windows, the size is 400x300 and the twelfth window restarts.
            offset = QPoint(0, 0);
            rect.moveTopLeft(area.topLeft());
        }
        rects.push_back(rect);
        offset += QPoint(step, step);
    }
    return rects;
}

QPoint NewWindowPosition(const QRect& area, const QSize& size, const std::optional<QPoint>& latest, int step) {
    if (latest) {
        const QRect cascaded(*latest + QPoint(step, step), size);
        if (area.contains(cascaded)) return cascaded.topLeft();
    }
    return area.topLeft();
}

std::vector<QPoint> IconPositions(const std::vector<QSize>& iconSizes, const QRect& area) {
    std::vector<QPoint> positions;
    int x = area.left();
    // QRect::bottom() is the last row inside, so one more gives the exclusive edge that heights
    // are subtracted from.
    int rowBottom = area.bottom() + 1;
    int rowHeight = 0;
    for (const QSize& size : iconSizes) {
        // The first test keeps an icon wider than the area from wrapping out of an empty row.
        if (x > area.left() && x + size.width() > area.right() + 1) {
            x = area.left();
            rowBottom -= rowHeight;
            rowHeight = 0;
        }
        positions.emplace_back(x, rowBottom - size.height());
        x += size.width();
        rowHeight = std::max(rowHeight, size.height());
    }
    return positions;
}

}  // namespace window
