/*
 * Checks the functions that compute tiles, cascades, icon rows and the place of a new window,
 * using plain rectangles and no real windows. The expected values fix where leftover pixels go,
 * what happens when windows no longer fit, and in which order places are handed out.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "window/MdiTiling.h"

namespace {

using window::TTileMode;

// The rectangles are listed in window order, so a case checks both the tiles and who gets them.
struct Tiling {
    int count;
    TTileMode mode;
    std::vector<QRect> rects;
};

// Googletest finds this by argument type and uses it to name a case in its messages, so it must
// stay in the namespace of Tiling.
void PrintTo(const Tiling& t, std::ostream* os) {
    *os << t.count << (t.mode == TTileMode::tbVertical ? " vertical" : " horizontal");
}

class TileRectsTest : public ::testing::TestWithParam<Tiling> {};

TEST_P(TileRectsTest, CoversTheAreaInWindowOrder) {
    const Tiling& t = GetParam();
    EXPECT_EQ(window::TileRects(t.count, QRect(0, 0, 800, 600), t.mode), t.rects);
}

// Leftover pixels go to the last tile: 800 / 3 is 266, so the third column starts at 532 and is
// 268 wide. Five windows make two groups, and the second takes the odd one. Vertical fills columns
// downward, with 2 tiles 300 high and then 3 tiles 200 high; horizontal fills rows from left to
// right.
INSTANTIATE_TEST_SUITE_P(
    Cases, TileRectsTest,
    ::testing::Values(
        Tiling{0, TTileMode::tbVertical, {}}, Tiling{1, TTileMode::tbHorizontal, {QRect(0, 0, 800, 600)}},
        Tiling{2, TTileMode::tbVertical, {QRect(0, 0, 400, 600), QRect(400, 0, 400, 600)}},
        Tiling{2, TTileMode::tbHorizontal, {QRect(0, 0, 800, 300), QRect(0, 300, 800, 300)}},
        Tiling{3, TTileMode::tbVertical, {QRect(0, 0, 266, 600), QRect(266, 0, 266, 600), QRect(532, 0, 268, 600)}},
        Tiling{4,
               TTileMode::tbHorizontal,
               {QRect(0, 0, 400, 300), QRect(400, 0, 400, 300), QRect(0, 300, 400, 300), QRect(400, 300, 400, 300)}},
        Tiling{5,
               TTileMode::tbVertical,
               {QRect(0, 0, 400, 300), QRect(0, 300, 400, 300), QRect(400, 0, 400, 200), QRect(400, 200, 400, 200),
                QRect(400, 400, 400, 200)}},
        Tiling{5,
               TTileMode::tbHorizontal,
               {QRect(0, 0, 400, 300), QRect(400, 0, 400, 300), QRect(0, 300, 266, 300), QRect(266, 300, 266, 300),
                QRect(532, 300, 268, 300)}}));

TEST(CascadeRectsTest, StepsRightAndDownWithOneSize) {
    // Three windows need two steps, 2 * 30 = 60, which is taken off both sides: 800 x 600 becomes
    // 740 x 540. The last window then ends at 70 + 740 = 810, the right edge of the area.
    EXPECT_EQ(window::CascadeRects(3, QRect(10, 20, 800, 600), 30),
              (std::vector<QRect>{QRect(10, 20, 740, 540), QRect(40, 50, 740, 540), QRect(70, 80, 740, 540)}));
    EXPECT_TRUE(window::CascadeRects(0, QRect(0, 0, 800, 600), 30).empty());
}

TEST(CascadeRectsTest, ManyWindowsKeepHalfTheAreaAndStartAgainAtTheTopLeft) {
    // Eleven steps of 30 would take 330 from a height of 300, so the size stops at half the area,
    // 200 x 150. That leaves 150 / 30 = 5 steps downward, so six windows fit before the seventh
    // starts again in the corner.
    const std::vector<QRect> rects = window::CascadeRects(12, QRect(0, 0, 400, 300), 30);
    ASSERT_EQ(rects.size(), 12u);
    for (const QRect& rect : rects) {
        EXPECT_EQ(rect.size(), QSize(200, 150));
        EXPECT_TRUE(QRect(0, 0, 400, 300).contains(rect));
    }
    EXPECT_EQ(rects[5].topLeft(), QPoint(150, 150));
    EXPECT_EQ(rects[6].topLeft(), QPoint(0, 0));
}

TEST(NewWindowPositionTest, CascadesFromTheNewestWhileTheWindowFitsElseStartsAtTheTopLeft) {
    const QRect area(0, 0, 800, 600);
    const QSize size(600, 450);
    struct Case {
        std::optional<QPoint> latest;
        QPoint expected;
    };
    // A 600 x 450 window fits up to x 200 and y 150. From (180, 130) the step of 20 just reaches
    // that, while 181 or 131 goes one pixel too far. From x -50 the next place would still be
    // outside on the left.
    for (const Case& c : {Case{std::nullopt, {0, 0}}, Case{QPoint(0, 0), {20, 20}}, Case{QPoint(180, 130), {200, 150}},
                          Case{QPoint(181, 0), {0, 0}}, Case{QPoint(0, 131), {0, 0}}, Case{QPoint(-50, 10), {0, 0}},
                          Case{QPoint(700, 500), {0, 0}}}) {
        EXPECT_EQ(window::NewWindowPosition(area, size, c.latest, 20), c.expected)
            << (c.latest ? c.latest->x() : -1) << "," << (c.latest ? c.latest->y() : -1);
    }
    EXPECT_EQ(window::NewWindowPosition(QRect(5, 7, 100, 100), QSize(200, 50), QPoint(5, 7), 20), QPoint(5, 7))
        << "a window larger than the area starts at its top left";
}

TEST(IconPositionsTest, FillRowsAlongTheBottomThenUpward) {
    const std::vector<QSize> icons(5, QSize(160, 30));
    // Two icons of 160 fit into 400. Rows start at 300 - 30 = 270 and move up by 30, so the fifth
    // icon stands alone at 210.
    EXPECT_EQ(window::IconPositions(icons, QRect(0, 0, 400, 300)),
              (std::vector<QPoint>{{0, 270}, {160, 270}, {0, 240}, {160, 240}, {0, 210}}));
}

TEST(IconPositionsTest, AnIconWiderThanTheAreaStillGetsARow) {
    // Not even one icon fits the width, yet a row still takes one, so the second goes to the row
    // above.
    EXPECT_EQ(window::IconPositions({QSize(500, 30), QSize(500, 30)}, QRect(0, 0, 400, 300)),
              (std::vector<QPoint>{{0, 270}, {0, 240}}));
}

}  // namespace
