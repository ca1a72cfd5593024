#include "PixWorld.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "LException.h"
#include "RowBands.h"
#include "Vector2.h"

namespace {

// Four pixels a store, then the last 0..3 one by one.
inline void FillRun(Pix32* p, int32_t n, Pix32 c) {
  const __m128i four = _mm_set1_epi32(int32_t(c.Value()));
  int32_t x = 0;
  if (n >= 1024) {
    // A long row goes straight to memory: its old bytes are not read in
    // first (the pixels are on a 4-byte boundary, so a few come first).
    for (; x < n && (reinterpret_cast<uintptr_t>(p + x) & 15) != 0; ++x) p[x] = c;
    for (; x + 4 <= n; x += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(p + x), four);
  }
  for (; x + 4 <= n; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), four);
  for (; x < n; ++x) p[x] = c;
}

}  // namespace

PixWorld::PixWorld() : XGWorld() {}

PixWorld::PixWorld(const ShortRect& r) : XGWorld(&r) {}

PixWorld::PixWorld(const ShortRect& r, UnclearedPixels uncleared) : XGWorld(&r, uncleared) {}

PixWorld::PixWorld(int16_t width, int16_t height, int16_t rowBytes, void* base)
    : XGWorld(width, height, rowBytes, base) {}

PixWorld::PixWorld(const XGWorld& other) : XGWorld(other) {}

PixWorld::PixWorld(const PixWorld& other) : XGWorld(other) {}

PixWorld& PixWorld::operator=(const PixWorld& other) {
  XGWorld::operator=(other);
  return *this;
}

PixWorld& PixWorld::operator=(const XGWorld& other) {
  XGWorld::operator=(other);
  return *this;
}

PixWorld::~PixWorld() = default;

bool PixWorld::Size(ShortRect r) {
  if (ReSize(&r)) return true;
  // A failed reallocation may have kept the old block: a world that could
  // not be sized has no pixels at all.
  ClearPix();
  return false;
}

bool PixWorld::Size(ShortRect r, UnclearedPixels uncleared) {
  if (ReSize(&r, uncleared)) return true;
  ClearPix();
  return false;
}

char* PixWorld::Row0() const {
  char* base = GetBaseAddr();
  if (IsBottomUp() && Height() > 0) base += ptrdiff_t(Height() - 1) * GetRowBytes();
  return base;
}

PixLine PixWorld::Line(int16_t row) const {
  return PixLine(Row0(), int16_t(RowStep()), Width(), row);
}

void PixWorld::DeInterlace(FieldType f) {
  if (f == kWholeFrame || !HasPixels()) return;
  // A field's row length is twice the frame's and must fit 16 bits: frames
  // wider than 4095 pixels stay whole rather than be addressed wrongly.
  if (int32_t(GetRowBytes()) * 2 > 32767) return;
  char* start = GetBaseAddr();
  if ((f == kFirstField && IsBottomUp()) || (f == kSecondField && !IsBottomUp()))
    start += GetRowBytes();
  const Rect& b = GetBounds();
  int16_t height = int16_t((b.top + b.bottom) / 2 - b.top);
  // The descriptor is rewritten in place, as wrapping would: a world that
  // owns its block keeps owning it (and frees it by its handle), so moving
  // the start never drops memory the world still needs.
  mBitMap.baseAddr = start;
  mBitMap.rowBytes = int16_t(GetRowBytes() * 2);
  mBitMap.bounds = Rect{0, 0, height, Width()};
}

Pix32 PixWorld::CheckPixel(int16_t v, int16_t h) const {
  if (!HasPixels() || Width() <= 0 || Height() <= 0) return Pix32::Transparent;
  bool inside = v >= 1 && v <= Height() && h >= 1 && h <= Width();
  int32_t row = std::clamp<int32_t>(v, 1, Height()) - 1;
  int32_t col = std::clamp<int32_t>(h, 1, Width()) - 1;
  Pix32 p = RowAddress(row)[col];
  if (!inside) p.alpha = 0;
  return p;
}

namespace {

// Reports a failed GDI step: the error box when the system gives a reason.
bool GdiFailed(int line) {
  DWORD err = GetLastError();
  PostAPIErrorMessage(err, "PixWorld", line);
  return false;
}

}  // namespace

bool PixWorld::ReadPicHandle(HBITMAP bitmap) const {
  if (!HasPixels() || Width() <= 0 || Height() <= 0) return false;
  const int32_t width = Width();
  const int32_t height = Height();

  SetLastError(0);
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return GdiFailed(161);

  bool ok = false;
  HBITMAP stretched = nullptr;
  BITMAP info;
  std::memset(&info, 0, sizeof info);
  SetLastError(0);
  if (GetObjectA(bitmap, sizeof info, &info) == 0) {
    GdiFailed(169);
  } else {
    HBITMAP source = bitmap;
    bool sized = true;
    if (info.bmWidth != width || info.bmHeight != height) {
      BITMAP want = info;
      want.bmWidth = width;
      want.bmHeight = height;
      want.bmWidthBytes = width * 4;
      want.bmBits = nullptr;
      SetLastError(0);
      stretched = CreateBitmapIndirect(&want);
      if (stretched == nullptr) {
        sized = GdiFailed(187);
      } else {
        SetLastError(0);
        HDC target = CreateCompatibleDC(nullptr);
        if (target == nullptr) {
          sized = GdiFailed(195);
        } else {
          HGDIOBJ oldSource = SelectObject(dc, bitmap);
          HGDIOBJ oldTarget = SelectObject(target, stretched);
          int oldMode = SetStretchBltMode(target, COLORONCOLOR);
          SetLastError(0);
          if (!StretchBlt(target, 0, 0, width, height, dc, 0, 0, info.bmWidth, info.bmHeight,
                          SRCCOPY))
            sized = GdiFailed(213);
          SetStretchBltMode(target, oldMode);
          SelectObject(target, oldTarget);
          SelectObject(dc, oldSource);
          DeleteDC(target);
          source = stretched;
        }
      }
    }
    if (sized) {
      BITMAPINFO bmi;
      std::memset(&bmi, 0, sizeof bmi);
      bmi.bmiHeader.biSize = 40;
      bmi.bmiHeader.biWidth = width;
      bmi.bmiHeader.biHeight = IsBottomUp() ? height : -height;
      bmi.bmiHeader.biPlanes = 1;
      bmi.bmiHeader.biBitCount = 32;
      bmi.bmiHeader.biCompression = BI_RGB;
      SetLastError(0);
      int rows = GetDIBits(dc, source, 0, UINT(height), GetBaseAddr(), &bmi, DIB_RGB_COLORS);
      if (rows < height)
        GdiFailed(239);
      else
        ok = true;
    }
  }
  if (stretched != nullptr) DeleteObject(stretched);
  DeleteDC(dc);
  return ok;
}

void PixWorld::Fill(ShortRect r, Pix32 c, BankQueue* pool) const {
  if (!HasPixels()) return;
  const Rect& b = GetBounds();
  // Clipped to the rows and columns the world holds, measured from the
  // bounds' top-left corner.
  int32_t top = std::max<int32_t>(int32_t(r.top) - b.top, 0);
  int32_t bottom = std::min<int32_t>(int32_t(r.bottom) - b.top, Height());
  int32_t left = std::max<int32_t>(int32_t(r.left) - b.left, 0);
  int32_t right = std::min<int32_t>(int32_t(r.right) - b.left, Width());
  if (top >= bottom || left >= right) return;
  char* const row0 = Row0() + RowStep() * top;
  const ptrdiff_t step = RowStep();
  RunLineBands(pool, bottom - top, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y)
      FillRun(reinterpret_cast<Pix32*>(row0 + step * y) + left, right - left, c);
    _mm_sfence();  // the band's rows in memory before any reader takes them
  }, RowsPerBand(size_t(right - left) * sizeof(Pix32)));
}

void PixWorld::DrawLine(ShortPoint a, ShortPoint b, Pix32 c) const {
  if (!HasPixels()) return;
  const int32_t width = Width();
  const int32_t height = Height();
  char* row0 = Row0();
  const ptrdiff_t step = RowStep();
  auto plot = [&](int32_t v, int32_t h) {
    if (h >= 0 && h < width && v >= 0 && v < height)
      reinterpret_cast<Pix32*>(row0 + step * v)[h] = c;
  };
  int32_t dh = int32_t(b.h) - a.h;
  int32_t dv = int32_t(b.v) - a.v;
  int32_t sh = dh > 0 ? 1 : -1;
  int32_t sv = dv > 0 ? 1 : -1;
  int32_t adh = dh < 0 ? -dh : dh;
  int32_t adv = dv < 0 ? -dv : dv;
  int32_t h = a.h;
  int32_t v = a.v;
  // Walk the major axis one pixel at a time; the minor axis steps when the
  // error term turns non-negative.
  const bool horizontal = adv < adh;
  int32_t& major = horizontal ? h : v;
  int32_t& minor = horizontal ? v : h;
  const int32_t majorEnd = horizontal ? b.h : b.v;
  const int32_t majorStep = horizontal ? sh : sv;
  const int32_t minorStep = horizontal ? sv : sh;
  const int32_t majorLength = horizontal ? adh : adv;
  const int32_t minorLength = horizontal ? adv : adh;
  int32_t err = -majorLength;
  for (;;) {
    err += 2 * minorLength;
    plot(v, h);
    if (major == majorEnd) break;
    if (err >= 0) {
      minor += minorStep;
      err -= 2 * majorLength;
    }
    major += majorStep;
  }
}

namespace {

// A float coordinate truncated toward zero to 16 bits; never lets the
// conversion see NaN or a value out of range.
int16_t ToShort(float f) {
  if (!(f > -32768.0f)) return -32768;
  if (!(f < 32767.0f)) return 32767;
  return int16_t(f);
}

}  // namespace

void PixWorld::DrawQuad(const Vector2* quad, Pix32 c) const {
  for (int i = 0; i < 4; ++i) {
    const Vector2& p = quad[i];
    const Vector2& q = quad[(i + 1) % 4];
    DrawLine(ShortPoint{ToShort(p.v), ToShort(p.h)}, ShortPoint{ToShort(q.v), ToShort(q.h)}, c);
  }
}

namespace {

// Calls f(Pix32* row, int32_t width) for every image row from the top; with
// a pool, in bands of rows on it.
template <typename F>
void ForEachRow(const PixWorld& w, F f, BankQueue* pool = nullptr) {
  if (!w.HasPixels()) return;
  const int32_t width = w.Width();
  const int32_t height = w.Height();
  char* const row0 = w.Row0();
  const ptrdiff_t step = w.RowStep();
  RunLineBands(pool, height, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) f(reinterpret_cast<Pix32*>(row0 + step * y), width);
  }, RowsPerBand(size_t(width) * sizeof(Pix32)));
}

}  // namespace

void PixWorld::SetAlpha(uint8_t a, BankQueue* pool) const {
  const __m128i mask = _mm_set1_epi32(int32_t(0xFF000000u));
  const __m128i alpha = _mm_set1_epi32(int32_t(uint32_t(a) << 24));
  ForEachRow(*this, [&](Pix32* p, int32_t n) {
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
      __m128i* at = reinterpret_cast<__m128i*>(p + x);
      _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(mask, _mm_loadu_si128(at)), alpha));
    }
    for (; x < n; ++x) p[x].alpha = a;
  }, pool);
}

void PixWorld::SetColorChannels(Pix32 c) const {
  ForEachRow(*this, [c](Pix32* p, int32_t n) {
    for (int32_t x = 0; x < n; ++x) {
      p[x].blue = c.blue;
      p[x].green = c.green;
      p[x].red = c.red;
    }
  });
}

void PixWorld::InvertAlpha() const {
  ForEachRow(*this, [](Pix32* p, int32_t n) {
    for (int32_t x = 0; x < n; ++x) p[x].alpha = uint8_t(255 - p[x].alpha);
  });
}

namespace {

// Whether every pixel's alpha is a (with a pool, read in bands of rows on
// it): the rows' alphas compared eight at a time, each band stopping once
// any has seen another.
bool EveryAlphaIs(const PixWorld& w, uint8_t a, BankQueue* pool) {
  std::atomic<bool> other{false};
  const __m128i alphas = _mm_set1_epi32(int32_t(0xFF000000u));
  const __m128i wanted = _mm_set1_epi32(int32_t(uint32_t(a) << 24));
  ForEachRow(w, [&](Pix32* p, int32_t n) {
    if (other.load(std::memory_order_relaxed)) return;
    __m128i same = _mm_set1_epi32(-1);
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
      const __m128i u = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)), alphas);
      const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x + 4)), alphas);
      same = _mm_and_si128(same, _mm_and_si128(_mm_cmpeq_epi32(u, wanted), _mm_cmpeq_epi32(v, wanted)));
    }
    bool all = _mm_movemask_epi8(same) == 0xFFFF;
    for (; all && x < n; ++x) all = p[x].alpha == a;
    if (!all) other.store(true, std::memory_order_relaxed);
  }, pool);
  return !other.load(std::memory_order_relaxed);
}

}  // namespace

bool PixWorld::IsAlphaPresent() const {
  if (!HasPixels() || Width() <= 0 || Height() <= 0) return false;
  return !EveryAlphaIs(*this, RowAddress(0)[0].alpha, nullptr);
}

bool PixWorld::IsOpaque(BankQueue* pool) const {
  if (!HasPixels()) return true;
  return EveryAlphaIs(*this, 255, pool);
}

void PixWorld::ConvertChannel(int16_t channel) const {
  if (channel < 1 || channel > 4) return;
  ForEachRow(*this, [channel](Pix32* p, int32_t n) {
    for (int32_t x = 0; x < n; ++x) {
      Pix32& q = p[x];
      switch (channel) {
        case 1: q.green = q.blue = q.red; break;
        case 2: q.red = q.blue = q.green; break;
        case 3: q.red = q.green = q.blue; break;
        default: q.red = q.green = q.blue = q.alpha; break;
      }
    }
  });
}

void PixWorld::EraseAlpha(ShortRect r, uint8_t preserve, uint8_t invert) const {
  if (!HasPixels()) return;
  const int32_t width = Width();
  // Columns inside r, clipped to the row.
  const int32_t left = std::clamp<int32_t>(r.left, 0, width);
  const int32_t right = std::clamp<int32_t>(r.right, left, width);
  // -1 leaves the alpha unchanged.
  int32_t in = preserve ? (invert ? 0 : -1) : (invert ? 0 : 255);
  int32_t out = preserve ? (invert ? -1 : 0) : (invert ? 255 : 0);
  auto set = [](Pix32* p, int32_t from, int32_t to, int32_t a) {
    if (a < 0) return;
    for (int32_t x = from; x < to; ++x) p[x].alpha = uint8_t(a);
  };
  int32_t y = 0;
  ForEachRow(*this, [&](Pix32* p, int32_t n) {
    if (y >= r.top && y < r.bottom) {
      set(p, 0, left, out);
      set(p, left, right, in);
      set(p, right, n, out);
    } else {
      set(p, 0, n, out);
    }
    ++y;
  });
}

void PixWorld::FlipImage(int16_t mode) const {
  if (!HasPixels() || mode < 1 || mode > 3) return;
  if (mode == 1 || mode == 3)
    ForEachRow(*this, [](Pix32* p, int32_t n) { std::reverse(p, p + n); });
  if (mode == 2 || mode == 3) {
    const int32_t width = Width();
    const int32_t height = Height();
    for (int32_t i = 0; i < height / 2; ++i) {
      Pix32* a = RowAddress(i);
      Pix32* b = RowAddress(height - 1 - i);
      std::swap_ranges(a, a + width, b);
    }
  }
}

bool SamePixelMemory(const PixWorld& a, const PixWorld& b) {
  return a.Row0() == b.Row0() && a.RowStep() == b.RowStep();
}

bool PixelMemoryMeets(const PixWorld& a, const PixWorld& b) {
  // The bytes [first, end) that a world's rows cover.
  const auto span = [](const PixWorld& w) {
    const uintptr_t top = reinterpret_cast<uintptr_t>(w.Row0());
    const uintptr_t bottom = uintptr_t(intptr_t(top) + w.RowStep() * (w.Height() - 1));
    return std::make_pair(std::min(top, bottom), std::max(top, bottom) + uintptr_t(w.Width()) * 4);
  };
  const auto x = span(a), y = span(b);
  return x.first < y.second && y.first < x.second;
}
