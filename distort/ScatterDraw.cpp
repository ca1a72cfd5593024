// Drawing the particle effect: the destination quadrilateral of the zoom,
// the drawing pass over all particles, the full-quality resampling of one
// particle at its sub-pixel offset, and the resized particle through the
// polygon distorter.
#include <algorithm>
#include <new>

#include "Distort.h"
#include "MemoryMgr.h"
#include "RandomOrder.h"
#include "RenderServices.h"
#include "Scatter.h"

namespace {

// Each byte (a x wa + b x wb) >> 8 (and the same of four), the bytes worked
// two at a time in 16-bit lanes: the weights sum to at most 256, so no lane
// passes 255 x 256 and the result is that of each byte on its own.
inline uint32_t Lanes(Pix32 p) { return p.Value() & 0x00FF00FFu; }
inline uint32_t HighLanes(Pix32 p) { return (p.Value() >> 8) & 0x00FF00FFu; }
inline Pix32 FromLanes(uint32_t low, uint32_t high) {
  return Pix32::FromValue(((low >> 8) & 0x00FF00FFu) | (high & 0xFF00FF00u));
}

inline Pix32 Mix2(Pix32 a, int32_t wa, Pix32 b, int32_t wb) {
  const uint32_t ua = uint32_t(wa), ub = uint32_t(wb);
  return FromLanes(Lanes(a) * ua + Lanes(b) * ub, HighLanes(a) * ua + HighLanes(b) * ub);
}

inline Pix32 Mix4(Pix32 a, int32_t wa, Pix32 b, int32_t wb, Pix32 c, int32_t wc, Pix32 d,
                  int32_t wd) {
  const uint32_t ua = uint32_t(wa), ub = uint32_t(wb), uc = uint32_t(wc), ud = uint32_t(wd);
  return FromLanes(Lanes(a) * ua + Lanes(b) * ub + Lanes(c) * uc + Lanes(d) * ud,
                   HighLanes(a) * ua + HighLanes(b) * ub + HighLanes(c) * uc + HighLanes(d) * ud);
}

// The particle's square of the source from (sx, sy), row by row: rows and
// columns past the source read as transparent.
struct CheckedSquare {
  const PixWorld& source;
  int64_t sx, sy;
  int32_t width, height;

  const Pix32* Row(int32_t r) const {
    const int64_t y = sy + r;
    return y >= 0 && y < height ? source.RowAddress(int32_t(y)) : nullptr;
  }
  Pix32 At(const Pix32* row, int32_t c) const {
    const int64_t x = sx + c;
    return row != nullptr && x >= 0 && x < width ? row[x] : Pix32::Transparent;
  }
};

// The same for a square that lies wholly inside the source.
struct InsideSquare {
  const PixWorld& source;
  int32_t sx, sy;

  const Pix32* Row(int32_t r) const { return source.RowAddress(sy + r) + sx; }
  Pix32 At(const Pix32* row, int32_t c) const { return row[c]; }
};

// The corner weights of a sub-pixel offset: the shares of one source pixel
// in the destination pixel it lands on and its right, lower and lower-right
// neighbours.
struct CornerWeights {
  int32_t fx, fy, gx, gy, tl, tr, bl, br;
  CornerWeights(int32_t posX, int32_t posY)
      : fx(posX & 255),
        fy(posY & 255),
        gx(256 - fx),
        gy(256 - fy),
        tl((gy * gx) >> 8),
        tr((gy * fx) >> 8),
        bl((fy * gx) >> 8),
        br((fy * fx) >> 8) {}
};

// Fills the W x H buffer (W, H >= 2) from the square: each pixel the
// shares of the source pixels that land on it, the alpha of edge and corner
// pixels weighted by their share e (and the opacity o unless opaque), that
// of inner pixels by the opacity alone.
template <bool kOpaque, typename Square>
void FillParticle(const Square& S, Pix32* out, int32_t W, int32_t H, const CornerWeights& w,
                  int32_t o) {
  const auto edge = [o](Pix32 p, int32_t e) {
    p.alpha = uint8_t(kOpaque ? (p.alpha * e) >> 8 : (p.alpha * o * e) >> 16);
    return p;
  };
  const auto inner = [o](Pix32 p) {
    if (!kOpaque) p.alpha = uint8_t((p.alpha * o) >> 8);
    return p;
  };
  // Top row.
  {
    const Pix32* cur = S.Row(0);
    *out++ = edge(S.At(cur, 0), w.tl);
    for (int32_t c = 1; c <= W - 2; ++c)
      *out++ = edge(Mix2(S.At(cur, c - 1), w.fx, S.At(cur, c), w.gx), w.gy);
    *out++ = edge(S.At(cur, W - 2), w.tr);
  }
  // Middle rows.
  for (int32_t r = 1; r <= H - 2; ++r) {
    const Pix32* above = S.Row(r - 1);
    const Pix32* cur = S.Row(r);
    *out++ = edge(Mix2(S.At(above, 0), w.fy, S.At(cur, 0), w.gy), w.gx);
    for (int32_t c = 1; c <= W - 2; ++c)
      *out++ = inner(Mix4(S.At(cur, c), w.tl, S.At(cur, c - 1), w.tr, S.At(above, c), w.bl,
                          S.At(above, c - 1), w.br));
    *out++ = edge(Mix2(S.At(above, W - 2), w.fy, S.At(cur, W - 2), w.gy), w.fx);
  }
  // Bottom row.
  {
    const Pix32* last = S.Row(H - 2);
    *out++ = edge(S.At(last, 0), w.bl);
    for (int32_t c = 1; c <= W - 2; ++c)
      *out++ = edge(Mix2(S.At(last, c - 1), w.fx, S.At(last, c), w.gx), w.fy);
    *out++ = edge(S.At(last, W - 2), w.br);
  }
}

template <typename Square>
void FillParticle(const Square& S, Pix32* out, int32_t W, int32_t H, const CornerWeights& w,
                  int32_t o, bool opaque) {
  if (opaque)
    FillParticle<true>(S, out, W, H, w, o);
  else
    FillParticle<false>(S, out, W, H, w, o);
}

// Parks the host's worker pool for a scope, when it was offering one.
class StParkedPool {
 public:
  explicit StParkedPool(RenderServices* host)
      : mHost(host), mParked(host != nullptr && host->GetBankQueue() != nullptr) {
    if (mParked) mHost->HideBankQueue();
  }
  ~StParkedPool() {
    if (mParked) mHost->ShowBankQueue();
  }
  StParkedPool(const StParkedPool&) = delete;
  StParkedPool& operator=(const StParkedPool&) = delete;

 private:
  RenderServices* mHost;
  bool mParked;
};

}  // namespace

// ---------------------------------------------------------------------------
// One particle at full quality

bool ScatterParticle::ResampleWithMap(Pix32* buffer, int32_t width, int32_t height,
                                      const PixWorld& source, int32_t,
                                      const ParticleAlphaMap& alphaMap) {
  const bool drawn = Owner()->drawOpacity == 1 ? ResampleOpaque(buffer, width, height, source)
                                               : ResampleTransparent(buffer, width, height, source);
  if (!drawn) return false;
  if (!alphaMap.valid) return true;
  const CornerWeights w(posX, posY);
  return alphaMap.SculptParticle(buffer, width, height, int16_t(w.tl), int16_t(w.tr),
                                 int16_t(w.bl), int16_t(w.br));
}

bool ScatterParticle::ResampleTransparent(Pix32* buffer, int32_t width, int32_t height,
                                          const PixWorld& source) {
  return Resample(buffer, width, height, source, false);
}

bool ScatterParticle::ResampleOpaque(Pix32* buffer, int32_t width, int32_t height,
                                     const PixWorld& source) {
  return Resample(buffer, width, height, source, true);
}

bool ScatterParticle::Resample(Pix32* buffer, int32_t W, int32_t H, const PixWorld& source,
                               bool opaque) const {
  const ScatterMap& m = *Owner();
  if (buffer == nullptr || W < 1 || H < 1) return false;
  if (int64_t(posX) < -int64_t(m.extentX) || posX > m.frameWidth ||
      int64_t(posY) < -int64_t(m.extentY) || posY > m.frameHeight || !ParticleVisible())
    return false;

  // A buffer one pixel wide or high holds only its last column or row:
  // nothing of the source reaches it.
  if (W < 2 || H < 2) {
    std::fill_n(buffer, int64_t(W) * H, Pix32::Transparent);
    return true;
  }

  // The source origin in whole pixels, moved left (up) so that the square
  // ends at the frame's last column (row).
  int64_t sx = homeX, sy = homeY;
  if (m.sampleAtPosition) {
    sx = posX < 1 ? 0 : std::min<int64_t>(posX, int64_t(m.frameWidth) - m.extentX);
    sy = posY < 1 ? 0 : std::min<int64_t>(posY, int64_t(m.frameHeight) - m.extentY);
  }
  sx >>= 8;
  sy >>= 8;
  const int64_t fw = m.frameWidth >> 8, fh = m.frameHeight >> 8;
  if (fw <= sx + W - 2) sx = std::max<int64_t>(0, fw - W + 1);
  if (fh <= sy + H - 2) sy = std::max<int64_t>(0, fh - H + 1);
  const int32_t width = source.HasPixels() ? source.Width() : 0;
  const int32_t height = source.HasPixels() ? source.Height() : 0;
  const CornerWeights w(posX, posY);
  // The square reads columns sx .. sx + W - 2 and rows sy .. sy + H - 2.
  if (sx >= 0 && sy >= 0 && sx + W - 1 <= width && sy + H - 1 <= height)
    FillParticle(InsideSquare{source, int32_t(sx), int32_t(sy)}, buffer, W, H, w, m.drawOpacity,
                 opaque);
  else
    FillParticle(CheckedSquare{source, sx, sy, width, height}, buffer, W, H, w, m.drawOpacity,
                 opaque);
  return true;
}

// ---------------------------------------------------------------------------
// One particle at another scale

bool ScatterMap::DrawResize(ScatterParticle* p, Pix32* buffer, int32_t w, int32_t h,
                            const PixWorld& source, const PixWorld& dest, int32_t, bool) {
  if (p == nullptr || buffer == nullptr) return false;
  const ScatterParticle& particle = *p;
  const int64_t x = particle.posX, y = particle.posY;
  const float k = 0.00390625f;  // 1/256
  const CornerWeights weights(particle.posX, particle.posY);

  if (sizeMode != 2) {
    if (x < -256 * int64_t(w) || x > frameWidth || y < -256 * int64_t(h) || y > frameHeight ||
        !particle.ParticleVisible())
      return false;
    // The buffer as a world: its rows must fit the world's 16-bit sizes.
    if (w < 1 || h < 1 || w > XGWorld::kMaxWidth || h > XGWorld::kMaxHeight) return false;
    PixWorld view;
    view.SetContent(int16_t(w), int16_t(h), int16_t(4 * w), buffer);
    view.Fill(view.Box(), Pix32::Transparent);
    // From the position at the scaled size, or from the home at the cell's.
    const int64_t sx = sampleAtPosition ? x : particle.homeX;
    const int64_t sy = sampleAtPosition ? y : particle.homeY;
    const int64_t ex = sampleAtPosition ? scaledExtentX : extentX;
    const int64_t ey = sampleAtPosition ? scaledExtentY : extentY;
    const float left = float(sx) * k, right = float(sx + ex) * k;
    const float top = float(sy) * k, bottom = float(sy + ey) * k;
    const Vector2 from[4] = {Vector2(top, left), Vector2(top, right), Vector2(bottom, right),
                             Vector2(bottom, left)};
    const float u = float(weights.fx) * k, v = float(weights.fy) * k;
    const float sw = float(scaledExtentX) * k, sh = float(scaledExtentY) * k;
    const Vector2 to[4] = {Vector2(v, u), Vector2(v, u + sw), Vector2(v + sh, u + sw),
                           Vector2(v + sh, u)};
    view.DistortFrame(GetHost(), source, from, to, uint16_t(drawAlpha), 1, 0, 0, Pix32::Black,
                      nullptr, nullptr, quality);
    if (alphaMap.valid)
      alphaMap.SculptParticle(buffer, w, h, int16_t(weights.tl), int16_t(weights.tr),
                              int16_t(weights.bl), int16_t(weights.br));
    particle.DrawFinal(dest, buffer);
    return true;
  }

  if (x < -int64_t(scaledExtentX) || x > frameWidth || y < -int64_t(scaledExtentY) ||
      y > frameHeight || !particle.ParticleVisible())
    return false;
  const int32_t W = extentX >> 8, H = extentY >> 8;
  if (W < 1 || H < 1 || W > XGWorld::kMaxWidth || H > XGWorld::kMaxHeight ||
      int64_t(W) * H > int64_t(drawArea))
    return false;
  const Vector2 from[4] = {Vector2(0.0f, 0.0f), Vector2(0.0f, float(W)),
                           Vector2(float(H), float(W)), Vector2(float(H), 0.0f)};
  const float left = float(x) * k, top = float(y) * k;
  const float sw = float(scaledExtentX) * k, sh = float(scaledExtentY) * k;
  const Vector2 to[4] = {Vector2(top, left), Vector2(top, left + sw),
                         Vector2(top + sh, left + sw), Vector2(top + sh, left)};
  PixWorld view;
  view.SetContent(int16_t(W), int16_t(H), int16_t(4 * W), buffer);
  alphaMap.CookieCutParticle(source, &particle, buffer, W, H);
  dest.DistortFrame(GetHost(), view, from, to, uint16_t(drawAlpha), 1, 0, 0, Pix32::Black,
                    nullptr, nullptr, quality);
  return true;
}

// ---------------------------------------------------------------------------
// The drawing pass

bool ScatterMap::SetDestPoly(ShortRect box) {
  if (direction == kSpiralOut || direction == kSpiralIn)
    zoom = float(spiralScale) * (1.0f / 4096.0f) * zoom;
  if (drawAlpha <= 0 || count <= 0 || double(scale) < 1e-17) return false;
  if (zoom == 1.0f) {
    destQuad[0] = Vector2(box.top, box.left);
    destQuad[1] = Vector2(box.top, box.right);
    destQuad[2] = Vector2(box.bottom, box.right);
    destQuad[3] = Vector2(box.bottom, box.left);
  } else {
    const int16_t w = int16_t(box.right - box.left), h = int16_t(box.bottom - box.top);
    const int64_t zw = ParticleTrunc(float(w) * zoom), zh = ParticleTrunc(float(h) * zoom);
    int64_t ox = (centreX >> 8) - (w >> 1), oy = (centreY >> 8) - (h >> 1);
    if (direction == kSpiralOut || direction == kSpiralIn) {
      // A box without width or height keeps its offset.
      if (w != 0) ox -= (zw * ox) / w;
      if (h != 0) oy -= (zh * oy) / h;
    }
    const int64_t insetX = std::min<int64_t>((w - zw) >> 1, w >> 1);
    const int64_t insetY = std::min<int64_t>((h - zh) >> 1, h >> 1);
    const float top = float(box.top + oy + insetY), bottom = float(box.bottom + oy - insetY);
    const float left = float(box.left + ox + insetX), right = float(box.right + ox - insetX);
    destQuad[0] = Vector2(top, left);
    destQuad[1] = Vector2(top, right);
    destQuad[2] = Vector2(bottom, right);
    destQuad[3] = Vector2(bottom, left);
  }
  destCentreX = ParticleTrunc((destQuad[1].h + destQuad[0].h) * 128.0f);
  destCentreY = ParticleTrunc((destQuad[2].v + destQuad[0].v) * 128.0f);
  return true;
}

bool ScatterMap::DrawParticles(const PixWorld& dest, const PixWorld& source, float progress,
                               int32_t opacity, ZType zType, bool vanish,
                               PartOrientation orientation, float lineAngle, float delaySpan,
                               bool bounceOff, bool keepSource) {
  if (!valid) return false;
  drawAlpha = std::min(255, opacity / 255);
  if (!SetDestPoly(dest.Box())) return false;
  if (keepSource) dest.Duplicate(source);
  gravityTerm = ParticleTrunc(progress * progress);
  bounce = bounceOff;
  if (opacity >= 65280) {
    drawOpacity = 1;
  } else {
    drawOpacity = opacity / 255;
    if (drawOpacity == 1) return false;  // 1 stands for opaque
  }

  RenderServices* host = GetHost();
  if (orientation != 0 && lineOrder == nullptr) {
    lineOrder = new (std::nothrow) LineOrder(columns, rows, lineAngle);
    // Without it every particle starts at once.
    if (lineOrder == nullptr) host->PostMemoryAlert();
  }
  if (zType == kDrawRandomly && order == nullptr) {
    order = new (std::nothrow) RandomOrder(columns, rows, seed, 0, 0);
    if (order != nullptr && !order->valid) {
      delete order;
      order = nullptr;
    }
    // Without it the particles are drawn in array order.
    if (order == nullptr) host->PostMemoryAlert();
  }
  vanishPastPoint = vanish && direction == kTowardPoint;

  MoveScatterList move;
  move.Initialize(0, count, this, orientation, delaySpan, progress);
  move.Process();
  if (!move.succeeded) {
    host->PostMemoryAlert();
    return false;
  }

  Pix32* buffer = NewPtrArray<Pix32>(std::max<int64_t>(1, int64_t(drawWidth) * drawHeight));
  if (buffer == nullptr) {
    host->PostMemoryAlert();
    return false;
  }
  std::fill_n(buffer, std::max<int64_t>(1, int64_t(drawWidth) * drawHeight), Pix32());
  bool drawn;
  {
    // The particles are many and small: they are drawn here, one after
    // another, never handed to the pool.
    const StParkedPool parked(host);
    ResampleDrawScatterList draw;
    draw.Initialize(0, count, buffer, dest, source, this, zType, opacity, scale);
    draw.Process();
    drawn = draw.succeeded;
  }
  DisposePtr(reinterpret_cast<Ptr>(buffer));
  if (!drawn) host->PostMemoryAlert();
  return drawn;
}

void ResampleDrawScatterList::Initialize(int32_t f, int32_t e, Pix32* b, const PixWorld& d,
                                         const PixWorld& s, ScatterMap* m, ZType z, int32_t o,
                                         float sc) {
  map = m;
  buffer = b;
  dest = d;
  source = s;
  first = f;
  end = e;
  succeeded = true;
  zType = z;
  opacity = o;
  scale = sc;
}

void ResampleDrawScatterList::DrawOne(ScatterParticle& p) {
  ScatterMap& m = *map;
  if (scale != 1.0f) {
    m.DrawResize(&p, buffer, m.drawWidth, m.drawHeight, source, dest, opacity, false);
  } else if (m.quality != kQualityFull) {
    if (m.alphaMap.valid)
      p.DrawDraftWithMap(dest, source, m.alphaMap);
    else
      p.DrawDraft(dest, source);
  } else if (p.ResampleParticle(buffer, m.drawWidth, m.drawHeight, source, opacity)) {
    p.DrawFinal(dest, buffer);
  }
}

void ResampleDrawScatterList::Process() {
  if (map == nullptr || map->particles == nullptr) return;
  const int32_t lo = std::max(0, first), hi = std::min(end, map->count);
  try {
    RandomOrder copy(map->order);
    // A refused copy draws in array order.
    if (zType == kDrawRandomly && map->order != nullptr && map->order->valid && !copy.valid)
      map->GetHost()->PostMemoryAlert();
    if (zType == kDrawRandomly && copy.valid) {
      int32_t n = copy.GetElement(lo);
      for (int32_t drawn = 0; n != -1 && drawn < hi - lo; ++drawn) {
        if (n >= 0 && n < map->count) DrawOne(map->particles[n]);
        n = copy.Next();
      }
    } else if (zType == kDrawReversed) {
      for (int32_t i = hi - 1; i >= lo; --i) DrawOne(map->particles[i]);
    } else {
      for (int32_t i = lo; i < hi; ++i) DrawOne(map->particles[i]);
    }
  } catch (...) {
    succeeded = false;
  }
}
