// Copying one world into another, compositing, masks and the input-mask
// split. Every loop walks image rows from the top down on raw row pointers,
// so either storage order works on either side.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "Distort.h"
#include "PixWorld.h"
#include "PixWorldMP.h"
#include "RenderServices.h"
#include "RowBands.h"
#include "Vector2.h"

// Moves pixels between worlds by row copies, alpha transfers and blends through an alpha mask.
// Plain copies share one helper that crops to the size both worlds have and splits the rows into
// bands, while CopyFrame maps corner to corner instead. Blobs are drawn into a temporary world
// whose alpha, softened on request, then decides how much colour reaches the destination. The
// input-mask pair runs in order: MakeInputMaskWorlds moves part of the image's alpha into a second
// world of equal size, and CompositeInputMask later joins the two again.
void PixWorld::CopyTo(const PixWorld& dst, BankQueue* pool) const {
  CopyRowsTo(dst, 0, Height(), pool);
}

namespace {

// row(from, to, width) for rows first .. end - 1 of the overlap of src and
// dst (held to the rows both have), in bands on the pool.
template <typename Row>
void EachRowOfTheOverlap(const PixWorld& src, const PixWorld& dst, int32_t first, int32_t end, BankQueue* pool,
                         const Row& row) {
  if (!src.HasPixels() || !dst.HasPixels()) return;
  first = std::max(first, 0);
  end = std::min<int32_t>(end, std::min(src.Height(), dst.Height()));
  const int32_t width = std::min(src.Width(), dst.Width());
  if (end <= first || width <= 0) return;
  // Both pointers already stand on row `first`, so the bands below count from 0 to end - first.
  // The steps are signed, which lets a world stored bottom-up walk backwards in memory.
  const char* const s = src.Row0() + first * src.RowStep();
  char* const d = dst.Row0() + first * dst.RowStep();
  const ptrdiff_t sStep = src.RowStep(), dStep = dst.RowStep();
  RunLineBands(pool, end - first, [&](int32_t from, int32_t to) {
    for (int32_t y = from; y < to; ++y)
      row(reinterpret_cast<const Pix32*>(s + y * sStep), reinterpret_cast<Pix32*>(d + y * dStep), width);
  }, RowsPerBand(size_t(width) * sizeof(Pix32)));
}

}  // namespace

void PixWorld::CopyRowsTo(const PixWorld& dst, int32_t first, int32_t end, BankQueue* pool) const {
  EachRowOfTheOverlap(*this, dst, first, end, pool, [](const Pix32* from, Pix32* to, int32_t width) {
    // memmove, because source and destination rows may overlap when both worlds look at the same
    // pixels.
    std::memmove(to, from, size_t(width) * sizeof(Pix32));
  });
}

void PixWorld::Duplicate(const PixWorld& src, BankQueue* pool) const {
  // The same base address means the same pixels, so there is nothing to copy.
  if (src.GetBaseAddr() == GetBaseAddr()) return;
  src.CopyTo(*this, pool);
}

void PixWorld::DuplicateOpaque(const PixWorld& src, BankQueue* pool) const {
  // On its own pixels only the alpha has to change, so the colour copy is skipped.
  if (src.GetBaseAddr() == GetBaseAddr()) {
    SetAlpha(255, pool);
    return;
  }
  // Alpha is the top byte of the little-endian pixel, so OR with this constant forces it to 255
  // and leaves the colours alone.
  const __m128i opaque = _mm_set1_epi32(int32_t(0xFF000000u));
  EachRowOfTheOverlap(src, *this, 0, Height(), pool, [&](const Pix32* from, Pix32* to, int32_t width) {
    int32_t x = 0;
    // Eight pixels a turn as two unaligned vectors of four; the loop after it takes the last 0 to
    // 7, so nothing past `width` is touched.
    for (; x + 8 <= width; x += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x + 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_or_si128(a, opaque));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x + 4), _mm_or_si128(b, opaque));
    }
    for (; x < width; ++x) {
      to[x] = from[x];
      to[x].alpha = 255;
    }
  });
}

// Packs every second row of this world into consecutive rows of dst, starting at row 0, or at row
// 1 when secondField is set.
void PixWorld::CopyFieldTo(const PixWorld& dst, uint8_t secondField) const {
  if (!HasPixels() || !dst.HasPixels()) return;
  // Halving rounds down, so both fields have the same number of rows: a height of 5 gives rows 0
  // and 2 or rows 1 and 3, and row 4 is not copied.
  const int32_t rows = std::min<int32_t>(Height() / 2, dst.Height());
  const int32_t width = std::min(Width(), dst.Width());
  if (rows <= 0 || width <= 0) return;
  const size_t bytes = size_t(width) * sizeof(Pix32);
  const char* s = Row0() + (secondField != 0 ? RowStep() : 0);
  char* d = dst.Row0();
  const ptrdiff_t sStep = 2 * RowStep(), dStep = dst.RowStep();
  for (int32_t y = 0; y < rows; ++y, s += sStep, d += dStep) std::memmove(d, s, bytes);
}

// Replaces only the alpha in dest; its colours stay as they are.
void PixWorld::CopyAlpha(const PixWorld& dest, ShortRect srcRect, ShortRect dstRect,
                         uint16_t opacity, uint8_t invert) const {
  const CompositePlacement at = PlaceComposite(dest, srcRect, dstRect);
  if (at.IsEmpty() || !HasPixels()) return;
  const uint8_t flip = invert != 0 ? 255 : 0;
  const int32_t width = at.right - at.left;
  for (int32_t row = at.top; row < at.bottom; ++row) {
    const Pix32* s = RowAddress(at.srcTop + (row - at.top)) + at.srcLeft;
    Pix32* d = dest.RowAddress(row) + at.left;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t a = uint8_t(s[x].alpha ^ flip);  // 255 - alpha when inverted
      // 255 skips the scaling because the shift by 8 would turn a full 255 into 254. With opacity
      // 128 an alpha of 200 becomes 100.
      if (opacity != 255) a = (a * opacity) >> 8;
      d[x].alpha = uint8_t(a);
    }
  }
}

void PixWorld::CompositeMask(const PixWorld& dest, const PixWorld* matte, Pix32 colour) const {
  if (!HasPixels() || !dest.HasPixels()) return;
  // Centred in dest; a mask larger than dest starts inside itself.
  const int32_t top = (dest.Height() - Height()) / 2;
  // Negative when the mask is wider than dest: 140 over 100 gives -20, so firstCol is 0 and the
  // mask is read from its column 20.
  const int32_t left = (dest.Width() - Width()) / 2;
  const int32_t firstRow = std::max(0, top), firstCol = std::max(0, left);
  const int32_t endRow = std::min<int32_t>(top + Height(), dest.Height());
  const int32_t endCol = std::min<int32_t>(left + Width(), dest.Width());
  const bool matted = matte != nullptr && matte->HasPixels();
  for (int32_t row = firstRow; row < endRow; ++row) {
    const Pix32* k = RowAddress(row - top) + (firstCol - left);
    Pix32* d = dest.RowAddress(row) + firstCol;
    // The matte is addressed by dest's rows and columns, not the mask's, so it lines up with the
    // destination.
    const Pix32* m = matted ? matte->RowAddress(row) + firstCol : nullptr;
    for (int32_t x = 0; x < endCol - firstCol; ++x) {
      Pix32 p = colour;
      uint32_t w = k[x].alpha;
      if (matted) w = (m[x].alpha * w) >> 8;  // at most 254: always scales
      // A weight of 255 leaves the colour's own alpha exact; a weight of 128 takes an alpha of 200
      // down to 100.
      if (w != 255) p.alpha = uint8_t((p.alpha * w) >> 8);
      CompositePixels(d[x], p);
    }
  }
}

namespace {

// The four corners of a world's rows and columns: top-left, top-right,
// bottom-right, bottom-left.
void WholeQuad(const PixWorld& w, Vector2* q) {
  // The first component of these points is the vertical one, so top-right is {0, right}.
  const float bottom = float(w.Height()), right = float(w.Width());
  q[0] = Vector2{0.0f, 0.0f};
  q[1] = Vector2{0.0f, right};
  q[2] = Vector2{bottom, right};
  q[3] = Vector2{bottom, 0.0f};
}

// A softness in pixels as a 24.8 blur radius; what no radius can hold
// (not a number, or beyond any image) blurs nothing or the most there is.
int32_t SoftnessRadius(float softness) {
  // Scaled to 16 fraction bits, of which the final shift drops eight: 1.5 becomes 98304 and then
  // 384, which is 1.5 x 256. The range tests come first because converting an out-of-range float
  // to an integer is undefined.
  const float fixed = softness * 65536.0f;
  if (!(fixed > -2147483648.0f)) return 0;  // also not a number
  if (fixed >= 2147483648.0f) return INT32_MAX >> 8;
  return int32_t(fixed) >> 8;
}

// Draws a blob's shape into the alpha of a work image of dest's size,
// softens it and lays the colour over dest through it. Without the memory
// for the work image or for its softening the blob is left out with the
// memory alert.
template <typename Shape>
void DrawBlob(RenderServices* host, const PixWorld& dest, Pix32 colour, float softness,
              const PixWorld* matte, Shape shape) {
  PixWorld work;
  if (!work.Size(dest.Box())) {
    host->PostMemoryAlert();
    return;
  }
  // The shape has to start from zero coverage. The work image's colours don't matter, since
  // CompositeMask reads only its alpha.
  work.SetAlpha(0);
  shape(work);
  if (softness != 0.0f) {
    const int32_t r = SoftnessRadius(softness);
    // A failure here returns before dest has been touched, so a blob is never laid down half
    // finished.
    if (!BlurAlpha(work, r, r, host->GetFieldRendering() ? 1 : 0)) {
      host->PostMemoryAlert();
      return;
    }
  }
  // The work image has dest's size, so the centring in CompositeMask comes to an offset of 0.
  work.CompositeMask(dest, matte, colour);
}

}  // namespace

void PixWorld::CopyFrame(RenderServices* host, const PixWorld& src) const {
  Vector2 from[4], to[4];
  WholeQuad(src, from);
  // Corners pair up by index, so worlds of different sizes are mapped whole onto each other, not
  // cropped as in CopyTo.
  WholeQuad(*this, to);
  PolygonDistorter(host, src, *this, from, to, 255, 3, 0, 0, Pix32::Black, nullptr, nullptr,
                   host->GetQuality());
}

void PixWorld::DrawPolyBlob(RenderServices* host, const Vector2* points, int16_t count, Pix32 colour,
                            uint16_t opacity, float softness, const PixWorld* matte) const {
  // The opacity goes only into painting the shape and reaches dest through the work alpha; the
  // colour and the matte are passed to both the painting and the final composite.
  DrawBlob(host, *this, colour, softness, matte, [&](const PixWorld& work) {
    work.PaintPolygon(host, points, count, colour, opacity, matte, 0);
  });
}

void PixWorld::DrawAlphaBlob(RenderServices* host, const PixWorld& src, const Vector2* srcQuad,
                             const Vector2* dstQuad, Pix32 colour, uint16_t opacity,
                             float softness, const PixWorld* matte, int16_t quality) const {
  DrawBlob(host, *this, colour, softness, matte, [&](const PixWorld& work) {
    // Works like DrawPolyBlob, but the coverage comes from src, mapped from srcQuad to dstQuad.
    work.DistortFrame(host, src, srcQuad, dstQuad, opacity, 1, 0, 1, colour, matte, nullptr,
                      quality);
  });
}

// Splits the image by the mask: 255 keeps a pixel here, 0 moves it to maskWorld, and values
// between share its alpha out. The checks all come before the first pixel is changed, so a false
// return leaves this image as it was.
bool PixWorld::MakeInputMaskWorlds(const PixData* mask, PixWorld& maskWorld) const {
  if (!HasPixels() || mask == nullptr || mask->data == nullptr) return false;
  const int32_t width = Width(), height = Height();
  if ((mask->height != height && mask->height != -height) || mask->width != width) return false;
  // An empty maskWorld is sized here; the next test catches both a failed allocation and a
  // supplied world of another size.
  if (!maskWorld.HasPixels()) maskWorld.Size(GetBounds());
  if (!maskWorld.HasPixels() || maskWorld.Width() != width || maskWorld.Height() != height)
    return false;

  const uint8_t* m = mask->data;
  ptrdiff_t mStep = mask->rowBytes;
  // A negative height marks rows stored in the opposite order. With height 4 and 16 bytes a row,
  // reading starts at byte 48 and steps back by 16.
  if (mask->height < 0) {
    m += ptrdiff_t(height - 1) * mask->rowBytes;
    mStep = -mStep;
  }
  for (int32_t y = 0; y < height; ++y, m += mStep) {
    Pix32* p = RowAddress(y);
    Pix32* q = maskWorld.RowAddress(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t k = m[x];
      // The two end values are handled apart because the shift would cost a fully kept or fully
      // moved pixel some of its alpha (255 x 255 >> 8 is 254).
      if (k == 255) {
        q[x] = Pix32::Transparent;
      } else if (k == 0) {
        q[x] = p[x];
        p[x].alpha = 0;
      } else {
        const uint32_t a = p[x].alpha;
        q[x] = p[x];
        // Both shares round down: k = 100 with alpha 200 puts 121 here and leaves 78 in the image,
        // so the sum can fall slightly short of the original. `a` was read beforehand because the
        // image's alpha is overwritten next.
        q[x].alpha = uint8_t(((255 - k) * a) >> 8);
        p[x].alpha = uint8_t((k * a) >> 8);
      }
    }
  }
  return true;
}

bool PixWorld::CompositeInputMask(const PixWorld& maskWorld) const {
  if (!HasPixels() || !maskWorld.HasPixels() || maskWorld.Width() != Width() ||
      maskWorld.Height() != Height())
    return false;
  for (int32_t y = 0; y < Height(); ++y) {
    Pix32* p = RowAddress(y);
    const Pix32* q = maskWorld.RowAddress(y);
    for (int32_t x = 0; x < Width(); ++x) {
      // Blends on a copy of the held-out pixel, with the image's pixel on top, so both source
      // alphas are still intact for the sum below.
      Pix32 under = q[x];
      CompositePixels(under, p[x]);
      // The two alphas are shares of one pixel, so they are added in place of the blend's own
      // result: 78 and 121 give 199. The cap keeps a sum above 255 from wrapping, which can happen
      // if either world was changed after the split.
      under.alpha = uint8_t(std::min<uint32_t>(255, uint32_t(p[x].alpha) + q[x].alpha));
      p[x] = under;
    }
  }
  return true;
}
