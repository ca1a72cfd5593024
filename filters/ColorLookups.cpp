// The table builders of the colour engine: brightness and contrast (also
// into an output range), levels and gamma, per-channel gains, tint and
// tritone. Each runs over the 256 byte values once per frame.
#include <cmath>

#include "PixelFilters.h"
#include "SafeConvert.h"

namespace {

// 0 at or below 0, 255 at or above 255, else truncated toward zero (NaN: 0).
inline uint8_t ClampTrunc(float y) {
  if (y <= 0.0f) return 0;
  if (y >= 255.0f) return 255;
  return static_cast<uint8_t>(TruncToInt32(y));
}

// Truncated toward zero, its low 8 bits.
inline uint8_t LowByte(float y) { return static_cast<uint8_t>(TruncToInt32(y)); }

// The brightness gain (101 + b) / (101 - b).
inline float BrightnessGain(float brightness) {
  // Brightness 0 gives a gain of exactly 1, 100 gives 201 and -100 gives 1/201. At 101 the divisor
  // is 0, so brightness has to stay below that.
  return (101.0f + brightness) / (101.0f - brightness);
}

}  // namespace

float PixelFilter::ChannelGain(float x) {
  // The factor is about 1/85, so 85 steps of x double the gain: 85 gives about 2, 255 about 8 and
  // -85 about 0.5.
  if (x == 0.0f) return 1.0f;
  const double exponent = static_cast<double>(x) * static_cast<double>(0.0117647061f);
  return static_cast<float>(std::pow(2.0, exponent));
}

void PixelFilter::MakeBCLookup(float brightness, float contrast) {
  uint8_t* t = tables[0];
  // The formula for g would divide by 0 here, so full contrast becomes a hard step at 128 and
  // brightness has no say in it.
  if (contrast == 100.0f) {
    for (int32_t v = 0; v < 256; ++v) t[v] = v < 128 ? 0 : 255;
    return;
  }
  const float f = BrightnessGain(brightness);
  const float g = contrast > 0.0f ? 100.0f / (100.0f - contrast) : (100.0f + contrast) * 0.01f;
  for (int32_t v = 0; v < 256; ++v) {
    // Contrast pivots on 128 first and the gain then scales the result, so brightness moves the
    // pivot too. With brightness 0 and contrast 50, g is 2 and 160 becomes 128 + 32 * 2 = 192.
    const float y = (128.0f + static_cast<float>(v - 128) * g) * f + 0.5f;
    t[v] = ClampTrunc(y);
  }
}

void PixelFilter::MakeMultiLookup(float brightness, float contrast, float outLow, float outHigh) {
  uint8_t* t = tables[0];
  const float f = BrightnessGain(brightness);
  const float g = contrast > 0.0f && contrast != 100.0f ? 100.0f / (100.0f - contrast)
                                                         : (100.0f + contrast) * 0.01f;
  if (contrast == 100.0f) {
    // The ends are cut to their low 8 bits, not clamped, so they have to lie in 0..255 to come
    // through unchanged.
    const uint8_t low = LowByte(outLow);
    const uint8_t high = LowByte(outHigh);
    for (int32_t v = 0; v < 256; ++v) t[v] = v < 128 ? low : high;
    return;
  }
  const float range = outHigh - outLow;
  for (int32_t v = 0; v < 256; ++v) {
    // The brightness and contrast result goes into the range unclamped.
    const float bc = (128.0f + static_cast<float>(v - 128) * g) * f;
    // The factor is 1/255. With f and g at 1 and a range of 50..150, 128 becomes 50 + 50.2 + 0.5,
    // stored as 100. The clamp is to 0..255, so strong contrast can pass outLow or outHigh.
    const float y = outLow + range * bc * 0.0039215689f + 0.5f;
    t[v] = ClampTrunc(y);
  }
}

void PixelFilter::MakeLGLookup(float inLow, float inHigh, float gamma, float outLow,
                               float outHigh) {
  uint8_t* t = tables[0];
  const float range = outHigh - outLow;
  const uint8_t low = LowByte(outLow);
  if (range == 0.0f) {
    for (int32_t v = 0; v < 256; ++v) t[v] = low;
    return;
  }
  const uint8_t high = LowByte(outHigh);
  const int32_t first = TruncToInt32(inLow);
  const int32_t last = TruncToInt32(inHigh);
  const double exponent = 1.0 / static_cast<double>(gamma);
  for (int32_t v = 0; v < 256; ++v) {
    // Only values strictly between the truncated ends reach the power, so there inHigh - inLow is
    // above 0 and x lies between 0 and 1, even when the ends were given equal or swapped.
    if (v <= first) {
      t[v] = low;
    } else if (v >= last) {
      t[v] = high;
    } else {
      const float x = (static_cast<float>(v) - inLow) / (inHigh - inLow);
      const float y = static_cast<float>(std::pow(static_cast<double>(x), exponent) *
                                             static_cast<double>(range) +
                                         static_cast<double>(outLow));
      t[v] = ClampTrunc(y + 0.5f);
    }
  }
}

void PixelFilter::MakeCCLookup(float red, float green, float blue, ColorCorrectionMode mode) {
  if (mode != kCorrectGain && mode != kCorrectInverseGain) return;
  const float gains[3] = {ChannelGain(red), ChannelGain(green), ChannelGain(blue)};
  for (int32_t c = 0; c < 3; ++c) {
    const float k = gains[c];
    uint8_t* t = tables[c];
    for (int32_t v = 0; v < 256; ++v) {
      if (mode == kCorrectGain) {
        t[v] = ClampTrunc(static_cast<float>(v) * k + 0.5f);
      } else {
        // The gain divides the distance from 255, so white stays white. With k = 2, 55 is 200
        // away, becomes 100 away and is stored as 155.
        t[v] = static_cast<uint8_t>(255 - ClampTrunc(static_cast<float>(255 - v) / k + 0.5f));
      }
    }
  }
}

void PixelFilter::MakeTintLookup(const Pix32& colour1, const Pix32& colour2, float repeat,
                                 ColorLoopMode loop) {
  const int32_t first[3] = {colour1.red, colour1.green, colour1.blue};
  const int32_t second[3] = {colour2.red, colour2.green, colour2.blue};
  for (int32_t i = 0; i < 256; ++i) {
    int32_t w = i;
    if (repeat != 1.0f) {
      // The low 16 bits make u non-negative, and as 65536 is a multiple of 512 and 256, the
      // pattern runs on evenly below 0. For i = 200 and repeat 2, u is 400: back and forth gives
      // 111, wrap gives 144.
      const uint32_t u =
          static_cast<uint32_t>(TruncToInt32(static_cast<float>(i) * repeat)) & 0xFFFFu;
      if (loop == kLoopBackAndForth) {
        const int32_t r = static_cast<int32_t>(u % 512);
        w = r < 256 ? r : 511 - r;
      } else if (loop == kLoopWrap) {
        w = static_cast<int32_t>(u % 256);
      } else {
        w = static_cast<int32_t>(u);
      }
    }
    // Without a repeat w stops at 255 while the shift divides by 256, so black to white ends at
    // 254.
    for (int32_t c = 0; c < 3; ++c)
      tables[c][i] = static_cast<uint8_t>(first[c] + (((second[c] - first[c]) * w) >> 8));
  }
}

void PixelFilter::MakeTritoneLookup(const Pix32& colour1, const Pix32& colour2,
                                    const Pix32& colour3, float middle, float repeat,
                                    ColorLoopMode loop) {
  float m = middle;
  // The divisions below, by m and by 256 - m, need the middle held off 0 and 256.
  if (m <= 0.1f) m = 0.1f;
  if (m >= 255.9f) m = 255.9f;
  const float first[3] = {float(colour1.red), float(colour1.green), float(colour1.blue)};
  const float second[3] = {float(colour2.red), float(colour2.green), float(colour2.blue)};
  const float third[3] = {float(colour3.red), float(colour3.green), float(colour3.blue)};
  for (int32_t i = 0; i < 256; ++i) {
    float x = static_cast<float>(i);
    if (repeat != 1.0f) {
      x = static_cast<float>(i) * repeat;
      if (loop == kLoopBackAndForth) {
        const double wide = x;
        // The 0.01 keeps a negative multiple of 512 from landing on 512 itself. On the way back,
        // 400 folds to 112.
        const double y = x >= 0.0f ? std::fmod(wide, 512.0)
                                   : 512.0 - std::fmod(-wide, 512.0) - static_cast<double>(0.01f);
        const float yf = static_cast<float>(y);
        x = yf < 256.0f ? yf : 512.0f - yf;
      } else if (loop == kLoopWrap) {
        x = std::fmod(x, 256.0f);
      }
    }
    for (int32_t c = 0; c < 3; ++c) {
      const float e = x <= m ? (first[c] * (m - x) + second[c] * x) / m
                             : (second[c] * (256.0f - x) + third[c] * (x - m)) / (256.0f - m);
      tables[c][i] = LowByte(e);
    }
  }
}
