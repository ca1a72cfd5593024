// The footprints of a run's columns over the lane type V (Lanes128,
// Lanes256; see LaneForms.h), one column a 32-bit lane, each lane the steps
// of LineArea::GetPixel in the same order. Included by Distort.cpp for SSE2
// and DistortLanesWide.cpp for AVX2, after Distort.h.
#pragma once

namespace {

// RoundFixed in lanes for positions in 0..32767 (a footprint's corners held
// to the source, and their spans): x x 65536 is exact in single precision
// and below 2^31, and so is its whole part t and x x 65536 - t; rounding
// half up is t + (fraction >= 0.5), as the double sum gives it.
template <class V>
[[gnu::always_inline]] inline typename V::Int RoundFixedLanes(typename V::Float x) {
  const typename V::Float y = V::Mul(x, V::Set1(65536.0f));
  const typename V::Int t = V::Truncate(y);
  const typename V::Float fraction = V::Sub(y, V::ToFloat(t));
  return V::Sub32(t, V::Bits(V::CmpGe(fraction, V::Set1(0.5f))));
}

// WidenSpan in lanes, for starts and lengths of 0..size and sizes below
// 2^30, where no sum of them reaches 2^31.
template <class V>
[[gnu::always_inline]] inline void WidenSpanLanes(typename V::Int& start, typename V::Int& length, int32_t size) {
  using I = typename V::Int;
  const I one = V::Set1x32(65536);
  const I whole = V::Set1x32(size);
  // pad = (65536 - length) >> 1 for a span shorter than a pixel, else 0
  // (which leaves both steps below as they are).
  const I pad = V::And(V::template ShiftRightSigned32<1>(V::Sub32(one, length)), V::CmpGt32(one, length));
  const I before = V::AndNot(V::CmpGt32(pad, start), pad);
  start = V::Sub32(start, before);
  length = V::Add32(length, before);
  const I room = V::CmpGt32(whole, V::Add32(V::Add32(start, length), pad));
  length = V::Add32(length, V::And(room, pad));
  const I over =
      V::CmpGt32(V::template ShiftRightSigned32<8>(V::Add32(start, length)), V::Set1x32(size >> 8));
  length = V::Or(V::And(over, V::Sub32(whole, start)), V::AndNot(over, length));
}

// The plain comparisons of GetPixel in lanes: LanesLo(a, b) answers b when
// b < a (and a otherwise), LanesHi(a, b) b when b > a, LanesHeld the value
// at `at` held to 0 below 0 and to size above size, as the scalar forms do
// for every value and signed zero.
template <class V>
[[gnu::always_inline]] inline typename V::Float LanesLo(typename V::Float x, typename V::Float y) {
  return V::Min(y, x);
}
template <class V>
[[gnu::always_inline]] inline typename V::Float LanesHi(typename V::Float x, typename V::Float y) {
  return V::Max(y, x);
}
template <class V>
[[gnu::always_inline]] inline typename V::Float LanesHeld(const float* at, typename V::Float size) {
  return V::Min(size, V::Max(V::Bits(V::Zero()), V::Bits(V::Load(at))));
}

// Each of the run's `count` columns' footprint from the source points under
// its boundaries (none of them a NaN): the bounding box of its four corners
// held to the source, rounded to 16.16 and, for sources below 16384 pixels
// each way, widened toward a pixel (WidenSpan; the caller widens the others
// after). Lanes past the run work on the repeated last boundary.
template <class V>
[[gnu::always_inline]] inline void ColumnFootprints(RunColumns& r, int32_t count, int32_t sourceWidth,
                                                    int32_t sourceHeight, int32_t widthFixed, int32_t heightFixed,
                                                    bool lit) {
  using F = typename V::Float;
  const F width = V::Set1(float(sourceWidth));
  const F height = V::Set1(float(sourceHeight));
  const bool laneWiden = sourceWidth < 16384 && sourceHeight < 16384;
  for (int32_t i = 0; i < count; i += V::kPixels) {
    // The footprint's corners as GetPixel takes them: a = top left,
    // b = bottom left, c = top right, d = bottom right.
    const F h0 = LanesHeld<V>(r.topH + i, width), h1 = LanesHeld<V>(r.bottomH + i, width);
    const F h2 = LanesHeld<V>(r.topH + i + 1, width), h3 = LanesHeld<V>(r.bottomH + i + 1, width);
    const F v0 = LanesHeld<V>(r.topV + i, height), v1 = LanesHeld<V>(r.bottomV + i, height);
    const F v2 = LanesHeld<V>(r.topV + i + 1, height), v3 = LanesHeld<V>(r.bottomV + i + 1, height);
    const F hmin = LanesLo<V>(LanesLo<V>(h0, h1), LanesLo<V>(h2, h3));
    const F hmax = LanesHi<V>(LanesHi<V>(h0, h1), LanesHi<V>(h2, h3));
    const F vmin = LanesLo<V>(LanesLo<V>(v0, v1), LanesLo<V>(v2, v3));
    const F vmax = LanesHi<V>(LanesHi<V>(v0, v1), LanesHi<V>(v2, v3));
    const F across = V::Sub(hmax, hmin);
    const F down = V::Sub(vmax, vmin);
    typename V::Int h = RoundFixedLanes<V>(hmin), w = RoundFixedLanes<V>(across);
    typename V::Int v = RoundFixedLanes<V>(vmin), ht = RoundFixedLanes<V>(down);
    if (laneWiden) {
      WidenSpanLanes<V>(h, w, widthFixed);
      WidenSpanLanes<V>(v, ht, heightFixed);
    }
    V::Store(r.hs + i, h);
    V::Store(r.ws + i, w);
    V::Store(r.vs + i, v);
    V::Store(r.hts + i, ht);
    if (lit) {
      V::Store(r.lightAt[0] + i, V::Bits(vmin));
      V::Store(r.lightAt[1] + i, V::Bits(down));
      V::Store(r.lightAt[2] + i, V::Bits(hmin));
      V::Store(r.lightAt[3] + i, V::Bits(across));
    }
  }
}

}  // namespace
