// The pixel chooser: construction from the settings and the selection by
// pixel property.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "ChooserSupport.h"
#include "PixelChooser.h"
#include "SeededNumbers.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

// The flags and weights of image row 0 of w.
struct Line {
  // One entry per pixel, 1 where the pixel is selected and 0 where it is not. The test is a plain
  // range test without ramps.
  std::vector<int> flags;
  // One weight per pixel from 0 to 256, where 128 is half selected. A pixel can have flag 1 and
  // weight 0, because the ramps start at the ends of the range.
  std::vector<int> weights;
};

// Fills both line buffers of the chooser for the row and copies them out. The copy matters because
// the next call on the same chooser overwrites the buffers, while a returned Line stays as it was.
Line Compute(PixelChooser& c, int32_t row = 0) {
  Line l;
  c.ComputeLineFlags(row);
  c.ComputeLineBlends(row);
  for (int32_t i = 0; i < c.width; ++i) {
    l.flags.push_back(c.lineFlags[i]);
    l.weights.push_back(c.lineBlends[i]);
  }
  return l;
}

// One pixel per red value.
std::vector<Pix32> Reds(const std::vector<int>& reds) {
  // The order is kept, so entry i of an expected flag or weight list belongs to reds[i].
  std::vector<Pix32> p;
  for (int r : reds) p.push_back(Opaque(r, 0, 0));
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TEST(PixelChooser, CentreInFixedPointMarksPixelMiddles) {
  // Region takes the vertical centre before the horizontal one. Half a pixel is subtracted before
  // scaling by 256, so a whole multiple of 256 stands for the middle of a pixel and can be
  // compared with row x 256 or column x 256.
  PixWorld w(Box(720, 480));
  PixelChooser c(0, Region(10, 0, 100, 0, 240.0f, 360.0f), w);
  EXPECT_EQ(c.centreVFixed, 61312);  // 239.5 x 256
  EXPECT_EQ(c.centreHFixed, 92032);  // 359.5 x 256
  EXPECT_EQ(c.width, 720);
  EXPECT_EQ(c.height, 480);
  EXPECT_EQ(c.buffersReady, 1);
}

// The state says which side of the thresholds is selected: 0 above high, 1 at most high, 2 from
// low to high, 3 outside low to high. The lower bound counts once low + softness is above 0, so
// -20 with softness 30 is a range, while low 0 with softness 0 has no lower bound. Reversing turns
// 1 into 0 and 2 into 3.
TEST(PixelChooser, SelectionStateFromTheRange) {
  PixWorld w(Box(4, 1));
  struct Case {
    unsigned char mode;
    float low, high, softness;
    unsigned char reverse;
    // The selectState, isSoft and mode expected after construction. The mode is listed because the
    // constructor may replace it; none of these ranges makes it do so.
    int state, soft, mode_after;
  } cases[] = {
      {3, 0, 128, 0, 0, 1, 0, 3},     // no lower bound
      {3, 0, 128, 0, 1, 0, 0, 3},     // no lower bound, reversed
      {3, 10, 128, 0, 0, 2, 0, 3},    // a lower bound
      {3, 10, 128, 0, 1, 3, 0, 3},    // reversed
      {3, -20, 200, 30, 0, 2, 1, 3},  // low + softness = 10 > 0
      {7, 0, 90, 0, 0, 2, 0, 7},      // hue: always a range
      {7, 0, 90, 0, 1, 3, 0, 7},
      {6, 0, 100, 2.9f, 0, 2, 1, 6},  // softness 2.9 is 2 in the property modes
  };
  for (const Case& k : cases) {
    PixelChooser c(0, Settings(k.mode, k.low, k.high, k.softness, k.reverse), w);
    EXPECT_EQ(c.selectState, k.state) << int(k.mode) << " " << k.low << ".." << k.high;
    EXPECT_EQ(c.isSoft, k.soft) << int(k.mode) << " " << k.low;
    EXPECT_EQ(c.mode, k.mode_after);
    EXPECT_EQ(c.byProperty, 1);
    EXPECT_EQ(c.allSelected, 0);
  }
  // The fraction is cut off, not rounded: 2.9 would round to 3.
  PixelChooser soft(0, Settings(6, 0, 100, 2.9f), w);
  EXPECT_EQ(soft.soft, 2);
}

// The constructor recognises ranges that need no test per pixel and rewrites the mode: 0 selects
// everything, 99 nothing. A range is empty when 2 x softness + high <= low, and reversing an empty
// range selects everything. For the angle modes a span of at least 2 x softness + 359.99 is the
// full circle. Code that reads c.mode after construction must therefore expect a value other than
// the one it passed.
TEST(PixelChooser, RangesThatSelectEverythingOrNothing) {
  PixWorld w(Box(4, 1));
  struct Case {
    unsigned char mode;
    float low, high, softness;
    unsigned char reverse;
    // The mode after construction and allSelected. Of these cases, the ones ending in mode 0 have
    // allSelected 1 and the others have 0.
    int mode_after, all;
  } cases[] = {
      {3, 0, 300, 0, 1, 99, 0},    // the whole range reversed
      {3, 200, 100, 40, 1, 0, 1},  // 2 x 40 + 100 <= 200
      {3, 200, 100, 40, 0, 99, 0}, // an empty range
      {7, 0, 400, 10, 0, 0, 1},    // 400 >= 20 + 359.99
      {7, 10, 375, 0, 1, 99, 0},   // reversed, more than a turn
      {7, 10, 369, 0, 0, 7, 0},    // 359 < 359.99
      {13, 0, 400, 10, 0, 0, 1},
      {10, 50, 20, 0, 0, 99, 0},   // regions too
      {9, 0, 256, 0, 1, 99, 0},    // mode 9 compares the given thresholds
      {9, 0, 100, 0, 1, 9, 0},
      {14, 0, 0, 0, 0, 99, 0},     // a mode above the filter's 0..13, as read
      {50, 0, 0, 0, 0, 99, 0},     // an unknown mode with nothing read
      {50, 0, 0, 0, 1, 0, 1},      // ... reversed: everything
  };
  for (const Case& k : cases) {
    PixelChooser c(0, Settings(k.mode, k.low, k.high, k.softness, k.reverse), w);
    EXPECT_EQ(c.mode, k.mode_after) << int(k.mode) << " " << k.low << ".." << k.high;
    EXPECT_EQ(c.allSelected, k.all) << int(k.mode) << " " << k.low << ".." << k.high;
    EXPECT_EQ(c.buffersReady, 1);
    // Mode 99 still counts as a property mode, so byProperty alone does not prove that pixels are
    // examined.
    if (k.mode_after == 99) {
      EXPECT_EQ(c.byProperty, 1);
    }
    // Mode 0 clears all three kind flags, so a caller has to look at allSelected or the mode
    // before it branches on them.
    if (k.mode_after == 0) {
      EXPECT_EQ(c.byProperty, 0);
      EXPECT_EQ(c.isGeometric, 0);
      EXPECT_EQ(c.isSoft, 0);
    }
  }
}

// Mode 9 sums channel differences and can reach 595, so thresholds given on a 0..255 scale are
// multiplied by 3: 10..40 becomes 30..120. The tripled values replace low and high, and the
// integer copies are taken after that.
TEST(PixelChooser, ColourDistanceThresholdsAreTripled) {
  PixWorld w(Box(3, 1));
  PixelChooser c(0, Settings(9, 10, 40), w);
  EXPECT_FLOAT_EQ(c.low, 30.0f);
  EXPECT_FLOAT_EQ(c.high, 120.0f);
  EXPECT_EQ(c.lowInt, 30);
  EXPECT_EQ(c.highInt, 120);
  // The same threshold with eight fraction bits, 30 x 256 = 7680, the scale on which the luminance
  // sum is compared.
  EXPECT_EQ(c.lowShifted, 30 * 256);
}

TEST(PixelChooser, ReversedColourDistanceKeepsFarPixels) {
  // Given high 100 (tripled 300) reversed: distances above 300 are selected.
  PixWorld w(Box(3, 1));
  // Measured from a black key the distances are 0, 255 + 255 + 255 / 3 = 595, and 255. Just the
  // white pixel lies above 300.
  SetRow(w, 0, {Opaque(0, 0, 0), Opaque(255, 255, 255), Opaque(255, 0, 0)});
  PixelChooser c(0, Settings(9, 0, 100, 0, 1), w);
  EXPECT_EQ(c.mode, 9);
  EXPECT_EQ(Compute(c).flags, (std::vector<int>{0, 1, 0}));
}

// A reversed wedge is stored as the remaining part of the circle: 30..90 becomes 90..390, where
// 390 is 30 plus a full turn. The reverse flag is then cleared and the state is the plain range 2,
// so later code must not apply the reversal a second time.
TEST(PixelChooser, WedgeReversedIsItsComplement) {
  PixWorld w(Box(8, 8));
  PcParms p = Region(13, 30, 90, 0, 4, 4, 1);
  PixelChooser c(0, p, w);
  EXPECT_EQ(c.mode, 13);
  EXPECT_EQ(c.reverse, 0);
  EXPECT_EQ(c.selectState, 2);
  EXPECT_NEAR(c.angleLow, 90.0f, 1e-3f);  // pixel aspect 1: no correction
  EXPECT_NEAR(c.angleHigh, 390.0f, 1e-3f);
  // The wedge has a third line buffer besides the flags and weights; BuffersThatCannotBeHad counts
  // on that when it fails the third request.
  EXPECT_NE(c.lineRanges, nullptr);
}

TEST(PixelChooser, RegionAspectFactor) {
  PixWorld w(Box(8, 8));
  PcParms p = Region(10, 0, 3, 0, 4, 4);
  {
    PixelChooser c(0, p, w);  // flag 1, aspect 0
    EXPECT_EQ(c.aspectOnV, 1);
    EXPECT_EQ(c.aspectOnH, 0);
    EXPECT_FLOAT_EQ(c.aspectFactor, 1.0f);
    // aspectFixed is the factor with 16 fraction bits, so 65536 means unchanged.
    EXPECT_EQ(c.aspectFixed, 65536);
  }
  p.regionAspect = 100.0f;
  {
    PixelChooser c(0, p, w);
    EXPECT_EQ(c.aspectOnH, 1);
    EXPECT_EQ(c.aspectOnV, 0);
    EXPECT_NEAR(c.aspectFactor, 1.0f / 4.3f, 1e-6f);
    EXPECT_EQ(c.aspectFixed, 15240);  // trunc(65536 / 4.3)
  }
  p.regionAspect = -100.0f;
  {
    PixelChooser c(0, p, w);
    EXPECT_EQ(c.aspectOnV, 1);
    EXPECT_NEAR(c.aspectFactor, 1.0f / 4.3f, 1e-6f);
  }
  p.flag = 0;  // the factor as given
  p.regionAspect = 0.5f;
  {
    PixelChooser c(0, p, w);
    EXPECT_EQ(c.aspectOnH, 1);
    EXPECT_FLOAT_EQ(c.aspectFactor, 0.5f);
  }
  p.regionAspect = 4.0f;
  {
    PixelChooser c(0, p, w);
    EXPECT_EQ(c.aspectOnV, 1);
    EXPECT_FLOAT_EQ(c.aspectFactor, 0.25f);
  }
}

TEST(PixelChooser, RegionThresholds) {
  PixWorld w(Box(100, 100));
  {
    // Distances have eight fraction bits: high 10 is 2560 and low 2 is 512, with the middle at
    // (512 + 2560) / 2 = 1536. The outer and inner limits are high plus and minus the edge: 2560 +
    // 424 = 2984 and 2560 - 424 = 2136.
    PixelChooser c(0, Region(10, 2, 10, 0, 50, 50), w);
    EXPECT_EQ(c.edgeFixed, 424);  // 1.66 pixels
    EXPECT_EQ(c.highFixed, 2560);
    EXPECT_EQ(c.lowFixed, 512);
    EXPECT_EQ(c.midFixed, 1536);
    EXPECT_EQ(c.highOuterFixed, 2984);
    EXPECT_EQ(c.highInnerFixed, 2136);
    // Squares are taken in 1/16 pixel to keep them small: 2560 >> 4 = 160 and 160 x 160 = 25600.
    // The outer limit goes the same way, 2984 >> 4 = 186, losing its fraction before it is
    // squared.
    EXPECT_EQ(c.highSquaredFixed, 25600);
    EXPECT_EQ(c.highOuterSquared, 186 * 186);
    EXPECT_EQ(c.selectState, 2);  // lowInt 2 + soft 0 >= 1
    // Set even at softness 0, where the ellipse still has an edge of 1.66 pixels.
    EXPECT_EQ(c.isSoft, 1);
    EXPECT_EQ(c.isGeometric, 1);
  }
  {
    PixelChooser c(0, Region(11, 0, 10, 0, 50, 50), w);
    EXPECT_EQ(c.edgeFixed, 256);  // one pixel
    EXPECT_EQ(c.selectState, 1);
  }
  {
    // Softness 2.9: 2 in `soft`, 2.9 in the edge.
    PixelChooser c(0, Region(11, 0, 10, 2.9f, 50, 50), w);
    EXPECT_EQ(c.soft, 2);
    // The edge of a rectangle is softness + 1 pixels and takes the softness before it is
    // truncated, so soft and edgeFixed cannot be derived from each other.
    EXPECT_EQ(c.edgeFixed, 998);  // trunc(3.9 x 256)
  }
  {
    // The sizes take the pixel aspect, the edge does not.
    PcParms p = Region(12, 0, 10, 4, 50, 50);
    p.pixelAspect = 0.9f;
    PixelChooser c(0, p, w);
    // 10 x 0.9 x 256 = 2304. The edge stays at (4 + 1) x 256 = 1280, although soft itself is
    // scaled by the pixel aspect.
    EXPECT_EQ(c.highFixed, 2304);
    EXPECT_EQ(c.soft, 3);  // trunc(4 x 0.9)
    EXPECT_EQ(c.edgeFixed, 1280);
  }
}

// A chooser that selects nothing can be used like the others: the buffers exist and the compute
// calls write zeros into them, so callers need no special case before reading a line.
TEST(PixelChooser, ModeNinetyNineStillHasLineBuffers) {
  PixWorld w(Box(5, 2));
  PixelChooser c(0, Settings(99, 0, 256), w);
  EXPECT_EQ(c.mode, 99);
  EXPECT_EQ(c.buffersReady, 1);
  ASSERT_NE(c.lineFlags, nullptr);
  ASSERT_NE(c.lineBlends, nullptr);
  Line l = Compute(c);
  EXPECT_EQ(l.flags, std::vector<int>(5, 0));
  EXPECT_EQ(l.weights, std::vector<int>(5, 0));
}

// The range 0..100 is not empty, so the mode stays 50 instead of becoming 99. The compute calls
// must then clear the line themselves, or the buffers would keep older contents.
TEST(PixelChooser, UnknownModeSelectsNothing) {
  PixWorld w(Box(3, 1));
  SetRow(w, 0, {Opaque(0, 0, 0), Opaque(100, 100, 100), Opaque(255, 255, 255)});
  PixelChooser c(0, Settings(50, 0, 100, 10), w);
  EXPECT_EQ(c.mode, 50);
  EXPECT_EQ(c.allSelected, 0);
  Line l = Compute(c);
  EXPECT_EQ(l.flags, std::vector<int>(3, 0));
  EXPECT_EQ(l.weights, std::vector<int>(3, 0));
}

// StMemoryFaults(skip, 1) lets skip requests succeed and fails the next one. The constructor does
// not throw when a buffer is missing; it reports the failure through buffersReady, which has to be
// checked, directly or through Ready, before a line is used.
TEST(PixelChooser, BuffersThatCannotBeHad) {
  PixWorld w(Box(16, 16));
  // Line flags, line weights, then (mode 13) the line ranges.
  for (int32_t skip = 0; skip < 3; ++skip) {
    StMemoryFaults faults(skip, 1);
    PixelChooser c(0, Region(13, 0, 90, 0, 8, 8), w);
    EXPECT_EQ(c.buffersReady, 0) << skip;
    // Nothing pending means the planned failure was used up inside the constructor, so
    // buffersReady is 0 because of this very request.
    EXPECT_EQ(UMemoryFaults::Pending(), 0);
  }
  // A property mode has just the two line buffers, so there are two requests to fail.
  for (int32_t skip = 0; skip < 2; ++skip) {
    StMemoryFaults faults(skip, 1);
    PixelChooser c(0, Settings(2, 10, 100), w);
    EXPECT_EQ(c.buffersReady, 0) << skip;
    // Asked whether it is ready, it tells the host with the memory alert (3).
    TestHost host;
    EXPECT_FALSE(c.Ready(&host)) << skip;
    EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3}) << skip;
    // The host may be null: the answer is the same and there is no one to alert.
    EXPECT_FALSE(c.Ready(nullptr)) << skip;
  }
  {
    StMemoryFaults faults(3, 1);  // nothing more is asked for
    PixelChooser c(0, Region(13, 0, 90, 0, 8, 8), w);
    EXPECT_EQ(c.buffersReady, 1);
    // The failure planned for a fourth request is still waiting, which proves that the constructor
    // made no more than three.
    EXPECT_EQ(UMemoryFaults::Pending(), 1);
    TestHost host;
    EXPECT_TRUE(c.Ready(&host));
    EXPECT_TRUE(host.GetAlerts().empty());
  }
}

// The box is half open: left and top are inside, right and bottom are one past the end. Half-size
// 10 about pixel (40, 50) covers rows 30..50 and columns 40..60, hence bottom 51 and right 61.
TEST(PixelChooser, BoundingRectangle) {
  PixWorld w(Box(100, 80));
  ShortRect box;
  {
    PixelChooser c(0, Region(11, 0, 10, 0, 40.5f, 50.5f), w);  // centre pixel (40, 50)
    c.GetBoundingRectangle(box);
    EXPECT_EQ(box.left, 40);
    EXPECT_EQ(box.right, 61);
    EXPECT_EQ(box.top, 30);
    EXPECT_EQ(box.bottom, 51);
  }
  {
    // Field rendering halves the vertical extent.
    PixelChooser c(1, Region(10, 0, 10, 0, 40.5f, 50.5f), w);
    // The vertical half-size drops to 5, so rows 35..45 are covered, while the width stays at 21.
    c.GetBoundingRectangle(box);
    EXPECT_EQ(box.right - box.left, 21);
    EXPECT_EQ(box.top, 35);
    EXPECT_EQ(box.bottom, 46);
  }
  {
    // Larger than the image: the whole image.
    PixelChooser c(0, Region(11, 0, 500, 0, 40, 50), w);
    c.GetBoundingRectangle(box);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 100);
    EXPECT_EQ(box.bottom, 80);
  }
  {
    // Outside selected, properties, the wedge: the whole image.
    const PcParms cases[] = {Region(11, 0, 10, 0, 40, 50, 1), Settings(2, 10, 100),
                             Region(13, 0, 90, 0, 40, 50), Region(12, 0, 10, 0, 40, 50)};
    for (const PcParms& p : cases) {
      PixelChooser c(0, p, w);
      c.GetBoundingRectangle(box);
      EXPECT_EQ(box.left, 0) << int(p.mode);
      EXPECT_EQ(box.right, 100) << int(p.mode);
      EXPECT_EQ(box.bottom, 80) << int(p.mode);
    }
  }
  {
    // A region wholly beyond the right edge leaves an empty box.
    PixelChooser c(0, Region(10, 0, 5, 0, 40, 300), w);
    // The columns start at about 295 in an image 100 wide. Both sides are clipped to the same
    // value, so a loop from left to right runs zero times instead of meeting an inverted box.
    c.GetBoundingRectangle(box);
    EXPECT_EQ(box.left, box.right);
  }
}

// ---------------------------------------------------------------------------
// Selection by property

TEST(PixelChooserProperty, ChannelRangeWithSoftEdges) {
  PixWorld w(Box(9, 1));
  SetRow(w, 0, Reds({50, 55, 60, 75, 90, 95, 100, 101, 49}));
  PixelChooser c(0, Settings(2, 50, 100, 10), w);
  Line l = Compute(c);
  // The ramps lie inside the range: red 55 gives (55 - 50) x 256 / 10 = 128, and red 95 gives the
  // same on the way down. Both end values, 50 and 100, weigh 0.
  EXPECT_EQ(l.weights, (std::vector<int>{0, 128, 256, 256, 256, 128, 0, 0, 0}));
  // The flags include both ends, so 50 and 100 are set here although their weights are 0.
  EXPECT_EQ(l.flags, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 0, 0}));

  PixWorld out(Box(4, 1));
  SetRow(out, 0, Reds({45, 40, 105, 110}));
  PixelChooser r(0, Settings(2, 50, 100, 10, 1), out);
  EXPECT_EQ(r.selectState, 3);
  Line lr = Compute(r);
  // Reversed, the ramps lie outside the range: 45 gives (50 - 45) x 256 / 10 = 128, and the full
  // weight is reached ten values away, at 40 and 110.
  EXPECT_EQ(lr.weights, (std::vector<int>{128, 256, 128, 256}));
  EXPECT_EQ(lr.flags, (std::vector<int>{1, 1, 1, 1}));
}

TEST(PixelChooserProperty, OverlappingEdgesMeetAtTheMiddle) {
  PixWorld w(Box(2, 1));
  SetRow(w, 0, Reds({5, 4}));
  PixelChooser c(0, Settings(2, 0, 10, 8), w);
  // With soft 8 in a range of 10 the two ramps cross and neither reaches 256. Value 5 gives 5 x 32
  // = 160 from both sides; value 4 gives 128 from below and 192 from above, and the smaller one
  // counts.
  EXPECT_EQ(Compute(c).weights, (std::vector<int>{160, 128}));
}

TEST(PixelChooserProperty, EachRampAndState) {
  // Green, soft 20: the ramps of the four states.
  PixWorld w(Box(7, 1));
  SetRow(w, 0, {Opaque(0, 90, 0), Opaque(0, 100, 0), Opaque(0, 110, 0), Opaque(0, 120, 0), Opaque(0, 125, 0),
                Opaque(0, 130, 0), Opaque(0, 200, 0)});
  // Low -20 with soft 20 sums to 0, so there is no lower bound and states 1 and 0 result; low 100
  // gives states 2 and 3. One step of green is worth 256 / 20 = 12.8: green 125 is 5 above 120 and
  // weighs 64 in states 0 and 3.
  struct Case {
    float low;
    unsigned char reverse;
    int state;
    std::vector<int> weights, flags;
  } cases[] = {
      {-20, 0, 1, {256, 256, 128, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0}},      // at most 120
      {-20, 1, 0, {0, 0, 0, 0, 64, 128, 256}, {0, 0, 0, 0, 1, 1, 1}},       // above 120
      {100, 0, 2, {0, 0, 128, 0, 0, 0, 0}, {0, 1, 1, 1, 0, 0, 0}},          // 100..120
      {100, 1, 3, {128, 0, 0, 0, 64, 128, 256}, {1, 0, 0, 0, 1, 1, 1}},     // outside
  };
  for (const Case& k : cases) {
    PixelChooser c(0, Settings(3, k.low, 120, 20, k.reverse), w);
    ASSERT_EQ(c.selectState, k.state);
    Line l = Compute(c);
    EXPECT_EQ(l.weights, k.weights) << k.state;
    EXPECT_EQ(l.flags, k.flags) << k.state;
  }
}

TEST(PixelChooserProperty, LuminanceFlagsCompareTheUnshiftedSum) {
  PixWorld w(Box(2, 1));
  SetRow(w, 0, {Opaque(100, 100, 100), Opaque(101, 100, 100)});  // Y = 25600, 25677
  PixelChooser c(0, Settings(1, 0, 100), w);
  ASSERT_EQ(c.selectState, 1);
  Line l = Compute(c);
  // The flag compares the full sum with 100 x 256 = 25600, so 25677 is already too bright, while
  // the weight drops the low eight bits first. A table or shortcut that fed the shifted value to
  // the flags would select the second pixel.
  EXPECT_EQ(l.flags, (std::vector<int>{1, 0}));
  EXPECT_EQ(l.weights, (std::vector<int>{256, 256}));  // Y >> 8 = 100
}

TEST(PixelChooserProperty, PropertyValues) {
  PixWorld w(Box(1, 1));
  struct Case {
    unsigned char mode;
    Pix32 key;
    Pix32 pixel;
    // Whole numbers, cut toward zero. For hue the cut comes before a negative angle is wrapped:
    // -59.76 becomes -59 and then 301, and -0.5 becomes 0 and not 359. In mode 16 the shorter way
    // round the circle is scaled by 85 / 60, so 120 degrees give 170.
    int value;
  } cases[] = {
      {9, Pix32::Black, Opaque(0, 0, 255), 85},  // only blue divided by 3
      {9, Pix32::Black, Opaque(255, 0, 0), 255},
      {9, Pix32::Black, Opaque(255, 255, 255), 595},
      {9, Opaque(10, 20, 30), Opaque(20, 10, 0), 30},  // |0-30|/3 + 10 + 10
      {1, Pix32::Black, Opaque(255, 255, 255), 255},
      {5, Pix32::Black, Pix32(77, 1, 2, 3), 77},
      {6, Pix32::Black, Opaque(200, 100, 50), 153},  // trunc(255 x 0.6)
      {6, Pix32::Black, Opaque(90, 90, 90), 0},
      {8, Pix32::Black, Opaque(200, 100, 51), 125},  // (200 + 51) / 2
      {7, Pix32::Black, Opaque(240, 2, 0), 0},       // hue 0.5
      {7, Pix32::Black, Opaque(240, 0, 2), 0},       // hue -0.5
      {7, Pix32::Black, Opaque(255, 0, 254), 301},   // hue -59.76
      {7, Pix32::Black, Opaque(90, 90, 90), 0},      // grey
      {16, Opaque(255, 0, 0), Opaque(240, 120, 0), 42},   // hue 30: trunc(1.4166666 x 30)
      {16, Opaque(255, 0, 0), Opaque(255, 0, 255), 85},   // magenta -60: dH 60
      {16, Opaque(0, 0, 255), Opaque(255, 0, 0), 170},    // 240 apart: 120 on the circle
      {15, Opaque(255, 0, 0), Opaque(240, 120, 0), 21},   // 0.7083333 x 30 + 127.5 x 0
      {14, Opaque(200, 100, 50), Opaque(200, 100, 50), 0},
      {14, Opaque(0, 0, 0), Opaque(255, 255, 255), 85},   // grey to grey: lightness 255 / 3
  };
  for (const Case& k : cases) {
    PcParms p = Settings(k.mode, 0, 10);
    // The key has to be in the settings before the chooser is built, as the constructor receives
    // it through them.
    p.keyColour = k.key;
    PixelChooser c(0, p, w);
    EXPECT_EQ(c.PropertyValue(k.pixel), k.value) << int(k.mode) << " " << std::hex
                                                 << k.pixel.Value();
  }
}

TEST(PixelChooserProperty, HueRangeAcrossZero) {
  // Hues 355, 5 and 10 against the range 350..370.
  PixWorld w(Box(3, 1));
  SetRow(w, 0, {Opaque(240, 0, 20), Opaque(240, 20, 0), Opaque(240, 40, 0)});
  // The upper end may pass 360: 350..370 covers 350..359 and 0..9. Hue 5 is matched as 365, and
  // hue 10 falls on the end, which the flags leave out.
  PixelChooser c(0, Settings(7, 350, 370), w);
  ASSERT_EQ(c.mode, 7);
  Line l = Compute(c);
  EXPECT_EQ(l.flags, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(l.weights, (std::vector<int>{256, 256, 256}));  // the end angle weighs 256 at soft 0

  PixelChooser r(0, Settings(7, 350, 370, 0, 1), w);
  Line lr = Compute(r);
  EXPECT_EQ(lr.flags, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(lr.weights, (std::vector<int>{0, 0, 0}));  // out of range starts after the span
}

TEST(PixelChooserProperty, HueRampsWithSoftness) {
  // Range -30..30 (hues 330..359 and 0..29), soft 10: a ramp at each end.
  // Red-dominant pixels with red 240 and blue or green the other: hue
  // (G - B) / 4; cyan is 180.
  PixWorld w(Box(8, 1));
  SetRow(w, 0, {Opaque(240, 0, 120), Opaque(240, 0, 100), Opaque(240, 0, 80), Opaque(240, 0, 0),
                Opaque(240, 100, 0), Opaque(240, 120, 0), Opaque(240, 160, 0), Opaque(0, 240, 240)});
  const int hues[] = {330, 335, 340, 0, 25, 30, 40, 180};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(PixHSL::HSLHue(&w.RowAddress(0)[i]), hues[i]);
  PixelChooser c(0, Settings(7, -30, 30, 10), w);
  // Each degree is worth 25.6: hue 335 is 5 into the range and hue 25 is 5 from its end, so both
  // weigh 128.
  EXPECT_EQ(Compute(c).weights, (std::vector<int>{0, 128, 256, 256, 128, 0, 0, 0}));
  // The angle range is half open, unlike the channel ranges: 330 is in and 30 is out.
  EXPECT_EQ(Compute(c).flags, (std::vector<int>{1, 1, 1, 1, 1, 0, 0, 0}));
  PixelChooser r(0, Settings(7, -30, 30, 10, 1), w);
  // The ramps run away from the span: hue 40 is 10 past the end and has the full weight, while 30,
  // on the end itself, still has 0.
  EXPECT_EQ(Compute(r).weights, (std::vector<int>{0, 0, 0, 0, 0, 0, 256, 256}));
  EXPECT_EQ(Compute(r).flags, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1}));
}

TEST(PixelChooserProperty, RowsFollowTheImageOrder) {
  // A bottom-up and a top-down image of the same picture give the same rows.
  PixWorld owned(Box(2, 3));
  uint32_t memory[6];
  PixWorld wrapped(2, 3, 8, memory);  // top-down
  ASSERT_TRUE(owned.IsBottomUp());
  ASSERT_FALSE(wrapped.IsBottomUp());
  // RowAddress hides the order in memory, so row y is the same picture row in both images. A
  // chooser that stepped through memory on its own would pass with one image and fail with the
  // other.
  for (const PixWorld* w : {&owned, &wrapped}) {
    SetRow(*w, 0, Reds({10, 10}));
    SetRow(*w, 1, Reds({60, 10}));
    SetRow(*w, 2, Reds({60, 60}));
  }
  for (const PixWorld* w : {&owned, &wrapped}) {
    PixelChooser c(0, Settings(2, 50, 100), *w);
    EXPECT_EQ(Compute(c, 0).flags, (std::vector<int>{0, 0}));
    EXPECT_EQ(Compute(c, 1).flags, (std::vector<int>{1, 0}));
    EXPECT_EQ(Compute(c, 2).flags, (std::vector<int>{1, 1}));
    EXPECT_EQ(Compute(c, 3).flags, (std::vector<int>{0, 0}));  // outside the image: nothing
  }
}

TEST(PixelChooserProperty, EverythingSelected) {
  PixWorld w(Box(3, 1));
  PixelChooser c(0, Settings(0, 0, 0), w);
  ASSERT_EQ(c.allSelected, 1);
  // Marker values that the chooser itself would not write here, to show which calls touch the
  // buffers.
  c.lineFlags[1] = 7;
  c.lineBlends[1] = 99;
  c.MakeLineFlags(w.RowAddress(0));
  c.MakeLineBlends(w.RowAddress(0));
  EXPECT_EQ(c.lineFlags[1], 7);  // left as they are
  EXPECT_EQ(c.lineBlends[1], 99);
  // The row form does fill the line, with ones. The forms taking a pixel pointer return early when
  // everything is selected, so after them the buffers must not be read.
  c.ComputeLineFlags(0);
  EXPECT_EQ(c.lineFlags[1], 1);
  // The extended form writes width + 1 weights, so the array needs 4 entries for an image 3 wide.
  int32_t out[4] = {0, 0, 0, 0};
  c.MakeLineBlends(0, out, true);
  EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(4, 256));
}

TEST(PixelChooserProperty, LineBufferOperations) {
  PixWorld w(Box(3, 1));
  PixelChooser c(0, Settings(2, 0, 100), w);
  // Without arguments this fills the line with 256, so scaling by 96 gives 256 x 96 >> 8 = 96.
  c.MakeLineBlends();
  c.ScaleLineBlends(96);
  EXPECT_EQ(c.lineBlends[2], 96);
  c.lineBlends[0] = -256;
  c.ScaleLineBlends(3);
  EXPECT_EQ(c.lineBlends[0], -3);  // arithmetic shift
  c.MakeLineBlendsOff();
  EXPECT_EQ(c.lineBlends[1], 0);
  c.MakeLineFlags();
  EXPECT_EQ(c.lineFlags[2], 1);
  c.MakeLineFlagsOff();
  EXPECT_EQ(c.lineFlags[2], 0);
  c.lineFlags[0] = 5;
  // The cast picks the overload taking a row number, not the one taking a pixel pointer. It serves
  // the geometric regions and leaves a property chooser's line alone.
  c.MakeLineFlags(int32_t(0));  // the row form does nothing
  EXPECT_EQ(c.lineFlags[0], 5);
}

TEST(PixelChooserProperty, LinesEqualTheRampsPixelByPixel) {
  // The lines look their weights and flags up in tables made from the ramps
  // and flag tests; against the ramps themselves for every property mode and
  // state over seeded pixels.
  PixWorld w(Box(257, 1));
  uint32_t s = 7;
  std::vector<Pix32> pixels;
  for (int32_t i = 0; i < 257; ++i) pixels.push_back(Pix32::FromValue(NextLcg(s)));
  pixels[0] = Pix32::White;
  pixels[1] = Pix32::Black;
  SetRow(w, 0, pixels);
  const unsigned char modes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 15, 16};
  const float ranges[][3] = {{40, 120, 0}, {-20, 150, 30}, {10, 200, 7}, {100, 90, 20}};
  for (unsigned char mode : modes) {
    for (const auto& r : ranges) {
      for (unsigned char reverse = 0; reverse < 2; ++reverse) {
        PcParms p = Settings(mode, r[0], r[1], r[2], reverse);
        p.keyColour = Opaque(30, 160, 90);
        PixelChooser c(0, p, w);
        // A range covering everything or nothing has had its mode replaced by 0 or 99, and the
        // property ramps do not describe such a chooser.
        if (c.mode != mode) continue;
        c.MakeLineFlags(w.RowAddress(0));
        c.MakeLineBlends(w.RowAddress(0));
        for (int32_t i = 0; i < 257; ++i) {
          const int32_t v = c.PropertyValue(pixels[i]);
          int32_t weight;
          int flag;
          // Angles wrap, so hue has its own ramps and tests. Its state is 2 or 3, since a hue
          // selection is a range even when low is 0.
          if (mode == 7) {
            weight = c.selectState == 3 ? c.ScaleoutofRangeHueAngle(v) : c.ScaleinRangeHueAngle(v);
            flag = c.selectState == 3 ? c.TestoutofRangeAngle(v) : c.TestinRangeAngle(v);
          } else {
            // Luminance flags use the sum with its low eight bits, against the shifted thresholds;
            // the weights below still take the reduced value v.
            const int32_t fv = mode == 1 ? 77 * pixels[i].red + 150 * pixels[i].green +
                                               29 * pixels[i].blue
                                         : v;
            const int32_t lo = mode == 1 ? c.lowShifted : c.lowInt;
            const int32_t hi = mode == 1 ? c.highShifted : c.highInt;
            // All four ramps are computed and selectState picks one, so the order here and in
            // flags must follow the state numbers 0 to 3.
            const int32_t ramps[4] = {c.ScaleGreater(v), c.ScaleLessthan(v), c.ScaleinRange(v),
                                      c.ScaleoutofRange(v)};
            const int flags[4] = {fv > hi, fv <= hi, lo <= fv && fv <= hi, fv < lo || fv > hi};
            weight = ramps[c.selectState];
            flag = flags[c.selectState];
          }
          ASSERT_EQ(c.lineBlends[i], weight) << int(mode) << " " << r[0] << " " << i;
          ASSERT_EQ(c.lineFlags[i], flag) << int(mode) << " " << r[0] << " " << i;
        }
      }
    }
  }
}

TEST(PixelChooser, ExtremeSettingsStayInBounds) {
  // Settings come from stored options and parameters: any mode byte and
  // extreme, infinite or undefined numbers build a chooser whose every line,
  // map, mix and box stays within the image and the weights within 0..256.
  const float specials[] = {0.0f, 1.0f, -1.0f, 0.5f, 255.0f, 360.0f, -720.0f, 1e-30f, 1e30f,
                            -1e30f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
  const int32_t nSpecials = int32_t(sizeof(specials) / sizeof(specials[0]));
  uint32_t s = 2024;
  auto next = [&s] { return NextLcg(s); };
  auto number = [&]() -> float {
    // About a third of the numbers are special values; the rest lie between -370 and 370. All
    // draws come from one seeded sequence, so a run repeats exactly, and adding or moving a draw
    // changes every later case.
    if (next() % 3 == 0) return specials[next() % nSpecials];
    return float(int32_t(next() % 2001) - 1000) * 0.37f;
  };
  PixWorld w(Box(17, 13));
  PixWorld unfiltered(Box(17, 13));
  PixWorld result(Box(17, 13));
  for (int32_t y = 0; y < 13; ++y)
    for (int32_t x = 0; x < 17; ++x) {
      w.RowAddress(y)[x] = Pix32::FromValue(next());
      unfiltered.RowAddress(y)[x] = Pix32::FromValue(next());
    }
  for (int32_t k = 0; k < 600; ++k) {
    PcParms p;
    const uint32_t m = next() % 24;
    // Values 0..16 are used as the mode directly, 17 stands for mode 99, and 18..23 draw an
    // arbitrary byte, so known modes get most of the 600 rounds.
    p.mode = uint8_t(m <= 16 ? m : (m == 17 ? 99 : next() & 255));
    p.low = number();
    p.high = number();
    p.softness = number();
    p.centreV = number();
    p.centreH = number();
    p.regionAspect = number();
    p.pixelAspect = next() % 2 ? 1.0f : number();
    p.flag = uint8_t(next() & 1);
    p.reverse = uint8_t(next() & 1);
    p.keyColour = Pix32::FromValue(next());
    const unsigned char fields = uint8_t(next() & 1);
    PixelChooser c(fields, p, w);
    ASSERT_EQ(c.buffersReady, 1);
    ShortRect box;
    c.GetBoundingRectangle(box);
    EXPECT_GE(box.left, 0);
    // The box may be empty but not inverted, and it stays within the image on all four sides.
    EXPECT_LE(box.left, box.right);
    EXPECT_LE(box.right, 17);
    EXPECT_GE(box.top, 0);
    EXPECT_LE(box.top, box.bottom);
    EXPECT_LE(box.bottom, 13);
    for (int32_t row = 0; row < 13; ++row) {
      c.ComputeLineFlags(row);
      c.ComputeLineBlends(row);
      // One entry more than the width, for the extension. The loop below checks it too, but skips
      // lineFlags there, which has 17 entries in use.
      int32_t out[18];
      c.MakeLineBlends(row, out, true);
      for (int32_t i = 0; i <= 17; ++i) {
        ASSERT_GE(out[i], 0) << k << " mode " << int(p.mode) << " row " << row;
        ASSERT_LE(out[i], 256) << k << " mode " << int(p.mode) << " row " << row;
        if (i < 17) {
          ASSERT_LE(c.lineFlags[i], 1);
        }
      }
    }
    // Corner weights lie between pixels, so there is one more row and one more column than the
    // image has: 14 x 18 for 13 x 17.
    int32_t corners[14 * 18];
    c.MakeUnDistortionMap(corners, 0, 14);
    // The cast turns a negative weight into a huge number, so this one comparison checks both ends
    // of 0..256.
    for (int32_t v : corners) ASSERT_LE(uint32_t(v), 256u) << k;
    // The order covers both paths: the first mix computes its lines because no map exists yet, and
    // the second runs after the map has been requested, on the result of the first.
    w.CopyTo(result);
    c.MixPixMaps(unfiltered, result, int32_t(next() % 257));
    c.MakePixelChooserMap(false);
    c.MixPixMaps(unfiltered, result);
  }
}
