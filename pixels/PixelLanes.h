// Weighted mixes of whole pixels, two channels at a time: blue and red, then
// green and alpha, each pair in the two 16-bit lanes of one 32-bit word.
// With weights that are not negative and sum to 256 a lane holds at most
// 255 x 256 < 65536, so the lanes never carry into each other and every
// channel comes out exactly as (sum of channel x weight) >> 8.
#pragma once

#include <cstdint>
#include <cstring>

#include "Pixel.h"

namespace PixelLanes {

inline uint32_t Bits(const Pix32& p) {
  uint32_t v;
  std::memcpy(&v, &p, 4);
  return v;
}

inline Pix32 FromBits(uint32_t v) {
  Pix32 p;
  std::memcpy(static_cast<void*>(&p), &v, 4);
  return p;
}

constexpr uint32_t kLaneMask = 0x00FF00FFu;

// (a x wa + b x wb) >> 8 per channel; wa + wb = 256.
inline uint32_t Mix2(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb) {
  const uint32_t m = kLaneMask;
  const uint32_t br = (a & m) * wa + (b & m) * wb;
  const uint32_t ga = ((a >> 8) & m) * wa + ((b >> 8) & m) * wb;
  return ((br >> 8) & m) | (ga & ~m);
}

// The same for three pixels; wa + wb + wc = 256.
inline uint32_t Mix3(uint32_t a, uint32_t b, uint32_t c, uint32_t wa, uint32_t wb, uint32_t wc) {
  const uint32_t m = kLaneMask;
  const uint32_t br = (a & m) * wa + (b & m) * wb + (c & m) * wc;
  const uint32_t ga = ((a >> 8) & m) * wa + ((b >> 8) & m) * wb + ((c >> 8) & m) * wc;
  return ((br >> 8) & m) | (ga & ~m);
}

// The same for four pixels; the weights sum to 256.
inline uint32_t Mix4(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t wa, uint32_t wb,
                     uint32_t wc, uint32_t wd) {
  const uint32_t m = kLaneMask;
  const uint32_t br = (a & m) * wa + (b & m) * wb + (c & m) * wc + (d & m) * wd;
  const uint32_t ga =
      ((a >> 8) & m) * wa + ((b >> 8) & m) * wb + ((c >> 8) & m) * wc + ((d >> 8) & m) * wd;
  return ((br >> 8) & m) | (ga & ~m);
}

// The weights of the 2 x 2 pixels around a point whose fractions across and
// down are fh and fv (0..255): w00 upper left, w01 upper right, w10 lower
// left, w11 lower right; they sum to 256.
struct BilinearWeights {
  uint32_t w00, w01, w10, w11;
  BilinearWeights(int32_t fh, int32_t fv) {
    const int32_t w = (fh * fv) >> 8;
    w11 = uint32_t(w);
    w01 = uint32_t(fh - w);
    w10 = uint32_t(fv - w);
    w00 = uint32_t(256 - fh - fv + w);
  }
};

}  // namespace PixelLanes
