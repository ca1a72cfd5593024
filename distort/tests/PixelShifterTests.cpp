// The pixel shifter: its settings, what it leaves alone, the draws of each
// visit, partners reflected at the edges, the visiting order, and whole
// images against a shifter written here straight from its definition (one
// rand at a time over the same visiting order).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "ChooserSupport.h"
#include "PixWorld.h"
#include "PixelChooser.h"
#include "PixelShifter.h"
#include "ProcessMap.h"
#include "ShapeTestSupport.h"
#include "TestHost.h"
#include "UMemoryFaults.h"
#include "URandom.h"

using TestPixels::At;
using TestPixels::Pixels;

namespace {

// Every pixel names its own position: row x width + column.
void Numbered(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x)
      w.RowAddress(y)[x] = Pix32::FromValue(uint32_t(y * w.Width() + x));
}

// The exchange rules, open to the tests.
class ShifterProbe : public PixelShifter {
 public:
  using PixelShifter::PixelShifter;
  using PixelShifter::DirectionalSwap;
  using PixelShifter::RadialSwap;
  using PixelShifter::RandomSwap;
  using PixelShifter::SetDrawState;
};

struct Params {
  double amount = 1.0;
  double distance = 0.1;
  double angle = 0.5;
  ShortPoint centre{5, 7};
  ShiftType type = kRandomShift;
  int32_t seed = 1;
};

// The shifter as its definition reads, over the order ShiftVisitOrder
// gives (tested on its own below).
void Reference(const PixWorld& world, ShortRect area, PixelChooser* chooser, bool fields,
               const Params& p) {
  if (p.distance == 0.0 || p.amount == 0.0) return;
  const int32_t threshold = int32_t(32767.0 * p.amount);
  const int32_t fc = std::max<int32_t>(0, area.left), fr = std::max<int32_t>(0, area.top);
  const int32_t lc = std::min<int32_t>(area.right, world.Width()) - 1;
  const int32_t lr = std::min<int32_t>(area.bottom, world.Height()) - 1;
  const ProcessMap* map = nullptr;
  if (chooser != nullptr && !chooser->allSelected) {
    if (chooser->mode == 99) return;
    chooser->MakePixelChooserMap(false);
    map = chooser->map;
  }
  URandom::srand(uint32_t(p.seed));
  const int32_t pixels = int32_t((lc - fc + 1) * p.distance);
  const int32_t half = pixels / 2;
  const double hs = pixels * 3.051850947599719e-05;
  const int32_t vh = fields ? 2 * half : half;
  const double vs = fields ? 2 * hs : hs;
  const double s = std::sin(p.angle) * (fields ? 2.0 : 1.0), c = std::cos(p.angle);
  for (const ShiftVisit& v : ShiftVisitOrder(fc, fr, lc, lr, p.centre)) {
    if (map != nullptr && URandom::rand() > 256 * map->Row(v.y)[v.x]) continue;
    if (URandom::rand() >= threshold) continue;
    int64_t x2, y2;
    if (p.type == kRandomShift) {
      x2 = v.x + (int32_t(URandom::rand() * hs) - half);
      y2 = v.y + (int32_t(URandom::rand() * vs) - vh);
      if (x2 > lc) x2 = 2 * lc - x2;
      if (x2 < fc) x2 = 2 * fc - x2;
      if (y2 > lr) y2 = 2 * lr - y2;
      if (y2 < fr) y2 = 2 * fr - y2;
    } else {
      const double d = URandom::rand() * hs - half;
      if (p.type == kDirectionalShift) {
        x2 = int32_t(d * c) + v.x;
        y2 = int32_t(d * s) + v.y;
      } else {
        const double dx = v.x - p.centre.h, dy = (v.y - p.centre.v) * (fields ? 2.0 : 1.0);
        const double len = std::max(std::sqrt(dx * dx + dy * dy), 1e-05);
        x2 = int32_t(d * dx / len) + v.x;
        y2 = int32_t(d * dy / len) + v.y;
      }
      auto through = [&](int32_t cx, int32_t cy) {
        x2 = 2 * cx - x2;
        y2 = 2 * cy - y2;
      };
      if (x2 > lc) through(lc, lr);
      if (x2 < fc) through(fc, fr);
      if (y2 > lr) through(lc, lr);
      if (y2 < fr) through(fc, fr);
    }
    x2 = std::min<int64_t>(std::max<int64_t>(x2, fc), lc);
    y2 = std::min<int64_t>(std::max<int64_t>(y2, fr), lr);
    std::swap(world.RowAddress(v.y)[v.x], world.RowAddress(int32_t(y2))[x2]);
  }
}

// A state from which the next two draws r give trunc(r x pixels / 32767)
// = k1 and k2 (-1: any draw), as the shifter's scale turns draws into
// distances.
uint32_t StateDrawing(int32_t k1, int32_t k2, int32_t pixels) {
  const double scale = pixels * 3.051850947599719e-05;
  for (uint32_t s = 0;; ++s) {
    const uint32_t a = URandom::Step(s), b = URandom::Step(a);
    if (int32_t(URandom::ValueOf(a) * scale) == k1 &&
        (k2 < 0 || int32_t(URandom::ValueOf(b) * scale) == k2))
      return s;
  }
}

}  // namespace

TEST(PixelShifter, SettingsOfAShift) {
  TestHost host;
  PixWorld world(Box(40, 30));
  Numbered(world);
  PixelShifter shifter(&host, ShortRect{-5, -3, 100, 30}, nullptr);
  EXPECT_EQ(shifter.centre.v, 0);
  EXPECT_EQ(shifter.centre.h, 0);
  ASSERT_TRUE(shifter.Shift(world, 1.0, 0.25, 0.0, ShortPoint{4, 6}, kRandomShift, 3, true));
  EXPECT_EQ(shifter.threshold, 32767);
  EXPECT_EQ(shifter.firstColumn, 0);
  EXPECT_EQ(shifter.firstRow, 0);
  EXPECT_EQ(shifter.lastColumn, 29);  // the area's right edge
  EXPECT_EQ(shifter.lastRow, 29);     // the world's bottom
  EXPECT_EQ(shifter.columns, 30);
  EXPECT_EQ(shifter.rows, 30);
  EXPECT_EQ(shifter.twiceLastColumn, 58);
  EXPECT_EQ(shifter.distanceInPixels, 7);  // trunc(30 x 0.25)
  EXPECT_EQ(shifter.halfDistance, 3);
  EXPECT_EQ(shifter.verticalHalfDistance, 3);
  EXPECT_DOUBLE_EQ(shifter.horizontalScale, 7.0 / 32767.0);
  EXPECT_EQ(shifter.sine, 0.0);
  EXPECT_EQ(shifter.cosine, 1.0);
  EXPECT_EQ(shifter.seed, 3);
  EXPECT_TRUE(shifter.ordered);

  ASSERT_TRUE(shifter.Shift(world, 0.5, 0.25, 0.5, ShortPoint{4, 6}, kRandomShift, 3, true));
  EXPECT_EQ(shifter.threshold, 16383);

  // Fields double the vertical ranges and the sine.
  host.SetFieldRendering(true);
  ASSERT_TRUE(shifter.Shift(world, 1.0, 0.25, 0.5, ShortPoint{4, 6}, kRandomShift, 3, true));
  EXPECT_EQ(shifter.verticalHalfDistance, 6);
  EXPECT_DOUBLE_EQ(shifter.verticalScale, 14.0 / 32767.0);
  EXPECT_DOUBLE_EQ(shifter.sine, 2.0 * std::sin(0.5));
  EXPECT_DOUBLE_EQ(shifter.cosine, std::cos(0.5));
}

// Amount 0, distance 0 and a chooser that selects nothing change nothing
// and draw nothing.
TEST(PixelShifter, NothingToDo) {
  TestHost host;
  PixWorld world(Box(20, 12));
  Numbered(world);
  const std::vector<Pix32> before = Pixels(world);
  PixelChooser nothing(0, Settings(99, 0, 0), world);
  PixelChooser empty(0, Settings(2, 100, 50), world);  // low above high: mode 99
  ASSERT_EQ(empty.mode, 99);
  struct Case {
    double amount, distance;
    PixelChooser* chooser;
  } cases[] = {{0.0, 0.5, nullptr}, {1.0, 0.0, nullptr}, {0.0, 0.0, nullptr},
               {1.0, 0.5, &nothing}, {1.0, 0.5, &empty}};
  for (const Case& c : cases) {
    for (ShiftType type : {kRandomShift, kDirectionalShift, kRadialShift}) {
      PixelShifter shifter(&host, world.Box(), c.chooser);
      URandom::srand(4711);
      EXPECT_TRUE(shifter.Shift(world, c.amount, c.distance, 0.3, ShortPoint{3, 3}, type, 9, true));
      EXPECT_EQ(URandom::State(), 4711u);
      EXPECT_EQ(Pixels(world), before);
    }
  }
  // An area outside the world: seeded, nothing visited.
  PixelShifter outside(&host, ShortRect{0, 30, 12, 40}, nullptr);
  EXPECT_TRUE(outside.Shift(world, 1.0, 0.5, 0.0, ShortPoint{0, 0}, kRandomShift, 9, true));
  EXPECT_EQ(URandom::State(), 9u);
  EXPECT_EQ(Pixels(world), before);
}

// Draws per visit: a threshold skip takes one (two with a chooser map), an
// exchange three in random mode and two otherwise (one more with a map).
TEST(PixelShifter, DrawsPerVisit) {
  TestHost host;
  const int16_t width = 23, height = 17;
  PixWorld world(Box(width, height));
  Numbered(world);
  const ShortPoint centre{4, 15};
  const size_t visits = ShiftVisitOrder(0, 0, width - 1, height - 1, centre).size();
  // Weights of 256 everywhere, yet a map is made: the chooser draw is taken
  // and never skips.
  PixelChooser everyAlpha(0, Settings(5, -1, 256, 0, 0), world);
  ASSERT_FALSE(everyAlpha.allSelected);
  for (PixelChooser* chooser : {static_cast<PixelChooser*>(nullptr), &everyAlpha}) {
    const uint32_t perVisit = chooser != nullptr ? 2 : 1;
    for (ShiftType type : {kRandomShift, kDirectionalShift, kRadialShift}) {
      // amount 1e-6: threshold 0, every visit skipped.
      PixelShifter shifter(&host, world.Box(), chooser);
      shifter.Shift(world, 1e-6, 0.3, 0.2, centre, type, 77, true);
      EXPECT_EQ(shifter.threshold, 0);
      if (chooser != nullptr) {
        ASSERT_NE(chooser->map, nullptr);
        for (int32_t y = 0; y < height; ++y)
          for (int32_t x = 0; x < width; ++x) ASSERT_EQ(chooser->map->Row(y)[x], 256);
      }
      EXPECT_EQ(URandom::State(), URandom::JumpOf(perVisit * visits).Apply(77u));

      // amount 1: every visit exchanges unless its threshold draw is 32767.
      shifter.Shift(world, 1.0, 0.3, 0.2, centre, type, 77, true);
      const uint32_t partner = type == kRandomShift ? 2 : 1;
      URandom::srand(77);
      uint64_t draws = 0;
      for (size_t v = 0; v < visits; ++v) {
        if (chooser != nullptr) URandom::rand();
        const int32_t r = URandom::rand();
        draws += perVisit;
        if (r < 32767) {
          URandom::Skip(partner);
          draws += partner;
        }
      }
      EXPECT_EQ(URandom::State(), URandom::JumpOf(draws).Apply(77u)) << int(type);
    }
  }
}

// Random mode reflects each coordinate by itself; directional and radial
// reflect both through a corner; the limits come last.
TEST(PixelShifter, PartnersReflectedAtTheEdges) {
  TestHost host;
  const int16_t width = 20, height = 10;
  PixWorld world(Box(width, height));
  ShifterProbe probe(&host, world.Box(), nullptr);
  // Distance 1.0: 20 pixels, half 10; threshold 0 so Shift itself moves
  // nothing and leaves the settings.
  probe.Shift(world, 1e-6, 1.0, 0.0, ShortPoint{5, 5}, kRandomShift, 1, true);
  ASSERT_EQ(probe.distanceInPixels, 20);
  ASSERT_EQ(probe.halfDistance, 10);

  // Random: from the last column, 3 past the right edge (draws giving
  // 13 - 10 = +3 columns, 10 - 10 = 0 rows) lands 3 inside.
  Numbered(world);
  probe.SetDrawState(StateDrawing(13, 10, 20));
  probe.RandomSwap(19, 4, world);
  EXPECT_EQ(At(world, 4, 19).Value(), 4u * 20 + 16);
  EXPECT_EQ(At(world, 4, 16).Value(), 4u * 20 + 19);

  // Directional at angle 0: (last column + 3, last row) goes through the
  // bottom-right corner to (last column - 3, twice the last row - last
  // row).
  Numbered(world);
  probe.SetDrawState(StateDrawing(13, -1, 20));
  probe.DirectionalSwap(19, 9, world);
  EXPECT_EQ(At(world, 9, 19).Value(), 9u * 20 + 16);
  EXPECT_EQ(At(world, 9, 16).Value(), 9u * 20 + 19);

  // From row 7 the corner takes the row to 11, past the bottom: reflected
  // through the corner again, the partner is back at (22, 7), limited to
  // (19, 7): the pixel itself.
  Numbered(world);
  const std::vector<Pix32> numbered = Pixels(world);
  probe.SetDrawState(StateDrawing(13, -1, 20));
  probe.DirectionalSwap(19, 7, world);
  EXPECT_EQ(Pixels(world), numbered);

  // Radial with the centre on the pixel's row to its left: the same as
  // directional at angle 0.
  probe.Shift(world, 1e-6, 1.0, 0.0, ShortPoint{9, 2}, kRadialShift, 1, true);
  Numbered(world);
  probe.SetDrawState(StateDrawing(13, -1, 20));
  probe.RadialSwap(19, 9, world);
  EXPECT_EQ(At(world, 9, 19).Value(), 9u * 20 + 16);
  EXPECT_EQ(At(world, 9, 16).Value(), 9u * 20 + 19);

  // Random: 3 before the left edge (7 - 10) lands 3 inside.
  Numbered(world);
  probe.Shift(world, 1e-6, 1.0, 0.0, ShortPoint{5, 5}, kRandomShift, 1, true);
  probe.SetDrawState(StateDrawing(7, 10, 20));
  probe.RandomSwap(0, 2, world);
  EXPECT_EQ(At(world, 2, 0).Value(), 2u * 20 + 3);
  EXPECT_EQ(At(world, 2, 3).Value(), 2u * 20 + 0);
  // Downwards by 3 from the last row: 3 rows inside.
  Numbered(world);
  probe.SetDrawState(StateDrawing(10, 13, 20));
  probe.RandomSwap(5, 9, world);
  EXPECT_EQ(At(world, 9, 5).Value(), 6u * 20 + 5);

  // A range far wider than the area: 19 + 49 = 68 reflects to -30, then to
  // 30, and is limited to the last column: the pixel itself.
  probe.Shift(world, 1e-6, 5.0, 0.0, ShortPoint{5, 5}, kRandomShift, 1, true);
  ASSERT_EQ(probe.halfDistance, 50);
  Numbered(world);
  probe.SetDrawState(StateDrawing(99, 50, 100));
  probe.RandomSwap(19, 4, world);
  EXPECT_EQ(Pixels(world), numbered);
}

TEST(PixelShifter, VisitingOrder) {
  // Centre in the top-left quarter: the visit starts on the bottom rows or
  // the right columns and ends at the centre.
  const ShortPoint centres[] = {{3, 4}, {5, 5}, {1, 1}, {10, 2}, {2, 14}};
  for (ShortPoint c : centres) {
    const std::vector<ShiftVisit> v = ShiftVisitOrder(0, 0, 39, 29, c);
    ASSERT_FALSE(v.empty());
    EXPECT_TRUE(v.front().y == 29 || v.front().x == 39) << c.v << " " << c.h;
    EXPECT_EQ(v.back(), (ShiftVisit{c.h, c.v}));
    // The first tenth of the visits lies on the far side of the centre's
    // mirror rectangle.
    for (size_t i = 0; i < v.size() / 10; ++i)
      ASSERT_TRUE(v[i].y > 2 * c.v || v[i].x > 2 * c.h) << i;
  }
  // Centre in the bottom-right quarter: it starts on the top rows or the
  // left columns.
  const std::vector<ShiftVisit> v = ShiftVisitOrder(0, 0, 39, 29, ShortPoint{25, 33});
  EXPECT_TRUE(v.front().y == 0 || v.front().x == 0);
  EXPECT_EQ(v.back(), (ShiftVisit{33, 25}));

  // 5 x 5 around (1, 1): the rows and columns beyond the mirror rectangle
  // first, then the rectangle's four-pixel groups, the centre last.
  const std::vector<ShiftVisit> small = ShiftVisitOrder(0, 0, 4, 4, ShortPoint{1, 1});
  const std::vector<ShiftVisit> expected = {
      {4, 4}, {0, 4}, {3, 4}, {1, 4}, {2, 4}, {2, 4},  // far row 4
      {4, 3}, {4, 0}, {4, 2}, {4, 1},                  // far column 4
      {3, 3}, {0, 3}, {2, 3}, {1, 3},                  // far row 3
      {3, 2}, {3, 0},                                  // far column 3
      {2, 2}, {0, 2}, {1, 2}, {1, 2},                  // far row 2
      {2, 1}, {2, 0},                                  // far column 2
      {0, 0}, {0, 2}, {2, 0}, {2, 2}, {1, 0}, {1, 2}, {1, 0}, {1, 2},
      {0, 1}, {0, 1}, {2, 1}, {2, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
  EXPECT_EQ(small, expected);

  // Every visit of every size and centre (inside, on the edges, outside)
  // lies in the area.
  int32_t orders = 0;
  for (int32_t w = 3; w <= 13; ++w)
    for (int32_t h = 3; h <= 11; ++h)
      for (int32_t cv = -2; cv <= h + 1; ++cv)
        for (int32_t ch = -2; ch <= w + 1; ++ch) {
          const std::vector<ShiftVisit> all =
              ShiftVisitOrder(0, 0, w - 1, h - 1, ShortPoint{int16_t(cv), int16_t(ch)});
          ASSERT_GE(int32_t(all.size()), w * h / 2);
          for (const ShiftVisit& p : all)
            ASSERT_TRUE(p.x >= 0 && p.x < w && p.y >= 0 && p.y < h) << w << " " << h;
          ++orders;
        }
  EXPECT_GT(orders, 1000);
}

// Areas under 3 x 3 pixels or away from the origin: row by row, left to
// right, each pixel once.
TEST(PixelShifter, SmallOrOffsetAreasRowByRow) {
  struct Case {
    int32_t fc, fr, lc, lr;
  } cases[] = {{0, 0, 1, 5}, {0, 0, 6, 1}, {0, 0, 0, 0}, {2, 0, 9, 6}, {0, 3, 9, 6}, {4, 5, 4, 5}};
  for (const Case& c : cases) {
    std::vector<ShiftVisit> expected;
    for (int32_t y = c.fr; y <= c.lr; ++y)
      for (int32_t x = c.fc; x <= c.lc; ++x) expected.push_back({x, y});
    EXPECT_EQ(ShiftVisitOrder(c.fc, c.fr, c.lc, c.lr, ShortPoint{3, 3}), expected);
  }
  EXPECT_TRUE(ShiftVisitOrder(0, 0, -1, 5, ShortPoint{0, 0}).empty());

  // Shift over such an area: draws as many per visit.
  TestHost host;
  PixWorld world(Box(12, 9));
  Numbered(world);
  PixelShifter shifter(&host, ShortRect{2, 3, 7, 11}, nullptr);
  shifter.Shift(world, 1e-6, 0.5, 0.0, ShortPoint{4, 6}, kDirectionalShift, 8, true);
  EXPECT_EQ(URandom::State(), URandom::JumpOf(5 * 8).Apply(8u));
}

// Whole images against the definition: every type, with and without a
// chooser, with fields, areas and centres, amounts and distances.
TEST(PixelShifter, MatchesItsDefinition) {
  const int16_t width = 37, height = 23;
  PixWorld picture(Box(width, height));
  Numbered(picture);
  PixelChooser soft(0, Settings(4, 60, 200, 40), picture);  // soft blue range
  PixelChooser ellipse(0, Region(10, 2, 9, 3, 11, 18), picture);
  PixelChooser everything(0, Settings(0, 0, 0), picture);
  struct Setting {
    ShortRect area;
    ShortPoint centre;
    double amount, distance, angle;
  } settings[] = {
      {{0, 0, height, width}, {5, 7}, 1.0, 0.1, 0.5},
      {{0, 0, height, width}, {20, 30}, 0.6, 0.3, -2.0},
      {{0, 0, height, width}, {-4, 50}, 0.8, 1.5, 3.9},  // centre outside
      {{0, 0, 10, 12}, {11, 6}, 1.0, 0.2, 1.2},          // part of the world
      {{3, 2, 30, 40}, {8, 8}, 0.9, 0.25, 0.1},          // away from the origin
      {{0, 0, height, width}, {11, 18}, 2.0, 0.05, 0.0},
  };
  int32_t runs = 0;
  for (const Setting& s : settings) {
    for (ShiftType type : {kRandomShift, kDirectionalShift, kRadialShift, ShiftType(9)}) {
      for (PixelChooser* chooser :
           {static_cast<PixelChooser*>(nullptr), &soft, &ellipse, &everything}) {
        for (bool fields : {false, true}) {
          TestHost host;
          host.SetFieldRendering(fields);
          Params p;
          p.amount = s.amount;
          p.distance = s.distance;
          p.angle = s.angle;
          p.centre = s.centre;
          p.type = type;
          p.seed = 1000 + runs;
          PixWorld world(Box(width, height)), expected(Box(width, height));
          Numbered(world);
          Numbered(expected);
          PixelShifter shifter(&host, s.area, chooser);
          ASSERT_TRUE(shifter.Shift(world, p.amount, p.distance, p.angle, p.centre, p.type, p.seed,
                                    true));
          const uint32_t after = URandom::State();
          Reference(expected, s.area, chooser, fields, p);
          ASSERT_EQ(Pixels(world), Pixels(expected)) << runs;
          ASSERT_EQ(after, URandom::State()) << runs;
          ++runs;
        }
      }
    }
  }
  EXPECT_EQ(runs, 6 * 4 * 4 * 2);

  // Most pixels move.
  TestHost host;
  PixWorld world(Box(width, height));
  Numbered(world);
  PixelShifter shifter(&host, world.Box(), nullptr);
  shifter.Shift(world, 1.0, 0.2, 0.0, ShortPoint{11, 18}, kRandomShift, 5, true);
  int32_t moved = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) moved += At(world, y, x).Value() != uint32_t(y * width + x);
  EXPECT_GT(moved, width * height / 2);
}

TEST(PixelShifter, SameSeedSameImage) {
  TestHost host;
  PixWorld a(Box(64, 40)), b(Box(64, 40));
  Numbered(a);
  Numbered(b);
  PixelShifter one(&host, a.Box(), nullptr);
  one.Shift(a, 1.0, 0.08, 0.7, ShortPoint{10, 12}, kRadialShift, 42, true);
  URandom::srand(99);  // whatever the thread drew in between
  URandom::rand();
  PixelShifter two(&host, b.Box(), nullptr);
  two.Shift(b, 1.0, 0.08, 0.7, ShortPoint{10, 12}, kRadialShift, 42, true);
  EXPECT_EQ(Pixels(a), Pixels(b));
  two.Shift(b, 1.0, 0.08, 0.7, ShortPoint{10, 12}, kRadialShift, 43, true);
  EXPECT_NE(Pixels(a), Pixels(b));
  // Every pixel is still there, only moved.
  std::vector<uint32_t> values;
  for (const Pix32& p : Pixels(b)) values.push_back(p.Value());
  std::sort(values.begin(), values.end());
  for (uint32_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], i);
}

// A chooser map that cannot be had: the failure travels out before any
// pixel moves.
TEST(PixelShifter, RefusedChooserMap) {
  TestHost host;
  PixWorld world(Box(30, 20));
  Numbered(world);
  const std::vector<Pix32> before = Pixels(world);
  PixelChooser ellipse(0, Region(10, 0, 9, 4, 10, 15), world);
  PixelShifter shifter(&host, world.Box(), &ellipse);
  {
    StMemoryFaults faults(0, 1);
    EXPECT_THROW(shifter.Shift(world, 1.0, 0.3, 0.0, ShortPoint{10, 15}, kRandomShift, 1, true),
                 std::bad_alloc);
  }
  EXPECT_EQ(Pixels(world), before);
  EXPECT_EQ(ellipse.map, nullptr);
  // With memory the same shifter works.
  EXPECT_TRUE(shifter.Shift(world, 1.0, 0.3, 0.0, ShortPoint{10, 15}, kRandomShift, 1, true));
  EXPECT_NE(Pixels(world), before);
}
