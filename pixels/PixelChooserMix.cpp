// Mixing a filtered image with the unfiltered one by the pixel chooser's
// selection, the whole-image weight map and the corner weights of the
// distortions.
#include <emmintrin.h>

#include <new>

#include "MemoryMgr.h"
#include "PixelChooser.h"

// Four pixels at a time in 16-bit lanes. With d = r - o (-255..255) and w in
// 0..256, (d x w) >> 8 is the high half of (128 d) x (2 w): both factors fit
// 16 bits and the high half of a signed product rounds toward minus
// infinity as the arithmetic shift does, so the bytes are those of the
// one-pixel blend. All four pixels are read before they are written, so out
// may be either input.
void BlendPixels(const Pix32* unfiltered, const Pix32* result, Pix32* out, const int32_t* weights,
                 int32_t n) {
  int32_t i = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= n; i += 4) {
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(unfiltered + i));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(result + i));
    const __m128i w4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i));
    const __m128i w = _mm_slli_epi16(_mm_packs_epi32(w4, w4), 1);  // 2 w0, 2 w1, 2 w2, 2 w3, ...
    const __m128i pairs = _mm_unpacklo_epi16(w, w);                // w0 w0 w1 w1 w2 w2 w3 w3
    const __m128i w01 = _mm_unpacklo_epi32(pairs, pairs);          // w0 x 4, w1 x 4
    const __m128i w23 = _mm_unpackhi_epi32(pairs, pairs);          // w2 x 4, w3 x 4
    const __m128i oLo = _mm_unpacklo_epi8(o, zero);
    const __m128i oHi = _mm_unpackhi_epi8(o, zero);
    const __m128i dLo = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(r, zero), oLo), 7);
    const __m128i dHi = _mm_slli_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(r, zero), oHi), 7);
    const __m128i mLo = _mm_add_epi16(oLo, _mm_mulhi_epi16(dLo, w01));
    const __m128i mHi = _mm_add_epi16(oHi, _mm_mulhi_epi16(dHi, w23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(mLo, mHi));
  }
  for (; i < n; ++i) MixPixelsShort256(&out[i], result[i], unfiltered[i], weights[i]);
}

void BlendPixels(const Pix32* unfiltered, Pix32* result, const int32_t* weights, int32_t n) {
  BlendPixels(unfiltered, result, result, weights, n);
}

namespace {

// The same with the amount folded in: k = 256 - amount, and each byte
// r := o + (((r - o) x (w x k)) >> 16).
void BlendLineAmount(const Pix32* unfiltered, Pix32* result, const int32_t* weights, int32_t n,
                     int32_t k) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t wk = weights[i] * k;
    const Pix32& o = unfiltered[i];
    Pix32& r = result[i];
    r.blue = static_cast<uint8_t>(o.blue + (((r.blue - o.blue) * wk) >> 16));
    r.green = static_cast<uint8_t>(o.green + (((r.green - o.green) * wk) >> 16));
    r.red = static_cast<uint8_t>(o.red + (((r.red - o.red) * wk) >> 16));
    r.alpha = static_cast<uint8_t>(o.alpha + (((r.alpha - o.alpha) * wk) >> 16));
  }
}

// A block of n longs from the memory manager, freed with the holder.
class LongRow {
 public:
  explicit LongRow(int32_t n)
      : mValues(reinterpret_cast<int32_t*>(NewPtr(n * static_cast<int32_t>(sizeof(int32_t))))) {}
  ~LongRow() { DisposePtr(reinterpret_cast<Ptr>(mValues)); }
  LongRow(const LongRow&) = delete;
  LongRow& operator=(const LongRow&) = delete;
  int32_t* Get() const { return mValues; }

 private:
  int32_t* mValues;
};

}  // namespace

void MixPixelsShort256(Pix32* out, const Pix32& a, const Pix32& b, int32_t w) {
  Pix32 r;
  r.blue = static_cast<uint8_t>(b.blue + (((a.blue - b.blue) * w) >> 8));
  r.green = static_cast<uint8_t>(b.green + (((a.green - b.green) * w) >> 8));
  r.red = static_cast<uint8_t>(b.red + (((a.red - b.red) * w) >> 8));
  r.alpha = static_cast<uint8_t>(b.alpha + (((a.alpha - b.alpha) * w) >> 8));
  *out = r;
}

// ---------------------------------------------------------------------------
// Lines

void PixelChooser::MixLine(const Pix32* unfiltered, Pix32* result, const Pix32* chooserSource,
                           int32_t row) {
  if (allSelected) return;
  if (useMap) {
    if (map == nullptr || row < 0 || row >= map->lines) {
      CopyPixels(unfiltered, result, width);
      return;
    }
    BlendPixels(unfiltered, result, map->Row(row), width);
    return;
  }
  if (isSoft) {
    if (byProperty) {
      MakeLineBlends(chooserSource);
    } else {
      MakeLineBlends(row);
    }
    BlendPixels(unfiltered, result, lineBlends, width);
    return;
  }
  if (byProperty) MakeLineFlags(chooserSource);
  for (int32_t i = 0; i < width; ++i) {
    if (lineFlags[i] == 0) result[i] = unfiltered[i];
  }
}

void PixelChooser::MixLine(const Pix32* unfiltered, Pix32* result, const Pix32* chooserSource,
                           int32_t row, int32_t amount) {
  if (amount == 0) {
    MixLine(unfiltered, result, chooserSource, row);
    return;
  }
  const int32_t k = 256 - amount;
  if (allSelected) {
    for (int32_t i = 0; i < width; ++i) MixPixelsShort256(&result[i], result[i], unfiltered[i], k);
    return;
  }
  const int32_t* weights = lineBlends;
  if (useMap) {
    if (map == nullptr || row < 0 || row >= map->lines) {
      CopyPixels(unfiltered, result, width);
      return;
    }
    weights = map->Row(row);
  } else if (byProperty) {
    MakeLineBlends(chooserSource);
  } else {
    MakeLineBlends(row);
  }
  BlendLineAmount(unfiltered, result, weights, width, k);
}

// ---------------------------------------------------------------------------
// Whole images

namespace {
inline int32_t MinRows(int32_t a, int32_t b) { return a < b ? a : b; }

// Both images have pixels and rows of at least `width` pixels.
inline bool WideEnough(const PixWorld& a, const PixWorld& b, int32_t width) {
  return a.HasPixels() && b.HasPixels() && a.Width() >= width && b.Width() >= width;
}
}  // namespace

void PixelChooser::MixRows(const PixWorld& unfiltered, const PixWorld& result, int32_t amount) {
  if (!WideEnough(result, unfiltered, width)) return;
  int32_t rows = MinRows(result.Height(), unfiltered.Height());
  const bool readsSource = byProperty && !useMap && !allSelected;
  if (readsSource) {
    if (!WideEnough(*source, *source, width)) return;
    rows = MinRows(rows, source->Height());
  }
  for (int32_t y = 0; y < rows; ++y) {
    MixLine(unfiltered.RowAddress(y), result.RowAddress(y),
            readsSource ? source->RowAddress(y) : nullptr, y, amount);
  }
}

void PixelChooser::MixPixMaps(const PixWorld& unfiltered, const PixWorld& result) {
  if (allSelected) return;
  if (mode == kSelectNothing) {
    unfiltered.CopyTo(result);
    return;
  }
  MixRows(unfiltered, result, 0);
}

void PixelChooser::MixPixMaps(const PixWorld& unfiltered, const PixWorld& result, int32_t amount) {
  if (allSelected && amount == 0) return;
  if (mode == kSelectNothing || amount == 255) {
    unfiltered.CopyTo(result);
    return;
  }
  MixRows(unfiltered, result, amount);
}

void PixelChooser::MixFinalPixMaps(const PixWorld& unfiltered, const PixWorld& result,
                                   int32_t amount) {
  if (amount == 0 || !WideEnough(result, unfiltered, width)) return;
  const int32_t rows = MinRows(result.Height(), unfiltered.Height());
  const int32_t k = 256 - amount;
  for (int32_t y = 0; y < rows; ++y) {
    const Pix32* o = unfiltered.RowAddress(y);
    Pix32* r = result.RowAddress(y);
    for (int32_t i = 0; i < width; ++i) MixPixelsShort256(&r[i], r[i], o[i], k);
  }
}

// ---------------------------------------------------------------------------
// Weights into the caller's arrays, and the map

void PixelChooser::MakeLineBlends(int32_t row, int32_t* out, bool extend) {
  if (useMap) {
    CopyMapRow(row, out);
  } else if (mode == kSelectNothing) {
    for (int32_t i = 0; i < width; ++i) out[i] = 0;
  } else if (isSoft) {
    ComputeLineBlends(row);
    for (int32_t i = 0; i < width; ++i) out[i] = lineBlends[i];
  } else {
    ComputeLineFlags(row);
    for (int32_t i = 0; i < width; ++i) out[i] = lineFlags[i] * 256;
  }
  if (extend) out[width] = width > 0 ? out[width - 1] : 0;
}

void PixelChooser::MakePixelChooserMap(bool) {
  if (mode == 0 || mode == kSelectNothing || map != nullptr) return;
  ProcessMap* m = new ProcessMap(height, width, fieldRendering != 0, true);
  if (!m->valid) {
    delete m;
    throw std::bad_alloc();
  }
  for (int32_t row = 0; row < height; ++row) MakeLineBlends(row, m->Row(row), false);
  map = m;
  useMap = 1;
  isSoft = 1;
  allSelected = 0;
}

void PixelChooser::ScaleArrayFromMap(int32_t* values, int32_t row) {
  if (mode == 0) return;
  if (mode == kSelectNothing) {
    for (int32_t i = 0; i < width; ++i) values[i] = 0;
    return;
  }
  const int32_t* weights;
  if (useMap) {
    if (map == nullptr || row < 0 || row >= map->lines) {
      for (int32_t i = 0; i < width; ++i) values[i] = 0;
      return;
    }
    weights = map->Row(row);
  } else {
    MakeLineBlends(row, lineBlends, false);
    weights = lineBlends;
  }
  for (int32_t i = 0; i < width; ++i) {
    values[i] = static_cast<int32_t>((static_cast<int64_t>(values[i]) * weights[i]) >> 8);
  }
}

void PixelChooser::MixLineBlends(const int32_t* a, const int32_t* b, int32_t* out) const {
  for (int32_t i = 0; i < width; ++i) out[i] = (a[i] + a[i + 1] + b[i] + b[i + 1]) >> 2;
  out[width] = (a[width] + b[width]) >> 1;
}

void PixelChooser::MakeUnDistortionMap(int32_t* corners, int32_t firstRow, int32_t endRow) {
  LongRow first(width + 1);
  LongRow second(width + 1);
  if (first.Get() == nullptr || second.Get() == nullptr) return;
  int32_t* cur = first.Get();
  int32_t* next = second.Get();
  const int32_t stride = width + 1;
  for (int32_t row = firstRow; row < endRow; ++row) {
    if (row == firstRow) {
      MakeLineBlends(row, cur, true);
      // A start on the last image row (or below) has no row below it to
      // read: it is combined with itself.
      if (row + 1 >= height) {
        for (int32_t i = 0; i < stride; ++i) next[i] = cur[i];
      }
    }
    int32_t* out = corners + static_cast<intptr_t>(row - firstRow) * stride;
    if (row + 1 < height) {
      MakeLineBlends(row + 1, next, true);
      MixLineBlends(cur, next, out);
      int32_t* t = cur;
      cur = next;
      next = t;
    } else {
      MixLineBlends(cur, next, out);
    }
  }
}
