/*
 * Checks the fixed-point 3x3 matrix through its stored elements, its multiply and its point
 * transforms. Elements are row-major, with 65536 standing for 1.0 in mFixed, and points multiply
 * as row vectors. The reduced transforms permute or negate components, so their expected values
 * are worked out by hand from the rows.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FixedMatrix3.h"

TEST(FixedMatrix3, ZeroAnglesIsIdentity) {
  FixedMatrix3 m(0, 0, 0);
  // Three distinct values, one negative, make a swapped component or a lost sign visible.
  Fixed24Point3 p{1234, -5678, 91011};
  Fixed24Point3 o = m.TransformPoint3XT(p);
  EXPECT_EQ(o.p0, p.p0);
  EXPECT_EQ(o.p1, p.p1);
  EXPECT_EQ(o.p2, p.p2);
  o = m.TransformPoint3Z(p);  // (p0 M00 + p2 M20, p0 M01 + p2 M21, p1)
  EXPECT_EQ(o.p0, p.p0);
  EXPECT_EQ(o.p1, 0);
  EXPECT_EQ(o.p2, p.p1);
  o = m.TransformPoint3X2(p);
  EXPECT_EQ(o.p0, -p.p0);
  EXPECT_EQ(o.p1, p.p1);
  EXPECT_EQ(o.p2, p.p2);
  o = m.TransformPoint3X(p);
  EXPECT_EQ(o.p0, 0);  // p1 M(1,0) + p2 M(2,0)
  EXPECT_EQ(o.p1, p.p0);
  EXPECT_EQ(o.p2, p.p2);
}

TEST(FixedMatrix3, QuarterTurnAboutX) {
  FixedMatrix3 m(90, 0, 0);
  // Row 1 becomes (0, 0, 1): (0, 1, 0) maps to (0, 0, 1).
  EXPECT_NEAR(m.mElements[3], 0.0f, 1e-6f);
  EXPECT_NEAR(m.mElements[4], 0.0f, 1e-6f);
  EXPECT_NEAR(m.mElements[5], 1.0f, 1e-6f);
  EXPECT_NEAR(m.mFixed[5], 65536, 1);
  // Index 7 is row 2, column 1; the tolerance of one unit absorbs rounding of the sine and cosine.
  EXPECT_NEAR(m.mFixed[7], -65536, 1);
  EXPECT_NEAR(m.mFixed[4], 0, 1);
  Fixed24Point3 o = m.TransformPoint3XT(Fixed24Point3{0, 256, 0});
  EXPECT_EQ(o.p0, 0);
  EXPECT_NEAR(o.p1, 0, 1);
  EXPECT_NEAR(o.p2, 256, 1);
}

TEST(FixedMatrix3, FixedMultiplyPaths) {
  // Integer path rounds toward minus infinity.
  EXPECT_EQ(FixedMatrix3::FixedMul(-1, 65536), -1);
  EXPECT_EQ(FixedMatrix3::FixedMul(1, 65536), 1);
  EXPECT_EQ(FixedMatrix3::FixedMul(256, 32768), 128);
  // At 2^19 the floating-point path takes over and agrees within one unit.
  const int32_t elems[] = {65536, -65536, 46341, -12345, 1};
  for (int32_t m : elems) {
    int32_t q = 1 << 19;
    int32_t f = FixedMatrix3::FixedMul(q, m);
    double exact = double(q) * double(m) / 65536.0;
    EXPECT_LE(std::fabs(f - exact), 1.0) << m;
    // Since 2^19 / 65536 is 8, each product is a whole number: 46341 gives -370728, so truncation
    // and flooring agree here.
    EXPECT_EQ(FixedMatrix3::FixedMul(-q, m), int32_t(double(m) * (-q / 65536.0)));
  }
  // Huge coordinates saturate instead of overflowing.
  EXPECT_EQ(FixedMatrix3::FixedMul(INT32_MAX, 65536 * 4), INT32_MAX);
}

TEST(FixedMatrix3, ReducedFormsOnATilt) {
  // Rows (1, 0, 0), (0, 0, 1), (0, -1, 0).
  FixedMatrix3 m(90, 0, 0);
  // Only the -1 in row 2 turns p2 = -1024 into +1024, in x2.p1 and z.p1.
  Fixed24Point3 p{2560, 512, -1024};
  Fixed24Point3 x = m.TransformPoint3X(p);
  EXPECT_NEAR(x.p0, 0, 1);
  EXPECT_EQ(x.p1, 2560);
  EXPECT_NEAR(x.p2, 512, 1);
  Fixed24Point3 x2 = m.TransformPoint3X2(p);
  EXPECT_EQ(x2.p0, -2560);
  EXPECT_NEAR(x2.p1, 1024, 1);
  EXPECT_NEAR(x2.p2, 512, 1);
  Fixed24Point3 z = m.TransformPoint3Z(p);
  EXPECT_NEAR(z.p0, 2560, 1);
  EXPECT_NEAR(z.p1, 1024, 1);
  EXPECT_EQ(z.p2, 512);
}
