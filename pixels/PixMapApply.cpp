// The threshold mix of an unsharp mask and the whole-image driver of the
// apply modes (blurs, unsharp mask).
#include <emmintrin.h>

#include <algorithm>
#include <type_traits>

#include "ApplyKernels.h"
#include "MemoryMgr.h"
#include "PixWorld.h"
#include "PixelApplyModes.h"
#include "PixelChooser.h"
#include "ProcessMap.h"
#include "RowBands.h"

using namespace applykernels;

namespace {

// The threshold of a pixel of weight w (or of the product u of two
// unselected parts): ((u^3) >> 16) + t, held in 0..255 (a byte never moves
// further than 255, and a negative threshold is 0).
inline int32_t PixelThreshold(int32_t u, int32_t t) {
  // The sum is made in 64 bits so that an extreme t cannot wrap before the clamp. A u of 128 adds
  // 2097152 >> 16 = 32, so a t of 10 becomes 42.
  const int64_t v = ((static_cast<int64_t>(u) * u * u) >> 16) + t;
  return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v));
}
inline int32_t Unselected(int32_t w) { return 256 - HeldWeight(w); }

inline Pix32 ThresholdPixel(const Pix32& b, Pix32 l, int32_t t) {
  l.blue = static_cast<uint8_t>(ChannelThreshold(l.blue, b.blue, t));
  l.green = static_cast<uint8_t>(ChannelThreshold(l.green, b.green, t));
  l.red = static_cast<uint8_t>(ChannelThreshold(l.red, b.red, t));
  l.alpha = static_cast<uint8_t>(ChannelThreshold(l.alpha, b.alpha, t));
  return l;
}
// Four pixels: the base held in layer - t .. layer + t with saturating byte
// bounds, which is ChannelThreshold for t in 0..255.
inline __m128i ThresholdVector(__m128i b, __m128i l, __m128i t) {
  return _mm_min_epu8(_mm_max_epu8(b, _mm_subs_epu8(l, t)), _mm_adds_epu8(l, t));
}
// Multiplying by 0x01010101 copies a byte into all four channels, 0x0A becoming 0x0A0A0A0A. It
// relies on thresholds in 0..255, which PixelThreshold guarantees; a larger one would carry into
// the next channel.
inline __m128i Spread(int32_t t0, int32_t t1, int32_t t2, int32_t t3) {
  const uint32_t k = 0x01010101u;
  return _mm_setr_epi32(static_cast<int32_t>(t0 * k), static_cast<int32_t>(t1 * k),
                        static_cast<int32_t>(t2 * k), static_cast<int32_t>(t3 * k));
}

// Thresholds: the unselected part u of pixel i.
struct OneThreshold {
  // The value goes unused, because ThresholdLine takes the plain threshold for this type; the
  // method lets the shared lambda compile.
  int32_t U(int32_t) const { return -1; }
};
struct OneWeight {
  const int32_t* w;
  int32_t U(int32_t i) const { return Unselected(w[i]); }
};
struct TwoWeights {
  const int32_t* w1;
  const int32_t* w2;
  // The product is brought back to the scale of 256: two unselected parts of 128 give 64. If
  // either map selects a pixel fully the result is 0, and the threshold is then just t.
  int32_t U(int32_t i) const { return (Unselected(w1[i]) * Unselected(w2[i])) >> 8; }
};

// Rewrites layer in place from its own pixels and those of base. The threshold is uniform for
// OneThreshold and computed pixel by pixel for the weighted forms, where less selected pixels get
// a higher one.
template <bool Fast, class Weights>
void ThresholdLine(const Pix32* base, Pix32* layer, int32_t n, int32_t t, const Weights& w) {
  constexpr bool kOne = std::is_same<Weights, OneThreshold>::value;
  const int32_t plain = t < 0 ? 0 : (t > 255 ? 255 : t);
  auto at = [&](int32_t i) { return kOne ? plain : PixelThreshold(w.U(i), t); };
  int32_t i = 0;
  if constexpr (Fast) {
    const __m128i one = _mm_set1_epi8(static_cast<char>(plain));
    for (; i + 4 <= n; i += 4) {
      const __m128i tv = kOne ? one : Spread(at(i), at(i + 1), at(i + 2), at(i + 3));
      Store(layer + i, ThresholdVector(Load(base + i), Load(layer + i), tv));
    }
  }
  // Finishes the up to three pixels left by the vector loop, or does the whole line when Fast is
  // false.
  for (; i < n; ++i) layer[i] = ThresholdPixel(base[i], layer[i], at(i));
}

}  // namespace

// Holds y within t of x: x 100, y 140 and t 10 give 110. With the base as y, a layer that differs
// by t or less falls back to the base, and a larger difference shrinks by t. The result lies
// between x and y, so byte inputs give a byte.
int32_t ChannelThreshold(int32_t x, int32_t y, int32_t t) {
  if (t < 0) t = 0;
  if (y < x - t) return x - t;
  if (y > x + t) return x + t;
  return y;
}

// The public threshold mixes (FAST true) and their one-pixel references.
#define VKX_THRESHOLD_FORMS(FAST)                                                      \
  void MixLineThreshold(const Pix32* base, Pix32* layer, int32_t n, int32_t t) {       \
    ThresholdLine<FAST>(base, layer, n, t, OneThreshold());                            \
  }                                                                                    \
  void MixLineThreshold(const Pix32* base, Pix32* layer, int32_t n, int32_t t,         \
                        const int32_t* weights) {                                      \
    ThresholdLine<FAST>(base, layer, n, t, OneWeight{weights});                        \
  }                                                                                    \
  void MixLineThreshold(const Pix32* base, Pix32* layer, int32_t n, int32_t t,         \
                        const int32_t* weights1, const int32_t* weights2) {            \
    ThresholdLine<FAST>(base, layer, n, t, TwoWeights{weights1, weights2});            \
  }

VKX_THRESHOLD_FORMS(true)
namespace ScalarApply {
VKX_THRESHOLD_FORMS(false)
}  // namespace ScalarApply

void MixPixMapsThreshold(const PixWorld& base, const PixWorld& layer, int32_t t, BankQueue* pool) {
  if (!base.HasPixels() || !layer.HasPixels()) return;
  // Only the overlap from the top left corner is mixed. The layer's pixels are rewritten although
  // the reference is const.
  const int32_t rows = std::min(base.Height(), layer.Height());
  const int32_t cols = std::min(base.Width(), layer.Width());
  // Each row depends on nothing but itself, so the bands can run in any order.
  RunLineBands(pool, rows, [&](int32_t first, int32_t end) {
    for (int32_t r = first; r < end; ++r) MixLineThreshold(base.RowAddress(r), layer.RowAddress(r), cols, t);
  }, RowsPerBand(size_t(cols) * sizeof(Pix32)));
}

// ---------------------------------------------------------------------------
// PixMapApply

PixMapApply::PixMapApply(const PixWorld& source, const PixWorld& destination, int32_t modeAmount,
                         int32_t effectAmount, UnSharpPixelChooserOption option,
                         PixelChooser** choosers, int32_t count)
    : source(&source),
      destination(&destination),
      applyMode(kApplySharpen),
      modeAmount(modeAmount),
      effectAmount(effectAmount),
      choosers(choosers),
      chooserCount(choosers != nullptr && count > 0 ? count : 0),
      activeChoosers(0),
      lastActiveChooser(-1),
      chooserOption(option),
      choosersLimitAmount(option == kChoosersLimitAmount || option == kChoosersLimitBoth),
      choosersLimitThreshold(option == kChoosersLimitThreshold || option == kChoosersLimitBoth),
      width(source.Width()),
      mMaps{nullptr, nullptr},
      mMapCount(0) {
  for (int32_t i = 0; i < chooserCount; ++i) {
    PixelChooser* c = choosers[i];
    // A chooser that selects everything limits nothing, so no map is built for it and it does not
    // count as active.
    if (c == nullptr || c->allSelected) continue;
    ++activeChoosers;
    lastActiveChooser = i;
    c->MakePixelChooserMap(false);
  }
  // This has to follow the loop, since it looks at the maps just made.
  PickMaps();
}

// Without choosers no map is picked, so the whole image is treated alike. As in the other
// constructor, source and destination are kept as pointers, and both images must outlive this
// object.
PixMapApply::PixMapApply(const PixWorld& source, const PixWorld& destination, PixelApplyMode mode,
                         int32_t modeAmount, int32_t effectAmount)
    : source(&source),
      destination(&destination),
      applyMode(mode),
      modeAmount(modeAmount),
      effectAmount(effectAmount),
      choosers(nullptr),
      chooserCount(0),
      activeChoosers(0),
      lastActiveChooser(-1),
      chooserOption(kChoosersLimitAmount),
      choosersLimitAmount(false),
      choosersLimitThreshold(false),
      width(source.Width()),
      mMaps{nullptr, nullptr},
      mMapCount(0) {}

// An image without pixels gives 0 rows, which also keeps the row loops from asking for its
// addresses.
int32_t PixMapApply::Rows() const {
  if (!source->HasPixels() || !destination->HasPixels()) return 0;
  return std::min(source->Height(), destination->Height());
}

int32_t PixMapApply::Columns() const { return std::min<int32_t>(width, destination->Width()); }

void PixMapApply::PickMaps() {
  // A chooser without a map (mode 0 or 99) limits nothing; nor does a map
  // that does not cover the rows processed.
  mMapCount = 0;
  // Takes the first two usable maps in chooser order and stops, because the mixes accept at most
  // two weight rows. Later choosers then have no effect on the pixels.
  for (int32_t i = 0; i < chooserCount && mMapCount < 2; ++i) {
    const PixelChooser* c = choosers[i];
    if (c == nullptr || c->allSelected || !c->useMap || c->map == nullptr) continue;
    const ProcessMap* m = c->map;
    // The row mixes index the map by image row and column without further checks, so a smaller map
    // would be read past its end.
    if (!m->valid || m->lines < Rows() || m->width < Columns()) continue;
    mMaps[mMapCount++] = m;
  }
}

bool PixMapApply::Apply(BankQueue* pool) {
  // No effect means the plain source, whatever the destination held.
  if (effectAmount == 0) {
    source->CopyTo(*destination);
    return true;
  }
  // The change stays in the object, so a later Apply also starts from kApplyNone. With the full
  // effect of 256 there is then nothing to blend, and the destination stands as it is.
  if (modeAmount == 0) applyMode = kApplyNone;
  if (applyMode == kApplyNone && effectAmount == 256) return true;
  const int32_t rows = Rows(), cols = Columns();
  if (rows <= 0 || cols <= 0) return true;

  if (applyMode != kApplyNone && applyMode != kApplySharpen && modeAmount < 256) {
    // The mode's result of each row in a work row, the destination moved
    // toward it by modeAmount and then from the source by effectAmount.
    Pix32* work = reinterpret_cast<Pix32*>(NewPtr(cols * static_cast<int32_t>(sizeof(Pix32))));
    // This is the one failure reported, and it comes before any destination pixel has changed.
    if (work == nullptr) return false;
    // These rows run on the calling thread and not on the pool, because they share the single work
    // row.
    for (int32_t r = 0; r < rows; ++r) {
      const Pix32* s = source->RowAddress(r);
      Pix32* d = destination->RowAddress(r);
      CopyPixels(d, work, cols);
      ApplyPixelLine(s, d, work, cols, applyMode, modeAmount);
      // A full effect of 256 needs no step back toward the source.
      if (effectAmount < 256) ApplyPixelLine(s, d, cols, effectAmount, kApplyNone);
    }
    DisposePtr(reinterpret_cast<Ptr>(work));
    return true;
  }
  // Reached by modes at full amount, by kApplyNone with a partial effect and by sharpening at any
  // amount. Sharpening reads modeAmount as a threshold: 200 gives 56, so changes of up to 56
  // levels fall back to the source.
  RunLineBands(pool, rows, [&](int32_t first, int32_t end) {
    for (int32_t r = first; r < end; ++r) {
      const Pix32* s = source->RowAddress(r);
      Pix32* d = destination->RowAddress(r);
      ApplyPixelLine(s, d, cols, effectAmount, applyMode);
      if (applyMode == kApplySharpen) MixLineThreshold(s, d, cols, 256 - modeAmount);
    }
  }, RowsPerBand(size_t(cols) * sizeof(Pix32)));
  return true;
}

bool PixMapApply::ApplyUnSharpMask(BankQueue* pool) {
  // Either amount at zero turns sharpening off, and the destination, which holds the blurred image
  // on entry, must then receive the source itself.
  if (effectAmount == 0 || modeAmount == 0) {
    source->CopyTo(*destination);
    return true;
  }
  const int32_t rows = Rows(), cols = Columns();
  RunLineBands(pool, rows, [&](int32_t first, int32_t end) {
    for (int32_t r = first; r < end; ++r) UnSharpRow(source->RowAddress(r), destination->RowAddress(r), r);
  }, RowsPerBand(size_t(cols) * sizeof(Pix32)));
  return true;
}

void PixMapApply::UnSharpRow(const Pix32* s, Pix32* d, int32_t r) {
  // A modeAmount of 205 gives a threshold of 50, and 255 gives 0, which keeps every sharpened
  // value.
  const int32_t t = 255 - modeAmount, cols = Columns();
  // Sharpening comes first, because the threshold step compares the source with the sharpened row
  // in d. The choosers may limit the strength, the threshold or both; without a usable map both
  // steps treat the row uniformly.
  if (mMapCount > 0 && choosersLimitAmount) {
    UnSharpMaskLinePixelChoosers(s, d, r);
  } else {
    ApplyPixelLine(s, d, cols, effectAmount, kApplySharpen);
  }
  if (mMapCount > 0 && choosersLimitThreshold) {
    if (mMapCount == 1) {
      MixLineThreshold(s, d, cols, t, mMaps[0]->Row(r));
    } else {
      MixLineThreshold(s, d, cols, t, mMaps[0]->Row(r), mMaps[1]->Row(r));
    }
  } else {
    MixLineThreshold(s, d, cols, t);
  }
}

void PixMapApply::SharpenIntoSource(int32_t blurred, BankQueue* pool) {
  // As ApplyUnSharpMask: no strength or no threshold leaves the source.
  if (effectAmount == 0 || modeAmount == 0) return;
  const int32_t rows = Rows(), cols = Columns();
  // Columns from k onward count as not blurred. The clamp keeps the copy below inside the row even
  // for a negative or too large count.
  const int32_t k = std::max(0, std::min(blurred, cols));
  RunLineBands(pool, rows, [&](int32_t first, int32_t end) {
    for (int32_t r = first; r < end; ++r) {
      Pix32* const s = source->RowAddress(r);
      Pix32* const d = destination->RowAddress(r);
      // Columns the blur did not reach: the source's own pixels, a copy of
      // them in the work row.
      std::copy(s + k, s + cols, d + k);
      UnSharpRow(s, d, r);
      // The source row is overwritten only once the whole row is finished, since both steps of
      // UnSharpRow read it. The destination serves as work space and ends with the same pixels.
      std::copy(d, d + cols, s);
    }
  }, RowsPerBand(size_t(cols) * sizeof(Pix32)));
}

void PixMapApply::UnSharpMaskLinePixelChoosers(const Pix32* base, Pix32* layer, int32_t row) {
  // Strength runs on a scale where 768, three times 256, is full. A held amount of 256 with a held
  // weight of 128 gives 768 * 128 >> 8 = 384, half strength.
  const int32_t k = 3 * HeldWeight(effectAmount);
  // UnSharpRow calls this only when at least one map was picked, so the first entry is set.
  const int32_t* w1 = mMaps[0]->Row(row);
  const int32_t* w2 = mMapCount > 1 ? mMaps[1]->Row(row) : nullptr;
  auto strength = [&](int32_t i) {
    if (w2 == nullptr) return (k * HeldWeight(w1[i])) >> 8;
    // Both weights are multiplied in before the one shift, which avoids rounding twice. With held
    // values of at most 256 the product is at most 768 * 65536, well within 32 bits.
    return (k * HeldWeight(w1[i]) * HeldWeight(w2[i])) >> 16;
  };
  const int32_t n = Columns();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i lo, up;
    FactorVectors(_mm_setr_epi32(strength(i), strength(i + 1), strength(i + 2), strength(i + 3)),
                  768, lo, up);
    Store(layer + i, SharpenVector(Load(base + i), Load(layer + i), lo, up));
  }
  // The last one to three pixels use the same strength function as the vector loop.
  for (; i < n; ++i) layer[i] = SharpenPixel(base[i], layer[i], strength(i));
}
