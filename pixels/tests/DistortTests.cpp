#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "BankQueue.h"
#include "Distort.h"
#include "KeyFrame.h"
#include "Lights.h"
#include "Matrix4.h"
#include "PixWorld.h"
#include "ShapeTestSupport.h"
#include "TestHost.h"
#include "UMemoryFaults.h"
#include "Vector2.h"

namespace {

Pix32 Get(const PixWorld& w, int32_t row, int32_t col) { return w.RowAddress(row)[col]; }

void FillAll(const PixWorld& w, Pix32 c) { w.Fill(w.Box(), c); }

// A noisy picture with every channel varying, from a small integer hash.
void PaintNoise(const PixWorld& w, bool opaque) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) {
      uint32_t k = uint32_t(y) * 7919u + uint32_t(x) * 104729u + 12345u;
      k ^= k >> 13;
      k *= 0x5bd1e995u;
      k ^= k >> 15;
      w.RowAddress(y)[x] = Pix32::FromValue(opaque ? (k | 0xFF000000u) : k);
    }
}

// A smooth picture: each channel a ramp, so a sample off by a pixel shows.
Pix32 Smooth(int32_t y, int32_t x, int32_t height, int32_t width) {
  return Pix32(uint8_t(128 + (y * 127) / height), uint8_t((x * 255) / width),
               uint8_t((y * 255) / height), uint8_t(((x + y) * 255) / (width + height)));
}

void PaintSmooth(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x)
      w.RowAddress(y)[x] = Smooth(y, x, w.Height(), w.Width());
}

bool SameBytes(const PixWorld& a, const PixWorld& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.RowAddress(y), b.RowAddress(y), size_t(a.Width()) * 4) != 0) return false;
  return true;
}

void QuadOf(Vector2* q, float top, float left, float bottom, float right) {
  q[0] = Vector2(top, left);
  q[1] = Vector2(top, right);
  q[2] = Vector2(bottom, right);
  q[3] = Vector2(bottom, left);
}

// The source rectangle turned by `degrees` about its centre, scaled and
// centred on (cv, ch).
void Turned(Vector2* q, float height, float width, float degrees, float scale, float cv,
            float ch) {
  const double a = degrees * 3.14159265358979 / 180.0;
  const double corners[4][2] = {{0, 0}, {0, width}, {height, width}, {height, 0}};
  for (int i = 0; i < 4; ++i) {
    double v = (corners[i][0] - height / 2.0) * scale;
    double h = (corners[i][1] - width / 2.0) * scale;
    q[i] = Vector2(float(cv + v * std::cos(a) + h * std::sin(a)),
                   float(ch - v * std::sin(a) + h * std::cos(a)));
  }
}

void Distort(TestHost& host, const PixWorld& src, const PixWorld& dst, const Vector2* sq,
             const Vector2* dq, int16_t alphaSource, int16_t quality = 2,
             uint16_t opacity = 255) {
  dst.DistortFrame(&host, src, sq, dq, opacity, alphaSource, 0, 0, Pix32::Black, nullptr,
                   nullptr, quality);
}

// A height x width destination filled with one colour and drawn into
// through the quadrilaterals on `host` (with its pool, if any).
std::unique_ptr<PixWorld> DrawnOn(TestHost& host, const PixWorld& src, int16_t height, int16_t width,
                                  const Vector2* sq, const Vector2* dq, int16_t quality = 2, uint16_t opacity = 255) {
  std::unique_ptr<PixWorld> dst(new PixWorld(ShortRect{0, 0, height, width}));
  FillAll(*dst, Pix32(128, 10, 20, 30));
  Distort(host, src, *dst, sq, dq, 1, quality, opacity);
  return dst;
}

// ---------------------------------------------------------------------------
// A slow reference of the distorter in double precision: the strip of each
// row from the quadrilateral's edges, the coverage rule per column, the
// bounding box of the four source points of each column's footprint, and
// an exact area average of the source under it.

struct DPoint {
  double v, h;
};

DPoint Lerp(DPoint a, DPoint b, double t) { return {a.v + (b.v - a.v) * t, a.h + (b.h - a.h) * t}; }

struct RefEdge {
  double x;
  DPoint src;
};

// Where the quadrilateral's outline crosses the line v = y: leftmost and
// rightmost crossing with the source points under them.
bool Crossings(const Vector2* dq, const Vector2* sq, double y, RefEdge& l, RefEdge& r) {
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const Vector2& a = dq[i];
    const Vector2& b = dq[(i + 1) % 4];
    double lo = std::min(a.v, b.v), hi = std::max(a.v, b.v);
    if (y < lo || y > hi || a.v == b.v) continue;
    double t = (y - a.v) / (double(b.v) - a.v);
    RefEdge e{a.h + (double(b.h) - a.h) * t,
              Lerp({sq[i].v, sq[i].h}, {sq[(i + 1) % 4].v, sq[(i + 1) % 4].h}, t)};
    if (!any || e.x < l.x) l = e;
    if (!any || e.x > r.x) r = e;
    any = true;
  }
  return any;
}

struct RefStrip {
  double height, lt, lb, rt, rb;
  DPoint slt, slb, srt, srb;
  double Lmin, Lmax, dL, Rmin, Rmax, dR;
};

// The exact share of column x (up to E) between the two edges: the strip's
// height less what lies left of the left edge and right of the right edge,
// each edge straight across the strip. Also where the column's share of the
// strip starts and ends.
double RefCoverage(const RefStrip& s, double E, int32_t x, double& xl, double& xr) {
  xl = std::max(double(x), s.Lmin);
  xr = std::min(x + 1.0, E);
  const double a = x, b = xr;
  if (b <= a) return 0;
  // The covered height falls or rises linearly between the points where
  // an edge starts or ends, so the midpoint rule over the pieces between
  // those points is exact.
  const double H = s.height;
  auto covered = [&](double t) {
    double l = s.dL > 0 ? std::min(std::max((t - s.Lmin) / s.dL, 0.0), 1.0) : (t >= s.Lmin ? 1 : 0);
    double r = s.dR > 0 ? std::min(std::max((s.Rmax - t) / s.dR, 0.0), 1.0) : (t <= s.Rmax ? 1 : 0);
    return H * std::max(l + r - 1.0, 0.0);
  };
  std::vector<double> cuts = {a, b};
  for (double k : {s.Lmin, s.Lmax, s.Rmin, s.Rmax})
    if (k > a && k < b) cuts.push_back(k);
  std::sort(cuts.begin(), cuts.end());
  double area = 0;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    // Inside a piece l + r - 1 is linear but its clamp at 0 may bend it once.
    const int n = 64;
    for (int j = 0; j < n; ++j) {
      const double t0 = cuts[i] + (cuts[i + 1] - cuts[i]) * j / n;
      const double t1 = cuts[i] + (cuts[i + 1] - cuts[i]) * (j + 1) / n;
      area += covered((t0 + t1) / 2) * (t1 - t0);
    }
  }
  return area;
}

DPoint RefOnLine(const RefStrip& s, double X, bool top) {
  const double l = top ? s.lt : s.lb, r = top ? s.rt : s.rb;
  const DPoint sl = top ? s.slt : s.slb, sr = top ? s.srt : s.srb;
  if (X < l) return Lerp(s.slt, s.slb, (X - s.lt) / (s.lb - s.lt));
  if (X > r) return Lerp(s.srt, s.srb, (X - s.rt) / (s.rb - s.rt));
  return r == l ? sl : Lerp(sl, sr, (X - l) / (r - l));
}

void RefWiden(int32_t& start, int32_t& length, int32_t size) {
  if (length < 65536) {
    int32_t pad = (65536 - length) >> 1;
    if (start >= pad) start -= pad, length += pad;
    if (int64_t(start) + length + pad < size) length += pad;
  }
}

// Average over the box (16.16) as the sampler weighs it: the box's ends
// taken to whole 1/256 pixels, each source pixel weighed by its overlap with
// that, the sums divided by the box's own area with the sampler's 256/255.
Pix32 RefArea(const PixWorld& src, int32_t h, int32_t width, int32_t v, int32_t height) {
  const double h0 = (h >> 8) / 256.0, h1 = ((h + width) >> 8) / 256.0;
  const double v0 = (v >> 8) / 256.0, v1 = ((v + height) >> 8) / 256.0;
  double sum[4] = {0, 0, 0, 0};
  for (int32_t y = int32_t(v0); y < int32_t(std::ceil(v1)); ++y)
    for (int32_t x = int32_t(h0); x < int32_t(std::ceil(h1)); ++x) {
      double wy = std::min(v1, y + 1.0) - std::max(v0, double(y));
      double wx = std::min(h1, x + 1.0) - std::max(h0, double(x));
      if (wy <= 0 || wx <= 0) continue;
      Pix32 p = Get(src, y, x);
      sum[0] += p.blue * wx * wy;
      sum[1] += p.green * wx * wy;
      sum[2] += p.red * wx * wy;
      sum[3] += p.alpha * wx * wy;
    }
  const double area = (double(width) / 65536.0) * (double(height) / 65536.0);
  uint8_t c[4];
  for (int i = 0; i < 4; ++i) c[i] = uint8_t(std::min(255.0, std::floor(sum[i] / area * 256 / 255)));
  Pix32 p;
  p.blue = c[0], p.green = c[1], p.red = c[2], p.alpha = c[3];
  return p;
}

// The reference draw at opacity 255 with no matte: the samples as they are
// (alphaSource 3), or the coverage alone (alphaSource 0, alpha only). A row
// with a corner of the quadrilateral inside it is taken in strips between
// its corners: a column's coverage is the sum of theirs, its footprint the
// box around the footprints of the strips that cover it.
void ReferenceDistort(const PixWorld& src, const PixWorld& dst, const Vector2* sq,
                      const Vector2* dq, int16_t alphaSource) {
  double top = dq[0].v, bottom = dq[0].v;
  for (int i = 1; i < 4; ++i) top = std::min(top, double(dq[i].v)), bottom = std::max(bottom, double(dq[i].v));
  const int32_t W = src.Width(), Hs = src.Height();
  for (int32_t row = 0; row < dst.Height(); ++row) {
    const double y0 = std::max(double(row), top), y1 = std::min(row + 1.0, bottom);
    if (y1 <= y0) continue;
    std::vector<double> cuts = {y0, y1};
    for (int i = 0; i < 4; ++i)
      if (dq[i].v > y0 && dq[i].v < y1) cuts.push_back(dq[i].v);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<RefStrip> strips;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
      RefEdge l0, r0, l1, r1;
      if (!Crossings(dq, sq, cuts[k], l0, r0) || !Crossings(dq, sq, cuts[k + 1], l1, r1)) continue;
      RefStrip s{cuts[k + 1] - cuts[k], l0.x, l1.x, r0.x, r1.x, l0.src, l1.src, r0.src, r1.src, 0, 0, 0, 0, 0, 0};
      s.Lmin = std::min(s.lt, s.lb), s.Lmax = std::max(s.lt, s.lb), s.dL = s.Lmax - s.Lmin;
      s.Rmin = std::min(s.rt, s.rb), s.Rmax = std::max(s.rt, s.rb), s.dR = s.Rmax - s.Rmin;
      if (s.Lmin < s.Rmax) strips.push_back(s);
    }
    for (int32_t x = 0; x < dst.Width(); ++x) {
      double cov = 0;
      double hmin = 1e300, hmax = -1e300, vmin = 1e300, vmax = -1e300;
      for (const RefStrip& s : strips) {
        const double E = std::min(s.Rmax, double(dst.Width()));
        double xl, xr;
        const double share = RefCoverage(s, E, x, xl, xr);
        if (share <= 0) continue;
        cov += share;
        DPoint pts[4] = {RefOnLine(s, xl, true), RefOnLine(s, xl, false), RefOnLine(s, xr, true),
                         RefOnLine(s, xr, false)};
        for (DPoint p : pts) {
          double h = std::min(std::max(p.h, 0.0), double(W));
          double v = std::min(std::max(p.v, 0.0), double(Hs));
          hmin = std::min(hmin, h), hmax = std::max(hmax, h);
          vmin = std::min(vmin, v), vmax = std::max(vmax, v);
        }
      }
      const int32_t c = int32_t(255 * cov);
      if (c <= 0) continue;
      int32_t h = int32_t(std::lround(hmin * 65536)), w = int32_t(std::lround((hmax - hmin) * 65536));
      int32_t v = int32_t(std::lround(vmin * 65536)), ht = int32_t(std::lround((vmax - vmin) * 65536));
      RefWiden(h, w, W << 16);
      RefWiden(v, ht, Hs << 16);
      Pix32 p = Pix32::Black;
      if (w && ht) p = RefArea(src, h, w, v, ht);
      if (alphaSource == 3)
        dst.RowAddress(row)[x] = p;
      else
        dst.RowAddress(row)[x].alpha = uint8_t(c == 255 ? 255 : (255 * c) >> 8);
    }
  }
}

int32_t MaxChannelDifference(const PixWorld& a, const PixWorld& b, int32_t* where = nullptr) {
  int32_t worst = 0;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) {
      Pix32 p = Get(a, y, x), q = Get(b, y, x);
      int32_t d = std::max({std::abs(p.blue - q.blue), std::abs(p.green - q.green),
                            std::abs(p.red - q.red), std::abs(p.alpha - q.alpha)});
      if (d > worst) {
        worst = d;
        if (where) where[0] = y, where[1] = x;
      }
    }
  return worst;
}

}  // namespace

// ---------------------------------------------------------------------------

TEST(CompositePixels, Cases) {
  struct Case {
    Pix32 d, s, expected;
  } cases[] = {
      // Source alpha 0 leaves the destination.
      {Pix32(77, 1, 2, 3), Pix32(0, 200, 200, 200), Pix32(77, 1, 2, 3)},
      // Opaque source, or transparent destination: the source whole.
      {Pix32(77, 1, 2, 3), Pix32(255, 9, 8, 7), Pix32(255, 9, 8, 7)},
      {Pix32(0, 1, 2, 3), Pix32(10, 9, 8, 7), Pix32(10, 9, 8, 7)},
      // Opaque destination: each colour moves by sa / 256, alpha stays 255.
      {Pix32(255, 0, 0, 255), Pix32(128, 255, 0, 0), Pix32(255, 127, 0, 127)},
      {Pix32(255, 200, 100, 50), Pix32(64, 0, 0, 0), Pix32(255, 150, 75, 37)},
      // Both partial: k = (255 - 128) x 128 >> 8 = 63, alpha 191.
      {Pix32(128, 0, 0, 200), Pix32(128, 255, 0, 0),
       Pix32(191, uint8_t(128 * 255 / 191), 0, uint8_t(63 * 200 / 191))},
  };
  for (const Case& c : cases) {
    Pix32 d = c.d;
    CompositePixels(d, c.s);
    EXPECT_EQ(d.Value(), c.expected.Value()) << std::hex << c.d.Value() << " " << c.s.Value();
  }
}

TEST(PixelArea, SegmentsAndAverages) {
  PixWorld w(ShortRect{0, 0, 3, 4});
  const uint8_t values[3][4] = {{100, 255, 0, 40}, {10, 20, 30, 40}, {255, 255, 255, 255}};
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      uint8_t c = values[y][x];
      w.RowAddress(y)[x] = Pix32(c, c, c, c);
    }
  PixLine line = w.Line(0);
  // Segments: partial first column, whole middles, partial last column.
  Pix128 s = PixelArea::PixelSegment(w.RowAddress(0), 0x8000, 0x20000);  // [0.5, 2.5)
  EXPECT_EQ(s.blue, 100u * 128 + 255u * 256 + 0u * 128);
  s = PixelArea::PixelSegment(w.RowAddress(0), 0x14000, 0x8000);  // [1.25, 1.75)
  EXPECT_EQ(s.red, 255u * 128);
  struct Case {
    int32_t h, width, v, height;
    uint8_t expected;
  } cases[] = {
      {0, 0x10000, 0, 0x10000, 100},         // one whole pixel of 100
      {0x10000, 0x10000, 0, 0x10000, 255},   // of 255: the 255/256 divisor is clamped
      {0, 0x40000, 2 << 16, 0x10000, 255},   // a whole row of 255
      {0, 0x20000, 0, 0x20000, 96},          // (100 + 255 + 10 + 20) / 4 x 256 / 255
      {0x8000, 0x10000, 0x8000, 0x10000, 96},  // the same four, a quarter of each
  };
  for (const Case& c : cases) {
    Pix32 p = PixelArea::GetPixelArea(line, c.h, c.width, c.v, c.height);
    EXPECT_EQ(p.red, c.expected) << c.h << " " << c.v;
    EXPECT_EQ(p.alpha, c.expected);
  }
}

TEST(PixelArea, HugeFootprintAveragesWithoutOverflow) {
  // 720 x 480 pixels of 200 under one footprint: the sums exceed 32 bits.
  PixWorld w(ShortRect{0, 0, 480, 720});
  FillAll(w, Pix32(200, 200, 200, 200));
  Pix32 p = PixelArea::GetPixelArea(w.Line(0), 0, 720 << 16, 0, 480 << 16);
  EXPECT_EQ(p.Value(), Pix32(200, 200, 200, 200).Value());
}

// The first strip ends on the first whole row: a top at 10.25 gives a strip
// 0.75 high in row 10 (coverage 191, so an opaque sample gets alpha
// 255 x 191 >> 8), a top at 10.0 a full row; a polygon shorter than one
// pixel is one strip of exactly its height.
TEST(PolygonDistorter, FirstStripStartsAtTheTop) {
  TestHost host;
  PixWorld src(ShortRect{0, 0, 4, 4});
  FillAll(src, Pix32::White);
  struct Case {
    float top, bottom;
    uint8_t row9, row10, row11;
  } cases[] = {{10.25f, 14, 0, 190, 255},
               {10.0f, 14, 0, 255, 255},
               {9.5f, 14, 126, 255, 255},
               {10.25f, 10.5f, 0, 62, 0}};  // coverage 63
  for (const Case& c : cases) {
    PixWorld dst(ShortRect{0, 0, 20, 20});
    FillAll(dst, Pix32::Transparent);
    Vector2 sq[4], dq[4];
    QuadOf(sq, 0, 0, 4, 4);
    QuadOf(dq, c.top, 2, c.bottom, 6);
    Distort(host, src, dst, sq, dq, 1);
    EXPECT_EQ(Get(dst, 9, 3).alpha, c.row9) << c.top;
    EXPECT_EQ(Get(dst, 10, 3).alpha, c.row10) << c.top;
    EXPECT_EQ(Get(dst, 11, 3).alpha, c.row11) << c.top;
    EXPECT_EQ(Get(dst, 11, 1).alpha, 0) << c.top;  // left of the quad
    EXPECT_EQ(Get(dst, 11, 6).alpha, 0) << c.top;  // right of it
  }
}

// A whole frame drawn onto itself reproduces the source exactly where the
// compositing leaves it so.
TEST(PolygonDistorter, IdentityReproducesTheFrame) {
  TestHost host;
  struct Case {
    int16_t alphaSource;
    bool opaqueSource;
    Pix32 background;
  } cases[] = {
      {3, false, Pix32(255, 9, 9, 9)},  // the sample replaces the pixel
      {1, true, Pix32(255, 9, 9, 9)},   // an opaque source covers
      {1, false, Pix32::Transparent},   // a transparent destination takes it
  };
  PixWorld src(ShortRect{0, 0, 480, 720});
  PixWorld dst(ShortRect{0, 0, 480, 720});
  Vector2 q[4];
  QuadOf(q, 0, 0, 480, 720);
  PixWorld expected(ShortRect{0, 0, 480, 720});
  for (const Case& c : cases) {
    PaintNoise(src, c.opaqueSource);
    // A sample of alpha 0 is laid over nothing: only alphaSource 3 writes it.
    for (int32_t y = 0; y < 480; ++y)
      for (int32_t x = 0; x < 720; ++x) {
        const Pix32 p = Get(src, y, x);
        expected.RowAddress(y)[x] = p.alpha == 0 && c.alphaSource != 3 ? c.background : p;
      }
    FillAll(dst, c.background);
    Distort(host, src, dst, q, q, c.alphaSource);
    EXPECT_TRUE(SameBytes(expected, dst)) << c.alphaSource << " " << c.opaqueSource;
  }
  // Draft strips take the nearest pixel: the same copy.
  PaintNoise(src, true);
  FillAll(dst, Pix32::Transparent);
  Distort(host, src, dst, q, q, 1, 1);
  EXPECT_TRUE(SameBytes(src, dst));
}

// Turned and scaled quadrilaterals against the slow reference: the samples
// themselves (alphaSource 3) and the coverage of each pixel (written as
// alpha alone).
TEST(PolygonDistorter, MatchesTheReference) {
  TestHost host;
  PixWorld src(ShortRect{0, 0, 64, 96});
  PaintSmooth(src);
  struct Case {
    float degrees, scale;
  } cases[] = {{30, 1.0f}, {30, 0.6f}, {-20, 0.25f}, {75, 1.7f}, {0, 0.5f}, {0, 1.3f}, {90, 1.0f}};
  for (const Case& c : cases) {
    for (int16_t alphaSource : {3, 0}) {
      PixWorld dst(ShortRect{0, 0, 110, 140});
      PixWorld ref(ShortRect{0, 0, 110, 140});
      FillAll(dst, Pix32::Transparent);
      FillAll(ref, Pix32::Transparent);
      Vector2 sq[4], dq[4];
      QuadOf(sq, 0, 0, 64, 96);
      Turned(dq, 64, 96, c.degrees, c.scale, 55.3f, 70.6f);
      dst.DistortFrame(&host, src, sq, dq, 255, alphaSource, alphaSource == 0, 0, Pix32::Black,
                       nullptr, nullptr, 2);
      ReferenceDistort(src, ref, sq, dq, alphaSource);
      int32_t where[2] = {0, 0};
      const int32_t worst = MaxChannelDifference(dst, ref, where);
      EXPECT_LE(worst, 1) << c.degrees << " deg x" << c.scale << " alphaSource " << alphaSource
                          << " at row " << where[0] << " col " << where[1] << std::hex << " "
                          << Get(dst, where[0], where[1]).Value() << " vs "
                          << Get(ref, where[0], where[1]).Value();
      EXPECT_NE(Get(dst, 55, 70).alpha, 0);  // something was drawn
    }
  }
}

// The share of pixel (row, column) inside the convex polygon: the polygon
// clipped to the pixel's square, in double precision.
double ExactCoverage(const Vector2* polygon, int32_t count, int32_t row, int32_t column) {
  std::vector<DPoint> p;
  for (int32_t i = 0; i < count; ++i) p.push_back({polygon[i].v, polygon[i].h});
  // Clip against v >= row, v <= row + 1, h >= column, h <= column + 1.
  auto clip = [&p](auto inside, auto cross) {
    std::vector<DPoint> out;
    for (size_t i = 0; i < p.size(); ++i) {
      const DPoint a = p[i], b = p[(i + 1) % p.size()];
      if (inside(a)) out.push_back(a);
      if (inside(a) != inside(b)) out.push_back(cross(a, b));
    }
    p = out;
  };
  auto atV = [](double v) {
    return [v](DPoint a, DPoint b) { return Lerp(a, b, (v - a.v) / (b.v - a.v)); };
  };
  auto atH = [](double h) {
    return [h](DPoint a, DPoint b) { return Lerp(a, b, (h - a.h) / (b.h - a.h)); };
  };
  clip([row](DPoint a) { return a.v >= row; }, atV(row));
  clip([row](DPoint a) { return a.v <= row + 1.0; }, atV(row + 1.0));
  clip([column](DPoint a) { return a.h >= column; }, atH(column));
  clip([column](DPoint a) { return a.h <= column + 1.0; }, atH(column + 1.0));
  double area = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const DPoint a = p[i], b = p[(i + 1) % p.size()];
    area += a.h * b.v - b.h * a.v;
  }
  return std::fabs(area) / 2;
}

using TestPixels::RowsChecksum;

// A face turned slightly, its corners (row, column) (100.5, 100.25), (99,
// 140), (128, 141) and (127.5, 101): rows 100 and 127 hold a corner each.
// A 720 x 480 opaque picture drawn through it at full quality gives every
// pixel, the corner rows' included, the alpha of its exact coverage c
// (255 x c truncated, then 255 x that >> 8 below 255) within 1; painted as
// coverage, the alpha is 255 x c truncated within 1. Row 127's columns 101
// to 106 lie about half inside (129 to 145 of 255), row 100's columns 100 to
// 106 from 97 to 187 of 255.
const Vector2 kNotchedQuad[4] = {{100.5f, 100.25f}, {99.0f, 140.0f}, {128.0f, 141.0f}, {127.5f, 101.0f}};

TEST(PolygonDistorter, RowsHoldingACornerFollowTheOutline) {
  PixWorld src(ShortRect{0, 0, 480, 720});
  PaintNoise(src, true);
  Vector2 sq[4];
  QuadOf(sq, 0, 0, 480, 720);
  for (int32_t workers : {0, 2}) {
    TestHost host;
    host.SetWorkers(workers);
    PixWorld drawn(ShortRect{0, 0, 300, 400}), painted(ShortRect{0, 0, 300, 400});
    FillAll(drawn, Pix32::Transparent);
    FillAll(painted, Pix32::Transparent);
    Distort(host, src, drawn, sq, kNotchedQuad, 1);
    painted.PaintPolygon(&host, kNotchedQuad, 4, Pix32::White, 255, nullptr, 0);
    for (int32_t y = 95; y < 133; ++y)
      for (int32_t x = 95; x < 147; ++x) {
        const int32_t c = int32_t(255.0 * ExactCoverage(kNotchedQuad, 4, y, x));
        const int32_t alpha = c == 255 ? 255 : (255 * c) >> 8;
        ASSERT_NEAR(Get(drawn, y, x).alpha, alpha, 1) << workers << " row " << y << " column " << x;
        ASSERT_NEAR(Get(painted, y, x).alpha, c, 1) << workers << " row " << y << " column " << x;
      }
    // The corner rows' coverage, 255 x the exact share truncated.
    const struct {
      int32_t row, column, c;
    } corners[] = {{127, 101, 129}, {127, 104, 138}, {127, 106, 145}, {100, 100, 97}, {100, 106, 187}};
    for (const auto& k : corners) {
      EXPECT_NEAR(Get(painted, k.row, k.column).alpha, k.c, 1) << k.row << " " << k.column;
      EXPECT_NEAR(Get(drawn, k.row, k.column).alpha, (255 * k.c) >> 8, 1) << k.row << " " << k.column;
    }
  }
}

// Rows without a corner keep the bytes the strips gave before corners split
// them: the whole of a face whose corners lie on whole rows, and every row
// but 100 and 127 of the face above; drawn and painted.
TEST(PolygonDistorter, RowsWithoutACornerKeepTheirBytes) {
  const Vector2 onRows[4] = {{100.0f, 100.25f}, {99.0f, 140.5f}, {128.0f, 141.25f}, {127.0f, 101.75f}};
  PixWorld src(ShortRect{0, 0, 480, 720});
  PaintNoise(src, true);
  Vector2 sq[4];
  QuadOf(sq, 0, 0, 480, 720);
  TestHost host;
  struct Case {
    const Vector2* quad;
    std::vector<int32_t> skip;
    uint64_t drawn, painted;
  } cases[] = {{onRows, {}, 0xb06cdd152be70c12ull, 0x4455368c3543c562ull},
               {kNotchedQuad, {100, 127}, 0x64c7f40bcb762567ull, 0x891e9fc9e6e8edf8ull}};
  for (const Case& c : cases) {
    PixWorld drawn(ShortRect{0, 0, 300, 400}), painted(ShortRect{0, 0, 300, 400});
    FillAll(drawn, Pix32::Transparent);
    FillAll(painted, Pix32::Transparent);
    Distort(host, src, drawn, sq, c.quad, 1);
    painted.PaintPolygon(&host, c.quad, 4, Pix32::White, 255, nullptr, 0);
    EXPECT_EQ(RowsChecksum(drawn, 0, 300, c.skip), c.drawn) << std::hex << RowsChecksum(drawn, 0, 300, c.skip);
    EXPECT_EQ(RowsChecksum(painted, 0, 300, c.skip), c.painted) << std::hex << RowsChecksum(painted, 0, 300, c.skip);
    EXPECT_NE(Get(drawn, 110, 120).alpha, 0);
  }
}

// The same quadrilaterals listed the other way round give the same bytes.
TEST(PolygonDistorter, PointOrderDoesNotMatter) {
  TestHost host;
  PixWorld src(ShortRect{0, 0, 64, 96});
  PaintNoise(src, false);
  PixWorld a(ShortRect{0, 0, 100, 120}), b(ShortRect{0, 0, 100, 120});
  FillAll(a, Pix32(200, 50, 60, 70));
  FillAll(b, Pix32(200, 50, 60, 70));
  Vector2 sq[4], dq[4];
  QuadOf(sq, 0, 0, 64, 96);
  Turned(dq, 64, 96, 33, 0.8f, 50, 60);
  Distort(host, src, a, sq, dq, 1);
  Vector2 rs[4] = {sq[3], sq[2], sq[1], sq[0]};
  Vector2 rd[4] = {dq[3], dq[2], dq[1], dq[0]};
  Distort(host, src, b, rs, rd, 1);
  EXPECT_TRUE(SameBytes(a, b));
}

// With the worker pool the result is the same, byte for byte. A face of
// fewer pixels than two bands' least (4096 pixels a band) is drawn on the
// calling thread even with a pool, as a small frame's faces are: nothing
// goes to the workers; a larger one goes to them in bands.
TEST(PolygonDistorter, PoolGivesTheSameBytes) {
  PixWorld src(ShortRect{0, 0, 64, 96});
  PaintNoise(src, false);
  Vector2 sq[4];
  QuadOf(sq, 0, 0, 64, 96);
  const struct {
    int16_t height, width;
    float scale;      // of the source, turned 30 degrees about the middle
    bool handedOver;  // bands go to the workers
  } sizes[] = {{20, 64, 0.4f, false}, {40, 64, 0.6f, false}, {80, 120, 1.1f, false}, {240, 360, 3.3f, true}};
  for (const auto& size : sizes) {
    Vector2 dq[4];
    Turned(dq, 64, 96, 30, size.scale, float(size.height) / 2, float(size.width) / 2);
    for (int16_t quality : {1, 2}) {
      TestHost host;
      const std::unique_ptr<PixWorld> alone = DrawnOn(host, src, size.height, size.width, sq, dq, quality, 200);
      for (int32_t workers : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << size.width << " wide, " << workers << " workers, quality " << quality);
        host.SetWorkers(workers);
        const std::unique_ptr<PixWorld> pooled = DrawnOn(host, src, size.height, size.width, sq, dq, quality, 200);
        EXPECT_TRUE(SameBytes(*alone, *pooled));
        EXPECT_EQ(host.GetBankQueue()->JobsHandedOver() > 0, size.handedOver);
      }
    }
  }
}

// A large picture squeezed onto a few pixels (a cube's face seen nearly
// edge on) costs its footprints, not its few pixels: its bands go to the
// workers, with the same bytes, though the face is smaller than a small
// frame's face that stays on the calling thread.
TEST(PolygonDistorter, ALargePictureSqueezedOntoFewPixelsIsSpreadOverThePool) {
  PixWorld src(ShortRect{0, 0, 480, 720});
  PaintNoise(src, false);
  Vector2 sq[4], dq[4];
  QuadOf(sq, 0, 0, 480, 720);
  // A sliver 12 pixels wide and 60 high: 60 source columns and 8 rows in
  // each pixel's footprint.
  QuadOf(dq, 10, 30, 70, 42);
  for (int16_t quality : {1, 2}) {
    TestHost host;
    const std::unique_ptr<PixWorld> alone = DrawnOn(host, src, 80, 64, sq, dq, quality);
    for (int32_t workers : {2, 4}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, quality " << quality);
      host.SetWorkers(workers);
      const std::unique_ptr<PixWorld> pooled = DrawnOn(host, src, 80, 64, sq, dq, quality);
      EXPECT_TRUE(SameBytes(*alone, *pooled));
      EXPECT_GT(host.GetBankQueue()->JobsHandedOver(), 0u);
    }
  }
}

// A face spread over the pool needs its strips' jobs: refused, the face is
// left out with the memory alert. A face small enough to be one band is
// drawn here with no jobs made, so the refusal never meets it.
TEST(PolygonDistorter, JobArrayThatCannotBeHadPostsTheMemoryAlert) {
  TestHost host;
  host.SetWorkers(2);
  PixWorld src(ShortRect{0, 0, 64, 64});
  FillAll(src, Pix32::White);
  PixWorld dst(ShortRect{0, 0, 160, 160});
  FillAll(dst, Pix32::Transparent);
  Vector2 sq[4], dq[4];
  QuadOf(sq, 0, 0, 64, 64);
  QuadOf(dq, 2, 2, 150, 150);
  {
    StMemoryFaults faults(0, 1);
    Distort(host, src, dst, sq, dq, 1);
  }
  EXPECT_EQ(host.CountAlerts(3), 1);
  for (int32_t y = 0; y < 160; ++y)
    for (int32_t x = 0; x < 160; ++x) ASSERT_EQ(Get(dst, y, x).alpha, 0);
  Distort(host, src, dst, sq, dq, 1);
  EXPECT_EQ(Get(dst, 5, 5).Value(), Pix32::White.Value());

  PixWorld small(ShortRect{0, 0, 16, 16});
  FillAll(small, Pix32::Transparent);
  QuadOf(sq, 0, 0, 8, 8);
  QuadOf(dq, 2, 2, 10, 10);
  {
    StMemoryFaults faults(0, 1);
    Distort(host, src, small, sq, dq, 1);
    EXPECT_EQ(UMemoryFaults::Refused(), 0);
  }
  EXPECT_EQ(host.CountAlerts(3), 1);
  EXPECT_EQ(Get(small, 5, 5).Value(), Pix32::White.Value());
}

// Broken corners are refused, huge ones cost no more than the destination's
// rows, and a first edge taller than ten source heights draws nothing.
TEST(PolygonDistorter, BrokenAndHugeCorners) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  PixWorld src(ShortRect{0, 0, 8, 8});
  FillAll(src, Pix32::White);
  Vector2 sq[4];
  QuadOf(sq, 0, 0, 8, 8);
  struct Case {
    Vector2 dq[4];
    bool sourceBroken;
    bool draws;
  } cases[] = {
      {{{0, 0}, {0, nan}, {10, 10}, {10, 0}}, false, false},
      {{{inf, 0}, {0, 10}, {10, 10}, {10, 0}}, false, false},
      {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true, false},
      {{{0, 0}, {0, 10}, {81, 10}, {81, 0}}, false, false},  // 81 > 10 x 8
      {{{-1e30f, -1e30f}, {-1e30f, 1e30f}, {1e30f, 1e30f}, {1e30f, -1e30f}}, false, false},
      {{{0, -1e30f}, {0, 1e30f}, {10, 1e30f}, {10, -1e30f}}, false, true},
      {{{-3e7f, 5}, {-3e7f, 9}, {60, 9}, {60, 5}}, false, false},  // too tall for the source
  };
  for (const Case& c : cases) {
    TestHost host;
    PixWorld dst(ShortRect{0, 0, 12, 12});
    FillAll(dst, Pix32::Transparent);
    Vector2 s[4] = {sq[0], sq[1], sq[2], sq[3]};
    if (c.sourceBroken) s[2].v = -inf;
    Distort(host, src, dst, s, c.dq, 1);
    EXPECT_EQ(Get(dst, 6, 6).alpha != 0, c.draws) << c.dq[0].v;
    EXPECT_LE(host.GetProgressPolls(), 12);
  }
  // A tall thin quad reaching far above and below: only its rows are walked.
  TestHost host;
  PixWorld tallSource(ShortRect{0, 0, 16, 8});
  FillAll(tallSource, Pix32::White);
  PixWorld dst(ShortRect{0, 0, 12, 12});
  FillAll(dst, Pix32::Transparent);
  Vector2 tall[4];
  QuadOf(tall, -70, 3, 70, 5);
  Distort(host, tallSource, dst, sq, tall, 1);
  EXPECT_EQ(Get(dst, 0, 3).Value(), Pix32::White.Value());
  EXPECT_EQ(Get(dst, 11, 4).Value(), Pix32::White.Value());
  EXPECT_EQ(Get(dst, 6, 6).alpha, 0);
  EXPECT_EQ(host.GetProgressPolls(), 12);
}

// How a sample is written: alpha modes, alpha only, fill, matte, opacity.
TEST(PolygonDistorter, WritesBySettings) {
  TestHost host;
  PixWorld src(ShortRect{0, 0, 1, 1});
  src.RowAddress(0)[0] = Pix32(100, 200, 40, 60);
  const Pix32 under(255, 10, 20, 30);
  struct Case {
    int16_t alphaSource, alphaOnly;
    uint8_t useFill;
    uint16_t opacity;
    int32_t matte;  // -1: none
    Pix32 expected;
  } cases[] = {
      {3, 0, 0, 255, -1, Pix32(100, 200, 40, 60)},
      {3, 1, 1, 7, 0, Pix32(100, 200, 40, 60)},  // 3 ignores everything else
      {0, 0, 0, 255, -1, Pix32(255, 200, 40, 60)},
      {1, 0, 0, 255, -1, Pix32(255, 10 + ((190 * 100) >> 8), 20 + ((20 * 100) >> 8), 30 + ((30 * 100) >> 8))},
      {2, 0, 0, 255, -1, Pix32(255, 10 + ((190 * 155) >> 8), 20 + ((20 * 155) >> 8), 30 + ((30 * 155) >> 8))},
      {0, 1, 0, 255, -1, Pix32(255, 10, 20, 30)},
      {1, 1, 0, 255, -1, Pix32(100, 10, 20, 30)},
      {1, 1, 0, 128, -1, Pix32(50, 10, 20, 30)},
      {0, 1, 0, 255, 128, Pix32(126, 10, 20, 30)},  // coverage 255 x 128 >> 8
      {0, 0, 1, 255, -1, Pix32(255, 1, 2, 3)},
      {0, 0, 0, 128, -1, Pix32(255, 10 + ((190 * 127) >> 8), 20 + ((20 * 127) >> 8), 30 + ((30 * 127) >> 8))},
      {0, 0, 0, 255, 0, under},
  };
  for (const Case& c : cases) {
    PixWorld dst(ShortRect{0, 0, 4, 4});
    FillAll(dst, under);
    PixWorld matte(ShortRect{0, 0, 4, 4});
    FillAll(matte, Pix32(uint8_t(c.matte < 0 ? 0 : c.matte), 0, 0, 0));
    Vector2 sq[4], dq[4];
    QuadOf(sq, 0, 0, 1, 1);
    QuadOf(dq, 1, 2, 2, 3);
    dst.DistortFrame(&host, src, sq, dq, c.opacity, c.alphaSource, c.alphaOnly, c.useFill,
                     Pix32(9, 1, 2, 3), c.matte < 0 ? nullptr : &matte, nullptr, 2);
    EXPECT_EQ(Get(dst, 1, 2).Value(), c.expected.Value())
        << c.alphaSource << " " << c.alphaOnly << " " << int(c.useFill) << " " << c.opacity << " "
        << c.matte << std::hex << " got " << Get(dst, 1, 2).Value();
    EXPECT_EQ(Get(dst, 1, 1).Value(), under.Value());
    EXPECT_EQ(Get(dst, 2, 2).Value(), under.Value());
  }
}

TEST(PolygonDistorter, DraftStrips) {
  TestHost host;
  PixWorld src(ShortRect{0, 0, 4, 4});
  PaintNoise(src, true);
  // 2:1 magnification: each source pixel lands on a 2 x 2 block.
  PixWorld dst(ShortRect{0, 0, 8, 8});
  FillAll(dst, Pix32::Transparent);
  Vector2 sq[4], dq[4];
  QuadOf(sq, 0, 0, 4, 4);
  QuadOf(dq, 0, 0, 8, 8);
  Distort(host, src, dst, sq, dq, 3, 1);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      ASSERT_EQ(Get(dst, y, x).Value(), Get(src, y / 2, x / 2).Value()) << y << " " << x;
  // A strip narrower than one pixel draws nothing in draft.
  FillAll(dst, Pix32::Transparent);
  QuadOf(dq, 1, 2.2f, 5, 2.9f);
  Distort(host, src, dst, sq, dq, 3, 1);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(Get(dst, y, x).alpha, 0);
}

TEST(PixWorld, DistortFrameByQuality) {
  TestHost host;
  PixWorld src(ShortRect{0, 0, 4, 4});
  FillAll(src, Pix32::Red);
  Vector2 sq[4], dq[4];
  QuadOf(sq, 0, 0, 4, 4);
  QuadOf(dq, 2, 2, 8, 8);
  PixWorld dst(ShortRect{0, 0, 10, 10});
  FillAll(dst, Pix32::Transparent);
  Distort(host, src, dst, sq, dq, 1, 0);  // outline
  EXPECT_EQ(Get(dst, 2, 5).Value(), Pix32::White.Value());
  EXPECT_EQ(Get(dst, 5, 5).alpha, 0);
  FillAll(dst, Pix32::Transparent);
  Distort(host, src, dst, sq, dq, 1, 3);  // no such quality
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(Get(dst, y, x).alpha, 0);
}

// ---------------------------------------------------------------------------

TEST(PolygonPainter, CoverageIntoAlpha) {
  TestHost host;
  PixWorld w(ShortRect{0, 0, 12, 12});
  FillAll(w, Pix32(0, 1, 2, 3));
  // Interior at opacity 255: alpha 255, colours untouched; a half-covered
  // column gives half; a strip 0.25 high a quarter.
  Vector2 q[4];
  QuadOf(q, 2, 2.5f, 6.25f, 8);
  w.PaintPolygon(&host, q, 4, Pix32::Red, 255, nullptr, 0);
  EXPECT_EQ(Get(w, 3, 4).Value(), Pix32(255, 1, 2, 3).Value());
  EXPECT_EQ(Get(w, 3, 2).alpha, 127);
  EXPECT_EQ(Get(w, 6, 4).alpha, 63);
  EXPECT_EQ(Get(w, 6, 2).alpha, 31);
  EXPECT_EQ(Get(w, 3, 8).alpha, 0);
  EXPECT_EQ(Get(w, 1, 4).alpha, 0);
  // Opacity 100: the low byte of opacity x height.
  FillAll(w, Pix32(0, 1, 2, 3));
  w.PaintPolygon(&host, q, 4, Pix32::Red, 100, nullptr, 0);
  EXPECT_EQ(Get(w, 3, 4).alpha, 100);
  // A matte scales the written alpha.
  PixWorld matte(ShortRect{0, 0, 12, 12});
  FillAll(matte, Pix32(128, 0, 0, 0));
  w.PaintPolygon(&host, q, 4, Pix32::Red, 255, &matte, 0);
  EXPECT_EQ(Get(w, 3, 4).alpha, 127);
  // Both edges in one column: a square of half a pixel inside one pixel
  // covers a quarter of it, and a sliver 0.3 wide in two columns its share.
  FillAll(w, Pix32::Transparent);
  QuadOf(q, 10.25f, 3.2f, 10.75f, 3.7f);
  w.PaintPolygon(&host, q, 4, Pix32::Red, 255, nullptr, 0);
  EXPECT_EQ(Get(w, 10, 3).alpha, 63);
  EXPECT_EQ(Get(w, 10, 2).alpha, 0);
  EXPECT_EQ(Get(w, 10, 4).alpha, 0);
  QuadOf(q, 0, 5.85f, 3, 6.15f);
  w.PaintPolygon(&host, q, 4, Pix32::Red, 255, nullptr, 0);
  EXPECT_EQ(Get(w, 1, 5).alpha, 38);  // 0.15 x 255
  EXPECT_EQ(Get(w, 1, 6).alpha, 38);
}

TEST(PolygonPainter, CompositesTheColour) {
  TestHost host;
  PixWorld w(ShortRect{0, 0, 12, 12});
  FillAll(w, Pix32::Blue);
  Vector2 q[4];
  QuadOf(q, 2, 2.5f, 6, 8);
  w.PaintPolygon(&host, q, 4, Pix32(7, 255, 0, 0), 255, nullptr, 1);
  EXPECT_EQ(Get(w, 3, 4).Value(), Pix32::Red.Value());  // the colour's own alpha is not used
  EXPECT_EQ(Get(w, 3, 2).Value(), Pix32(255, 126, 0, 128).Value());
  EXPECT_EQ(Get(w, 3, 9).Value(), Pix32::Blue.Value());
}

// A triangle is a quadrilateral whose chains meet one point earlier; any
// polygon's coverage adds up to its area.
TEST(PolygonPainter, PolygonsOfAnyCount) {
  TestHost host;
  struct Case {
    std::vector<Vector2> points;
    double area;
  } cases[] = {
      {{{1, 1}, {1, 9}, {9, 1}}, 32.0},
      {{{2.5f, 1.2f}, {9.1f, 5.3f}, {4.0f, 10.7f}}, 0.0},
      {{{1, 5}, {3, 9}, {7, 9}, {9, 5}, {7, 1}, {3, 1}}, 48.0},
  };
  // The second triangle's area by the shoelace formula.
  {
    const auto& p = cases[1].points;
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      const Vector2& u = p[i];
      const Vector2& v = p[(i + 1) % p.size()];
      a += double(u.h) * v.v - double(v.h) * u.v;
    }
    cases[1].area = std::fabs(a) / 2;
  }
  for (const Case& c : cases) {
    PixWorld w(ShortRect{0, 0, 12, 12});
    FillAll(w, Pix32::Transparent);
    w.PaintPolygon(&host, c.points.data(), int32_t(c.points.size()), Pix32::White, 255, nullptr,
                   0);
    double sum = 0;
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 12; ++x) sum += Get(w, y, x).alpha / 255.0;
    EXPECT_NEAR(sum, c.area, 0.005 * c.area) << c.points.size();
    EXPECT_EQ(Get(w, int32_t(c.points[0].v) + 1, 4).alpha != 0, true);
  }
  // The same triangle listed the other way round paints the same bytes.
  PixWorld a(ShortRect{0, 0, 12, 12}), b(ShortRect{0, 0, 12, 12});
  FillAll(a, Pix32::Transparent);
  FillAll(b, Pix32::Transparent);
  std::vector<Vector2> t = cases[1].points;
  a.PaintPolygon(&host, t.data(), 3, Pix32::White, 255, nullptr, 0);
  std::reverse(t.begin(), t.end());
  b.PaintPolygon(&host, t.data(), 3, Pix32::White, 255, nullptr, 0);
  EXPECT_TRUE(SameBytes(a, b));
}

TEST(PolygonPainter, BrokenAndHugePoints) {
  TestHost host;
  PixWorld w(ShortRect{0, 0, 8, 8});
  FillAll(w, Pix32::Transparent);
  Vector2 broken[3] = {{0, 0}, {std::numeric_limits<float>::quiet_NaN(), 5}, {7, 7}};
  w.PaintPolygon(&host, broken, 3, Pix32::White, 255, nullptr, 0);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(Get(w, y, x).alpha, 0);
  Vector2 huge[3] = {{-1e30f, 4}, {1e30f, 1e30f}, {1e30f, -1e30f}};
  w.PaintPolygon(&host, huge, 3, Pix32::White, 255, nullptr, 0);
  EXPECT_EQ(Get(w, 7, 0).alpha, 255);
  EXPECT_EQ(Get(w, 7, 7).alpha, 255);
  w.PaintPolygon(&host, huge, 0, Pix32::White, 255, nullptr, 0);  // no points: nothing
}

// A lit face: each sample is lit by the footprint's box (full quality) or
// by its source point (draft), the same with and without the pool.
TEST(PolygonDistorter, LightsEachSample) {
  TestHost host;
  host.SetFrameSize(64, 48);
  const ShortRect frame{0, 0, 48, 64};
  TestLight lit(&host, frame, 40.0f, 100.0f, 60.0f);
  FlatLight& light = lit.light;
  ASSERT_TRUE(light.IsOn());
  PixWorld src(ShortRect{0, 0, 48, 64});
  PaintNoise(src, true);
  Vector2 q[4];
  QuadOf(q, 0, 0, 48, 64);
  for (int16_t quality : {2, 1}) {
    PixWorld alone(ShortRect{0, 0, 48, 64});
    FillAll(alone, Pix32::Transparent);
    alone.DistortFrame(&host, src, q, q, 255, 3, 0, 0, Pix32::Black, nullptr, &light, quality);
    int32_t changed = 0;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        Pix32 expected = Get(src, y, x);
        if (quality == 2)
          light.Process(expected, float(y), 1.0f, float(x), 1.0f);
        else
          light.ProcessDraft(expected, float(y), float(x));
        ASSERT_EQ(Get(alone, y, x).Value(), expected.Value()) << y << " " << x << " " << quality;
        changed += expected != Get(src, y, x);
      }
    EXPECT_GT(changed, 48 * 64 / 2);
    host.SetWorkers(2);
    PixWorld pooled(ShortRect{0, 0, 48, 64});
    FillAll(pooled, Pix32::Transparent);
    pooled.DistortFrame(&host, src, q, q, 255, 3, 0, 0, Pix32::Black, nullptr, &light, quality);
    EXPECT_TRUE(SameBytes(alone, pooled));
    host.SetWorkers(0);
  }
  // A light with every component off changes nothing.
  TestLight unlit(&host, frame);
  FlatLight& off = unlit.light;
  EXPECT_FALSE(off.IsOn());
  PixWorld dst(ShortRect{0, 0, 48, 64});
  dst.DistortFrame(&host, src, q, q, 255, 3, 0, 0, Pix32::Black, nullptr, &off, 2);
  EXPECT_TRUE(SameBytes(src, dst));
}
