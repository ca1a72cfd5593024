/*
 * Checks the fixed-point distortion map on small grids whose results can be worked out by hand. A
 * map holds one point per pixel corner, so n pixels have n + 1 corners, and a corner left in place
 * sits at 256 times its row and column. The tests build maps and weight ramps, move the points in
 * place by pinning, field halving or fading, and compare them with a copy taken beforehand.
 * Expected values repeat the integer arithmetic, shifts included, so a change in rounding shows up
 * as a failure. Other tests make allocations fail or place weights against inaccessible memory, to
 * show that the operations refuse bad input and stay within their arrays.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "BankQueue.h"
#include "FixedFilterUtil.h"
#include "GuardedMemory.h"
#include "MemoryMgr.h"
#include "ProcessMap.h"
#include "UMemoryFaults.h"

namespace {

// A map of `rows` x `columns` pixels whose every row is valid over the
// whole width, each point displaced from its identity by (dv, dh) plus a
// little that varies with the corner.
struct Grid {
  FixedDistortionMap map;
  // Corner 0 of row 0 is displaced by exactly (dv, dh). The column term repeats after five corners
  // and the row term grows by 16, so a value read from the wrong corner tends to differ. Nonzero
  // fields marks the map as still to be halved vertically.
  Grid(int32_t rows, int32_t columns, int32_t dv, int32_t dh, uint8_t fields = 0)
      : map(rows, columns, fields) {
    for (int32_t line = 0; line < map.lines; ++line) {
      map.lineValid[line] = 1;
      map.firstColumn[line] = 0;
      // The span is inclusive: width - 1 is the last corner, and width itself would already be
      // outside the row.
      map.lastColumn[line] = map.width - 1;
      for (int32_t c = 0; c < map.width; ++c)
        map.Row(line)[c] = Fixed24Point{line * 256 + dv + (c % 5) * 16, c * 256 + dh - line * 16};
    }
  }
  // The copy is in row order without gaps, so corner c of a row is found at line * width + c.
  std::vector<Fixed24Point> Copy() const {
    return std::vector<Fixed24Point>(map.points, map.points + map.lines * map.width);
  }
};

bool Same(const Fixed24Point& a, const Fixed24Point& b) { return a.v == b.v && a.h == b.h; }

// Returns one weight per corner, n + 1 in all. The entries start at -7, which no ramp produces, so
// a call that writes nothing can be told from one that writes 0.
std::vector<int32_t> PinArray(OneDPinMode mode, int32_t n, float extent) {
  std::vector<int32_t> w(size_t(n) + 1, -7);
  DistortionEdgePin::MakeFixedPinArray(mode, n, w.data(), extent);
  return w;
}

}  // namespace

// ---- The map

TEST(FixedDistortionMap, BuildForADestination) {
  // With its points cleared, and with them left for a builder that clears
  // its rows (ClearRows): the same map but for the points.
  for (bool unset : {false, true}) {
    // With unset the loop over the points below is skipped, because their contents are not defined
    // until a builder clears or writes them. The remaining checks hold for both constructors.
    SCOPED_TRACE(unset ? "points unset" : "points cleared");
    const std::unique_ptr<FixedDistortionMap> made(
        unset ? new FixedDistortionMap(480, 720, 1, kFilterNearest, FixedDistortionMap::UnsetPoints{})
              : new FixedDistortionMap(480, 720, 1, kFilterNearest));
    FixedDistortionMap& map = *made;
    ASSERT_EQ(map.ok, 1);
    EXPECT_EQ(map.lines, 481);
    EXPECT_EQ(map.width, 721);
    EXPECT_NE(map.points, nullptr);
    // -1 stands for no valid line yet, since 0 would name the first row.
    EXPECT_EQ(map.firstValidLine, -1);
    EXPECT_EQ(map.lastValidLine, -1);
    EXPECT_EQ(map.cancelled.load(), 0);
    EXPECT_EQ(map.fieldRendering, 1);
    EXPECT_EQ(map.fieldRenderingAtBuild, 1);
    EXPECT_EQ(map.quality, kFilterNearest);
    for (int32_t line = 0; line < map.lines; ++line) {
      ASSERT_EQ(map.lineValid[line], 0);
      ASSERT_EQ(map.firstColumn[line], 0);
      ASSERT_EQ(map.lastColumn[line], 0);
    }
    // Every point starts at 0, so two builds agree where no builder wrote.
    for (int32_t i = 0; i < map.lines * map.width && !unset; ++i) {
      ASSERT_EQ(map.points[i].v, 0) << i;
      ASSERT_EQ(map.points[i].h, 0) << i;
    }
    EXPECT_EQ(map.fillFrom, nullptr);
    EXPECT_EQ(map.rowActive, nullptr);
    EXPECT_EQ(map.edgeX, nullptr);
    EXPECT_EQ(map.Row(2), map.points + 2 * 721);
    FixedDistortionMap empty;
    EXPECT_EQ(empty.ok, 0);
    EXPECT_EQ(empty.points, nullptr);
    // -1 rows would come to 0 lines of corners; the constructor refuses it and leaves points null.
    FixedDistortionMap negative(-1, 10, 0);
    EXPECT_EQ(negative.ok, 0);
    EXPECT_EQ(negative.points, nullptr);
  }
}

// On a pool the points are cleared there, in bands of rows: every point is
// still 0, even in memory that held other bytes just before (a dropped block
// of the map's size, which the map takes again).
TEST(FixedDistortionMap, APoolClearsEveryPoint) {
  const size_t bytes = size_t(481) * 721 * sizeof(Fixed24Point);
  // One worker and four split the rows into bands differently, so a row missed between two bands
  // would show in one of the runs.
  for (int32_t workers : {1, 4}) {
    BankQueue pool(workers);
    Ptr dirty = NewPtr(int32_t(bytes));
    ASSERT_NE(dirty, nullptr);
    // The block is filled before it is given back, so that memory the map picks up again holds
    // nonzero bytes unless the pool really clears it.
    std::memset(dirty, 0xA5, bytes);
    DisposePtr(dirty);
    FixedDistortionMap map(480, 720, 0, kFilterNearest, &pool);
    ASSERT_EQ(map.ok, 1);
    for (int32_t i = 0; i < map.lines * map.width; ++i) {
      ASSERT_EQ(map.points[i].v, 0) << workers << " workers, point " << i;
      ASSERT_EQ(map.points[i].h, 0) << workers << " workers, point " << i;
    }
  }
}

// ClearRows sets every point of the rows asked for to 0, and no other:
// those outside the map are left out.
TEST(FixedDistortionMap, ClearRowsClearsTheRowsWithinTheMap) {
  FixedDistortionMap map(20, 30, 0, kFilterArea, FixedDistortionMap::UnsetPoints{});
  ASSERT_EQ(map.ok, 1);
  for (int32_t line = 0; line < map.lines; ++line)
    for (int32_t c = 0; c < map.width; ++c) map.Row(line)[c] = Fixed24Point{-7, 9};
  // In order: a range inside the map, one that begins before row 0, one that runs past row 20, one
  // with last before first, one wholly before the map and one wholly after it. The last three must
  // clear nothing.
  const struct {
    int32_t first, last;
  } asks[] = {{3, 5}, {-4, 0}, {19, 40}, {12, 11}, {-9, -2}, {25, 30}};
  // The map is not refilled between requests, so this record adds up: after each request the rows
  // cleared earlier must still be 0 and the others still (-7, 9).
  std::vector<bool> cleared(size_t(map.lines), false);
  for (const auto& a : asks) {
    map.ClearRows(a.first, a.last);
    for (int32_t line = std::max(a.first, 0); line <= std::min(a.last, map.lines - 1); ++line)
      cleared[size_t(line)] = true;
    for (int32_t line = 0; line < map.lines; ++line) {
      for (int32_t c = 0; c < map.width; ++c) {
        const Fixed24Point p = map.Row(line)[c];
        const Fixed24Point want = cleared[size_t(line)] ? Fixed24Point{0, 0} : Fixed24Point{-7, 9};
        ASSERT_TRUE(p.v == want.v && p.h == want.h) << a.first << ".." << a.last << ": " << line << ", " << c;
      }
    }
  }
  // Rows 0, 3 to 5 and 19 to 20.
  EXPECT_EQ(std::count(cleared.begin(), cleared.end(), true), 6);
  FixedDistortionMap empty(-1, 5, 0, kFilterArea, FixedDistortionMap::UnsetPoints{});
  EXPECT_EQ(empty.ok, 0);
  empty.ClearRows(0, 3);  // nothing to clear, nothing written
}

TEST(FixedDistortionMap, EachFailedAllocationLeavesTheMapNotOk) {
  for (int32_t skip = 0; skip < 4; ++skip) {
    SCOPED_TRACE(skip);
    // Armed before the map is built, so the single failure falls on one of the constructor's own
    // allocations; skip is the number that succeed first. The pin and the weights made afterwards
    // are not what is being tested.
    StMemoryFaults faults(skip, 1);
    FixedDistortionMap map(20, 30, 0);
    EXPECT_EQ(map.ok, 0);
    // Every operation on it refuses, none writes through.
    DistortionEdgePin pin(kPinAllEdges, 20, 30, 0.5f);
    EXPECT_FALSE(map.Pin(kPinAllEdges, pin));
    std::vector<int32_t> weights(31, 0);
    map.ApplyPixelChooser(3, weights.data(), weights.data(), nullptr);
    map.CorrectFields();
    EXPECT_FALSE(map.AllocateEdgeArrays());
  }
}

TEST(FixedDistortionMap, EdgeArrays) {
  FixedDistortionMap map(10, 12, 0);
  ASSERT_TRUE(map.AllocateEdgeArrays());
  EXPECT_EQ(map.ok, 1);
  for (int32_t line = 0; line < 11; ++line) {
    EXPECT_EQ(map.leftPin[line], -1);
    EXPECT_EQ(map.rightPin[line], -1);
    EXPECT_EQ(map.fillFrom[line], 0);
    EXPECT_EQ(map.fillTo[line], 0);
    EXPECT_EQ(map.leftCoverage[line], 0);
    EXPECT_EQ(map.rightCoverage[line], 0);
    EXPECT_EQ(map.leftEdge24[line], 0);
    EXPECT_EQ(map.rightEdge24[line], 0);
    EXPECT_EQ(map.edgeX[line], 0.0f);
    EXPECT_EQ(map.rowActive[line], 0);
  }
  // The ten rounds match the ten arrays checked above: whichever one cannot be had, the call must
  // report failure.
  for (int32_t skip = 0; skip < 10; ++skip) {
    SCOPED_TRACE(skip);
    // Built before the faults are armed, so the map itself is sound and the failure lands in
    // AllocateEdgeArrays. That failure must then mark the whole map not ok.
    FixedDistortionMap other(10, 12, 0);
    StMemoryFaults faults(skip, 1);
    EXPECT_FALSE(other.AllocateEdgeArrays());
    EXPECT_EQ(other.ok, 0);
  }
}

// ---- The pin ramp

TEST(PinRatioCalc, Ramp) {
  // The knee is 0.8 x 10 = 8, the slope 2 / (10 + 8). At the knee the straight part reaches 8 x
  // 2/18 = 8/9, and the ease 1 - 2 x 2 / 36 = 8/9 as well, so the two parts meet in value and also
  // in steepness.
  const PinRatioCalc r(10.0f, 0.8f);
  EXPECT_FLOAT_EQ(r.distance, 10.0f);
  EXPECT_FLOAT_EQ(r.knee, 8.0f);
  EXPECT_FLOAT_EQ(r.slope, 2.0f / 18.0f);
  EXPECT_FLOAT_EQ(r.curve, 1.0f / 36.0f);
  EXPECT_EQ(r.Weight(0.0f), 0);
  EXPECT_EQ(r.Weight(-3.0f), 0);
  EXPECT_EQ(r.Weight(10.0f), 65535);
  // Continuous at the knee.
  EXPECT_NEAR(r.Weight(7.999f), r.Weight(8.0f), 10);
  // The ratio is held within 0.01..0.99.
  EXPECT_FLOAT_EQ(PinRatioCalc(10.0f, 2.0f).knee, 9.9f);
  // A ratio of 0 is raised to 0.01, giving a knee at 0.1.
  EXPECT_FLOAT_EQ(PinRatioCalc(10.0f, 0.0f).knee, 0.1f);
  // No distance: a step, with no division by 0.
  for (float d : {0.0f, -4.0f, std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::infinity()}) {
    // NaN and infinity are treated like a distance of 0 or less: the fields are set to 0, a
    // position of 0 weighs 0 and a position of 1 has full weight.
    const PinRatioCalc step(d, 0.8f);
    EXPECT_EQ(step.distance, 0.0f);
    EXPECT_EQ(step.slope, 0.0f);
    EXPECT_EQ(step.curve, 0.0f);
    EXPECT_EQ(step.Weight(0.0f), 0);
    EXPECT_EQ(step.Weight(1.0f), 65535);
  }
}

TEST(MakeFixedPinArray, StartOfAHundredPixels) {
  // The ramp is n x extent x 0.5 = 50 long and the knee lies at 0.8 of that. At 45 the ease is (50
  // - 45) squared / 900 short of full weight, about 1820, which leaves 63715.
  const std::vector<int32_t> w = PinArray(kPinAxisStart, 100, 1.0f);
  // Linear to the knee at 40, then a quadratic ease to 65535 at 50.
  const std::pair<int32_t, int32_t> expected[] = {
      {0, 0},      {1, 1456},   {10, 14563}, {20, 29127}, {39, 56797},  {40, 58254},
      {41, 59637}, {45, 63715}, {49, 65463}, {50, 65535}, {51, 65535}, {100, 65535}};
  for (auto e : expected) EXPECT_EQ(w[size_t(e.first)], e.second) << e.first;
  for (int32_t i = 1; i <= 100; ++i) ASSERT_GE(w[size_t(i)], w[size_t(i) - 1]);
}

TEST(MakeFixedPinArray, Modes) {
  const std::vector<int32_t> start = PinArray(kPinAxisStart, 100, 1.0f);
  const std::vector<int32_t> end = PinArray(kPinAxisEnd, 100, 1.0f);
  // At this extent the end ramp is the start ramp read backwards. This does not hold for ramps
  // shorter than a pixel, as the next test shows.
  for (int32_t i = 0; i <= 100; ++i) ASSERT_EQ(end[size_t(100 - i)], start[size_t(i)]) << i;
  EXPECT_EQ(PinArray(kPinAxisNone, 5, 1.0f), std::vector<int32_t>(6, 65535));
  // Both ends of 10 pixels, the ramp 2.5 long.
  EXPECT_EQ(PinArray(kPinAxisBothEnds, 10, 0.5f),
            (std::vector<int32_t>{0, 29127, 58254, 65535, 65535, 65535, 65535, 65535, 58254,
                                  29127, 0}));
  // The centre mode turns the ramp round: entry 5 is pinned and the weights grow towards both ends
  // over the same 2.5 pixels.
  EXPECT_EQ(PinArray(kPinAxisCentre, 10, 0.5f),
            (std::vector<int32_t>{65535, 65535, 65535, 58254, 29127, 0, 29127, 58254, 65535,
                                  65535, 65535}));
  // A mode without a rule writes nothing.
  EXPECT_EQ(PinArray(7, 4, 1.0f), std::vector<int32_t>(5, -7));
  // A negative pixel count must write nothing, not even entry 0.
  std::vector<int32_t> none(3, -7);
  DistortionEdgePin::MakeFixedPinArray(kPinAxisStart, -1, none.data(), 1.0f);
  EXPECT_EQ(none, std::vector<int32_t>(3, -7));
}

TEST(MakeFixedPinArray, ExtentBelowOnePixel) {
  // n x extent x 0.5 = 0.5: the pinned entry is 0; next to the centre (and
  // next to the end) ramp(1) on the short ramp is below 0, held at 0.
  std::vector<int32_t> start = PinArray(kPinAxisStart, 100, 0.01f);
  // On the start side entry 1 lies past the 0.5 long ramp and has full weight at once.
  EXPECT_EQ(start[0], 0);
  for (int32_t i = 1; i <= 100; ++i) ASSERT_EQ(start[size_t(i)], 65535);
  // The ease at 1 works out as 1 - 0.25 x 11.1, about -1.8, hence the hold at 0. It affects one
  // side: entry 49 is 0 beside the pinned 50, while 51 already has full weight.
  std::vector<int32_t> centre = PinArray(kPinAxisCentre, 100, 0.01f);
  for (int32_t i = 0; i <= 100; ++i)
    ASSERT_EQ(centre[size_t(i)], i == 49 || i == 50 ? 0 : 65535) << i;
  // Entry 99 is held at 0 along with the pinned 100, so here the end ramp is not the mirror of the
  // start ramp.
  std::vector<int32_t> end = PinArray(kPinAxisEnd, 100, 0.01f);
  for (int32_t i = 0; i <= 100; ++i) ASSERT_EQ(end[size_t(i)], i >= 99 ? 0 : 65535) << i;
}

TEST(MakeFixedPinArray, ExtentZeroPinsOnlyTheEdgeEntry) {
  const float extents[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()};
  for (float extent : extents) {
    SCOPED_TRACE(extent);
    struct Case {
      OneDPinMode mode;
      // The entries expected to be 0 among 0 to 40; every other entry must have full weight. The
      // centre of 40 pixels is entry 20.
      std::vector<int32_t> pinned;
    } cases[] = {{kPinAxisStart, {0}},
                 {kPinAxisEnd, {40}},
                 {kPinAxisBothEnds, {0, 40}},
                 {kPinAxisCentre, {20}}};
    for (const Case& c : cases) {
      const std::vector<int32_t> w = PinArray(c.mode, 40, extent);
      for (int32_t i = 0; i <= 40; ++i) {
        bool pinned = false;
        for (int32_t p : c.pinned) pinned = pinned || p == i;
        ASSERT_EQ(w[size_t(i)], pinned ? 0 : 65535) << "mode " << int(c.mode) << " index " << i;
      }
    }
  }
}

// ---- The pin

TEST(DistortionEdgePin, ModesChooseTheAxes) {
  // Each row gives a pin mode and the axis modes it must select for rows and for columns: mode 4
  // takes axis mode 0 for the rows and 3 for the columns. Modes 3, 8, 11, 12 and 255 must give the
  // same pair as mode 0.
  struct Case {
    PinMode mode;
    OneDPinMode rows, columns;
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 0, 0},  {4, 0, 3},  {5, 3, 0},  {6, 0, 4},
               {7, 4, 0}, {8, 0, 0}, {9, 0, 1}, {10, 1, 0}, {11, 0, 0}, {12, 0, 0}, {255, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    DistortionEdgePin pin(c.mode, 20, 30, 0.5f);
    ASSERT_EQ(pin.valid, 1);
    // The weights must equal those of a direct MakeFixedPinArray call with the chosen axis mode,
    // so this checks the choice while the ramp itself is checked above.
    EXPECT_EQ(std::vector<int32_t>(pin.rowWeights, pin.rowWeights + 21),
              PinArray(c.rows, 20, 0.5f));
    EXPECT_EQ(std::vector<int32_t>(pin.columnWeights, pin.columnWeights + 31),
              PinArray(c.columns, 30, 0.5f));
  }
}

TEST(DistortionEdgePin, ArraysThatCannotBeHadMakeItInvalid) {
  // A pin needs two arrays. If either cannot be had both pointers end up null, so a pin with only
  // one axis does not occur.
  for (int32_t skip = 0; skip < 2; ++skip) {
    StMemoryFaults faults(skip, 1);
    DistortionEdgePin pin(kPinAllEdges, 10, 10, 1.0f);
    EXPECT_EQ(pin.valid, 0);
    EXPECT_EQ(pin.rowWeights, nullptr);
    EXPECT_EQ(pin.columnWeights, nullptr);
    Fixed24Point p{1000, 1000};
    pin.FixedPin(0, 0, p);
    EXPECT_TRUE(Same(p, Fixed24Point{1000, 1000}));
  }
  // Nothing is pinned through an invalid pin.
  Grid g(10, 10, 500, -500);
  const std::vector<Fixed24Point> before = g.Copy();
  {
    // Here the first array succeeds and the second fails, and Pin must still refuse before it
    // moves a point.
    StMemoryFaults faults(1, 1);
    DistortionEdgePin pin(kPinAllEdges, 10, 10, 1.0f);
    EXPECT_FALSE(g.map.Pin(kPinAllEdges, pin));
  }
  for (size_t i = 0; i < before.size(); ++i) ASSERT_TRUE(Same(g.map.points[i], before[i]));
}

TEST(DistortionEdgePin, FixedPin) {
  DistortionEdgePin pin(kPinTop, 10, 10, 1.0f);  // row 0 pinned, from row 5 on free
  // The weights of the two axes are multiplied, so the 0 of row 0 takes the point home in both
  // directions, even though column 2 is free.
  Fixed24Point top{4096, 2 * 256 + 4096};
  pin.FixedPin(0, 2, top);
  EXPECT_TRUE(Same(top, Fixed24Point{0, 2 * 256}));
  // Two full weights give 65535 x 65535 >> 20 = 4095, and 4096 >> 4 = 256, so 256 x 4095 >> 8 =
  // 4095. A free corner therefore still loses a little of its displacement.
  Fixed24Point free{9 * 256 + 4096, 3 * 256 - 4096};
  pin.FixedPin(9, 3, free);
  EXPECT_TRUE(Same(free, Fixed24Point{9 * 256 + 4095, 3 * 256 - 4095}));
  // A corner outside the arrays is left.
  for (auto corner : {std::pair<int32_t, int32_t>{-1, 0}, {11, 0}, {0, 11}, {0, -1}}) {
    Fixed24Point p{777, 777};
    pin.FixedPin(corner.first, corner.second, p);
    EXPECT_TRUE(Same(p, Fixed24Point{777, 777}));
  }
}

TEST(FixedDistortionMap, PinWithFullWeightsKeeps4095Of4096) {
  // Displacement -> what is kept: 4096 -> 4095; -4096 -> -4095; 100 -> 95
  // (100 >> 4 = 6, 6 x 4095 >> 8); -100 -> -112 (-7 x 4095 >> 8, rounded down).
  const std::pair<int32_t, int32_t> cases[] = {{4096, 4095}, {-4096, -4095}, {100, 95},
                                               {-100, -112}, {0, 0},         {15, 0}};
  // The shift by 4 comes before the multiplication, so a displacement of 15 becomes 0 and is lost
  // even at full weight.
  for (auto c : cases) {
    SCOPED_TRACE(c.first);
    FixedDistortionMap map(3, 4, 0);
    for (int32_t line = 0; line < 4; ++line) {
      map.lineValid[line] = 1;
      map.firstColumn[line] = 0;
      map.lastColumn[line] = 4;
      for (int32_t col = 0; col < 5; ++col)
        map.Row(line)[col] = Fixed24Point{line * 256 + c.first, col * 256 + c.first};
    }
    // kPinNone gives full weight on both axes, which leaves the rounding as the one thing that
    // changes the points.
    DistortionEdgePin pin(kPinNone, 3, 4, 1.0f);
    ASSERT_TRUE(map.Pin(kPinAllEdges, pin));  // the pin's own mode counts
    for (int32_t line = 0; line < 4; ++line)
      for (int32_t col = 0; col < 5; ++col) {
        ASSERT_EQ(map.Row(line)[col].v, line * 256 + c.second);
        ASSERT_EQ(map.Row(line)[col].h, col * 256 + c.second);
      }
  }
}

TEST(FixedDistortionMap, PinWeighsBothAxes) {
  Grid g(20, 20, 1024, 2048);
  const std::vector<Fixed24Point> before = g.Copy();
  DistortionEdgePin pin(kPinAllEdges, 20, 20, 0.5f);
  ASSERT_TRUE(g.map.Pin(kPinAllEdges, pin));
  for (int32_t line = 0; line <= 20; ++line)
    for (int32_t c = 0; c <= 20; ++c) {
      const Fixed24Point& was = before[size_t(line * 21 + c)];
      // The product must be unsigned: 65535 x 65535 = 4294836225 just fits in 32 bits but would
      // overflow a signed int32_t. After the shift the weight lies in 0 to 4095.
      const uint32_t w = (uint32_t(pin.rowWeights[line]) * uint32_t(pin.columnWeights[c])) >> 20;
      const int32_t dv = (was.v - line * 256) >> 4, dh = (was.h - c * 256) >> 4;
      ASSERT_EQ(g.map.Row(line)[c].v, ((dv * int32_t(w)) >> 8) + line * 256);
      ASSERT_EQ(g.map.Row(line)[c].h, ((dh * int32_t(w)) >> 8) + c * 256);
      if (line == 0 || c == 0 || line == 20 || c == 20) {
        ASSERT_EQ(g.map.Row(line)[c].v, line * 256);  // the edges stay put
        ASSERT_EQ(g.map.Row(line)[c].h, c * 256);
      }
    }
}

TEST(FixedDistortionMap, PinSkipsInvalidRowsAndStopsAtABadSpan) {
  Grid g(10, 10, 4096, 0);
  g.map.lineValid[2] = 0;
  g.map.firstColumn[3] = 2;
  g.map.lastColumn[3] = 5;
  // A row has 11 corners, 0 to 10. A span reaching 11 ends the pass, so row 6 and the rows after
  // it stay unpinned, yet Pin still returns true.
  g.map.lastColumn[6] = 11;  // past the last corner
  const std::vector<Fixed24Point> before = g.Copy();
  DistortionEdgePin pin(kPinNone, 10, 10, 1.0f);
  ASSERT_TRUE(g.map.Pin(kPinNone, pin));
  for (int32_t line = 0; line <= 10; ++line)
    for (int32_t c = 0; c <= 10; ++c) {
      // An invalid row is passed over and the pass goes on, unlike the bad span in row 6, which
      // ends it. In row 3 the corners from 2 to 5 move, both ends included.
      const bool pinned = line != 2 && line < 6 && (line != 3 || (c >= 2 && c <= 5));
      const Fixed24Point& was = before[size_t(line * 11 + c)];
      if (pinned) {
        ASSERT_EQ(g.map.Row(line)[c].v, ((((was.v - line * 256) >> 4) * 4095) >> 8) + line * 256);
      } else {
        ASSERT_TRUE(Same(g.map.Row(line)[c], was)) << line << ", " << c;
      }
    }
}

TEST(FixedDistortionMap, FieldHalvingHappensOnce) {
  DistortionEdgePin pin(kPinNone, 6, 6, 1.0f);
  // Pin halves, then pins, and clears the flag; a second Pin does not halve.
  {
    Grid g(6, 6, 0, 0, 1);
    const std::vector<Fixed24Point> before = g.Copy();
    ASSERT_TRUE(g.map.Pin(kPinAllEdges, pin));
    EXPECT_EQ(g.map.fieldRendering, 0);
    // The value at build time stays as a record; the flag that says halving is still due is the
    // one cleared.
    EXPECT_EQ(g.map.fieldRenderingAtBuild, 1);
    const std::vector<Fixed24Point> once = g.Copy();
    for (size_t i = 0; i < once.size(); ++i) {
      const int32_t line = int32_t(i / 7), c = int32_t(i % 7);
      // Halving comes first and the displacement is then measured from the full-height row. At row
      // 2, column 0, 512 becomes 256, which is -256 from home; -16 x 4095 >> 8 = -256, so the
      // result is 256.
      const int32_t dv = ((before[i].v >> 1) - line * 256) >> 4;
      ASSERT_EQ(once[i].v, ((dv * 4095) >> 8) + line * 256);
      (void)c;
    }
    // The flag is already clear, so this must do nothing; the second Pin then takes its small loss
    // from the values in once.
    g.map.CorrectFields();
    ASSERT_TRUE(g.map.Pin(kPinAllEdges, pin));
    const std::vector<Fixed24Point> twice = g.Copy();
    for (size_t i = 0; i < once.size(); ++i) {
      const int32_t line = int32_t(i / 7);
      ASSERT_EQ(twice[i].v, ((((once[i].v - line * 256) >> 4) * 4095) >> 8) + line * 256);
    }
  }
  // CorrectFields halves once and clears the flag; Pin after it does not halve.
  {
    Grid g(6, 6, 0, 0, 1);
    // CorrectFields passes over invalid rows, so row 4 must keep its unhalved values.
    g.map.lineValid[4] = 0;
    const std::vector<Fixed24Point> before = g.Copy();
    g.map.CorrectFields();
    EXPECT_EQ(g.map.fieldRendering, 0);
    g.map.CorrectFields();
    for (size_t i = 0; i < before.size(); ++i) {
      const bool valid = i / 7 != 4;
      ASSERT_EQ(g.map.points[i].v, valid ? before[i].v >> 1 : before[i].v);
      // Fields concern the vertical direction alone; the horizontal coordinate is not halved.
      ASSERT_EQ(g.map.points[i].h, before[i].h);
    }
  }
  // A pin pass that stops at a bad row still halves every later sound row,
  // once.
  {
    Grid g(6, 6, -300, 0, 1);
    // A first column of -1 is a bad span. Rows 0 and 1 are halved and pinned, row 2 is left
    // entirely, and rows 3 to 6 are halved but not pinned.
    g.map.firstColumn[2] = -1;
    const std::vector<Fixed24Point> before = g.Copy();
    ASSERT_TRUE(g.map.Pin(kPinAllEdges, pin));
    EXPECT_EQ(g.map.fieldRendering, 0);
    for (size_t i = 0; i < before.size(); ++i) {
      const int32_t line = int32_t(i / 7);
      if (line < 2) {
        // At row 0, column 0, -300 is halved to -150; -150 >> 4 = -10, and -10 x 4095 >> 8 = -160.
        ASSERT_EQ(g.map.points[i].v, (((((before[i].v >> 1) - line * 256) >> 4) * 4095) >> 8) + line * 256);
      } else if (line == 2) {
        ASSERT_EQ(g.map.points[i].v, before[i].v);
      } else {
        ASSERT_EQ(g.map.points[i].v, before[i].v >> 1);
      }
    }
  }
}

TEST(FixedDistortionMap, CancelledMapsAreLeft) {
  Grid g(8, 8, 1000, 1000, 1);
  const std::vector<Fixed24Point> before = g.Copy();
  g.map.cancelled = 1;
  DistortionEdgePin pin(kPinAllEdges, 8, 8, 1.0f);
  // Cancelling is not reported as a failure: Pin returns true and leaves the points alone. The
  // field flag stays set below because no halving was done.
  EXPECT_TRUE(g.map.Pin(kPinAllEdges, pin));
  g.map.CorrectFields();
  // Weights of 0 would send the row back to its identity, so a chooser that ignored the cancelled
  // flag would be noticed.
  std::vector<int32_t> zero(9, 0);
  g.map.ApplyPixelChooser(3, zero.data(), zero.data(), nullptr);
  for (size_t i = 0; i < before.size(); ++i) ASSERT_TRUE(Same(g.map.points[i], before[i]));
  EXPECT_EQ(g.map.fieldRendering, 1);
}

// The map has 9 corners each way, while narrow has 8 column weights and shallow 8 row weights. A
// shortage on either axis makes Pin refuse before it moves a point.
TEST(FixedDistortionMap, PinThatIsSmallerThanTheMapIsRefused) {
  Grid g(8, 8, 1000, 1000);
  const std::vector<Fixed24Point> before = g.Copy();
  DistortionEdgePin narrow(kPinAllEdges, 8, 7, 1.0f);
  DistortionEdgePin shallow(kPinAllEdges, 7, 8, 1.0f);
  EXPECT_FALSE(g.map.Pin(kPinAllEdges, narrow));
  EXPECT_FALSE(g.map.Pin(kPinAllEdges, shallow));
  for (size_t i = 0; i < before.size(); ++i) ASSERT_TRUE(Same(g.map.points[i], before[i]));
}

// ---- Fading by the pixel chooser

TEST(FixedDistortionMap, ApplyPixelChooser) {
  const int32_t width = 9;  // corners of an 8-pixel row
  // 256 everywhere leaves the row; 0 restores the identity; 128 halves.
  for (int32_t weight : {256, 0, 128}) {
    SCOPED_TRACE(weight);
    Grid g(4, 8, 300, -301);
    const std::vector<Fixed24Point> before = g.Copy();
    std::vector<int32_t> w(width, weight);
    // Chooser weights run from 0 to 256, not to 65535 as the pin's do. In row 2, column 0, the
    // horizontal displacement is -301 - 32 = -333, and weight 128 turns it into -167.
    g.map.ApplyPixelChooser(2, w.data(), w.data(), nullptr);
    for (int32_t line = 0; line < 5; ++line)
      for (int32_t c = 0; c < width; ++c) {
        const Fixed24Point& was = before[size_t(line * width + c)];
        const Fixed24Point& now = g.map.Row(line)[c];
        if (line != 2) {
          ASSERT_TRUE(Same(now, was));
          continue;
        }
        ASSERT_EQ(now.v, line * 256 + (((was.v - line * 256) * weight) >> 8));
        ASSERT_EQ(now.h, c * 256 + (((was.h - c * 256) * weight) >> 8));
      }
  }
  // Each corner takes the mean of the four pixels around it; the last corner
  // the mean of its two.
  Grid g(4, 8, 256, 0);
  std::vector<int32_t> upper = {0, 256, 256, 256, 0, 0, 0, 0, 100};
  std::vector<int32_t> lower = {0, 256, 0, 0, 0, 0, 0, 0, 200};
  g.map.firstColumn[1] = 0;
  g.map.lastColumn[1] = 8;
  // Read before the call, which changes the row in place.
  const Fixed24Point last = g.map.Row(1)[8];
  g.map.ApplyPixelChooser(1, upper.data(), lower.data(), nullptr);
  // Corner c averages entries c and c + 1 of both rows. Corner 1 gives (256 + 256 + 256 + 0) / 4 =
  // 192 and corner 7 gives (0 + 100 + 0 + 200) / 4 = 75. Corner 8 has no entry after it, so it
  // uses (100 + 200) / 2 = 150.
  const int32_t expectedWeights[] = {128, 192, 128, 64, 0, 0, 0, 75};
  for (int32_t c = 0; c < 8; ++c) {
    const int32_t d = 256 + (c % 5) * 16;
    ASSERT_EQ(g.map.Row(1)[c].v, 256 + ((d * expectedWeights[c]) >> 8)) << c;
  }
  EXPECT_EQ(g.map.Row(1)[8].v, 256 + (((last.v - 256) * 150) >> 8));
  // Rounding of a negative displacement goes down.
  Grid n(2, 2, -101, 0);
  std::vector<int32_t> half(3, 128);
  n.map.ApplyPixelChooser(0, half.data(), half.data(), nullptr);
  // -101 x 128 >> 8 is -50.5 rounded down.
  EXPECT_EQ(n.map.Row(0)[0].v, -51);
}

TEST(FixedDistortionMap, ApplyPixelChooserReadsOnlyItsRows) {
  // The weight rows end where inaccessible memory begins.
  const int32_t width = 11;
  // The rows hold 11 weights of 4 bytes. Corner 10 must not look for an entry 11, as that read
  // would fault.
  GuardedBlock upperBlock(width * 4), lowerBlock(width * 4);
  int32_t* upper = reinterpret_cast<int32_t*>(upperBlock.Data());
  int32_t* lower = reinterpret_cast<int32_t*>(lowerBlock.Data());
  for (int32_t c = 0; c < width; ++c) upper[c] = lower[c] = 128;
  Grid g(6, 10, 1000, 1000);
  g.map.firstColumn[3] = 4;  // a span ending on the last corner
  g.map.lastColumn[4] = width;  // a span past it: the row is left
  g.map.lineValid[5] = 0;
  const std::vector<Fixed24Point> before = g.Copy();
  // Lines -1 and 7 lie outside the map's rows 0 to 6 and must be ignored.
  for (int32_t line = -1; line <= 7; ++line) g.map.ApplyPixelChooser(line, upper, lower, nullptr);
  for (int32_t line = 0; line <= 6; ++line)
    for (int32_t c = 0; c < width; ++c) {
      // Row 4 has the bad span and row 5 is invalid, so both stay as they were; row 3 changes from
      // corner 4 on.
      const bool faded = line != 4 && line != 5 && (line != 3 || c >= 4);
      ASSERT_EQ(Same(g.map.Row(line)[c], before[size_t(line * width + c)]), !faded)
          << line << ", " << c;
    }
}

// ---- Fading by a ProcessMap

TEST(FixedDistortionMap, ApplyPinMap) {
  // Displacement -> kept for 2048: 1000 -> 500; -1000 -> -500; 5000 -> 2496
  // ((5000 >> 4) x 2048 >> 8).
  struct Case {
    // The share taken away, out of 4096, so what stays is the rest: 1024 leaves 3072 / 4096 of
    // 1000, which is 750. An amount above 4096, such as 9999, counts as full removal, and 0 leaves
    // the point exactly as it was.
    int32_t amount;
    int32_t displacement;
    // Small displacements keep their low bits: 1000 gives 500, where shifting by 4 first would
    // give 62 x 2048 >> 8 = 496.
    int32_t kept;
  } cases[] = {{2048, 1000, 500}, {2048, -1000, -500}, {2048, 5000, 2496}, {4096, 5000, 0},
               {4096, -7, 0},     {0, 5000, 5000},     {1024, 1000, 750},  {9999, 300, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.amount << " " << c.displacement);
    FixedDistortionMap map(2, 3, 0);
    for (int32_t line = 0; line < 3; ++line) {
      map.lineValid[line] = 1;
      map.firstColumn[line] = 0;
      map.lastColumn[line] = 3;
      for (int32_t col = 0; col < 4; ++col)
        map.Row(line)[col] = Fixed24Point{line * 256 + c.displacement, col * 256 - c.displacement};
    }
    ProcessMap pm(2, 3, false, true);
    ASSERT_TRUE(pm.valid);
    for (int32_t i = 0; i < 6; ++i) pm.buffer[i] = c.amount;
    for (int32_t line = 0; line < 3; ++line) map.ApplyPinMap(line, &pm);
    for (int32_t line = 0; line < 3; ++line)
      for (int32_t col = 0; col < 4; ++col) {
        ASSERT_EQ(map.Row(line)[col].v, line * 256 + c.kept);
        // The opposite displacement must keep exactly the opposite amount. For -5000 that is
        // -2496; shifting the negative value down would give -313 and so -2504.
        ASSERT_EQ(map.Row(line)[col].h, col * 256 - c.kept);
      }
  }
}

TEST(FixedDistortionMap, ApplyPinMapTakesTheNearestPixelAtTheLastCornersAndReadsNoFurther) {
  const int32_t rows = 3, columns = 4;
  ProcessMap pm(rows, columns, false, true);
  ASSERT_TRUE(pm.valid);
  // The values end where inaccessible memory begins.
  GuardedBlock values(size_t(rows) * columns * 4);
  // The map's own buffer is given back before the pointer is replaced, or it would leak.
  DisposePtr(reinterpret_cast<Ptr>(pm.buffer));
  pm.buffer = reinterpret_cast<int32_t*>(values.Data());
  // 4096 in the last pixel row and column, else 0.
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c)
      pm.Row(r)[c] = (r == rows - 1 || c == columns - 1) ? 4096 : 0;
  Grid g(rows, columns, 640, 640);
  const std::vector<Fixed24Point> before = g.Copy();
  for (int32_t line = 0; line <= rows; ++line) g.map.ApplyPinMap(line, &pm);
  for (int32_t line = 0; line <= rows; ++line)
    for (int32_t c = 0; c <= columns; ++c) {
      // There are 3 x 4 pixels but 4 x 5 corners. Corner row 3 has no pixel row of its own and
      // takes row 2, and corner column 4 takes column 3, so two corner rows and two corner columns
      // go home.
      const bool removed = line >= rows - 1 || c >= columns - 1;
      const Fixed24Point identity{line * 256, c * 256};
      ASSERT_TRUE(Same(g.map.Row(line)[c], removed ? identity : before[size_t(line * 5 + c)]))
          << line << ", " << c;
    }
  pm.buffer = nullptr;  // the guarded block is not the memory manager's
}

TEST(FixedDistortionMap, ApplyPinMapNeedsBothRowFlags) {
  Grid g(3, 3, 640, 640);
  g.map.lineValid[1] = 0;
  ProcessMap pm(3, 3, false, true);
  for (int32_t i = 0; i < 9; ++i) pm.buffer[i] = 4096;
  // The ProcessMap flags its rows separately from the distortion map's lineValid, and a corner row
  // fades when both are set.
  pm.lineFlag[2] = 0;
  const std::vector<Fixed24Point> before = g.Copy();
  for (int32_t line = 0; line <= 3; ++line) g.map.ApplyPinMap(line, &pm);
  for (int32_t line = 0; line <= 3; ++line)
    for (int32_t c = 0; c <= 3; ++c) {
      // Row 1 is not valid; rows 2 and 3 (the last corner row takes pixel
      // row 2's flag) are not flagged.
      const bool removed = line == 0;
      const Fixed24Point identity{line * 256, c * 256};
      ASSERT_TRUE(Same(g.map.Row(line)[c], removed ? identity : before[size_t(line * 4 + c)]));
    }
  // A null ProcessMap and one marked not valid must both make the call return without fading.
  g.map.ApplyPinMap(0, nullptr);
  ProcessMap broken(3, 3, false, true);
  broken.valid = false;
  g.map.ApplyPinMap(2, &broken);
}
