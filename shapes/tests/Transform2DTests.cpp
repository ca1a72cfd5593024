#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Transform2D.h"

namespace {
void ExpectMatrix(const Transform2D& t, const float (&e)[3][3], float tol = 1e-5f) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(t.m[r][c], e[r][c], tol) << r << "," << c;
}
const float kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}  // namespace

TEST(Transform2D, ComposesOnTheRight) {
  Transform2D t;
  t.Translate(10, 0);
  t.Scale(2, 2);
  float in[3] = {1, 0, 1}, out[2];
  t.MultiplyPoint(out, in);
  EXPECT_FLOAT_EQ(out[0], 22.0f);
  EXPECT_FLOAT_EQ(out[1], 0.0f);
  // A direction ignores the translation.
  float dir[3] = {1, 0, 0};
  t.MultiplyPoint(out, dir);
  EXPECT_FLOAT_EQ(out[0], 2.0f);
}

TEST(Transform2D, InvertsSimpleMaps) {
  Transform2D id;
  EXPECT_EQ(id.Invert(), 1);
  ExpectMatrix(id, kIdentity);

  Transform2D s;
  s.Scale(2, 4);
  EXPECT_EQ(s.Invert(), 1);
  ExpectMatrix(s, {{0.5f, 0, 0}, {0, 0.25f, 0}, {0, 0, 1}});

  Transform2D tr;
  tr.Translate(10, -5);
  EXPECT_EQ(tr.Invert(), 1);
  ExpectMatrix(tr, {{1, 0, 0}, {0, 1, 0}, {-10, 5, 1}});

  Transform2D rot, back;
  rot.Rotate(0.7f);
  back.Rotate(-0.7f);
  EXPECT_EQ(rot.Invert(), 1);
  ExpectMatrix(rot, back.m);
}

TEST(Transform2D, InverseTimesOriginalIsIdentity) {
  // Every pivot order, including a zero first column entry and ties.
  const float cases[][3][3] = {
      {{0, 1, 0}, {3, 0, 0}, {3, 2, 1}},  // first column (0, 3, 3): the tie picks row 2
      {{0, 2, 0}, {1, 0, 0}, {5, 7, 1}},
      {{2, 1, 0}, {1, 3, 0}, {4, -2, 1}},
      {{0.5f, -1, 0}, {2, 0.25f, 0}, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    Transform2D t, inv;
    std::memcpy(t.m, c, sizeof t.m);
    std::memcpy(inv.m, c, sizeof inv.m);
    ASSERT_EQ(inv.Invert(), 1);
    Transform2D prod;
    prod.Multiply(t.m, inv.m);
    ExpectMatrix(prod, kIdentity, 1e-5f);
  }
}

// First column (0, 3, 3): the tie between rows 1 and 2 goes to row 2, which
// shows in the rounding. Row 2 is divided by 3 first (its -2 becomes
// -0.6666667 in single precision) and -2/3 reaches element [0][2] one step
// towards zero, -0.66666663 (0xBF2AAAAA), and element [2][0] is -0; starting
// from row 1 would give -0.6666667 (0xBF2AAAAB) and +0 there.
TEST(Transform2D, TiedFirstColumnPivotsOnTheLaterRow) {
  Transform2D t;
  const float m[3][3] = {{0, -2, -2}, {3, -2, 0}, {3, -2, 1}};
  std::memcpy(t.m, m, sizeof t.m);
  ASSERT_EQ(t.Invert(), 1);
  const uint32_t want[3][3] = {{0xBEAAAAABu, 0x3F800000u, 0xBF2AAAAAu},
                               {0xBF000000u, 0x3F800000u, 0xBF800000u},
                               {0x80000000u, 0xBF800000u, 0x3F800000u}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      uint32_t bits = 0;
      std::memcpy(&bits, &t.m[r][c], 4);
      EXPECT_EQ(bits, want[r][c]) << r << "," << c << ": " << t.m[r][c];
    }
}

TEST(Transform2D, SingularAnswersZero) {
  Transform2D t;
  t.Scale(0, 1);
  EXPECT_EQ(t.Invert(), 0);
}
