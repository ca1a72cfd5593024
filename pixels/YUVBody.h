// The YUY2 groups both ways, written once for both lane widths
// (LaneForms.h): the SSE2 forms (YUV.cpp) take four groups a step, the AVX2
// forms (YUVLanesWide.cpp) eight, each 128-bit half doing what the SSE2 step
// does, with the same operations in the same order in single precision, so
// every byte is the plain form's; into pixels, the halves' pixels are put
// back in row order at the end, from pixels, the pairs are taken apart in
// row order at the start.
#pragma once

namespace {

// Byte `shift / 8` of each 32-bit lane.
template <class V, int shift>
[[gnu::always_inline]] inline typename V::Int ByteOfLanes(typename V::Int x) {
  return V::And(V::template ShiftRight32<shift>(x), V::Set1x32(0xFF));
}

// One channel in 16-bit lanes: the groups' first pixels, then their second,
// truncated and held to the 16-bit range.
template <class V>
[[gnu::always_inline]] inline typename V::Int ChannelLanes(typename V::Float y0, typename V::Float y1,
                                                          typename V::Float c) {
  return V::PackS32(V::Truncate(V::Add(y0, c)), V::Truncate(V::Add(y1, c)));
}

// V::kBytes bytes of YUY2 (a group per 32-bit lane) into twice as many
// pixels. The lanes hold the groups: the first pixels of the groups in one
// set, the second pixels in another, both with the chroma terms of their
// own group. Each channel is truncated first and then held to 0..255 by the
// saturating packs, which gives the bytes of clamping first: the sums lie
// within +-600, and a value in (-1, 0) truncates to 0 either way. The
// pixels are put back in row order as bytes at the end.
template <class V>
[[gnu::always_inline]] inline void YUY2Groups(const uint8_t* in, Pix32* out) {
  using Int = typename V::Int;
  using Float = typename V::Float;
  const Int groups = V::Load(in);
  const Int bias16 = V::Set1x32(16);
  const Int bias128 = V::Set1x32(128);
  const Float u = V::ToFloat(V::Sub32(ByteOfLanes<V, 8>(groups), bias128));
  const Float v = V::ToFloat(V::Sub32(V::template ShiftRight32<24>(groups), bias128));
  const Float half = V::Set1(0.5f);
  const Float sign = V::Set1(-0.0f);
  const Float cr = V::Add(V::Mul(V::Set1(1.596f), v), half);
  const Float cg = V::Add(V::Sub(V::Xor(V::Mul(V::Set1(0.813f), v), sign), V::Mul(V::Set1(0.392f), u)), half);
  const Float cb = V::Add(V::Mul(V::Set1(2.017f), u), half);
  const Float scale = V::Set1(1.1644f);
  const Float y0 = V::Mul(V::ToFloat(V::Sub32(ByteOfLanes<V, 0>(groups), bias16)), scale);
  const Float y1 = V::Mul(V::ToFloat(V::Sub32(ByteOfLanes<V, 16>(groups), bias16)), scale);
  const Int r = ChannelLanes<V>(y0, y1, cr), g = ChannelLanes<V>(y0, y1, cg), b = ChannelLanes<V>(y0, y1, cb);
  const Int br = V::PackU16(b, r);                    // blues, then reds
  const Int ga = V::PackU16(g, V::Set1x16(255));      // greens, then alphas
  const Int bg = V::UnpackLo8(br, ga);
  const Int ra = V::UnpackHi8(br, ga);
  const Int first = V::UnpackLo16(bg, ra);   // pixels 0, 2, 4, 6 of each half
  const Int second = V::UnpackHi16(bg, ra);  // pixels 1, 3, 5, 7
  V::StoreByHalves(out, V::UnpackLo32(first, second), V::UnpackHi32(first, second));
}

// Groups g, g + step ... of a row while a whole step of them is left;
// answers the first group not converted.
template <class V>
[[gnu::always_inline]] inline int32_t YUY2GroupRuns(const uint8_t* in, Pix32* out, int32_t g,
                                                   int32_t groups) {
  constexpr int32_t kStep = V::kBytes / 4;
  for (; g + kStep <= groups; g += kStep) YUY2Groups<V>(in + 4 * g, out + 2 * g);
  return g;
}

// Each lane held to lo..hi, then truncated.
template <class V>
[[gnu::always_inline]] inline typename V::Int ClampedLanes(typename V::Float x, float lo, float hi) {
  return V::Truncate(V::Min(V::Max(x, V::Set1(lo)), V::Set1(hi)));
}

// 0.257 R + 0.504 G + 0.098 B + 16 + 0.5, in that order.
template <class V>
[[gnu::always_inline]] inline typename V::Float LumaLanes(typename V::Float R, typename V::Float G,
                                                         typename V::Float B) {
  typename V::Float y = V::Add(V::Mul(V::Set1(0.257f), R), V::Mul(V::Set1(0.504f), G));
  y = V::Add(y, V::Mul(V::Set1(0.098f), B));
  return V::Add(V::Add(y, V::Set1(16.0f)), V::Set1(0.5f));
}

// (a x P - b x Q - c x S) / 2 + 128 + 0.5, in that order.
template <class V>
[[gnu::always_inline]] inline typename V::Float ChromaLanes(float a, typename V::Float P, float b,
                                                           typename V::Float Q, float c, typename V::Float S) {
  typename V::Float t = V::Sub(V::Mul(V::Set1(a), P), V::Mul(V::Set1(b), Q));
  t = V::Sub(t, V::Mul(V::Set1(c), S));
  t = V::Add(V::Mul(V::Set1(0.5f), t), V::Set1(128.0f));
  return V::Add(t, V::Set1(0.5f));
}

// 2 x V::kBytes bytes of pixels (a pair per group) into V::kBytes bytes of
// YUY2: each pair's two lumas, and the chroma of the sums of its two
// pixels' channels.
template <class V>
[[gnu::always_inline]] inline void RGBGroups(const Pix32* in, uint8_t* out) {
  using Int = typename V::Int;
  using Float = typename V::Float;
  const Int first = V::EvenLanes32(in), second = V::OddLanes32(in);
  const Int B0 = ByteOfLanes<V, 0>(first), G0 = ByteOfLanes<V, 8>(first), R0 = ByteOfLanes<V, 16>(first);
  const Int B1 = ByteOfLanes<V, 0>(second), G1 = ByteOfLanes<V, 8>(second), R1 = ByteOfLanes<V, 16>(second);
  const Int y0 = ClampedLanes<V>(LumaLanes<V>(V::ToFloat(R0), V::ToFloat(G0), V::ToFloat(B0)), 16.0f, 235.0f);
  const Int y1 = ClampedLanes<V>(LumaLanes<V>(V::ToFloat(R1), V::ToFloat(G1), V::ToFloat(B1)), 16.0f, 235.0f);
  const Float R = V::ToFloat(V::Add32(R0, R1));
  const Float G = V::ToFloat(V::Add32(G0, G1));
  const Float B = V::ToFloat(V::Add32(B0, B1));
  const Int u = ClampedLanes<V>(ChromaLanes<V>(0.439f, B, 0.148f, R, 0.291f, G), 16.0f, 240.0f);
  const Int v = ClampedLanes<V>(ChromaLanes<V>(0.439f, R, 0.368f, G, 0.071f, B), 16.0f, 240.0f);
  V::Store(out, V::Or(V::Or(y0, V::template ShiftLeft32<8>(u)),
                      V::Or(V::template ShiftLeft32<16>(y1), V::template ShiftLeft32<24>(v))));
}

// Pairs g, g + step ... of a row while a whole step of them is left;
// answers the first pair not converted.
template <class V>
[[gnu::always_inline]] inline int32_t RGBGroupRuns(const Pix32* in, uint8_t* out, int32_t g, int32_t pairs) {
  constexpr int32_t kStep = V::kBytes / 4;
  for (; g + kStep <= pairs; g += kStep) RGBGroups<V>(in + 2 * g, out + 4 * g);
  return g;
}

}  // namespace
