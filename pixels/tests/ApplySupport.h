// Helpers of the apply-mode tests: a seeded generator, rows of pixels and
// the modes written out one channel or one pixel at a time from their
// definitions, independent of the code under test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "PixHSL.h"
#include "PixelApplyModes.h"
#include "SeededNumbers.h"

namespace applytest {

// The tests' own seeded numbers, the high half folded into the low.
class Seeded {
 public:
  explicit Seeded(uint32_t seed) : mState(seed) {}
  uint32_t Next() {
    const uint32_t v = NextLcg(mState);
    return v ^ (v >> 16);
  }
  int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint32_t>(n)); }
  Pix32 Pixel() { return Pix32::FromValue(Next()); }

 private:
  uint32_t mState;
};

inline PixelApplyMode Mode(int32_t m) { return static_cast<PixelApplyMode>(m); }

// The modes that combine channel by channel, and those that take whole
// pixels (luminance sums, hue/saturation/lightness).
inline bool PerChannelMode(int32_t m) {
  return (m >= 1 && m <= 5) || (m >= 8 && m <= 16) || m == 23 || m == 25 || m == 26 || m == 27;
}
inline bool WholePixelMode(int32_t m) {
  return m == 6 || m == 7 || (m >= 17 && m <= 20) || m == 24 || m == 28;
}

inline int32_t AbsInt(int32_t x) { return x < 0 ? -x : x; }
inline int32_t Min255(int32_t x) { return x > 255 ? 255 : x; }
// 255 - (255 - b)(255 - l) / 255, the division rounded down.
inline int32_t Screen(int32_t b, int32_t l) { return 255 - (255 - b) * (255 - l) / 255; }

// The plain form's result for one colour channel.
inline int32_t Channel(int32_t m, int32_t b, int32_t l) {
  switch (m) {
    case 1: return b > l ? b : l;
    case 2: return b < l ? b : l;
    case 3: return b * l / 256;
    case 4: return Screen(b, l);
    case 5: return AbsInt(b - l);
    case 8: return Min255(b * l / 64);
    case 9: return 255 - Min255(2 * (255 - b) * (255 - l) / 255);
    case 10: return Min255(2 * AbsInt(b - l));
    case 11: return Min255(4 * AbsInt(b - l));
    case 12: return Min255(b + l);
    case 13: return (l - b + 256) % 256;
    case 14: return b < 128 ? l * b / 128 : 255 - (255 - l) * (255 - b) / 128;
    case 15:
      return b + static_cast<int32_t>(std::floor((255.0 - b) * (l - 128.0) * b / 32768.0));
    case 16:
      if (l <= 128) return b + static_cast<int32_t>(std::trunc((b * l / 256 - b) * (128.0 - l) / 128.0));
      return b + static_cast<int32_t>(std::trunc((Screen(b, l) - b) * (l - 128.0) / 127.0));
    case 23: return AbsInt(b - 128) < AbsInt(l - 128) ? b : l;
    case 25: return b > l ? b - l : 0;
    case 26: return l > b ? l - b : 0;
    case 27: return AbsInt(l - 128) < AbsInt(b - 128) ? b : l;
    default: return l;
  }
}

// p's hue, saturation and alpha with (max + min) / 2 of q's colour channels
// (whole numbers) as the lightness.
inline Pix32 WithLightnessOf(const Pix32& p, const Pix32& q) {
  PixHSL h(&p);
  const int32_t mx = std::max({q.red, q.green, q.blue}), mn = std::min({q.red, q.green, q.blue});
  h.lightness = float((mx + mn) / 2);
  Pix32 out;
  h.makeRGB(&out);
  return out;
}

inline int32_t Luma(const Pix32& p) { return 77 * p.red + 150 * p.green + 29 * p.blue; }

// The plain form's result for a whole pixel (every mode).
inline Pix32 PlainPixel(int32_t m, const Pix32& b, const Pix32& l) {
  if (PerChannelMode(m)) {
    return Pix32(l.alpha, uint8_t(Channel(m, b.red, l.red)), uint8_t(Channel(m, b.green, l.green)),
                 uint8_t(Channel(m, b.blue, l.blue)));
  }
  const int32_t yb = Luma(b), yl = Luma(l);
  Pix32 out;
  switch (m) {
    case 6: return yl < yb ? b : l;
    case 7: return yb < yl ? b : l;
    case 24: return AbsInt(yb - 128) > AbsInt(yl - 128) ? b : l;
    case 28: return AbsInt(yb - 128) < AbsInt(yl - 128) ? b : l;
    case 17: {
      PixHSL h(&b);
      h.hue = float(PixHSL::HSLHue(&l));
      h.makeRGB(&out);
      return out;
    }
    case 18: {
      PixHSL h(&b);
      h.saturation = PixHSL::HSLSatNormal(&l);
      h.makeRGB(&out);
      return out;
    }
    case 19: return WithLightnessOf(l, b);
    case 20: return WithLightnessOf(b, l);
    default: return l;
  }
}

// Colour channels b + floor((r - b) w / 256) for w < 256, r's alpha.
inline Pix32 Mixed(const Pix32& b, const Pix32& r, int32_t w) {
  if (w >= 256) return r;
  auto one = [&](int32_t bb, int32_t rr) {
    return uint8_t(bb + static_cast<int32_t>(std::floor((rr - bb) * double(w) / 256.0)));
  };
  return Pix32(r.alpha, one(b.red, r.red), one(b.green, r.green), one(b.blue, r.blue));
}

// The modes that the weighted forms compute (the others are the plain mix).
inline bool WeightedComputes(int32_t m) { return (m >= 1 && m <= 20) || m == 23 || m == 24 || m == 27 || m == 28; }

}  // namespace applytest
