/*
 * Reads wave tables between whole degrees and uses those readings to find which columns a rotated
 * ellipse covers at each row distance. The EllipseSupport constructor only obtains the arrays;
 * MakeLineBounds fills them and needs gSineWaveTable to be filled by then.
 */
#include "WaveGeometry.h"

#include <cmath>

#include "MemoryMgr.h"
#include "SafeConvert.h"

float WaveformAngle(float a) {
  // Keeps a x 65536 within 32 bits.
  if (std::fabs(a) > 32000.0f) {
    // At the limit, 32000 x 65536 is 2097152000, just inside 32 bits. Taking off 0.01 keeps a
    // negative whole number of turns below 360; -32100 becomes 299.99.
    a = a >= 0.0f ? std::fmod(a, 360.0f) : 360.0f - std::fmod(-a, 360.0f) - 0.01f;
  }
  return a;
}

float Waveform(float degrees, const WaveTable* table) {
  const float a = WaveformAngle(degrees);
  const int32_t f = WrappedMod(TruncToInt32(a * 65536.0f), 360 << 16);
  const int32_t i = f >> 16;
  const int32_t w = (f & 0xFFFF) >> 8;
  // For 30.5 degrees i is 30 and w is 128, so entries 30 and 31 count half each. At i = 359 entry
  // 360 is read, so the table needs one entry past the last degree.
  const int64_t mixed = (int64_t(table->value[i]) * (256 - w) + int64_t(table->value[i + 1]) * w) >> 8;
  return float(mixed) / 65536.0f;
}

// ---------------------------------------------------------------------------

EllipseSupport::EllipseSupport(const ShortPoint& inCentre, uint8_t inFields, const PixWorld& image,
                               float inRadius, float inAspect, float inAngle)
    : centre(inCentre),
      fields(inFields),
      radius(inRadius),
      aspect(inAspect),
      angle(inAngle),
      lines(0),
      height(0),
      width(0),
      left(nullptr),
      right(nullptr),
      rowUsed(nullptr),
      valid(0) {
  const ShortRect box = image.Box();
  height = int32_t(box.bottom) - box.top;
  width = int32_t(box.right) - box.left;
  const int32_t cv = centre.v;
  const int32_t below = height - 1 - cv;
  // With height 100 and centre row 30 the larger side is 69, giving 70 distances, 0 to 69.
  lines = (cv > below ? cv : below) + 1;
  if (lines < 1) lines = 1;
  left = NewPtrArray<int32_t>(lines);
  right = NewPtrArray<int32_t>(lines);
  rowUsed = NewPtrArray<uint8_t>(lines);
  if (left == nullptr || right == nullptr || rowUsed == nullptr) {
    Release();
    return;
  }
  valid = 1;
}

EllipseSupport::~EllipseSupport() { Release(); }

// Clearing the pointers lets the destructor run this again after a failed construction.
void EllipseSupport::Release() {
  if (left != nullptr) DisposePtr(reinterpret_cast<Ptr>(left));
  if (right != nullptr) DisposePtr(reinterpret_cast<Ptr>(right));
  if (rowUsed != nullptr) DisposePtr(reinterpret_cast<Ptr>(rowUsed));
  left = nullptr;
  right = nullptr;
  rowUsed = nullptr;
  valid = 0;
}

void EllipseSupport::MakeLineBounds() {
  if (valid == 0) return;
  const float turn = WaveformAngle(angle);
  const float s = Waveform(turn, &gSineWaveTable);
  const float c = Waveform(turn + 90.0f, &gSineWaveTable);
  const float a2 = aspect * aspect;
  const float r = radius;
  const int32_t W = width;
  const int32_t h = centre.h;
  const int32_t cv = centre.v;
  // The ellipse w^2 + (u / a)^2 = r^2 with u = c x - s y and w = s x + c y,
  // solved for x on the row y (counted upwards from the centre).
  const float A = a2 * s * s + c * c;
  for (int32_t i = 0; i < lines; ++i) {
    float y = float(i) + 0.5f;
    if (fields != 0) y = y * 2.0f;
    const float B = 2.0f * (a2 - 1.0f) * s * c * y;
    const float K = (a2 * c * c + s * s) * y * y - a2 * r * r;
    const float D = B * B - 4.0f * A * K;
    // Written as a negation so that a discriminant that is not a number also counts as a miss.
    if (!(D >= 0.0f)) {
      rowUsed[i] = 0;
      continue;
    }
    const float root = std::sqrt(D);
    const float x1 = (-B - root) / (2.0f * A);
    const float x2 = (-B + root) / (2.0f * A);
    // A circle of radius 10 at i = 5 has y = 5.5 and roots near -8.35 and 8.35, which give l = -8
    // and rt = 9.
    int32_t l = TruncToInt32(x1);
    int32_t rt = TruncToInt32(x2 + 0.999f);
    // Each end is held on its outer side only, so the test below can still recognise a span lying
    // wholly beyond the width.
    if (l < -W) l = -W;
    if (rt > W) rt = W;
    if (l > W || rt < -W) {
      rowUsed[i] = 0;
      continue;
    }
    rowUsed[i] = 1;
    l += W;
    rt += W;
    // Upper rows use offsets -h to W - h, mirrored lower rows h - W to h. With W = 100 and h = 30
    // they are stored as 70..170 and 30..130, so a distance with both rows keeps 30..170.
    const bool upper = cv - i >= 0;
    const bool lower = cv + i < height;
    int32_t lowest, highest;
    if (!upper) {
      lowest = h;
      highest = W + h;
    } else if (!lower) {
      lowest = W - h;
      highest = 2 * W - h;
    } else {
      lowest = W - h < h ? W - h : h;
      highest = 2 * W - h > W + h ? 2 * W - h : W + h;
    }
    // Clipping can leave left above right, an empty span, while rowUsed stays 1.
    left[i] = l > lowest ? l : lowest;
    right[i] = rt < highest ? rt : highest;
  }
}
