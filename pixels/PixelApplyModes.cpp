// The apply modes and their line forms.
//
// Each mode is a kernel with a one-pixel form (Pixel: the whole result
// pixel, alpha included) and, where SSE2 does it, a four-pixel form
// (Vector). A line form picks the kernel once per row and runs one loop:
// four pixels at a time where the kernel has a vector form, then the rest
// one at a time. ScalarApply runs the same loops with the one-pixel form
// only; the tests hold the two to the same bytes.
#include "PixelApplyModes.h"

#include <emmintrin.h>

#include <cstring>
#include <type_traits>

#include "ApplyKernels.h"
#include "PixHSL.h"

using namespace applykernels;

namespace {

// ---------------------------------------------------------------------------
// Per-channel operations: C on one channel (b, l in 0..255), V on 16 bytes
// (the alpha bytes are replaced afterwards).

inline __m128i Ones16(int16_t v) { return _mm_set1_epi16(v); }

// Runs W on the 16-bit lanes of both halves and packs with saturation.
template <class Op>
inline __m128i Wide(__m128i b, __m128i l) {
  const __m128i z = _mm_setzero_si128();
  const __m128i lo = Op::W(_mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(l, z));
  const __m128i hi = Op::W(_mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(l, z));
  return _mm_packus_epi16(lo, hi);
}
inline __m128i AbsDiff(__m128i b, __m128i l) {
  return _mm_or_si128(_mm_subs_epu8(b, l), _mm_subs_epu8(l, b));
}
inline __m128i Abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }
// (255 - b)(255 - l) x 32897 >> 16, the screen's product before its last shift.
inline __m128i ScreenProduct(__m128i b, __m128i l) {
  const __m128i ff = Ones16(255);
  const __m128i p = _mm_mullo_epi16(_mm_sub_epi16(ff, b), _mm_sub_epi16(ff, l));
  return _mm_mulhi_epu16(p, Ones16(static_cast<int16_t>(32897)));
}
inline int32_t ScreenChannel(int32_t b, int32_t l) {
  return 255 - static_cast<int32_t>((static_cast<uint32_t>((255 - b) * (255 - l)) * 32897u) >> 23);
}

struct LightenOp {
  static int32_t C(int32_t b, int32_t l) { return b > l ? b : l; }
  static __m128i V(__m128i b, __m128i l) { return _mm_max_epu8(b, l); }
};
struct DarkenOp {
  static int32_t C(int32_t b, int32_t l) { return b < l ? b : l; }
  static __m128i V(__m128i b, __m128i l) { return _mm_min_epu8(b, l); }
};
struct MultiplyOp {
  static int32_t C(int32_t b, int32_t l) { return (b * l) >> 8; }
  static __m128i W(__m128i b, __m128i l) { return _mm_srli_epi16(_mm_mullo_epi16(b, l), 8); }
  static __m128i V(__m128i b, __m128i l) { return Wide<MultiplyOp>(b, l); }
};
struct ScreenOp {
  static int32_t C(int32_t b, int32_t l) { return ScreenChannel(b, l); }
  static __m128i W(__m128i b, __m128i l) {
    return _mm_sub_epi16(Ones16(255), _mm_srli_epi16(ScreenProduct(b, l), 7));
  }
  static __m128i V(__m128i b, __m128i l) { return Wide<ScreenOp>(b, l); }
};
struct DifferenceOp {
  static int32_t C(int32_t b, int32_t l) { return b > l ? b - l : l - b; }
  static __m128i V(__m128i b, __m128i l) { return AbsDiff(b, l); }
};
struct MultiplyFourOp {
  static int32_t C(int32_t b, int32_t l) {
    const int32_t r = (b * l) >> 6;
    return r > 255 ? 255 : r;
  }
  static __m128i W(__m128i b, __m128i l) { return _mm_srli_epi16(_mm_mullo_epi16(b, l), 6); }
  static __m128i V(__m128i b, __m128i l) { return Wide<MultiplyFourOp>(b, l); }
};
struct ScreenTwiceOp {
  static int32_t C(int32_t b, int32_t l) {
    const int32_t p = static_cast<int32_t>(
        (static_cast<uint32_t>((255 - b) * (255 - l)) * 32897u) >> 22);
    return 255 - (p > 255 ? 255 : p);
  }
  static __m128i W(__m128i b, __m128i l) { return _mm_srli_epi16(ScreenProduct(b, l), 6); }
  static __m128i V(__m128i b, __m128i l) {
    return _mm_xor_si128(Wide<ScreenTwiceOp>(b, l), _mm_set1_epi8(-1));
  }
};
struct DifferenceTwiceOp {
  static int32_t C(int32_t b, int32_t l) {
    const int32_t d = 2 * (b > l ? b - l : l - b);
    return d > 255 ? 255 : d;
  }
  static __m128i V(__m128i b, __m128i l) {
    const __m128i d = AbsDiff(b, l);
    return _mm_adds_epu8(d, d);
  }
};
struct DifferenceFourOp {
  static int32_t C(int32_t b, int32_t l) {
    const int32_t d = 4 * (b > l ? b - l : l - b);
    return d > 255 ? 255 : d;
  }
  static __m128i V(__m128i b, __m128i l) {
    __m128i d = AbsDiff(b, l);
    d = _mm_adds_epu8(d, d);
    return _mm_adds_epu8(d, d);
  }
};
struct AddOp {
  static int32_t C(int32_t b, int32_t l) { return b + l > 255 ? 255 : b + l; }
  static __m128i V(__m128i b, __m128i l) { return _mm_adds_epu8(b, l); }
};
struct SubtractWrapOp {
  static int32_t C(int32_t b, int32_t l) { return (l - b) & 255; }
  static __m128i V(__m128i b, __m128i l) { return _mm_sub_epi8(l, b); }
};
struct OverlayOp {
  static int32_t C(int32_t b, int32_t l) {
    return b < 128 ? (l * b) >> 7 : 255 - (((255 - l) * (255 - b)) >> 7);
  }
  static __m128i W(__m128i b, __m128i l) {
    const __m128i ff = Ones16(255);
    const __m128i dark = _mm_srli_epi16(_mm_mullo_epi16(l, b), 7);
    const __m128i light = _mm_sub_epi16(
        ff, _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(ff, l), _mm_sub_epi16(ff, b)), 7));
    return Select(_mm_cmplt_epi16(b, Ones16(128)), dark, light);
  }
  static __m128i V(__m128i b, __m128i l) { return Wide<OverlayOp>(b, l); }
};
struct SoftLightOp {
  // b + floor((255 - b)(l - 128) b / 32768).
  static int32_t C(int32_t b, int32_t l) { return b + (((255 - b) * (l - 128) * b) >> 15); }
  static __m128i W(__m128i b, __m128i l) {
    const __m128i x = _mm_mullo_epi16(_mm_sub_epi16(Ones16(255), b), b);  // <= 16256
    const __m128i y = _mm_slli_epi16(_mm_sub_epi16(l, Ones16(128)), 1);
    return _mm_add_epi16(b, _mm_mulhi_epi16(x, y));
  }
  static __m128i V(__m128i b, __m128i l) { return Wide<SoftLightOp>(b, l); }
};
struct HardLightOp {
  // l <= 128: toward the multiply by (128 - l) / 128; above: toward the
  // screen by (l - 128) / 127; both divisions truncate.
  static int32_t C(int32_t b, int32_t l) {
    if (l <= 128) return b + (((b * l) >> 8) - b) * (128 - l) / 128;
    return b + (ScreenChannel(b, l) - b) * (l - 128) / 127;
  }
  static __m128i W(__m128i b, __m128i l) {
    // (m - b)(128 - l) lies in -32640..0: adding 127 before the shift
    // truncates toward zero.
    const __m128i m = _mm_srli_epi16(_mm_mullo_epi16(b, l), 8);
    const __m128i down = _mm_mullo_epi16(_mm_sub_epi16(m, b), _mm_sub_epi16(Ones16(128), l));
    const __m128i dark = _mm_add_epi16(b, _mm_srai_epi16(_mm_add_epi16(down, Ones16(127)), 7));
    // (S - b)(l - 128) lies in 0..32385, where x 33027 >> 22 is x / 127.
    const __m128i s = _mm_sub_epi16(Ones16(255), _mm_srli_epi16(ScreenProduct(b, l), 7));
    const __m128i up = _mm_mullo_epi16(_mm_sub_epi16(s, b), _mm_sub_epi16(l, Ones16(128)));
    const __m128i light = _mm_add_epi16(
        b, _mm_srli_epi16(_mm_mulhi_epu16(up, Ones16(static_cast<int16_t>(33027))), 6));
    return Select(_mm_cmplt_epi16(l, Ones16(129)), dark, light);
  }
  static __m128i V(__m128i b, __m128i l) { return Wide<HardLightOp>(b, l); }
};
// 23 and 27: the base value where it is nearer to (farther from) mid-grey
// than the layer value; ties keep the layer.
template <bool kFarther>
struct GreyOp {
  static int32_t C(int32_t b, int32_t l) {
    const int32_t db = b > 128 ? b - 128 : 128 - b, dl = l > 128 ? l - 128 : 128 - l;
    return (kFarther ? dl < db : db < dl) ? b : l;
  }
  static __m128i W(__m128i b, __m128i l) {
    const __m128i g = Ones16(128);
    const __m128i db = Abs16(_mm_sub_epi16(b, g)), dl = Abs16(_mm_sub_epi16(l, g));
    return Select(kFarther ? _mm_cmplt_epi16(dl, db) : _mm_cmplt_epi16(db, dl), b, l);
  }
  static __m128i V(__m128i b, __m128i l) { return Wide<GreyOp>(b, l); }
};
struct BaseMinusLayerOp {
  static int32_t C(int32_t b, int32_t l) { return b > l ? b - l : 0; }
  static __m128i V(__m128i b, __m128i l) { return _mm_subs_epu8(b, l); }
};
struct LayerMinusBaseOp {
  static int32_t C(int32_t b, int32_t l) { return l > b ? l - b : 0; }
  static __m128i V(__m128i b, __m128i l) { return _mm_subs_epu8(l, b); }
};

// ---------------------------------------------------------------------------
// Kernels: Pixel(b, l) is the whole result pixel; Vector the same for four.

template <class Op>
struct Channels {
  static constexpr bool kVector = true;
  static Pix32 Pixel(const Pix32& b, Pix32 l) {
    l.blue = static_cast<uint8_t>(Op::C(b.blue, l.blue));
    l.green = static_cast<uint8_t>(Op::C(b.green, l.green));
    l.red = static_cast<uint8_t>(Op::C(b.red, l.red));
    return l;
  }
  static __m128i Vector(__m128i b, __m128i l) { return KeepAlpha(Op::V(b, l), l); }
};

struct Identity {
  static constexpr bool kVector = true;
  static Pix32 Pixel(const Pix32&, const Pix32& l) { return l; }
  static __m128i Vector(__m128i, __m128i l) { return l; }
};

inline int32_t LumaSum(const Pix32& p) { return 77 * p.red + 150 * p.green + 29 * p.blue; }
inline int32_t FromGrey(int32_t y) { return y > 128 ? y - 128 : 128 - y; }

// The luminance sums of four pixels in 32-bit lanes.
inline __m128i LumaSums(__m128i v) {
  const __m128i z = _mm_setzero_si128();
  const __m128i k = _mm_setr_epi16(29, 150, 77, 0, 29, 150, 77, 0);
  __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(v, z), k);  // 29B+150G, 77R per pixel
  __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(v, z), k);
  lo = _mm_add_epi32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
  hi = _mm_add_epi32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_unpacklo_epi64(_mm_shuffle_epi32(lo, _MM_SHUFFLE(3, 3, 2, 0)),
                            _mm_shuffle_epi32(hi, _MM_SHUFFLE(3, 3, 2, 0)));
}
inline __m128i FromGrey4(__m128i y) {
  const __m128i d = _mm_sub_epi32(y, _mm_set1_epi32(128));
  const __m128i s = _mm_srai_epi32(d, 31);
  return _mm_sub_epi32(_mm_xor_si128(d, s), s);
}

// Whole pixels chosen by their luminance sums: Base(yb, yl) tells when the
// base pixel replaces the layer pixel.
template <class Rule>
struct ByLuma {
  static constexpr bool kVector = true;
  static Pix32 Pixel(const Pix32& b, const Pix32& l) {
    return Rule::Base(LumaSum(b), LumaSum(l)) ? b : l;
  }
  static __m128i Vector(__m128i b, __m128i l) {
    return Select(Rule::Base4(LumaSums(b), LumaSums(l)), b, l);
  }
};
struct LighterRule {
  static bool Base(int32_t yb, int32_t yl) { return yl < yb; }
  static __m128i Base4(__m128i yb, __m128i yl) { return _mm_cmplt_epi32(yl, yb); }
};
struct DarkerRule {
  static bool Base(int32_t yb, int32_t yl) { return yb < yl; }
  static __m128i Base4(__m128i yb, __m128i yl) { return _mm_cmplt_epi32(yb, yl); }
};
struct FartherRule {
  static bool Base(int32_t yb, int32_t yl) { return FromGrey(yb) > FromGrey(yl); }
  static __m128i Base4(__m128i yb, __m128i yl) {
    return _mm_cmpgt_epi32(FromGrey4(yb), FromGrey4(yl));
  }
};
struct NearerRule {
  static bool Base(int32_t yb, int32_t yl) { return FromGrey(yb) < FromGrey(yl); }
  static __m128i Base4(__m128i yb, __m128i yl) {
    return _mm_cmplt_epi32(FromGrey4(yb), FromGrey4(yl));
  }
};

// (max + min) / 2 of the colour channels, in whole numbers.
inline float WholeLightness(const Pix32& p) {
  const pixhsl::Extremes e(&p);
  return static_cast<float>((e.mx + e.mn) / 2);
}
// ---- Hue, saturation and lightness, four pixels at a time in single
// precision: the same operations in the same order as PixHSL, so the same
// floats and the same bytes. Hues here stay within -180..480, where one
// turn added or taken away brings them into 0..360, as PixHSL's loops do.

inline __m128 SelectPs(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
inline __m128 Fill(float v) { return _mm_set1_ps(v); }

// The colour channels of four pixels with their largest and smallest.
struct Extremes4 {
  __m128 r, g, b, mx, mn;
  __m128 grey;  // mx = mn
  explicit Extremes4(__m128i p) {
    const __m128i ff = _mm_set1_epi32(255);
    r = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 16), ff));
    g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 8), ff));
    b = _mm_cvtepi32_ps(_mm_and_si128(p, ff));
    mx = _mm_max_ps(_mm_max_ps(r, g), b);
    mn = _mm_min_ps(_mm_min_ps(r, g), b);
    grey = _mm_cmpeq_ps(mx, mn);
  }
  __m128 Lightness() const { return _mm_mul_ps(_mm_add_ps(mx, mn), Fill(0.5f)); }
  // (max + min) / 2 in whole numbers.
  __m128 WholeLightness() const { return _mm_cvtepi32_ps(_mm_cvttps_epi32(Lightness())); }
  // 0 for grey.
  __m128 Saturation() const {
    const __m128 sum = _mm_add_ps(mx, mn), d = _mm_sub_ps(mx, mn);
    const __m128 s = SelectPs(_mm_cmple_ps(_mm_mul_ps(sum, Fill(0.5f)), Fill(127.5f)),
                              _mm_div_ps(d, sum), _mm_div_ps(d, _mm_sub_ps(Fill(510.0f), sum)));
    return _mm_andnot_ps(grey, s);
  }
  // Degrees, -60 <= hue < 300; 0 for grey. The first maximum of red, green,
  // blue picks the formula.
  __m128 Hue() const {
    const __m128 isR = _mm_cmpeq_ps(r, mx), isG = _mm_cmpeq_ps(g, mx);
    const __m128 num = SelectPs(isR, _mm_sub_ps(g, b), SelectPs(isG, _mm_sub_ps(b, r), _mm_sub_ps(r, g)));
    const __m128 off = SelectPs(isR, Fill(0.0f), SelectPs(isG, Fill(2.0f), Fill(4.0f)));
    const __m128 h = _mm_mul_ps(_mm_add_ps(off, _mm_div_ps(num, _mm_sub_ps(mx, mn))), Fill(60.0f));
    return _mm_andnot_ps(grey, h);
  }
  // PixHSL::HSLHue: whole degrees 0..359.
  __m128 WholeHue() const {
    __m128i h = _mm_cvttps_epi32(Hue());
    h = _mm_add_epi32(h, _mm_and_si128(_mm_cmplt_epi32(h, _mm_setzero_si128()), _mm_set1_epi32(360)));
    return _mm_cvtepi32_ps(h);
  }
};

// A channel value as a byte, truncated, held in 0..255.
inline __m128i ToBytes4(__m128 v) {
  __m128i i = _mm_cvttps_epi32(v);
  i = Select(_mm_castps_si128(_mm_cmpge_ps(v, Fill(255.0f))), _mm_set1_epi32(255), i);
  return _mm_and_si128(i, _mm_castps_si128(_mm_cmpgt_ps(v, Fill(0.0f))));
}
// PixHSL's value function.
inline __m128i Value4(__m128 m1, __m128 m2, __m128 h) {
  h = _mm_add_ps(h, _mm_and_ps(_mm_cmplt_ps(h, Fill(0.0f)), Fill(360.0f)));
  h = _mm_sub_ps(h, _mm_and_ps(_mm_cmpge_ps(h, Fill(360.0f)), Fill(360.0f)));
  const __m128 k = Fill(0.016666668f);
  const __m128 d = _mm_sub_ps(m2, m1);
  const __m128 rising = _mm_add_ps(m1, _mm_mul_ps(_mm_mul_ps(d, h), k));
  const __m128 falling = _mm_add_ps(m1, _mm_mul_ps(_mm_mul_ps(d, _mm_sub_ps(Fill(240.0f), h)), k));
  const __m128 v = SelectPs(_mm_cmplt_ps(h, Fill(60.0f)), rising,
                            SelectPs(_mm_cmplt_ps(h, Fill(180.0f)), m2,
                                     SelectPs(_mm_cmplt_ps(h, Fill(240.0f)), falling, m1)));
  return ToBytes4(v);
}
// PixHSL::makeRGB of four pixels, with the alpha bytes of alphaFrom.
inline __m128i MakeRGB4(__m128 hue, __m128 s, __m128 l, __m128i alphaFrom) {
  const __m128 m2 = SelectPs(_mm_cmplt_ps(l, Fill(127.5f)), _mm_mul_ps(l, _mm_add_ps(Fill(1.0f), s)),
                             _mm_sub_ps(_mm_add_ps(l, _mm_mul_ps(Fill(255.0f), s)), _mm_mul_ps(l, s)));
  const __m128 m1 = _mm_sub_ps(_mm_mul_ps(Fill(2.0f), l), m2);
  const __m128i red = Value4(m1, m2, _mm_add_ps(hue, Fill(120.0f)));
  const __m128i green = Value4(m1, m2, hue);
  const __m128i blue = Value4(m1, m2, _mm_sub_ps(hue, Fill(120.0f)));
  __m128i rgb = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(red, 16), _mm_slli_epi32(green, 8)), blue);
  // No saturation: every channel the lightness.
  const __m128i g = ToBytes4(l);
  const __m128i grey = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(g, 16), _mm_slli_epi32(g, 8)), g);
  rgb = Select(_mm_castps_si128(_mm_cmpeq_ps(s, Fill(0.0f))), grey, rgb);
  return KeepAlpha(rgb, alphaFrom);
}

inline Pix32 ToPixel(const PixHSL& h) {
  Pix32 r;
  h.makeRGB(&r);
  return r;
}
struct HueKernel {
  static constexpr bool kVector = true;
  static Pix32 Pixel(const Pix32& b, const Pix32& l) {
    PixHSL h(&b);
    h.hue = static_cast<float>(PixHSL::HSLHue(&l));
    return ToPixel(h);
  }
  static __m128i Vector(__m128i b, __m128i l) {
    const Extremes4 eb(b);
    return MakeRGB4(Extremes4(l).WholeHue(), eb.Saturation(), eb.Lightness(), b);
  }
};
struct SaturationKernel {
  static constexpr bool kVector = true;
  static Pix32 Pixel(const Pix32& b, const Pix32& l) {
    PixHSL h(&b);
    h.saturation = PixHSL::HSLSatNormal(&l);
    return ToPixel(h);
  }
  static __m128i Vector(__m128i b, __m128i l) {
    const Extremes4 eb(b);
    return MakeRGB4(eb.Hue(), Extremes4(l).Saturation(), eb.Lightness(), b);
  }
};
// p's hue, saturation and alpha with the lightness of q.
inline Pix32 WithLightnessOf(const Pix32& p, const Pix32& q) {
  PixHSL h(&p);
  h.lightness = WholeLightness(q);
  return ToPixel(h);
}
inline __m128i WithLightnessOf(__m128i p, __m128i q) {
  const Extremes4 e(p);
  return MakeRGB4(e.Hue(), e.Saturation(), Extremes4(q).WholeLightness(), p);
}
struct LightnessKernel {
  static constexpr bool kVector = true;
  static Pix32 Pixel(const Pix32& b, const Pix32& l) { return WithLightnessOf(l, b); }
  static __m128i Vector(__m128i b, __m128i l) { return WithLightnessOf(l, b); }
};
struct ColourKernel {
  static constexpr bool kVector = true;
  static Pix32 Pixel(const Pix32& b, const Pix32& l) { return WithLightnessOf(b, l); }
  static __m128i Vector(__m128i b, __m128i l) { return WithLightnessOf(b, l); }
};

// The modes that every form computes: 1 to 20 (the colour forms compute no
// others), 23, 24, 27 and 28.
#define VKX_COLOUR_MODES(X)          \
  X(1, Channels<LightenOp>)          \
  X(2, Channels<DarkenOp>)           \
  X(3, Channels<MultiplyOp>)         \
  X(4, Channels<ScreenOp>)           \
  X(5, Channels<DifferenceOp>)       \
  X(6, ByLuma<LighterRule>)          \
  X(7, ByLuma<DarkerRule>)           \
  X(8, Channels<MultiplyFourOp>)     \
  X(9, Channels<ScreenTwiceOp>)      \
  X(10, Channels<DifferenceTwiceOp>) \
  X(11, Channels<DifferenceFourOp>)  \
  X(12, Channels<AddOp>)             \
  X(13, Channels<SubtractWrapOp>)    \
  X(14, Channels<OverlayOp>)         \
  X(15, Channels<SoftLightOp>)       \
  X(16, Channels<HardLightOp>)       \
  X(17, HueKernel)                   \
  X(18, SaturationKernel)            \
  X(19, LightnessKernel)             \
  X(20, ColourKernel)
#define VKX_COMMON_MODES(X)          \
  VKX_COLOUR_MODES(X)                \
  X(23, Channels<GreyOp<false>>)     \
  X(24, ByLuma<FartherRule>)         \
  X(27, Channels<GreyOp<true>>)      \
  X(28, ByLuma<NearerRule>)

#define VKX_MODE_CASE(n, K) \
  case n:                   \
    return &Form<K>::Run;

// The form's loop for the kernel of a mode, the modes that a form does not
// compute as Identity. Common: the modes of every form; plain: 25 and 26 as
// well; colour: 1 to 20.
template <template <class> class Form>
typename Form<Identity>::Fn PickCommon(uint8_t mode) {
  switch (mode) {
    VKX_COMMON_MODES(VKX_MODE_CASE)
    default:
      return &Form<Identity>::Run;
  }
}
template <template <class> class Form>
typename Form<Identity>::Fn PickPlain(uint8_t mode) {
  switch (mode) {
    VKX_COMMON_MODES(VKX_MODE_CASE)
    VKX_MODE_CASE(25, Channels<BaseMinusLayerOp>)
    VKX_MODE_CASE(26, Channels<LayerMinusBaseOp>)
    default:
      return &Form<Identity>::Run;
  }
}
template <template <class> class Form>
typename Form<Identity>::Fn PickColour(uint8_t mode) {
  switch (mode) {
    VKX_COLOUR_MODES(VKX_MODE_CASE)
    default:
      return &Form<Identity>::Run;
  }
}
// The modes in which the plain forms leave the layer as it is.
inline bool PlainLeaves(uint8_t mode) { return mode == 0 || mode == 21 || mode == 22 || mode > 28; }

// ---------------------------------------------------------------------------
// Loops. A weight source gives each pixel's weight (or none: no mix); a flag
// source tells which pixels are written.

struct NoMix {
  static constexpr bool kMix = false;
  int32_t At(int32_t) const { return 256; }
  void Vectors(int32_t, __m128i&, __m128i&) const {}
};
struct PerPixel {
  static constexpr bool kMix = true;
  const int32_t* w;
  int32_t At(int32_t i) const { return HeldWeight(w[i]); }
  void Vectors(int32_t i, __m128i& lo, __m128i& up) const { WeightVectors(w + i, lo, up); }
};
struct OneMix {
  static constexpr bool kMix = true;
  int32_t w;    // held
  __m128i w16;  // 16 w in every lane
  explicit OneMix(int32_t mix)
      : w(HeldWeight(mix)), w16(_mm_set1_epi16(static_cast<int16_t>(HeldWeight(mix) * 16))) {}
  int32_t At(int32_t) const { return w; }
  void Vectors(int32_t, __m128i& lo, __m128i& up) const { lo = up = w16; }
};
struct AllFlags {
  static constexpr bool kFlags = false;
  bool At(int32_t) const { return true; }
};
struct ByFlags {
  static constexpr bool kFlags = true;
  const uint8_t* f;
  bool At(int32_t i) const { return f[i] != 0; }
  // The flags of pixels i..i + 3 are all 0 (one test, not four branches).
  bool NoneOf(int32_t i) const { return Four(i) == 0; }
  // All ones in the lanes of pixels i..i + 3 whose flag is 0.
  __m128i Unflagged(int32_t i) const {
    const __m128i zero = _mm_cmpeq_epi8(_mm_cvtsi32_si128(Four(i)), _mm_setzero_si128());
    const __m128i doubled = _mm_unpacklo_epi8(zero, zero);
    return _mm_unpacklo_epi16(doubled, doubled);
  }
  int32_t Four(int32_t i) const {
    int32_t four;
    std::memcpy(&four, f + i, sizeof four);
    return four;
  }
};

template <class K, bool Fast, class Weights, class Flags>
void RunLine(const Pix32* base, Pix32* layer, int32_t n, const Weights& w, const Flags& f) {
  int32_t i = 0;
  if constexpr (Fast && K::kVector) {
    for (; i + 4 <= n; i += 4) {
      if constexpr (Flags::kFlags) {
        if (f.NoneOf(i)) continue;
      }
      const __m128i b = Load(base + i);
      __m128i r = K::Vector(b, Load(layer + i));
      if constexpr (Weights::kMix) {
        __m128i lo, up;
        w.Vectors(i, lo, up);
        r = MixVector(b, r, lo, up);
      }
      if constexpr (Flags::kFlags) {
        // Random flags (noise) would miss a branch per pixel.
        r = Select(f.Unflagged(i), Load(layer + i), r);
      }
      Store(layer + i, r);
    }
  }
  for (; i < n; ++i) {
    if (!f.At(i)) continue;
    const Pix32 r = K::Pixel(base[i], layer[i]);
    layer[i] = Weights::kMix ? MixRGB(base[i], r, w.At(i)) : r;
  }
}

// The sharpening step with one strength for the row.
template <bool Fast>
void SharpenLine(const Pix32* base, Pix32* layer, int32_t n, int32_t mix) {
  const int32_t k = 3 * HeldWeight(mix);
  int32_t i = 0;
  if constexpr (Fast) {
    const __m128i k16 = _mm_set1_epi16(static_cast<int16_t>(k * 16));
    for (; i + 4 <= n; i += 4) Store(layer + i, SharpenVector(Load(base + i), Load(layer + i), k16, k16));
  }
  for (; i < n; ++i) layer[i] = SharpenPixel(base[i], layer[i], k);
}

// The line forms, with (Fast) or without the vector paths.
template <bool Fast>
struct Forms {
  template <class K>
  struct Plain {
    typedef void (*Fn)(const Pix32*, Pix32*, int32_t);
    static void Run(const Pix32* b, Pix32* l, int32_t n) {
      RunLine<K, Fast>(b, l, n, NoMix(), AllFlags());
    }
  };
  template <class K>
  struct PlainFlags {
    typedef void (*Fn)(const Pix32*, Pix32*, int32_t, const uint8_t*);
    static void Run(const Pix32* b, Pix32* l, int32_t n, const uint8_t* f) {
      RunLine<K, Fast>(b, l, n, NoMix(), ByFlags{f});
    }
  };
  template <class K>
  struct Weighted {
    typedef void (*Fn)(const Pix32*, Pix32*, int32_t, const int32_t*, const uint8_t*);
    static void Run(const Pix32* b, Pix32* l, int32_t n, const int32_t* w, const uint8_t* f) {
      if (f == nullptr) {
        RunLine<K, Fast>(b, l, n, PerPixel{w}, AllFlags());
      } else {
        RunLine<K, Fast>(b, l, n, PerPixel{w}, ByFlags{f});
      }
    }
  };
  template <class K>
  struct Fixed {
    typedef void (*Fn)(const Pix32*, Pix32*, int32_t, int32_t, const uint8_t*);
    static void Run(const Pix32* b, Pix32* l, int32_t n, int32_t mix, const uint8_t* f) {
      if (f == nullptr) {
        RunLine<K, Fast>(b, l, n, OneMix(mix), AllFlags());
      } else {
        RunLine<K, Fast>(b, l, n, OneMix(mix), ByFlags{f});
      }
    }
  };
  template <class K>
  struct ThreeRows {
    typedef void (*Fn)(const Pix32*, Pix32*, Pix32*, int32_t, int32_t);
    static void Run(const Pix32* base, Pix32* result, Pix32* layer, int32_t n, int32_t amount) {
      const OneMix keep(256 - Held(amount, 0, 256));
      int32_t i = 0;
      if constexpr (Fast && K::kVector) {
        for (; i + 4 <= n; i += 4) {
          const __m128i l = K::Vector(Load(base + i), Load(layer + i));
          Store(layer + i, l);
          Store(result + i, MixVector(l, Load(result + i), keep.w16, keep.w16));
        }
      }
      for (; i < n; ++i) {
        layer[i] = K::Pixel(base[i], layer[i]);
        result[i] = MixRGB(layer[i], result[i], keep.w);
      }
    }
  };

  static void PlainLine(const Pix32* b, Pix32* l, int32_t n, uint8_t mode) {
    if (n <= 0 || PlainLeaves(mode)) return;
    PickPlain<Plain>(mode)(b, l, n);
  }
  static void PlainFlagsLine(const Pix32* b, Pix32* l, int32_t n, uint8_t mode, const uint8_t* f) {
    if (n <= 0 || PlainLeaves(mode) || mode == 25 || mode == 26) return;
    PickCommon<PlainFlags>(mode)(b, l, n, f);
  }
  static void WeightedLine(const Pix32* b, Pix32* l, int32_t n, const int32_t* w, uint8_t mode,
                           const uint8_t* f) {
    if (n <= 0) return;
    PickCommon<Weighted>(mode)(b, l, n, w, f);
  }
  static void FixedLine(const Pix32* b, Pix32* l, int32_t n, int32_t mix, uint8_t mode) {
    if (n <= 0) return;
    if (mode == 25) {
      SharpenLine<Fast>(b, l, n, mix);
    } else if (mix == 256) {
      PlainLine(b, l, n, mode);
    } else if (mode == 26) {
      Fixed<Channels<LayerMinusBaseOp>>::Run(b, l, n, mix, nullptr);
    } else {
      PickCommon<Fixed>(mode)(b, l, n, mix, nullptr);
    }
  }
  static void FixedFlagsLine(const Pix32* b, Pix32* l, int32_t n, int32_t mix, uint8_t mode,
                             const uint8_t* f) {
    if (n <= 0) return;
    if (mix == 256) {
      PlainFlagsLine(b, l, n, mode, f);
    } else {
      PickCommon<Fixed>(mode)(b, l, n, mix, f);
    }
  }
  static void ThreeRowLine(const Pix32* b, Pix32* r, Pix32* l, int32_t n, uint8_t mode,
                           int32_t amount) {
    if (n <= 0) return;
    PickPlain<ThreeRows>(mode)(b, r, l, n, amount);
  }
};

// ---------------------------------------------------------------------------
// The colour forms: one colour over the line, weighted by levels.

// The level of a pixel for every mode but 21 and 22: held in 0..256, with a
// level above 255 written back as 256.
inline int32_t TakeLevel(int32_t* levels, int32_t i) {
  int32_t w = levels[i];
  if (w > 255) {
    w = 256;
    levels[i] = 256;
  }
  return w < 0 ? 0 : w;
}
inline uint8_t AlphaMoved(int32_t alpha, int32_t by) {
  const int32_t a = alpha + by;
  return static_cast<uint8_t>(a < 0 ? 0 : (a > 255 ? 255 : a));
}
// Modes 21 and 22: the alpha lowered or raised by each level.
void AlphaByLevels(Pix32* line, int32_t n, const int32_t* levels, bool raise) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t w = levels[i];
    if (w <= 0) continue;
    line[i].alpha = AlphaMoved(line[i].alpha, raise ? w : -w);
  }
}
// The colour form's result for one pixel with level w (1..256).
template <class K>
inline Pix32 ColourPixel(const Pix32& p, Pix32 colour, int32_t w) {
  colour.alpha = p.alpha;
  return MixRGB(p, K::Pixel(p, colour), w);
}
// (c x ambient) >> 8 of each colour channel; ambient in 0..256.
inline Pix32 Darkened(Pix32 p, int32_t ambient) {
  p.blue = static_cast<uint8_t>((p.blue * ambient) >> 8);
  p.green = static_cast<uint8_t>((p.green * ambient) >> 8);
  p.red = static_cast<uint8_t>((p.red * ambient) >> 8);
  return p;
}

// Four levels: those above 255 written back as 256; the caller holds them
// in 0..256 when it makes its factors.
inline __m128i TakeLevels(int32_t* levels) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels));
  const __m128i over = _mm_cmpgt_epi32(v, _mm_set1_epi32(255));
  v = Select(over, _mm_set1_epi32(256), v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(levels), v);
  return v;
}
// Four pixels of Ambient.
inline __m128i AmbientVector(__m128i p, __m128i ambient16) {
  const __m128i z = _mm_setzero_si128();
  const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, z), ambient16), 8);
  const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, z), ambient16), 8);
  return KeepAlpha(_mm_packus_epi16(lo, hi), p);
}

// The colour forms, with (Fast) or without the vector paths. A level of 0
// (or below) needs no test in the vector paths: the mix by 0 gives the pixel
// back (the colour form) or a (the ambient form).
template <bool Fast>
struct ColourForms {
  template <class K>
  struct Colour {
    typedef void (*Fn)(Pix32*, Pix32, int32_t, int32_t*);
    static void Run(Pix32* line, Pix32 colour, int32_t n, int32_t* levels) {
      int32_t i = 0;
      if constexpr (Fast && K::kVector) {
        const __m128i c = _mm_set1_epi32(static_cast<int32_t>(colour.Value() & 0x00FFFFFFu));
        for (; i + 4 <= n; i += 4) {
          __m128i lo, up;
          FactorVectors(TakeLevels(levels + i), 256, lo, up);
          const __m128i p = Load(line + i);
          const __m128i layer = _mm_or_si128(c, _mm_and_si128(p, AlphaBytes()));
          Store(line + i, MixVector(p, K::Vector(p, layer), lo, up));
        }
      }
      for (; i < n; ++i) {
        if (levels[i] <= 0) continue;
        line[i] = ColourPixel<K>(line[i], colour, TakeLevel(levels, i));
      }
    }
  };
  // Ambient below 256. Identity (mode 0 and values above 22) mixes the
  // colour over a once; the modes mix their colour-form result over a,
  // weighting the level twice.
  template <class K>
  struct Ambient {
    typedef void (*Fn)(Pix32*, Pix32, int32_t, int32_t*, int32_t);
    static constexpr bool kIdentity = std::is_same<K, Identity>::value;
    static void Run(Pix32* line, Pix32 colour, int32_t n, int32_t* levels, int32_t ambient) {
      int32_t i = 0;
      if constexpr (Fast && K::kVector) {
        const __m128i c = _mm_set1_epi32(static_cast<int32_t>(colour.Value() & 0x00FFFFFFu));
        const __m128i a16 = _mm_set1_epi16(static_cast<int16_t>(ambient));
        for (; i + 4 <= n; i += 4) {
          __m128i lo, up;
          FactorVectors(TakeLevels(levels + i), 256, lo, up);
          const __m128i p = Load(line + i);
          const __m128i layer = _mm_or_si128(c, _mm_and_si128(p, AlphaBytes()));
          const __m128i m = kIdentity ? layer : MixVector(p, K::Vector(p, layer), lo, up);
          Store(line + i, MixVector(AmbientVector(p, a16), m, lo, up));
        }
      }
      for (; i < n; ++i) {
        const Pix32 p = line[i];
        const Pix32 a = Darkened(p, ambient);
        if (levels[i] <= 0) {
          line[i] = a;
          continue;
        }
        const int32_t w = TakeLevel(levels, i);
        Pix32 m = colour;
        if constexpr (!kIdentity) m = ColourPixel<K>(p, colour, w);
        m.alpha = p.alpha;
        line[i] = MixRGB(a, m, w);
      }
    }
  };

  static void ColourLine(Pix32* line, Pix32 colour, int32_t n, int32_t* levels, uint8_t mode) {
    if (n <= 0) return;
    if (mode == kApplyAlphaDown || mode == kApplyAlphaUp) {
      AlphaByLevels(line, n, levels, mode == kApplyAlphaUp);
      return;
    }
    PickColour<Colour>(mode)(line, colour, n, levels);
  }
  static void AmbientLine(Pix32* line, Pix32 colour, int32_t n, int32_t* levels, uint8_t mode,
                          int32_t ambient) {
    if (n <= 0) return;
    if (ambient >= 256 || mode == kApplyAlphaDown || mode == kApplyAlphaUp) {
      ColourLine(line, colour, n, levels, mode);
      return;
    }
    PickColour<Ambient>(mode)(line, colour, n, levels, ambient < 0 ? 0 : ambient);
  }
};

}  // namespace

// ---------------------------------------------------------------------------

PixelApplyMode ConvertLightApplyMode(LightApplyMode mode) {
  return mode <= 22 ? static_cast<PixelApplyMode>(mode) : kApplyNone;
}

// The public line forms (FAST true) and their one-pixel references.
#define VKX_LINE_FORMS(FAST)                                                                      \
  void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, PixelApplyMode mode) {          \
    Forms<FAST>::PlainLine(base, layer, n, mode);                                                 \
  }                                                                                               \
  void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, PixelApplyMode mode,            \
                      const uint8_t* flags) {                                                     \
    Forms<FAST>::PlainFlagsLine(base, layer, n, mode, flags);                                     \
  }                                                                                               \
  void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, const int32_t* weights,         \
                      PixelApplyMode mode) {                                                      \
    Forms<FAST>::WeightedLine(base, layer, n, weights, mode, nullptr);                            \
  }                                                                                               \
  void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, const int32_t* weights,         \
                      PixelApplyMode mode, const uint8_t* flags) {                                \
    Forms<FAST>::WeightedLine(base, layer, n, weights, mode, flags);                              \
  }                                                                                               \
  void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, int32_t mix,                    \
                      PixelApplyMode mode) {                                                      \
    Forms<FAST>::FixedLine(base, layer, n, mix, mode);                                            \
  }                                                                                               \
  void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, int32_t mix,                    \
                      PixelApplyMode mode, const uint8_t* flags) {                                \
    Forms<FAST>::FixedFlagsLine(base, layer, n, mix, mode, flags);                                \
  }                                                                                               \
  void ApplyPixelLine(const Pix32* base, Pix32* result, Pix32* layer, int32_t n,                  \
                      PixelApplyMode mode, int32_t amount) {                                      \
    Forms<FAST>::ThreeRowLine(base, result, layer, n, mode, amount);                              \
  }                                                                                               \
  void ApplyPixelLine(Pix32* line, Pix32 colour, int32_t n, int32_t* levels,                      \
                      PixelApplyMode mode) {                                                      \
    ColourForms<FAST>::ColourLine(line, colour, n, levels, mode);                                 \
  }                                                                                               \
  void ApplyPixelLineAmbient(Pix32* line, Pix32 colour, int32_t n, int32_t* levels,               \
                             PixelApplyMode mode, int32_t ambient) {                              \
    ColourForms<FAST>::AmbientLine(line, colour, n, levels, mode, ambient);                       \
  }

VKX_LINE_FORMS(true)
namespace ScalarApply {
VKX_LINE_FORMS(false)
}  // namespace ScalarApply

void MixPixelsRGBInPlace(Pix32* p, const Pix32& ref, int32_t w) {
  if (w >= 256) return;
  p->blue = static_cast<uint8_t>(ref.blue + (((p->blue - ref.blue) * w) >> 8));
  p->green = static_cast<uint8_t>(ref.green + (((p->green - ref.green) * w) >> 8));
  p->red = static_cast<uint8_t>(ref.red + (((p->red - ref.red) * w) >> 8));
}

void ApplyPixelDifference(Pix32& p, const Pix32& q) {
  p.blue = static_cast<uint8_t>(DifferenceOp::C(p.blue, q.blue));
  p.green = static_cast<uint8_t>(DifferenceOp::C(p.green, q.green));
  p.red = static_cast<uint8_t>(DifferenceOp::C(p.red, q.red));
}

void MixAmbientLight(Pix32* line, int32_t n, int32_t ambient) {
  if (ambient >= 256) return;
  if (ambient < 0) ambient = 0;
  for (int32_t i = 0; i < n; ++i) line[i] = Darkened(line[i], ambient);
}
