/*
 * Cuts a source frame into a grid of small squares and draws each one at its current position,
 * optionally through the outline of a shape. The ParticleMap constructor fixes the grid and the
 * cell size, UseShapeMap then settles the drawn size and fills the alpha map, and
 * ResetParticleList gives the particles their homes. Particles read the drawn size and opacity
 * from their map, so these must be set before drawing. DrawFinal composites a buffer prepared
 * beforehand, while the draft methods read the source directly.
 */
#include "Particles.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Distort.h"
#include "MemoryMgr.h"
#include "PixWorld.h"
#include "RandomOrder.h"
#include "RenderServices.h"
#include "SafeConvert.h"

// ---------------------------------------------------------------------------
// The alpha map

ParticleAlphaMap::ParticleAlphaMap(RenderServices* host) : HostDependent(host) {}

ParticleAlphaMap::~ParticleAlphaMap() { Release(); }

// Clears valid together with the pointer, because the drawing code tests valid before it uses the
// coverage.
void ParticleAlphaMap::Release() {
  if (map != nullptr) DisposePtr(reinterpret_cast<Ptr>(map));
  map = nullptr;
  valid = false;
}

namespace {
// A block of the memory manager's that frees itself.
template <typename T>
struct OwnedBlock {
  T* p;
  explicit OwnedBlock(int64_t n) : p(NewPtrArray<T>(n)) {}
  ~OwnedBlock() {
    if (p != nullptr) DisposePtr(reinterpret_cast<Ptr>(p));
  }
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;
};
}  // namespace

void ParticleAlphaMap::Init(const PixWorld& shape, int32_t w, int32_t h, bool alpha,
                            bool inverted, int32_t choke) {
  useAlpha = alpha;
  invert = inverted;
  // Tested before Release, so the earlier map survives, though useAlpha and invert have already
  // taken the new values.
  if (!shape.HasPixels()) return;
  Release();
  // The spread works in a world of w x h pixels: beyond its coordinates
  // (or with no pixels) there is no map to be had.
  if (w < 1 || h < 1 || w > 32767 || h > 32767) throw std::bad_alloc();
  // The two extra columns and rows hold the ring. With sides up to 32767 the size is at most 32769
  // x 32769, which fits in 31 bits.
  stride = w + 2;
  rows = h + 2;
  size = stride * rows;
  OwnedBlock<Pix32> picture(int64_t(w) * h);
  if (picture.p == nullptr) throw std::bad_alloc();
  map = NewPtrArray<uint8_t>(int64_t(stride) * rows);
  if (map == nullptr) throw std::bad_alloc();

  const int32_t sw = shape.Width(), sh = shape.Height();
  if (sw == w && sh == h) {
    for (int32_t j = 0; j < h; ++j) std::copy_n(shape.RowAddress(j), w, picture.p + j * w);
  } else {
    const float fx = float(sw) / float(w), fy = float(sh) / float(h);
    // Source pixels per picture pixel in 16.16: a shape 100 wide for a picture 50 wide gives
    // 131072, and column 3 starts at 393216, source pixel 6.
    int32_t spanX = TruncToInt32(65536.0f * fx), spanY = TruncToInt32(65536.0f * fy);
    if (spanX == 0) spanX = 1;
    if (spanY == 0) spanY = 1;
    const PixLine line = shape.Line(0);
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i)
        picture.p[j * w + i] = PixelArea::GetPixelArea(
            line, TruncToInt32(float(i * 65536.0f) * fx), spanX,
            TruncToInt32(float(j * 65536.0f) * fy), spanY);
  }

  std::fill_n(map, size, uint8_t(0));
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) {
      const Pix32 p = picture.p[r * w + c];
      uint8_t v;
      if (useAlpha) {
        // Without inversion an opaque shape pixel gives coverage 0 and a transparent one 255.
        v = invert ? p.alpha : uint8_t(255 - p.alpha);
      } else {
        const int32_t b = (int32_t(p.blue) + p.red + p.green) / 3;
        v = uint8_t(invert ? 255 - b : b);
      }
      map[(r + 1) * stride + c + 1] = v;
    }

  if (choke != 0) {
    try {
      SpreadInterior(choke);
    } catch (...) {
      // valid is still false here, so a failed spread leaves no half-made map, and whatever was
      // thrown reaches the caller as bad_alloc.
      Release();
      throw std::bad_alloc();
    }
  }
  valid = true;
}

// Carries each coverage byte in the alpha of a temporary pixel, so that the world's own choke can
// work on it, then copies the alphas back.
void ParticleAlphaMap::SpreadInterior(int32_t choke) {
  const int32_t w = stride - 2, h = rows - 2;
  const PixWorld spread(ShortRect{0, 0, int16_t(h), int16_t(w)});
  for (int32_t r = 0; r < h; ++r) {
    Pix32* row = spread.RowAddress(r);
    for (int32_t c = 0; c < w; ++c) row[c] = Pix32(map[(r + 1) * stride + c + 1], 0, 0, 0);
  }
  spread.ChokeAlphaRect(GetHost(), choke, spread.Box());
  for (int32_t r = 0; r < h; ++r) {
    const Pix32* row = spread.RowAddress(r);
    for (int32_t c = 0; c < w; ++c) map[(r + 1) * stride + c + 1] = row[c].alpha;
  }
}

uint8_t ParticleAlphaMap::GetValue(int32_t x, int32_t y) const {
  if (map == nullptr || x < 0 || y < 0 || x >= stride || y >= rows) return 0;
  return map[y * stride + x];
}

bool ParticleAlphaMap::CookieCutParticle(const PixWorld& source, const Particle* particle,
                                         Pix32* out, int32_t w, int32_t h) const {
  const int32_t x0 = particle->homeX >> 8, y0 = particle->homeY >> 8;
  const int32_t sw = source.HasPixels() ? source.Width() : 0;
  const int32_t sh = source.HasPixels() ? source.Height() : 0;
  for (int32_t j = 0; j < h; ++j) {
    const int64_t y = int64_t(y0) + j;
    const bool rowInside = y >= 0 && y < sh;
    const Pix32* row = rowInside ? source.RowAddress(int32_t(y)) : nullptr;
    for (int32_t i = 0; i < w; ++i) {
      const int64_t x = int64_t(x0) + i;
      Pix32 p = Pix32::Transparent;
      if (rowInside && x >= 0 && x < sw) {
        p = row[x];
        // The + 1 lets full coverage keep the alpha: 256 * 200 >> 8 is 200, while coverage 127
        // gives 128 * 200 >> 8 = 100.
        if (valid) p.alpha = uint8_t(((int32_t(GetValue(i + 1, j + 1)) + 1) * p.alpha) >> 8);
      }
      out[int64_t(j) * w + i] = p;
    }
  }
  return true;
}

bool ParticleAlphaMap::SculptParticle(Pix32* pixels, int32_t w, int32_t h, int16_t a, int16_t b,
                                      int16_t c, int16_t d) const {
  if (!valid) return false;
  for (int32_t row = 0; row < h; ++row)
    for (int32_t col = 0; col < w; ++col) {
      // Counting the ring, cell (col + 1, row + 1) is the pixel's own coverage and is weighted by
      // a; b takes the left neighbour, c the one above, d the one diagonally above. With a = 256
      // and the rest 0 the outline stays put; other weights slide it right and down by a fraction
      // of a pixel.
      const int32_t v = (GetValue(col, row + 1) * b + GetValue(col + 1, row + 1) * a +
                         GetValue(col + 1, row) * c + GetValue(col, row) * d) >> 8;
      Pix32& p = pixels[int64_t(row) * w + col];
      p.alpha = uint8_t(std::min<int32_t>(255, (v * (int32_t(p.alpha) + 1)) >> 8));
    }
  return true;
}

// ---------------------------------------------------------------------------
// Particles

void Particle::InitParticle(int32_t x, int32_t y, ParticleMap* owner) {
  homeX = x & ~255;
  homeY = y & ~255;
  map = owner;
}

void Particle::DrawFinal(const PixWorld& dest, const Pix32* buffer) const {
  if (!dest.HasPixels()) return;
  const int32_t x = posX >> 8, y = posY >> 8;
  const int32_t w = map->drawWidth, h = map->drawHeight;
  const int64_t wd = dest.Width(), hd = dest.Height();
  // Clips the square to the destination: with x = -3 and w = 10, buffer columns 3 to 9 land on
  // destination columns 0 to 6.
  const int64_t k0 = std::max<int64_t>(0, -int64_t(x)), k1 = std::min<int64_t>(wd - x, w);
  const int64_t j0 = std::max<int64_t>(0, -int64_t(y)), j1 = std::min<int64_t>(hd - y, h);
  for (int64_t j = j0; j < j1; ++j) {
    Pix32* row = dest.RowAddress(int32_t(y + j));
    for (int64_t k = k0; k < k1; ++k) CompositePixels(row[x + k], buffer[j * w + k]);
  }
}

bool Particle::DraftBounds(const PixWorld& dest, const PixWorld& source, DraftWalk& walk) const {
  if (!dest.HasPixels() || !source.HasPixels() || !ParticleVisible()) return false;
  const int32_t x = posX >> 8, y = posY >> 8;
  const int32_t pw = map->drawWidth - 1, ph = map->drawHeight - 1;
  const int32_t wd = dest.Width(), hd = dest.Height();
  if (x < -pw || y < -ph || x > wd || y > hd) return false;
  int32_t sx = map->sampleAtPosition ? x : homeX >> 8;
  int32_t sy = map->sampleAtPosition ? y : homeY >> 8;
  // Moves the corner back until the square fits inside the source. The outer max wins when the
  // source is smaller than the square, and the limits below then shorten the walk.
  sx = std::max(0, std::min(sx, source.Width() - pw));
  sy = std::max(0, std::min(sy, source.Height() - ph));
  walk.x0 = std::max(x, 0);
  walk.x1 = x + std::min(wd - x, pw);
  walk.y0 = std::max(y, 0);
  walk.y1 = y + std::min(hd - y, ph);
  // Never read past the source (a source narrower than the square).
  walk.x1 = std::min<int32_t>(walk.x1, walk.x0 + (source.Width() - sx));
  walk.y1 = std::min<int32_t>(walk.y1, walk.y0 + (source.Height() - sy));
  walk.sx = sx;
  walk.sy = sy;
  return walk.x0 < walk.x1 && walk.y0 < walk.y1;
}

void Particle::DrawDraft(const PixWorld& dest, const PixWorld& source) const {
  DraftWalk walk;
  if (!DraftBounds(dest, source, walk)) return;
  const int32_t opacity = map->drawOpacity;
  for (int32_t y = walk.y0; y < walk.y1; ++y) {
    const Pix32* s = source.RowAddress(walk.sy + (y - walk.y0)) + walk.sx;
    Pix32* d = dest.RowAddress(y);
    for (int32_t x = walk.x0; x < walk.x1; ++x) {
      Pix32 p = *s++;
      // Opacity 1 marks opaque and must not reach this product, which would give alpha 0. Other
      // values are parts of 256: 128 turns alpha 200 into 100.
      if (opacity != 1) p.alpha = uint8_t((int32_t(p.alpha) * opacity) >> 8);
      d[x] = p;
    }
  }
}

void Particle::DrawDraftWithMap(const PixWorld& dest, const PixWorld& source,
                                const ParticleAlphaMap& alphaMap) const {
  DraftWalk walk;
  if (!DraftBounds(dest, source, walk)) return;
  const int32_t opacity = map->drawOpacity;
  for (int32_t y = walk.y0; y < walk.y1; ++y) {
    const Pix32* s = source.RowAddress(walk.sy + (y - walk.y0)) + walk.sx;
    Pix32* d = dest.RowAddress(y);
    const int32_t j = y - walk.y0 + 1;
    for (int32_t x = walk.x0; x < walk.x1; ++x) {
      Pix32 p = *s++;
      const int32_t m = alphaMap.valid ? alphaMap.GetValue(x - walk.x0 + 1, j) : 255;
      if (opacity == 1) {
        // Full coverage skips the product, because 255 * 255 >> 8 is 254 and would thin opaque
        // pixels.
        if (m != 255) p.alpha = uint8_t((int32_t(p.alpha) * m) >> 8);
      } else {
        const int32_t q = int16_t((m * opacity) >> 8);
        if (q != 255) p.alpha = uint8_t((int32_t(p.alpha) * q) >> 8);
      }
      CompositePixels(d[x], p);
    }
  }
}

bool Particle::ResampleParticle(Pix32* buffer, int32_t width, int32_t height,
                                const PixWorld& source, int32_t opacity) {
  // True does not mean that the buffer was filled: at lower quality it is left as it was.
  if (map->quality != kQualityFull) return true;
  return ResampleWithMap(buffer, width, height, source, opacity, map->alphaMap);
}

// ---------------------------------------------------------------------------
// The map

ParticleMap::ParticleMap(RenderServices* host, const PixWorld& source, int32_t n, float ratio,
                         int16_t cellOverlap, float particleScale, int16_t)
    : HostDependent(host), alphaMap(host), overlap(cellOverlap), scale(particleScale) {
  bounds = source.Box();
  const int32_t W = bounds.right - bounds.left, H = bounds.bottom - bounds.top;
  quality = host->GetQuality();
  // At least one column and one row: the cell divides the frame by them.
  const double cells = std::max<int32_t>(1, n);
  if (ratio > 0) {
    // For n = 100 and ratio 2 this gives 14 columns (the root is 14.14) and 7 rows, so 98
    // particles rather than 100.
    columns = TruncToInt32(std::sqrt(double(float(ratio * float(cells)))));
    columns = std::max(1, columns);
    rows = std::max(1, TruncToInt32(float(cells) / float(columns)));
  } else {
    columns = rows = std::max(1, TruncToInt32(std::sqrt(cells)));
  }
  count = int32_t(std::min<int64_t>(INT32_MAX, int64_t(columns) * rows));
  // At least 2 pixels, but never wider than the frame. The extent takes the added pixel off again:
  // 700 pixels in 14 columns without overlap give width 51 and extentX 50 * 256 = 12800.
  const int32_t width = std::min(W, std::max(2, overlap + W / columns + 1));
  const int32_t height = std::min(H, std::max(2, overlap + H / rows + 1));
  extentX = (width - 1) * 256;
  extentY = (height - 1) * 256;
  scaledExtentX = extentX;
  scaledExtentY = extentY;
  if (scale != 1.0f) {
    scaledExtentX = std::max(256, TruncToInt32(float(extentX) * scale));
    scaledExtentY = std::max(256, TruncToInt32(float(extentY) * scale));
  }
  frameWidth = W * 256;
  frameHeight = H * 256;
}

ParticleMap::~ParticleMap() { delete order; }

bool ParticleMap::UseShapeMap(RenderServices*, const PixWorld& shape, bool useShape, bool shapeUsesAlpha,
                              bool invert, float progress, float sculpt, ParticleShapeMode mode,
                              bool atPosition) {
  int32_t w = scaledExtentX >> 8, h = scaledExtentY >> 8;
  if (shape.HasPixels() && (mode == 1 || mode == 2)) {
    const int32_t sw = shape.Width(), sh = shape.Height();
    const float fx = float(scaledExtentX) / float(sw * 256);
    const float fy = float(scaledExtentY) / float(sh * 256);
    // One factor serves both sides, which keeps the shape's proportions. A 100 x 50 shape in a 50
    // x 50 extent has the factors 0.5 and 1: mode 1 gives 100 x 50, mode 2 gives 50 x 25.
    const float f = mode == 1 ? std::max(fx, fy) : std::min(fx, fy);
    w = TruncToInt32(float(sw) * f);
    h = TruncToInt32(float(sh) * f);
    extentX = TruncToInt32(float(extentX) * f);
    extentY = TruncToInt32(float(extentY) * f);
  }
  scaledExtentX = w * 256;
  scaledExtentY = h * 256;
  sampleAtPosition = atPosition;
  if (sizeMode == 1 && scale < 1.0f && !sampleAtPosition) sizeMode = 2;
  if (sizeMode == 1) {
    // One pixel more than the alpha map built below. SculptParticle on a block this wide reads up
    // to map column w + 1, which is the ring and still inside the map.
    drawWidth = w + 1;
    drawHeight = h + 1;
  } else {
    drawWidth = extentX / 256;
    drawHeight = extentY / 256;
  }
  // Worked in 64 bits: a product past 31 bits is refused when the buffer is had.
  drawArea = int32_t(std::min<int64_t>(INT32_MAX, int64_t(drawWidth) * drawHeight));
  if (useShape) {
    sculptLength = sculpt;
    if (shape.HasPixels()) {
      // GetTransitionState reads drawWidth, drawHeight and sculptLength, so all three have to be
      // set first.
      const int32_t spread = GetTransitionState(std::abs(TruncToInt32(progress)));
      if (sizeMode == 1)
        alphaMap.Init(shape, w, h, shapeUsesAlpha, invert, spread);
      else
        alphaMap.Init(shape, drawWidth, drawHeight, shapeUsesAlpha, invert, spread);
    }
  }
  return alphaMap.valid;
}

int32_t ParticleMap::GetTransitionState(int32_t t) const {
  // With t = 250, sculptLength 1000 and a larger side of 31, f is 0.75 and the spread about 7.5
  // pixels. For t of 0 or more the comparison also keeps a zero sculptLength from becoming the
  // divisor.
  const float f = float(t) < sculptLength ? (sculptLength - float(t)) / sculptLength : 0.0f;
  const int32_t m = std::max(drawWidth, drawHeight);
  return TruncToInt32(float(m - 1) * 65536.0f * 0.33333334f * f);
}

// ---------------------------------------------------------------------------
// Layout

void ResetParticleList::Initialize(int32_t c0, int32_t r0, int32_t c1, int32_t r1, float xs,
                                   float ys, Particle* p, ParticleMap* m) {
  // The end column and row are exclusive. p must be the particle of column c0 in row r0, as
  // Process only steps on from it.
  firstColumn = c0;
  firstRow = r0;
  endColumn = c1;
  endRow = r1;
  xStep = xs;
  yStep = ys;
  first = p;
  map = m;
}

void ResetParticleList::Process() {
  Particle* p = first;
  for (int32_t r = firstRow; r < endRow; ++r) {
    // Multiplying index by step, instead of adding up, keeps rounding from accumulating and makes
    // the homes independent of how the rows are divided among jobs. Row 3 with a step of 2600.5
    // gives 7801, which InitParticle lowers to 7680, pixel 30.
    const int32_t y = TruncToInt32(float(r) * yStep);
    for (int32_t c = firstColumn; c < endColumn; ++c) {
      p->InitParticle(TruncToInt32(float(c) * xStep), y, map);
      p = p->Next();
    }
  }
}
