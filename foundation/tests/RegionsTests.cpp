/*
 * Pins down the edge rules of the Mac-style rectangle and region calls: half-open edges, what is
 * left when two rectangles do not meet, and the error for a null region. Rect lists top, left,
 * bottom, right and Point lists v before h, while MacSetRect and the offset calls take the
 * horizontal value first.
 */
#include <gtest/gtest.h>

#include "LException.h"
#include "Regions.h"
#include "Thrown.h"

namespace {
bool Eq(const Rect& r, int16_t t, int16_t l, int16_t b, int16_t rt) {
  return r.top == t && r.left == l && r.bottom == b && r.right == rt;
}
}  // namespace

TEST(Rects, SectRectDisjointKeepsComputedEdges) {
  Rect a{0, 0, 10, 10}, b{20, 20, 30, 30}, out{};
  EXPECT_FALSE(SectRect(&a, &b, &out));
  // Without an overlap the larger top and left (20) still go out with the smaller bottom and right
  // (10), which is an inverted rectangle.
  EXPECT_TRUE(Eq(out, 20, 20, 10, 10));
  Rect c{5, 5, 15, 15};
  EXPECT_TRUE(SectRect(&a, &c, &a));  // out may be an input
  EXPECT_TRUE(Eq(a, 5, 5, 10, 10));
}

TEST(Rects, PointsAndPinning) {
  Rect r{0, 0, 10, 10};
  EXPECT_FALSE(MacPtInRect(Point{10, 5}, &r));
  EXPECT_TRUE(MacPtInRect(Point{9, 0}, &r));
  // Bottom and right lie outside the rectangle, so v 10 and h 20 are both pinned to 9.
  Point p = PinRect(&r, Point{10, 20});
  EXPECT_EQ(p.v, 9);
  EXPECT_EQ(p.h, 9);
  p = PinRect(&r, Point{-5, 3});
  EXPECT_EQ(p.v, 0);
  EXPECT_EQ(p.h, 3);
}

TEST(Rects, ArithmeticAndNormalize) {
  Rect r;
  MacSetRect(&r, 1, 2, 3, 4);
  EXPECT_TRUE(Eq(r, 2, 1, 4, 3));
  MacOffsetRect(&r, 10, 20);
  EXPECT_TRUE(Eq(r, 22, 11, 24, 13));
  MacInsetRect(&r, 1, 1);
  // Insetting {22, 11, 24, 13} by one makes the edges meet at 23 and 12, which counts as empty.
  EXPECT_TRUE(Eq(r, 23, 12, 23, 12));
  EXPECT_TRUE(EmptyRect(&r));
  Rect n{10, 20, 0, 5};
  RectNormalize(&n);
  EXPECT_TRUE(Eq(n, 0, 5, 10, 20));
  RectNormalize(nullptr);
  EXPECT_TRUE(MacEqualRect(&n, &n));
}

TEST(Regions, EmptyNewRegion) {
  HRGN rgn = NewRgn();
  Rect box{1, 1, 1, 1};
  MacGetRgnBox(rgn, &box);
  EXPECT_TRUE(Eq(box, 0, 0, 0, 0));
  EXPECT_TRUE(EmptyRgn(rgn));
  DisposeRgn(rgn);
  EXPECT_EQ(ThrownCode([] { DisposeRgn(nullptr); }), int32_t(FourCC("nilP")));
  EXPECT_EQ(ThrownCode([] { SetEmptyRgn(nullptr); }), int32_t(FourCC("nilP")));
}

TEST(Regions, SetOperations) {
  HRGN a = NewRgn(), b = NewRgn(), d = NewRgn();
  Rect ra{0, 0, 10, 10}, rb{5, 5, 20, 20};
  RectRgn(a, &ra);
  RectRgn(b, &rb);
  MacUnionRgn(a, b, d);
  Rect box;
  MacGetRgnBox(d, &box);
  EXPECT_TRUE(Eq(box, 0, 0, 20, 20));
  // v 2 is in a's rows alone and h 15 in b's columns alone: inside the union's box but in neither
  // square.
  EXPECT_FALSE(PtInRgn(Point{2, 15}, d));
  SectRgn(a, b, d);
  MacGetRgnBox(d, &box);
  EXPECT_TRUE(Eq(box, 5, 5, 10, 10));
  DiffRgn(a, b, d);
  EXPECT_TRUE(PtInRgn(Point{1, 1}, d));
  EXPECT_FALSE(PtInRgn(Point{7, 7}, d));
  MacOffsetRgn(d, 100, 50);
  // The point (1, 1) of the difference, moved by h 100 and v 50, is now v 51, h 101.
  EXPECT_TRUE(PtInRgn(Point{51, 101}, d));
  Rect probe{50, 100, 52, 102};
  EXPECT_TRUE(RectInRgn(&probe, d));
  MacCopyRgn(a, d);
  MacGetRgnBox(d, &box);
  EXPECT_TRUE(Eq(box, 0, 0, 10, 10));
  SetEmptyRgn(d);
  EXPECT_TRUE(EmptyRgn(d));
  DisposeRgn(a);
  DisposeRgn(b);
  DisposeRgn(d);
}
