#include "YUV.h"

#include <emmintrin.h>

#include <algorithm>

#include "Lanes128.h"
#include "RowBands.h"
#include "YUVBody.h"
#include "YUVLanes.h"

namespace {

// ---- One group at a time -------------------------------------------------

struct Chroma {
  float r, g, b;
};

inline Chroma ChromaOf(uint8_t U, uint8_t V) {
  float u = float(int32_t(U) - 128);
  float v = float(int32_t(V) - 128);
  return Chroma{1.596f * v + 0.5f, -(0.813f * v) - 0.392f * u + 0.5f, 2.017f * u + 0.5f};
}

// Clamped to 0..255, then truncated: the + 0.5 of the terms rounds.
inline uint8_t ToByte(float x) { return uint8_t(int32_t(std::min(std::max(x, 0.0f), 255.0f))); }

inline Pix32 ToPixel(uint8_t Y, const Chroma& c) {
  float y = float(int32_t(Y) - 16) * 1.1644f;
  return Pix32(255, ToByte(y + c.r), ToByte(y + c.g), ToByte(y + c.b));
}

inline uint8_t LumaOf(const Pix32& p) {
  float y = 0.257f * float(p.red) + 0.504f * float(p.green) + 0.098f * float(p.blue) + 16.0f + 0.5f;
  return uint8_t(int32_t(std::min(std::max(y, 16.0f), 235.0f)));
}

// U and V of a pair: the sums of its two pixels' channels.
inline uint8_t UOf(float R, float G, float B) {
  float u = 0.5f * (0.439f * B - 0.148f * R - 0.291f * G) + 128.0f + 0.5f;
  return uint8_t(int32_t(std::min(std::max(u, 16.0f), 240.0f)));
}
inline uint8_t VOf(float R, float G, float B) {
  float v = 0.5f * (0.439f * R - 0.368f * G - 0.071f * B) + 128.0f + 0.5f;
  return uint8_t(int32_t(std::min(std::max(v, 16.0f), 240.0f)));
}

inline void ToGroup(const Pix32& p0, const Pix32& p1, uint8_t* out) {
  float R = float(int32_t(p0.red) + p1.red);
  float G = float(int32_t(p0.green) + p1.green);
  float B = float(int32_t(p0.blue) + p1.blue);
  out[0] = LumaOf(p0);
  out[1] = UOf(R, G, B);
  out[2] = LumaOf(p1);
  out[3] = VOf(R, G, B);
}

// ---- Rows ----------------------------------------------------------------

// Groups g .. of a row one at a time, and a last half group.
void YUY2RowFrom(const uint8_t* in, Pix32* out, int32_t width, int32_t g) {
  const int32_t pairs = width / 2;
  for (; g < pairs; ++g) {
    const uint8_t* q = in + 4 * g;
    Chroma c = ChromaOf(q[1], q[3]);
    out[2 * g] = ToPixel(q[0], c);
    out[2 * g + 1] = ToPixel(q[2], c);
  }
  if (width & 1) {
    // A half group: its own luma, the chroma of the pair before it.
    Chroma c = pairs > 0 ? ChromaOf(in[4 * pairs - 3], in[4 * pairs - 1]) : ChromaOf(128, 128);
    out[width - 1] = ToPixel(in[2 * (width - 1)], c);
  }
}

void YUY2RowPlain(const uint8_t* in, Pix32* out, int32_t width) { YUY2RowFrom(in, out, width, 0); }

void YUY2RowSSE2(const uint8_t* in, Pix32* out, int32_t width) {
  YUY2RowFrom(in, out, width, YUY2GroupRuns<Lanes128>(in, out, 0, width / 2));
}

// Eight groups a step, then four, then one.
void YUY2RowAVX2(const uint8_t* in, Pix32* out, int32_t width) {
  const int32_t pairs = width / 2;
  const int32_t g = YUY2GroupRuns<Lanes128>(in, out, YUY2GroupRunsAVX2(in, out, 0, pairs), pairs);
  YUY2RowFrom(in, out, width, g);
}

// Pairs g .. of a row one at a time, and a last half group.
void RGBRowFrom(const Pix32* in, uint8_t* out, int32_t width, int32_t g) {
  const int32_t pairs = width / 2;
  for (; g < pairs; ++g) ToGroup(in[2 * g], in[2 * g + 1], out + 4 * g);
  if (width & 1) {
    // A half group: the last pixel's luma and its own colour as chroma.
    const Pix32& p = in[width - 1];
    out[2 * (width - 1)] = LumaOf(p);
    out[2 * (width - 1) + 1] =
        UOf(float(2 * int32_t(p.red)), float(2 * int32_t(p.green)), float(2 * int32_t(p.blue)));
  }
}

void RGBRowPlain(const Pix32* in, uint8_t* out, int32_t width) { RGBRowFrom(in, out, width, 0); }

void RGBRowSSE2(const Pix32* in, uint8_t* out, int32_t width) {
  RGBRowFrom(in, out, width, RGBGroupRuns<Lanes128>(in, out, 0, width / 2));
}

// Eight pairs a step, then four, then one.
void RGBRowAVX2(const Pix32* in, uint8_t* out, int32_t width) {
  const int32_t pairs = width / 2;
  const int32_t g = RGBGroupRuns<Lanes128>(in, out, RGBGroupRunsAVX2(in, out, 0, pairs), pairs);
  RGBRowFrom(in, out, width, g);
}

}  // namespace

const FormTable<YUY2RowForm> kYUY2Rows{"YUY2 to 32-bit rows", YUY2RowPlain, YUY2RowSSE2, YUY2RowAVX2};
const FormTable<RGBRowForm> kRGBRows{"32-bit to YUY2 rows", RGBRowPlain, RGBRowSSE2, RGBRowAVX2};

OSErr CheckHostFrame(int32_t width, int32_t height, int32_t rowBytes, int32_t bytesPerPixel) {
  if (width < 0 || height < 0 || width > XGWorld::kMaxWidth) return paramErr;
  if (int64_t(rowBytes) < int64_t(width) * bytesPerPixel) return paramErr;
  if (bytesPerPixel == 4 && rowBytes > 32767) return paramErr;
  return noErr;
}

OSErr YUY2toRGBQ(PixWorld& dst, int32_t width, int32_t height, const uint8_t* yuy2,
                 int32_t rowBytes, BankQueue* pool) {
  if (CheckHostFrame(width, height, rowBytes, 2) != noErr || height > 32767) return paramErr;
  // Every pixel is converted below: no clearing first.
  if (!dst.Size(ShortRect{0, 0, int16_t(height), int16_t(width)}, UnclearedPixels())) return memFullErr;
  const PixWorld& world = dst;
  const YUY2RowForm yuy2Row = kYUY2Rows.Pick();
  RunLineBands(pool, height, [&](int32_t first, int32_t end) {
    for (int32_t row = first; row < end; ++row)
      yuy2Row(yuy2 + ptrdiff_t(row) * rowBytes, world.RowAddress(row), width);
  }, RowsPerBand(size_t(width) * sizeof(Pix32)));
  return noErr;
}

OSErr RGBQtoYUY2(const PixWorld& src, int32_t width, int32_t height, uint8_t* yuy2,
                 int32_t rowBytes, BankQueue* pool) {
  if (CheckHostFrame(width, height, rowBytes, 2) != noErr) return paramErr;
  if (width > src.Width() || height > src.Height()) return paramErr;
  if (width == 0 || height == 0) return noErr;
  if (!src.HasPixels()) return paramErr;
  const RGBRowForm rgbRow = kRGBRows.Pick();
  RunLineBands(pool, height, [&](int32_t first, int32_t end) {
    for (int32_t row = first; row < end; ++row)
      rgbRow(src.RowAddress(row), yuy2 + ptrdiff_t(row) * rowBytes, width);
  }, RowsPerBand(size_t(width) * sizeof(Pix32)));
  return noErr;
}
