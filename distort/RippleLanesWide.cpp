// The wide (AVX2) forms of the ripple's circle cells and symmetric filler:
// cell k of a group in lane k (cells 0 .. 3 in the low half, 4 .. 7 in the
// high), each lane taking the SSE2 forms' steps in their order.
#include <immintrin.h>

#include "FilterMath.h"
#include "LaneForms.h"
#include "RippleLanes.h"
#include "Wavetables.h"

// Makes one quadrant row's ripple cells and then the map corners they stand for, eight cells a
// step. CircleCellsAVX2 turns points into radius and angle, reads the radial and twist tables at
// that radius and stores both as pairs. SymmCellsAVX2 later loads those pairs, adds the
// displacement, converts back to Cartesian offsets and writes up to four mirrored corners per
// cell, so a row's cells must be made before its corners. Both hand back the first cell not done,
// from which MakeCellRow and SymmMap carry on with narrower steps. Rounding at each step has to
// match those narrower forms, or the bytes would change where one takes over.
VKX_AVX2_BEGIN
namespace {

// Must stay equal to the constant of the same name in RippleSupport.cpp, since the angles made
// here and there lie side by side in one row.
const float kDegreesPerRadian = 57.2957763671875f;

// Two 128-bit halves as one.
[[gnu::always_inline]] inline __m256i Halves(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Entries k and k + 1 of table t at the eight indices of `index`: {t[k]}
// and, in `next`, {t[k + 1]}, read as the SSE2 forms read them.
[[gnu::always_inline]] inline __m256i EntriesAt8(const int32_t* t, __m256i index, __m256i& next) {
  // Each 8-byte load takes t[k] and t[k + 1] together, so the entry after the largest index must
  // be readable too.
  alignas(32) int32_t k[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(k), index);
  auto pair = [t](int32_t i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + i)); };
  // Indices 0, 1 go in the low half and 4, 5 in the high because the unpacks work within each
  // 128-bit half; the last two unpacks then give lanes 0 to 7 in order.
  const __m256i t01 = Halves(_mm_unpacklo_epi32(pair(k[0]), pair(k[1])),
                             _mm_unpacklo_epi32(pair(k[4]), pair(k[5])));
  const __m256i t23 = Halves(_mm_unpacklo_epi32(pair(k[2]), pair(k[3])),
                             _mm_unpacklo_epi32(pair(k[6]), pair(k[7])));
  next = _mm256_unpackhi_epi64(t01, t23);
  return _mm256_unpacklo_epi64(t01, t23);
}

// Lookup at eight 24.8 indices of a table whose steps fit 16 bits.
[[gnu::always_inline]] inline __m256i Lookup8(const int32_t* t, __m256i i) {
  __m256i next;
  const __m256i entry = EntriesAt8(t, _mm256_srai_epi32(i, 8), next);
  // The fraction's upper 16 bits are 0, so madd reduces to the signed low half of the step times
  // the fraction, which is why steps must fit 16 bits. The shift rounds down as Lookup does: entry
  // 1000, step -3, fraction 128 gives -384 >> 8 = -2, hence 998.
  const __m256i product =
      _mm256_madd_epi16(_mm256_sub_epi32(next, entry), _mm256_and_si256(i, _mm256_set1_epi32(255)));
  return _mm256_add_epi32(entry, _mm256_srai_epi32(product, 8));
}

// Eight {a[k], b[k]} pairs stored in order.
[[gnu::always_inline]] inline void StorePairs8(void* out, __m256i a, __m256i b) {
  const __m256i low = _mm256_unpacklo_epi32(a, b);   // pairs 0, 1 | 4, 5
  const __m256i high = _mm256_unpackhi_epi32(a, b);  // pairs 2, 3 | 6, 7
  __m256i* at = static_cast<__m256i*>(out);
  // The unpacks leave pairs 0, 1, 4, 5 and 2, 3, 6, 7 together; 0x20 joins the two low halves
  // (pairs 0 to 3) and 0x31 the two high ones (4 to 7).
  _mm256_storeu_si256(at, _mm256_permute2x128_si256(low, high, 0x20));
  _mm256_storeu_si256(at + 1, _mm256_permute2x128_si256(low, high, 0x31));
}

// Eight {a, b} pairs loaded into a and b lanes.
[[gnu::always_inline]] inline void LoadPairs8(const void* in, __m256i& a, __m256i& b) {
  const __m256i* at = static_cast<const __m256i*>(in);
  const __m256i p0 = _mm256_loadu_si256(at);      // pairs 0 .. 3
  const __m256i p1 = _mm256_loadu_si256(at + 1);  // pairs 4 .. 7
  // {a0 b0 a1 b1 a2 b2 a3 b3} -> {a0 a1 b0 b1 | a2 a3 b2 b3}, then halves
  // of pairs 0 .. 3 and 4 .. 7 side by side.
  const __m256i q0 = _mm256_shuffle_epi32(p0, _MM_SHUFFLE(3, 1, 2, 0));
  const __m256i q1 = _mm256_shuffle_epi32(p1, _MM_SHUFFLE(3, 1, 2, 0));
  const __m256i lo = _mm256_permute2x128_si256(q0, q1, 0x20);  // a0 a1 b0 b1 | a4 a5 b4 b5
  const __m256i hi = _mm256_permute2x128_si256(q0, q1, 0x31);  // a2 a3 b2 b3 | a6 a7 b6 b7
  a = _mm256_unpacklo_epi64(lo, hi);
  b = _mm256_unpackhi_epi64(lo, hi);
}

// The circle's polar cells at points (x[k], y): CirclePolar4's steps.
[[gnu::always_inline]] inline void CirclePolar8(__m256 x, float y, __m256i& r24, __m256i& a24) {
  const FloatArcLookup& t = gArcTan;
  const __m256 yv = _mm256_set1_ps(y);
  // Multiply and add are kept as separate, separately rounded steps; a fused multiply-add could
  // round differently from CirclePolar4.
  const __m256 d = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_set1_ps(y * y)));
  r24 = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_set1_ps(256.0f), d));
  const __m256 steep = _mm256_cmp_ps(yv, x, _CMP_GT_OQ);
  // Smaller over larger keeps the ratio at 1 or less, and steep lanes are taken back from a
  // quarter turn below. For x = 0.5, y = 1.5 the ratio is 1/3, its arc about 0.322, and the result
  // about 1.249 radians or 71.6 degrees.
  const __m256 ratio = _mm256_div_ps(_mm256_min_ps(x, yv), _mm256_max_ps(x, yv));
  __m256 g = _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(ratio, _mm256_set1_ps(t.offset)),
                                         _mm256_set1_ps(t.inverseStep)),
                           _mm256_set1_ps(65536.0f));
  // 26214400 is 400 x 65536, so the index is at most 400 and the entry after it at most 401, the
  // last one MakeLookupTables checks with StepsFit before it sets arcLanes.
  g = _mm256_min_ps(_mm256_max_ps(g, _mm256_setzero_ps()), _mm256_set1_ps(26214400.0f));
  const __m256i f = _mm256_cvttps_epi32(g);
  __m256i next;
  const __m256i entry = EntriesAt8(t.value, _mm256_srai_epi32(f, 16), next);
  const __m256i w = _mm256_srli_epi32(_mm256_and_si256(f, _mm256_set1_epi32(65535)), 8);
  const __m256i fixed = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_slli_epi32(entry, 8), _mm256_madd_epi16(_mm256_sub_epi32(next, entry), w)),
      8);
  const __m256 l = _mm256_mul_ps(_mm256_cvtepi32_ps(fixed), _mm256_set1_ps(1.0f / 65536.0f));
  const __m256 turned = _mm256_sub_ps(_mm256_set1_ps(1.5707964f), l);
  const __m256 radians = _mm256_or_ps(_mm256_and_ps(steep, turned), _mm256_andnot_ps(steep, l));
  const __m256 degrees = _mm256_mul_ps(radians, _mm256_set1_ps(kDegreesPerRadian));
  a24 = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_set1_ps(256.0f), degrees));
}

// The sine and cosine of eight angles within the turn: SineCosine4's reads
// and interpolation.
[[gnu::always_inline]] inline __m256i Interpolated8(__m256i difference, __m256i fraction) {
  const __m256i x = _mm256_madd_epi16(difference, fraction);
  // Adding 255 to negative products makes the shift divide toward zero, as the plain form's / 256
  // does: -384 becomes -129 >> 8 = -1, where the bare shift would give -2. Lookup8 differs on
  // purpose, since its plain form shifts.
  return _mm256_srai_epi32(
      _mm256_add_epi32(x, _mm256_and_si256(_mm256_srai_epi32(x, 31), _mm256_set1_epi32(255))), 8);
}

[[gnu::always_inline]] inline void SineCosine8(__m256i a, const int32_t* quads, __m256i& s, __m256i& c) {
  alignas(32) int32_t i[8];
  // Four table values per whole degree, so the index is degree x 4: angle 23168 (90.5 degrees)
  // reads from 360 with fraction 128. An angle outside the turn would read outside the quads, so
  // callers must rule it out first. The cosine lies a whole 90 degrees on and shares the fraction.
  _mm256_store_si256(reinterpret_cast<__m256i*>(i), _mm256_slli_epi32(_mm256_srli_epi32(a, 8), 2));
  auto quad = [quads](int32_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(quads + k)); };
  const __m256i q0 = Halves(quad(i[0]), quad(i[4])), q1 = Halves(quad(i[1]), quad(i[5]));
  const __m256i q2 = Halves(quad(i[2]), quad(i[6])), q3 = Halves(quad(i[3]), quad(i[7]));
  const __m256i t0 = _mm256_unpacklo_epi32(q0, q1), t1 = _mm256_unpacklo_epi32(q2, q3);
  const __m256i t2 = _mm256_unpackhi_epi32(q0, q1), t3 = _mm256_unpackhi_epi32(q2, q3);
  const __m256i fraction = _mm256_and_si256(a, _mm256_set1_epi32(255));
  s = _mm256_add_epi32(_mm256_unpacklo_epi64(t0, t1),
                       Interpolated8(_mm256_unpackhi_epi64(t0, t1), fraction));
  c = _mm256_add_epi32(_mm256_unpacklo_epi64(t2, t3),
                       Interpolated8(_mm256_unpackhi_epi64(t2, t3), fraction));
}

[[gnu::always_inline]] inline __m256i ScaledExact8(__m256i t, __m256i r16) {
  // Splitting t keeps both factors within 16 bits and the sum within 32 for t up to 65536 and r16
  // below 32768. It holds for negative t too: t = -3, r16 = 100 gives -1 x 100 x 256 + 253 x 100 =
  // -300.
  const __m256i high = _mm256_madd_epi16(_mm256_srai_epi32(t, 8), r16);
  const __m256i low = _mm256_madd_epi16(_mm256_and_si256(t, _mm256_set1_epi32(255)), r16);
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_slli_epi32(high, 8), low), 16);
}

[[gnu::always_inline]] inline __m256i ScaledFloat8(__m256i t, __m256 scale) {
  return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(t), scale));
}

// PolartoCart4's forms for eight points; false (nothing written) when
// checked and an angle lies outside the turn or a radius beyond +-2^24.
template <bool kChecked>
[[gnu::always_inline]] inline bool PolartoCart8(__m256i r, __m256i a, const int32_t* quads, __m256i& v,
                                         __m256i& h) {
  const __m256i zero = _mm256_setzero_si256();
  if (kChecked) {
    const __m256i wrong = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpgt_epi32(zero, a),
                        _mm256_cmpgt_epi32(a, _mm256_set1_epi32(kAngle256FullTurn - 1))),
        _mm256_or_si256(_mm256_cmpgt_epi32(r, _mm256_set1_epi32((1 << 24) - 1)),
                        _mm256_cmpgt_epi32(_mm256_set1_epi32(1 - (1 << 24)), r)));
    // Has to come before SineCosine8, which uses the angles as table indices.
    if (_mm256_movemask_epi8(wrong) != 0) return false;
  }
  __m256i s, c;
  SineCosine8(a, quads, s, c);
  // Lanes with a radius of 0 to 32767 (under 128 pixels) need the integer product, which rounds
  // down; the others need the float product, which truncates toward zero. PolartoCart chooses the
  // same way, so the two can't be swapped.
  const __m256i integral =
      _mm256_andnot_si256(_mm256_cmpgt_epi32(zero, r), _mm256_cmpgt_epi32(_mm256_set1_epi32(32768), r));
  const int32_t which = _mm256_movemask_ps(_mm256_castsi256_ps(integral));
  if (which == 255) {
    v = ScaledExact8(s, r);
    h = ScaledExact8(c, r);
    return true;
  }
  const __m256 scale = _mm256_mul_ps(_mm256_cvtepi32_ps(r), _mm256_set1_ps(1.0f / 65536.0f));
  v = ScaledFloat8(s, scale);
  h = ScaledFloat8(c, scale);
  if (which != 0) {
    // The mask leaves radii below 32768 unchanged; what it makes of the other lanes is dropped by
    // the blend.
    const __m256i r16 = _mm256_and_si256(r, _mm256_set1_epi32(0x7FFF));
    v = _mm256_blendv_epi8(v, ScaledExact8(s, r16), integral);
    h = _mm256_blendv_epi8(h, ScaledExact8(c, r16), integral);
  }
  return true;
}

// PinnedAxis4 of eight corners.
[[gnu::always_inline]] inline __m256i PinnedAxis8(__m256i x, __m256i identity, __m256i w) {
  // Scales the displacement from the identity by w / 4096, dividing by 16 here and by 256 below. A
  // displacement of 1600 with w = 2048 gives d = 100, high = 0 and rest = 800, half the way; a
  // weight of 0 puts the corner back on the identity.
  const __m256i d = _mm256_srai_epi32(_mm256_sub_epi32(x, identity), 4);
  const __m256i high = _mm256_madd_epi16(_mm256_srai_epi32(d, 8), w);
  const __m256i rest =
      _mm256_srai_epi32(_mm256_madd_epi16(_mm256_and_si256(d, _mm256_set1_epi32(255)), w), 8);
  return _mm256_add_epi32(_mm256_add_epi32(high, rest), identity);
}

[[gnu::always_inline]] inline __m256i Reversed8(__m256i x) {
  // The reversal has to cross the 128-bit halves, which a shuffle within each half can't do.
  return _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// One corner row's pinning: (rowWeight x columnWeights[c]) >> 20 of eight
// columns, and eight corners halved, pinned and stored.
struct WidePin {
  Fixed24Point* points;
  const int32_t* columnWeights;
  __m256i rowWeight;
  __m256i rowIdentity;
  uint8_t halve;

  [[gnu::always_inline]] inline __m256i Weights(int32_t from) const {
    if (columnWeights == nullptr) return _mm256_setzero_si256();
    const __m256i cw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columnWeights + from));
    // _mm256_mul_epu32 multiplies the even lanes alone into 64 bits, so the odd columns are
    // shifted down for a second product and put back afterwards. Weights of 32768 and 32768 give
    // 2^30 >> 20 = 1024.
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(cw, rowWeight), 20);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(cw, 32), rowWeight), 20);
    return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
  }

  [[gnu::always_inline]] inline void Ascending(int32_t from, __m256i v, __m256i h, __m256i w) const {
    // Halving comes before pinning, as in RowPin::Corner: rowIdentity is in halved rows already,
    // and halving afterwards would shrink it as well.
    if (halve) v = _mm256_srai_epi32(v, 1);
    if (columnWeights != nullptr) {
      v = PinnedAxis8(v, rowIdentity, w);
      h = PinnedAxis8(h,
                      _mm256_add_epi32(_mm256_set1_epi32(from * 256),
                                       _mm256_setr_epi32(0, 256, 512, 768, 1024, 1280, 1536, 1792)),
                      w);
    }
    StorePairs8(points + from, v, h);
  }
};

[[gnu::always_inline]] inline WidePin PinOf(Fixed24Point* points, int32_t row, uint32_t weight,
                                     const WideSymmRow& r) {
  // Also called for an absent row, with null points and row -1; such a pin is built but not used,
  // because SymmCellsAVX2 tests the row pointer first.
  WidePin p;
  p.points = points;
  p.columnWeights = r.columnWeights;
  p.rowWeight = _mm256_set1_epi32(int32_t(weight));
  p.rowIdentity = _mm256_set1_epi32(row * 256);
  p.halve = r.halve;
  return p;
}

}  // namespace

int32_t CircleCellsAVX2(float y, int32_t n, const int32_t* radial, const int32_t* twist,
                        Fixed24PPoint* polar, FixedRippleSupport::Displacement* shift) {
  const __m256 eight = _mm256_set1_ps(8.0f);
  __m256 x = _mm256_setr_ps(0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f);
  int32_t j = 0;
  // With n = 21 this makes cells 0 to 15 and answers 16; MakeCellRow then makes 16 to 19 as a
  // group of four and 20 alone. Stepping x by 8 stays exact for these half-integer columns.
  for (; j + 8 <= n; j += 8, x = _mm256_add_ps(x, eight)) {
    __m256i r24, a24;
    CirclePolar8(x, y, r24, a24);
    StorePairs8(polar + j, r24, a24);
    const __m256i turn = twist == nullptr ? _mm256_setzero_si256() : Lookup8(twist, r24);
    // The radius just made is the table index, so the cell must lie within the tables' length;
    // MakeCellRow's n keeps each radius below reach, and the tables run past it.
    StorePairs8(shift + j, Lookup8(radial, r24), turn);
  }
  return j;
}

int32_t SymmCellsAVX2(const WideSymmRow& row) {
  const __m256i v24s = _mm256_set1_epi32(row.v24), h24s = _mm256_set1_epi32(row.h24);
  const __m256i half = _mm256_set1_epi32(kAngle256FullTurn / 2);
  const WidePin upPin = PinOf(row.up, row.upper, row.upWeight, row);
  const WidePin lowPin = PinOf(row.low, row.lower, row.lowWeight, row);
  const bool sharedWeights = row.upWeight == row.lowWeight;
  int32_t j = 0;
  for (; j + 8 <= row.cells; j += 8) {
    __m256i radius, angle, radial, twist;
    LoadPairs8(row.polar + j, radius, angle);
    LoadPairs8(row.shift + j, radial, twist);
    const __m256i d = _mm256_add_epi32(radius, radial);
    __m256i pv, ph, qv, qh;
    // P is the cell's point at angle + twist, Q the one mirrored left to right at half a turn -
    // angle + twist. For angle 30 and twist 10 degrees they stand at 40 and 160. The lower corners
    // are their negatives, so two conversions serve four corners.
    if (row.inTurn) {
      PolartoCart8<false>(d, angle, row.quads, pv, ph);
      PolartoCart8<false>(d, _mm256_sub_epi32(half, angle), row.quads, qv, qh);
    } else if (!PolartoCart8<true>(d, _mm256_add_epi32(angle, twist), row.quads, pv, ph) ||
               !PolartoCart8<true>(d, _mm256_add_epi32(_mm256_sub_epi32(half, angle), twist),
                                   row.quads, qv, qh)) {
      // Both conversions come before the group's first store, so nothing of it is written and the
      // caller can redo all eight cells, wrapping the angles where needed.
      break;
    }
    // Every coordinate lies within +-2^26. The left-hand corners cx - j -
    // 7 .. cx - j are cells j + 7 .. j.
    const int32_t right = row.cx + 1 + j, left = row.cx - j - 7;
    __m256i wRight = _mm256_setzero_si256(), wLeft = wRight;
    if (row.up != nullptr) {
      wRight = upPin.Weights(right);
      wLeft = upPin.Weights(left);
      upPin.Ascending(right, _mm256_sub_epi32(v24s, pv), _mm256_add_epi32(h24s, ph), wRight);
      upPin.Ascending(left, _mm256_sub_epi32(v24s, Reversed8(qv)), _mm256_add_epi32(h24s, Reversed8(qh)),
                      wLeft);
    }
    if (row.low != nullptr) {
      // The upper row's weights can be reused when both row weights are equal, but without an
      // upper row they were not computed.
      if (row.up == nullptr || !sharedWeights) {
        wRight = lowPin.Weights(right);
        wLeft = lowPin.Weights(left);
      }
      lowPin.Ascending(right, _mm256_add_epi32(v24s, qv), _mm256_sub_epi32(h24s, qh), wRight);
      lowPin.Ascending(left, _mm256_add_epi32(v24s, Reversed8(pv)), _mm256_sub_epi32(h24s, Reversed8(ph)),
                       wLeft);
    }
  }
  return j;
}
VKX_AVX2_END
