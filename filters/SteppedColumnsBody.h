// The stepped engine's columns, written once for both lane widths
// (LaneForms.h): the SSE2 form (SteppedConvolution.cpp) takes four columns
// at once, the AVX2 form (SteppedConvolutionWide.cpp) eight, each 128-bit
// half doing what the SSE2 form does to two of them: the same integer sums in
// the same lanes, so the same bytes.
#pragma once

namespace {

// The signed 16-bit lanes of v widened to 32 bits: each half's low four,
// its high four.
template <class V>
[[gnu::always_inline]] inline typename V::Int WidenLow16(typename V::Int v) {
  return V::template ShiftRightSigned32<16>(V::UnpackLo16(v, v));
}
template <class V>
[[gnu::always_inline]] inline typename V::Int WidenHigh16(typename V::Int v) {
  return V::template ShiftRightSigned32<16>(V::UnpackHi16(v, v));
}

// The sums over the steps of height x (entering - leaving) at one output row
// of the columns expanded to 16 bits (base: that row), group by group,
// class by class (the differences of one height summed, then multiplied
// once) in 16-bit lanes, each group's result widened into the window sums
// s0 .. s3 (as the columns' pixels unpack: in each half, the first and
// second pixel from the row's first register, then from its second).
template <class V>
[[gnu::always_inline]] inline void ColumnStepSums(const convolution::StepTables& t, const int16_t* base,
                                                  const int32_t* enter, const int32_t* leave,
                                                  typename V::Int sums[4]) {
  using Int = typename V::Int;
  constexpr int32_t kNext = V::kBytes / 2;  // the row's second register, in 16-bit lanes
  int32_t s = 0, c = 0;
  for (const int32_t groupEnd : t.groupEnds) {
    Int g0 = V::Zero(), g1 = g0;
    for (; c < groupEnd; ++c) {
      Int d0 = V::Zero(), d1 = d0;
      for (const int32_t end = t.classes[size_t(c)].end; s < end; ++s) {
        const int16_t* e = base + enter[s];
        const int16_t* o = base + leave[s];
        d0 = V::Add16(d0, V::Sub16(V::Load(e), V::Load(o)));
        d1 = V::Add16(d1, V::Sub16(V::Load(e + kNext), V::Load(o + kNext)));
      }
      const Int h = V::Broadcast(t.classes[size_t(c)].height.v);
      g0 = V::Add16(g0, V::MulLo16(d0, h));
      g1 = V::Add16(g1, V::MulLo16(d1, h));
    }
    sums[0] = V::Add32(sums[0], WidenLow16<V>(g0));
    sums[1] = V::Add32(sums[1], WidenHigh16<V>(g0));
    sums[2] = V::Add32(sums[2], WidenLow16<V>(g1));
    sums[3] = V::Add32(sums[3], WidenHigh16<V>(g1));
  }
}

// (a x f + b) >> 23 of each lane, m's factor and bias: a window sum a of
// taps summing to S is at most 255 S, f is 2^23 / S truncated and b =
// (2^23 - f S) x 255, so a x f + b is at most 255 x 2^23 and each step is
// exact in 32 bits. SSE2 has no 32-bit multiply: it takes the products in
// 64 bits (NormalizeLanes), the same values.
template <class V>
[[gnu::always_inline]] inline typename V::Int NormalizedSums(typename V::Int a,
                                                            const convolution::NormLanes& m) {
  if constexpr (V::kHalves == 1) {
    return convolution::NormalizeLanes(a, m);
  } else {
    return V::template ShiftRight32<23>(V::Add32(V::MulLo32(a, V::Broadcast32(m.factor)), V::Broadcast32(m.bias)));
  }
}

// Columns first .. end - 1 (the image at least V::kPixels wide), rows l ..
// r - 1, V::kPixels columns at a time; half: the kernel's half length;
// expanded: room for convolution::ColumnLanes(l, r, half, 4 x V::kPixels)
// lanes.
template <class V>
void SteppedColumnRuns(const convolution::StepTables& t, const PixWorld& source,
                       const PixWorld& destination, int32_t first, int32_t end, int32_t l, int32_t r,
                       int32_t half, int16_t* expanded) {
  using Int = typename V::Int;
  constexpr int32_t kColumns = V::kPixels;
  constexpr int32_t kLanes = 4 * kColumns;  // 16-bit lanes a row
  const int32_t width = source.Width(), height = source.Height();
  const int32_t a = half - 1;
  // The columns expanded to 16 bits with their rows l - half .. r + half
  // (zeros outside the image).
  const int32_t lowest = l - half, count = (r + half + 1) - lowest;
  const int16_t* rows = expanded - ptrdiff_t(lowest) * kLanes;
  const int32_t* enter = t.Scaled(kLanes).enter.data();
  const int32_t* leave = t.Scaled(kLanes).leave.data();
  const Int none = V::Zero();
  const int32_t pairs = static_cast<int32_t>(t.tapPairs.size());
  const int32_t top = std::max(0, lowest), bottom = std::min(height, lowest + count);

  for (int32_t c = first; c < end; c += kColumns) {
    // The columns from cc (moved left at the right edge of the image);
    // columns c .. c + take - 1 are this run's.
    const int32_t cc = std::min(c, width - kColumns), take = std::min(kColumns, end - c), skip = c - cc;
    int16_t* e = expanded;
    for (int32_t y = lowest; y < lowest + count; ++y, e += kLanes) {
      if (y < top || y >= bottom) {
        V::Store(e, none);
        V::Store(e + kLanes / 2, none);
        continue;
      }
      Int lo, hi;
      V::WidenBytes(V::Load(source.RowAddress(y) + cc), lo, hi);
      V::Store(e, lo);
      V::Store(e + kLanes / 2, hi);
    }
    // The window sums of output row l - 1, tap by tap, two rows at a time
    // (an odd last tap paired with a row of weight 0).
    Int s[4] = {none, none, none, none};
    const int16_t* p = rows + ptrdiff_t(l - 1 - a) * kLanes;
    for (int32_t k = 0; k < pairs; ++k, p += 2 * kLanes) {
      const Int w = V::Broadcast(t.tapPairs[size_t(k)].v);
      const Int a0 = V::Load(p), a1 = V::Load(p + kLanes / 2);
      const Int b0 = V::Load(p + kLanes), b1 = V::Load(p + kLanes + kLanes / 2);
      s[0] = V::Add32(s[0], V::MulAdd16(V::UnpackLo16(a0, b0), w));
      s[1] = V::Add32(s[1], V::MulAdd16(V::UnpackHi16(a0, b0), w));
      s[2] = V::Add32(s[2], V::MulAdd16(V::UnpackLo16(a1, b1), w));
      s[3] = V::Add32(s[3], V::MulAdd16(V::UnpackHi16(a1, b1), w));
    }
    const int16_t* base = rows + ptrdiff_t(l) * kLanes;
    for (int32_t y = l; y < r; ++y, base += kLanes) {
      ColumnStepSums<V>(t, base, enter, leave, s);
      const convolution::NormLanes& m = t.At(y, height);
      const Int pixels = V::PackU16InOrder(V::PackS32(NormalizedSums<V>(s[0], m), NormalizedSums<V>(s[1], m)),
                                           V::PackS32(NormalizedSums<V>(s[2], m), NormalizedSums<V>(s[3], m)));
      Pix32* d = destination.RowAddress(y) + cc;
      if (take == kColumns && skip == 0) {
        V::Store(d, pixels);
      } else {
        Pix32 some[kColumns];
        V::Store(some, pixels);
        for (int32_t i = 0; i < take; ++i) d[skip + i] = some[skip + i];
      }
    }
  }
}

}  // namespace
