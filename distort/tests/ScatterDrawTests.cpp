// Drawing the particle effect: the destination quadrilateral, the drawing
// pass and its orders, the full-quality resampling of one particle, the
// resized particle, and the back end from the filter's block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <thread>
#include <vector>

#include "ChooserSupport.h"
#include "Particles.h"
#include "PixWorld.h"
#include "RandomOrder.h"
#include "Scatter.h"
#include "ScatterBackEnd.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

void Fill(const PixWorld& w, Pix32 c) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) w.RowAddress(y)[x] = c;
}

// Every pixel tells where it is: red 10 x column, green 15 x row, blue 7,
// alpha 100 + 5 x column.
Pix32 Marked(int32_t x, int32_t y) {
  return Pix32(uint8_t(100 + 5 * x), uint8_t(10 * x), uint8_t(15 * y), 7);
}
void Mark(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) w.RowAddress(y)[x] = Marked(x, y);
}

// A picture with some structure in every channel.
void Picture(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x)
      w.RowAddress(y)[x] = Pix32(uint8_t(255 - (x * y) % 97), uint8_t(x * 3 + y),
                                 uint8_t(y * 5 + 11), uint8_t((x ^ y) * 7));
}

std::vector<uint32_t> Bytes(const PixWorld& w) {
  std::vector<uint32_t> v;
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) v.push_back(w.RowAddress(y)[x].Value());
  return v;
}

// The grid laid out and its drawn size fixed, without a shape.
void Prepare(TestHost& host, ScatterMap& map, bool atPosition = false) {
  map.ConstructMap();
  map.UseShapeMap(&host, PixWorld(), false, true, false, 0.0f, 1000.0f, 0, atPosition);
}

const Pix32 kSentinel(1, 2, 3, 4);

}  // namespace

// ---------------------------------------------------------------------------
// Full-quality resampling of one particle. A 20 x 16 source in a 4 x 4 grid:
// cells 6 x 5, drawn 6 x 5 (W x H); particle 5's home is (5, 4).

class Resampling : public ::testing::Test {
 protected:
  void SetUp() override {
    host.SetQuality(kQualityFull);
    Mark(src);
    Prepare(host, map);
    ASSERT_EQ(map.drawWidth, W);
    ASSERT_EQ(map.drawHeight, H);
    ASSERT_EQ(map.particles[5].homeX, 5 * 256);
    ASSERT_EQ(map.particles[5].homeY, 4 * 256);
    std::fill(std::begin(buffer), std::end(buffer), kSentinel);
  }
  Pix32 At(int32_t r, int32_t c) const { return buffer[r * W + c]; }

  static constexpr int32_t W = 6, H = 5;
  TestHost host;
  PixWorld src{Box(20, 16)};
  ScatterMap map{&host, src, 16, 0.0f, 0, 1.0f, 1.0f, 0};
  Pix32 buffer[W * H];
};

TEST_F(Resampling, WholePixelsAreTheSourceSquare) {
  ScatterParticle& p = map.particles[5];
  p.posX = 3 * 256;
  p.posY = 2 * 256;
  for (bool opaque : {false, true}) {
    SCOPED_TRACE(opaque);
    map.drawOpacity = opaque ? 1 : 100;
    ASSERT_TRUE(opaque ? p.ResampleOpaque(buffer, W, H, src)
                       : p.ResampleTransparent(buffer, W, H, src));
    for (int32_t r = 0; r < H; ++r)
      for (int32_t c = 0; c < W; ++c) {
        const Pix32 s = Marked(5 + std::min(c, W - 2), 4 + std::min(r, H - 2));
        const Pix32 b = At(r, c);
        EXPECT_EQ(b.red, s.red) << r << "," << c;
        EXPECT_EQ(b.green, s.green) << r << "," << c;
        EXPECT_EQ(b.blue, 7);
        if (r == H - 1 || c == W - 1)
          EXPECT_EQ(b.alpha, 0) << r << "," << c;
        else
          EXPECT_EQ(b.alpha, opaque ? s.alpha : (s.alpha * 100) >> 8) << r << "," << c;
      }
  }
}

TEST_F(Resampling, HalfAPixelToTheRight) {
  ScatterParticle& p = map.particles[5];
  p.posX = 3 * 256 + 128;
  p.posY = 2 * 256;
  map.drawOpacity = 1;
  ASSERT_TRUE(p.ResampleOpaque(buffer, W, H, src));
  // Top row: the byte-wise mean of source columns c - 1 and c.
  for (int32_t c = 1; c <= W - 2; ++c) {
    const Pix32 a = Marked(5 + c - 1, 4), b = Marked(5 + c, 4);
    EXPECT_EQ(At(0, c), Pix32(uint8_t((a.alpha + b.alpha) >> 1), uint8_t((a.red + b.red) >> 1),
                              uint8_t((a.green + b.green) >> 1), 7))
        << c;
  }
  // The last column but its bottom pixel: source column W - 2 at half alpha.
  for (int32_t r = 0; r < H - 1; ++r) {
    const Pix32 s = Marked(5 + W - 2, 4 + r);
    EXPECT_EQ(At(r, W - 1), Pix32(uint8_t((s.alpha * 128) >> 8), s.red, s.green, 7)) << r;
  }
  for (int32_t c = 0; c < W; ++c) EXPECT_EQ(At(H - 1, c).alpha, 0) << c;
}

TEST_F(Resampling, InnerPixelsWeighFourNeighbours) {
  // fx = 64, fy = 192: wTL 48, wTR 16, wBL 144, wBR 48.
  ScatterParticle& p = map.particles[0];
  p.posX = 64;
  p.posY = 192;
  map.drawOpacity = 1;
  ASSERT_TRUE(p.ResampleOpaque(buffer, W, H, src));
  // (1, 1) = (S(1,1) x 48 + S(1,0) x 16 + S(0,1) x 144 + S(0,0) x 48) >> 8.
  EXPECT_EQ(At(1, 1).red, (10 * 48 + 0 * 16 + 10 * 144 + 0 * 48) >> 8);
  EXPECT_EQ(At(1, 1).green, (15 * 48 + 15 * 16 + 0 * 144 + 0 * 48) >> 8);
  EXPECT_EQ(At(1, 1).alpha, (105 * 48 + 100 * 16 + 105 * 144 + 100 * 48) >> 8);
  // Corners carry their share: top-left (100 x 48) >> 8, bottom-right
  // S(3, 4)'s alpha 120 x 48 >> 8.
  EXPECT_EQ(At(0, 0).alpha, (100 * 48) >> 8);
  EXPECT_EQ(At(H - 1, W - 1).alpha, (120 * 48) >> 8);
  EXPECT_EQ(At(H - 1, W - 1).red, 40);
  // The left edge: (above x fy + S x gy) >> 8 with weight gx = 192.
  EXPECT_EQ(At(2, 0).green, (15 * 192 + 30 * 64) >> 8);
  EXPECT_EQ(At(2, 0).alpha, (100 * 192) >> 8);
}

TEST_F(Resampling, DrawOpacityChoosesThePath) {
  ScatterParticle& p = map.particles[5];
  p.posX = 5 * 256 + 37;
  p.posY = 4 * 256 + 201;
  Pix32 reference[W * H];
  map.drawOpacity = 1;
  ASSERT_TRUE(p.ResampleOpaque(reference, W, H, src));
  ASSERT_TRUE(p.ResampleWithMap(buffer, W, H, src, 12345, map.alphaMap));
  EXPECT_TRUE(std::equal(buffer, buffer + W * H, reference));

  Pix32 opaque[W * H];
  std::copy(reference, reference + W * H, opaque);
  map.drawOpacity = 128;
  ASSERT_TRUE(p.ResampleTransparent(reference, W, H, src));
  ASSERT_TRUE(p.ResampleWithMap(buffer, W, H, src, 1, map.alphaMap));
  EXPECT_TRUE(std::equal(buffer, buffer + W * H, reference));
  // 128 halves the inner alpha; colours are the opaque path's.
  for (int32_t r = 1; r <= H - 2; ++r)
    for (int32_t c = 1; c <= W - 2; ++c) {
      EXPECT_EQ(At(r, c).alpha, opaque[r * W + c].alpha >> 1) << r << "," << c;
      EXPECT_EQ(At(r, c).red, opaque[r * W + c].red);
    }
}

TEST_F(Resampling, SampledAtThePositionFromColumnZero) {
  map.sampleAtPosition = true;
  ScatterParticle& p = map.particles[5];
  p.posX = -2 * 256;
  p.posY = 3 * 256;
  map.drawOpacity = 1;
  ASSERT_TRUE(p.ResampleOpaque(buffer, W, H, src));
  EXPECT_EQ(At(0, 0), Marked(0, 3));
  EXPECT_EQ(At(1, 2), Marked(2, 4));
}

TEST_F(Resampling, ASquarePastTheRightEdgeMovesLeft) {
  ScatterParticle& p = map.particles[5];
  p.homeX = 18 * 256;
  p.homeY = 13 * 256;
  p.posX = p.posY = 0;
  map.drawOpacity = 1;
  ASSERT_TRUE(p.ResampleOpaque(buffer, W, H, src));
  // The square's last column is the source's last: columns 15..19, rows 12..15.
  EXPECT_EQ(At(0, 0), Marked(15, 12));
  EXPECT_EQ(At(H - 2, W - 2), Marked(19, 15));
}

TEST_F(Resampling, DrawnFromMinusTheExtentOn) {
  ScatterParticle& p = map.particles[5];
  map.drawOpacity = 1;
  p.posY = 0;
  p.posX = -map.extentX;
  EXPECT_TRUE(p.ResampleOpaque(buffer, W, H, src));
  std::fill(std::begin(buffer), std::end(buffer), kSentinel);
  p.posX = -map.extentX - 1;
  EXPECT_FALSE(p.ResampleOpaque(buffer, W, H, src));
  EXPECT_FALSE(p.ResampleWithMap(buffer, W, H, src, 0, map.alphaMap));
  for (const Pix32& b : buffer) EXPECT_EQ(b, kSentinel);
  p.posX = map.frameWidth;
  EXPECT_TRUE(p.ResampleTransparent(buffer, W, H, src));
  p.posX = map.frameWidth + 1;
  EXPECT_FALSE(p.ResampleTransparent(buffer, W, H, src));
  p.posX = 0;
  p.posY = map.frameHeight + 1;
  EXPECT_FALSE(p.ResampleTransparent(buffer, W, H, src));
}

TEST_F(Resampling, ThinBuffersAndSquaresWiderThanTheSource) {
  ScatterParticle& p = map.particles[5];
  p.posX = p.posY = 0;
  map.drawOpacity = 1;
  // One pixel wide or high: only the last column (row), transparent.
  for (const auto& size : {std::pair<int32_t, int32_t>{1, 5}, {6, 1}, {1, 1}}) {
    std::fill(std::begin(buffer), std::end(buffer), kSentinel);
    ASSERT_TRUE(p.ResampleOpaque(buffer, size.first, size.second, src));
    for (int32_t i = 0; i < size.first * size.second; ++i) EXPECT_EQ(buffer[i], Pix32(0, 0, 0, 0));
    EXPECT_EQ(buffer[size.first * size.second], kSentinel);
  }
  // A 3 x 2 source under a 6 x 5 square: what lies past it is transparent.
  PixWorld narrow(Box(3, 2));
  Mark(narrow);
  p.homeX = p.homeY = 0;
  ASSERT_TRUE(p.ResampleOpaque(buffer, W, H, narrow));
  for (int32_t r = 0; r < H - 1; ++r)
    for (int32_t c = 0; c < W - 1; ++c)
      EXPECT_EQ(At(r, c), r < 2 && c < 3 ? Marked(c, r) : Pix32(0, 0, 0, 0)) << r << "," << c;
}

TEST_F(Resampling, TheShapeFollowsTheOffset) {
  PixWorld shape(Box(5, 4));
  Fill(shape, Pix32(0, 0, 0, 0));  // coverage 255 everywhere
  shape.RowAddress(1)[2] = Pix32(255, 0, 0, 0);  // coverage 0
  map.alphaMap.Init(shape, 5, 4, true, false, 0);
  ASSERT_TRUE(map.alphaMap.valid);
  ScatterParticle& p = map.particles[5];
  p.posX = 3 * 256;
  p.posY = 2 * 256;
  map.drawOpacity = 1;
  ASSERT_TRUE(p.ResampleWithMap(buffer, W, H, src, 0, map.alphaMap));
  // At fractions 0, 0 buffer pixel (col, row) takes shape pixel (col, row).
  EXPECT_EQ(At(1, 2).alpha, 0);
  EXPECT_EQ(At(1, 1).alpha, Marked(6, 5).alpha);
  EXPECT_EQ(At(1, 2).red, Marked(7, 5).red);
}

namespace {

// The buffer pixel (r, c) of a particle whose square starts at source
// (sx, sy), straight from the table of cases: which source pixels it mixes
// with which weights, and the share e of an edge or corner pixel (-1 for an
// inner one). Pixels past the source are transparent.
Pix32 ReferencePixel(const PixWorld& src, int32_t sx, int32_t sy, int32_t W, int32_t H,
                     int32_t fx, int32_t fy, int32_t r, int32_t c, int32_t opacity) {
  const auto S = [&](int32_t row, int32_t col) {
    const int32_t x = sx + col, y = sy + row;
    return x >= 0 && y >= 0 && x < src.Width() && y < src.Height() ? src.RowAddress(y)[x]
                                                                   : Pix32(0, 0, 0, 0);
  };
  const int32_t gx = 256 - fx, gy = 256 - fy;
  const int32_t tl = gy * gx >> 8, tr = gy * fx >> 8, bl = fy * gx >> 8, br = fy * fx >> 8;
  struct Term {
    Pix32 p;
    int32_t weight;
  };
  Term terms[4] = {};
  const auto use = [&terms](std::initializer_list<Term> list) {
    int32_t n = 0;
    for (const Term& t : list) terms[n++] = t;
  };
  int32_t e = -1;
  const bool top = r == 0, bottom = r == H - 1, left = c == 0, right = c == W - 1;
  if (top && left) {
    use({{S(0, 0), 256}}), e = tl;
  } else if (top && right) {
    use({{S(0, W - 2), 256}}), e = tr;
  } else if (bottom && left) {
    use({{S(H - 2, 0), 256}}), e = bl;
  } else if (bottom && right) {
    use({{S(H - 2, W - 2), 256}}), e = br;
  } else if (top) {
    use({{S(0, c - 1), fx}, {S(0, c), gx}}), e = gy;
  } else if (bottom) {
    use({{S(H - 2, c - 1), fx}, {S(H - 2, c), gx}}), e = fy;
  } else if (left) {
    use({{S(r - 1, 0), fy}, {S(r, 0), gy}}), e = gx;
  } else if (right) {
    use({{S(r - 1, W - 2), fy}, {S(r, W - 2), gy}}), e = fx;
  } else {
    use({{S(r, c), tl}, {S(r, c - 1), tr}, {S(r - 1, c), bl}, {S(r - 1, c - 1), br}});
  }
  int32_t b = 0, g = 0, rd = 0, a = 0;
  for (const Term& t : terms) {  // unused places weigh 0
    b += t.p.blue * t.weight;
    g += t.p.green * t.weight;
    rd += t.p.red * t.weight;
    a += t.p.alpha * t.weight;
  }
  Pix32 out(uint8_t(a >> 8), uint8_t(rd >> 8), uint8_t(g >> 8), uint8_t(b >> 8));
  if (opacity == 1) {
    if (e >= 0) out.alpha = uint8_t(out.alpha * e >> 8);
  } else {
    out.alpha = uint8_t(e >= 0 ? out.alpha * opacity * e >> 16 : out.alpha * opacity >> 8);
  }
  return out;
}

}  // namespace

TEST(ScatterDrawing, ResamplingMatchesTheTableByteForByte) {
  // Seeded particles anywhere from just off the frame to its far edge, at
  // every kind of offset, opaque and not, from home and from the position,
  // over a picture with every channel varying: squares inside the source
  // and squares reaching past it alike.
  TestHost host;
  PixWorld src(Box(37, 23));
  Picture(src);
  ScatterMap map(&host, src, 30, 0.0f, 2, 1.0f, 1.0f, 0);
  Prepare(host, map);
  const int32_t W = map.drawWidth, H = map.drawHeight;
  std::vector<Pix32> buffer(size_t(W * H));
  uint32_t state = 12345;
  const auto next = [&state](int32_t n) {
    state = state * 1103515245u + 12345u;
    return int32_t((state >> 8) % uint32_t(n));
  };
  int32_t outside = 0;
  for (int32_t i = 0; i < 3000; ++i) {
    ScatterParticle& p = map.particles[next(map.count)];
    map.sampleAtPosition = next(2) == 0;
    map.drawOpacity = next(3) == 0 ? 1 : 2 + next(254);
    p.posX = next(map.frameWidth + map.extentX + 1) - map.extentX;
    p.posY = next(map.frameHeight + map.extentY + 1) - map.extentY;
    if (next(4) == 0) p.posX &= ~255;
    ASSERT_TRUE(p.ResampleWithMap(buffer.data(), W, H, src, 0, map.alphaMap));
    // The square's origin as the table places it.
    int32_t sx = p.homeX >> 8, sy = p.homeY >> 8;
    if (map.sampleAtPosition) {
      sx = p.posX < 1 ? 0 : std::min(p.posX, map.frameWidth - map.extentX) >> 8;
      sy = p.posY < 1 ? 0 : std::min(p.posY, map.frameHeight - map.extentY) >> 8;
    }
    if (37 <= sx + W - 2) sx = std::max(0, 37 - W + 1);
    if (23 <= sy + H - 2) sy = std::max(0, 23 - H + 1);
    outside += sx + W - 1 > 37 || sy + H - 1 > 23;
    for (int32_t r = 0; r < H; ++r)
      for (int32_t c = 0; c < W; ++c)
        ASSERT_EQ(buffer[size_t(r * W + c)],
                  ReferencePixel(src, sx, sy, W, H, p.posX & 255, p.posY & 255, r, c,
                                 map.drawOpacity))
            << i << ": " << r << "," << c;
  }
  // The source is 37 x 23 and the squares 8 x 5 (W - 1 x H - 1, with an
  // overlap of 2): none reaches past it after the move left. The wide
  // square below does.
  EXPECT_EQ(outside, 0);
  PixWorld narrow(Box(5, 3));
  Picture(narrow);
  for (int32_t i = 0; i < 200; ++i) {
    ScatterParticle& p = map.particles[0];
    map.sampleAtPosition = false;
    map.drawOpacity = next(2) == 0 ? 1 : 2 + next(254);
    p.posX = next(map.frameWidth);
    p.posY = next(map.frameHeight);
    ASSERT_TRUE(p.ResampleWithMap(buffer.data(), W, H, narrow, 0, map.alphaMap));
    for (int32_t r = 0; r < H; ++r)
      for (int32_t c = 0; c < W; ++c)
        ASSERT_EQ(buffer[size_t(r * W + c)],
                  ReferencePixel(narrow, 0, 0, W, H, p.posX & 255, p.posY & 255, r, c,
                                 map.drawOpacity))
            << i << ": " << r << "," << c;
  }
}

// ---------------------------------------------------------------------------
// The destination quadrilateral

TEST(ScatterDrawing, DestinationQuadrilateral) {
  TestHost host;
  PixWorld src(Box(720, 480));
  struct Case {
    float zoom;
    PartDirection direction;
    float spiral;
    int32_t pointX, pointY;  // pixels
    float v0, h0, v2, h2;   // top-left and bottom-right corners
  };
  const Case cases[] = {
      // Zoom 1: the box itself.
      {1.0f, kRandomDirection, 1.0f, 100, 50, 0, 0, 480, 720},
      // Zoom 0.5 about the centre.
      {0.5f, kRandomDirection, 1.0f, 360, 240, 120, 180, 360, 540},
      // About a point off the centre: the zoomed frame is centred on it.
      {0.5f, kOneDirection, 1.0f, 600, 100, -20, 420, 220, 780},
      // A spiral at half size about (600, 100): zoom 0.5, moved half way.
      {1.0f, kSpiralOut, 0.5f, 600, 100, 50, 300, 290, 660},
      // A zoom above 1: negative insets.
      {2.0f, kRandomDirection, 1.0f, 360, 240, -240, -360, 720, 1080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v0);
    ScatterMap map(&host, src, 100, 0.0f, 0, 1.0f, c.zoom, 0);
    Prepare(host, map);
    map.Initialize(1, 0, 2560000, c.direction, c.pointX * 256, c.pointY * 256, 0.0, 9, 0, 0,
                   0.0, 0.0, c.spiral, 1.0f);
    map.drawAlpha = 255;
    ASSERT_TRUE(map.SetDestPoly(src.Box()));
    EXPECT_EQ(map.destQuad[0].v, c.v0);
    EXPECT_EQ(map.destQuad[0].h, c.h0);
    EXPECT_EQ(map.destQuad[1].v, c.v0);
    EXPECT_EQ(map.destQuad[1].h, c.h2);
    EXPECT_EQ(map.destQuad[2].v, c.v2);
    EXPECT_EQ(map.destQuad[2].h, c.h2);
    EXPECT_EQ(map.destQuad[3].v, c.v2);
    EXPECT_EQ(map.destQuad[3].h, c.h0);
    EXPECT_EQ(map.destCentreX, int32_t((c.h0 + c.h2) * 128));
    EXPECT_EQ(map.destCentreY, int32_t((c.v0 + c.v2) * 128));
  }
}

TEST(ScatterDrawing, NothingToDrawWithoutAlphaParticlesOrScale) {
  TestHost host;
  PixWorld src(Box(40, 30));
  ScatterMap map(&host, src, 16, 0.0f, 0, 1.0f, 1.0f, 0);
  Prepare(host, map);
  map.drawAlpha = 0;
  EXPECT_FALSE(map.SetDestPoly(src.Box()));
  map.drawAlpha = 1;
  EXPECT_TRUE(map.SetDestPoly(src.Box()));
  EXPECT_EQ(map.destCentreX, 20 * 256);
  EXPECT_EQ(map.destCentreY, 15 * 256);
  map.scale = 1e-18f;
  EXPECT_FALSE(map.SetDestPoly(src.Box()));
  map.scale = 1.0f;
  map.count = 0;
  EXPECT_FALSE(map.SetDestPoly(src.Box()));
}

// ---------------------------------------------------------------------------
// The drawing pass

namespace {

// A map of a few particles at home (speed 0) over a marked source.
struct Pass {
  explicit Pass(RenderQuality q, int32_t n = 16, float scale = 1.0f) {
    host.SetQuality(q);
    Mark(src);
    map = new ScatterMap(&host, src, n, 0.0f, 0, 1.0f, scale, 0);
    Prepare(host, *map);
    map->Initialize(3, 0, 2560000, kOneDirection, 0, 0, 0.0, 9, 0, 0, 0.0, 0.0, 1.0f, 1.0f);
    Fill(dest, Pix32(0, 0, 0, 0));
  }
  ~Pass() { delete map; }
  bool Draw(int32_t opacity, bool keep = false, ZType z = kDrawInOrder) {
    return map->DrawParticles(dest, src, 1.0f, opacity, z, false, 0, 0.0f, 10000.0f, false,
                              keep);
  }
  TestHost host;
  PixWorld src{Box(20, 16)};
  PixWorld dest{Box(20, 16)};
  ScatterMap* map;
};

}  // namespace

TEST(ScatterDrawing, OpacityOfThePass) {
  {
    Pass pass(kQualityDraft);
    EXPECT_TRUE(pass.Draw(65280));
    EXPECT_EQ(pass.map->drawOpacity, 1);
    EXPECT_EQ(pass.map->drawAlpha, 255);
    // At home, opaque: the draft squares rebuild the source.
    EXPECT_EQ(pass.dest.RowAddress(3)[4], Marked(4, 3));
  }
  {
    Pass pass(kQualityDraft);
    EXPECT_TRUE(pass.Draw(32640));
    EXPECT_EQ(pass.map->drawOpacity, 128);
    EXPECT_EQ(pass.map->drawAlpha, 128);
    EXPECT_EQ(pass.dest.RowAddress(3)[4].alpha, (Marked(4, 3).alpha * 128) >> 8);
  }
  for (int32_t opacity : {254, 0, -65280}) {
    // No draw alpha: nothing at all, not even the kept source.
    Pass pass(kQualityDraft);
    EXPECT_FALSE(pass.Draw(opacity, true));
    EXPECT_EQ(pass.map->drawAlpha, opacity / 255);
    for (uint32_t v : Bytes(pass.dest)) ASSERT_EQ(v, 0u);
  }
  {
    // 255..509 would make the draw opacity 1: no particles, but the kept
    // source is already there.
    Pass pass(kQualityDraft);
    Pass bare(kQualityDraft);
    EXPECT_FALSE(pass.Draw(300, true));
    EXPECT_EQ(Bytes(pass.dest), Bytes(pass.src));
    EXPECT_FALSE(bare.Draw(509));
    for (uint32_t v : Bytes(bare.dest)) ASSERT_EQ(v, 0u);
  }
  {
    Pass pass(kQualityDraft);
    pass.map->valid = false;
    EXPECT_FALSE(pass.Draw(65280));
  }
  {
    Pass pass(kQualityFull);
    EXPECT_TRUE(pass.Draw(65280));
    // At home and on whole pixels the full-quality squares rebuild the
    // source too (the buffer's last column and row are transparent).
    EXPECT_EQ(pass.dest.RowAddress(3)[4], Marked(4, 3));
  }
}

TEST(ScatterDrawing, DrawingOrders) {
  // A 2 x 2 grid over an 8 x 8 source: homes (0, 0), (4, 0), (0, 4), (4, 4),
  // all particles drawn at (2, 2) in draft; the pixel there names the one
  // drawn last. Moving it off and drawing again names the one before.
  const auto order = [](ZType z, RandomOrder* random) {
    TestHost host;
    host.SetQuality(kQualityDraft);
    PixWorld src(Box(8, 8));
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) src.RowAddress(y)[x] = Pix32(255, uint8_t(x), uint8_t(y), 0);
    ScatterMap map(&host, src, 4, 0.0f, 0, 1.0f, 1.0f, 0);
    Prepare(host, map);
    map.order = random;
    for (int32_t i = 0; i < 4; ++i) map.particles[i].posX = map.particles[i].posY = 2 * 256;
    std::vector<int32_t> drawn;
    Pix32 buffer[25];
    for (int32_t k = 0; k < 4; ++k) {
      PixWorld dest(Box(8, 8));
      Fill(dest, Pix32(0, 0, 0, 0));
      ResampleDrawScatterList job;
      job.Initialize(0, 4, buffer, dest, src, &map, z, 65280, 1.0f);
      job.Process();
      EXPECT_TRUE(job.succeeded);
      const Pix32 p = dest.RowAddress(2)[2];
      const int32_t last = (p.green / 4) * 2 + p.red / 4;
      drawn.insert(drawn.begin(), last);
      map.particles[last].posX = 100 * 256;  // off the frame
    }
    return drawn;
  };
  EXPECT_EQ(order(kDrawInOrder, nullptr), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(order(kDrawReversed, nullptr), (std::vector<int32_t>{3, 2, 1, 0}));
  // Random: the map's seeded order; without one, array order.
  RandomOrder expected(2, 2, 77, 0, 0);
  std::vector<int32_t> shuffled;
  for (int32_t i = 0; i < 4; ++i) shuffled.push_back(expected.order[i]);
  EXPECT_EQ(order(kDrawRandomly, new RandomOrder(2, 2, 77, 0, 0)), shuffled);
  EXPECT_EQ(order(kDrawRandomly, nullptr), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(ScatterDrawing, TheRandomOrderIsTheSeeds) {
  Pass pass(kQualityDraft);
  EXPECT_TRUE(pass.Draw(65280, false, kDrawRandomly));
  ASSERT_NE(pass.map->order, nullptr);
  const RandomOrder expected(4, 4, 3, 0, 0);
  EXPECT_TRUE(std::equal(expected.order, expected.order + 16, pass.map->order->order));
}

TEST(ScatterDrawing, RefusedOrdersFallBack) {
  // The line order and the random order refused: the memory alert each,
  // and the frame is drawn all the same (all starting together, in array
  // order).
  Pass reference(kQualityDraft);
  ASSERT_TRUE(reference.map->DrawParticles(reference.dest, reference.src, 1.0f, 65280,
                                           kDrawInOrder, false, 0, 0.0f, 10000.0f, false,
                                           false));
  Pass pass(kQualityDraft);
  {
    StMemoryFaults faults(0, 2);
    EXPECT_TRUE(pass.map->DrawParticles(pass.dest, pass.src, 1.0f, 65280, kDrawRandomly, false,
                                        1, 0.0f, 10000.0f, false, false));
  }
  EXPECT_EQ(pass.host.CountAlerts(3), 2);
  EXPECT_EQ(pass.map->lineOrder, nullptr);
  EXPECT_EQ(pass.map->order, nullptr);
  EXPECT_EQ(Bytes(pass.dest), Bytes(reference.dest));
  // The buffer refused: the alert, and nothing drawn.
  Pass refused(kQualityFull);
  {
    StMemoryFaults faults(0, 1);
    EXPECT_FALSE(refused.Draw(65280));
  }
  EXPECT_EQ(refused.host.CountAlerts(3), 1);
  for (uint32_t v : Bytes(refused.dest)) ASSERT_EQ(v, 0u);
}

TEST(ScatterDrawing, ThePoolIsParkedWhileDrawing) {
  Pass pass(kQualityFull, 16, 2.0f);
  pass.host.SetWorkers(2);
  Pass inline_(kQualityFull, 16, 2.0f);
  EXPECT_TRUE(pass.Draw(65280));
  EXPECT_TRUE(inline_.Draw(65280));
  EXPECT_EQ(Bytes(pass.dest), Bytes(inline_.dest));
  EXPECT_NE(pass.host.GetBankQueue(), nullptr);
}

// ---------------------------------------------------------------------------
// Resized particles

TEST(ScatterDrawing, ResizedParticles) {
  struct Point {
    int32_t x, y;
  };
  struct Case {
    const char* name;
    int16_t width, height;  // source and destination
    float scale;
    int16_t sizeMode, drawWidth, drawHeight;
    Point pos;          // pixels
    Point inside[2];    // the source's colour
    Point outside[3];   // untouched
    Point invisible;    // 24.8: not drawn
  };
  const Case cases[] = {
      // Scale 2 keeps size mode 1: a 20 x 16 source in a 4 x 4 grid, cells
      // 6 x 5, scaled extents 10 x 8, drawn 11 x 9 into the buffer, then laid
      // over at (7, 6).
      {"into the buffer", 20, 16, 2.0f, 1, 11, 9, {7, 6}, {{12, 10}, {15, 12}},
       {{12, 5}, {12, 15}, {6, 10}}, {-256 * 11 - 1, 0}},
      // Scale 0.5 from the home: size mode 2. A 40 x 32 source in a 4 x 4
      // grid: cells 11 x 9, extents 10 x 8, cut 10 x 8 and mapped onto 5 x 4
      // at (20, 10) straight in the destination.
      {"straight in", 40, 32, 0.5f, 2, 10, 8, {20, 10}, {{22, 11}, {24, 13}},
       {{22, 9}, {26, 11}, {22, 15}}, {0, -4 * 256 - 1}},
  };
  const Pix32 colour(255, 40, 80, 120);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    PixWorld src(Box(c.width, c.height));
    Fill(src, colour);
    ScatterMap map(&host, src, 16, 0.0f, 0, 1.0f, c.scale, 0);
    Prepare(host, map);
    ASSERT_EQ(map.sizeMode, c.sizeMode);
    ASSERT_EQ(map.drawWidth, c.drawWidth);
    ASSERT_EQ(map.drawHeight, c.drawHeight);
    map.drawAlpha = 255;
    std::vector<Pix32> buffer(size_t(map.drawArea));
    PixWorld dest(Box(c.width, c.height));
    ScatterParticle& p = map.particles[5];
    p.posX = c.pos.x * 256;
    p.posY = c.pos.y * 256;
    const auto draw = [&] {
      Fill(dest, Pix32(0, 0, 0, 0));
      return map.DrawResize(&p, buffer.data(), c.drawWidth, c.drawHeight, src, dest, 0, false);
    };
    for (int16_t q : {int16_t(1), int16_t(2)}) {
      map.quality = q;
      ASSERT_TRUE(draw());
      for (const Point& i : c.inside) EXPECT_EQ(dest.RowAddress(i.y)[i.x], colour) << q;
      for (const Point& o : c.outside) EXPECT_EQ(dest.RowAddress(o.y)[o.x].alpha, 0) << q;
    }
    // Outline quality: the quadrilateral's outline, through the buffer or
    // straight in.
    map.quality = 0;
    ASSERT_TRUE(draw());
    EXPECT_EQ(dest.RowAddress(c.pos.y)[c.pos.x], Pix32::White);
    EXPECT_EQ(dest.RowAddress(c.inside[0].y)[c.inside[0].x].alpha, 0);
    // Out of sight: false, nothing drawn.
    p.posX = c.invisible.x;
    p.posY = c.invisible.y;
    EXPECT_FALSE(draw());
    for (uint32_t v : Bytes(dest)) ASSERT_EQ(v, 0u);
  }
}

// ---------------------------------------------------------------------------
// The back end

TEST(ScatterBackEnd, TheBlocksValuesInTheEnginesUnits) {
  ParticleDataBlock b;
  ScatterSettings s = ScatterSettingsFromBlock(b, 720, 480, 720);
  EXPECT_EQ(s.opacity, 65280);
  EXPECT_EQ(s.centreX, 360 * 256);
  EXPECT_EQ(s.centreY, 240 * 256);
  EXPECT_EQ(s.speedVariation, 128);
  EXPECT_EQ(s.basePeriod, 2560000 / 360);  // 2560000 / (720 x 0.5)
  EXPECT_EQ(s.acceleration, 0.0);
  EXPECT_EQ(s.gravityAngle, 0.0);
  EXPECT_EQ(s.spiralRatio, 1.0f);
  EXPECT_EQ(s.scale, 1.0f);
  // 90 degrees stored: a whole turn.
  EXPECT_NEAR(s.directionAngle, 6.28318530718, 1e-11);
  EXPECT_NEAR(s.lineAngle, 0.0f, 1e-6f);

  b.speed = 0.0f;
  b.gravity = 2000.0f;
  b.gravityAngle = 180.0f;
  b.speedVariation = 0.001f;
  b.opacity = 50.0f;
  b.spiralAspect = -4.0f;
  b.pointX = 0.25f;
  b.gravityPointY = -1.5f;
  s = ScatterSettingsFromBlock(b, 720, 480, 720);
  EXPECT_EQ(s.basePeriod, 2560000);
  EXPECT_NEAR(s.acceleration, 55.5556, 1e-4);
  EXPECT_NEAR(s.gravityAngle, 3.0 * 1.570796326795, 1e-11);
  EXPECT_EQ(s.speedVariation, 0);
  EXPECT_EQ(s.opacity, 32640);
  EXPECT_EQ(s.spiralRatio, 4.0f);
  EXPECT_EQ(s.centreX, 180 * 256);
  EXPECT_EQ(s.gravityCentreY, -720 * 256);
  b.spiralAspect = 4.0f;
  b.gravity = 0.009f;
  b.speed = 5000.0f;
  s = ScatterSettingsFromBlock(b, 720, 480, 2000000);
  EXPECT_EQ(s.spiralRatio, 0.25f);
  EXPECT_EQ(s.acceleration, 0.0);
  EXPECT_EQ(s.basePeriod, 1);  // trunc(2560000 / 1e7) = 0 becomes 1
}

TEST(ScatterBackEnd, TheGridFromTheBias) {
  TestHost host;
  PixWorld src(Box(720, 480));
  struct Case {
    int32_t count;
    float bias;
    int32_t columns, rows;
  };
  const Case cases[] = {
      {40000, 500.0f, 257, 155},   {40000, 10000.0f, 32643, 1}, {40000, -10000.0f, 1, 40000},
      {40000, 0.5f, 200, 200},     {40000, -1.0f, 200, 200},    {1, 500.0f, 1, 1},
      {1, -10000.0f, 1, 1},        {2, 10000.0f, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bias);
    SCOPED_TRACE(c.count);
    ParticleDataBlock b;
    b.count = c.count;
    b.gridBias = c.bias;
    const ScatterSettings s = ScatterSettingsFromBlock(b, 720, 480, 720);
    const ScatterMap map(&host, src, c.count, float(s.ratio), 1, 1.0f, 1.0f, 0);
    EXPECT_EQ(map.columns, c.columns);
    EXPECT_EQ(map.rows, c.rows);
  }
}

TEST(ScatterBackEnd, ProgressZeroLaysTheSourceOver) {
  TestHost host;
  PixWorld src(Box(64, 48));
  Picture(src);
  PixWorld dest(Box(64, 48));
  PixWorld expected(Box(64, 48));
  ParticleDataBlock b;
  b.progress = 0.0f;
  b.count = 45000000;  // far too many to build: no particle is
  for (float opacity : {100.0f, 40.0f}) {
    Fill(dest, Pix32(0, 0, 0, 0));
    Fill(expected, Pix32(0, 0, 0, 0));
    b.opacity = opacity;
    DoScatter(&host, src, dest, &b, false, 0);
    // With 2.55 a double, 100 % lays it over at 254, 40 % at 102.
    src.Composite(expected, nullptr, src.Box(), expected.Box(), opacity == 100.0f ? 254 : 102,
                  nullptr);
    EXPECT_EQ(Bytes(dest), Bytes(expected));
  }
  EXPECT_TRUE(host.GetAlerts().empty());
  // The same count with progress: the memory alert, nothing drawn.
  b.progress = 10.0f;
  Fill(dest, Pix32(0, 0, 0, 0));
  DoScatter(&host, src, dest, &b, false, 0);
  EXPECT_EQ(host.CountAlerts(3), 1);
  for (uint32_t v : Bytes(dest)) ASSERT_EQ(v, 0u);
}

TEST(ScatterBackEnd, ASourceWithoutWidthDrawsNothing) {
  TestHost host;
  PixWorld empty;
  PixWorld dest(Box(16, 16));
  Fill(dest, kSentinel);
  ParticleDataBlock b;
  b.progress = 0.0f;
  DoScatter(&host, empty, dest, &b, false, 0);
  b.progress = 500.0f;
  DoScatter(&host, empty, dest, &b, false, 0);
  DoScatter(&host, empty, dest, nullptr, false, 0);
  for (uint32_t v : Bytes(dest)) ASSERT_EQ(v, kSentinel.Value());
}

TEST(ScatterBackEnd, KeptSourceShowsBehind) {
  // All particles fly right at full speed far out of the frame.
  TestHost host;
  host.SetQuality(kQualityDraft);
  PixWorld src(Box(64, 48));
  Picture(src);
  PixWorld dest(Box(64, 48));
  ParticleDataBlock b;
  b.count = 100;
  b.direction = kOneDirection;
  b.directionAngle = 90.0f;  // 0 degrees: to the right
  b.speed = 5000.0f;
  b.speedVariation = 0.0f;
  b.progress = 30000.0f;
  for (bool keep : {false, true}) {
    b.keepSource = keep;
    Fill(dest, Pix32(0, 0, 0, 0));
    DoScatter(&host, src, dest, &b, false, 0);
    if (keep) {
      EXPECT_EQ(Bytes(dest), Bytes(src));
    } else {
      for (uint32_t v : Bytes(dest)) ASSERT_EQ(v, 0u);
    }
  }
  // Less progress: the particles moved a few pixels right over the kept
  // picture.
  b.progress = 100.0f;
  Fill(dest, Pix32(0, 0, 0, 0));
  DoScatter(&host, src, dest, &b, false, 0);
  EXPECT_NE(Bytes(dest), Bytes(src));
}

namespace {

// A small soft shape: coverage falling off from the middle.
void SoftShape(const PixWorld& shape) {
  for (int32_t y = 0; y < shape.Height(); ++y)
    for (int32_t x = 0; x < shape.Width(); ++x)
      shape.RowAddress(y)[x] =
          Pix32(uint8_t(std::min(255, 60 * (std::abs(x - 2) + std::abs(y - 2)))), 0, 0, 0);
}

// 400 particles on a 96 x 64 frame, seeded, with random gravity.
ParticleDataBlock SmallBlock(float scale, const PixWorld* shape, int32_t shapeLoaded) {
  ParticleDataBlock b;
  b.count = 400;
  b.progress = 1200.0f;
  b.seed = 11;
  b.scale = scale;
  b.opacity = 80.0f;
  b.shape = shape;
  b.shapeLoaded = shapeLoaded;
  b.gravity = 300.0f;
  b.gravityDirection = kRandomDirection;
  return b;
}

std::vector<uint32_t> Render(RenderQuality quality, float scale, const PixWorld* shape,
                             int32_t workers = 0, int32_t shapeLoaded = 1) {
  TestHost host;
  host.SetQuality(quality);
  if (workers > 0) host.SetWorkers(workers);
  PixWorld src(Box(96, 64));
  Picture(src);
  PixWorld dest(Box(96, 64));
  Fill(dest, Pix32(0, 0, 0, 0));
  const ParticleDataBlock b = SmallBlock(scale, shape, shapeLoaded);
  DoScatter(&host, src, dest, &b, workers > 0, 0);
  EXPECT_TRUE(host.GetAlerts().empty());
  return Bytes(dest);
}

}  // namespace

TEST(ScatterBackEnd, FramesAreSeeded) {
  PixWorld shape(Box(5, 5));
  SoftShape(shape);
  for (RenderQuality q : {kQualityDraft, kQualityFull})
    for (float scale : {1.0f, 0.5f})
      for (const PixWorld* s : {static_cast<const PixWorld*>(nullptr), static_cast<const PixWorld*>(&shape)}) {
        SCOPED_TRACE(testing::Message() << q << " " << scale << " " << (s != nullptr));
        const std::vector<uint32_t> first = Render(q, scale, s);
        size_t drawn = 0;
        for (uint32_t v : first) drawn += v != 0;
        EXPECT_GT(drawn, first.size() / 8);
        EXPECT_EQ(Render(q, scale, s), first);
        std::vector<uint32_t> other;
        std::thread([&] { other = Render(q, scale, s); }).join();
        EXPECT_EQ(other, first);
        // A host with a pool draws the same (the engine never uses it).
        EXPECT_EQ(Render(q, scale, s, 2), first);
      }
}

TEST(ScatterBackEnd, AShapeNotLoadedDrawsSquares) {
  PixWorld shape(Box(5, 5));
  SoftShape(shape);
  for (RenderQuality q : {kQualityDraft, kQualityFull}) {
    const std::vector<uint32_t> squares = Render(q, 1.0f, nullptr);
    EXPECT_EQ(Render(q, 1.0f, &shape, 0, 0), squares);
    EXPECT_NE(Render(q, 1.0f, &shape, 0, 1), squares);
    const PixWorld empty;
    EXPECT_EQ(Render(q, 1.0f, &empty, 0, 1), squares);
  }
}

TEST(ScatterBackEnd, RefusedAllocationsPostTheAlert) {
  PixWorld shape(Box(5, 5));
  SoftShape(shape);
  for (RenderQuality q : {kQualityDraft, kQualityFull})
    for (float scale : {1.0f, 2.0f}) {
      SCOPED_TRACE(testing::Message() << q << " " << scale);
      const std::vector<uint32_t> reference = Render(q, scale, &shape);
      int32_t refused = 0;
      for (int32_t skip = 0;; ++skip) {
        TestHost host;
        host.SetQuality(q);
        host.SetWorkers(1);
        PixWorld src(Box(96, 64));
        Picture(src);
        PixWorld dest(Box(96, 64));
        Fill(dest, Pix32(0, 0, 0, 0));
        const ParticleDataBlock b = SmallBlock(scale, &shape, 1);
        bool thrown = false;
        int32_t pending;
        {
          StMemoryFaults faults(skip, 1);
          try {
            DoScatter(&host, src, dest, &b, true, 0);
          } catch (const std::bad_alloc&) {
            thrown = true;
          }
          pending = UMemoryFaults::Pending();
        }
        // The pool is offered again whatever happened.
        EXPECT_NE(host.GetBankQueue(), nullptr) << skip;
        if (pending > 0) {
          // Every allocation passed: the reference frame.
          EXPECT_EQ(Bytes(dest), reference);
          break;
        }
        if (thrown || host.CountAlerts(3) > 0) ++refused;
        // A refusal is thrown (the shape's map), or reported; an unreported
        // one changed nothing.
        if (!thrown && host.CountAlerts(3) == 0) {
          EXPECT_EQ(Bytes(dest), reference) << skip;
        }
        ASSERT_LT(skip, 100);
      }
      // The particles, the shape's map and its spread, the order, the buffer.
      EXPECT_GE(refused, 5);
    }
}

TEST(ScatterBackEnd, HostileBlocksEndCleanly) {
  // Seeded blocks of extreme, infinite and NaN values on a small frame, in
  // every quality: each frame ends, without a crash or a hang; refusals
  // post the memory alert.
  const float floats[] = {0.0f,   1.0f,     -1.0f,     0.5f,      3000.0f,   -35999.0f,
                          1e30f,  -1e30f,   1e-30f,    NAN,       INFINITY,  -INFINITY,
                          0.001f, 10001.0f, -10001.0f, 100.0f,    2.0f,      1e-17f};
  const int32_t counts[] = {0, 1, 2, -7, 400, INT32_MAX, INT32_MIN, 3};
  const int32_t ints[] = {0, 1, 2, 3, 4, 5, 6, 255, 256 + 4, -1, 70000, INT32_MIN, INT32_MAX};
  uint32_t state = 99;
  const auto pick = [&state](int32_t n) {
    state = state * 1103515245u + 12345u;
    return int32_t((state >> 8) % uint32_t(n));
  };
  const auto f = [&] { return floats[pick(int32_t(sizeof floats / sizeof floats[0]))]; };
  const auto i = [&] { return ints[pick(int32_t(sizeof ints / sizeof ints[0]))]; };
  PixWorld src(Box(48, 32));
  Picture(src);
  PixWorld dest(Box(48, 32));
  PixWorld shape(Box(5, 5));
  SoftShape(shape);
  for (int32_t n = 0; n < 400; ++n) {
    TestHost host;
    host.SetQuality(RenderQuality(pick(3)));
    ParticleDataBlock b;
    b.count = counts[pick(8)];
    b.gridBias = f();
    b.progress = f();
    b.speed = f();
    b.speedVariation = f();
    b.gravity = f();
    b.direction = i();
    b.pointX = f();
    b.pointY = f();
    b.directionAngle = f();
    b.spiralScale = f();
    b.spiralAspect = f();
    b.gravityDirection = i();
    b.gravityPointX = f();
    b.gravityPointY = f();
    b.gravityAngle = f();
    b.vanishPastPoint = pick(2) != 0;
    b.sampleAtPosition = pick(2) != 0;
    b.bounce = pick(2) != 0;
    b.keepSource = pick(2) != 0;
    b.shapeLoaded = pick(2);
    b.shape = &shape;
    b.shapeMode = pick(4);
    b.sculptLength = f();
    b.seed = i();
    b.overlap = i();
    // Density and scale stay where the grid keeps to a small frame's size
    // (larger ones ask for what a user would have to wait for).
    const float sizes[] = {1.0f, 0.5f, 2.0f, 0.0f, -1.0f, NAN, 1e-30f, 4.0f};
    b.density = sizes[pick(8)];
    b.scale = sizes[pick(8)];
    b.opacity = f();
    b.orientation = i();
    b.orientationAngle = f();
    b.delaySpan = f();
    b.drawOrder = i();
    Fill(dest, Pix32(0, 0, 0, 0));
    SCOPED_TRACE(n);
    const ScatterMode mode = ScatterMode(pick(2) == 0 ? 0 : 3);
    try {
      DoScatter(&host, src, dest, &b, false, mode);
    } catch (const std::bad_alloc&) {
      // The shape's map of an impossible size.
    }
    for (int16_t alert : host.GetAlerts()) EXPECT_EQ(alert, 3);
    if (b.progress != 0.0f && mode != 0) {
      // Only flat particles are drawn.
      for (uint32_t v : Bytes(dest)) ASSERT_EQ(v, 0u);
    }
    if (b.count == INT32_MAX && b.progress != 0.0f && mode == 0 &&
        (b.density >= 0.5f || std::isnan(b.density))) {
      // Far too many particles: refused, with the alert.
      EXPECT_GE(host.CountAlerts(3), 1);
    }
  }
}
