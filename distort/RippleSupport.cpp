#include "RippleSupport.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "MemoryMgr.h"
#include "RenderServices.h"
#include "RippleLanes.h"
#include "SafeConvert.h"

namespace {

const float kDegreesPerRadian = 57.2957763671875f;
// Displacements are held within +-(1 << 22) in 24.8 (16384 pixels or
// degrees), so no polar sum, conversion or corner position leaves 32 bits.
const int32_t kLimit = 1 << 22;

int32_t Held(float x) {
  const int32_t v = TruncToInt32(x);
  return v > kLimit ? kLimit : v < -kLimit ? -kLimit : v;
}

// t[i >> 8] + ((t[(i >> 8) + 1] - t[i >> 8]) x (i & 255) >> 8), the
// difference taken in 64 bits.
inline int32_t Lookup(const int32_t* t, int32_t i) {
  const int32_t k = i >> 8;
  return t[k] + int32_t((int64_t(t[k + 1]) - t[k]) * (i & 255) >> 8);
}

// WrappedMod(a, one turn), without its division for an angle already
// within the turn.
inline int32_t WrapTurn(int32_t a) {
  return a >= 0 && a < kAngle256FullTurn ? a : WrappedMod(a, kAngle256FullTurn);
}

template <typename T>
void Dispose(T*& p) {
  if (p != nullptr) DisposePtr(reinterpret_cast<Ptr>(p));
  p = nullptr;
}

template <typename T>
void Delete(T*& p) {
  delete p;
  p = nullptr;
}

template <typename T>
T* NewChecked(int32_t count) {
  return NewPtrArrayClear<T>(count > 0 ? count : 1);
}

// The same, the contents not set: for the cell tables, whose every cell a
// filler or a light job reads is made first by the map job of its row (a
// circle's row up to its polar count, a stretched row whole, a turned row
// over the ellipse's columns, which hold every span). A kept block is
// given back as its last user left it, and clearing the 1.4 MB of a frame's
// tables cost more than making the cells.
template <typename T>
T* NewUnset(int32_t count) {
  return NewPtrArray<T>(count > 0 ? count : 1);
}

Fixed24VariableLengthLookupTable* NewLookup(int32_t count) {
  if (count <= 0) return nullptr;
  Fixed24VariableLengthLookupTable* t =
      new (std::nothrow) Fixed24VariableLengthLookupTable(uint32_t(count));
  if (t != nullptr && t->valid == 0) Delete(t);
  return t;
}

// The twist as an angle, by the twist scaling, at radius i.
float TwistLaw(float T, float i, uint8_t scaling, float unit, float rate) {
  switch (scaling) {
    case 0:
      return i > 0.1f ? T * kDegreesPerRadian / i : 0.0f;
    case 1:
      return T * unit;
    case 2:
      return T * unit * (i * rate);
    case 3: {
      const float p = i * rate;
      return T * unit * (p * p);
    }
    default:
      return T;
  }
}

int32_t RoundHalfAway(float x) { return TruncToInt32(std::round(double(x))); }

}  // namespace

const FormTable<bool> kRippleMap{"ripple's map", true, true, true};

namespace {

// PolartoCart of any radius at an angle within the turn, inline.
inline void CartOfTurnAngle(int32_t r, int32_t a, Fixed24Point* out) {
  const int32_t* v = gSineWaveTable.value;
  auto sine = [v](int32_t b) {
    const int32_t i = b >> 8;
    return v[i] + (v[i + 1] - v[i]) * (b & 255) / 256;
  };
  // The quarter turn is added after wrapping, so no angle overflows.
  const int32_t s = sine(a);
  const int32_t b = a + kAngle256QuarterTurn;
  const int32_t c = sine(b < kAngle256FullTurn ? b : b - kAngle256FullTurn);
  if (r >= 0 && r < 32768) {
    out->h = (c * r) >> 16;
    out->v = (s * r) >> 16;
  } else {
    const float scale = float(r) / 65536.0f;
    out->h = TruncToInt32(float(c) * scale);
    out->v = TruncToInt32(float(s) * scale);
  }
}

// PolartoCart inline, for the quick forms.
inline void QuickPolartoCart(int32_t r, int32_t a, Fixed24Point* out) {
  CartOfTurnAngle(r, WrapTurn(a), out);
}

}  // namespace

void PolartoCart(const Fixed24PPoint& polar, Fixed24Point* out) {
  CartOfTurnAngle(polar.r, WrapTurn(polar.a), out);
}

namespace {

// Entries k and k + 1 of table t at the four indices of `index` (each
// table read as the one-at-a-time forms read it): {t[k]} and, in `next`,
// {t[k + 1]}.
inline __m128i EntriesAt(const int32_t* t, __m128i index, __m128i& next) {
  alignas(16) int32_t k[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(k), index);
  auto pair = [t](int32_t i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + i)); };
  const __m128i t01 = _mm_unpacklo_epi32(pair(k[0]), pair(k[1]));
  const __m128i t23 = _mm_unpacklo_epi32(pair(k[2]), pair(k[3]));
  next = _mm_unpackhi_epi64(t01, t23);
  return _mm_unpacklo_epi64(t01, t23);
}

// True when every step t[k + 1] - t[k], k = 0 .. last - 1, lies within
// -32768 .. 32767, so that a step times a fraction of 0 .. 256 is one 16 x
// 16-bit product.
bool StepsFit(const int32_t* t, int32_t last) {
  for (int32_t k = 0; k < last; ++k) {
    const int64_t step = int64_t(t[k + 1]) - t[k];
    if (step < -32768 || step > 32767) return false;
  }
  return true;
}

// Lookup at four 24.8 indices i (i >> 8 within the table, as for Lookup),
// for a table whose steps fit 16 bits (StepsFit): t[k] +
// (step x (i & 255) >> 8), the product exact in 32 bits and shifted toward
// minus infinity, as the 64-bit form shifts it.
inline __m128i Lookup4(const int32_t* t, __m128i i) {
  __m128i next;
  const __m128i entry = EntriesAt(t, _mm_srai_epi32(i, 8), next);
  const __m128i product =
      _mm_madd_epi16(_mm_sub_epi32(next, entry), _mm_and_si128(i, _mm_set1_epi32(255)));
  return _mm_add_epi32(entry, _mm_srai_epi32(product, 8));
}

// The polar cells of the circle's quadrant points (x[k], y), k = 0..3, for
// x and y above 0: 256 x sqrt(x^2 + y^2) and 256 x ArcTan2(y, x) x
// kDegreesPerRadian, truncated, four lanes at a time with the plain cell's
// single-precision steps in the same order, so the same bytes. The radii
// are also left in r24. arcLanes: the arc tangent table's steps fit 16 bits
// (StepsFit), so that its interpolation (value[i] x (256 - w) + value[i +
// 1] x w) >> 8 is taken as value[i] x 256 + step x w, the same integer, in
// lanes; else one lane at a time.
inline void CirclePolar4(__m128 x, float y, bool arcLanes, Fixed24PPoint* out, __m128i& r24) {
  const FloatArcLookup& t = gArcTan;
  const __m128 yv = _mm_set1_ps(y);
  const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_set1_ps(y * y)));
  r24 = _mm_cvttps_epi32(_mm_mul_ps(_mm_set1_ps(256.0f), d));
  // ArcTan2 of positive y and x: the table at min / max, from a quarter
  // turn down where y > x.
  const __m128 steep = _mm_cmpgt_ps(yv, x);
  const __m128 ratio = _mm_div_ps(_mm_min_ps(x, yv), _mm_max_ps(x, yv));
  __m128 g = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(ratio, _mm_set1_ps(t.offset)),
                                   _mm_set1_ps(t.inverseStep)),
                        _mm_set1_ps(65536.0f));
  g = _mm_min_ps(_mm_max_ps(g, _mm_setzero_ps()), _mm_set1_ps(26214400.0f));
  const __m128i f = _mm_cvttps_epi32(g);
  __m128i fixed;
  if (arcLanes) {
    __m128i next;
    const __m128i entry = EntriesAt(t.value, _mm_srai_epi32(f, 16), next);
    const __m128i w = _mm_srli_epi32(_mm_and_si128(f, _mm_set1_epi32(65535)), 8);
    fixed = _mm_srai_epi32(
        _mm_add_epi32(_mm_slli_epi32(entry, 8), _mm_madd_epi16(_mm_sub_epi32(next, entry), w)), 8);
  } else {
    alignas(16) int32_t k[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(k), f);
    for (int32_t n = 0; n < 4; ++n) {
      const int32_t i = k[n] >> 16;
      const int32_t w = (k[n] & 65535) >> 8;
      k[n] = (t.value[i] * (256 - w) + t.value[i + 1] * w) >> 8;
    }
    fixed = _mm_load_si128(reinterpret_cast<const __m128i*>(k));
  }
  // / 65536 exactly, as a product by a power of two.
  const __m128 l = _mm_mul_ps(_mm_cvtepi32_ps(fixed), _mm_set1_ps(1.0f / 65536.0f));
  const __m128 turned = _mm_sub_ps(_mm_set1_ps(1.5707964f), l);
  const __m128 radians = _mm_or_ps(_mm_and_ps(steep, turned), _mm_andnot_ps(steep, l));
  const __m128 degrees = _mm_mul_ps(radians, _mm_set1_ps(kDegreesPerRadian));
  const __m128i a24 = _mm_cvttps_epi32(_mm_mul_ps(_mm_set1_ps(256.0f), degrees));
  // Interleaved {r, a} pairs.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(r24, a24));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(r24, a24));
}

// gSineWaveTable as {entry i, entry i + 1 - entry i} pairs, i = 0..360,
// made on the first call.
const int32_t* SinePairs() {
  struct Pairs {
    int32_t values[2 * 361];
    Pairs() {
      const int32_t* v = gSineWaveTable.value;
      for (int32_t i = 0; i <= 360; ++i) {
        values[2 * i] = v[i];
        values[2 * i + 1] = v[i + 1] - v[i];
      }
    }
  };
  static const Pairs pairs;
  return pairs.values;
}

// The sine pairs of each whole degree i = 0..359 and of i + 90 (wrapped
// into the turn), the cosine's: {sine entry, difference, cosine entry,
// difference}, made on the first call.
const int32_t* SineCosineQuads() {
  struct Quads {
    int32_t values[4 * 360];
    Quads() {
      const int32_t* pairs = SinePairs();
      for (int32_t i = 0; i < 360; ++i) {
        const int32_t j = i + 90 < 360 ? i + 90 : i + 90 - 360;
        values[4 * i] = pairs[2 * i];
        values[4 * i + 1] = pairs[2 * i + 1];
        values[4 * i + 2] = pairs[2 * j];
        values[4 * i + 3] = pairs[2 * j + 1];
      }
    }
  };
  static const Quads quads;
  return quads.values;
}

// PolartoCart's interpolation of the table, four at a time: the difference
// of neighbouring entries (under 2^15) times the fraction a 16 x 16-bit
// product, divided by 256 toward zero.
inline __m128i Interpolated4(__m128i difference, __m128i fraction) {
  const __m128i x = _mm_madd_epi16(difference, fraction);
  return _mm_srai_epi32(_mm_add_epi32(x, _mm_and_si128(_mm_srai_epi32(x, 31), _mm_set1_epi32(255))), 8);
}

// The sine table read at four angles within the turn and a quarter turn on
// (wrapped: the cosine), as PolartoCart reads it: one load a lane for both,
// the two angles sharing their fraction. quads: SineCosineQuads().
inline void SineCosine4(__m128i a, const int32_t* quads, __m128i& s, __m128i& c) {
  alignas(16) int32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), _mm_slli_epi32(_mm_srli_epi32(a, 8), 2));
  auto quad = [quads](int32_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(quads + k)); };
  const __m128i q0 = quad(i[0]), q1 = quad(i[1]), q2 = quad(i[2]), q3 = quad(i[3]);
  // Transposed: sine entries, sine differences, cosine entries, cosine differences.
  const __m128i t0 = _mm_unpacklo_epi32(q0, q1), t1 = _mm_unpacklo_epi32(q2, q3);
  const __m128i t2 = _mm_unpackhi_epi32(q0, q1), t3 = _mm_unpackhi_epi32(q2, q3);
  const __m128i fraction = _mm_and_si128(a, _mm_set1_epi32(255));
  s = _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), Interpolated4(_mm_unpackhi_epi64(t0, t1), fraction));
  c = _mm_add_epi32(_mm_unpacklo_epi64(t2, t3), Interpolated4(_mm_unpackhi_epi64(t2, t3), fraction));
}

// PolartoCart's product of a table value t (within +-65536) and the radius
// r (within +-2^24): for 0 <= r < 32768 (ScaledExact4) (t x r) >> 16, as
// (t >> 8) x r x 256 + (t & 255) x r, both 16 x 16-bit products; else
// (ScaledFloat4) the truncated single product of t and scale = r / 65536.
inline __m128i ScaledExact4(__m128i t, __m128i r16) {
  const __m128i high = _mm_madd_epi16(_mm_srai_epi32(t, 8), r16);
  const __m128i low = _mm_madd_epi16(_mm_and_si128(t, _mm_set1_epi32(255)), r16);
  return _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(high, 8), low), 16);
}
inline __m128i ScaledFloat4(__m128i t, __m128 scale) {
  return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(t), scale));
}

// PolartoCart of four points, the same bytes. kChecked: false (nothing
// written) when an angle lies outside the turn or a radius beyond +-2^24
// (the caller then takes PolartoCart); without the check the caller knows
// every angle lies in the turn and every radius within +-2^24. Either way
// |v| and |h| stay within 2^24. Each product is taken only in the form its
// radius needs when all four radii need the same.
template <bool kChecked>
inline bool PolartoCart4(__m128i r, __m128i a, const int32_t* quads, __m128i& v, __m128i& h) {
  const __m128i zero = _mm_setzero_si128();
  if (kChecked) {
    const __m128i turn = _mm_set1_epi32(kAngle256FullTurn);
    const __m128i limit = _mm_set1_epi32(1 << 24);
    const __m128i wrong = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi32(a, zero), _mm_cmpgt_epi32(a, _mm_sub_epi32(turn, _mm_set1_epi32(1)))),
        _mm_or_si128(_mm_cmpgt_epi32(r, _mm_sub_epi32(limit, _mm_set1_epi32(1))),
                     _mm_cmplt_epi32(r, _mm_sub_epi32(_mm_set1_epi32(1), limit))));
    if (_mm_movemask_epi8(wrong) != 0) return false;
  }
  __m128i s, c;
  SineCosine4(a, quads, s, c);
  const __m128i integral = _mm_andnot_si128(_mm_cmplt_epi32(r, zero), _mm_cmplt_epi32(r, _mm_set1_epi32(32768)));
  const int32_t which = _mm_movemask_ps(_mm_castsi128_ps(integral));
  if (which == 15) {
    v = ScaledExact4(s, r);
    h = ScaledExact4(c, r);
    return true;
  }
  const __m128 scale = _mm_mul_ps(_mm_cvtepi32_ps(r), _mm_set1_ps(1.0f / 65536.0f));
  v = ScaledFloat4(s, scale);
  h = ScaledFloat4(c, scale);
  if (which != 0) {
    const __m128i r16 = _mm_and_si128(r, _mm_set1_epi32(0x7FFF));
    v = _mm_or_si128(_mm_and_si128(integral, ScaledExact4(s, r16)), _mm_andnot_si128(integral, v));
    h = _mm_or_si128(_mm_and_si128(integral, ScaledExact4(c, r16)), _mm_andnot_si128(integral, h));
  }
  return true;
}

// Four corners {v[k], h[k]} at out[0..3], or (reversed) at out[3..0].
inline void Store4(Fixed24Point* out, __m128i v, __m128i h) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(v, h));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(v, h));
}
inline void Store4Reversed(Fixed24Point* out, __m128i v, __m128i h) {
  Store4(out, _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3)), _mm_shuffle_epi32(h, _MM_SHUFFLE(0, 1, 2, 3)));
}

// One axis of four pinned corners: PinnedAxis of coordinates within +-2^26
// (the displacement d then under 2^23) by weights under 2^12, in 32-bit
// lanes: d x w >> 8 is (d >> 8) x w + ((d & 255) x w >> 8), both 16 x
// 16-bit products.
inline __m128i PinnedAxis4(__m128i x, __m128i identity, __m128i w) {
  const __m128i d = _mm_srai_epi32(_mm_sub_epi32(x, identity), 4);
  const __m128i high = _mm_madd_epi16(_mm_srai_epi32(d, 8), w);
  const __m128i rest = _mm_srai_epi32(_mm_madd_epi16(_mm_and_si128(d, _mm_set1_epi32(255)), w), 8);
  return _mm_add_epi32(_mm_add_epi32(high, rest), identity);
}

// The pinning (and halving) of one corner row, a corner or four at a time.
struct RowPin {
  Fixed24Point* points;
  const int32_t* columnWeights;  // null: halve only
  int32_t row;
  uint32_t rowWeight;
  uint8_t halve;

  RowPin(Fixed24Point* inPoints, int32_t inRow, const DistortionEdgePin* pin, uint8_t inHalve)
      : points(inPoints),
        columnWeights(pin != nullptr ? pin->columnWeights : nullptr),
        row(inRow),
        rowWeight(pin != nullptr && inRow >= 0 ? uint32_t(pin->rowWeights[inRow]) : 0),
        halve(inHalve) {}

  // The plain form: the map's halving, then DistortionEdgePin::FixedPin.
  void Corner(int32_t column) const {
    Fixed24Point& p = points[column];
    if (halve) p.v >>= 1;
    if (columnWeights == nullptr) return;
    const uint32_t w = (rowWeight * uint32_t(columnWeights[column])) >> 20;
    p.v = PinnedAxis(p.v, int64_t(row) * 256, w);
    p.h = PinnedAxis(p.h, int64_t(column) * 256, w);
  }

  // Four corners {v[k], h[k]} stored at columns column + k (step 1) or
  // column - k (step -1), pinned; by the plain form where a coordinate
  // lies beyond +-2^26. kInRange: the caller knows every coordinate lies
  // within +-2^26.
  template <bool kInRange = false>
  void Lanes(int32_t column, int32_t step, __m128i v, __m128i h) const {
    Fixed24Point* const at = step > 0 ? points + column : points + column - 3;
    __m128i pv = halve ? _mm_srai_epi32(v, 1) : v;
    if (columnWeights != nullptr) {
      if (!kInRange && Outside(pv, h)) {
        Store(at, step, v, h);
        for (int32_t k = 0; k < 4; ++k) Corner(column + k * step);
        return;
      }
      // (rowWeight x columnWeights[c]) >> 20 of the four columns.
      const __m128i cw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columnWeights + (at - points)));
      const __m128i rw = _mm_set1_epi32(int32_t(rowWeight));
      const __m128i even = _mm_srli_epi64(_mm_mul_epu32(cw, rw), 20);
      const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(cw, 32), rw), 20);
      __m128i w = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
      if (step < 0) w = _mm_shuffle_epi32(w, _MM_SHUFFLE(0, 1, 2, 3));
      const int32_t h0 = column * 256, d = step * 256;
      pv = PinnedAxis4(pv, _mm_set1_epi32(row * 256), w);
      h = PinnedAxis4(h, _mm_setr_epi32(h0, h0 + d, h0 + 2 * d, h0 + 3 * d), w);
    }
    Store(at, step, pv, h);
  }

  // Corners from..to of the row, four at a time, then one at a time.
  void Corners(int32_t from, int32_t to) const {
    int32_t c = from;
    for (; c + 3 <= to; c += 4) {
      // {v0, h0, v1, h1} and {v2, h2, v3, h3} into v and h lanes.
      const __m128i a = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(points + c)),
                                          _MM_SHUFFLE(3, 1, 2, 0));
      const __m128i b = _mm_shuffle_epi32(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(points + c + 2)), _MM_SHUFFLE(3, 1, 2, 0));
      Lanes(c, 1, _mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
    }
    for (; c <= to; ++c) Corner(c);
  }

 private:
  // Whether a coordinate lies beyond +-2^26.
  static bool Outside(__m128i v, __m128i h) {
    const __m128i bound = _mm_set1_epi32(1 << 26);
    const __m128i least = _mm_set1_epi32(-(1 << 26));
    const __m128i outside =
        _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(v, bound), _mm_cmplt_epi32(v, least)),
                     _mm_or_si128(_mm_cmpgt_epi32(h, bound), _mm_cmplt_epi32(h, least)));
    return _mm_movemask_epi8(outside) != 0;
  }

  static void Store(Fixed24Point* at, int32_t step, __m128i v, __m128i h) {
    if (step > 0) {
      Store4(at, v, h);
    } else {
      Store4Reversed(at, v, h);
    }
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction

FixedRippleSupport::FixedRippleSupport(RenderServices* host, FilterUtil& inSampler, const Vector2& inCentre,
                                       uint8_t inFullQuality, const PixWorld& inSource,
                                       RippleBackEndDataBlock& block, WaveTable* inWave,
                                       float inWaveStep)
    : HostDependent(host),
      radialLookup(nullptr),
      twistLookup(nullptr),
      frontLightLookup(nullptr),
      backLightLookup(nullptr),
      lookupLength(0),
      sampler(&inSampler),
      centre{0, 0},
      cv(0),
      cx(0),
      centrePoint(),
      centre24{0, 0},
      fullQuality(inFullQuality),
      source(&inSource),
      innerRadius(block.innerRadius),
      softness(block.softness),
      amplitude(block.amplitude),
      twistAmplitude(block.twistAmplitude),
      waveStep(inWaveStep),
      radius(block.radius),
      aspect(block.aspect),
      angle(0),
      phase(block.phase),
      pinMode(PinMode(block.pinMode)),
      twistScaling(block.twistScaling),
      displacementTable(nullptr),
      polarCount(nullptr),
      polarTable(nullptr),
      cellFront(nullptr),
      cellBack(nullptr),
      distortionMap(nullptr),
      ellipse(nullptr),
      wave(inWave),
      stopped(0),
      ok(1),
      W(0),
      H(0),
      W1(0),
      H1(0),
      twistUnit(0.0f),
      twistRate(0.0f),
      upperOffset(0),
      lowerOffset(0),
      quadrantColumns(0),
      quadrantRows(0),
      symmetric(1),
      stretched(0),
      reach(0.0f),
      fields(inSampler.creatorFlag),
      lightIntensity(block.lightIntensity),
      lightPhaseOffset(block.lightPhaseOffset),
      lightColour(block.lightColour),
      lightPlateau(block.lightPlateau),
      lightApplyMode(PixelApplyMode(block.lightApplyMode)),
      lightMap(nullptr),
      waveLight(nullptr),
      distorts(block.amplitude != 0.0f || block.twistAmplitude != 0.0f ? 1 : 0),
      lit(block.lightIntensity != 0 || block.amount < 256 ? 1 : 0),
      form(kRippleMap.Picked()),
      twistless(0),
      radialLanes(0),
      twistLanes(0),
      arcLanes(0),
      inTurn(0) {
  const ShortRect box = inSource.Box();
  W = int16_t(box.right - box.left);
  H = int16_t(box.bottom - box.top);
  W1 = W + 1;
  H1 = H + 1;
  twistUnit = 180.0f / (float(W) * 0.5f);
  twistRate = 3.0f / (float(W) * 0.5f);

  angle = RoundHalfAway(block.angle) % 360;
  if (angle < 0) angle += 360;

  // The centre pixel: never beyond the last row or column; a centre left of
  // or above the image stays there (as far as a short reaches).
  cx = RoundHalfAway(inCentre.h);
  if (cx > W - 1) cx = W - 1;
  if (cx < INT16_MIN) cx = INT16_MIN;
  cv = RoundHalfAway(inCentre.v);
  if (cv > H - 1) cv = H - 1;
  if (cv < INT16_MIN) cv = INT16_MIN;
  centre.v = int16_t(cv);
  centre.h = int16_t(cx);
  centrePoint.h = float(cx) + 0.5f;
  centrePoint.v = float(cv) + 0.5f;
  if (fields) centrePoint.v *= 2.0f;
  centre24.v = TruncToInt32(256.0f * centrePoint.v);
  centre24.h = TruncToInt32(256.0f * centrePoint.h);
  upperOffset = W - cx;
  lowerOffset = cx + W;

  reach = (0.9f * softness + 2.0f) * radius;
  stretched = std::fabs(aspect - 1.0f) > 0.01f ? 1 : 0;
  symmetric = !stretched || angle % 90 == 0 ? 1 : 0;

  const int64_t rowLimit = int64_t(cv > H - 1 - cv ? cv : H - 1 - cv) + 1;
  const int64_t columnLimit = int64_t(cx > W - 1 - cx ? cx : W - 1 - cx) + 1;
  if (symmetric) {
    int64_t columns = TruncToInt32(reach);
    int64_t rows = columns;
    if (stretched && aspect > 1.0f) {
      if (angle == 90 || angle == 270) {
        rows = TruncToInt32(reach * aspect);
      } else {
        columns = TruncToInt32(reach * aspect);
      }
    }
    if (fields) rows /= 2;
    if (rows > rowLimit) rows = rowLimit;
    if (columns > columnLimit) columns = columnLimit;
    quadrantRows = int32_t(rows < 0 ? 0 : rows);
    quadrantColumns = int32_t(columns < 0 ? 0 : columns);
  } else {
    ellipse = new (std::nothrow)
        EllipseSupport(centre, fields, inSource, reach, aspect > 1.0f ? aspect : 1.0f, float(angle));
    if (ellipse == nullptr || ellipse->valid == 0) {
      ok = 0;
      return;
    }
    quadrantRows = ellipse->lines;
    quadrantColumns = 2 * (W + 1);
    ellipse->MakeLineBounds();
  }

  const int64_t cells = int64_t(quadrantRows) * quadrantColumns;
  if (cells > INT32_MAX) {
    ok = 0;
    return;
  }
  displacementTable = NewUnset<Displacement>(int32_t(cells));
  polarTable = NewUnset<Fixed24PPoint>(int32_t(cells));
  polarCount = NewChecked<int32_t>(quadrantRows);
  if (displacementTable == nullptr || polarTable == nullptr || polarCount == nullptr) {
    ok = 0;
    return;
  }
  if (lit && stretched) {
    cellFront = NewUnset<int32_t>(int32_t(cells));
    cellBack = NewUnset<int32_t>(int32_t(cells));
    if (cellFront == nullptr || cellBack == nullptr) {
      ok = 0;
      return;
    }
  }

  distortionMap = new (std::nothrow)
      FixedDistortionMap(H, W, fields, inSampler.quality, FixedDistortionMap::UnsetPoints{});
  if (distortionMap == nullptr || !distortionMap->ok) {
    ok = 0;
    return;
  }

  if (lit) {
    waveLight = new (std::nothrow)
        WaveLight(lightIntensity, lightPhaseOffset + phase, lightPlateau, block.lightFall,
                  block.lightRise, block.lightAngle, block.lightHeight, block.lightCurve,
                  block.lightBackSharpness, block.lightBackDarkening, wave, phase, 1.5f);
    if (waveLight == nullptr || !waveLight->valid) {
      ok = 0;
      return;
    }
  }

  const float length = std::trunc(reach) + 5.0f;
  lookupLength = length >= 5.0f && length < 1.0e8f ? int32_t(length) : 0;
  radialLookup = NewLookup(lookupLength);
  twistLookup = NewLookup(lookupLength);
  frontLightLookup = NewLookup(lookupLength);
  backLightLookup = NewLookup(lookupLength);
  if (radialLookup == nullptr || twistLookup == nullptr || frontLightLookup == nullptr ||
      backLightLookup == nullptr) {
    ok = 0;
    return;
  }
  MakeLookupTables();
  MakeDisplacementMap();
}

FixedRippleSupport::~FixedRippleSupport() {
  ReleaseDisplacementTable();
  ReleasePolarTables();
  Delete(radialLookup);
  Delete(twistLookup);
  Delete(frontLightLookup);
  Delete(backLightLookup);
  Delete(distortionMap);
  Delete(ellipse);
  Delete(lightMap);
  Delete(waveLight);
}

void FixedRippleSupport::ReleaseDisplacementTable() { Dispose(displacementTable); }

void FixedRippleSupport::ReleasePolarTables() {
  Dispose(polarTable);
  Dispose(polarCount);
  Dispose(cellFront);
  Dispose(cellBack);
}

// ---------------------------------------------------------------------------
// Light levels

void FixedRippleSupport::LevelsAtWave(float u, int32_t& front, int32_t& back) const {
  u = u >= 0.0f ? std::fmod(u, 360.0f) : 360.0f - std::fmod(-u, 360.0f) - 0.01f;
  int32_t i = TruncToInt32(256.0f * u);
  if (i < 0 || i >= kAngle256FullTurn) i = 0;  // not a number
  front = Lookup(waveLight->frontLevels->values, i);
  back = Lookup(waveLight->backLevels->values, i);
}

int32_t FixedRippleSupport::LevelAt(int32_t p, int32_t front, int32_t back) const {
  if (!waveLight->hasShade) return front;
  p = WrapTurn(p);
  const int32_t level = waveLight->frontSide[p >> 8] ? front : back;
  return int32_t((int64_t(level) * Lookup(waveLight->shade->values, p)) >> 16);
}

// ---------------------------------------------------------------------------
// The table passes

void FixedRippleSupport::MakeLookupTables() {
  int32_t* radialValues = radialLookup->values;
  int32_t* twistValues = twistLookup->values;
  int32_t* frontValues = frontLightLookup->values;
  int32_t* backValues = backLightLookup->values;
  const float inner = (0.5f - 0.45f * softness) * innerRadius;
  for (int32_t k = 0; k < lookupLength; ++k) {
    const float i = float(k);
    const float u = waveStep * i;
    const float w = Waveform(u + phase, wave);
    float front = 0.0f, back = 0.0f;
    if (lit) {
      int32_t f = 0, b = 0;
      LevelsAtWave(u, f, b);
      front = float(f);
      back = float(b);
    }
    float R, T;
    if (i < inner || inner > reach) {
      R = T = front = back = 0.0f;
    } else {
      R = amplitude * w;
      T = -(twistAmplitude * w);
    }
    float fade = 1.0f;
    bool fades = false;
    if (i < innerRadius) {
      fade = (i - inner) / (innerRadius - inner);
      fades = true;
    } else if (i > radius) {
      fade = (reach - i) / (reach - radius);
      fades = true;
    }
    if (fades) {
      if (!(fade >= 0.0f)) fade = 0.0f;
      R *= fade;
      T *= fade;
      front *= fade;
      back *= fade;
      for (int32_t n = 0; n < twistScaling; ++n) T *= fade;
    }
    T = TwistLaw(T, i, twistScaling, twistUnit, twistRate);
    radialValues[k] = Held(256.0f * R);
    twistValues[k] = Held(256.0f * T);
    frontValues[k] = TruncToInt32(front);
    backValues[k] = TruncToInt32(back);
  }
  // The entries past the end repeat the last, for reads at its very end.
  for (Fixed24VariableLengthLookupTable* t : {radialLookup, twistLookup, frontLightLookup,
                                              backLightLookup}) {
    t->values[lookupLength] = t->values[lookupLength - 1];
    t->values[lookupLength + 1] = t->values[lookupLength - 1];
    t->made.store(1);
  }
  twistless = 1;
  for (int32_t k = 0; k < lookupLength + 2; ++k) twistless = twistless && twistValues[k] == 0 ? 1 : 0;
  radialLanes = StepsFit(radialValues, lookupLength + 1) ? 1 : 0;
  twistLanes = StepsFit(twistValues, lookupLength + 1) ? 1 : 0;
  arcLanes = StepsFit(gArcTan.value, 401) ? 1 : 0;
  // A circle's cells lie in the turn's first quarter, within 256 x reach
  // of the centre: without a twist, every displaced point lies in the turn
  // and within +-2^24.
  inTurn = symmetric && !stretched && twistless && reach < 40000.0f ? 1 : 0;
}

void FixedRippleSupport::MakeCell(int32_t index, float x, float y) {
  const float d = std::sqrt(x * x + y * y);
  const float direction = ArcTan2(y, x) * kDegreesPerRadian;
  polarTable[index] = Fixed24PPoint{TruncToInt32(256.0f * d), TruncToInt32(256.0f * direction)};
  const float s = Waveform(direction - float(angle), &gSineWaveTable);
  const float c = Waveform(direction - float(angle) + 90.0f, &gSineWaveTable);
  const float a2 = aspect * aspect;
  const float e = std::sqrt(a2 / (a2 * s * s + c * c));
  if (d * e >= reach * e) {
    displacementTable[index] = Displacement{0, 0};
    if (cellFront != nullptr) {
      cellFront[index] = 0;
      cellBack[index] = 0;
    }
    return;
  }
  const float u = waveStep * d / e;
  const float w = Waveform(u + phase, wave);
  int32_t front = 0, back = 0;
  if (cellFront != nullptr) LevelsAtWave(u, front, back);
  float R = amplitude * w * e;
  float T = twistAmplitude * w;
  if (d * e > radius * e) {
    float g = (reach * e - d * e) / (reach * e - radius * e);
    if (!(g >= 0.0f)) g = 0.0f;
    R *= g;
    front = TruncToInt32(float(front) * g);
    back = TruncToInt32(float(back) * g);
    T *= g;
    for (int32_t n = 0; n < twistScaling; ++n) T *= g;
  }
  T = TwistLaw(T, d, twistScaling, twistUnit, twistRate);
  displacementTable[index] = Displacement{Held(256.0f * R), Held(256.0f * T)};
  if (cellFront != nullptr) {
    cellFront[index] = front;
    cellBack[index] = back;
  }
}

void FixedRippleSupport::MakeDisplacementMap() {
  // The cells are made by the map jobs, a quadrant row each; the host is
  // asked here, on the calling thread, as often as their making once asked
  // it, so that a stop still leaves the destination untouched.
  RenderServices* host = GetHost();
  if (host == nullptr) return;
  for (int32_t r = 0; r < quadrantRows; r += 64) {
    if (host->ProgressReport(0, 0) != 0) {
      stopped = 1;
      return;
    }
  }
}

void FixedRippleSupport::MakeCellRow(int32_t r) {
  float y = float(r) + 0.5f;
  if (fields) y *= 2.0f;
  const int32_t base = r * quadrantColumns;
  if (symmetric && !stretched) {
    const int32_t* radialValues = radialLookup->values;
    const int32_t* twistValues = twistLookup->values;
    const float left = reach * reach - y * y;
    int32_t n = left > 0.0f ? TruncToInt32(std::sqrt(left)) : 0;
    if (n > quadrantColumns) n = quadrantColumns;
    polarCount[r] = n;
    Fixed24PPoint* polar = polarTable + base;
    Displacement* shift = displacementTable + base;
    int32_t j = 0, made = 0;
    if (form != LaneForm::kPlain) {
      // Four cells at a time, and their displacements where both tables'
      // steps fit 16 bits (a table of no twist reads 0); the rest as the
      // plain form makes them.
      const bool lanes = radialLanes && (twistless || twistLanes);
      if (form == LaneForm::kAVX2 && lanes && arcLanes) {
        j = made = CircleCellsAVX2(y, n, radialValues, twistless ? nullptr : twistValues, polar, shift);
      }
      const __m128 four = _mm_set1_ps(4.0f);
      // 0.5 + j + k exactly.
      __m128 x = _mm_add_ps(_mm_setr_ps(0.5f, 1.5f, 2.5f, 3.5f), _mm_set1_ps(float(j)));
      for (; j + 4 <= n; j += 4, x = _mm_add_ps(x, four)) {
        __m128i r24;
        CirclePolar4(x, y, arcLanes, polar + j, r24);
        if (!lanes) continue;
        const __m128i radial = Lookup4(radialValues, r24);
        const __m128i twist = twistless ? _mm_setzero_si128() : Lookup4(twistValues, r24);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(shift + j), _mm_unpacklo_epi32(radial, twist));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(shift + j + 2), _mm_unpackhi_epi32(radial, twist));
        made = j + 4;
      }
    }
    for (int32_t k = j; k < n; ++k) {
      const float x = 0.5f + float(k);
      const float d = std::sqrt(x * x + y * y);
      const float direction = ArcTan2(y, x) * kDegreesPerRadian;
      polar[k] = Fixed24PPoint{TruncToInt32(256.0f * d), TruncToInt32(256.0f * direction)};
    }
    if (twistless && form != LaneForm::kPlain) {
      // Every twist read is 0.
      for (int32_t k = made; k < n; ++k)
        displacementTable[base + k] = Displacement{Lookup(radialValues, polar[k].r), 0};
    } else {
      for (int32_t k = made; k < n; ++k) {
        const int32_t d = polar[k].r;
        displacementTable[base + k] = Displacement{Lookup(radialValues, d), Lookup(twistValues, d)};
      }
    }
  } else if (symmetric) {
    polarCount[r] = quadrantColumns;
    for (int32_t j = 0; j < quadrantColumns; ++j) MakeCell(base + j, 0.5f + float(j), y);
  } else {
    if (!ellipse->rowUsed[r]) return;
    for (int32_t c = ellipse->left[r]; c <= ellipse->right[r]; ++c) {
      MakeCell(base + c, float(c) - float(W) - 0.5f, y);
    }
  }
}

void FixedRippleSupport::MakeCellRows(int32_t first, int32_t last) {
  if (!ok || displacementTable == nullptr || polarTable == nullptr || polarCount == nullptr) return;
  if (first < 0) first = 0;
  if (last >= quadrantRows) last = quadrantRows - 1;
  for (int32_t r = first; r <= last; ++r) MakeCellRow(r);
}

// ---------------------------------------------------------------------------
// Symmetric fillers

void FixedRippleSupport::SetSpan(int32_t row, int32_t from, int32_t to) {
  distortionMap->firstColumn[row] = from;
  distortionMap->lastColumn[row] = to;
  distortionMap->lineValid[row] = 1;
}

FixedRippleSupport::SymmCells FixedRippleSupport::SymmSpan(int32_t r, int32_t) const {
  SymmCells s;
  s.n = stretched ? quadrantColumns : polarCount[r];
  s.nr = s.n < W - cx ? s.n : W - cx;
  s.nl = s.n < cx + 1 ? s.n : cx + 1;
  s.m = s.nl < s.nr ? s.nl : s.nr;
  if (s.m < 0) s.m = 0;
  return s;
}

void FixedRippleSupport::SymmMap(int32_t r, int32_t upper, int32_t lower,
                                 const DistortionEdgePin* pin, uint8_t halve) {
  const SymmCells s = SymmSpan(r, 0);
  const int32_t from = cx + 1 - s.n > 0 ? cx + 1 - s.n : 0;
  const int32_t to = cx + s.n < W ? cx + s.n : W;
  if (upper >= 0) SetSpan(upper, from, to);
  if (lower >= 0) SetSpan(lower, from, to);
  if (!distorts) return;
  Fixed24Point* up = upper >= 0 ? distortionMap->Row(upper) : nullptr;
  Fixed24Point* low = lower >= 0 ? distortionMap->Row(lower) : nullptr;
  const int32_t v24 = centre24.v, h24 = centre24.h;
  const Fixed24PPoint* polar = polarTable + intptr_t(r) * quadrantColumns;
  const Displacement* shift = displacementTable + intptr_t(r) * quadrantColumns;
  // Cells with corners on both sides, then those with corners on the right
  // only or on the left only. A centre left of the image has no left-hand
  // cells, and its first right-hand corners lie left of the image.
  const int32_t rightOnlyFrom = s.m > -(cx + 1) ? s.m : -(cx + 1);
  // The quick forms' pinning (and halving) as the corners are written.
  const bool pins = pin != nullptr || halve != 0;
  const RowPin upPin(up, upper, pin, halve), lowPin(low, lower, pin, halve);
  int32_t j = 0;
  if (form != LaneForm::kPlain) {
    if (form == LaneForm::kAVX2) {
      // Eight at a time, as far as they go.
      const WideSymmRow row{polar, shift, SineCosineQuads(), v24, h24, cx, s.m, up, low, upper, lower,
                            pin != nullptr ? pin->columnWeights : nullptr, upPin.rowWeight,
                            lowPin.rowWeight, halve, inTurn};
      j = SymmCellsAVX2(row);
    }
    // Four cells with corners on both sides at a time.
    const __m128i v24s = _mm_set1_epi32(v24), h24s = _mm_set1_epi32(h24);
    const __m128i half = _mm_set1_epi32(kAngle256FullTurn / 2);
    const int32_t* quads = SineCosineQuads();
    for (; j + 4 <= s.m; j += 4) {
      const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(polar + j));
      const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(polar + j + 2));
      const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shift + j));
      const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shift + j + 2));
      // {r0, a0, r1, a1}, {r2, a2, r3, a3} into r and a lanes.
      const __m128i pr = _mm_shuffle_epi32(p0, _MM_SHUFFLE(3, 1, 2, 0));
      const __m128i pq = _mm_shuffle_epi32(p1, _MM_SHUFFLE(3, 1, 2, 0));
      const __m128i sr = _mm_shuffle_epi32(s0, _MM_SHUFFLE(3, 1, 2, 0));
      const __m128i sq = _mm_shuffle_epi32(s1, _MM_SHUFFLE(3, 1, 2, 0));
      const __m128i radius = _mm_unpacklo_epi64(pr, pq);
      const __m128i angle = _mm_unpackhi_epi64(pr, pq);
      const __m128i radial = _mm_unpacklo_epi64(sr, sq);
      const __m128i twist = _mm_unpackhi_epi64(sr, sq);
      const __m128i d = _mm_add_epi32(radius, radial);
      __m128i pv, ph, qv, qh;
      if (inTurn) {
        PolartoCart4<false>(d, angle, quads, pv, ph);
        PolartoCart4<false>(d, _mm_sub_epi32(half, angle), quads, qv, qh);
      } else if (!PolartoCart4<true>(d, _mm_add_epi32(angle, twist), quads, pv, ph) ||
                 !PolartoCart4<true>(d, _mm_add_epi32(_mm_sub_epi32(half, angle), twist), quads, qv, qh)) {
        break;
      }
      // Every coordinate lies within +-2^26: the centre's within 2^24 and
      // the points' within 2^24 of it.
      if (up != nullptr) {
        upPin.Lanes<true>(cx + 1 + j, 1, _mm_sub_epi32(v24s, pv), _mm_add_epi32(h24s, ph));
        upPin.Lanes<true>(cx - j, -1, _mm_sub_epi32(v24s, qv), _mm_add_epi32(h24s, qh));
      }
      if (low != nullptr) {
        lowPin.Lanes<true>(cx + 1 + j, 1, _mm_add_epi32(v24s, qv), _mm_sub_epi32(h24s, qh));
        lowPin.Lanes<true>(cx - j, -1, _mm_add_epi32(v24s, pv), _mm_sub_epi32(h24s, ph));
      }
    }
  }
  for (; j < s.nr || j < s.nl; ++j) {
    const bool right = j < s.nr && j >= (j < s.m ? 0 : rightOnlyFrom);
    const bool left = j < s.nl;
    if (!right && !left) continue;
    const int32_t d = polar[j].r + shift[j].radial;
    const int32_t a = polar[j].a;
    Fixed24Point P, Q;
    if (form == LaneForm::kPlain) {
      PolartoCart(Fixed24PPoint{d, a + shift[j].twist}, &P);
      PolartoCart(Fixed24PPoint{d, kAngle256FullTurn / 2 - a + shift[j].twist}, &Q);
    } else {
      QuickPolartoCart(d, a + shift[j].twist, &P);
      QuickPolartoCart(d, kAngle256FullTurn / 2 - a + shift[j].twist, &Q);
    }
    if (right) {
      if (up != nullptr) up[cx + 1 + j] = Fixed24Point{v24 - P.v, h24 + P.h};
      if (low != nullptr) low[cx + 1 + j] = Fixed24Point{v24 + Q.v, h24 - Q.h};
      if (pins) {
        if (up != nullptr) upPin.Corner(cx + 1 + j);
        if (low != nullptr) lowPin.Corner(cx + 1 + j);
      }
    }
    if (left) {
      if (up != nullptr) up[cx - j] = Fixed24Point{v24 - Q.v, h24 + Q.h};
      if (low != nullptr) low[cx - j] = Fixed24Point{v24 + P.v, h24 - P.h};
      if (pins) {
        if (up != nullptr) upPin.Corner(cx - j);
        if (low != nullptr) lowPin.Corner(cx - j);
      }
    }
  }
}

void FixedRippleSupport::MakeRippleSymmPinned(int32_t r, int32_t upper, int32_t lower,
                                              const DistortionEdgePin* pin, uint8_t halve) {
  SymmMap(r, upper, lower, pin, halve);
}

void FixedRippleSupport::PinCorners(int32_t row, const DistortionEdgePin* pin, uint8_t halve) {
  const FixedDistortionMap& map = *distortionMap;
  if (map.lineValid[row] == 0) return;
  // The row and the span lie within the pin's arrays.
  const RowPin rowPin(map.Row(row), row, pin, halve);
  const int32_t from = map.firstColumn[row];
  const int32_t to = map.lastColumn[row];
  if (form == LaneForm::kPlain) {
    for (int32_t c = from; c <= to; ++c) rowPin.Corner(c);
  } else {
    rowPin.Corners(from, to);
  }
}

void FixedRippleSupport::MakeRippleSymmLines(int32_t r, int32_t upper, int32_t lower) {
  SymmMap(r, upper, lower);
}
void FixedRippleSupport::MakeRippleSymmTop(int32_t r, int32_t upper) { SymmMap(r, upper, -1); }
void FixedRippleSupport::MakeRippleSymmBot(int32_t r, int32_t lower) { SymmMap(r, -1, lower); }

template <bool kStretched>
void FixedRippleSupport::SymmLight(int32_t r, int32_t upper, int32_t lower) {
  const SymmCells s = SymmSpan(r, 0);
  int32_t* up = upper >= 0 ? lightMap->Row(upper) : nullptr;
  int32_t* low = lower >= 0 ? lightMap->Row(lower) : nullptr;
  const int32_t base = r * quadrantColumns;
  const Fixed24PPoint* polar = polarTable + base;
  const int32_t rightOnlyFrom = s.m > -(cx + 1) ? s.m : -(cx + 1);
  const int32_t half = kAngle256FullTurn / 2;
  for (int32_t j = 0; j < s.nr || j < s.nl; ++j) {
    const bool right = j < s.nr && j >= (j < s.m ? 0 : rightOnlyFrom);
    const bool left = j < s.nl;
    if (!right && !left) continue;
    int32_t front, back;
    if (kStretched) {
      front = cellFront[base + j];
      back = cellBack[base + j];
    } else {
      front = Lookup(frontLightLookup->values, polar[j].r);
      back = Lookup(backLightLookup->values, polar[j].r);
    }
    const int32_t a = polar[j].a;
    if (right) {
      if (up != nullptr) up[cx + 1 + j] = LevelAt(a, front, back);
      if (low != nullptr) low[cx + 1 + j] = LevelAt(kAngle256FullTurn - a, front, back);
    }
    if (left) {
      if (up != nullptr) up[cx - j] = LevelAt(half - a, front, back);
      if (low != nullptr) low[cx - j] = LevelAt(a + half, front, back);
    }
  }
}

void FixedRippleSupport::LightRippleSymmLines(int32_t r, int32_t upper, int32_t lower) {
  SymmLight<false>(r, upper, lower);
}
void FixedRippleSupport::LightRippleSymmTop(int32_t r, int32_t upper) {
  SymmLight<false>(r, upper, -1);
}
void FixedRippleSupport::LightRippleSymmBot(int32_t r, int32_t lower) {
  SymmLight<false>(r, -1, lower);
}
void FixedRippleSupport::LightRippleStretchedSymmLines(int32_t r, int32_t upper, int32_t lower) {
  SymmLight<true>(r, upper, lower);
}
void FixedRippleSupport::LightRippleStretchedSymmTop(int32_t r, int32_t upper) {
  SymmLight<true>(r, upper, -1);
}
void FixedRippleSupport::LightRippleStretchedSymmBot(int32_t r, int32_t lower) {
  SymmLight<true>(r, -1, lower);
}

// ---------------------------------------------------------------------------
// Asymmetric fillers

bool FixedRippleSupport::UpperSpan(int32_t r, int32_t& from, int32_t& to) const {
  const int32_t left = ellipse->left[r], right = ellipse->right[r];
  if (right - upperOffset < 0 || left - upperOffset > W) return false;
  from = left - upperOffset > 0 ? left - upperOffset : 0;
  to = right - upperOffset < W ? right - upperOffset : W;
  return true;
}

bool FixedRippleSupport::LowerSpan(int32_t r, int32_t& from, int32_t& to) const {
  const int32_t left = ellipse->left[r], right = ellipse->right[r];
  if (lowerOffset - left < 0 || lowerOffset - right > W) return false;
  from = lowerOffset - right > 0 ? lowerOffset - right : 0;
  to = lowerOffset - left < W ? lowerOffset - left : W;
  return true;
}

void FixedRippleSupport::ASymmMap(int32_t r, int32_t upper, int32_t lower) {
  // Table columns of each row's span; an empty range where the row is not
  // written or its span test fails.
  int32_t uFrom = 0, uTo = -1, lFrom = 0, lTo = -1;
  int32_t ucFrom = 1, ucTo = 0, lcFrom = 1, lcTo = 0;
  if (upper >= 0 && UpperSpan(r, uFrom, uTo)) {
    SetSpan(upper, uFrom, uTo);
    ucFrom = uFrom + upperOffset;
    ucTo = uTo + upperOffset;
  }
  if (lower >= 0 && LowerSpan(r, lFrom, lTo)) {
    SetSpan(lower, lFrom, lTo);
    lcFrom = lowerOffset - lTo;
    lcTo = lowerOffset - lFrom;
  }
  if (!distorts) return;
  const int32_t v24 = centre24.v, h24 = centre24.h;
  const Fixed24PPoint* polar = polarTable + intptr_t(r) * quadrantColumns;
  const Displacement* shift = displacementTable + intptr_t(r) * quadrantColumns;
  Fixed24Point* up = ucFrom <= ucTo ? distortionMap->Row(upper) : nullptr;
  Fixed24Point* low = lcFrom <= lcTo ? distortionMap->Row(lower) : nullptr;
  const int32_t from = up == nullptr ? lcFrom : low == nullptr ? ucFrom : ucFrom < lcFrom ? ucFrom : lcFrom;
  const int32_t to = up == nullptr ? lcTo : low == nullptr ? ucTo : ucTo > lcTo ? ucTo : lcTo;
  for (int32_t c = from; c <= to; ++c) {
    const bool inUpper = up != nullptr && c >= ucFrom && c <= ucTo;
    const bool inLower = low != nullptr && c >= lcFrom && c <= lcTo;
    if (!inUpper && !inLower) continue;
    Fixed24Point P;
    if (form == LaneForm::kPlain) {
      PolartoCart(Fixed24PPoint{polar[c].r + shift[c].radial, polar[c].a + shift[c].twist}, &P);
    } else {
      QuickPolartoCart(polar[c].r + shift[c].radial, polar[c].a + shift[c].twist, &P);
    }
    if (inUpper) up[c - upperOffset] = Fixed24Point{v24 - P.v, h24 + P.h};
    // The lower corner stands one column left of the point mirrored
    // through the centre point, so its position is a pixel less than the
    // mirror's: an undisplaced ripple is the identity in both halves.
    if (inLower) low[lowerOffset - c] = Fixed24Point{v24 + P.v, h24 - P.h - 256};
  }
}

void FixedRippleSupport::MakeRippleASymmLines(int32_t r, int32_t upper, int32_t lower) {
  ASymmMap(r, upper, lower);
}
void FixedRippleSupport::MakeRippleASymmTop(int32_t r, int32_t upper) { ASymmMap(r, upper, -1); }
void FixedRippleSupport::MakeRippleASymmBot(int32_t r, int32_t lower) { ASymmMap(r, -1, lower); }

void FixedRippleSupport::ASymmLight(int32_t r, int32_t upper, int32_t lower) {
  const Fixed24PPoint* cells = polarTable + intptr_t(r) * quadrantColumns;
  const int32_t base = r * quadrantColumns;
  const int32_t half = kAngle256FullTurn / 2;
  int32_t from, to;
  if (upper >= 0 && UpperSpan(r, from, to)) {
    int32_t* row = lightMap->Row(upper);
    std::memset(row, 0, size_t(W1) * sizeof(int32_t));
    for (int32_t col = from; col <= to; ++col) {
      const int32_t c = col + upperOffset;
      row[col] = LevelAt(cells[c].a, cellFront[base + c], cellBack[base + c]);
    }
  }
  if (lower >= 0 && LowerSpan(r, from, to)) {
    int32_t* row = lightMap->Row(lower);
    std::memset(row, 0, size_t(W1) * sizeof(int32_t));
    for (int32_t col = from; col <= to; ++col) {
      const int32_t c = lowerOffset - col;
      const int32_t a = cells[c].a;
      row[col] = LevelAt(a < half ? a + half : a - half, cellFront[base + c], cellBack[base + c]);
    }
  }
}

void FixedRippleSupport::LightRippleASymmLines(int32_t r, int32_t upper, int32_t lower) {
  ASymmLight(r, upper, lower);
}
void FixedRippleSupport::LightRippleASymmTop(int32_t r, int32_t upper) { ASymmLight(r, upper, -1); }
void FixedRippleSupport::LightRippleASymmBot(int32_t r, int32_t lower) { ASymmLight(r, -1, lower); }

bool FixedRippleSupport::AllocateLightMap() {
  Delete(lightMap);
  lightMap = new (std::nothrow) LightMap(H, W);
  if (lightMap != nullptr && !lightMap->ok) Delete(lightMap);
  return lightMap != nullptr;
}
