// Images, kernels and the reference convolution of the convolution tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Convolution.h"
#include "ConvolutionLanes.h"
#include "FilterMath.h"
#include "LaneFormChecks.h"
#include "PixWorld.h"
#include "SeededNumbers.h"

namespace convtest {

const Pix32 kSentinel(4, 3, 2, 1);

struct Lcg {
  uint32_t s;
  uint32_t Next() {
    const uint32_t v = NextLcg(s);
    return v ^ (v >> 13);
  }
};

// An allocated (bottom-up) world of one colour.
inline std::unique_ptr<PixWorld> Uniform(int16_t width, int16_t height, Pix32 c) {
  std::unique_ptr<PixWorld> w(new PixWorld(ShortRect{0, 0, height, width}));
  w->Fill(w->Box(), c);
  return w;
}

// Smooth areas, edges and noise, alphas 0 and 255 among the others.
inline void Randomise(const PixWorld& w, uint32_t seed) {
  Lcg lcg{seed};
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) {
      uint32_t v = lcg.Next();
      if ((x / 7 + y / 5) % 3 == 0) v |= 0xF0F0F0F0u;
      Pix32 p = Pix32::FromValue(v);
      if (v % 7 == 0) p.alpha = 0;
      if (v % 7 == 1) p.alpha = 255;
      w.RowAddress(y)[x] = p;
    }
}

inline std::unique_ptr<PixWorld> Random(int16_t width, int16_t height, uint32_t seed) {
  std::unique_ptr<PixWorld> w(new PixWorld(ShortRect{0, 0, height, width}));
  Randomise(*w, seed);
  return w;
}

inline std::vector<Pix32> Pixels(const PixWorld& w) {
  std::vector<Pix32> out;
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) out.push_back(w.RowAddress(y)[x]);
  return out;
}

inline void SetKernel(ConvolutionKernel& k, const std::vector<int32_t>& taps) {
  std::copy(taps.begin(), taps.end(), k.elements);
  k.count = int32_t(taps.size());
  k.half = (k.count + 1) / 2;
  k.offset = 0;
  k.ComputeDerivedValues();
}

// The one-sided curve mirrored around its last value.
inline std::vector<int32_t> Mirror(const std::vector<int32_t>& oneSided) {
  std::vector<int32_t> taps(oneSided.begin(), oneSided.end());
  for (int32_t i = int32_t(oneSided.size()) - 2; i >= 0; --i) taps.push_back(oneSided[size_t(i)]);
  return taps;
}

// The bell of the blurs: trunc(100 exp(-i^2 / (2 r^2))) down to the first
// value below 1, quantised to `levels` levels of the curve itself (0: not
// quantised), as a symmetric kernel.
inline std::vector<int32_t> Bell(float radius, int32_t levels) {
  std::vector<int32_t> values;
  for (int32_t i = 0; i < 2000; ++i) {
    const int32_t v = int32_t(std::exp(-double(i) * i / (2.0 * radius * radius)) * 100.0);
    if (v < 1) break;
    values.push_back(v);
  }
  if (levels > 0) QuantizeArraySelf(values.data(), int32_t(values.size()), 100 / levels);
  while (!values.empty() && values.back() == 0) values.pop_back();
  std::reverse(values.begin(), values.end());
  return Mirror(values);
}

inline uint8_t Clamp(int64_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One line convolved from scratch: every output pixel from the taps that
// fall inside the line, normalised by their sum (the value the engines'
// edge tables hold). anchor: the tap on the output pixel. better: alpha
// weighs the colours (the stepped engine's better alpha).
inline std::vector<Pix32> ReferenceLine(const std::vector<Pix32>& in,
                                        const std::vector<int32_t>& taps, int32_t anchor,
                                        bool better) {
  bool positive = true;
  for (int32_t t : taps) positive = positive && t >= 0;
  const int32_t shift = positive ? 23 : 16;
  const int32_t n = int32_t(taps.size()), length = int32_t(in.size());
  std::vector<Pix32> out(in.size());
  for (int32_t x = 0; x < length; ++x) {
    int64_t sum[4] = {0, 0, 0, 0}, weight = 0;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t i = x - anchor + j;
      if (i < 0 || i >= length) continue;
      const Pix32 p = in[size_t(i)];
      int64_t c[4] = {p.blue, p.green, p.red, p.alpha};
      if (better && p.alpha != 255)
        for (int k = 0; k < 3; ++k) c[k] = (uint32_t(p.alpha) * 32897u * uint32_t(c[k])) >> 23;
      for (int k = 0; k < 4; ++k) sum[k] += c[k] * taps[size_t(j)];
      weight += taps[size_t(j)];
    }
    if (weight == 0) weight = 1;
    const int64_t f = (int64_t(1) << shift) / weight;
    const int64_t b = ((int64_t(1) << shift) - f * weight) * 255;
    auto norm = [&](int64_t a) { return Clamp((a * f + b) >> shift); };
    Pix32 o;
    if (better) {
      if (sum[3] == 0) {
        o = Pix32::Transparent;
      } else {
        o.blue = Clamp(sum[0] * 255 / sum[3]);
        o.green = Clamp(sum[1] * 255 / sum[3]);
        o.red = Clamp(sum[2] * 255 / sum[3]);
        o.alpha = norm(sum[3]);
      }
    } else {
      o.blue = norm(sum[0]);
      o.green = norm(sum[1]);
      o.red = norm(sum[2]);
      o.alpha = positive ? norm(sum[3]) : 255;
    }
    out[size_t(x)] = o;
  }
  return out;
}

// Row or column i of a world.
inline std::vector<Pix32> GetLine(const PixWorld& w, bool column, int32_t i) {
  std::vector<Pix32> out;
  if (column) {
    for (int32_t y = 0; y < w.Height(); ++y) out.push_back(w.RowAddress(y)[i]);
  } else {
    for (int32_t x = 0; x < w.Width(); ++x) out.push_back(w.RowAddress(i)[x]);
  }
  return out;
}

}  // namespace convtest
