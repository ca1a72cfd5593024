// The AVX2 forms of the two-dimensional pass's blocks: of eight pixels
// (TwoDBlockBody.h), each pair of taps over eight pixels at a time, and of
// sixteen over the planes (TwoDPlanesBody.h).
#include <immintrin.h>

#include "ConvolutionLanes.h"
#include "LaneForms.h"

VKX_AVX2_BEGIN
#include "Lanes256.h"
#include "TwoDBlockBody.h"
#include "TwoDPlanesBody.h"

void convolution::TapBlockAVX2(const TapPair* pairs, int32_t count, int32_t x, bool better, __m128i s[8]) {
  TapBlock<Lanes256>(pairs, count, x, better, s);
}

void convolution::PlaneBlockAVX2(const PlaneTapPair* pairs, int32_t count, ptrdiff_t planeStep, int32_t x,
                                 bool better, __m128i s[16]) {
  PlaneBlock<Lanes256>(pairs, count, planeStep, x, better, s);
}
VKX_AVX2_END
