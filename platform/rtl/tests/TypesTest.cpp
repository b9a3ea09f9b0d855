/*
 * Checks the rectangle and point helpers on plain values. The rule behind the cases is that the
 * left and top edges belong to a rectangle and the right and bottom edges do not. A rectangle
 * without width or height is therefore empty, and two that merely touch do not overlap.
 */
#include "platform/rtl/Types.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Rectangles, Construction) {
  EXPECT_EQ(Bounds(10, 20, 30, 40), Rect(10, 20, 40, 60));
  // The right edge is left plus width and wraps around on overflow.
  EXPECT_EQ(Bounds(INT32_MAX, 0, 1, 0).Right, INT32_MIN);
  EXPECT_EQ(Rect(1, 2, 3, 4).TopLeft(), Point(1, 2));
  EXPECT_EQ(Rect(1, 2, 3, 4).BottomRight(), Point(3, 4));
}

TEST(Rectangles, Intersection) {
  struct {
    TRect A, B;
    bool Overlap;
    TRect Expected;
  } cases[] = {
      {Rect(0, 0, 10, 10), Rect(5, 5, 20, 20), true, Rect(5, 5, 10, 10)},
      {Rect(0, 0, 10, 10), Rect(2, 3, 4, 5), true, Rect(2, 3, 4, 5)},
      {Rect(0, 0, 10, 10), Rect(10, 0, 20, 10), false, Rect(0, 0, 0, 0)},  // touching edges
      {Rect(0, 0, 10, 10), Rect(20, 20, 30, 30), false, Rect(0, 0, 0, 0)},
      {Rect(0, 0, 10, 10), Rect(5, 5, 5, 8), false, Rect(0, 0, 0, 0)},  // an empty one
  };
  for (const auto& c : cases) {
    // Starts with values no case expects, so a result of zeros proves that the function cleared
    // it.
    TRect r = Rect(-1, -1, -1, -1);
    EXPECT_EQ(IntersectRect(r, c.A, c.B), c.Overlap);
    EXPECT_EQ(r, c.Expected);
  }
}

TEST(Rectangles, Union) {
  TRect r;
  EXPECT_TRUE(UnionRect(r, Rect(0, 0, 10, 10), Rect(5, -5, 20, 8)));
  EXPECT_EQ(r, Rect(0, -5, 20, 10));
  EXPECT_TRUE(UnionRect(r, Rect(3, 3, 3, 9), Rect(5, 5, 6, 6)));  // the empty one is left out
  EXPECT_EQ(r, Rect(5, 5, 6, 6));
  // Both are empty, the second because its right edge lies left of its left edge. The result is
  // then cleared.
  EXPECT_FALSE(UnionRect(r, Rect(3, 3, 3, 9), Rect(5, 5, 4, 6)));
  EXPECT_EQ(r, Rect(0, 0, 0, 0));
}

TEST(Rectangles, PointsAndMoves) {
  EXPECT_TRUE(PtInRect(Rect(0, 0, 10, 10), Point(0, 0)));
  EXPECT_TRUE(PtInRect(Rect(0, 0, 10, 10), Point(9, 9)));
  EXPECT_FALSE(PtInRect(Rect(0, 0, 10, 10), Point(10, 5)));
  EXPECT_FALSE(PtInRect(Rect(0, 0, 10, 10), Point(5, 10)));
  EXPECT_TRUE(IsRectEmpty(Rect(5, 5, 5, 10)));
  EXPECT_FALSE(IsRectEmpty(Rect(5, 5, 6, 10)));

  TRect r = Rect(1, 2, 3, 4);
  OffsetRect(r, 10, -2);
  EXPECT_EQ(r, Rect(11, 0, 13, 2));
  InflateRect(r, 1, 2);
  // Inflating moves both opposite edges outwards: 11 - 1 and 13 + 1 across, 0 - 2 and 2 + 2 down.
  EXPECT_EQ(r, Rect(10, -2, 14, 4));
  SetRectEmpty(r);
  EXPECT_TRUE(EqualRect(r, TRect()));
}

}  // namespace
