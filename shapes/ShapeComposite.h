// Compositing a finished row of a curved shape over the destination, shared
// by the sphere's and the cylinder's line jobs.
#pragma once

#include <cstdint>

#include "Pixel.h"

namespace ShapeComposite {

// Pixels from .. to - 1 of `source` over the same pixels of `dest`. The
// strength is the source alpha, scaled by opacity (0..255) below 255. An
// opaque destination keeps alpha 255 and mixes its colours toward the
// source's; a transparent one, or a full strength, takes the source.
inline void Row(const Pix32* source, Pix32* dest, int32_t from, int32_t to, int32_t opacity) {
  for (int32_t x = from; x < to; ++x) {
    const Pix32 s = source[x];
    Pix32& d = dest[x];
    const int32_t a = opacity >= 255 ? s.alpha : (int32_t(s.alpha) * opacity) >> 8;
    if (a <= 0) continue;
    if (a >= 255 || d.alpha == 0) {
      d = s;
      d.alpha = uint8_t(a > 255 ? 255 : a);
    } else if (d.alpha == 255) {
      d.blue = uint8_t(d.blue + ((int32_t(s.blue) - d.blue) * a >> 8));
      d.green = uint8_t(d.green + ((int32_t(s.green) - d.green) * a >> 8));
      d.red = uint8_t(d.red + ((int32_t(s.red) - d.red) * a >> 8));
    } else {
      const int32_t k = ((255 - a) * int32_t(d.alpha)) >> 8;
      const int32_t sum = a + k;
      d.blue = uint8_t((a * s.blue + k * d.blue) / sum);
      d.green = uint8_t((a * s.green + k * d.green) / sum);
      d.red = uint8_t((a * s.red + k * d.red) / sum);
      d.alpha = uint8_t(sum);
    }
  }
}

// The alpha of a pixel scaled by a coverage below 255.
inline void ScaleAlpha(Pix32& p, int32_t coverage) {
  if (coverage != 255) p.alpha = uint8_t((int32_t(p.alpha) * coverage) >> 8);
}

}  // namespace ShapeComposite
