// The area resampler's level runs a group of columns at a time, written once
// over the lane type V (Lanes128: four columns, Lanes256: eight; see
// LaneForms.h): each group's horizontal boxes planned in 32-bit lanes with
// the arithmetic of the per-pixel path, and boxes of one source pixel's
// area (at most two columns and two rows) summed and divided in 16-bit
// lanes, four channels a pixel, with the truncations of the scalar sums,
// the plan kept in registers. Included by FixedPixelArea.cpp for SSE2 and
// AreaLanesWide.cpp for AVX2, after PixelAreaLanes.h and a RowColumns for
// the lane width (see LevelGroup).
#pragma once

namespace {

// Where the mask is set a, else b.
template <class V>
[[gnu::always_inline]] inline typename V::Int Choose(typename V::Int mask, typename V::Int a, typename V::Int b) {
  return V::Or(V::And(mask, a), V::AndNot(mask, b));
}

// Whether the corners p[0 .. n - 1] all lie at height v and inside
// 0 .. limit - 1 across.
template <class V>
bool LevelCorners(const Fixed24Point* p, int32_t n, int32_t v, int32_t limit) {
  using I = typename V::Int;
  constexpr int kCorners = V::kPixels / 2;  // two words a corner
  const I sign = V::Set1x32(INT32_MIN);
  const I level = V::Set1x32(v);
  const I limits = V::Set1x32(int32_t(uint32_t(limit) ^ 0x80000000u));
  I good = V::Set1x32(-1);
  int32_t i = 0;
  for (; i + kCorners <= n; i += kCorners) {
    const I x = V::Load(p + i);
    good = V::And(good, V::Interleave32(V::CmpEq32(x, level), V::CmpGt32(limits, V::Xor(x, sign))));
  }
  bool all = V::All(good);
  for (; i < n; ++i) all &= (p[i].v == v) & (uint32_t(p[i].h) < uint32_t(limit));
  return all;
}

// One row's terms (first x w0 + second x w1 per channel, below 2^16) of the
// pixels in the 32-bit lanes of `first` and `second`: those of pixels 0, 1
// of each half in `lo`, of 2, 3 in `hi`, as the weights are laid.
template <class V>
[[gnu::always_inline]] inline void RowTerms(typename V::Int first, typename V::Int second, typename V::Int w0a,
                                            typename V::Int w1a, typename V::Int w0b, typename V::Int w1b,
                                            typename V::Int& lo, typename V::Int& hi) {
  const typename V::Int zero = V::Zero();
  lo = V::Add16(V::MulLo16(V::UnpackLo8(first, zero), w0a), V::MulLo16(V::UnpackLo8(second, zero), w1a));
  hi = V::Add16(V::MulLo16(V::UnpackHi8(first, zero), w0b), V::MulLo16(V::UnpackHi8(second, zero), w1b));
}

// The columns V::kPixels at a time of a level run, from their corners
// upper[0 .. kPixels] and lower[0 .. kPixels]: the lower edges' extents
// stored as the columns' spans (the upper edges' read from them first where
// reuseSpans), each box widened toward one pixel within 0 .. limit, and its
// first and last column and their weights, as the per-pixel path makes
// them. Where every box is exactly one source pixel's area over columns c0
// and c0 + 1 (weight w1 0 where it lies on c0 alone; c0 + 1 before
// rows.readable) and over rowA (weight 256) or rows rowA and rowB (weights
// narrowA and narrowB, each below 256, together 256), the boxes are summed
// and divided here and the pixels written: answers true. Otherwise the
// plan is stored for the caller's per-pixel sums: false.
// RowColumns(row, c0, readable, first, second), defined for the lane width
// before this body, fetches each box's two source pixels of a row, in
// pixel order, for the first columns in c0.
template <class V>
bool LevelGroup(const Fixed24Point* upper, const Fixed24Point* lower, int32_t* lows, int32_t* highs,
                bool reuseSpans, int32_t limit, const PixelAreaLanes::GroupRows& rows,
                PixelAreaLanes::ColumnPlan& plan, Pix32* out) {
  using I = typename V::Int;
  const I ul = V::OddLanes32(upper), ur = V::OddLanes32(upper + 1);
  const I ll = V::OddLanes32(lower), lr = V::OddLanes32(lower + 1);
  I m = V::CmpGt32(ll, lr);
  const I lowMin = Choose<V>(m, lr, ll), lowMax = Choose<V>(m, ll, lr);
  I upMin, upMax;
  if (reuseSpans) {
    upMin = V::Load(lows);
    upMax = V::Load(highs);
  } else {
    m = V::CmpGt32(ul, ur);
    upMin = Choose<V>(m, ur, ul);
    upMax = Choose<V>(m, ul, ur);
  }
  V::Store(lows, lowMin);
  V::Store(highs, lowMax);
  I h = Choose<V>(V::CmpGt32(lowMin, upMin), upMin, lowMin);
  I width = V::Sub32(Choose<V>(V::CmpGt32(lowMax, upMax), lowMax, upMax), h);
  // Widened toward one pixel: start back by half the shortfall where it
  // stays at or after 0, end on by it where it stays before the limit.
  const I one = V::Set1x32(256);
  const I thin = V::CmpGt32(one, width);
  const I half = V::template ShiftRightSigned32<1>(V::Sub32(one, width));
  const I back = V::AndNot(V::CmpGt32(half, h), V::And(thin, half));
  h = V::Sub32(h, back);
  width = V::Add32(width, back);
  const I room = V::CmpGt32(V::Set1x32(limit), V::Add32(V::Add32(h, width), half));
  width = V::Add32(width, V::And(V::And(thin, room), half));
  const I end = V::Add32(h, width);
  const I c0 = V::template ShiftRightSigned32<8>(h), c1 = V::template ShiftRightSigned32<8>(end);
  const I fraction = V::Set1x32(255);
  const I hf = V::And(h, fraction), ef = V::And(end, fraction);
  const I same = V::CmpEq32(c0, c1);
  const I w0 = Choose<V>(same, V::Sub32(ef, hf), V::Sub32(one, hf));
  const I w1 = V::AndNot(same, ef);
  const I weights = V::Or(w0, V::template ShiftLeft32<16>(w1));
  const I wide = V::CmpGt32(V::Sub32(c1, c0), V::Set1x32(1));
  if (rows.wholeRows &&
      V::All(V::AndNot(wide, V::And(V::CmpEq32(width, one), V::CmpGt32(V::Set1x32(rows.readable - 1), c0))))) {
    // Each pixel's weights in its four channel lanes: pixels (0, 1) and
    // (2, 3) of each half.
    const I w0w0 = V::Or(w0, V::template ShiftLeft32<16>(w0));
    const I w1w1 = V::Or(w1, V::template ShiftLeft32<16>(w1));
    const I w0a = V::UnpackLo32(w0w0, w0w0), w0b = V::UnpackHi32(w0w0, w0w0);
    const I w1a = V::UnpackLo32(w1w1, w1w1), w1b = V::UnpackHi32(w1w1, w1w1);
    I first, second, sums0, sums1;
    RowColumns(rows.rowA, c0, rows.readable, first, second);
    RowTerms<V>(first, second, w0a, w1a, w0b, w1b, sums0, sums1);
    if (rows.twoRows) {
      I lo, hi;
      RowColumns(rows.rowB, c0, rows.readable, first, second);
      RowTerms<V>(first, second, w0a, w1a, w0b, w1b, lo, hi);
      const I na = V::Set1x16(int16_t(rows.narrowA << 8)), nb = V::Set1x16(int16_t(rows.narrowB << 8));
      sums0 = V::Add16(V::MulHiU16(sums0, na), V::MulHiU16(lo, nb));
      sums1 = V::Add16(V::MulHiU16(sums1, na), V::MulHiU16(hi, nb));
    }
    // Divided by one source pixel's area: (sum x 0x8081) >> 23, 256 held
    // at 255 by the pack.
    const I third = V::Set1x16(int16_t(0x8081));
    const I q0 = V::template ShiftRight16<7>(V::MulHiU16(sums0, third));
    const I q1 = V::template ShiftRight16<7>(V::MulHiU16(sums1, third));
    V::Store(out, V::PackU16(q0, q1));
    return true;
  }
  V::Store(plan.h, h);
  V::Store(plan.width, width);
  V::Store(plan.c0, c0);
  V::Store(plan.c1, c1);
  V::Store(plan.cb, Choose<V>(V::CmpEq32(w1, V::Zero()), c0, c1));
  V::Store(plan.weights, weights);
  if (rows.pixelRow && V::All(V::AndNot(wide, V::CmpEq32(weights, one)))) {
    // Boxes of exactly one source pixel each on one row: the pixels
    // themselves.
    for (int k = 0; k < V::kPixels; ++k) out[k] = rows.rowA[plan.c0[k]];
    return true;
  }
  return false;
}

}  // namespace
