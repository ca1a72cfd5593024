// The multi-tone gradient map: its tables, its mixed line and the back end.
#include "MultiTone.h"

#include <emmintrin.h>

#include <cmath>
#include <initializer_list>

#include "ChannelMixer.h"
#include "InputChannel.h"
#include "PixelChooser.h"
#include "SafeConvert.h"

namespace {

// Truncated toward zero, its low 8 bits.
inline uint8_t LowByte(float y) { return static_cast<uint8_t>(TruncToInt32(y)); }

// Even at -2^30 the complement 256 - w still fits in 32 bits. A product with a channel does not,
// which is why AddWeighted multiplies in 64 bits.
const int32_t kWeightLimit = 1 << 30;

// Options beyond 3 name no point of the gradient either.
inline ColorOption Used(ColorOption o) { return o > kOptionUnused ? kOptionUnused : o; }

// The low 8 bits of base + ((channel x weight) >> 8), the shift rounding
// toward minus infinity (weights outside 0..256 come from extended
// segments).
inline uint8_t AddWeighted(int32_t base, int32_t channel, int32_t weight) {
  // Base 10, channel 101 and weight -64 give -6464 >> 8 = -26, then -16, stored as 240: the result
  // wraps and is not clamped. The four-pixel form must round and wrap in the same way.
  return static_cast<uint8_t>(base + ((int64_t(channel) * weight) >> 8));
}

// n pixels of the mixed line, one mode at a time: t, modes and w are the
// filter's tables, mix modes and weights; index gives a pixel's level.
template <typename Index>
void MixedPixels(const uint8_t (*t)[256], const uint8_t* modes, const int32_t* w, const Pix32* src,
                 const Pix32* one, const Pix32* two, Pix32* line, int32_t n, Index index) {
  for (int32_t i = 0; i < n; ++i) {
    // The source pixel is copied before line[i] is written, so line may be the same row as src.
    const Pix32 s = src[i];
    const uint8_t v = index(s);
    Pix32 out;
    switch (modes[v]) {
      case kMixImage1:
        out = one[i];
        break;
      case kMixImage2:
        out = two[i];
        break;
      case kMixTablesImage1:
      case kMixTablesImage2: {
        const Pix32 m = modes[v] == kMixTablesImage1 ? one[i] : two[i];
        out.red = AddWeighted(t[0][v], m.red, w[v]);
        out.green = AddWeighted(t[1][v], m.green, w[v]);
        out.blue = AddWeighted(t[2][v], m.blue, w[v]);
        break;
      }
      case kMixImages: {
        const Pix32 a = one[i];
        const Pix32 b = two[i];
        // The difference is signed, so the weight is image 1's share in 256ths: 0 gives b and 256
        // gives a exactly. With a = 200, b = 100 and weight 64 the result is 100 + 25 = 125.
        out.red = AddWeighted(b.red, int32_t(a.red) - b.red, w[v]);
        out.green = AddWeighted(b.green, int32_t(a.green) - b.green, w[v]);
        out.blue = AddWeighted(b.blue, int32_t(a.blue) - b.blue, w[v]);
        break;
      }
      default:
        out.red = t[0][v];
        out.green = t[1][v];
        out.blue = t[2][v];
        break;
    }
    // This replaces the alpha that a whole mix-image pixel brought with it, and sets it for the
    // modes that fill colours only.
    out.alpha = s.alpha;
    line[i] = out;
  }
}

}  // namespace

MultiToneFilterRender::MultiToneFilterRender(const PixWorld& inSource, const PixWorld& inDestination,
                                             const PixWorld& chooserImage, float inAmount,
                                             PixelChooser& inChooser, InputChannelChoice input,
                                             const PixWorld& inMix1, const PixWorld& inMix2,
                                             const ColorOption* inOptions, const Pix32* inColours)
    : PixelFilter(inSource, inDestination, chooserImage, inAmount, 1000, inChooser, 0, input),
      mixImage1(&inMix1),
      mixImage2(&inMix2),
      colourOptions(inOptions),
      colours(inColours) {
  // Reads five options whatever their values. The flag set here also steers MakeMultiToneLookup,
  // so that call must get the same options as the constructor.
  for (int32_t k = 0; k < 5; ++k) {
    const ColorOption o = Used(inOptions[k]);
    if (o != kOptionColour && o != kOptionUnused) mixed = 1;
  }
}

MultiToneFilterRender::~MultiToneFilterRender() = default;

// The row number is needed because the mix images are read at the same row as the line being made.
// The plain look-up has no use for it.
void MultiToneFilterRender::LookupLine(const Pix32* src, Pix32* line, int32_t row) {
  if (mixed) {
    MakeMultiToneMixedLine(src, line, row);
  } else {
    PixelFilter::LookupLine(src, line);
  }
}

// Without a row number there is no mix-image row to read, so this form looks up the tables even
// when mixed is set.
void MultiToneFilterRender::LookupLine(const Pix32* src, Pix32* dst) { PixelFilter::LookupLine(src, dst); }

// Packs the used colours together, finds for each level the pair of neighbours around it, and
// splits the level between them by distance. Two colours are blended here into the tables; an end
// that stands for a pixel becomes a mode and a weight, resolved per pixel by the mixed line. It
// must run before any line is drawn.
void MultiToneFilterRender::MakeMultiToneLookup(const Pix32* inColours, const ColorOption* options,
                                                const float* positions, float scale,
                                                ColorLoopMode loop) {
  // The used colours, in order.
  float p[5];
  float c[5][3];
  ColorOption o[5];
  int32_t n = 0;
  for (int32_t k = 0; k < 5; ++k) {
    if (Used(options[k]) == kOptionUnused) continue;
    p[n] = positions[k];
    c[n][0] = float(inColours[k].red);
    c[n][1] = float(inColours[k].green);
    c[n][2] = float(inColours[k].blue);
    o[n] = Used(options[k]);
    ++n;
  }
  for (int32_t i = 0; i < 256; ++i) {
    mixModes[i] = kMixTables;
    weights[i] = 0;
  }
  // The tables and the four-pixel terms stay as they were in this case. MultiTone returns earlier
  // when no colour is used.
  if (n == 0) return;

  // The whole level takes colour e (or its pixel).
  auto nearest = [&](int32_t i, int32_t e) {
    // The colour goes into the tables even for an image option, but the mode set next makes the
    // mixed line take the image's pixel instead.
    for (int32_t ch = 0; ch < 3; ++ch) tables[ch][i] = LowByte(c[e][ch]);
    mixModes[i] = o[e] == kOptionMixImage1 ? kMixImage1 : o[e] == kOptionMixImage2 ? kMixImage2 : kMixTables;
  };

  for (int32_t i = 0; i < 256; ++i) {
    float x = float(i);
    if (scale != 1.0f) {
      x = float(i) * scale;
      // Folding has a period of 512: level 200 at scale 2 is 400, which mirrors to 112. A negative
      // x is first moved into the period, so -10 becomes 501.99 and then 10.01. The wrap mode
      // would turn 300 into 44. With any other loop value x stays unfolded and may run past the
      // last colour.
      if (loop == kLoopBackAndForth) {
        x = x >= 0.0f ? std::fmod(x, 512.0f) : 512.0f - std::fmod(-x, 512.0f) - 0.01f;
        if (x >= 256.0f) x = 512.0f - x;
      } else if (loop == kLoopWrap) {
        x = std::fmod(x, 256.0f);
      }
    }
    // Starting at 1 gives levels below the first colour the first segment, extended. A level
    // exactly on a colour's position goes to the segment above it. With increasing positions span
    // is therefore above 0, and a single used colour goes straight to nearest.
    int32_t k = 1;
    while (k < n && !(p[k] > x)) ++k;
    if (k >= n) {
      nearest(i, n - 1);
      continue;
    }
    // For ends at 64 and 192 and x = 96, span is 128, below 96 and above 32: three quarters of the
    // lower colour and one quarter of the upper.
    const float span = p[k] - p[k - 1];
    const float below = p[k] - x;  // the share of the lower end
    const float above = x - p[k - 1];  // the share of the upper end
    if (!mixed || (o[k - 1] == kOptionColour && o[k] == kOptionColour)) {
      // On an extended segment one share is negative, so a channel can leave 0..255 and wraps:
      // -102 is stored as 154.
      for (int32_t ch = 0; ch < 3; ++ch) tables[ch][i] = LowByte((c[k - 1][ch] * below + c[k][ch] * above) / span);
      mixModes[i] = kMixTables;
      continue;
    }
    // Held where 256 - w and every product with a channel stay in range;
    // segments extended below the first used colour reach about 6.5e8 at
    // most.
    int32_t w = TruncToInt32(256.0f * above / span);
    if (w > kWeightLimit) w = kWeightLimit;
    if (w < -kWeightLimit) w = -kWeightLimit;
    // Stores only the colour end's part of the sum; the image's part depends on the pixel and is
    // added when the line is made.
    auto fixedPart = [&](int32_t e, float share) {
      for (int32_t ch = 0; ch < 3; ++ch) tables[ch][i] = LowByte(c[e][ch] * share / span);
    };
    const ColorOption lo = o[k - 1];
    const ColorOption hi = o[k];
    // A lower red of 200 with a share of three quarters leaves 150 in the table. An image red of
    // 100 at weight 64 then adds 25, giving 175.
    if (lo == kOptionColour) {
      fixedPart(k - 1, below);
      mixModes[i] = hi == kOptionMixImage1 ? kMixTablesImage1 : kMixTablesImage2;
      weights[i] = w;
    } else if (hi == kOptionColour) {
      fixedPart(k, above);
      mixModes[i] = lo == kOptionMixImage1 ? kMixTablesImage1 : kMixTablesImage2;
      // The image is now the lower end, so it gets the remainder of 256.
      weights[i] = 256 - w;
    } else if (lo == hi) {
      // A blend of a pixel with itself is that pixel, wherever the level lies in the segment.
      mixModes[i] = lo == kOptionMixImage1 ? kMixImage1 : kMixImage2;
      if (lo == kOptionMixImage2) weights[i] = 256 - w;
    } else {
      mixModes[i] = kMixImages;
      // The weight of kMixImages belongs to image 1, so it is the lower end's share when image 1
      // is the lower end.
      weights[i] = lo == kOptionMixImage1 ? 256 - w : w;
    }
  }
  // Must come last, since it derives its terms from the finished tables, modes and weights. Code
  // that changes those afterwards has to make the terms again.
  MakeMixTerms();
}

void MultiToneFilterRender::MakeMixTerms() {
  mFastMix = true;
  for (int32_t v = 0; v < 256; ++v) {
    const int64_t w = weights[v];
    int64_t a = 0, b = 0;
    bool table = true;
    switch (mixModes[v]) {
      case kMixImage1:
        // 256 x channel >> 8 returns the channel unchanged, so a whole pixel fits the common
        // formula.
        a = 256;
        table = false;
        break;
      case kMixImage2:
        b = 256;
        table = false;
        break;
      case kMixTablesImage1:
        a = w;
        break;
      case kMixTablesImage2:
        b = w;
        break;
      case kMixImages:
        // b + ((a - b) x w >> 8) = (a x w + b x (256 - w)) >> 8.
        a = w;
        b = 256 - w;
        table = false;
        break;
      default:
        break;
    }
    // The multiply takes signed 16-bit factors. A weight of -32600 fits, but its complement 32856
    // does not. One such level sends all lines to the plain form, so the cut-off values stored
    // below are not used.
    if (a < INT16_MIN || a > INT16_MAX || b < INT16_MIN || b > INT16_MAX) mFastMix = false;
    for (int32_t c = 0; c < 3; ++c) {
      mMixPairs[v][2 * c] = int16_t(a);
      mMixPairs[v][2 * c + 1] = int16_t(b);
      // The tables run red, green, blue while the pixel lanes run blue, green, red, hence 2 - c.
      // The factor 256 cancels the later shift by 8, so the rounding equals AddWeighted's.
      mMixBase[v][c] = table ? 256 * int32_t(tables[2 - c][v]) : 0;
    }
    // Zero terms leave the alpha lane at 0, which lets the source alpha be merged with a plain OR.
    mMixPairs[v][6] = mMixPairs[v][7] = 0;
    mMixBase[v][3] = 0;
  }
}

void MultiToneFilterRender::MakeMultiToneMixedLine(const Pix32* src, Pix32* line, int32_t row) {
  // The flag is also false until MakeMultiToneLookup has made the terms.
  if (!mFastMix) {
    MakeMultiToneMixedLinePlain(src, line, row);
    return;
  }
  const Pix32* one = mixImage1->RowAddress(row);
  const Pix32* two = mixImage2->RowAddress(row);
  const int32_t n = width;
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi32(255);
  const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
  WithInputIndex(inputChoice, [&](auto index) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      __m128i sums[4];
      for (int32_t k = 0; k < 4; ++k) {
        const uint8_t v = index(src[i + k]);
        const __m128i a = _mm_cvtsi32_si128(int32_t(one[i + k].Value()));
        const __m128i b = _mm_cvtsi32_si128(int32_t(two[i + k].Value()));
        // Blue, green, red, alpha of both images as 16-bit pairs.
        const __m128i ab = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a, b), zero);
        // Each 32-bit lane becomes image 1 x a + image 2 x b for one channel; the table part is
        // added next.
        __m128i s = _mm_madd_epi16(ab, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mMixPairs[v])));
        s = _mm_add_epi32(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mMixBase[v])));
        // The arithmetic shift rounds toward minus infinity as AddWeighted does. The mask must
        // come before the packing, which saturates: 300 has to become 44, not 255.
        sums[k] = _mm_and_si128(_mm_srai_epi32(s, 8), low);
      }
      const __m128i packed =
          _mm_packus_epi16(_mm_packs_epi32(sums[0], sums[1]), _mm_packs_epi32(sums[2], sums[3]));
      const __m128i alpha =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), alphaMask);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), _mm_or_si128(packed, alpha));
    }
    if (i < n) {
      // The last pixels as the plain form makes them.
      MixedPixels(tables, mixModes, weights, src + i, one + i, two + i, line + i, n - i, index);
    }
  });
}

// Works from the tables, modes and weights alone, so it takes weights of any size that
// MakeMultiToneLookup stores.
void MultiToneFilterRender::MakeMultiToneMixedLinePlain(const Pix32* src, Pix32* line, int32_t row) {
  const Pix32* one = mixImage1->RowAddress(row);
  const Pix32* two = mixImage2->RowAddress(row);
  WithInputIndex(inputChoice, [&](auto index) {
    MixedPixels(tables, mixModes, weights, src, one, two, line, width, index);
  });
}

void MultiTone(RenderServices* host, const PixWorld& source, const PixWorld& destination,
               const PixWorld& chooserImage, PcParms pcp, float amount, const Pix32* colours,
               const ColorOption* options, const float* positions, const PixWorld& mixImage1,
               const PixWorld& mixImage2, float scale, ColorLoopMode loop,
               InputChannelChoice input, OutputChannelChoice output,
               unsigned char fieldRendering) {
  // No level to look up, or no colour to look up: the image stays.
  if (input > kInputInverseBlue) return;
  bool anyUsed = false;
  for (int32_t k = 0; k < 5; ++k) anyUsed = anyUsed || Used(options[k]) != kOptionUnused;
  if (!anyUsed) return;

  // The engine is built on this chooser and the restore below uses it again, so it has to outlive
  // both.
  PixelChooser chooser(fieldRendering, pcp, source);
  if (!chooser.Ready(host)) return;
  MultiToneFilterRender render(source, destination, chooserImage, amount, chooser, input, mixImage1,
                               mixImage2, options, colours);
  if (!render.Ready(host)) return;
  if (render.mixed) {
    // The mixed line reads the mix images at the destination's rows.
    for (const PixWorld* mix : {&mixImage1, &mixImage2})
      if (!mix->HasPixels() || mix->Width() < render.width || mix->Height() < destination.Height()) return;
  }
  // The difference is taken of every pixel; the chooser comes in after it.
  if (output == kOutputDifference) render.ignoreChooser = 1;
  // Needs the mixed flag from the constructor and has to precede the walk, which reads the tables.
  render.MakeMultiToneLookup(colours, options, positions, scale, loop);
  // A hard chooser with amount 0 needs no weighting, so the walk without blending is enough.
  if (chooser.isSoft || amount > 0.0f) {
    render.DoitBlend(host);
  } else {
    render.DoitnoBlend(host);
  }
  // Comes after the walk because it works on the destination's finished pixels.
  if (output != kOutputRGB && output != kOutputAlpha) {
    ChannelMixer mixer(source, destination, chooserImage, output);
    mixer.CopySource(chooser);
  }
}
