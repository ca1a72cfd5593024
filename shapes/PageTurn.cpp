#include "PageTurn.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>

#include "BankQueue.h"
#include "Distort.h"
#include "FilterMath.h"
#include "KeyFrame.h"
#include "MemoryMgr.h"
#include "RenderServices.h"
#include "SafeConvert.h"

namespace {
// The per-sample steps of the row loop are inlined into it, whatever the
// compiler's own weighing says.
#define VKX_INLINE [[gnu::always_inline]] inline

// x in 16.16 fixed point, rounded to nearest with ties to even: adding
// 1.5 x 2^36 leaves 16 fraction bits at the bottom of the double's mantissa.
// x must lie within +-32767.
VKX_INLINE int32_t Fixed16(float x) {
  const double d = double(x) + 103079215104.0;
  int64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return int32_t(uint32_t(uint64_t(bits)));
}

// a + ((b - a) x f >> 16) per channel (arithmetic shift), kept as a byte.
inline uint8_t Lerp(int32_t a, int32_t b, int32_t f) { return uint8_t(a + (((b - a) * f) >> 16)); }

inline Pix32 Bilinear(const Pix32& p00, const Pix32& p01, const Pix32& p10, const Pix32& p11, int32_t fx,
                      int32_t fy) {
  Pix32 out;
  out.blue = Lerp(Lerp(p00.blue, p01.blue, fx), Lerp(p10.blue, p11.blue, fx), fy);
  out.green = Lerp(Lerp(p00.green, p01.green, fx), Lerp(p10.green, p11.green, fx), fy);
  out.red = Lerp(Lerp(p00.red, p01.red, fx), Lerp(p10.red, p11.red, fx), fy);
  out.alpha = Lerp(Lerp(p00.alpha, p01.alpha, fx), Lerp(p10.alpha, p11.alpha, fx), fy);
  return out;
}

// The same from two pixel pairs read together: [p00, p01] and [p10, p11].
// Each product (b - a) x f is formed exactly as a x (f & 32767) + 2a x
// 16384 x (f >> 15) by one multiply-add of 16-bit lanes.
VKX_INLINE Pix32 BilinearPairs(__m128i top, __m128i bottom, int32_t fx, int32_t fy) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i t = _mm_unpacklo_epi8(top, zero), b = _mm_unpacklo_epi8(bottom, zero);
  const __m128i left = _mm_unpacklo_epi64(t, b), right = _mm_unpackhi_epi64(t, b);  // [p00 | p10], [p01 | p11]
  const __m128i d = _mm_sub_epi16(right, left);
  const __m128i d2 = _mm_add_epi16(d, d);
  const __m128i wx = _mm_set1_epi32((fx & 0x7FFF) | ((fx >> 15) << 30));
  const __m128i upper = _mm_add_epi32(_mm_unpacklo_epi16(left, zero),
                                      _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d, d2), wx), 16));
  const __m128i lower = _mm_add_epi32(_mm_unpackhi_epi16(left, zero),
                                      _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(d, d2), wx), 16));
  const __m128i dv = _mm_packs_epi32(_mm_sub_epi32(lower, upper), zero);
  const __m128i wy = _mm_set1_epi32((fy & 0x7FFF) | ((fy >> 15) << 30));
  const __m128i v = _mm_add_epi32(upper, _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(dv, _mm_add_epi16(dv, dv)), wy), 16));
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, zero), zero);
  return Pix32::FromValue(uint32_t(_mm_cvtsi128_si32(bytes)));
}

inline uint8_t ClampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// What follows the read of a sample: the back face's opacity, the shade
// (added on the back face, taken off on the front) and the coverage.
inline void Finish(Pix32& p, bool back, uint16_t backOpacity, int32_t shade, uint8_t coverage) {
  if (back) {
    if (backOpacity < 255) p.alpha = uint8_t((p.alpha * backOpacity) >> 8);
    p.blue = ClampByte(p.blue + shade);
    p.green = ClampByte(p.green + shade);
    p.red = ClampByte(p.red + shade);
  } else {
    p.blue = ClampByte(p.blue - shade);
    p.green = ClampByte(p.green - shade);
    p.red = ClampByte(p.red - shade);
  }
  if (coverage < 255) p.alpha = uint8_t((p.alpha * coverage) >> 8);
}

// Reads of one face world with the rows addressed once: the pixels of
// positions whose whole footprint lies inside are read directly, all others
// through CheckPixel, which gives the same bytes. kFull: bilinear in 16.16,
// else the pixel the position falls in.
template <bool kFull>
class FaceReader {
 public:
  explicit FaceReader(const PixWorld& world)
      : world(world), row0(world.Row0()), step(world.RowStep()), width(world.Width()), height(world.Height()) {}

  VKX_INLINE Pix32 Read(float x, float y) const {
    if (kFull) {
      const int32_t X = Fixed16(x), Y = Fixed16(y);
      const int32_t ix = X >> 16, iy = Y >> 16, fx = X & 0xFFFF, fy = Y & 0xFFFF;
      if (ix >= 1 && iy >= 1 && ix <= width && iy <= height) {
        const Pix32* r0 = At(iy - 1) + (ix - 1);
        if ((fx | fy) == 0) return *r0;
        if (ix < width && iy < height)
          return BilinearPairs(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(At(iy) + (ix - 1))), fx, fy);
      }
      return Bilinear(world.CheckPixel(int16_t(iy), int16_t(ix)), world.CheckPixel(int16_t(iy), int16_t(ix + 1)),
                      world.CheckPixel(int16_t(iy + 1), int16_t(ix)),
                      world.CheckPixel(int16_t(iy + 1), int16_t(ix + 1)), fx, fy);
    }
    const int32_t ix = int32_t(x), iy = int32_t(y);
    if (ix >= 1 && iy >= 1 && ix <= width && iy <= height) return At(iy - 1)[ix - 1];
    return world.CheckPixel(int16_t(iy), int16_t(ix));
  }

 private:
  const Pix32* At(int32_t row) const { return reinterpret_cast<const Pix32*>(row0 + step * row); }

  const PixWorld& world;
  const char* row0;
  ptrdiff_t step;
  int32_t width;
  int32_t height;
};

// The samples of one row read directly from the face worlds. The front in
// place (the flat part) is the front world's pixel at the same place: at
// whole positions both qualities read exactly that pixel, and no shade or
// coverage applies.
template <bool kFull>
class FastSampler {
 public:
  FastSampler(const PixWorld& front, const PixWorld& back, int32_t row, uint16_t backOpacity)
      : front(front), back(back), frontRow(front.RowAddress(row - 1)), backOpacity(backOpacity) {}

  VKX_INLINE Pix32 Flat(int32_t i, float) const { return frontRow[i - 1]; }
  VKX_INLINE void Sample(uint8_t isBack, Pix32& pixel, float x, float y, int16_t shade) const {
    if (x == PageTurnEffect::kNoSample || y == PageTurnEffect::kNoSample) {
      pixel = Pix32::Transparent;
      return;
    }
    const uint8_t coverage = pixel.alpha;
    Pix32 p = isBack != 0 ? back.Read(x, y) : front.Read(x, y);
    if (isBack != 0 && backOpacity < 255) p.alpha = uint8_t((p.alpha * backOpacity) >> 8);
    // The colour channels moved by the shade with saturation: Finish's
    // clamped sums, byte by byte.
    const int32_t move = isBack != 0 ? shade : -shade;
    if (move != 0) {
      const uint32_t by = uint32_t(std::min(move < 0 ? -move : move, 255)) * 0x010101u;
      const __m128i v = _mm_cvtsi32_si128(int32_t(p.Value())), m = _mm_cvtsi32_si128(int32_t(by));
      p = Pix32::FromValue(uint32_t(_mm_cvtsi128_si32(move > 0 ? _mm_adds_epu8(v, m) : _mm_subs_epu8(v, m))));
    }
    if (coverage < 255) p.alpha = uint8_t((p.alpha * coverage) >> 8);
    pixel = p;
  }

 private:
  FaceReader<kFull> front;
  FaceReader<kFull> back;
  const Pix32* frontRow;
  uint16_t backOpacity;
};

// Every sample through PageTurnEffect::ResamplePixel.
class ReferenceSampler {
 public:
  explicit ReferenceSampler(const PageTurnEffect& effect) : effect(effect) {}

  Pix32 Flat(int32_t i, float y) const {
    Pix32 p;
    p.alpha = 255;
    effect.ResamplePixel(0, p, float(i), y, 0);
    return p;
  }
  void Sample(uint8_t isBack, Pix32& pixel, float x, float y, int16_t shade) const {
    effect.ResamplePixel(isBack, pixel, x, y, shade);
  }

 private:
  const PageTurnEffect& effect;
};

void Clear(const PixWorld& world) { world.Fill(world.Box(), Pix32::Transparent); }
}  // namespace

// ---------------------------------------------------------------------------
// PageTurnLine

void PageTurnLine::Process() {
  char* p = reinterpret_cast<char*>(line);
  for (int32_t i = 0; i < count; ++i, p += rowStep)
    effect->RemapLine(float(row + i), reinterpret_cast<Pix32*>(p));
}

// ---------------------------------------------------------------------------
// PageTurnEffect

PageTurnEffect::PageTurnEffect(RenderServices* host, int16_t quality, const PixWorld& front, const PixWorld& back,
                               const PixWorld& result, float highlight, float shadow, float backTransparency,
                               float progress, float radius, float angle)
    : LineGroup(host),
      front(front),
      back(back),
      result(result),
      highlight(0.0f),
      shadow(0.0f),
      radius(0.0f),
      quarterArc(0.0f),
      inverseRadius(0.0f),
      linePosition(0.0f),
      minX(0.0f),
      minY(0.0f),
      maxX(0.0f),
      maxY(0.0f),
      rows(0),
      columns(0),
      jobs(nullptr),
      quality(quality),
      backOpacity(255) {
  const ShortRect box = front.Box();
  rows = int32_t(box.bottom) - box.top + 1;
  columns = int32_t(box.right) - box.left + 1;
  // The rows 1 .. rows - 1 are cut into bands for the pool.
  LineGroupSetup(rows - 1);
  if (host->GetBankQueue() != nullptr && bands > 0) {
    void* block = NewPtr(int32_t(sizeof(PageTurnLine)) * bands);
    if (block == nullptr) {
      // Remapped on the calling thread instead, with the geometry set up.
      host->PostMemoryAlert();
    } else {
      jobs = static_cast<PageTurnLine*>(block);
      for (int32_t i = 0; i < bands; ++i) new (&jobs[i]) PageTurnLine();
    }
  }
  this->highlight = highlight * 0.01f;
  this->shadow = shadow * 0.01f;
  for (int32_t i = 0; i < kPageTurnShadeEntries; ++i) {
    backShades[i] = TruncToInt16(this->highlight * kPageTurnHighlight[i]);
    frontShades[i] = TruncToInt16(this->shadow * kPageTurnShadow[i]);
  }
  const int32_t transparency = TruncToInt32(double(backTransparency) * 2.555);
  backOpacity = uint16_t(std::clamp(255 - std::clamp(transparency, -1, 256), 0, 255));
  minX = minY = 0.0f;
  maxY = float(rows);
  maxX = float(columns);
  InitTransform(progress, angle, radius, host->GetFieldRendering() ? 1 : 0);
  gArcSin.Initialize();
}

PageTurnEffect::~PageTurnEffect() {
  if (jobs == nullptr) return;
  for (int32_t i = 0; i < bands; ++i) jobs[i].~PageTurnLine();
  DisposePtr(reinterpret_cast<Ptr>(jobs));
}

void PageTurnEffect::InitTransform(float progress, float angle, float curl, uint8_t fields) {
  // A field's worlds hold every second row of the frame: the page is placed
  // in frame rows (its rows doubled), so that the turn's direction, the
  // curl's size and its travel are those of the frame.
  const float f = fields != 0 ? 2.0f : 1.0f;
  const float a = angle * 3.1415927f * 0.0055555557f;
  forward.Translate(-float(columns) * 0.5f, -float(rows) * 0.5f);
  forward.Scale(1.0f, f);
  forward.Rotate(a);
  inverse = forward;
  inverse.Invert();
  // The diagonal over the frame's rows: its pixel rows, and one more.
  const double frameRows = double(float(rows - 1) * f + 1.0f);
  const float d = float(std::sqrt(double(columns) * double(columns) + frameRows * frameRows));
  const float half = d * 0.5f;
  radius = half * curl * 0.01f;
  quarterArc = 6.2831855f * radius * 0.25f;
  if (radius != 0.0f) inverseRadius = 1.0f / radius;
  linePosition = half - (d + radius) * (progress * 0.01f);
}

void PageTurnEffect::Render() {
  const int32_t height = rows - 1, width = columns - 1;
  // Only worlds of one size are remapped.
  if (height <= 0 || width <= 0 || !front.HasPixels() || !back.HasPixels() || !result.HasPixels() ||
      result.Width() != width || result.Height() != height || front.Width() != width ||
      front.Height() != height)
    return;
  RenderServices* host = GetHost();
  char* const row0 = result.Row0();
  const ptrdiff_t step = result.RowStep();
  BankQueue* pool = host->GetBankQueue();
  if (pool != nullptr && jobs != nullptr) {
    // A poll before each band goes to the pool; a stop hands over no more.
    ::RunBands(pool, cut, [&](int32_t b, int32_t first, int32_t end) -> Job* {
      if (host->ProgressReport(0, 0) != 0) return nullptr;
      PageTurnLine& job = jobs[b];
      job.effect = this;
      job.row = first + 1;
      job.count = end - first;
      job.line = reinterpret_cast<Pix32*>(row0 + step * first);
      job.rowStep = step;
      return &job;
    });
    return;
  }
  for (int32_t y = 1; y <= height; ++y) {
    if (host->ProgressReport(0, 0) != 0) break;
    RemapLine(float(y), reinterpret_cast<Pix32*>(row0 + step * (y - 1)));
    host->ProgressReport(0, 0);
  }
}

// The geometry of one row. The sampler reads one face at a face position
// (kNoSample: none) into a pixel whose alpha holds the coverage, and the
// front in place.
template <typename Sampler>
void PageTurnEffect::Remap(float y, Pix32* line, const Sampler& rowSampler, int32_t first) const {
  // Everything the loop reads is held in locals: the pixel stores may alias
  // any member, the locals they cannot.
  const Sampler sampler = rowSampler;
  const float x0 = minX, x1 = maxX, y0 = minY, y1 = maxY;
  const int16_t* const backShade = backShades;
  const int16_t* const frontShade = frontShades;
  const int32_t count = columns;
  const float f00 = forward.m[0][0], f10 = forward.m[1][0], f20 = forward.m[2][0];
  const float f01 = forward.m[0][1], f11 = forward.m[1][1], f21 = forward.m[2][1];
  const float i00 = inverse.m[0][0], i10 = inverse.m[1][0], i20 = inverse.m[2][0];
  const float i01 = inverse.m[0][1], i11 = inverse.m[1][1], i21 = inverse.m[2][1];
  const float yf10 = y * f10, yf11 = y * f11;
  const float L = linePosition, R = radius;
  const float flatBack = L + 2.0f * quarterArc, curlBack = L + quarterArc;
  // A face position, or none when it falls outside the valid sample area.
  auto toFace = [&](float xc, float yc, float& xo, float& yo) {
    xo = xc * i00 + yc * i10 + i20;
    yo = xc * i01 + yc * i11 + i21;
    if (!(xo >= x0 && xo < x1 && yo >= y0 && yo < y1)) xo = yo = kNoSample;
  };
  // The sample at x = 0 is dropped, so it is not computed.
  for (int32_t i = first; i < count; ++i) {
    const float x = float(i);
    const float xp = x * f00 + yf10 + f20;
    const float yp = x * f01 + yf11 + f21;
    const float u = xp - L;
    float xf, yf, xb, yb;
    if (u <= 0.0f) {
      // Flat: the front in place, and the part that has gone over on it.
      Pix32 frontPixel = sampler.Flat(i, y);
      toFace(flatBack - u, yp, xb, yb);
      if (xb != kNoSample) {
        Pix32 backPixel;
        backPixel.alpha = 255;
        sampler.Sample(1, backPixel, xb, yb, 0);
        CompositePixels(frontPixel, backPixel);
      }
      line[i - 1] = frontPixel;
      continue;
    }
    if (u > R) {
      line[i - 1] = Pix32::Transparent;
      continue;
    }
    // On the cylinder.
    const float rest = R - u;
    const uint8_t coverage = rest <= 1.0f && u < R ? uint8_t(TruncToInt32(255.0f * rest)) : 255;
    const float theta = gArcSin.Lookup(u * inverseRadius);
    toFace(L + R * theta, yp, xf, yf);
    toFace(curlBack + R * (1.5707964f - theta), yp, xb, yb);
    // trunc(1024 u / R), held to the tables (NaN to 0).
    const float at = 1024.0f * u * inverseRadius;
    const int32_t index = at >= 0.0f ? (at < float(kPageTurnShadeEntries) ? int32_t(at) : kPageTurnShadeEntries - 1) : 0;
    Pix32 frontPixel, backPixel;
    frontPixel.alpha = backPixel.alpha = coverage;
    sampler.Sample(1, backPixel, xb, yb, backShade[index]);
    sampler.Sample(0, frontPixel, xf, yf, frontShade[index]);
    CompositePixels(frontPixel, backPixel);
    line[i - 1] = frontPixel;
  }
}

// Four samples at a time: the geometry of columns i .. i + 3 in the lanes of
// single-precision vectors, each operation the one Remap makes in the same
// order (so the same bits), the reads and composites lane by lane. Answers
// the first column left for Remap.
template <typename Sampler>
int32_t PageTurnEffect::RemapFour(float y, Pix32* line, const Sampler& rowSampler) const {
  const Sampler sampler = rowSampler;
  const int32_t end = 1 + (columns - 1) / 4 * 4;
  const __m128 zero = _mm_setzero_ps();
  const __m128 f00 = _mm_set1_ps(forward.m[0][0]), f20 = _mm_set1_ps(forward.m[2][0]);
  const __m128 f01 = _mm_set1_ps(forward.m[0][1]), f21 = _mm_set1_ps(forward.m[2][1]);
  const __m128 yf10 = _mm_set1_ps(y * forward.m[1][0]), yf11 = _mm_set1_ps(y * forward.m[1][1]);
  const __m128 i00 = _mm_set1_ps(inverse.m[0][0]), i10 = _mm_set1_ps(inverse.m[1][0]);
  const __m128 i20 = _mm_set1_ps(inverse.m[2][0]), i01 = _mm_set1_ps(inverse.m[0][1]);
  const __m128 i11 = _mm_set1_ps(inverse.m[1][1]), i21 = _mm_set1_ps(inverse.m[2][1]);
  const __m128 x0 = _mm_set1_ps(minX), x1 = _mm_set1_ps(maxX), y0 = _mm_set1_ps(minY), y1 = _mm_set1_ps(maxY);
  const __m128 L = _mm_set1_ps(linePosition), R = _mm_set1_ps(radius), invR = _mm_set1_ps(inverseRadius);
  const __m128 flatBack = _mm_set1_ps(linePosition + 2.0f * quarterArc);
  const __m128 curlBack = _mm_set1_ps(linePosition + quarterArc);
  const __m128 none = _mm_set1_ps(kNoSample);
  const __m128 arcOffset = _mm_set1_ps(gArcSin.offset), arcStep = _mm_set1_ps(gArcSin.inverseStep);
  const int32_t* const arc = gArcSin.value;
  const int16_t* const backShade = backShades;
  const int16_t* const frontShade = frontShades;
  // A face position, kNoSample in both outside the valid sample area.
  auto toFace = [&](__m128 xc, __m128 yc, __m128& xo, __m128& yo) {
    xo = _mm_add_ps(_mm_add_ps(_mm_mul_ps(xc, i00), _mm_mul_ps(yc, i10)), i20);
    yo = _mm_add_ps(_mm_add_ps(_mm_mul_ps(xc, i01), _mm_mul_ps(yc, i11)), i21);
    const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(xo, x0), _mm_cmplt_ps(xo, x1)),
                                 _mm_and_ps(_mm_cmpge_ps(yo, y0), _mm_cmplt_ps(yo, y1)));
    xo = _mm_or_ps(_mm_and_ps(in, xo), _mm_andnot_ps(in, none));
    yo = _mm_or_ps(_mm_and_ps(in, yo), _mm_andnot_ps(in, none));
    return _mm_movemask_ps(in);
  };
  alignas(16) float xf[4], yf[4], xb[4], yb[4];
  alignas(16) int32_t coverage[4], index[4], arcIndex[4], arcWeight[4];
  alignas(16) float theta[4];
  for (int32_t i = 1; i < end; i += 4) {
    const __m128 x = _mm_cvtepi32_ps(_mm_setr_epi32(i, i + 1, i + 2, i + 3));
    const __m128 xp = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, f00), yf10), f20);
    const __m128 yp = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, f01), yf11), f21);
    const __m128 u = _mm_sub_ps(xp, L);
    const int flat = _mm_movemask_ps(_mm_cmple_ps(u, zero));
    const int beyond = _mm_movemask_ps(_mm_cmpgt_ps(u, R)) & ~flat;  // a negative radius: flat first
    Pix32* const out = line + (i - 1);
    if (beyond == 15) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_setzero_si128());
      continue;
    }
    if (flat != 0) {
      // The part that has gone over, where it lies on the front in place.
      __m128 bx, by;
      const int over = toFace(_mm_sub_ps(flatBack, u), yp, bx, by) & flat;
      for (int k = 0; k < 4; ++k) {
        if ((flat >> k & 1) == 0) continue;
        Pix32 frontPixel = sampler.Flat(i + k, y);
        if (over >> k & 1) {
          _mm_store_ps(xb, bx);
          _mm_store_ps(yb, by);
          Pix32 backPixel;
          backPixel.alpha = 255;
          sampler.Sample(1, backPixel, xb[k], yb[k], 0);
          CompositePixels(frontPixel, backPixel);
        }
        out[k] = frontPixel;
      }
      if (flat == 15) continue;
    }
    const int curl = 15 & ~flat & ~beyond;
    for (int k = 0; k < 4; ++k)
      if (beyond >> k & 1) out[k] = Pix32::Transparent;
    if (curl == 0) continue;
    // On the cylinder: coverage, arc angle, positions and shade indexes of
    // the four lanes.
    const __m128 rest = _mm_sub_ps(R, u);
    const __m128 edge = _mm_and_ps(_mm_cmple_ps(rest, _mm_set1_ps(1.0f)), _mm_cmplt_ps(u, R));
    const __m128i partial = _mm_cvttps_epi32(_mm_mul_ps(_mm_set1_ps(255.0f), rest));
    const __m128i full = _mm_set1_epi32(255);
    const __m128i edgeMask = _mm_castps_si128(edge);
    _mm_store_si128(reinterpret_cast<__m128i*>(coverage),
                    _mm_or_si128(_mm_and_si128(edgeMask, partial), _mm_andnot_si128(edgeMask, full)));
    const __m128 ratio = _mm_mul_ps(u, invR);
    __m128 g = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(ratio, arcOffset), arcStep), _mm_set1_ps(65536.0f));
    g = _mm_min_ps(_mm_and_ps(g, _mm_cmpge_ps(g, zero)), _mm_set1_ps(26214400.0f));
    const __m128i fixedArc = _mm_cvttps_epi32(g);
    _mm_store_si128(reinterpret_cast<__m128i*>(arcIndex), _mm_srai_epi32(fixedArc, 16));
    _mm_store_si128(reinterpret_cast<__m128i*>(arcWeight),
                    _mm_srai_epi32(_mm_and_si128(fixedArc, _mm_set1_epi32(65535)), 8));
    alignas(16) int32_t arcValue[4];
    for (int k = 0; k < 4; ++k)
      arcValue[k] = (arc[arcIndex[k]] * (256 - arcWeight[k]) + arc[arcIndex[k] + 1] * arcWeight[k]) >> 8;
    const __m128 th = _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(arcValue))),
                                 _mm_set1_ps(1.0f / 65536.0f));
    _mm_store_ps(theta, th);
    __m128 fx, fy, bx, by;
    toFace(_mm_add_ps(L, _mm_mul_ps(R, th)), yp, fx, fy);
    toFace(_mm_add_ps(curlBack, _mm_mul_ps(R, _mm_sub_ps(_mm_set1_ps(1.5707964f), th))), yp, bx, by);
    _mm_store_ps(xf, fx);
    _mm_store_ps(yf, fy);
    _mm_store_ps(xb, bx);
    _mm_store_ps(yb, by);
    __m128 at = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(1024.0f), u), invR);
    at = _mm_min_ps(_mm_and_ps(at, _mm_cmpge_ps(at, zero)), _mm_set1_ps(float(kPageTurnShadeEntries - 1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(at));
    for (int k = 0; k < 4; ++k) {
      if ((curl >> k & 1) == 0) continue;
      Pix32 frontPixel, backPixel;
      frontPixel.alpha = backPixel.alpha = uint8_t(coverage[k]);
      sampler.Sample(1, backPixel, xb[k], yb[k], backShade[index[k]]);
      sampler.Sample(0, frontPixel, xf[k], yf[k], frontShade[index[k]]);
      CompositePixels(frontPixel, backPixel);
      out[k] = frontPixel;
    }
  }
  return end;
}

void PageTurnEffect::RemapLine(float y, Pix32* line) const {
  // Rows of the front world read directly; any other row as the reference.
  const int32_t row = int32_t(y);
  if (!(y >= 1.0f && y <= float(front.Height())) || float(row) != y) {
    RemapLineReference(y, line);
    return;
  }
  if (quality == kQualityFull) {
    const FastSampler<true> sampler(front, back, row, backOpacity);
    Remap(y, line, sampler, RemapFour(y, line, sampler));
  } else {
    const FastSampler<false> sampler(front, back, row, backOpacity);
    Remap(y, line, sampler, RemapFour(y, line, sampler));
  }
}

void PageTurnEffect::RemapLineReference(float y, Pix32* line) const { Remap(y, line, ReferenceSampler(*this), 1); }

void PageTurnEffect::ResamplePixel(uint8_t isBack, Pix32& pixel, float x, float y, int16_t shade) const {
  if (x == kNoSample || y == kNoSample) {
    pixel = Pix32::Transparent;
    return;
  }
  const uint8_t coverage = pixel.alpha;
  pixel = GetPixel(isBack != 0 ? back : front, x, y);
  Finish(pixel, isBack != 0, backOpacity, shade, coverage);
}

Pix32 PageTurnEffect::GetPixel(const PixWorld& world, float x, float y) const {
  if (quality == kQualityFull) {
    const int32_t X = Fixed16(x), Y = Fixed16(y);
    const int16_t ix = int16_t(X >> 16), iy = int16_t(Y >> 16);
    const int32_t fx = X & 0xFFFF, fy = Y & 0xFFFF;
    return Bilinear(world.CheckPixel(iy, ix), world.CheckPixel(iy, int16_t(ix + 1)),
                    world.CheckPixel(int16_t(iy + 1), ix), world.CheckPixel(int16_t(iy + 1), int16_t(ix + 1)), fx, fy);
  }
  // Draft: the pixel the position falls in, found as CheckPixel finds it.
  return world.CheckPixel(TruncToInt16(y), TruncToInt16(x));
}

// ---------------------------------------------------------------------------
// PageTurnRenderer

PageTurnRenderer::~PageTurnRenderer() = default;

bool PageTurnRenderer::IsBlended() { return false; }

bool PageTurnRenderer::HasSoftBorder() { return false; }

bool PageTurnRenderer::DrawPageTurn(const PixWorld& src, UseAlpha alpha, FaceFlip flip, const PixWorld* matte) {
  return DrawPageTurn(src, alpha, flip, src, alpha, flip, matte, false);
}

bool PageTurnRenderer::DrawPageTurn(const PixWorld& front, UseAlpha frontAlpha, FaceFlip frontFlip,
                                    const PixWorld& back, UseAlpha backAlpha, FaceFlip backFlip,
                                    const PixWorld* matte, bool twoSided) {
  const ShortRect box = dest.Box();
  // Transparent black to start with: no unset byte reaches the destination.
  PixWorld frontFace(box);
  PixWorld result(box);
  Clear(result);
  PrepareFace(frontFace, front, frontAlpha, frontFlip);
  {
    std::optional<PixWorld> backFace;
    if (twoSided) {
      backFace.emplace(box);
      PrepareFace(*backFace, back, backAlpha, backFlip);
    }
    const float angle = keyFrame.GetParam(48), curl = keyFrame.GetParam(46), progress = keyFrame.GetParam(47);
    const float backTransparency = float(TruncToInt16(100.0f - keyFrame.GetParam(45)));
    const float shadow = keyFrame.GetParam(44), highlight = keyFrame.GetParam(43);
    RenderServices* host = GetHost();
    PageTurnEffect effect(host, host->GetQuality(), frontFace, backFace ? *backFace : frontFace, result, highlight,
                          shadow, backTransparency, progress, curl, angle);
    effect.Render();
  }
  DrawAlphaShadow(result, matte);
  CompositeFrame(result, matte);
  return true;
}

void PageTurnRenderer::PrepareFace(const PixWorld& face, const PixWorld& src, UseAlpha alpha, FaceFlip flip) {
  useAlpha = alpha;
  faceFlip = flip;
  Clear(face);
  if (!src.HasPixels()) return;
  Vector2 quad[4];
  SetPolyToFrame(quad, face.Box(), src.Box());
  // A face with a corner at or behind the eye is left out.
  if (!matrix.TransformPoly(quad)) return;
  DrawFrame(quad, face, src, nullptr, keyFrame.GetParam(3), 1, nullptr);
}
