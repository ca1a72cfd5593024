#include "PixWorldMP.h"

#include <emmintrin.h>

#include <algorithm>
#include <memory>
#include <new>

#include "BankQueue.h"
#include "Distort.h"
#include "Lights.h"
#include "RenderServices.h"

CompositePlacement PlaceComposite(const PixWorld& dest, ShortRect srcRect, ShortRect dstRect) {
  // Rectangles are row and column indices from the world's first pixel, so
  // the clip is to the rows and columns the world really has.
  const int32_t rows = dest.HasPixels() ? std::max<int32_t>(0, dest.Height()) : 0;
  const int32_t cols = dest.HasPixels() ? std::max<int32_t>(0, dest.Width()) : 0;
  CompositePlacement at;
  at.top = std::max<int32_t>(dstRect.top, 0);
  at.left = std::max<int32_t>(dstRect.left, 0);
  at.bottom = std::min<int32_t>(dstRect.bottom, rows);
  at.right = std::min<int32_t>(dstRect.right, cols);
  at.srcTop = srcRect.top + std::max<int32_t>(0, -dstRect.top);
  at.srcLeft = srcRect.left + std::max<int32_t>(0, -dstRect.left);
  return at;
}

namespace {

// The light takes part only when it is given and one of its parts is on.
bool LightIsOn(const FlatLight* light) { return light != nullptr && light->IsOn(); }

// The weight of the source alpha: the opacity, scaled by the matte's alpha
// when that is not 255.
template <bool kMatte>
inline uint32_t Weight(const Pix32* mp, int32_t x, uint32_t opacity) {
  if (kMatte && mp[x].alpha != 255) return (mp[x].alpha * opacity) >> 8;
  return opacity;
}

// The weighted alphas of four source pixels: each alpha scaled by its
// weight (the opacity, scaled by the matte's alpha where that is not 255)
// unless the weight is 255, as the one-pixel path does it.
template <bool kMatte>
inline __m128i WeightedAlphaFour(__m128i s, const Pix32* mp, __m128i opacity) {
  const __m128i full = _mm_set1_epi32(255);
  // Weights per pixel (32-bit lanes; every product below fits 16 bits).
  __m128i w = opacity;
  if (kMatte) {
    const __m128i m = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mp)), 24);
    const __m128i scaled = _mm_srli_epi32(_mm_mullo_epi16(m, opacity), 8);
    const __m128i keep = _mm_cmpeq_epi32(m, full);
    w = _mm_or_si128(_mm_and_si128(keep, opacity), _mm_andnot_si128(keep, scaled));
  }
  const __m128i a = _mm_srli_epi32(s, 24);
  const __m128i scaledA = _mm_srli_epi32(_mm_mullo_epi16(a, w), 8);
  const __m128i whole = _mm_cmpeq_epi32(w, full);
  return _mm_or_si128(_mm_and_si128(whole, a), _mm_andnot_si128(whole, scaledA));
}

// Four pixels at once where all four destination pixels are opaque (the
// usual case: a layer laid onto a frame), with the same bytes as the
// one-pixel "over": each colour channel d + ((s - d) x a >> 8), alpha 255,
// and the source as it is where its weighted alpha is 255. False, writing
// nothing, when a destination pixel is not opaque. Opacity 0..255.
template <bool kMatte>
inline bool OverOpaqueFour(const Pix32* sp, Pix32* dp, const Pix32* mp, __m128i opacity) {
  const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(d, alphaMask), alphaMask)) != 0xFFFF)
    return false;
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp));
  const __m128i full = _mm_set1_epi32(255);
  const __m128i a = WeightedAlphaFour<kMatte>(s, mp, opacity);
  // Each pixel's alpha in the four 16-bit lanes of its channels.
  const __m128i a2 = _mm_or_si128(a, _mm_slli_epi32(a, 16));
  const __m128i zero = _mm_setzero_si128();
  auto blend = [&](__m128i s16, __m128i d16, __m128i a16) {
    const __m128i diff = _mm_sub_epi16(s16, d16);
    // Bits 8..23 of the signed 32-bit product: (s - d) x a >> 8.
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(diff, a16), 8);
    const __m128i hi = _mm_slli_epi16(_mm_mulhi_epi16(diff, a16), 8);
    return _mm_add_epi16(d16, _mm_or_si128(lo, hi));
  };
  const __m128i low = blend(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero),
                            _mm_unpacklo_epi32(a2, a2));
  const __m128i high = blend(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero),
                             _mm_unpackhi_epi32(a2, a2));
  const __m128i mixed = _mm_or_si128(_mm_packus_epi16(low, high), alphaMask);
  const __m128i opaque = _mm_cmpeq_epi32(a, full);
  const __m128i out = _mm_or_si128(_mm_and_si128(opaque, s), _mm_andnot_si128(opaque, mixed));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), out);
  return true;
}

// Four pixels at once where all four destination pixels are clear (alpha
// 0: a layer laid into a fresh scratch image), with the same bytes as the
// one-pixel "over": the source with its weighted alpha, except where that
// alpha is 0, which leaves the destination pixel. False, writing nothing,
// when a destination pixel is not clear. Opacity 0..255.
template <bool kMatte>
inline bool OverClearFour(const Pix32* sp, Pix32* dp, const Pix32* mp, __m128i opacity) {
  const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(d, alphaMask), zero)) != 0xFFFF) return false;
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp));
  const __m128i a = WeightedAlphaFour<kMatte>(s, mp, opacity);
  const __m128i laid = _mm_or_si128(_mm_andnot_si128(alphaMask, s), _mm_slli_epi32(a, 24));
  const __m128i none = _mm_cmpeq_epi32(a, zero);
  const __m128i out = _mm_or_si128(_mm_and_si128(none, d), _mm_andnot_si128(none, laid));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), out);
  return true;
}

// One run of count pixels of a row: four at a time where they are all laid
// over opaque or clear pixels at an opacity up to full strength, else one
// at a time.
template <bool kMatte>
void CompositeRun(const Pix32* sp, Pix32* dp, const Pix32* mp, int32_t count, uint32_t opacity) {
  auto one = [&](int32_t x) {
    Pix32 p = sp[x];
    const uint32_t w = Weight<kMatte>(mp, x, opacity);
    if (w != 255) p.alpha = uint8_t((p.alpha * w) >> 8);
    CompositePixels(dp[x], p);
  };
  // Opacities above full strength go one at a time.
  const int32_t fourEnd = opacity <= 255 ? count & ~3 : 0;
  const __m128i opacity4 = _mm_set1_epi32(int32_t(opacity));
  int32_t x = 0;
  for (; x < fourEnd; x += 4) {
    const Pix32* m4 = kMatte ? mp + x : nullptr;
    if (!OverOpaqueFour<kMatte>(sp + x, dp + x, m4, opacity4) &&
        !OverClearFour<kMatte>(sp + x, dp + x, m4, opacity4)) {
      one(x);
      one(x + 1);
      one(x + 2);
      one(x + 3);
    }
  }
  for (; x < count; ++x) one(x);
}

// One band: rows top .. bottom - 1 and columns left .. right - 1 of the
// destination; the source from (srcTop, srcLeft). The matte and the light
// are tested once per call, here by instantiation. A lit row is lit in
// pieces of a few dozen pixels into a buffer of the band's own (the light
// never changes alpha, so lighting before the weighting is the same), and
// each piece is laid like an unlit run.
template <bool kMatte, bool kLit>
void CompositeBand(const PixWorld& src, const PixWorld& dst, const PixWorld* matte,
                   int32_t srcTop, int32_t srcLeft, int32_t top, int32_t left, int32_t bottom,
                   int32_t right, uint32_t opacity, const FlatLight* light) {
  const int32_t width = right - left;
  const char* s = src.Row0() + src.RowStep() * srcTop + ptrdiff_t(srcLeft) * 4;
  char* d = dst.Row0() + dst.RowStep() * top + ptrdiff_t(left) * 4;
  const char* m = kMatte ? matte->Row0() + matte->RowStep() * top + ptrdiff_t(left) * 4 : nullptr;
  const int32_t kPiece = 64;
  Pix32 lit[kLit ? kPiece : 1];
  for (int32_t row = top; row < bottom; ++row) {
    const Pix32* sp = reinterpret_cast<const Pix32*>(s);
    Pix32* dp = reinterpret_cast<Pix32*>(d);
    const Pix32* mp = reinterpret_cast<const Pix32*>(m);
    if (kLit) {
      for (int32_t x = 0; x < width; x += kPiece) {
        const int32_t n = std::min(kPiece, width - x);
        std::copy(sp + x, sp + x + n, lit);
        light->ProcessCompositeRow(lit, n, row, left + x);
        CompositeRun<kMatte>(lit, dp + x, kMatte ? mp + x : nullptr, n, opacity);
      }
    } else {
      CompositeRun<kMatte>(sp, dp, mp, width, opacity);
    }
    s += src.RowStep();
    d += dst.RowStep();
    if (kMatte) m += matte->RowStep();
  }
}

}  // namespace

MPComposite::MPComposite()
    : srcRect{0, 0, 0, 0}, dstRect{0, 0, 0, 0}, opacity(0), matte(nullptr), light(nullptr) {}

MPComposite::~MPComposite() = default;

void MPComposite::Initialize(const PixWorld& dst, const PixWorld& src, const PixWorld* matte,
                             ShortRect srcRect, ShortRect dstRect, uint16_t opacity,
                             FlatLight* light) {
  destination = dst;
  source = src;
  this->matte = matte;
  this->srcRect = srcRect;
  this->dstRect = dstRect;
  this->opacity = opacity;
  this->light = light;
}

void MPComposite::Process() {
  if (dstRect.top >= dstRect.bottom || dstRect.left >= dstRect.right) return;
  if (!source.HasPixels() || !destination.HasPixels()) return;
  const bool lit = LightIsOn(light);
  const bool matted = matte != nullptr && matte->HasPixels();
  auto band = matted ? (lit ? CompositeBand<true, true> : CompositeBand<true, false>)
                     : (lit ? CompositeBand<false, true> : CompositeBand<false, false>);
  band(source, destination, matte, srcRect.top, srcRect.left, dstRect.top, dstRect.left,
       dstRect.bottom, dstRect.right, opacity, light);
}

void PixWorld::Composite(const PixWorld& dest, const PixWorld* matte, ShortRect srcRect,
                         ShortRect dstRect, uint16_t opacity, FlatLight* light) const {
  const CompositePlacement at = PlaceComposite(dest, srcRect, dstRect);
  if (at.IsEmpty()) return;
  MPComposite job;
  job.Initialize(dest, *this, matte, ShortRect{int16_t(at.srcTop), int16_t(at.srcLeft), 0, 0},
                 ShortRect{int16_t(at.top), int16_t(at.left), int16_t(at.bottom), int16_t(at.right)},
                 opacity, light);
  job.Process();
}

PixWorldCompositor::PixWorldCompositor(RenderServices* host) : HostDependent(host) {}

PixWorldCompositor::~PixWorldCompositor() = default;

PixWorldCompositor::Bands PixWorldCompositor::CutBands(int32_t rows, int32_t processors) {
  const RowBands cut = Cut(0, rows, processors);
  return Bands{cut.Count(), cut.Count() > 0 ? cut.End(0) : 0};
}

RowBands PixWorldCompositor::Cut(int32_t first, int32_t end, int32_t processors, int32_t leastRows) {
  return RowBands(first, end,
                  RowBands::Rule{3 * std::max(1, processors), leastRows, 1, RowBands::Rest::kLastLonger});
}

void PixWorldCompositor::Composite(const PixWorld& src, const PixWorld& dst,
                                   const PixWorld* matte, ShortRect srcRect, ShortRect dstRect,
                                   uint16_t opacity, FlatLight* light) {
  const CompositePlacement at = PlaceComposite(dst, srcRect, dstRect);
  if (at.IsEmpty()) return;
  auto sourceAt = [&](int32_t offset) {
    return ShortRect{int16_t(at.srcTop + offset), int16_t(at.srcLeft), srcRect.bottom,
                     srcRect.right};
  };
  auto rowsAt = [&](int32_t first, int32_t end) {
    return ShortRect{int16_t(first), int16_t(at.left), int16_t(end), int16_t(at.right)};
  };
  // The threads that take the bands: the pool's workers and this one (the
  // pool in hand rather than the system asked again, a call on the server
  // for every composite).
  BankQueue* pool = GetHost() != nullptr ? GetHost()->GetBankQueue() : nullptr;
  const int32_t leastRows = mLargeBands ? RowsPerBand(size_t(at.right - at.left) * sizeof(Pix32)) : 4;
  const RowBands bands =
      pool != nullptr ? Cut(at.top, at.bottom, pool->GetWorkerCount() + 1, leastRows) : RowBands();
  std::unique_ptr<MPComposite[]> jobs;
  if (bands.Count() > 1) jobs.reset(new (std::nothrow) MPComposite[size_t(bands.Count())]);
  if (!jobs) {
    // No pool, one band, or no memory for the bands' jobs: the whole
    // rectangle here.
    src.Composite(dst, matte, srcRect, dstRect, opacity, light);
    return;
  }
  RunBands(pool, bands, [&](int32_t b, int32_t first, int32_t end) -> Job* {
    jobs[b].Initialize(dst, src, matte, sourceAt(first - at.top), rowsAt(first, end), opacity, light);
    return &jobs[b];
  });
}
