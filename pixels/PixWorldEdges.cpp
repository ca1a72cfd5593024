// Frame edges of a PixWorld: soft alpha edges towards the sides of a
// rectangle (straight ramps, or rings with square or rounded corners) and
// the bevel that shades bands along the sides.
#include <array>
#include <cmath>

#include "AlphaEdges.h"
#include "PixWorld.h"
#include "RenderServices.h"
#include "SafeConvert.h"

namespace {

// Writes one feather value v (0..255) into alphas: set outright, or scale
// the alpha by it (alpha x v >> 8); invert uses 255 - v.
class AlphaWriter {
 public:
  AlphaWriter(const PixWorld& w, uint8_t multiply, uint8_t invert)
      : mWorld(w), mMultiply(multiply != 0), mInvert(invert != 0) {}

  void Pixel(Pix32& p, int32_t v) const {
    const int32_t k = mInvert ? 255 - v : v;
    p.alpha = mMultiply ? uint8_t((p.alpha * k) >> 8) : uint8_t(k);
  }
  // Columns x0 .. x1 - 1 of image row y.
  void Row(int32_t y, int32_t x0, int32_t x1, int32_t v) const {
    Pix32* p = mWorld.RowAddress(y);
    for (int32_t x = x0; x < x1; ++x) Pixel(p[x], v);
  }
  // Rows y0 .. y1 - 1 of image column x.
  void Column(int32_t x, int32_t y0, int32_t y1, int32_t v) const {
    for (int32_t y = y0; y < y1; ++y) Pixel(mWorld.RowAddress(y)[x], v);
  }

  const PixWorld& World() const { return mWorld; }

 private:
  const PixWorld& mWorld;
  bool mMultiply;
  bool mInvert;
};

// The four sides of a ring that lie within r, the rows over columns
// x0 .. x1 - 1 and the columns over rows y0 .. y1 - 1.
void FrameSides(const AlphaWriter& out, const EdgeRect& r, const EdgeRect& ring, int32_t x0,
                int32_t x1, int32_t y0, int32_t y1, int32_t v) {
  const int32_t width = out.World().Width();
  const int32_t height = out.World().Height();
  x0 = std::clamp<int32_t>(x0, 0, width);
  x1 = std::clamp<int32_t>(x1, 0, width);
  y0 = std::clamp<int32_t>(y0, 0, height);
  y1 = std::clamp<int32_t>(y1, 0, height);
  auto rowInside = [&](int32_t y) { return y >= 0 && y < height; };
  auto columnInside = [&](int32_t x) { return x >= 0 && x < width; };
  if (r.top <= ring.top && rowInside(ring.top)) out.Row(ring.top, x0, x1, v);
  if (ring.bottom < r.bottom && rowInside(ring.bottom)) out.Row(ring.bottom, x0, x1, v);
  if (r.left <= ring.left && columnInside(ring.left)) out.Column(ring.left, y0, y1, v);
  if (ring.right < r.right && columnInside(ring.right)) out.Column(ring.right, y0, y1, v);
}

// A ring with square corners.
void FrameAlpha(const AlphaWriter& out, const EdgeRect& r, const EdgeRect& ring, int32_t v) {
  FrameSides(out, r, ring, std::max(ring.left, r.left), std::min(ring.right + 1, r.right),
             std::max(ring.top, r.top), std::min(ring.bottom + 1, r.bottom), v);
}

// A ring whose straight sides run between the corner centres c (top-left,
// top-right, bottom-right, bottom-left); the arc of `radius` around each
// centre gets 255 - v, at each point and its left and right neighbours.
void FrameRoundAlpha(const AlphaWriter& out, bool fields, const EdgeRect& r, const EdgeRect& ring,
                     int32_t v, int32_t radius, const ArcPoint* c) {
  FrameSides(out, r, ring, std::max({c[0].h, ring.left, r.left}),
             std::min({c[1].h + 1, ring.right + 1, r.right}), std::max({c[0].v, ring.top, r.top}),
             std::min({c[2].v + 1, ring.bottom + 1, r.bottom}), v);
  if (radius <= 0) return;
  for (const ArcPoint& p : MakeCornerArcs(radius, c, fields)) {
    if (p.v < r.top || p.v >= r.bottom) continue;
    Pix32* row = out.World().RowAddress(p.v);
    for (int32_t h = p.h - 1; h <= p.h + 1; ++h)
      if (h >= r.left && h < r.right) out.Pixel(row[h], 255 - v);
  }
}

// Scales red, green and blue of the outline of r: the top and bottom rows
// by their factors, then the left and right columns (corners get both).
void FrameBevel(const PixWorld& w, const EdgeRect& r, float leftFactor, float topFactor,
                float rightFactor, float bottomFactor) {
  typedef std::array<uint8_t, 256> Table;
  auto table = [](float factor) {
    Table t;
    for (int32_t c = 0; c < 256; ++c)
      t[c] = uint8_t(std::clamp<int32_t>(TruncToInt32(float(c) * factor), 0, 255));
    return t;
  };
  const Table left = table(leftFactor), top = table(topFactor);
  const Table right = table(rightFactor), bottom = table(bottomFactor);
  auto shade = [](Pix32& p, const Table& t) {
    p.red = t[p.red];
    p.green = t[p.green];
    p.blue = t[p.blue];
  };
  auto row = [&](int32_t y, const Table& t) {
    Pix32* p = w.RowAddress(y);
    for (int32_t x = r.left; x < r.right; ++x) shade(p[x], t);
  };
  row(r.top, top);
  row(r.bottom - 1, bottom);
  for (int32_t y = r.top; y < r.bottom; ++y) {
    Pix32* p = w.RowAddress(y);
    shade(p[r.left], left);
    shade(p[r.right - 1], right);
  }
}

}  // namespace

std::vector<ArcPoint> MakeCornerArcs(int32_t radius, const ArcPoint* corners, bool fields) {
  // First octant by the midpoint rule, from straight down towards 45 degrees.
  std::vector<ArcPoint> octant;
  int32_t x = 0, y = radius, d = 3 - 2 * radius;
  while (x < y) {
    octant.push_back({y, x});
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      d += 4 * (x - y) + 10;
      y -= 1;
    }
    x += 1;
  }
  if (x == y) octant.push_back({y, x});

  // Quarters down-right, up-right, up-left and down-left, two octants each,
  // around the bottom-right, top-right, top-left and bottom-left centres.
  const ArcPoint centre[4] = {{corners[2].v - 1, corners[2].h - 1},
                              {corners[1].v + 1, corners[1].h - 1},
                              {corners[0].v + 1, corners[0].h + 1},
                              {corners[3].v - 1, corners[3].h + 1}};
  std::vector<ArcPoint> points;
  points.reserve(octant.size() * 8);
  auto put = [&](int32_t quarter, int32_t v, int32_t h) {
    if (fields) v /= 2;
    points.push_back({centre[quarter].v + v, centre[quarter].h + h});
  };
  for (const ArcPoint& p : octant) put(0, p.v, p.h);
  for (const ArcPoint& p : octant) put(0, p.h, p.v);
  for (const ArcPoint& p : octant) put(1, -p.h, p.v);
  for (const ArcPoint& p : octant) put(1, -p.v, p.h);
  for (const ArcPoint& p : octant) put(2, -p.v, -p.h);
  for (const ArcPoint& p : octant) put(2, -p.h, -p.v);
  for (const ArcPoint& p : octant) put(3, p.h, -p.v);
  for (const ArcPoint& p : octant) put(3, p.v, -p.h);
  return points;
}

void PixWorld::BlendAlpha(RenderServices* host, ShortRect rect, int16_t shape, uint8_t multiply,
                          uint8_t invert, float left, float top, float right, float bottom) const {
  if (!HasPixels()) return;
  const int32_t H = Height();
  const int32_t W = Width();
  const bool fields = host != nullptr && host->GetFieldRendering();
  const EdgeRect r = ClipToImage(rect, *this);
  const AlphaWriter out(*this, multiply, invert);

  // Widths in pixels, at most the rectangle's size (NaN and negative give 0).
  const float across = (fields ? 2.0f : 1.0f) * float(H);
  auto limit = [](float w, int32_t most) { return w > 0.0f ? std::min(w, float(most)) : 0.0f; };
  const float wL = limit(across * left, r.right - r.left);
  const float wR = limit(across * right, r.right - r.left);
  const float wT = limit(float(H) * top, r.bottom - r.top);
  const float wB = limit(float(H) * bottom, r.bottom - r.top);
  auto whole = [](float w) { return int32_t(std::floor(w)); };

  // Opposite edges meet in the middle at most.
  const int32_t midRow = ((r.bottom - whole(wB)) + (whole(wT) + r.top)) / 2;
  const int32_t midCol = ((r.right - whole(wR)) + (whole(wL) + r.left)) / 2;
  float eL = std::min(wL, float(midCol - r.left));
  float eR = std::min(wR, float(r.right - midCol));
  float eT = std::min(wT, float(midRow - r.top));
  float eB = std::min(wB, float(r.bottom - midRow));
  const EdgeRect inner = {r.top + whole(eT), r.left + whole(eL), r.bottom - whole(eB),
                          r.right - whole(eR)};
  if (multiply == 0) {
    const ShortRect erase = {int16_t(inner.top), int16_t(inner.left), int16_t(inner.bottom),
                             int16_t(inner.right)};
    EraseAlpha(erase, 0, invert);
  }

  // Straight ramps over the whole world for a side whose neighbours have no
  // width: 0 on the side's outermost pixel, rising towards the inside, the
  // right and bottom ramps mirroring the left and top ones as the rings do
  // (so a soft edge of one pixel clears that side's outermost pixel there too).
  auto ramp = [&](float& e, int32_t outermost, int32_t inward, bool column) {
    const int32_t n = whole(e);
    for (int32_t i = n - 1; i >= 0; --i) {
      const int32_t at = outermost + inward * i;
      const int32_t v = 255 * i / n;
      if (column && at >= 0 && at < W) out.Column(at, 0, H, v);
      if (!column && at >= 0 && at < H) out.Row(at, 0, W, v);
    }
    e = 0.0f;
  };
  if (eL > 0.0f && eT == 0.0f && eB == 0.0f) ramp(eL, r.left, 1, true);
  if (eR > 0.0f && eT == 0.0f && eB == 0.0f) ramp(eR, r.right - 1, -1, true);
  if (eT > 0.0f && eL == 0.0f && eR == 0.0f) ramp(eT, r.top, 1, false);
  if (eB > 0.0f && eL == 0.0f && eR == 0.0f) ramp(eB, r.bottom - 1, -1, false);

  // Rings for the rest, from the outline of the inner rectangle (255) out
  // by one pixel a step to 0; with fields the rows move every other step.
  const int32_t n = whole(std::max({eL, eT, eR, eB}));
  if (n <= 0) return;
  EdgeRect ring = {inner.top, inner.left, inner.bottom - 1, inner.right - 1};
  const ArcPoint corners[4] = {
      {ring.top, ring.left}, {ring.top, ring.right}, {ring.bottom, ring.right}, {ring.bottom, ring.left}};
  for (int32_t k = n; k >= 0; --k) {
    const int32_t v = 255 * k / n;
    if (shape == 0)
      FrameRoundAlpha(out, fields, r, ring, v, k, corners);
    else
      FrameAlpha(out, r, ring, v);
    ring.left -= 1;
    ring.right += 1;
    if (!fields || (k & 1) != 0) {
      ring.top -= 1;
      ring.bottom += 1;
    }
  }
}

void PixWorld::BevelEdge(RenderServices* host, ShortRect rect, float width, float depth, float angle) const {
  if (!HasPixels() || width == 0.0f) return;
  const bool fields = host != nullptr && host->GetFieldRendering();
  if (fields) width *= 2.0f;
  const float kPi = 3.14159265f;
  const float a = kPi * angle * (1.0f / 180.0f);
  const float c = std::cos(a) * depth;
  const float s = std::sin(a) * depth;
  EdgeRect r = ClipToImage(rect, *this);
  // From the outside in; a band wider than half the rectangle stops where
  // the rings meet.
  for (int32_t k = TruncToInt32(float(Height()) * width); k >= 1 && !r.IsEmpty(); --k) {
    FrameBevel(*this, r, 1.0f - c, 1.0f - s, 1.0f + c, 1.0f + s);
    r.left += 1;
    r.right -= 1;
    if (!fields || (k & 1) != 0) {
      r.top += 1;
      r.bottom -= 1;
    }
  }
}
