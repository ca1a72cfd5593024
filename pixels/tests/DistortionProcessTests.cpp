/*
 * Renders small noise images through a distortion process and compares the bytes with the source,
 * with hand-worked pixels or with a reference computed in the test. Most tests describe a case in
 * an options struct and pass it with two filling callbacks to one render helper, which builds the
 * host, destination, corner map, light map and sampler, constructs the process and runs it. Tests
 * that must inspect the map, the host's alerts or the process itself build those objects directly.
 * The maps hold fixed-point positions in 1/256 pixel and have one more row and column than the
 * destination, so a pixel row draws on two corner rows. Later tests apply the same method to the
 * light map and to the row form of nearest-pixel sampling, checked against one call per point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "ChooserSupport.h"
#include "DistortionProcess.h"
#include "FixedPixelArea.h"
#include "GuardedMemory.h"
#include "LaneFormChecks.h"
#include "NoiseImages.h"
#include "PixelChooser.h"
#include "ProcessMap.h"
#include "SystemInfo.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

// The row comes before the column, as in the points' v and h. No bounds are checked here, so both
// must lie inside the world.
Pix32 At(const PixWorld& w, int32_t row, int32_t col) { return w.RowAddress(row)[col]; }

// Every row valid over every corner, each point its own corner.
void Identity(FixedDistortionMap& m) {
  for (int32_t line = 0; line < m.lines; ++line) {
    m.lineValid[line] = 1;
    m.firstColumn[line] = 0;
    // The last corner column equals the destination width. Used as the exclusive end of a pixel
    // span, it covers every pixel: a 12-pixel row has corners 0 to 12 and pixels 0 to 11.
    m.lastColumn[line] = m.width - 1;
    for (int32_t c = 0; c < m.width; ++c) m.Row(line)[c] = Fixed24Point{line * 256, c * 256};
  }
}

// A displaced map: a shear and a ripple that reach outside the source, two
// invalid rows, and spans that narrow on some rows.
void Wavy(FixedDistortionMap& m) {
  // The displacements below are added to what is already there, so the identity must be laid down
  // first. Everything is integer arithmetic on the indices, so a test can rebuild the very same
  // map for its reference.
  Identity(m);
  for (int32_t line = 0; line < m.lines; ++line) {
    for (int32_t c = 0; c < m.width; ++c) {
      Fixed24Point& p = m.Row(line)[c];
      p.v += ((c * 37 + line * 11) % 300) - 120 + line * 9;
      p.h += ((line * 53 + c * 7) % 400) - 250 + c * 23;
    }
    // Corner rows 3, 10, 17 and so on are narrowed. A pixel row takes the overlap of its own span
    // and the next corner row's, so pixel rows 2 and 3 are both narrowed by corner row 3.
    if (line % 7 == 3) {
      m.firstColumn[line] = 3;
      m.lastColumn[line] = m.width - 5;
    }
  }
  // Maps of twelve corner rows or fewer keep all rows valid, which also keeps index 11 in range.
  // An invalid corner row costs the area resampler two pixel rows, the one above it and its own,
  // while the other qualities lose only its own.
  if (m.lines > 12) {
    m.lineValid[5] = 0;
    m.lineValid[11] = 0;
  }
}

// Light levels that vary over the whole 0..300 range.
void Levels(LightMap& l) {
  // Going up to 300 takes the levels past 256, the value that gives the full light colour. Row 9,
  // column 2 gives 279 + 34 = 313, which wraps to 12.
  for (int32_t r = 0; r < l.rows; ++r)
    for (int32_t c = 0; c < l.width; ++c) l.Row(r)[c] = (r * 31 + c * 17) % 301;
}

// One render's settings. The defaults describe a plain inline nearest-pixel distortion, so a test
// sets only what it is about.
struct Options {
  FilterQuality quality = kFilterNearest;  // kFilterArea: through the area resampler
  bool lit = false;
  // Reaches the process only through the lit constructor, as do the ambient level, apply mode and
  // colour. An unlit render distorts whatever is set here.
  bool distort = true;
  // 256 leaves colours as they are, since c x 256 >> 8 is c.
  int32_t ambient = 256;
  PixelApplyMode mode = kApplyNone;
  // The alpha comes first, then red, green and blue.
  Pix32 colour = Pix32(255, 200, 100, 50);
  PinMode pin = kPinNone;
  float extent = 0.25f;
  // Also the index into the shared hosts, so it must be between 0 and 4. With 0 the rows are drawn
  // on the calling thread.
  int32_t workers = 0;
  uint8_t fields = 0;
};

using MapFill = std::function<void(FixedDistortionMap&)>;
using LightFill = std::function<void(LightMap&)>;

// Renders `source` into a fresh destination of width x height (first
// filled with kUntouched) through a map made by `fill`.
// Hosts with 0 to 4 workers, each made once for a test.
class Hosts {
 public:
  // Makes the host on first use and hands back the same one afterwards, so a loop of renders does
  // not set up a new pool each time. The index is not checked. The reference is good for as long
  // as this object lives.
  TestHost& With(int32_t workers) {
    std::unique_ptr<TestHost>& h = mHosts[workers];
    if (!h) {
      h.reset(new TestHost);
      h->SetWorkers(workers);
    }
    // Alerts are cleared on each request, so a count taken after a render belongs to that render
    // and not to an earlier one on the same host.
    h->ClearAlerts();
    return *h;
  }

 private:
  std::unique_ptr<TestHost> mHosts[5];
};

// Builds every input as a local, fills the maps through the callbacks, and only then constructs
// and runs the process. The process is handed pointers to the map, light map and sampler, so they
// are declared outside the branches and outlive it.
PixWorld Render(const PixWorld& source, int16_t width, int16_t height, const Options& o,
                const MapFill& fill, const LightFill& light = Levels, Hosts* hosts = nullptr) {
  // Costs little when the caller passes its own hosts, because no host is made until one is asked
  // for.
  Hosts own;
  TestHost& host = (hosts != nullptr ? hosts : &own)->With(o.workers);
  // Filling with a marker colour makes a pixel that was not written distinguishable from one drawn
  // as transparent. The rectangle runs top, left, bottom, right, so height comes before width.
  PixWorld out = Untouched(ShortRect{0, 0, height, width});
  FixedDistortionMap map(height, width, o.fields);
  fill(map);
  LightMap lightMap(height, width);
  light(lightMap);
  // The sampler takes the height before the width, and both are the source's, not the
  // destination's. Its quality tells nearest from bilinear.
  FilterUtil sampler(source, source.Height(), source.Width(), 0, o.quality);
  // The area resampler is chosen by a flag of the process, separate from the sampler's quality, so
  // the two have to be kept in step here.
  const uint8_t area = o.quality == kFilterArea ? 1 : 0;
  // Two constructors exist, one with light and one without. The unlit one has no light map,
  // ambient or distort argument, so a light map filled above goes unused in that case.
  if (o.lit) {
    DistortionProcess p(&host, out, source, &map, &sampler, area, o.pin, o.colour, &lightMap, o.mode,
                        o.ambient, o.distort, nullptr, 0, o.extent, nullptr);
    p.Process();
  } else {
    DistortionProcess p(&host, out, source, &map, &sampler, area, o.pin, nullptr, 0, o.extent,
                        nullptr);
    p.Process();
  }
  return out;
}

const FilterQuality kQualities[] = {kFilterArea, kFilterBilinear, kFilterNearest};

}  // namespace

// ---- Bands

TEST(DistortionProcess, SixteenBandsWithAPoolOneWithout) {
  PixWorld source(ShortRect{0, 0, 480, 720});
  PixWorld out(ShortRect{0, 0, 480, 720});
  // The map is left unfilled and no sampler is given, because only the constructor's results are
  // examined and Process does not run.
  FixedDistortionMap map(480, 720, 0);
  for (int32_t workers : {0, 1, 4}) {
    TestHost host;
    host.SetWorkers(workers);
    DistortionProcess p(&host, out, source, &map, nullptr, 1, kPinNone, nullptr, 0, 0.0f, nullptr);
    EXPECT_EQ(p.valid, 1);
    EXPECT_EQ(p.destination->Width(), 720);
    EXPECT_EQ(p.source->Height(), 480);
    if (workers == 0) {
      EXPECT_EQ(p.queued, 0);
      ASSERT_EQ(p.GetBands(), 1);
      EXPECT_EQ(p.GetBandFirst(0), 0);
      EXPECT_EQ(p.GetBandLast(0), 479);
    } else {
      EXPECT_EQ(p.queued, 1);
      ASSERT_EQ(p.GetBands(), 16);
      // 480 rows over 16 bands is 30 rows each, with both ends inclusive: band 2 covers rows 60 to
      // 89.
      for (int32_t b = 0; b < 16; ++b) {
        EXPECT_EQ(p.GetBandFirst(b), b * 30);
        EXPECT_EQ(p.GetBandLast(b), b * 30 + 29);
      }
    }
  }
  // A world without pixels makes the process unusable.
  TestHost host;
  DistortionProcess none(&host, PixWorld(), source, &map, nullptr, 1, kPinNone, nullptr, 0, 0.0f,
                         nullptr);
  EXPECT_EQ(none.valid, 0);
  DistortionProcess noSource(&host, out, PixWorld(), &map, nullptr, 1, kPinNone, nullptr, 0, 0.0f,
                             nullptr);
  EXPECT_EQ(noSource.valid, 0);
}

// The plain constructor must fill in neutral light settings: unlit, black, no light map, ambient
// 256 and distortion on. The lit one must pass its arguments through unchanged.
TEST(DistortionProcess, ConstructorsKeepTheirSettings) {
  TestHost host;
  PixWorld source(ShortRect{0, 0, 4, 5});
  PixWorld out(ShortRect{0, 0, 4, 5});
  FixedDistortionMap map(4, 5, 0);
  LightMap light(4, 5);
  PixWorld chooserSource(ShortRect{0, 0, 4, 5});
  PixelChooser c0(0, Settings(0, 0, 0), chooserSource);
  PixelChooser* list[12];
  // Twelve pointers to the same chooser are two more than the process keeps, so the stored count
  // shows the cap.
  for (PixelChooser*& c : list) c = &c0;
  DistortionProcess plain(&host, out, source, &map, nullptr, 1, kPinAllEdges, list, 12, 0.5f,
                          nullptr);
  EXPECT_EQ(plain.lit, 0);
  EXPECT_EQ(plain.distort, 1);
  EXPECT_EQ(plain.lightColour, Pix32::Black);
  EXPECT_EQ(plain.lightMap, nullptr);
  EXPECT_EQ(plain.ambient, 256);
  EXPECT_EQ(plain.chooserCount, 10);  // at most ten
  // A 4 by 5 destination needs 5 corner rows of 6 corners, because each pixel has a corner on
  // either side.
  EXPECT_EQ(plain.mapLines, 5);
  EXPECT_EQ(plain.mapWidth, 6);
  EXPECT_EQ(plain.pinMode, kPinAllEdges);
  EXPECT_EQ(plain.pinExtent, 0.5f);
  DistortionProcess lit(&host, out, source, &map, nullptr, 0, kPinNone, Pix32::Red, &light,
                        kApplyScreen, 77, false, list, 2, 0.1f, nullptr);
  EXPECT_EQ(lit.lit, 1);
  EXPECT_EQ(lit.distort, 0);
  EXPECT_EQ(lit.lightColour, Pix32::Red);
  EXPECT_EQ(lit.lightMap, &light);
  EXPECT_EQ(lit.applyMode, kApplyScreen);
  EXPECT_EQ(lit.ambient, 77);
  EXPECT_EQ(lit.chooserCount, 2);
}

// ---- Identity

TEST(DistortionProcess, IdentityMapReproducesTheSourceAtEveryQuality) {
  // A top-down source in caller memory and an owned (bottom-up) one.
  const int16_t width = 61, height = 37;
  // The world built on this memory only points into it, so the vector must live at least as long
  // as that world.
  std::vector<Pix32> memory(size_t(width) * height);
  // Row bytes are 61 x 4 = 244, with no padding between rows.
  PixWorld topDown(width, height, int16_t(width * 4), memory.data());
  PixWorld bottomUp(ShortRect{0, 0, height, width});
  Hosts hosts;
  for (const PixWorld* source : {&topDown, &bottomUp}) {
    PaintNoise(*source);
    for (FilterQuality q : kQualities) {
      for (int32_t workers : {0, 2}) {
        for (bool lit : {false, true}) {
          SCOPED_TRACE(testing::Message() << "quality " << int(q) << ", " << workers
                                          << " workers, lit " << lit);
          Options o;
          o.quality = q;
          o.workers = workers;
          o.lit = lit;
          o.mode = kApplyScreen;
          // The light map stays at its cleared zeros, and with ambient 256 a level of 0 must add
          // nothing. The lit path therefore has to give the source's bytes too, whatever the apply
          // mode.
          const PixWorld out = Render(*source, width, height, o, Identity, [](LightMap&) {}, &hosts);
          EXPECT_TRUE(SameRows(out, *source));
        }
      }
    }
  }
}

TEST(DistortionProcess, IdentityFrameOf720By480OnThePoolAndInline) {
  PixWorld source(ShortRect{0, 0, 480, 720});
  PaintNoise(source, 99u);
  for (FilterQuality q : kQualities) {
    for (int32_t workers : {0, 4}) {
      Options o;
      o.quality = q;
      o.workers = workers;
      // Light is tied to the worker count, so the large frame goes through both the inline unlit
      // path and the pooled lit path without doubling the renders.
      o.lit = workers == 4;
      EXPECT_TRUE(SameRows(Render(source, 720, 480, o, Identity, [](LightMap&) {}), source))
          << "quality " << int(q) << ", " << workers << " workers";
    }
  }
}

// ---- Sampling

TEST(DistortionProcess, PoolAndInlineGiveTheSameBytes) {
  // The destination is narrower than the 90 by 64 source but taller, so the rows past the source's
  // end are compared between pool and inline as well.
  const int16_t width = 83, height = 71;
  PixWorld source(ShortRect{0, 0, 64, 90});
  PaintNoise(source, 7u);
  Hosts hosts;
  for (FilterQuality q : kQualities) {
    for (bool lit : {false, true}) {
      Options o;
      o.quality = q;
      o.lit = lit;
      o.ambient = lit ? 200 : 256;
      o.mode = kApplyMultiply;
      // The reference is drawn with the default of no workers, on the calling thread, and each
      // pooled result is held against it.
      const PixWorld reference = Render(source, width, height, o, Wavy, Levels, &hosts);
      // Shows that the wavy map really changes the picture. Without this, the comparisons below
      // could pass even if no distortion were applied.
      EXPECT_FALSE(SameRows(reference, Render(source, width, height, o, Identity, Levels, &hosts)));
      for (int32_t workers : {1, 2, 4}) {
        o.workers = workers;
        EXPECT_TRUE(SameRows(Render(source, width, height, o, Wavy, Levels, &hosts), reference))
            << "quality " << int(q) << ", lit " << lit << ", " << workers << " workers";
      }
    }
  }
}

// The expected pixels follow (coordinate + 128) / 256, rounded toward zero. 383 gives 511 / 256 =
// 1 and 384 gives 2. -383 gives -255 / 256 = 0, still the first pixel, while -384 gives -1 and is
// outside.
TEST(DistortionProcess, NearestPixelRule) {
  // One row of 8 destination pixels, each corner's point chosen.
  PixWorld source(ShortRect{0, 0, 3, 4});
  PaintNoise(source);
  // For a source 4 wide, 4 x 256 - 129 = 895 gives 1023 / 256 = 3, the last column, and 896 gives
  // 4, which is outside.
  const int32_t h[8] = {383, 384, -383, 127, -384, 4 * 256 - 129, 4 * 256 - 128, 300};
  // For a source 3 high, 639 gives 767 / 256 = 2, the last row, and 640 gives 3, which is outside.
  // A point is transparent as soon as either axis is outside.
  const int32_t v[8] = {0, 0, 0, -383, 0, 2 * 256 + 127, 0, 2 * 256 + 128};
  const Pix32 expected[8] = {At(source, 0, 1), At(source, 0, 2), At(source, 0, 0),
                             At(source, 0, 0), Pix32::Transparent, At(source, 2, 3),
                             Pix32::Transparent, Pix32::Transparent};
  Options o;
  o.quality = kFilterNearest;
  const PixWorld out = Render(source, 8, 1, o, [&](FixedDistortionMap& m) {
    Identity(m);
    // Only the upper corner row is replaced. The lower one keeps its identity points, which must
    // have no influence on the nearest pixel.
    for (int32_t c = 0; c < 8; ++c) m.Row(0)[c] = Fixed24Point{v[c], h[c]};
  });
  for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(At(out, 0, c), expected[c]) << c;
}

TEST(DistortionProcess, BilinearSamplesEachPixelsUpperLeftCorner) {
  PixWorld source(ShortRect{0, 0, 20, 20});
  PaintNoise(source);
  FilterUtil sampler(source, 20, 20, 0, kFilterBilinear);
  Options o;
  o.quality = kFilterBilinear;
  const PixWorld out = Render(source, 17, 13, o, Wavy);
  // The map used by the render is gone by now, so an identical one is built again for the spans
  // and points.
  FixedDistortionMap map(13, 17, 0);
  Wavy(map);
  for (int32_t line = 0; line < 13; ++line) {
    // Only the row's own corner row has to be valid here. By area, the next one has to be valid
    // too.
    if (!map.lineValid[line]) continue;
    // The span is the overlap of the two corner rows: the larger first column and the smaller last
    // column, the latter excluded. For corner rows 2 and 3 of this map that is max(0, 3) = 3 to
    // min(17, 13) = 13, so pixels 3 to 12.
    const int32_t from = std::max(map.firstColumn[line], map.firstColumn[line + 1]);
    const int32_t to = std::min(map.lastColumn[line], map.lastColumn[line + 1]);
    for (int32_t x = from; x < to; ++x) {
      Pix32 want;
      sampler.LinearInterp(map.Row(line)[x], &want);
      ASSERT_EQ(At(out, line, x), want) << line << ", " << x;
    }
  }
}

TEST(DistortionProcess, AreaSamplingStartsEachRunOfValidRowsAfresh) {
  // The reference drives one resampler over the rows by the rule: a row
  // whose own or next corner row is invalid is the source's, the first row
  // after it starts a run.
  const int16_t width = 45, height = 30;
  PixWorld source(ShortRect{0, 0, 40, 50});
  PaintNoise(source, 3u);
  Options o;
  o.quality = kFilterArea;
  const PixWorld out = Render(source, width, height, o, Wavy);
  FixedDistortionMap map(height, width, 0);
  Wavy(map);
  PixWorld reference(ShortRect{0, 0, height, width});
  // The bounds are right 50 and bottom 40, the source's width and height, followed by the number
  // of destination columns. One object serves all rows, which is why they have to be taken in
  // order from the top.
  FixedPixelArea area(source, 0, 0, 50, 40, width, reference);
  bool firstOfRun = true;
  int32_t copied = 0;
  for (int32_t line = 0; line < height; ++line) {
    Pix32* row = reference.RowAddress(line);
    // Starting from the source row gives the pixels outside the span and the skipped rows their
    // expected value. The copy stays in range because the source is 50 by 40 and the destination
    // only 45 by 30.
    std::memcpy(row, source.RowAddress(line), size_t(width) * 4);
    if (!map.lineValid[line] || !map.lineValid[line + 1]) {
      firstOfRun = true;
      ++copied;
      continue;
    }
    const int32_t from = std::max(map.firstColumn[line], map.firstColumn[line + 1]);
    const int32_t to = std::min(map.lastColumn[line], map.lastColumn[line + 1]);
    // All three pointers are moved on by the first column, because the resampler expects data
    // starting at the span rather than at the row.
    if (firstOfRun) {
      area.ResampleFirstLine(map.Row(line) + from, map.Row(line + 1) + from, row + from, line,
                             from, to);
    } else {
      area.ResampleLine(map.Row(line) + from, map.Row(line + 1) + from, row + from, line, from,
                        to);
    }
    firstOfRun = false;
  }
  // Corner rows 5 and 11 are invalid, and each one touches two pixel rows.
  EXPECT_EQ(copied, 4);  // rows 4, 5, 10 and 11
  EXPECT_TRUE(SameRows(out, reference));
  // Those rows are the source's, undistorted.
  for (int32_t line : {4, 5, 10, 11})
    EXPECT_EQ(std::memcmp(out.RowAddress(line), source.RowAddress(line), size_t(width) * 4), 0);
}

TEST(DistortionProcess, PixelsOutsideTheSpanAreTheSources) {
  PixWorld source(ShortRect{0, 0, 10, 12});
  PaintNoise(source);
  for (FilterQuality q : kQualities) {
    Options o;
    o.quality = q;
    // Every point far outside the source: the span's pixels are transparent.
    const PixWorld out = Render(source, 12, 10, o, [](FixedDistortionMap& m) {
      Identity(m);
      for (int32_t line = 0; line < m.lines; ++line) {
        m.firstColumn[line] = 3;
        // Row 6 runs from 3 to 2, which is empty. Row 5 takes the smaller end of corner rows 5 and
        // 6, also 2, so it is empty as well. The other rows cover pixels 3 to 8.
        m.lastColumn[line] = line == 6 ? 2 : 9;  // row 6 has no span, row 5 neither
        // -100000 is about 390 pixels before the source's edge, so any sampled pixel is
        // transparent and stands out from one that was copied.
        for (int32_t c = 0; c < m.width; ++c) m.Row(line)[c] = Fixed24Point{-100000, -100000};
      }
    });
    for (int32_t line = 0; line < 10; ++line) {
      for (int32_t x = 0; x < 12; ++x) {
        const bool spanned = line != 5 && line != 6 && x >= 3 && x < 9;
        ASSERT_EQ(At(out, line, x), spanned ? Pix32::Transparent : At(source, line, x))
            << "quality " << int(q) << ", " << line << ", " << x;
      }
    }
  }
}

// ---- Light

TEST(DistortionProcess, LightColourByLevelInsideTheSpanAmbientEverywhere) {
  PixWorld source(ShortRect{0, 0, 6, 8});
  source.Fill(source.Box(), Pix32(90, 100, 60, 20));  // alpha 90
  // The quality stays at nearest, so with the near-identity map below each pixel reads its own
  // source pixel, and any difference comes from the light alone.
  Options o;
  o.lit = true;
  o.ambient = 128;
  o.colour = Pix32(255, 200, 100, 50);
  const PixWorld out = Render(
      source, 8, 6, o,
      [](FixedDistortionMap& m) {
        Identity(m);
        // Narrowing corner row 2 also narrows pixel row 1, but that row's light levels are zero,
        // so it shows the ambient result throughout.
        m.firstColumn[2] = 2;
        m.lastColumn[2] = 6;
        m.lineValid[4] = 0;
      },
      [](LightMap& l) {
        for (int32_t c = 0; c < l.width; ++c) {
          // At 256 the formula gives a + (colour - a), exactly the light colour. At 128 it goes
          // halfway: 50 + (150 x 128 >> 8) = 125 for red. Columns 6 and 7 have a level too but lie
          // outside the span, so they stay dark.
          l.Row(2)[c] = c < 4 ? 256 : 128;
          l.Row(4)[c] = 256;  // an invalid row takes no light
        }
      });
  // a = c x 128 >> 8 reaches every pixel; mode 0 mixes the colour over it by
  // the level: a + ((colour - a) x level >> 8).
  const Pix32 dark(90, 50, 30, 10);
  const Pix32 full(90, 200, 100, 50);
  const Pix32 half(90, 50 + ((200 - 50) * 128 >> 8), 30 + ((100 - 30) * 128 >> 8),
                   10 + ((50 - 10) * 128 >> 8));
  for (int32_t line = 0; line < 6; ++line) {
    for (int32_t x = 0; x < 8; ++x) {
      Pix32 want = dark;
      if (line == 2 && x >= 2 && x < 4) want = full;
      if (line == 2 && x >= 4 && x < 6) want = half;
      ASSERT_EQ(At(out, line, x), want) << line << ", " << x;
    }
  }
}

// With distortion off the map still decides which pixels take light, through its valid rows and
// spans, but its points must not move anything. The reference is built from the source rows and a
// direct call of the light routine.
TEST(DistortionProcess, LightOnlyLeavesTheMapsPointsUnsampled) {
  PixWorld source(ShortRect{0, 0, 9, 11});
  PaintNoise(source);
  for (FilterQuality q : kQualities) {
    Options o;
    o.quality = q;
    o.lit = true;
    o.distort = false;
    o.mode = kApplyDifference;
    o.pin = kPinAllEdges;  // pinning is skipped without distortion
    const PixWorld out = Render(source, 11, 9, o, Wavy);
    // The source row with the light map's levels applied over the span.
    FixedDistortionMap map(9, 11, 0);
    Wavy(map);
    LightMap light(9, 11);
    Levels(light);
    for (int32_t line = 0; line < 9; ++line) {
      std::vector<Pix32> row(source.RowAddress(line), source.RowAddress(line) + 11);
      // The area path needs both corner rows of a pixel row, even when it only lights. The other
      // qualities need just the upper one.
      const bool valid = map.lineValid[line] && (q != kFilterArea || map.lineValid[line + 1]);
      if (valid) {
        const int32_t from = std::max(map.firstColumn[line], map.firstColumn[line + 1]);
        const int32_t to = std::min(map.lastColumn[line], map.lastColumn[line + 1]);
        // Levels are taken from the span's first column on, so that the first level belongs to the
        // first pixel passed below.
        std::vector<int32_t> levels(light.Row(line) + from, light.Row(line) + to);
        // The ambient argument is 256, the same as the render's default, so only the light is
        // applied.
        ApplyPixelLineAmbient(row.data() + from, o.colour, to - from, levels.data(), o.mode, 256);
      }
      ASSERT_EQ(std::memcmp(out.RowAddress(line), row.data(), 11 * 4), 0)
          << "quality " << int(q) << ", row " << line;
    }
  }
}

TEST(DistortionProcess, TheLightMapIsLeftAsItsBuilderMadeIt) {
  PixWorld source(ShortRect{0, 0, 5, 5});
  PaintNoise(source);
  TestHost host;
  PixWorld out(ShortRect{0, 0, 5, 5});
  FixedDistortionMap map(5, 5, 0);
  Identity(map);
  LightMap light(5, 5);
  for (int32_t r = 0; r < light.rows; ++r)
    for (int32_t c = 0; c < light.width; ++c) light.Row(r)[c] = 1000 + c;
  FilterUtil sampler(source, 5, 5, 0, kFilterNearest);
  DistortionProcess p(&host, out, source, &map, &sampler, 0, kPinNone, Pix32::White, &light,
                      kApplyNone, 256, true, nullptr, 0, 0.0f, nullptr);
  p.Process();
  for (int32_t r = 0; r < light.rows; ++r)
    for (int32_t c = 0; c < light.width; ++c) ASSERT_EQ(light.Row(r)[c], 1000 + c);
  // Levels above 255 give the light colour.
  EXPECT_EQ(At(out, 2, 2), Pix32(At(source, 2, 2).alpha, 255, 255, 255));
}

// ---- Sources of another size

TEST(DistortionProcess, ANarrowerSourceIsNeverReadPastItsWidth) {
  // The source's last row ends where an inaccessible page begins.
  const int16_t srcWidth = 7, srcHeight = 5, width = 12, height = 8;
  // The block holds exactly 7 x 5 x 4 = 140 bytes. The wider destination wants 12 columns, so a
  // row copy that used the destination's width on the last source row would run into the guarded
  // page.
  GuardedBlock memory(size_t(srcWidth) * srcHeight * 4);
  PixWorld source(srcWidth, srcHeight, int16_t(srcWidth * 4), memory.Data());
  PaintNoise(source);
  for (FilterQuality q : kQualities) {
    for (bool distort : {true, false}) {
      Options o;
      o.quality = q;
      o.lit = true;
      o.distort = distort;
      o.ambient = 256;
      const PixWorld out = Render(source, width, height, o, [](FixedDistortionMap& m) {
        Identity(m);
        // The three changed rows each take another way past the source's right edge: an invalid
        // row that is only copied, a span lying wholly beyond the source, and a span that ends
        // inside it with the rest copied.
        m.lineValid[2] = 0;
        m.firstColumn[3] = 9;  // the span begins past the source
        m.firstColumn[4] = 2;
        m.lastColumn[4] = 5;
      }, [](LightMap&) {});
      for (int32_t line = 0; line < height; ++line) {
        for (int32_t x = 0; x < width; ++x) {
          // With an identity map and zero light, sampled and copied pixels have the same expected
          // value: the source inside its 7 by 5 area, transparent elsewhere. The check therefore
          // needs no knowledge of the spans.
          const Pix32 want =
              line < srcHeight && x < srcWidth ? At(source, line, x) : Pix32::Transparent;
          ASSERT_EQ(At(out, line, x), want)
              << "quality " << int(q) << ", distort " << distort << ", " << line << ", " << x;
        }
      }
    }
  }
}

TEST(DistortionProcess, AWiderSourceGivesOnlyTheDestinationsColumns) {
  PixWorld source(ShortRect{0, 0, 9, 20});
  PaintNoise(source);
  for (FilterQuality q : kQualities) {
    Options o;
    o.quality = q;
    const PixWorld out = Render(source, 6, 4, o, [](FixedDistortionMap& m) {
      Identity(m);
      // Row 1 goes through the plain row copy, the others through sampling. Both must stop at the
      // destination's 6 columns although the source has 20.
      m.lineValid[1] = 0;
    });
    for (int32_t line = 0; line < 4; ++line)
      for (int32_t x = 0; x < 6; ++x) ASSERT_EQ(At(out, line, x), At(source, line, x));
  }
}

// ---- Pinning, fields, fading

TEST(DistortionProcess, PinsTheMapOrHalvesItForFields) {
  PixWorld source(ShortRect{0, 0, 20, 24});
  PaintNoise(source);
  for (uint8_t fields : {0, 1}) {
    for (PinMode mode : {kPinNone, kPinAllEdges, kPinLeft}) {
      SCOPED_TRACE(testing::Message() << "fields " << int(fields) << ", pin " << int(mode));
      TestHost host;
      PixWorld out(ShortRect{0, 0, 20, 24});
      FixedDistortionMap map(20, 24, fields);
      Wavy(map);
      FixedDistortionMap expected(20, 24, fields);
      Wavy(expected);
      // The twin takes exactly one of the two calls: Pin when an edge is pinned, CorrectFields
      // otherwise. The comparison covers maps made with and without fields for both.
      if (mode != kPinNone) {
        DistortionEdgePin pin(mode, 20, 24, 0.3f);
        ASSERT_TRUE(expected.Pin(mode, pin));
      } else {
        expected.CorrectFields();
      }
      FilterUtil sampler(source, 20, 24, 0, kFilterBilinear);
      DistortionProcess p(&host, out, source, &map, &sampler, 0, mode, nullptr, 0, 0.3f, nullptr);
      p.Process();
      // The flag must be down after the render, including for maps made with fields set.
      EXPECT_EQ(map.fieldRendering, 0);
      // All points are compared, also those in invalid rows and outside the spans, because the
      // adjustment works on the points and not on the drawn area.
      EXPECT_EQ(std::memcmp(map.points, expected.points,
                            size_t(map.lines) * map.width * sizeof(Fixed24Point)),
                0);
      if (fields) {
        // Halved once: corner (line 8, column 0) of the wavy map.
        FixedDistortionMap raw(20, 24, 0);
        Wavy(raw);
        if (mode == kPinNone) {
          // The untouched map has v 2088 at this corner, so a single halving gives 1044. Halving
          // twice would give 522.
          EXPECT_EQ(map.Row(8)[0].v, raw.Row(8)[0].v >> 1);
        }
      }
    }
  }
}

TEST(DistortionProcess, AChooserThatSelectsNothingRestoresTheSource) {
  PixWorld source(ShortRect{0, 0, 16, 18});
  PaintNoise(source);
  for (FilterQuality q : kQualities) {
    for (bool lit : {false, true}) {
      TestHost host;
      PixWorld out(ShortRect{0, 0, 16, 18});
      FixedDistortionMap map(16, 18, 0);
      Identity(map);
      for (int32_t line = 0; line < map.lines; ++line)
        for (int32_t c = 0; c < map.width; ++c) {
          // The shift of more than a pixel down and most of a pixel to the left makes sure that a
          // map left unfaded would not reproduce the source.
          map.Row(line)[c].v += 300;
          map.Row(line)[c].h -= 200;
        }
      LightMap light(16, 18);
      for (int32_t r = 0; r < light.rows; ++r)
        for (int32_t c = 0; c < light.width; ++c) light.Row(r)[c] = 200;
      PixelChooser none(0, Settings(99, 0, 0), source);
      PixelChooser all(0, Settings(0, 0, 0), source);
      ASSERT_TRUE(all.allSelected);
      // The list mixes a chooser that selects everything, an empty slot and one that selects
      // nothing. The empty slot must be skipped, and the last chooser alone must bring the
      // combined weight to zero.
      PixelChooser* choosers[3] = {&all, nullptr, &none};
      FilterUtil sampler(source, 16, 18, 0, q);
      const uint8_t area = q == kFilterArea ? 1 : 0;
      if (lit) {
        DistortionProcess p(&host, out, source, &map, &sampler, area, kPinNone, Pix32::Red,
                            &light, kApplyNone, 256, true, choosers, 3, 0.0f, nullptr);
        p.Process();
      } else {
        DistortionProcess p(&host, out, source, &map, &sampler, area, kPinNone, choosers, 3, 0.0f,
                            nullptr);
        p.Process();
      }
      EXPECT_TRUE(SameRows(out, source)) << "quality " << int(q) << ", lit " << lit;
      // The light map is faded by the same weights from each row's first
      // column up to (not including) its last one.
      if (lit) {
        for (int32_t r = 0; r < light.rows; ++r)
          for (int32_t c = 0; c < light.width; ++c)
            ASSERT_EQ(light.Row(r)[c], r < 16 && c < 18 ? 0 : 200) << r << ", " << c;
      }
    }
  }
}

TEST(DistortionProcess, AProcessMapFadesTheMapFirst) {
  PixWorld source(ShortRect{0, 0, 8, 8});
  PaintNoise(source);
  TestHost host;
  PixWorld out(ShortRect{0, 0, 8, 8});
  FixedDistortionMap map(8, 8, 0);
  Wavy(map);
  // The fade map has the destination's 8 by 8 size, not the 9 by 9 of the corners. The outermost
  // corners are not covered by it, which does not matter here because the nearest pixel is taken
  // from each pixel's upper left corner.
  ProcessMap fade(8, 8, false, true);
  ASSERT_TRUE(fade.valid);
  for (int32_t r = 0; r < 8; ++r) {
    fade.lineFlag[r] = 1;
    fade.lineStart[r] = 0;
    // Here the end is the last column itself, 7 of 0 to 7, unlike the exclusive end of a pixel
    // span.
    fade.lineEnd[r] = 7;
    for (int32_t c = 0; c < 8; ++c) fade.Row(r)[c] = 4096;  // removes every displacement
  }
  FilterUtil sampler(source, 8, 8, 0, kFilterNearest);
  DistortionProcess p(&host, out, source, &map, &sampler, 0, kPinNone, nullptr, 0, 0.0f, &fade);
  p.Process();
  EXPECT_TRUE(SameRows(out, source));
}

// ---- Stopping

TEST(DistortionProcess, AStopAnswerAtRow64EndsThisBandAndEveryLaterOne) {
  PixWorld source(ShortRect{0, 0, 480, 40});
  PaintNoise(source);
  for (bool sixteen : {false, true}) {
    TestHost host;
    host.SetStopAfter(1);  // row 0 is answered 0, row 64 asks to stop
    PixWorld out = Untouched(ShortRect{0, 0, 480, 40});
    FixedDistortionMap map(480, 40, 0);
    Identity(map);
    FilterUtil sampler(source, 480, 40, 0, kFilterNearest);
    DistortionProcess p(&host, out, source, &map, &sampler, 0, kPinNone, nullptr, 0, 0.0f, nullptr);
    // Must come before Process, which works through the bands set here. Row 64 falls in the third
    // band, rows 60 to 89, so the stop arrives in the middle of a band.
    if (sixteen) p.LineGroupSetup(480, 16);  // bands of 30 rows, still inline
    p.Process();
    EXPECT_EQ(map.cancelled.load(), 1);
    // The count is 2 with one band and with sixteen, so polling goes by the destination row and
    // not by the row within a band. Asking at the start of each band would have polled at rows 0,
    // 30 and 60.
    EXPECT_EQ(host.GetProgressPolls(), 2);
    for (int32_t line = 0; line < 480; ++line) {
      const bool drawn = line < 64;
      // Drawn rows equal the source under the identity map. The others must differ, and the sample
      // at column 17 confirms that they still hold the marker colour.
      ASSERT_EQ(std::memcmp(out.RowAddress(line), source.RowAddress(line), 40 * 4) == 0, drawn)
          << line;
      if (!drawn) {
        ASSERT_EQ(At(out, line, 17), kUntouched) << line;
      }
    }
  }
  // Jobs on the pool never ask.
  TestHost host;
  // A limit of 0 would stop a render at its first question, so the complete picture shows that the
  // pooled jobs did not ask.
  host.SetStopAfter(0);
  host.SetWorkers(2);
  PixWorld out(ShortRect{0, 0, 480, 40});
  FixedDistortionMap map(480, 40, 0);
  Identity(map);
  FilterUtil sampler(source, 480, 40, 0, kFilterNearest);
  DistortionProcess p(&host, out, source, &map, &sampler, 0, kPinNone, nullptr, 0, 0.0f, nullptr);
  p.Process();
  EXPECT_EQ(host.GetProgressPolls(), 0);
  EXPECT_TRUE(SameRows(out, source));
  // A cancelled map draws nothing.
  Options o;
  EXPECT_TRUE(AllUntouched(Render(source, 40, 480, o, [](FixedDistortionMap& m) {
    Identity(m);
    m.cancelled.store(1);
  })));
}

// ---- What cannot be drawn

TEST(DistortionProcess, AMapOrLightMapThatDoesNotFitDrawsNothing) {
  PixWorld source(ShortRect{0, 0, 10, 10});
  PaintNoise(source);
  TestHost host;
  PixWorld out = Untouched(ShortRect{0, 0, 10, 10});
  FilterUtil sampler(source, 10, 10, 0, kFilterNearest);
  // The 10 by 10 destination needs 11 by 11 corners. One map has a row too few, one a column too
  // many, so the size must match exactly and not merely suffice. The negative height gives a map
  // that failed to build.
  FixedDistortionMap small(9, 10, 0), wide(10, 11, 0), notOk(-1, 10, 0);
  Identity(small);
  Identity(wide);
  // All cases share one destination, which works because none of them may write to it. A single
  // check at the end then covers them together.
  for (FixedDistortionMap* m : {&small, &wide, &notOk}) {
    DistortionProcess p(&host, out, source, m, &sampler, 0, kPinNone, nullptr, 0, 0.0f, nullptr);
    p.Process();
  }
  DistortionProcess none(&host, out, source, nullptr, &sampler, 0, kPinNone, nullptr, 0, 0.0f,
                         nullptr);
  none.Process();
  FixedDistortionMap map(10, 10, 0);
  Identity(map);
  LightMap smallLight(9, 10), badLight(-1, 3);
  for (LightMap* l : {&smallLight, &badLight, static_cast<LightMap*>(nullptr)}) {
    DistortionProcess p(&host, out, source, &map, &sampler, 0, kPinNone, Pix32::White, l,
                        kApplyNone, 256, true, nullptr, 0, 0.0f, nullptr);
    p.Process();
  }
  EXPECT_TRUE(AllUntouched(out));
  // Unfit maps are turned away silently, whereas a refused allocation posts an alert.
  EXPECT_TRUE(host.GetAlerts().empty());
}

TEST(DistortionProcess, EachRefusedAllocationDrawsNothing) {
  // Inline (one job) and on a pool (40 rows: 10 jobs of 4 rows), lit,
  // pinned, with one chooser.
  PixWorld source(ShortRect{0, 0, 40, 30});
  PaintNoise(source);
  PixWorld chooserSource(ShortRect{0, 0, 40, 30});
  PaintNoise(chooserSource, 1u);
  PixWorld reference(ShortRect{0, 0, 40, 30});
  Hosts hosts;
  for (int32_t workers : {0, 2}) {
    const int32_t jobs = workers == 0 ? 1 : 10;
    // pin 2, chooser rows 2, the job array 1, then each job's corner rows 2,
    // light row 1, resampler 1 and its arrays 4. (A refused hand-over to the
    // pool after them runs the job on this thread.)
    const int32_t allocations = 5 + jobs * 8;
    // Each pass lets that many allocations succeed and refuses the next one. -1 runs without a
    // fault, and the highest value goes past every allocation the picture depends on, so that
    // render must still be complete.
    for (int32_t skip = -1; skip <= allocations; ++skip) {
      SCOPED_TRACE(testing::Message() << workers << " workers, allocation " << skip);
      TestHost& host = hosts.With(workers);
      // The chooser, maps, sampler and process are all built before the fault is armed, so only
      // what Process itself allocates is counted.
      PixelChooser chooser(0, Settings(1, 0, 20000, 5000), chooserSource);
      ASSERT_TRUE(chooser.buffersReady);
      ASSERT_FALSE(chooser.allSelected);
      PixelChooser* list[1] = {&chooser};
      PixWorld out = Untouched(ShortRect{0, 0, 40, 30});
      FixedDistortionMap map(40, 30, 0);
      Wavy(map);
      LightMap light(40, 30);
      Levels(light);
      FilterUtil sampler(source, 40, 30, 0, kFilterArea);
      DistortionProcess p(&host, out, source, &map, &sampler, 1, kPinAllEdges, Pix32::Blue, &light,
                          kApplyScreen, 180, true, list, 1, 0.2f, nullptr);
      if (skip < 0) {  // no fault: the picture the others are held to
        p.Process();
        EXPECT_TRUE(host.GetAlerts().empty());
        // The inline render comes first in the worker list and sets the reference. The pooled
        // passes only compare with it, so the order of the list matters.
        if (workers == 0) out.CopyTo(reference);
        EXPECT_TRUE(SameRows(out, reference));
        continue;
      }
      {
        // The inner block ends right after the render, so the fault cannot strike the checks that
        // follow.
        StMemoryFaults faults(skip, 1);
        p.Process();
      }
      if (skip == allocations) {
        EXPECT_TRUE(host.GetAlerts().empty());
        EXPECT_TRUE(SameRows(out, reference));
        continue;
      }
      EXPECT_TRUE(AllUntouched(out));
      // The pin's and the chooser's arrays, the job array and a job's own
      // buffers: each refusal posts the memory alert once.
      EXPECT_EQ(host.CountAlerts(3), 1) << skip;
      // Together with the count above, this proves that the memory alert is the only one posted,
      // even when it was one of ten jobs that ran out.
      EXPECT_EQ(host.GetAlerts().size(), 1u) << skip;
    }
  }
}

// ---- Drawing while the map is built

TEST(DistortionProcess, DrawsWhileTheMapIsBuiltOnlyWhenNothingIsLeftToDoToTheMap) {
  PixWorld source(ShortRect{0, 0, 20, 24});
  PaintNoise(source);
  PixWorld out(ShortRect{0, 0, 20, 24});
  FixedDistortionMap map(20, 24, 0);
  Identity(map);
  LightMap light(20, 24);
  ProcessMap processMap(20, 24, false, true);
  PixelChooser all(0, Settings(0, 0, 0), source);
  PixelChooser some(0, Settings(1, 0, 20000, 5000), source);
  ASSERT_TRUE(all.allSelected);
  ASSERT_FALSE(some.allSelected);
  struct Case {
    const char* name;
    int32_t workers;
    FilterQuality quality;
    bool lit, distort;
    PinMode pin;
    bool processMap;
    PixelChooser* chooser;
    bool draws;
  } cases[] = {
      {"nearest, unlit, on a pool", 2, kFilterNearest, false, true, kPinNone, false, nullptr, true},
      {"a chooser that selects all", 2, kFilterNearest, false, true, kPinNone, false, &all, true},
      {"no pool", 0, kFilterNearest, false, true, kPinNone, false, nullptr, false},
      {"by area", 2, kFilterArea, false, true, kPinNone, false, nullptr, false},
      {"bilinear", 2, kFilterBilinear, false, true, kPinNone, false, nullptr, false},
      {"lit", 2, kFilterNearest, true, true, kPinNone, false, nullptr, false},
      {"light only", 2, kFilterNearest, true, false, kPinNone, false, nullptr, false},
      {"pinned", 2, kFilterNearest, false, true, kPinAllEdges, false, nullptr, false},
      {"a process map", 2, kFilterNearest, false, true, kPinNone, true, nullptr, false},
      {"a chooser that leaves pixels out", 2, kFilterNearest, false, true, kPinNone, false, &some, false},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.SetWorkers(c.workers);
    FilterUtil sampler(source, 20, 24, 0, c.quality);
    // The list always has one entry, so the cases without a chooser also show that a null entry
    // does not count as one.
    PixelChooser* list[1] = {c.chooser};
    const uint8_t area = c.quality == kFilterArea ? 1 : 0;
    ProcessMap* pm = c.processMap ? &processMap : nullptr;
    if (c.lit) {
      DistortionProcess p(&host, out, source, &map, &sampler, area, c.pin, Pix32::Red, &light, kApplyNone,
                          256, c.distort, list, 1, 0.2f, pm);
      EXPECT_EQ(p.DrawsWhileMapIsBuilt(), c.draws) << c.name;
    } else {
      DistortionProcess p(&host, out, source, &map, &sampler, area, c.pin, list, 1, 0.2f, pm);
      EXPECT_EQ(p.DrawsWhileMapIsBuilt(), c.draws) << c.name;
    }
  }
}

TEST(DistortionProcess, RowsDrawnAheadAreLeftAndTheRestDrawnAsAWholeRender) {
  // Some rows drawn one at a time with the kept jobs (as a map builder's
  // jobs draw them), then Process with those rows marked: each row drawn
  // ahead holds the whole render's bytes before Process runs, each other row
  // is untouched until then, and Process leaves the first ones alone.
  const int16_t W = 37, H = 70;
  PixWorld source(ShortRect{0, 0, H, W});
  PaintNoise(source);
  const PixWorld whole = Render(source, W, H, Options(), Wavy);
  // The choice takes in the first and last row, neighbouring rows, a lone row and row 11, whose
  // corner row is invalid and which is therefore a plain copy of the source.
  const std::vector<int32_t> ahead = {0, 3, 4, 5, 11, 40, 41, 69};
  for (int32_t workers : {1, 3}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    TestHost host;
    host.SetWorkers(workers);
    PixWorld out = Untouched(ShortRect{0, 0, H, W});
    FixedDistortionMap map(H, W, 0);
    Wavy(map);
    FilterUtil sampler(source, H, W, 0, kFilterNearest);
    DistortionProcess p(&host, out, source, &map, &sampler, 0, kPinNone, nullptr, 0, 0.0f, nullptr);
    ASSERT_TRUE(p.DrawsWhileMapIsBuilt());
    ASSERT_TRUE(p.KeepRowJobs(3));
    std::vector<uint8_t> drawn(size_t(H), 0);
    for (size_t k = 0; k < ahead.size(); ++k) {
      // Rows are dealt to three jobs in turn, so a job draws rows from all over the picture. A
      // kept job must not depend on its band or on the row it drew before.
      DistortionProcess::DrawRow(p.RowJob(int32_t(k % 3)), ahead[k]);
      drawn[size_t(ahead[k])] = 1;
    }
    for (int32_t row = 0; row < H; ++row) {
      const bool same = std::memcmp(out.RowAddress(row), whole.RowAddress(row), size_t(W) * 4) == 0;
      // The test works in both directions: a marked row must equal the whole render, and an
      // unmarked one must still differ from it.
      EXPECT_EQ(same, drawn[size_t(row)] != 0) << row;
      if (!drawn[size_t(row)]) {
        EXPECT_EQ(At(out, row, 0).Value(), kUntouched.Value()) << row;
      }
    }
    // Rows drawn ahead are spoilt to show that Process does not draw them.
    out.RowAddress(40)[7] = kUntouched;
    // One byte per destination row, nonzero meaning done. The process gets only the pointer, so
    // the vector has to stay alive and unresized until Process returns.
    p.drawn = drawn.data();
    p.Process();
    EXPECT_TRUE(host.GetAlerts().empty());
    for (int32_t row = 0; row < H; ++row) {
      for (int32_t c = 0; c < W; ++c) {
        // The spoilt pixel in row 40 must survive, which shows that the row was skipped rather
        // than drawn again with the same bytes.
        const Pix32 want = row == 40 && c == 7 ? kUntouched : At(whole, row, c);
        ASSERT_EQ(At(out, row, c).Value(), want.Value()) << row << ", " << c;
      }
    }
  }
}

TEST(DistortionProcess, KeptRowJobsThatCannotBeHadPostTheAlertOnce) {
  PixWorld source(ShortRect{0, 0, 40, 30});
  PaintNoise(source);
  FixedDistortionMap map(40, 30, 0);
  Wavy(map);
  FilterUtil sampler(source, 40, 30, 0, kFilterNearest);
  int32_t refusals = 0;
  // There is no upper bound, because the number of allocations is found by trying: the loop ends
  // at the first value for which nothing was refused.
  for (int32_t skip = 0;; ++skip) {
    TestHost host;
    host.SetWorkers(2);
    PixWorld out(ShortRect{0, 0, 40, 30});
    DistortionProcess p(&host, out, source, &map, &sampler, 0, kPinNone, nullptr, 0, 0.0f, nullptr);
    bool kept;
    {
      StMemoryFaults faults(skip, 1);
      kept = p.KeepRowJobs(4);
      // A fault that is still pending was not reached, so all allocations of this call succeeded.
      if (UMemoryFaults::Pending() != 0) {
        // Every allocation was had: as many jobs as the process has bands.
        ASSERT_TRUE(kept);
        EXPECT_EQ(host.CountAlerts(3), 0);
        for (int32_t i = 0; i < p.GetBands(); ++i) EXPECT_EQ(p.RowJob(i).ok, 1) << i;
        break;
      }
    }
    ++refusals;
    EXPECT_FALSE(kept) << skip;
    EXPECT_EQ(host.CountAlerts(3), 1) << skip;
    EXPECT_EQ(host.GetAlerts().size(), 1u) << skip;
  }
  // The job array, then each of 10 jobs' corner rows, resampler and its
  // arrays.
  EXPECT_GE(refusals, 1 + 10 * 7);
}

TEST(DistortionProcess, AChooserWithoutBuffersDrawsNothing) {
  PixWorld source(ShortRect{0, 0, 10, 10});
  PaintNoise(source);
  TestHost host;
  PixWorld out = Untouched(ShortRect{0, 0, 10, 10});
  std::unique_ptr<PixelChooser> chooser;
  {
    // The fault covers only the chooser's construction, so the process later has all the memory it
    // wants and must stop because of the chooser's missing buffers alone.
    StMemoryFaults faults(0, 1, UMemoryFaults::kBlocks);  // its line buffers
    chooser.reset(new PixelChooser(0, Settings(1, 0, 20000), source));
  }
  ASSERT_FALSE(chooser->buffersReady);
  PixelChooser* list[1] = {chooser.get()};
  FixedDistortionMap map(10, 10, 0);
  Identity(map);
  FilterUtil sampler(source, 10, 10, 0, kFilterNearest);
  DistortionProcess p(&host, out, source, &map, &sampler, 0, kPinNone, list, 1, 0.0f, nullptr);
  p.Process();
  EXPECT_TRUE(AllUntouched(out));
  EXPECT_EQ(host.CountAlerts(3), 1);
}

// ---- The line job's set-up

TEST(FilterLineSequence, InitializeTiesTheJobToItsProcess) {
  TestHost host;
  PixWorld source(ShortRect{0, 0, 12, 9});
  PixWorld out(ShortRect{0, 0, 7, 15});
  FixedDistortionMap map(7, 15, 0);
  DistortionProcess p(&host, out, source, &map, nullptr, 1, kPinNone, nullptr, 0, 0.0f, nullptr);
  DistortionLineSequence job;
  EXPECT_EQ(job.ok, 1);
  EXPECT_EQ(job.lightColour, Pix32::Black);
  EXPECT_EQ(job.chooser, nullptr);
  EXPECT_EQ(job.upperCorners, nullptr);
  EXPECT_EQ(job.resampler, nullptr);
  job.Initialize(&p, false, Pix32::White, kApplyScreen, true, 99);
  EXPECT_EQ(job.ok, 1);
  EXPECT_EQ(job.process, &p);
  EXPECT_EQ(job.host, &host);
  EXPECT_EQ(job.lineWidth, 15);
  // 15 pixels have 16 corners between and around them.
  EXPECT_EQ(job.cornerCount, 16);
  EXPECT_EQ(job.queued, 0);
  EXPECT_EQ(job.lit, 0);
  EXPECT_EQ(job.distort, 1);
  EXPECT_EQ(job.lightColour, Pix32::White);
  EXPECT_EQ(job.applyMode, kApplyScreen);
  EXPECT_EQ(job.ambient, 99);
  EXPECT_NE(job.upperCorners, nullptr);
  EXPECT_NE(job.lowerCorners, nullptr);
  // The light row is allocated only for lit jobs. The second Initialize below asks for light on
  // the same job and must then provide it.
  EXPECT_EQ(job.lightLevels, nullptr);
  ASSERT_NE(job.resampler, nullptr);
  // The resampler's bounds come from the source, 9 wide and 12 high, while its column count comes
  // from the destination.
  EXPECT_EQ(job.resampler->right, 9);
  EXPECT_EQ(job.resampler->bottom, 12);
  EXPECT_EQ(job.resampler->columns, 15);
  job.Initialize(&p, true, Pix32::White, kApplyNone, false, 256);
  EXPECT_EQ(job.ok, 1);
  EXPECT_NE(job.lightLevels, nullptr);
  // Each of its eight allocations (corner rows, light row, the resampler
  // and its four arrays) clears ok.
  for (int32_t skip = 0; skip < 8; ++skip) {
    StMemoryFaults faults(skip, 1);
    DistortionLineSequence failing;
    failing.Initialize(&p, true, Pix32::White, kApplyNone, true, 256);
    EXPECT_EQ(failing.ok, 0) << skip;
  }
}

// ---- The light map

TEST(LightMap, BuiltClearedOneLargerThanTheDestination) {
  LightMap l(480, 720);
  ASSERT_EQ(l.ok, 1);
  EXPECT_EQ(l.rows, 481);
  EXPECT_EQ(l.width, 721);
  // Rows follow each other without padding, so row 2 starts 2 x 721 = 1442 levels in.
  EXPECT_EQ(l.Row(2), l.levels + 2 * 721);
  for (int32_t i = 0; i < 481 * 721; ++i) ASSERT_EQ(l.levels[i], 0);
  for (int32_t r = 0; r < 481; ++r) {
    ASSERT_EQ(l.firstColumn[r], 0);
    ASSERT_EQ(l.lastColumn[r], 0);
    ASSERT_EQ(l.lineValid[r], 0);
  }
  // Four refusals in turn: the levels and the three per-row arrays. Any one of them must clear ok.
  for (int32_t skip = 0; skip < 4; ++skip) {
    StMemoryFaults faults(skip, 1);
    LightMap failed(10, 10);
    EXPECT_EQ(failed.ok, 0) << skip;
    // Both methods are called on a map that may lack some of its arrays, so they must check ok
    // before touching anything.
    failed.CorrectTLBRSymmetry(0, 0);  // refused, nothing written
    int32_t w[11] = {};
    failed.ApplyPixelChooser(0, w, 0, 11);
  }
  LightMap negative(-1, 5);
  EXPECT_EQ(negative.ok, 0);
}

TEST(LightMap, ApplyPixelChooserScalesTheStretchFirstToLast) {
  LightMap l(2, 5);
  for (int32_t c = 0; c < 6; ++c) l.Row(1)[c] = 100 + c;
  // Weights are indexed by column, not by distance from the first one. Column 1 gives 101 x 128 >>
  // 8 = 50 and column 2 gives 102 x 64 >> 8 = 25. The last column, 4, is excluded and keeps 104
  // until the wider call below.
  const int32_t weights[6] = {0, 128, 64, 256, 300, 0};
  l.ApplyPixelChooser(1, weights, 1, 4);
  const int32_t expected[6] = {100, 50, 25, 103, 104, 105};
  for (int32_t c = 0; c < 6; ++c) EXPECT_EQ(l.Row(1)[c], expected[c]) << c;
  for (int32_t c = 0; c < 6; ++c) EXPECT_EQ(l.Row(0)[c], 0);
  // Stretches and rows outside the map are narrowed to it.
  l.ApplyPixelChooser(1, weights, -3, 99);
  EXPECT_EQ(l.Row(1)[0], 0);
  EXPECT_EQ(l.Row(1)[4], 121);  // 104 x 300 >> 8
  // The map has rows 0 to 2, so 3 and -1 are just outside at either end and must be ignored.
  l.ApplyPixelChooser(3, weights, 0, 6);
  l.ApplyPixelChooser(-1, weights, 0, 6);
}

// Going forwards, each level becomes the mean of itself and its right neighbour, rounded down: (10
// + 21) / 2 = 15. The last column has no right neighbour and stays. Going backwards uses the left
// neighbour and leaves the first column.
TEST(LightMap, CorrectTLBRSymmetryUsesTheOldNeighbour) {
  LightMap l(4, 3);
  const int32_t row[4] = {0, 10, 21, 30};
  for (int32_t r = 0; r < 5; ++r)
    for (int32_t c = 0; c < 4; ++c) l.Row(r)[c] = row[c];
  l.CorrectTLBRSymmetry(1, 2);  // above the centre: forwards
  l.CorrectTLBRSymmetry(2, 2);  // on it: forwards
  l.CorrectTLBRSymmetry(3, 2);  // below: backwards
  const int32_t forwards[4] = {5, 15, 25, 30};
  // The values depend on each neighbour still being the old one. Had column 1 been replaced by 5
  // first, column 2 would be (21 + 5) / 2 = 13 instead of 15.
  const int32_t backwards[4] = {0, 5, 15, 25};
  for (int32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(l.Row(1)[c], forwards[c]);
    EXPECT_EQ(l.Row(2)[c], forwards[c]);
    EXPECT_EQ(l.Row(3)[c], backwards[c]);
    EXPECT_EQ(l.Row(0)[c], row[c]);
    EXPECT_EQ(l.Row(4)[c], row[c]);
  }
  l.CorrectTLBRSymmetry(5, 0);  // outside: nothing
  l.CorrectTLBRSymmetry(-1, 0);
}

// ---- The nearest pixel four at a time

namespace {

// A xorshift step that updates the caller's state and returns it. The state must not be zero,
// since zero would yield zero for ever. The sequence is the same on every run, so a failing point
// can be reproduced.
uint32_t NextSeed(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Coordinates on and around every edge of a source `size` pixels long:
// -384/-383 (the first to read pixel 0), 127/128, size x 256 - 129 (the
// last pixel) and size x 256 - 128 (the first outside), size x 256 itself,
// and the 32-bit extremes.
std::vector<int32_t> EdgeCoordinates(int32_t size) {
  const int32_t end = size * 256;
  // The pair near the top of the range straddles an overflow: INT32_MAX - 128 can still take the
  // rounding 128, INT32_MAX - 127 cannot. Both must come out as outside the source, as must the
  // smallest values.
  return {INT32_MIN, INT32_MIN + 1, -1000000, -385, -384, -383, -256, -129, -128, -1, 0,
          127,       128,           255,      256,  end - 385, end - 384, end - 256, end - 129,
          end - 128, end - 1,       end,      end + 127, end + 128, 1000000, INT32_MAX - 128,
          INT32_MAX - 127, INT32_MAX};
}

// Seeded points of a source of width x height: mostly inside or a few
// pixels past the edges, one in four an edge coordinate (either axis).
void SeededPoints(uint32_t& seed, int32_t width, int32_t height, Fixed24Point* points,
                  int32_t count) {
  const std::vector<int32_t> edgeH = EdgeCoordinates(width);
  const std::vector<int32_t> edgeV = EdgeCoordinates(height);
  for (int32_t i = 0; i < count; ++i) {
    // The top four bits give 0 to 15. Value 0 puts v on an edge, 2 puts h there, and 1 and 3 both,
    // which makes four cases in sixteen.
    const uint32_t kind = NextSeed(seed) >> 28;
    Fixed24Point p;
    // The range runs from 3 pixels before the source to just under 3 pixels past it. For a height
    // of 5 that is -768 to 2047. The remainder is taken unsigned, so it cannot be negative before
    // the shift.
    p.v = int32_t(NextSeed(seed) % uint32_t((height + 6) * 256)) - 3 * 256;
    p.h = int32_t(NextSeed(seed) % uint32_t((width + 6) * 256)) - 3 * 256;
    if (kind < 2) p.v = edgeV[NextSeed(seed) % edgeV.size()];
    if (kind == 1 || kind == 2) p.h = edgeH[NextSeed(seed) % edgeH.size()];
    // Braced initialisers are evaluated from left to right, so v takes its random number before h
    // and the sequence does not depend on the compiler.
    if (kind == 3) p = Fixed24Point{edgeV[NextSeed(seed) % edgeV.size()],
                                    edgeH[NextSeed(seed) % edgeH.size()]};
    points[i] = p;
  }
}

}  // namespace

TEST(NearestRows, EveryPointReadsWhatOneCallPerPointReads) {
  // Samplers of odd and even sizes, one narrower and shorter than its source,
  // one over a field (every other row); every form of the rows (eight points
  // a step in AVX2, four in SSE2).
  struct Case {
    int16_t sourceWidth, sourceHeight;
    int32_t width, height;
    bool field;
  };
  const Case cases[] = {{1, 1, 1, 1, false},   {3, 5, 3, 5, false},        {7, 4, 7, 4, false},
                        {8, 8, 8, 8, false},   {13, 9, 11, 6, false},      {720, 480, 720, 480, false},
                        {30, 22, 30, 11, true}};
  // The state carries on across forms, cases and rounds, so each form is tried on different
  // points. The expected pixels are therefore computed within the same round.
  uint32_t seed = 0x2468ACE1u;
  ForEachForm(kNearestRows, [&](LaneForm) {
  for (const Case& k : cases) {
    PixWorld frame(ShortRect{0, 0, k.sourceHeight, k.sourceWidth});
    PaintNoise(frame, 31u + uint32_t(k.sourceWidth));
    PixWorld source(frame);
    // Taking one field halves the 22 rows to 11, the sampler height given in that case.
    if (k.field) source.DeInterlace(kFirstField);
    FilterUtil sampler(source, k.height, k.width, 0, kFilterNearest);
    ASSERT_TRUE(sampler.valid);
    EXPECT_TRUE(sampler.evenRows);
    // 203 leaves a remainder of 3 for groups of eight as well as of four, so the whole-row call
    // ends with a tail in either form.
    std::vector<Fixed24Point> points(203);
    for (int32_t round = 0; round < 40; ++round) {
      SeededPoints(seed, k.width, k.height, points.data(), int32_t(points.size()));
      // Every start and length up to 11, so each group and tail position
      // sees every kind of point, then the whole row.
      for (int32_t start = 0; start < 4; ++start) {
        for (int32_t count = 0; count <= 11; ++count) {
          // The longest count is 11, so at least the twelfth element is beyond the request. Both
          // arrays start with the marker colour, and comparing all twelve catches a write past the
          // end.
          Pix32 lanes[12], plain[12];
          std::fill(lanes, lanes + 12, kUntouched);
          std::fill(plain, plain + 12, kUntouched);
          // At most 3 + 39 points are skipped and 11 read, well inside the 203.
          const Fixed24Point* at = points.data() + start + round;
          sampler.NearestNeighborRow(at, lanes, count);
          for (int32_t i = 0; i < count; ++i) sampler.NearestNeighbor(at[i], &plain[i]);
          ASSERT_TRUE(std::equal(lanes, lanes + 12, plain))
              << k.width << " x " << k.height << ", round " << round << ", start " << start
              << ", count " << count;
        }
      }
      std::vector<Pix32> lanes(points.size()), plain(points.size());
      sampler.NearestNeighborRow(points.data(), lanes.data(), int32_t(points.size()));
      {
        // Holds the plain form for this block only, so the earlier call used the form under test
        // and this one the point-by-point path.
        const StLaneForm on(LaneForm::kPlain);
        sampler.NearestNeighborRow(points.data(), plain.data(), int32_t(points.size()));
      }
      for (size_t i = 0; i < points.size(); ++i) {
        Pix32 one;
        sampler.NearestNeighbor(points[i], &one);
        ASSERT_EQ(plain[i], one) << i;
        ASSERT_EQ(lanes[i], one) << k.width << " x " << k.height << ", point " << i << " ("
                                 << points[i].v << ", " << points[i].h << ")";
      }
    }
  }
  });
}

TEST(NearestRows, TheEdgesOfASevenByFiveSource) {
  // Literal pixels: -383 and 127 read the first pixel, -384 is outside;
  // 7 x 256 - 129 reads the last column, 7 x 256 - 128 and 7 x 256 do not.
  PixWorld source(ShortRect{0, 0, 5, 7});
  PaintNoise(source, 5u);
  FilterUtil sampler(source, 5, 7, 0, kFilterNearest);
  // Nine points are one group of eight or two of four, each with one left over. The sixth column
  // and fourth row at +127 are the last that still read: 1663 + 128 = 1791, and 1791 / 256 = 6.
  const Fixed24Point points[9] = {{-383, -383},          {127, 127},         {-384, 0},
                                  {0, -384},             {4 * 256 + 127, 6 * 256 + 127},
                                  {0, 7 * 256 - 128},    {0, 7 * 256},       {5 * 256 - 128, 0},
                                  {2 * 256 + 128, 3 * 256 + 128}};
  const Pix32 expected[9] = {At(source, 0, 0),   At(source, 0, 0),   Pix32::Transparent,
                             Pix32::Transparent, At(source, 4, 6),   Pix32::Transparent,
                             Pix32::Transparent, Pix32::Transparent, At(source, 3, 4)};
  Pix32 out[9];
  sampler.NearestNeighborRow(points, out, 9);
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(NearestRows, AGuardedSourceIsReadOnlyWithinItsPixels) {
  // Sources whose first or last pixel touches an inaccessible page, stored
  // top-down and bottom-up, rows three pixels apart beyond their width, as
  // a whole frame and as either field; every edge coordinate, wide and
  // narrow, against one call per point.
  const int16_t width = 13, height = 10, stride = 16;
  // Nine full strides and one row of bare width: 16 x 9 + 13 = 157 pixels, 628 bytes. The last
  // stored row has no padding, so its final pixel touches the end of the block.
  const size_t bytes = (size_t(stride) * (height - 1) + width) * sizeof(Pix32);
  uint32_t seed = 0x0BADF00Du;
  ForEachForm(kNearestRows, [&](LaneForm form) {
    for (GuardedBlock::Flush flush : {GuardedBlock::kFlushEnd, GuardedBlock::kFlushStart}) {
      for (bool bottomUp : {false, true}) {
        for (FieldType field : {kWholeFrame, kFirstField, kSecondField}) {
          GuardedBlock memory(bytes, flush);
          // A negative height asks for bottom-up storage, which puts the first picture row at the
          // end of the block. With both flush directions, each end of the picture meets a guarded
          // page.
          PixWorld source(width, int16_t(bottomUp ? -height : height), int16_t(stride * 4),
                          memory.Data());
          PaintNoise(source, 7u);
          source.DeInterlace(field);
          ASSERT_EQ(source.IsBottomUp(), bottomUp);
          // Created after the field is selected, so that the height is the field's and not the
          // frame's.
          FilterUtil sampler(source, source.Height(), source.Width(), 0, kFilterNearest);
          ASSERT_TRUE(sampler.valid);
          EXPECT_TRUE(sampler.evenRows);
          std::vector<Fixed24Point> points(64);
          for (int32_t round = 0; round < 20; ++round) {
            SeededPoints(seed, source.Width(), source.Height(), points.data(), int32_t(points.size()));
            std::vector<Pix32> out(points.size(), kUntouched);
            sampler.NearestNeighborRow(points.data(), out.data(), int32_t(points.size()));
            for (size_t i = 0; i < points.size(); ++i) {
              Pix32 one;
              sampler.NearestNeighbor(points[i], &one);
              ASSERT_EQ(out[i], one) << LaneForms::Name(form) << ", flush " << int(flush) << ", bottom-up "
                                     << bottomUp << ", field " << field << ", point " << i << " ("
                                     << points[i].v << ", " << points[i].h << ")";
            }
          }
        }
      }
    }
  });
}

TEST(NearestRows, ASamplerWithoutPixelsGivesTransparent) {
  // A sampler made without a source must still write every requested pixel. Six points take in a
  // group of four and a tail of two, and even a point at 0, 0 is outside.
  FilterUtil empty;
  Fixed24Point points[6] = {{0, 0}, {256, 256}, {-1, 5}, {0, 0}, {100, 100}, {1, 1}};
  Pix32 out[6];
  std::fill(out, out + 6, kUntouched);
  empty.NearestNeighborRow(points, out, 6);
  for (const Pix32& p : out) EXPECT_EQ(p, Pix32::Transparent);
}

TEST(DistortionProcess, NearestRowsGiveTheBytesOfOnePointAtATime) {
  // Seeded corner maps over odd and even destinations, spans starting and
  // ending anywhere, with and without fields and light, inline and pooled.
  PixWorld source(ShortRect{0, 0, 37, 45});
  PaintNoise(source, 77u);
  Hosts hosts;
  struct Size {
    int16_t width, height;
  };
  const Size sizes[] = {{1, 3}, {5, 4}, {45, 37}, {83, 29}, {64, 20}};
  uint32_t seed = 0x13572468u;
  for (const Size& s : sizes) {
    for (uint8_t fields : {uint8_t(0), uint8_t(1)}) {
      for (bool lit : {false, true}) {
        // The seed is copied and captured by value, because the outer one moves on before the map
        // is built. Each render of this combination thus gets the same map, and the next
        // combination another.
        const uint32_t mapSeed = seed;
        const MapFill fill = [&, mapSeed](FixedDistortionMap& m) {
          uint32_t local = mapSeed;
          Identity(m);
          for (int32_t line = 0; line < m.lines; ++line) {
            SeededPoints(local, source.Width(), source.Height(), m.Row(line), m.width);
            // Starts run from -2 to the last corner column, and ends may lie far beyond the map or
            // coincide with the start. Empty and overlong spans are intended, so the process has
            // to narrow them itself.
            m.firstColumn[line] = int32_t(NextSeed(local) % uint32_t(m.width + 2)) - 2;
            m.lastColumn[line] = m.firstColumn[line] +
                                 int32_t(NextSeed(local) % uint32_t(m.width + 2));
            if (NextSeed(local) % 9 == 0) m.lineValid[line] = 0;
          }
        };
        NextSeed(seed);
        Options o;
        o.quality = kFilterNearest;
        o.fields = fields;
        o.lit = lit;
        o.mode = kApplyMultiply;
        o.ambient = lit ? 230 : 256;
        // Run on the spot, so that the plain form applies to the reference render and not to the
        // ones compared with it.
        const PixWorld reference = [&] {
          const StLaneForm plain(LaneForm::kPlain);
          return Render(source, s.width, s.height, o, fill, Levels, &hosts);
        }();
        // On very small destinations the random spans may cover little or nothing, and the picture
        // could equal the identity by chance, so the check that the map has an effect is kept to
        // the larger sizes.
        if (s.width >= 45) {
          EXPECT_FALSE(SameRows(reference, Render(source, s.width, s.height, o, Identity,
                                                  Levels, &hosts)));
        }
        for (int32_t workers : {0, 1, 3}) {
          o.workers = workers;
          EXPECT_TRUE(SameRows(Render(source, s.width, s.height, o, fill, Levels, &hosts),
                               reference))
              << s.width << " x " << s.height << ", fields " << int(fields) << ", lit " << lit
              << ", " << workers << " workers";
        }
      }
    }
  }
}
