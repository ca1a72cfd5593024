// The particle engine: the grid and its layout, the drawn size and the
// shape's spread, the alpha map, draft and final drawing, and the scatter
// map's motion set-up and positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "ChooserSupport.h"
#include "Particles.h"
#include "PixWorld.h"
#include "RandomOrder.h"
#include "SeededNumbers.h"
#include "Scatter.h"
#include "TestHost.h"
#include "UMemoryFaults.h"
#include "URandom.h"

namespace {

void Fill(const PixWorld& w, Pix32 c) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) w.RowAddress(y)[x] = c;
}

// Every pixel names its position: red = column, green = row, opaque.
void Numbered(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x)
      w.RowAddress(y)[x] = Pix32(255, uint8_t(x), uint8_t(y), 7);
}

// A map that answers only the grid's own particles.
class GridProbe : public ParticleMap {
 public:
  using ParticleMap::ParticleMap;
};

// The scatter map with bounce, zoom and gravity settable.
ScatterMap MakeScatter(TestHost& host, const PixWorld& src, int32_t n, float density = 1.0f) {
  return ScatterMap(&host, src, n, 0.0f, 0, density, 1.0f, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// The grid

TEST(ParticleMap, OneParticleIsTheWholeFrame) {
  TestHost host;
  PixWorld src(Box(40, 30));
  GridProbe map(&host, src, 1, 0.0f, 0, 1.0f, 0);
  EXPECT_EQ(map.columns, 1);
  EXPECT_EQ(map.rows, 1);
  EXPECT_EQ(map.count, 1);
  EXPECT_EQ(map.extentX, 39 * 256);
  EXPECT_EQ(map.extentY, 29 * 256);
  EXPECT_EQ(map.scaledExtentX, 39 * 256);
  EXPECT_EQ(map.frameWidth, 40 * 256);
  EXPECT_EQ(map.frameHeight, 30 * 256);
  EXPECT_EQ(map.sculptLength, 1000.0f);
  EXPECT_EQ(map.sizeMode, 1);
  EXPECT_TRUE(map.valid);
  EXPECT_EQ(map.drawWidth, 0);
  EXPECT_EQ(map.order, nullptr);
}

TEST(ParticleMap, GridAndCells) {
  TestHost host;
  PixWorld src(Box(64, 48));
  struct Case {
    int32_t n;
    float ratio;
    int16_t overlap;
    float scale;
    int32_t columns, rows, extentX, extentY, scaledX, scaledY;
  };
  const Case cases[] = {
      // 100 particles at 1.5 columns per row: sqrt(150) = 12 columns, 100/12 = 8 rows.
      {100, 1.5f, 0, 1.0f, 12, 8, (0 + 64 / 12 + 1 - 1) * 256, (48 / 8) * 256, 5 * 256, 6 * 256},
      // An overlap that would widen a cell beyond the frame is held to it.
      {4, 0.0f, 200, 1.0f, 2, 2, 63 * 256, 47 * 256, 63 * 256, 47 * 256},
      // A negative overlap never makes a cell narrower than 2.
      {16, 0.0f, -50, 1.0f, 4, 4, 256, 256, 256, 256},
      // An 8-pixel cell at scale 0.5: 896; at 0.01: the minimum 256.
      {64, 0.0f, -1, 0.5f, 8, 8, 7 * 256, 5 * 256, 896, 640},
      {64, 0.0f, -1, 0.01f, 8, 8, 7 * 256, 5 * 256, 256, 256},
      // No particles still gives one cell.
      {0, 0.0f, 0, 1.0f, 1, 1, 63 * 256, 47 * 256, 63 * 256, 47 * 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    GridProbe map(&host, src, c.n, c.ratio, c.overlap, c.scale, 0);
    EXPECT_EQ(map.columns, c.columns);
    EXPECT_EQ(map.rows, c.rows);
    EXPECT_EQ(map.count, c.columns * c.rows);
    EXPECT_EQ(map.extentX, c.extentX);
    EXPECT_EQ(map.extentY, c.extentY);
    EXPECT_EQ(map.scaledExtentX, c.scaledX);
    EXPECT_EQ(map.scaledExtentY, c.scaledY);
  }
}

TEST(ParticleMap, QualityFromTheHost) {
  TestHost host;
  PixWorld src(Box(8, 8));
  host.SetQuality(kQualityDraft);
  EXPECT_EQ(GridProbe(&host, src, 4, 0.0f, 0, 1.0f, 0).quality, 1);
  host.SetQuality(kQualityFull);
  EXPECT_EQ(GridProbe(&host, src, 4, 0.0f, 0, 1.0f, 0).quality, 2);
}

TEST(ParticleMap, LayoutRowByRowOnWholePixels) {
  TestHost host;
  PixWorld src(Box(10, 7));
  ScatterMap map(&host, src, 6, 1.5f, 0, 1.0f, 1.0f, 0);  // 3 columns x 2 rows
  map.ConstructMap();
  ASSERT_TRUE(map.valid);
  ASSERT_EQ(map.count, 6);
  // x step 2560 / 3 = 853.33: homes at the pixel floor of c x step.
  const int32_t xs[] = {0, 3 * 256, 6 * 256};
  // y step 1792 / 2 = 896: row 1 at pixel 3.
  const int32_t ys[] = {0, 3 * 256};
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(map.particles[i].homeX, xs[i % 3]) << i;
    EXPECT_EQ(map.particles[i].homeY, ys[i / 3]) << i;
    EXPECT_EQ(map.particles[i].map, &map);
  }
  Particle* p = &map.particles[0];
  EXPECT_EQ(p->Part(4), &map.particles[4]);
  EXPECT_EQ(p->Next()->Next(), &map.particles[2]);
}

TEST(ParticleMap, InitParticleClearsTheFraction) {
  ScatterParticle p;
  TestHost host;
  PixWorld src(Box(8, 8));
  GridProbe map(&host, src, 1, 0.0f, 0, 1.0f, 0);
  p.InitParticle(0x1234, -1, &map);
  EXPECT_EQ(p.homeX, 0x1200);
  EXPECT_EQ(p.homeY, -256);
  EXPECT_EQ(p.map, &map);
}

TEST(ParticleMap, DrawnSizeAndSpread) {
  TestHost host;
  PixWorld src(Box(64, 48));
  PixWorld none;
  {
    // Cell 8 x 6 (extents 7, 5), scale 1: drawn at the extent + 1.
    GridProbe map(&host, src, 64, 0.0f, -1, 1.0f, 0);
    EXPECT_FALSE(map.UseShapeMap(&host, none, false, true, false, 0, 1000, 0, false));
    EXPECT_EQ(map.sizeMode, 1);
    EXPECT_EQ(map.drawWidth, 8);
    EXPECT_EQ(map.drawHeight, 6);
    EXPECT_EQ(map.drawArea, 48);
    // (8 - 1) x 65536 / 3 at 0, half that at half the sculpt length, 0 at and after it.
    EXPECT_EQ(map.GetTransitionState(0), 152917);
    EXPECT_EQ(map.GetTransitionState(500), 76458);
    EXPECT_EQ(map.GetTransitionState(1000), 0);
    EXPECT_EQ(map.GetTransitionState(5000), 0);
  }
  {
    // Scale below 1 without sampling at the position: drawn at the unscaled extent.
    GridProbe map(&host, src, 64, 0.0f, -1, 0.5f, 0);
    map.UseShapeMap(&host, none, false, true, false, 0, 1000, 0, false);
    EXPECT_EQ(map.sizeMode, 2);
    EXPECT_EQ(map.drawWidth, 7);
    EXPECT_EQ(map.drawHeight, 5);
    EXPECT_EQ(map.scaledExtentX, 3 * 256);
  }
  {
    GridProbe map(&host, src, 64, 0.0f, -1, 0.5f, 0);
    map.UseShapeMap(&host, none, false, true, false, 0, 1000, 0, true);
    EXPECT_EQ(map.sizeMode, 1);
    EXPECT_EQ(map.drawWidth, 4);  // 896 >> 8 = 3, + 1
    EXPECT_TRUE(map.sampleAtPosition);
  }
  {
    // A 4 x 2 shape on the 7 x 5 scaled extent: x factor 1792 / 1024 = 1.75,
    // y factor 1280 / 512 = 2.5. Mode 1 takes the larger (10 x 5 pixels).
    PixWorld shape(Box(4, 2));
    Fill(shape, Pix32(0, 0, 0, 0));
    GridProbe map(&host, src, 64, 0.0f, -1, 1.0f, 0);
    EXPECT_TRUE(map.UseShapeMap(&host, shape, true, true, false, 0, 500, 1, false));
    EXPECT_EQ(map.scaledExtentX, 10 * 256);
    EXPECT_EQ(map.scaledExtentY, 5 * 256);
    EXPECT_EQ(map.extentX, 4480);
    EXPECT_EQ(map.extentY, 3200);
    EXPECT_EQ(map.drawWidth, 11);
    EXPECT_EQ(map.sculptLength, 500.0f);
    EXPECT_EQ(map.alphaMap.stride, 12);  // built at 10 x 5
    EXPECT_EQ(map.alphaMap.rows, 7);
    // Mode 2 the smaller (7 x 3 pixels).
    GridProbe fit(&host, src, 64, 0.0f, -1, 1.0f, 0);
    fit.UseShapeMap(&host, shape, true, true, false, 0, 500, 2, false);
    EXPECT_EQ(fit.scaledExtentX, 7 * 256);
    EXPECT_EQ(fit.scaledExtentY, 3 * 256);
    EXPECT_EQ(fit.extentX, 3136);
    // Mode 0 stretches the shape over the particle.
    GridProbe stretch(&host, src, 64, 0.0f, -1, 1.0f, 0);
    stretch.UseShapeMap(&host, shape, true, true, false, 0, 500, 0, false);
    EXPECT_EQ(stretch.alphaMap.stride, 9);
    EXPECT_EQ(stretch.alphaMap.rows, 7);
  }
}

// ---------------------------------------------------------------------------
// The alpha map

TEST(ParticleAlphaMap, ShapeWithoutPixelsLeavesItNotValid) {
  TestHost host;
  ParticleAlphaMap map(&host);
  EXPECT_TRUE(map.useAlpha);
  EXPECT_FALSE(map.valid);
  map.Init(PixWorld(), 4, 4, true, false, 0);
  EXPECT_FALSE(map.valid);
  EXPECT_EQ(map.map, nullptr);
  // Cut without coverage, not sculpted.
  PixWorld src(Box(6, 6));
  Fill(src, Pix32(200, 10, 20, 30));
  ScatterParticle p;
  p.InitParticle(256, 256, nullptr);
  std::vector<Pix32> out(16);
  EXPECT_TRUE(map.CookieCutParticle(src, &p, out.data(), 4, 4));
  for (const Pix32& q : out) EXPECT_EQ(q, Pix32(200, 10, 20, 30));
  EXPECT_FALSE(map.SculptParticle(out.data(), 4, 4, 256, 0, 0, 0));
  EXPECT_EQ(out[0].alpha, 200);
}

TEST(ParticleAlphaMap, CoverageFromAlphaOrBrightness) {
  TestHost host;
  PixWorld shape(Box(2, 1));
  shape.RowAddress(0)[0] = Pix32(255, 255, 255, 255);  // opaque white
  shape.RowAddress(0)[1] = Pix32(0, 30, 60, 90);       // transparent, brightness 60
  struct Case {
    bool useAlpha, invert;
    uint8_t first, second;
  };
  const Case cases[] = {{true, false, 0, 255}, {true, true, 255, 0},
                        {false, false, 255, 60}, {false, true, 0, 195}};
  for (const Case& c : cases) {
    ParticleAlphaMap map(&host);
    map.Init(shape, 2, 1, c.useAlpha, c.invert, 0);
    ASSERT_TRUE(map.valid);
    EXPECT_EQ(map.stride, 4);
    EXPECT_EQ(map.rows, 3);
    EXPECT_EQ(map.size, 12);
    EXPECT_EQ(map.GetValue(1, 1), c.first);
    EXPECT_EQ(map.GetValue(2, 1), c.second);
    // The ring is 0.
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(map.GetValue(x, 0), 0);
      EXPECT_EQ(map.GetValue(x, 2), 0);
    }
    EXPECT_EQ(map.GetValue(0, 1), 0);
    EXPECT_EQ(map.GetValue(3, 1), 0);
  }
}

TEST(ParticleAlphaMap, OtherSizesAreAreaAveraged) {
  TestHost host;
  // A 4 x 2 shape, left half opaque, right half transparent, into 2 x 1.
  PixWorld shape(Box(4, 2));
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) shape.RowAddress(y)[x] = Pix32(x < 2 ? 255 : 0, 0, 0, 0);
  ParticleAlphaMap map(&host);
  map.Init(shape, 2, 1, true, true, 0);
  ASSERT_TRUE(map.valid);
  EXPECT_EQ(map.GetValue(1, 1), 255);
  EXPECT_EQ(map.GetValue(2, 1), 0);
  // Half of each: 4 x 1 from a 2 x 1 halves the span; the mean of one pixel.
  ParticleAlphaMap up(&host);
  up.Init(shape, 8, 2, true, true, 0);
  EXPECT_EQ(up.GetValue(1, 1), 255);
  EXPECT_EQ(up.GetValue(8, 2), 0);
}

TEST(ParticleAlphaMap, SpreadWidensTheCoverage) {
  TestHost host;
  PixWorld shape(Box(9, 9));
  Fill(shape, Pix32(0, 0, 0, 0));
  shape.RowAddress(4)[4] = Pix32(255, 0, 0, 0);
  ParticleAlphaMap still(&host), spread(&host);
  still.Init(shape, 9, 9, true, true, 0);
  spread.Init(shape, 9, 9, true, true, 2 * 65536);
  ASSERT_TRUE(spread.valid);
  EXPECT_EQ(still.GetValue(6, 5), 0);
  EXPECT_GT(spread.GetValue(6, 5), 0);
  EXPECT_EQ(spread.GetValue(0, 5), 0);  // the ring stays 0
}

TEST(ParticleAlphaMap, RefusedMemoryThrowsAndLeavesItNotValid) {
  TestHost host;
  PixWorld shape(Box(4, 4));
  Fill(shape, Pix32(255, 0, 0, 0));
  for (int32_t skip = 0; skip < 3; ++skip) {
    ParticleAlphaMap map(&host);
    bool threw = false;
    {
      StMemoryFaults faults(skip, 1);
      try {
        map.Init(shape, 5, 3, true, false, 65536);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    if (threw) {
      EXPECT_FALSE(map.valid) << skip;
      EXPECT_EQ(map.map, nullptr) << skip;
    } else {
      EXPECT_TRUE(map.valid) << skip;
    }
    if (skip < 2) {
      EXPECT_TRUE(threw) << skip;  // the picture, then the map
    }
  }
}

TEST(ParticleAlphaMap, CookieCutPastTheEdges) {
  TestHost host;
  PixWorld src(Box(6, 5));
  Numbered(src);
  PixWorld shape(Box(4, 4));
  Fill(shape, Pix32(0, 0, 0, 0));  // coverage 255 everywhere
  shape.RowAddress(0)[0] = Pix32(255, 0, 0, 0);  // coverage 0 at (0, 0)
  ParticleAlphaMap map(&host);
  map.Init(shape, 4, 4, true, false, 0);
  ScatterParticle p;
  p.InitParticle(4 * 256, 3 * 256, nullptr);
  std::vector<Pix32> out(16);
  EXPECT_TRUE(map.CookieCutParticle(src, &p, out.data(), 4, 4));
  // (0, 0): source (4, 3) with alpha (0 + 1) x 255 >> 8 = 0.
  EXPECT_EQ(out[0], Pix32(0, 4, 3, 7));
  EXPECT_EQ(out[1], Pix32(255, 5, 3, 7));  // a map value of 255 keeps the alpha
  EXPECT_EQ(out[2], Pix32::Transparent);   // past the right edge
  EXPECT_EQ(out[5], Pix32(255, 5, 4, 7));
  for (int32_t i = 8; i < 16; ++i) EXPECT_EQ(out[i], Pix32::Transparent) << i;  // below
}

TEST(ParticleAlphaMap, SculptAtWholePixels) {
  TestHost host;
  PixWorld shape(Box(3, 2));
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) shape.RowAddress(y)[x] = Pix32(uint8_t(40 * (y * 3 + x)), 0, 0, 0);
  ParticleAlphaMap map(&host);
  map.Init(shape, 3, 2, true, true, 0);
  // A 4 x 3 block, opaque: fractions 0, 0 put all weight on the below-right cell.
  std::vector<Pix32> block(12, Pix32(255, 1, 2, 3));
  EXPECT_TRUE(map.SculptParticle(block.data(), 4, 3, 256, 0, 0, 0));
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t col = 0; col < 4; ++col) {
      const int32_t coverage = (row < 2 && col < 3) ? 40 * (row * 3 + col) : 0;
      EXPECT_EQ(block[row * 4 + col].alpha, coverage) << col << "," << row;
      EXPECT_EQ(block[row * 4 + col].red, 1);
    }
  // Half a pixel right: the mean of the own and the right-hand cell.
  std::vector<Pix32> half(12, Pix32(255, 0, 0, 0));
  map.SculptParticle(half.data(), 4, 3, 128, 0, 0, 128);
  EXPECT_EQ(half[1].alpha, (40 * 128 + 0 * 128) >> 8);  // cells (0,1) and (1,2)->(row0,col1)
}

// ---------------------------------------------------------------------------
// Drawing

TEST(ParticleDrawing, DraftFromTheCornerWhenClipped) {
  TestHost host;
  PixWorld src(Box(16, 16));
  Numbered(src);
  PixWorld dest(Box(16, 16));
  Fill(dest, Pix32(255, 200, 200, 200));
  GridProbe map(&host, src, 16, 0.0f, 0, 1.0f, 0);  // cells 5 x 5
  map.UseShapeMap(&host, PixWorld(), false, true, false, 0, 1000, 0, false);
  ASSERT_EQ(map.drawWidth, 5);
  ScatterParticle p;
  p.InitParticle(8 * 256, 4 * 256, &map);
  p.posX = -3 * 256;
  p.posY = -3 * 256;
  // ScatterParticle asks its map about vanishing: draw through the base answer instead.
  struct Plain : ScatterParticle {
    bool ParticleVisible() const override { return true; }
  } plain;
  static_cast<ScatterParticle&>(plain) = p;
  plain.DrawDraft(dest, src);
  // At (-3, -3) a 4 x 4 square shows one pixel: destination (0, 0) gets the
  // source square's first pixel (8, 4).
  EXPECT_EQ(dest.RowAddress(0)[0], Pix32(255, 8, 4, 7));
  EXPECT_EQ(dest.RowAddress(0)[1], Pix32(255, 200, 200, 200));
  EXPECT_EQ(dest.RowAddress(1)[0], Pix32(255, 200, 200, 200));
  plain.posX = plain.posY = -2 * 256;
  plain.DrawDraft(dest, src);
  EXPECT_EQ(dest.RowAddress(0)[1], Pix32(255, 9, 4, 7));
  EXPECT_EQ(dest.RowAddress(1)[0], Pix32(255, 8, 5, 7));
  EXPECT_EQ(dest.RowAddress(0)[2], Pix32(255, 200, 200, 200));
  EXPECT_EQ(dest.RowAddress(2)[0], Pix32(255, 200, 200, 200));
  // At (2, 3) with half opacity: 4 x 4 pixels, alpha halved.
  map.drawOpacity = 128;
  plain.posX = 2 * 256 + 77;
  plain.posY = 3 * 256;
  plain.DrawDraft(dest, src);
  EXPECT_EQ(dest.RowAddress(3)[2], Pix32(127, 8, 4, 7));
  EXPECT_EQ(dest.RowAddress(6)[5], Pix32(127, 11, 7, 7));
  EXPECT_EQ(dest.RowAddress(7)[5], Pix32(255, 200, 200, 200));
  // Far outside: nothing.
  plain.posX = -5 * 256;
  Fill(dest, Pix32(255, 200, 200, 200));
  plain.DrawDraft(dest, src);
  EXPECT_EQ(dest.RowAddress(3)[0], Pix32(255, 200, 200, 200));
}

TEST(ParticleDrawing, DraftThroughTheShape) {
  TestHost host;
  PixWorld src(Box(8, 8));
  Numbered(src);
  PixWorld dest(Box(8, 8));
  Fill(dest, Pix32(0, 0, 0, 0));
  GridProbe map(&host, src, 4, 0.0f, 0, 1.0f, 0);  // cells 5 x 5, drawn 5 x 5, draft 4 x 4
  PixWorld shape(Box(4, 4));
  Fill(shape, Pix32(0, 0, 0, 0));
  shape.RowAddress(0)[1] = Pix32(255, 0, 0, 0);
  shape.RowAddress(1)[0] = Pix32(127, 0, 0, 0);
  ASSERT_TRUE(map.UseShapeMap(&host, shape, true, true, false, 5000, 1000, 0, false));
  ScatterParticle p;
  p.InitParticle(0, 0, &map);
  p.posX = p.posY = 0;
  struct Plain : ScatterParticle {
    bool ParticleVisible() const override { return true; }
  } plain;
  static_cast<ScatterParticle&>(plain) = p;
  plain.DrawDraftWithMap(dest, src, map.alphaMap);
  EXPECT_EQ(dest.RowAddress(0)[0], Pix32(255, 0, 0, 7));  // coverage 255: unchanged
  EXPECT_EQ(dest.RowAddress(0)[1], Pix32(0, 0, 0, 0));    // coverage 0 over transparent
  EXPECT_EQ(dest.RowAddress(1)[0].alpha, (255 * 128) >> 8);
  EXPECT_EQ(dest.RowAddress(4)[4], Pix32(0, 0, 0, 0));    // outside the 4 x 4 square
}

TEST(ParticleDrawing, FinalComposites) {
  TestHost host;
  PixWorld src(Box(8, 8));
  PixWorld dest(Box(4, 4));
  Fill(dest, Pix32(255, 100, 100, 100));
  GridProbe map(&host, src, 4, 0.0f, 0, 1.0f, 0);
  map.drawWidth = 2;
  map.drawHeight = 2;
  ScatterParticle p;
  p.InitParticle(0, 0, &map);
  p.posX = 3 * 256;
  p.posY = -256;
  const Pix32 buffer[4] = {Pix32(255, 1, 1, 1), Pix32(255, 2, 2, 2), Pix32(128, 200, 0, 0),
                           Pix32(0, 9, 9, 9)};
  p.DrawFinal(dest, buffer);
  // Row 1 of the buffer lands on destination row 0 at column 3; column 4 is off the edge.
  EXPECT_EQ(dest.RowAddress(0)[3], Pix32(255, 100 + ((100 * 128) >> 8), 50, 50));
  EXPECT_EQ(dest.RowAddress(1)[3], Pix32(255, 100, 100, 100));
  EXPECT_EQ(dest.RowAddress(0)[2], Pix32(255, 100, 100, 100));
}

TEST(ParticleDrawing, ResampleOnlyAtFullQuality) {
  TestHost host;
  PixWorld src(Box(8, 8));
  host.SetQuality(kQualityDraft);
  GridProbe map(&host, src, 4, 0.0f, 0, 1.0f, 0);
  ScatterParticle p;
  p.InitParticle(0, 0, &map);
  Pix32 buffer[25];
  EXPECT_TRUE(p.ResampleParticle(buffer, 5, 5, src, 255));
}

// ---------------------------------------------------------------------------
// The scatter map

namespace {

struct Motion {
  int32_t seed = 7;
  int32_t variation = 512;
  int32_t period = 2000;
  PartDirection direction = kRandomDirection;
  int32_t pointX = 32 * 256, pointY = 24 * 256;
  double angle = 1.0;
  PartDirection gravity = kRandomDirection;
  int32_t gravityX = 10 * 256, gravityY = 10 * 256;
  double acceleration = 300.0;
  double gravityAngle = 0.5;
};

void Init(ScatterMap& map, const Motion& s) {
  map.Initialize(s.seed, s.variation, s.period, s.direction, s.pointX, s.pointY, s.angle,
                 s.gravity, s.gravityX, s.gravityY, s.acceleration, s.gravityAngle, 1.0f, 1.0f);
}

struct Snapshot {
  int32_t px, py, gx, gy, radius, homeX, homeY;
  bool operator==(const Snapshot& o) const {
    return px == o.px && py == o.py && gx == o.gx && gy == o.gy && radius == o.radius &&
           homeX == o.homeX && homeY == o.homeY;
  }
};

std::vector<Snapshot> Snap(const ScatterMap& map) {
  std::vector<Snapshot> v;
  for (int32_t i = 0; i < map.count; ++i) {
    const ScatterParticle& p = map.particles[i];
    v.push_back({p.periodX, p.periodY, p.gravityX, p.gravityY, p.radius, p.homeX, p.homeY});
  }
  return v;
}

}  // namespace

TEST(ScatterMap, Density) {
  TestHost host;
  PixWorld src(Box(64, 48));
  struct Case {
    float density;
    int32_t columns, rows;
  };
  const Case cases[] = {{1.0f, 10, 10}, {0.5f, 5, 5}, {4.0f, 20, 20}, {0.0f, 1, 1}, {0.01f, 1, 1}};
  for (const Case& c : cases) {
    ScatterMap map = MakeScatter(host, src, 100, c.density);
    map.ConstructMap();
    EXPECT_TRUE(map.valid);
    EXPECT_EQ(map.columns, c.columns) << c.density;
    EXPECT_EQ(map.rows, c.rows) << c.density;
    EXPECT_EQ(map.count, c.columns * c.rows) << c.density;
    // The cell is not recomputed.
    EXPECT_EQ(map.extentX, (64 / 10) * 256);
  }
  EXPECT_EQ(host.CountAlerts(3), 0);
}

TEST(ScatterMap, CountsBeyondThirtyOneBitsOfBytesAreRefused) {
  TestHost host;
  PixWorld src(Box(64, 48));
  // 45 million particles of at least 48 bytes pass 2^31 bytes: never wrapped.
  ScatterMap huge = MakeScatter(host, src, 45000000);
  huge.ConstructMap();
  EXPECT_FALSE(huge.valid);
  EXPECT_EQ(huge.particles, nullptr);
  EXPECT_EQ(host.CountAlerts(3), 1);
  // A density that pushes the count past 32 bits.
  ScatterMap dense = MakeScatter(host, src, 2000000000, 100.0f);
  dense.ConstructMap();
  EXPECT_FALSE(dense.valid);
  EXPECT_EQ(host.CountAlerts(3), 2);
  // Setting it up afterwards does nothing.
  Init(dense, Motion());
  EXPECT_EQ(dense.seed, 0);
  // A refused small array too.
  ScatterMap small = MakeScatter(host, src, 16);
  {
    StMemoryFaults faults(0, 1);
    small.ConstructMap();
  }
  EXPECT_FALSE(small.valid);
  EXPECT_EQ(host.CountAlerts(3), 3);
}

TEST(ScatterMap, SameSeedSameParticlesWhateverCameBefore) {
  TestHost host;
  PixWorld src(Box(64, 48));
  for (PartDirection d = 0; d <= 5; ++d)
    for (PartDirection g = 0; g <= 4; ++g) {
      Motion s;
      s.direction = d;
      s.gravity = g;
      ScatterMap a = MakeScatter(host, src, 30), b = MakeScatter(host, src, 30);
      a.ConstructMap();
      b.ConstructMap();
      Init(a, s);
      URandom::srand(99);
      URandom::rand();
      Init(b, s);
      EXPECT_TRUE(Snap(a) == Snap(b)) << int(d) << " " << int(g);
      for (const Snapshot& p : Snap(a)) {
        EXPECT_NE(p.px, 0);
        EXPECT_NE(p.py, 0);
      }
      s.seed = 8;
      if (d == kRandomDirection) {
        Init(b, s);
        EXPECT_FALSE(Snap(a) == Snap(b));
      }
    }
}

TEST(ScatterMap, ProgressMovesAlongTheSamePaths) {
  TestHost host;
  PixWorld src(Box(64, 48));
  ScatterMap map = MakeScatter(host, src, 30);
  map.ConstructMap();
  Motion s;
  s.gravity = 9;  // none
  Init(map, s);
  const std::vector<Snapshot> before = Snap(map);
  for (float progress : {0.0f, 0.25f, 1.0f}) {
    MoveScatterList move;
    move.Initialize(0, map.count, &map, 0, 0.0f, progress);
    move.Process();
    EXPECT_TRUE(move.succeeded);
    const int32_t t = int32_t(65535.0 * double(progress));
    for (int32_t i = 0; i < map.count; ++i) {
      const ScatterParticle& p = map.particles[i];
      EXPECT_EQ(p.posX, t / p.periodX + p.homeX);
      EXPECT_EQ(p.posY, t / p.periodY + p.homeY);
    }
  }
  EXPECT_TRUE(Snap(map) == before);
  EXPECT_EQ(ScatterMap::TransitionState(0.5f), 32767);
  EXPECT_EQ(ScatterMap::TransitionState(1.0f), 65535);
}

TEST(ScatterMap, StraightPeriods) {
  TestHost host;
  PixWorld src(Box(64, 48));
  ScatterMap map = MakeScatter(host, src, 16);  // homes every 16 columns, 12 rows
  map.ConstructMap();
  Motion s;
  s.variation = 0;  // every speed is the base period
  s.period = 1000;
  s.gravity = 9;
  // One direction at the stored angle of 0 (about 2 pi): the sine is about
  // 4e-13, and the quotient outside 32 bits converts to -2147483648.
  s.direction = kOneDirection;
  s.angle = 6.28318530718;
  Init(map, s);
  EXPECT_EQ(map.particles[5].periodY, INT32_MIN);
  EXPECT_EQ(map.particles[5].periodX, 1000);
  s.angle = 0.0;  // an exact zero sine: the fixed period
  Init(map, s);
  EXPECT_EQ(map.particles[5].periodY, 2560000);
  // Toward the point, a home on the point's column.
  s.direction = kTowardPoint;
  s.pointX = 16 * 256;
  s.pointY = 36 * 256;
  Init(map, s);
  const ScatterParticle& p = map.particles[1];  // home (16, 0)
  ASSERT_EQ(p.homeX, 16 * 256);
  EXPECT_EQ(p.periodX, 2560000);
  EXPECT_EQ(p.periodY, 1000);  // d / dy = 36 x 1000 / 36
  // Away: the sign turns.
  s.direction = kAwayFromPoint;
  Init(map, s);
  EXPECT_EQ(map.particles[1].periodY, -1000);
  // Random direction: v x 4096 over the 16.16 sine and cosine >> 4.
  s.direction = kRandomDirection;
  s.seed = 3;
  Init(map, s);
  URandom::srand(3);
  int32_t sine, cosine;
  RandomAngleFixed(sine, cosine);
  if (std::abs(sine) < 32) sine = 32;
  if (std::abs(cosine) < 32) cosine = 32;
  EXPECT_EQ(map.particles[0].periodY, (1000 * 4096) / (sine >> 4));
  EXPECT_EQ(map.particles[0].periodX, (1000 * 4096) / (cosine >> 4));
}

// One direction: every particle's periods are its own seeded speed over the
// sine and cosine of the one angle, exactly as a particle on its own works
// them out, whichever split of the particles does the work.
TEST(ScatterMap, OneDirectionPeriodsAreEachParticlesOwn) {
  TestHost host;
  PixWorld src(Box(64, 48));
  SeededLcg g{2024};
  for (int32_t k = 0; k < 6; ++k) {
    Motion s;
    s.direction = kOneDirection;
    s.gravity = PartDirection(9);  // no gravity: one draw per particle
    s.seed = int32_t(g.Next() % 30000u);
    s.variation = int32_t(g.Next() % 65537u);
    s.period = 200 + int32_t(g.Next() % 300000u);
    // Quarter and half turns, where one of the two is nearly zero, then
    // seeded angles over several turns either way.
    const double fixedAngles[] = {0.0, 3.14159265358979, 4.71238898038469};
    s.angle = k < 3 ? fixedAngles[k] : (double(g.Next() % 2000001u) - 1000000.0) * 3e-5;
    for (int32_t parts : {1, 3}) {
      ScatterMap map = MakeScatter(host, src, 40);
      map.ConstructMap();
      Init(map, s);
      if (parts > 1) {
        for (int32_t i = 0; i < map.count; ++i) map.particles[i].periodX = map.particles[i].periodY = 0;
        for (int32_t j = parts - 1; j >= 0; --j) {
          InitScatterList job;
          job.Initialize(map.count * j / parts, map.count * (j + 1) / parts, &map, s.seed,
                         s.direction, s.gravity);
          job.Process();
          ASSERT_FALSE(job.failed);
        }
      }
      ASSERT_GT(map.count, 8);
      URandom::srand(uint32_t(s.seed));
      for (int32_t i = 0; i < map.count; ++i) {
        const double v = map.RandomVelocity();
        const double sine = std::sin(s.angle), cosine = std::cos(s.angle);
        int32_t y = std::fabs(sine) < 1e-33 ? 2560000 : ParticleTrunc(v / sine);
        int32_t x = std::fabs(cosine) < 1e-33 ? 2560000 : ParticleTrunc(v / cosine);
        if (y == 0) y = 1;
        if (x == 0) x = 1;
        ASSERT_EQ(map.particles[i].periodY, y) << "set " << k << ", particle " << i;
        ASSERT_EQ(map.particles[i].periodX, x) << "set " << k << ", particle " << i;
      }
    }
  }
}

TEST(ScatterMap, Velocity) {
  TestHost host;
  PixWorld src(Box(64, 48));
  ScatterMap map = MakeScatter(host, src, 4);
  map.ConstructMap();
  struct Case {
    int32_t variation, period;
  };
  for (const Case c : {Case{1280, 20000}, Case{256, 300}, Case{3, 100}, Case{0, 0}}) {
    map.speedVariation = c.variation;
    map.basePeriod = c.period;
    URandom::srand(11);
    const int32_t r = URandom::rand();
    const int32_t p = c.variation * c.period;
    int32_t expected;
    if (p > 16777216)
      expected = (p >> 9) + c.period - ((p >> 8) / 32767) * r;
    else if (p >= 32768)
      expected = (p >> 9) + c.period - (r * (p >> 8)) / 32767;
    else
      expected = (p >> 9) + c.period - (((r * p) / 32767) >> 8);
    if (expected == 0) expected = 1;
    URandom::srand(11);
    EXPECT_EQ(map.RandomVelocity(), expected) << c.variation;
  }
}

TEST(ScatterMap, SpiralStartsAtHome) {
  TestHost host;
  PixWorld src(Box(64, 48));
  ScatterMap map = MakeScatter(host, src, 16);
  map.ConstructMap();
  Motion s;
  s.direction = kSpiralOut;
  s.gravity = 9;
  s.variation = 0;
  s.period = 500;
  Init(map, s);
  for (int32_t i = 0; i < map.count; ++i) {
    ScatterParticle& p = map.particles[i];
    EXPECT_EQ(p.periodX, 500);
    p.Move(0);
    // Back on the home within the tables' precision.
    EXPECT_NEAR(p.posX, p.homeX, 2 + p.radius / 64) << i;
    EXPECT_NEAR(p.posY, p.homeY, 2 + p.radius / 64) << i;
  }
  s.direction = kSpiralIn;
  Init(map, s);
  EXPECT_EQ(map.particles[0].periodX, -500);
}

TEST(ScatterMap, BounceReflectsOffTheEdges) {
  TestHost host;
  PixWorld src(Box(64, 48));
  ScatterMap map = MakeScatter(host, src, 16);
  map.ConstructMap();
  map.bounce = true;
  map.frameWidth = map.extentX + 1000;  // X = 1000
  map.frameHeight = map.extentY + 1000;
  ScatterParticle& p = map.particles[0];
  p.gravityX = p.gravityY = 0;
  const int32_t cases[][2] = {{-300, 300}, {2300, 300}, {1000, 1000}, {0, 0},   {2000, 0},
                              {-1700, 300}, {4300, 300}, {INT32_MIN, 352}, {INT32_MAX, 353}};
  for (const auto& c : cases) {
    p.posX = c[0];
    p.posY = c[0];
    p.MoveCorrection();
    EXPECT_EQ(p.posX, c[1]) << c[0];
    EXPECT_EQ(p.posY, c[1]) << c[0];
  }
  // Without room the position is held at 0.
  map.frameWidth = map.extentX;
  p.posX = 77;
  p.MoveCorrection();
  EXPECT_EQ(p.posX, 0);
}

TEST(ScatterMap, ZoomAndGravity) {
  TestHost host;
  PixWorld src(Box(64, 48));
  ScatterMap map(&host, src, 16, 0.0f, 0, 1.0f, 0.5f, 0);
  map.ConstructMap();
  EXPECT_EQ(map.zoom, 0.5f);
  EXPECT_EQ(map.frameCentreX, 32 * 256);
  map.destCentreX = 100;
  map.destCentreY = 200;
  map.gravityTerm = 1000;
  ScatterParticle& p = map.particles[0];
  p.gravityX = 10;
  p.gravityY = -3;
  p.posX = 32 * 256 + 50;
  p.posY = 24 * 256 - 51;
  p.MoveCorrection();
  EXPECT_EQ(p.posX, 25 + 100 + 100);
  EXPECT_EQ(p.posY, -25 + 200 - 333);
}

TEST(ScatterMap, StraightGravity) {
  TestHost host;
  PixWorld src(Box(64, 48));
  ScatterMap map = MakeScatter(host, src, 4);
  map.ConstructMap();
  map.acceleration = 100.0;
  map.gravityAngle = 3.14159265358979 / 2 + 3.14159265358979;  // pulls down
  map.InitStraightAcceleration();
  EXPECT_EQ(map.fixedGravityY, 200);
  EXPECT_EQ(map.fixedGravityX, 0);  // 100 / 1.8e-16 is beyond 80000
  map.gravityAngle = 3.14159265358979 + 0.5;
  map.acceleration = 0.5;
  map.InitStraightAcceleration();
  EXPECT_EQ(map.fixedGravityX, 1);  // trunc(0.57) is 0
  map.acceleration = 0.0;
  map.InitStraightAcceleration();
  EXPECT_EQ(map.fixedGravityX, 0);
  EXPECT_EQ(map.fixedGravityY, 0);
}

TEST(ScatterMap, VanishingPastThePoint) {
  TestHost host;
  PixWorld src(Box(64, 48));
  ScatterMap map = MakeScatter(host, src, 16);
  map.ConstructMap();
  map.centreX = 30 * 256;
  map.centreY = 20 * 256;
  ScatterParticle& p = map.particles[0];  // home (0, 0)
  p.periodX = p.periodY = 1000;
  p.posX = 31 * 256;
  p.posY = 21 * 256;
  EXPECT_TRUE(p.ParticleVisible());
  map.vanishPastPoint = true;
  EXPECT_FALSE(p.ParticleVisible());
  p.posY = 19 * 256;  // not past along y
  EXPECT_TRUE(p.ParticleVisible());
  p.periodY = 1280000;  // no motion along y counts as past
  EXPECT_FALSE(p.ParticleVisible());
}

TEST(ScatterMap, RangesGetTheNumbersOfOnePass) {
  TestHost host;
  PixWorld src(Box(64, 48));
  for (PartDirection d : {kRandomDirection, kOneDirection, kSpiralOut})
    for (PartDirection g : {kRandomDirection, kTowardPoint}) {
      Motion s;
      s.direction = d;
      s.gravity = g;
      ScatterMap whole = MakeScatter(host, src, 40), parts = MakeScatter(host, src, 40);
      whole.ConstructMap();
      parts.ConstructMap();
      Init(whole, s);
      Init(parts, s);
      for (int32_t i = 0; i < parts.count; ++i) {
        ScatterParticle& p = parts.particles[i];
        p.periodX = p.periodY = p.gravityX = p.gravityY = p.radius = 0;
      }
      const int32_t edges[] = {13, 30, 0, 7, 13, 30, parts.count};  // processed out of order
      for (int32_t k = 0; k + 1 < 7; ++k) {
        if (edges[k] >= edges[k + 1]) continue;
        InitScatterList job;
        job.Initialize(edges[k], edges[k + 1], &parts, s.seed, d, g);
        job.Process();
        EXPECT_FALSE(job.failed);
      }
      for (int32_t i = 0; i < parts.count; ++i) {
        EXPECT_EQ(parts.particles[i].periodX, whole.particles[i].periodX) << i;
        EXPECT_EQ(parts.particles[i].periodY, whole.particles[i].periodY) << i;
        EXPECT_EQ(parts.particles[i].gravityX, whole.particles[i].gravityX) << i;
        EXPECT_EQ(parts.particles[i].gravityY, whole.particles[i].gravityY) << i;
      }
      // Draws per particle: 1, one more for a random direction, two for random gravity.
      InitScatterList job;
      job.Initialize(0, 1, &whole, 5, d, g);
      EXPECT_EQ(job.drawsPerParticle,
                1 + (d == kRandomDirection ? 1 : 0) + (g == kRandomDirection ? 2 : 0));
    }
}

TEST(ScatterMap, StaggeredStarts) {
  TestHost host;
  PixWorld src(Box(100, 100));
  ScatterMap map = MakeScatter(host, src, 100);
  map.ConstructMap();
  ASSERT_EQ(map.count, 100);
  Motion s;
  s.gravity = 9;
  Init(map, s);
  map.lineOrder = new LineOrder(10, 10, 0.0f);
  LineOrder order(map.lineOrder);
  const int32_t first = order.GetElement(0), middle = order.GetElement(50);
  MoveScatterList move;
  move.Initialize(0, 100, &map, 1, 10000.0f, 1.0f);
  move.Process();
  EXPECT_TRUE(move.succeeded);
  // Place 50 starts at 5000 x 65536, far beyond the last state: at home.
  EXPECT_EQ(map.particles[middle].posX, map.particles[middle].homeX);
  EXPECT_EQ(map.particles[middle].posY, map.particles[middle].homeY);
  const ScatterParticle& f = map.particles[first];
  EXPECT_EQ(f.posX, 65535 / f.periodX + f.homeX);
  // Orientation 2 uses the negative state as it is.
  move.Initialize(0, 100, &map, 2, 10000.0f, 1.0f);
  move.Process();
  const ScatterParticle& m = map.particles[middle];
  EXPECT_EQ(m.posX, (65535 - 5000 * 65536) / m.periodX + m.homeX);
}
