// The two-dimensional pass's blocks of eight pixels, written once for both
// lane widths (LaneForms.h): the SSE2 form (TwoDConvolution.cpp) loads four
// pixels of each tap at a time, the AVX2 form (TwoDConvolutionWide.cpp)
// eight, each 128-bit half doing what an SSE2 load does: the same integer
// sums in the same lanes, so the same bytes.
#pragma once

namespace {

// One pixel of both taps a half (p: their channels interleaved, the first
// tap's pixel in the low lane of each pair) weighed and summed into its four
// 32-bit lanes: every channel times the tap's value (faster), or the colours
// times trunc(a x v / 255) of their own pixel and alpha times v (better).
template <class V, bool kBetter>
[[gnu::always_inline]] inline typename V::Int PairSumLanes(typename V::Int p, typename V::Int values,
                                                          typename V::Int alphaValues) {
  using Int = typename V::Int;
  if (!kBetter) return V::MulAdd16(p, values);
  const Int alphaLanes = V::Set4x32(0, 0, 0, -1);
  const Int third = V::Set1x16(int16_t(32897));  // x / 255 = (x x 32897) >> 23, x < 65536
  const Int alphas = V::template Shuffle32<0xFF>(p);
  const Int w = V::template ShiftRight16<7>(V::MulHiU16(V::MulLo16(alphas, values), third));
  return V::MulAdd16(p, V::Or(V::AndNot(alphaLanes, w), alphaValues));
}

// Pixels x .. x + 7 of every pair of taps summed into s (pixel i's four
// channels in s[i]).
template <class V, bool kBetter>
[[gnu::always_inline]] inline void TapBlockLanes(const convolution::TapPair* pairs, int32_t count, int32_t x,
                                                 __m128i s[8]) {
  using Int = typename V::Int;
  constexpr int kLoads = 8 / V::kPixels;
  const Int zero = V::Zero();
  // Load g's sums: in each half, its pixels 0, 1, 2, 3.
  Int q[kLoads][4];
  for (auto& load : q)
    for (Int& sum : load) sum = zero;
  for (int32_t k = 0; k < count; ++k) {
    const convolution::TapPair& pair = pairs[k];
    const Int values = V::Broadcast(pair.values);
    const Int alphaValues = V::Broadcast(pair.alphaValues);
    for (int g = 0; g < kLoads; ++g) {
      const Int a = V::Load(pair.first + x + g * V::kPixels);
      const Int b = V::Load(pair.second + x + g * V::kPixels);
      // Per half: pixels 0, 1 of both taps, then 2, 3.
      const Int lo = V::UnpackLo8(a, b), hi = V::UnpackHi8(a, b);
      q[g][0] = V::Add32(q[g][0], PairSumLanes<V, kBetter>(V::UnpackLo8(lo, zero), values, alphaValues));
      q[g][1] = V::Add32(q[g][1], PairSumLanes<V, kBetter>(V::UnpackHi8(lo, zero), values, alphaValues));
      q[g][2] = V::Add32(q[g][2], PairSumLanes<V, kBetter>(V::UnpackLo8(hi, zero), values, alphaValues));
      q[g][3] = V::Add32(q[g][3], PairSumLanes<V, kBetter>(V::UnpackHi8(hi, zero), values, alphaValues));
    }
  }
  for (int g = 0; g < kLoads; ++g)
    for (int h = 0; h < V::kHalves; ++h)
      for (int j = 0; j < 4; ++j) s[4 * (g * V::kHalves + h) + j] = V::Half(q[g][j], h);
}

template <class V>
[[gnu::always_inline]] inline void TapBlock(const convolution::TapPair* pairs, int32_t count, int32_t x,
                                            bool better, __m128i s[8]) {
  if (better) {
    TapBlockLanes<V, true>(pairs, count, x, s);
  } else {
    TapBlockLanes<V, false>(pairs, count, x, s);
  }
}

}  // namespace
