// The two-dimensional pass's blocks over planes of 16-bit channels, written
// once for both lane widths (LaneForms.h): V::kBytes / 2 pixels a call (8 in
// SSE2, 16 in AVX2), each channel of both taps of a pair interleaved and
// weighed by one multiply-add into 32-bit sums, the colour weights of
// better alpha, trunc(a x v / 255), made once for every pixel of the call:
// the same integer sums as TwoDBlockBody.h, so the same bytes.
#pragma once

namespace {

template <class V, bool kBetter>
[[gnu::always_inline]] inline void PlaneBlockLanes(const convolution::PlaneTapPair* pairs, int32_t count,
                                                   ptrdiff_t planeStep, int32_t x, __m128i* s) {
  using Int = typename V::Int;
  const Int zero = V::Zero();
  // Sums by channel: lo holds pixels 0 .. 3 of each half, hi pixels 4 .. 7.
  Int blueLo = zero, blueHi = zero, greenLo = zero, greenHi = zero;
  Int redLo = zero, redHi = zero, alphaLo = zero, alphaHi = zero;
  const Int third = V::Set1x16(int16_t(32897));  // x / 255 = (x x 32897) >> 23, x < 65536
  const ptrdiff_t g = planeStep, r = 2 * planeStep, al = 3 * planeStep;
  for (int32_t k = 0; k < count; ++k) {
    const convolution::PlaneTapPair& pair = pairs[k];
    const Int values = V::Set1x32(int32_t(pair.values));
    const uint16_t* a = pair.first + x;
    const uint16_t* b = pair.second + x;
    const Int alphaA = V::Load(a + al), alphaB = V::Load(b + al);
    const Int alphasLo = V::UnpackLo16(alphaA, alphaB), alphasHi = V::UnpackHi16(alphaA, alphaB);
    alphaLo = V::Add32(alphaLo, V::MulAdd16(alphasLo, values));
    alphaHi = V::Add32(alphaHi, V::MulAdd16(alphasHi, values));
    Int weightsLo = values, weightsHi = values;
    if (kBetter) {
      weightsLo = V::template ShiftRight16<7>(V::MulHiU16(V::MulLo16(alphasLo, values), third));
      weightsHi = V::template ShiftRight16<7>(V::MulHiU16(V::MulLo16(alphasHi, values), third));
    }
    const Int blueA = V::Load(a), blueB = V::Load(b);
    blueLo = V::Add32(blueLo, V::MulAdd16(V::UnpackLo16(blueA, blueB), weightsLo));
    blueHi = V::Add32(blueHi, V::MulAdd16(V::UnpackHi16(blueA, blueB), weightsHi));
    const Int greenA = V::Load(a + g), greenB = V::Load(b + g);
    greenLo = V::Add32(greenLo, V::MulAdd16(V::UnpackLo16(greenA, greenB), weightsLo));
    greenHi = V::Add32(greenHi, V::MulAdd16(V::UnpackHi16(greenA, greenB), weightsHi));
    const Int redA = V::Load(a + r), redB = V::Load(b + r);
    redLo = V::Add32(redLo, V::MulAdd16(V::UnpackLo16(redA, redB), weightsLo));
    redHi = V::Add32(redHi, V::MulAdd16(V::UnpackHi16(redA, redB), weightsHi));
  }
  // To pixels: each group of four pixels' channels transposed into four
  // registers of blue, green, red, alpha.
  auto transpose = [](__m128i b, __m128i gr, __m128i rd, __m128i a, __m128i* out) {
    const __m128i bg0 = _mm_unpacklo_epi32(b, gr), bg1 = _mm_unpackhi_epi32(b, gr);
    const __m128i ra0 = _mm_unpacklo_epi32(rd, a), ra1 = _mm_unpackhi_epi32(rd, a);
    out[0] = _mm_unpacklo_epi64(bg0, ra0);
    out[1] = _mm_unpackhi_epi64(bg0, ra0);
    out[2] = _mm_unpacklo_epi64(bg1, ra1);
    out[3] = _mm_unpackhi_epi64(bg1, ra1);
  };
  for (int h = 0; h < V::kHalves; ++h) {
    transpose(V::Half(blueLo, h), V::Half(greenLo, h), V::Half(redLo, h), V::Half(alphaLo, h), s + 8 * h);
    transpose(V::Half(blueHi, h), V::Half(greenHi, h), V::Half(redHi, h), V::Half(alphaHi, h), s + 8 * h + 4);
  }
}

template <class V>
[[gnu::always_inline]] inline void PlaneBlock(const convolution::PlaneTapPair* pairs, int32_t count,
                                              ptrdiff_t planeStep, int32_t x, bool better, __m128i* s) {
  if (better) {
    PlaneBlockLanes<V, true>(pairs, count, planeStep, x, s);
  } else {
    PlaneBlockLanes<V, false>(pairs, count, planeStep, x, s);
  }
}

}  // namespace
