// The bodies of the luminance key's and the premultiplied repair's row
// forms over the lane type V (Lanes128, Lanes256; see LaneForms.h): one
// pixel a 32-bit lane, each lane the steps of KeyPixels in the same order.
// Included by PixWorldKeys.cpp for SSE2 and KeyLanesWide.cpp for AVX2,
// after KeyLanes.h and KeyPixels.h.
#pragma once

namespace {

template <class V>
void LuminanceKeyRow(Pix32* p, int32_t width, float keyLength, float threshold, uint8_t invert) {
  using I = typename V::Int;
  using F = typename V::Float;
  const I byte = V::Set1x32(0xFF);
  const F key = V::Set1(keyLength);
  const F t = V::Set1(threshold);
  const F root2 = V::Set1(1.41421356f);
  const I magnitude = V::Set1x32(0x7FFFFFFF);
  const I colours = V::Set1x32(0x00FFFFFF);
  const I ones = V::Set1x32(-1);
  // Keyed-out lanes (difference below the threshold) take alpha 0 unless
  // inverted.
  const I flip = invert != 0 ? ones : V::Zero();
  int32_t x = 0;
  for (; x + V::kPixels <= width; x += V::kPixels) {
    const I px = V::Load(p + x);
    const I b = V::And(px, byte);
    const I g = V::And(V::template ShiftRight32<8>(px), byte);
    const I r = V::And(V::template ShiftRight32<16>(px), byte);
    // Each lane's high half is 0: the pair sums are the squares.
    const I squares = V::Add32(V::Add32(V::MulAdd16(r, r), V::MulAdd16(g, g)), V::MulAdd16(b, b));
    const F length = V::Sqrt(V::ToFloat(squares));
    const F d = V::Div(V::Bits(V::And(V::Bits(V::Sub(length, key)), magnitude)), root2);
    const I within = V::Bits(V::CmpLt(d, t));
    const I opaque = V::Xor(V::Xor(within, ones), flip);
    V::Store(p + x, V::Or(V::And(px, colours), V::AndNot(colours, opaque)));
  }
  for (; x < width; ++x) p[x].alpha = KeyPixels::LuminanceAlpha(p[x], keyLength, threshold, invert);
}

template <class V>
void UnmixRow(Pix32* p, int32_t width, Pix32 background) {
  using I = typename V::Int;
  using F = typename V::Float;
  const F backBlue = V::Set1(float(background.blue));
  const F backGreen = V::Set1(float(background.green));
  const F backRed = V::Set1(float(background.red));
  const I byte = V::Set1x32(0xFF);
  const I ones = V::Set1x32(-1);
  const F zero = V::Set1(0.0f), full = V::Set1(255.0f), one = V::Set1(1.0f);
  int32_t x = 0;
  for (; x + V::kPixels <= width; x += V::kPixels) {
    const I px = V::Load(p + x);
    const I alpha = V::template ShiftRight32<24>(px);
    // Transparent and opaque pixels stay as they are.
    const I keep = V::Or(V::CmpEq32(alpha, V::Zero()), V::CmpEq32(alpha, byte));
    if (!V::Any(V::Xor(keep, ones))) continue;
    // Alpha 0 (its result is never kept) divides by 0.001 instead of 0, so
    // that no lane raises a division by zero where a host has unmasked it;
    // every other alpha gives f >= 1 / 255, which the maximum leaves.
    const F f = V::Max(V::Mul(V::ToFloat(alpha), V::Set1(1.0f / 255.0f)), V::Set1(0.001f));
    const F g = V::Sub(one, f);
    auto unmix = [&](I c, F back) {
      const F v = V::Div(V::Sub(V::ToFloat(c), V::Mul(back, g)), f);
      return V::Truncate(V::Min(V::Max(v, zero), full));
    };
    const I blue = unmix(V::And(px, byte), backBlue);
    const I green = unmix(V::And(V::template ShiftRight32<8>(px), byte), backGreen);
    const I red = unmix(V::And(V::template ShiftRight32<16>(px), byte), backRed);
    const I out = V::Or(V::Or(V::template ShiftLeft32<24>(alpha), V::template ShiftLeft32<16>(red)),
                        V::Or(V::template ShiftLeft32<8>(green), blue));
    V::Store(p + x, V::Or(V::And(keep, px), V::AndNot(keep, out)));
  }
  for (; x < width; ++x) KeyPixels::Unmix(p[x], background);
}

}  // namespace
