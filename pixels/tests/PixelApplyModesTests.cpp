// The apply modes and their line forms.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "ApplySupport.h"
#include "PixelApplyModes.h"

using namespace applytest;

namespace {

Pix32 Grey(int32_t v, int32_t a = 255) { return Pix32(uint8_t(a), uint8_t(v), uint8_t(v), uint8_t(v)); }

// One pixel through the plain form.
Pix32 Plain(int32_t mode, Pix32 b, Pix32 l) {
  // Both pixels are copies. The line form overwrites the layer with its result, so l is returned
  // and the caller's pixels stay as they were.
  ApplyPixelLine(&b, &l, 1, Mode(mode));
  return l;
}

// Every pair (b, l) of channel values, once in each colour channel (each
// channel pairs them differently), with alphas that differ.
struct AllPairs {
  // Blue pairs the high byte of i with the low one, green the reverse, and red uses shifted
  // versions of both. For i = 0x0102 blue compares 1 with 2, green 2 with 1, and red 91 with 79.
  // Each of these mappings is one to one, so 65536 steps cover all the pairs in all three
  // channels.
  std::vector<Pix32> base, layer;
  AllPairs() {
    for (int32_t i = 0; i < 65536; ++i) {
      const int32_t hi = i >> 8, lo = i & 255;
      base.push_back(Pix32(uint8_t(i * 7), uint8_t(hi ^ 0x5A), uint8_t(lo), uint8_t(hi)));
      layer.push_back(Pix32(uint8_t(i * 13 + 1), uint8_t((lo + 77) & 255), uint8_t(hi), uint8_t(lo)));
    }
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// The named values

TEST(PixelApplyModes, NamedChannelValues) {
  // b is the base value, l the layer value and r the result. Some rows fix behaviour at the ends:
  // mode 3 gives 254 for 255 and 255, mode 12 holds 200 + 100 at 255, and for 10 and 5 mode 13
  // gives 251, the byte form of -5, where mode 26 gives 0.
  const struct {
    int mode, b, l, r;
  } cases[] = {
      {3, 255, 255, 254},  {4, 255, 255, 255}, {4, 0, 0, 0},      {4, 0, 77, 77},
      {4, 0, 255, 255},    {13, 10, 5, 251},   {26, 10, 5, 0},    {25, 10, 5, 5},
      {1, 10, 5, 10},      {2, 10, 5, 5},      {5, 10, 5, 5},     {12, 200, 100, 255},
      {8, 128, 128, 255},  {8, 16, 16, 4},     {10, 100, 200, 200}, {11, 100, 150, 200},
      {14, 100, 200, 156}, {14, 200, 100, 189}, {23, 120, 10, 120}, {27, 120, 10, 10},
      {9, 0, 0, 0},        {9, 255, 0, 255},   {15, 128, 128, 128}, {16, 100, 128, 100},
  };
  for (const auto& c : cases) {
    // Base and layer carry different alphas, 40 and 90. The result has 90, so these modes change
    // the colours and keep the layer's alpha.
    const Pix32 r = Plain(c.mode, Grey(c.b, 40), Grey(c.l, 90));
    EXPECT_EQ(r, Grey(c.r, 90)) << "mode " << c.mode << " b " << c.b << " l " << c.l;
  }
}

TEST(PixelApplyModes, SharpeningStepOfTheFixedMixForm) {
  // b 100, l 80, mix 256: k = 768, v = 1024 x 100 - 768 x 80 = 40960, 160;
  // the alpha is sharpened as the colour channels are.
  Pix32 b(100, 100, 100, 100), l(80, 80, 80, 80);
  // k is three times the mix, and the base is weighted by k + 256. The two factors thus differ by
  // 256, which is why a channel with equal base and layer comes back unchanged.
  ApplyPixelLine(&b, &l, 1, 256, kApplySharpen);
  EXPECT_EQ(l, Pix32(160, 160, 160, 160));
  // Held at both ends, and a mix of 0 gives the base.
  Pix32 bright(255, 250, 10, 128), blurred(255, 100, 200, 128);
  ApplyPixelLine(&bright, &blurred, 1, 256, kApplySharpen);
  // Red: 1024 x 250 - 768 x 100 = 179200, or 700 after the shift, held at 255. Green: 10240 -
  // 153600 is negative, held at 0. Blue and alpha are equal in both pixels and stay.
  EXPECT_EQ(blurred, Pix32(255, 255, 0, 128));
  Pix32 c(1, 2, 3, 4), d(90, 80, 70, 60);
  ApplyPixelLine(&c, &d, 1, 0, kApplySharpen);
  EXPECT_EQ(d, c);
  // Mix 128: k = 384, ((640 x 100 - 384 x 80) >> 8) = 130.
  Pix32 e(100, 100, 100, 100), f(80, 80, 80, 80);
  ApplyPixelLine(&e, &f, 1, 128, kApplySharpen);
  EXPECT_EQ(f, Pix32(130, 130, 130, 130));
}

TEST(PixelApplyModes, AmbientFormOnABlackPixel) {
  // Colour channel 200, level 128, ambient 128: mode 1 gives 100 after the
  // first mix and 50 after the second; mode 0 mixes once: 100.
  const Pix32 colour(255, 200, 200, 200);
  for (const auto& c : {std::pair<int, int>{1, 50}, {0, 100}}) {
    Pix32 p = Grey(0, 33);
    // The level goes in by pointer and can be written back, so each round starts with a fresh one.
    int32_t level = 128;
    ApplyPixelLineAmbient(&p, colour, 1, &level, Mode(c.first), 128);
    EXPECT_EQ(p, Grey(c.second, 33)) << "mode " << c.first;
  }
  // Ambient 0 with level 0 blackens the pixel and keeps its alpha.
  Pix32 p(77, 10, 20, 30);
  // A level of 0 adds no light, which leaves the ambient share as the whole result.
  int32_t zero = 0;
  ApplyPixelLineAmbient(&p, colour, 1, &zero, kApplyLighten, 0);
  EXPECT_EQ(p, Pix32(77, 0, 0, 0));
  // Only the ambient light: (b x 128) >> 8.
  Pix32 q(77, 10, 21, 200);
  ApplyPixelLineAmbient(&q, colour, 1, &zero, kApplyNone, 128);
  EXPECT_EQ(q, Pix32(77, 5, 10, 100));
}

TEST(PixelApplyModes, ThresholdMix) {
  const Pix32 base = Grey(100, 100);
  // The layer value is used for the alpha as well, so the comparisons with Grey(v, v) check that
  // alpha follows the same rule as the colours.
  auto mixed = [&](int32_t layer, int32_t t) {
    Pix32 l = Grey(layer, layer);
    MixLineThreshold(&base, &l, 1, t);
    return l;
  };
  // The difference shrinks by the threshold and stops at 0: 130 - 100 = 30, less 10 leaves 20, so
  // 120. From below, 70 is 30 under the base and ends 20 under it.
  EXPECT_EQ(mixed(130, 10), Grey(120, 120));  // alpha too
  EXPECT_EQ(mixed(70, 10), Grey(80, 80));
  EXPECT_EQ(mixed(105, 10), Grey(100, 100));  // within t: the base
  EXPECT_EQ(mixed(130, 0), Grey(130, 130));   // 0 leaves the layer
  EXPECT_EQ(mixed(0, 255), Grey(100, 100));   // 255 restores the base
  // Two bytes differ by 255 at most, so thresholds from 255 up give the base back.
  EXPECT_EQ(mixed(255, 300), Grey(100, 100));
  EXPECT_EQ(mixed(130, -1), Grey(130, 130));  // a negative threshold is 0
  // The one-channel rule takes the layer first, then the base, then the threshold. Swapping the
  // first two would pull the base toward the layer instead.
  EXPECT_EQ(ChannelThreshold(130, 100, 10), 120);
  EXPECT_EQ(ChannelThreshold(70, 100, 10), 80);
  EXPECT_EQ(ChannelThreshold(95, 100, 10), 100);
  EXPECT_EQ(ChannelThreshold(255, 0, -1), 255);
}

TEST(PixelApplyModes, ThresholdFalloffByWeight) {
  // w = 128 adds (128^3) >> 16 = 32 to the threshold; w = 0 adds 256 (the
  // base returns), w = 256 adds nothing.
  const Pix32 base = Grey(100, 100);
  // The weight is passed by address because the form reads one weight per pixel; here the line is
  // a single pixel long.
  auto mixed = [&](int32_t layer, int32_t t, int32_t w) {
    Pix32 l = Grey(layer, layer);
    MixLineThreshold(&base, &l, 1, t, &w);
    return l.red;
  };
  // The difference of 40 loses 32 and leaves 8, so 108. In the next case the difference is exactly
  // 32 and nothing remains. With t = 10 the total is 42, and 50 - 42 gives 8 again.
  EXPECT_EQ(mixed(140, 0, 128), 108);
  EXPECT_EQ(mixed(132, 0, 128), 100);
  EXPECT_EQ(mixed(150, 10, 128), 108);  // 32 + 10
  EXPECT_EQ(mixed(255, 0, 0), 100);
  // Full weight adds nothing, so the plain threshold is left: 40 - 10 = 30 above the base.
  EXPECT_EQ(mixed(140, 10, 256), 130);
  EXPECT_EQ(mixed(140, 0, 192), 140 - 4);  // 64^3 >> 16 = 4
  // Two weights: u = ((256 - w1)(256 - w2)) >> 8; 128 and 128 give u = 64.
  Pix32 l = Grey(140, 140);
  const int32_t w1 = 128, w2 = 128;
  // u = 64 adds 64^3 >> 16 = 4, and 40 - 4 = 36 above the base gives 136. One weight of 128 would
  // have added 32, so a second partial weight weakens the falloff.
  MixLineThreshold(&base, &l, 1, 0, &w1, &w2);
  EXPECT_EQ(l, Grey(136, 136));
  // Either weight 256 leaves only t.
  l = Grey(140, 140);
  const int32_t full = 256, none = 0;
  // A weight of 256 makes its factor 0 and with it the whole product, so the 0 beside it has no
  // effect: 40 - 5 = 35.
  MixLineThreshold(&base, &l, 1, 5, &full, &none);
  EXPECT_EQ(l, Grey(135, 135));
}

// ---------------------------------------------------------------------------
// Every per-channel mode over every pair of channel values

TEST(PixelApplyModes, PerChannelModesAgainstTheirDefinitions) {
  const AllPairs pairs;
  const int32_t n = int32_t(pairs.base.size());
  // A fixed seed repeats the same weights in each run, so a failure can be reproduced.
  Seeded rnd(7);
  std::vector<int32_t> weights(size_t(n), 0);
  for (int32_t& w : weights) w = rnd.Below(257);
  for (int32_t m = 1; m <= 28; ++m) {
    // Modes that need the whole pixel are tested separately; here each channel's result depends on
    // that channel alone.
    if (!PerChannelMode(m)) continue;
    std::vector<Pix32> plain = pairs.layer, scalar = pairs.layer, weighted = pairs.layer;
    ApplyPixelLine(pairs.base.data(), plain.data(), n, Mode(m));
    ScalarApply::ApplyPixelLine(pairs.base.data(), scalar.data(), n, Mode(m));
    ApplyPixelLine(pairs.base.data(), weighted.data(), n, weights.data(), Mode(m));
    int32_t wrong = 0;
    // Stops after five wrong pixels per mode. A broken mode could otherwise print up to 65536
    // messages.
    for (int32_t i = 0; i < n && wrong < 5; ++i) {
      const Pix32& b = pairs.base[i];
      const Pix32 want = PlainPixel(m, b, pairs.layer[i]);
      // For a mode that the weighted form does not compute, the expected pixel is the untouched
      // layer mixed toward the base, not the mode's result.
      const Pix32 mixed = Mixed(b, WeightedComputes(m) ? want : pairs.layer[i], weights[i]);
      if (plain[i] != want || scalar[i] != want || weighted[i] != mixed) {
        ++wrong;
        ADD_FAILURE() << "mode " << m << " base " << std::hex << b.Value() << " layer "
                      << pairs.layer[i].Value() << ": " << plain[i].Value() << " "
                      << scalar[i].Value() << " " << weighted[i].Value() << ", want "
                      << want.Value() << " " << mixed.Value();
      }
    }
  }
}

TEST(PixelApplyModes, WholePixelModesAgainstTheirDefinitions) {
  // These modes look at several channels together, so covering all byte pairs is not enough and
  // whole random pixels are used. Alphas are random too, because some of these modes take the
  // alpha from the base.
  Seeded rnd(11);
  std::vector<Pix32> base, layer;
  for (int32_t i = 0; i < 6000; ++i) {
    base.push_back(rnd.Pixel());
    layer.push_back(rnd.Pixel());
  }
  // Greys, equal luminance sums, sums near 128, the saturated colours.
  const Pix32 special[] = {Grey(0), Grey(1), Grey(128), Grey(255), Pix32(9, 1, 0, 0),
                           Pix32(8, 0, 1, 1), Pix32(7, 0, 0, 5), Pix32(6, 0, 0, 4),
                           Pix32(5, 255, 0, 0), Pix32(4, 0, 255, 0), Pix32(3, 0, 0, 255),
                           Pix32(2, 255, 0, 255), Pix32(1, 200, 100, 50)};
  // Pairs each of the 13 special pixels with each of them, itself included, which adds 169 pairs
  // to the 6000 random ones.
  for (const Pix32& a : special)
    for (const Pix32& b : special) {
      base.push_back(a);
      layer.push_back(b);
    }
  const int32_t n = int32_t(base.size());
  std::vector<int32_t> weights(size_t(n), 0);
  for (int32_t& w : weights) w = rnd.Below(257);
  for (int32_t m : {6, 7, 17, 18, 19, 20, 24, 28}) {
    std::vector<Pix32> plain = layer, weighted = layer;
    ApplyPixelLine(base.data(), plain.data(), n, Mode(m));
    ApplyPixelLine(base.data(), weighted.data(), n, weights.data(), Mode(m));
    int32_t wrong = 0;
    for (int32_t i = 0; i < n && wrong < 5; ++i) {
      const Pix32 want = PlainPixel(m, base[i], layer[i]);
      // The weighted form computes all the modes in this list, so the mode's result is what gets
      // mixed toward the base.
      const Pix32 mixed = Mixed(base[i], want, weights[i]);
      if (plain[i] != want || weighted[i] != mixed) {
        ++wrong;
        ADD_FAILURE() << "mode " << m << " base " << std::hex << base[i].Value() << " layer "
                      << layer[i].Value() << ": " << plain[i].Value() << " "
                      << weighted[i].Value() << ", want " << want.Value() << " " << mixed.Value();
      }
    }
  }
}

TEST(PixelApplyModes, WholePixelCases) {
  // Mode 6 with equal sums keeps the layer, alpha included; a lighter base
  // comes with its alpha.
  const Pix32 a(10, 0, 0, 150), b(20, 0, 29, 0);  // 150 x 29 = 29 x 150
  // Both sums are 4350. The two results below show how ties are settled, so the test stops if the
  // sums are not equal.
  ASSERT_EQ(Luma(a), Luma(b));
  EXPECT_EQ(Plain(6, a, b), b);
  EXPECT_EQ(Plain(7, a, b), b);
  // Mode 6 picks the lighter pixel and mode 7 the darker one, and the winner is taken whole: the
  // alpha is 3 when the base wins and 4 when the layer does.
  EXPECT_EQ(Plain(6, Grey(200, 3), Grey(100, 4)), Grey(200, 3));
  EXPECT_EQ(Plain(7, Grey(200, 3), Grey(100, 4)), Grey(100, 4));
  // Mode 24, black base and a layer of sum 179: |0 - 128| > |179 - 128|, the
  // base replaces the layer; 28 keeps the layer.
  const Pix32 dim(60, 0, 1, 1);
  ASSERT_EQ(Luma(dim), 179);
  EXPECT_EQ(Plain(24, Grey(0, 9), dim), Grey(0, 9));
  EXPECT_EQ(Plain(28, Grey(0, 9), dim), dim);
  // Swapping the two pixels changes nothing for mode 28: the one whose sum is nearer to 128 wins,
  // 51 away against 128, now from the base side.
  EXPECT_EQ(Plain(28, dim, Grey(0, 9)), dim);
  // Hue, saturation, lightness, colour.
  EXPECT_EQ(Plain(17, Pix32(5, 255, 0, 0), Pix32(6, 0, 255, 0)), Pix32(5, 0, 255, 0));
  // The grey layer brings a saturation of 0, so what is left is the base's lightness, (200 + 50) /
  // 2 = 125. The alpha comes from the base here, as it does for 17 and 20; mode 19 keeps the
  // layer's.
  EXPECT_EQ(Plain(18, Pix32(5, 200, 100, 50), Grey(90, 6)), Grey(125, 5));
  // Lightness 100 from the base with the layer's pure red: a fully saturated colour reaches from 0
  // to twice its lightness, hence 200, 0, 0.
  EXPECT_EQ(Plain(19, Grey(100, 5), Pix32(6, 255, 0, 0)), Pix32(6, 200, 0, 0));
  EXPECT_EQ(Plain(20, Pix32(5, 255, 0, 0), Grey(100, 6)), Pix32(5, 200, 0, 0));
  EXPECT_EQ(Plain(19, Grey(101, 5), Grey(7, 6)), Grey(101, 6));  // (101 + 101) / 2
}

// ---------------------------------------------------------------------------
// What each form adds

TEST(PixelApplyModes, PlainFormLeavesTheLayerForTheModesItDoesNotHandle) {
  Seeded rnd(3);
  std::vector<Pix32> base(37), layer(37);
  for (size_t i = 0; i < base.size(); ++i) {
    base[i] = rnd.Pixel();
    layer[i] = rnd.Pixel();
  }
  // Numbers without a computation of their own in the plain form. The layer has to come back
  // whole, alpha included, even where the flags select the pixel.
  for (int32_t m : {0, 21, 22, 29, 99, 255}) {
    std::vector<Pix32> l = layer;
    ApplyPixelLine(base.data(), l.data(), 37, Mode(m));
    EXPECT_EQ(l, layer) << "mode " << m;
    std::vector<uint8_t> flags(37, 1);
    ApplyPixelLine(base.data(), l.data(), 37, Mode(m), flags.data());
    EXPECT_EQ(l, layer) << "mode " << m;
  }
  // A count of 0 or less does nothing.
  std::vector<Pix32> l = layer;
  ApplyPixelLine(base.data(), l.data(), 0, kApplyMultiply);
  // The count is signed. Read as unsigned, -5 would become a huge length and run off the row.
  ApplyPixelLine(base.data(), l.data(), -5, kApplyMultiply);
  EXPECT_EQ(l, layer);
}

TEST(PixelApplyModes, FlagsLeaveUnflaggedPixels) {
  Seeded rnd(5);
  const int32_t n = 23;
  std::vector<Pix32> base(n), layer(n);
  std::vector<uint8_t> flags(n);
  std::vector<int32_t> weights(n);
  for (int32_t i = 0; i < n; ++i) {
    base[i] = rnd.Pixel();
    layer[i] = rnd.Pixel();
    flags[i] = uint8_t(i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 7));  // any non-zero flag selects
    weights[i] = rnd.Below(257);
  }
  // Runs four forms on copies of the same layer, so each one starts from the same pixels whatever
  // the form before it wrote.
  for (int32_t m = 0; m < 30; ++m) {
    std::vector<Pix32> plain = layer, weighted = layer, fixed = layer, full = layer;
    ApplyPixelLine(base.data(), plain.data(), n, Mode(m), flags.data());
    ApplyPixelLine(base.data(), weighted.data(), n, weights.data(), Mode(m), flags.data());
    ApplyPixelLine(base.data(), fixed.data(), n, 100, Mode(m), flags.data());
    ApplyPixelLine(base.data(), full.data(), n, 256, Mode(m), flags.data());
    for (int32_t i = 0; i < n; ++i) {
      // An unflagged pixel keeps its layer value and is not mixed toward the base either, whatever
      // its weight.
      if (flags[i] == 0) {
        EXPECT_EQ(plain[i], layer[i]);
        EXPECT_EQ(weighted[i], layer[i]);
        EXPECT_EQ(fixed[i], layer[i]);
        EXPECT_EQ(full[i], layer[i]);
        continue;
      }
      // 25 and 26 act as 0 in the forms with flags.
      const bool computes = WeightedComputes(m);
      const Pix32 result = computes ? PlainPixel(m, base[i], layer[i]) : layer[i];
      EXPECT_EQ(plain[i], result) << "mode " << m << " pixel " << i;
      // At mix 256 the base has no share left, so the fixed form must agree with the plain one.
      EXPECT_EQ(full[i], result) << "mode " << m << " pixel " << i;
      EXPECT_EQ(weighted[i], Mixed(base[i], computes ? result : layer[i], weights[i]))
          << "mode " << m << " pixel " << i;
      EXPECT_EQ(fixed[i], Mixed(base[i], computes ? result : layer[i], 100))
          << "mode " << m << " pixel " << i;
    }
  }
}

TEST(PixelApplyModes, WeightedFormsMixTowardTheBase) {
  // Weight 0: the base's colour with the layer's alpha; 256: the full
  // result. The modes the weighted forms do not compute mix the layer.
  const Pix32 b(10, 100, 50, 200), l(20, 200, 150, 0);
  for (int32_t m : {0, 21, 22, 25, 26, 29, 200}) {
    // The same number serves two overloads: its address selects the form with a weight per pixel,
    // its value the form with one mix for the line.
    for (int32_t w : {0, 64, 128, 256}) {
      Pix32 out = l;
      ApplyPixelLine(&b, &out, 1, &w, Mode(m));
      EXPECT_EQ(out, Mixed(b, l, w)) << "mode " << m << " weight " << w;
      Pix32 fixed = l;
      // The fixed-mix form is checked here just for modes that mix the layer. It does compute 26,
      // so that mode would not give this result.
      if (m != 25 && m != 26) {
        ApplyPixelLine(&b, &fixed, 1, w, Mode(m));
        EXPECT_EQ(fixed, Mixed(b, l, w)) << "mode " << m << " mix " << w;
      }
    }
  }
  Pix32 out = l;
  int32_t zero = 0;
  ApplyPixelLine(&b, &out, 1, &zero, kApplyMultiply);
  EXPECT_EQ(out, Pix32(20, 100, 50, 200));
  // Weight 128 of mode 1 (lighten): halfway toward max.
  out = l;
  int32_t half = 128;
  ApplyPixelLine(&b, &out, 1, &half, kApplyLighten);
  // Lighten gives 200, 150, 200. Halfway from the base's 100, 50, 200 that is 150, 100, 200, and
  // the alpha stays at the layer's 20.
  EXPECT_EQ(out, Pix32(20, 150, 100, 200));
  // Weights outside 0..256 are held: above 256 nothing is mixed, below 0
  // the base.
  for (int32_t w : {257, 1000, INT_MAX}) {
    // The largest int is among the weights: limiting has to come before any product, which would
    // overflow otherwise. Signed overflow is undefined in C++.
    out = l;
    ApplyPixelLine(&b, &out, 1, &w, kApplyLighten);
    EXPECT_EQ(out, Pix32(20, 200, 150, 200)) << w;
  }
  for (int32_t w : {-1, -300, INT_MIN}) {
    out = l;
    ApplyPixelLine(&b, &out, 1, &w, kApplyLighten);
    EXPECT_EQ(out, Pix32(20, 100, 50, 200)) << w;
  }
}

TEST(PixelApplyModes, FixedMixForm) {
  Seeded rnd(9);
  const int32_t n = 41;
  std::vector<Pix32> base(n), layer(n);
  for (int32_t i = 0; i < n; ++i) {
    base[i] = rnd.Pixel();
    layer[i] = rnd.Pixel();
  }
  // Runs on past the highest mode that is computed, so numbers without a meaning of their own are
  // checked to behave alike in both forms.
  for (int32_t m = 0; m < 32; ++m) {
    if (m == 25) continue;
    // Mix 256 is the plain form (26 included).
    std::vector<Pix32> full = layer, plain = layer;
    ApplyPixelLine(base.data(), full.data(), n, 256, Mode(m));
    ApplyPixelLine(base.data(), plain.data(), n, Mode(m));
    EXPECT_EQ(full, plain) << "mode " << m;
    // Other mixes: the mode's result (26 computed) mixed toward the base.
    std::vector<Pix32> mixed = layer;
    ApplyPixelLine(base.data(), mixed.data(), n, 77, Mode(m));
    for (int32_t i = 0; i < n; ++i) {
      // Unlike the form with a weight per pixel, the fixed mix computes 26 when no flags are
      // given.
      const bool computes = WeightedComputes(m) || m == 26;
      const Pix32 r = computes ? PlainPixel(m, base[i], layer[i]) : layer[i];
      EXPECT_EQ(mixed[i], Mixed(base[i], r, 77)) << "mode " << m << " pixel " << i;
    }
  }
}

TEST(PixelApplyModes, ThreeRowForm) {
  // The plain form into the layer row, then the result row moved toward it
  // by the amount; the result row's alpha stays.
  const Pix32 b(1, 100, 50, 200), result(2, 10, 250, 100);
  for (int32_t m : {0, 1, 3, 6, 18, 25, 26, 40}) {
    for (int32_t amount : {0, 1, 128, 255, 256}) {
      // The rows are base, result and layer. The layer row is filled with the result row first, so
      // the plain form works on the old result and its output can be checked separately.
      Pix32 r = result, l = result;
      ApplyPixelLine(&b, &r, &l, 1, Mode(m), amount);
      const Pix32 mode = PlainPixel(m, b, result);
      EXPECT_EQ(l, mode) << "mode " << m;
      // Mixed takes the share of its second pixel. An amount of 256 therefore leaves the old row a
      // share of 0, and an amount of 0 leaves it the full 256.
      Pix32 want = Mixed(mode, result, 256 - amount);
      want.alpha = result.alpha;
      EXPECT_EQ(r, want) << "mode " << m << " amount " << amount;
    }
  }
  // Amount 256 leaves the mode's result, amount 0 the row as it was.
  Pix32 r = result, l = result;
  ApplyPixelLine(&b, &r, &l, 1, kApplyLighten, 256);
  // The maximum per channel of base and old row: 100 over 10, 250 over 50, 200 over 100. The alpha
  // of 2 is that of the result row.
  EXPECT_EQ(r, Pix32(2, 100, 250, 200));
  r = result;
  l = result;
  ApplyPixelLine(&b, &r, &l, 1, kApplyLighten, 0);
  EXPECT_EQ(r, result);
}

TEST(PixelApplyModes, ColourForm) {
  const Pix32 colour(0, 200, 100, 50);  // the colour's alpha plays no part
  const Pix32 pixel(120, 100, 100, 100);
  // Level 0 leaves the pixel, in every mode.
  for (int32_t m = 0; m < 30; ++m) {
    Pix32 p = pixel;
    int32_t level = 0;
    ApplyPixelLine(&p, colour, 1, &level, Mode(m));
    EXPECT_EQ(p, pixel) << "mode " << m;
  }
  // Level 300 becomes 256 (written back) and gives the full result.
  for (int32_t m : {0, 1, 3, 6, 7, 17, 20, 23, 28, 60}) {
    Pix32 p = pixel;
    int32_t level = 300;
    ApplyPixelLine(&p, colour, 1, &level, Mode(m));
    EXPECT_EQ(level, 256);
    Pix32 layer = colour;
    // The reference takes the pixel's alpha before applying the mode. A mode that copies a whole
    // pixel then cannot bring in the colour's own alpha.
    layer.alpha = pixel.alpha;
    // The colour form computes 1 to 20. The others in this list act as mode 0 and give the colour
    // itself, even 23 and 28, which the plain form does compute.
    const Pix32 want = (m >= 1 && m <= 20) ? PlainPixel(m, pixel, layer) : layer;
    EXPECT_EQ(p, want) << "mode " << m;
  }
  // Other levels mix; values above 22 are mode 0.
  for (int32_t m : {0, 2, 4, 13, 19, 24, 26}) {
    Pix32 p = pixel;
    int32_t level = 96;
    ApplyPixelLine(&p, colour, 1, &level, Mode(m));
    // A level within range is written back unchanged; compare the 300 above, which came back as
    // 256.
    EXPECT_EQ(level, 96);
    Pix32 layer = colour;
    layer.alpha = pixel.alpha;
    const Pix32 r = (m >= 1 && m <= 20) ? PlainPixel(m, pixel, layer) : layer;
    EXPECT_EQ(p, Mixed(pixel, r, 96)) << "mode " << m;
  }
  // 21 and 22 move the alpha by the level, unlimited, and keep the colour.
  const struct {
    // 21 subtracts the level from the alpha and 22 adds it, with the result held to a byte: 120 -
    // 300 gives 0 and 120 + 300 gives 255.
    int mode, alpha, level, result;
  } alphas[] = {{21, 120, 20, 100}, {21, 120, 300, 0}, {22, 120, 20, 140}, {22, 120, 300, 255},
                {22, 250, 256, 255}, {21, 5, 5, 0}};
  for (const auto& c : alphas) {
    Pix32 p(uint8_t(c.alpha), 1, 2, 3);
    int32_t level = c.level;
    ApplyPixelLine(&p, colour, 1, &level, Mode(c.mode));
    EXPECT_EQ(p, Pix32(uint8_t(c.result), 1, 2, 3)) << c.mode << " " << c.level;
    // These two modes do not limit the level to 256, so 300 is still 300 after the call.
    EXPECT_EQ(level, c.level);
  }
}

TEST(PixelApplyModes, AmbientForm) {
  Seeded rnd(13);
  const int32_t n = 29;
  std::vector<Pix32> line(n);
  std::vector<int32_t> levels(n);
  for (int32_t i = 0; i < n; ++i) {
    line[i] = rnd.Pixel();
    // Three kinds of level in one line: 0 at each fifth pixel, 400 at pixels 7, 14, 21 and 28, and
    // values from 0 to 256 in between. That puts the zero, limited and ordinary cases side by
    // side.
    levels[i] = i % 5 == 0 ? 0 : (i % 7 == 0 ? 400 : rnd.Below(257));
  }
  const Pix32 colour(9, 230, 120, 40);
  for (int32_t m = 0; m < 30; ++m) {
    // Ambient 256 is the colour form.
    std::vector<Pix32> a = line, c = line;
    std::vector<int32_t> la = levels, lc = levels;
    // Full ambient light leaves the pixel undimmed, so the pixels and also the levels written back
    // must match those of the colour form.
    ApplyPixelLineAmbient(a.data(), colour, n, la.data(), Mode(m), 256);
    ApplyPixelLine(c.data(), colour, n, lc.data(), Mode(m));
    EXPECT_EQ(a, c) << "mode " << m;
    EXPECT_EQ(la, lc);
    // Ambient 100.
    std::vector<Pix32> d = line;
    std::vector<int32_t> ld = levels;
    ApplyPixelLineAmbient(d.data(), colour, n, ld.data(), Mode(m), 100);
    for (int32_t i = 0; i < n; ++i) {
      const Pix32& p = line[i];
      Pix32 want;
      if (m == 21 || m == 22) {
        want = c[i];  // as the colour form: no ambient
      } else {
        // The dimmed pixel: each colour channel times 100, shifted by 8, so 200 becomes 78. The
        // alpha is not dimmed.
        const Pix32 a0(p.alpha, uint8_t(p.red * 100 >> 8), uint8_t(p.green * 100 >> 8),
                       uint8_t(p.blue * 100 >> 8));
        if (levels[i] == 0) {
          want = a0;
        } else {
          const int32_t w = levels[i] > 255 ? 256 : levels[i];
          Pix32 layer = colour;
          layer.alpha = p.alpha;
          // Modes 1 to 20 mix twice by the same level, first the mode's result with the undimmed
          // pixel, then that with the dimmed one. The other modes put the colour in directly and
          // mix once, which is why equal levels give them a stronger effect.
          const Pix32 m1 = (m >= 1 && m <= 20) ? Mixed(p, PlainPixel(m, p, layer), w) : layer;
          want = Mixed(a0, m1, w);
          want.alpha = p.alpha;
        }
      }
      EXPECT_EQ(d[i], want) << "mode " << m << " pixel " << i;
      // Levels above 255 come back as 256, except in 21 and 22, which leave the array as it was.
      EXPECT_EQ(ld[i], (m == 21 || m == 22) ? levels[i] : (levels[i] > 255 ? 256 : levels[i]));
    }
  }
}

TEST(PixelApplyModes, SupportingFunctions) {
  Pix32 p(7, 200, 100, 0);
  // The weight is the share that the first pixel keeps: 128 gives (200 + 100) / 2 = 150, 256
  // changes nothing and 0 takes the other colour. The alpha of 7 survives all three calls.
  MixPixelsRGBInPlace(&p, Pix32(9, 100, 200, 50), 128);
  EXPECT_EQ(p, Pix32(7, 150, 150, 25));
  MixPixelsRGBInPlace(&p, Pix32(9, 0, 0, 0), 256);
  EXPECT_EQ(p, Pix32(7, 150, 150, 25));
  MixPixelsRGBInPlace(&p, Pix32(9, 0, 0, 0), 0);
  EXPECT_EQ(p, Pix32(7, 0, 0, 0));

  Pix32 d(7, 200, 100, 0);
  // The result lands in the first argument. It is the distance without sign, so blue 0 against 50
  // gives 50.
  ApplyPixelDifference(d, Pix32(9, 100, 200, 50));
  EXPECT_EQ(d, Pix32(7, 100, 100, 50));

  Pix32 line[3] = {Pix32(1, 200, 100, 51), Pix32(2, 255, 255, 255), Pix32(3, 0, 1, 2)};
  const Pix32 original[3] = {line[0], line[1], line[2]};
  MixAmbientLight(line, 3, 256);
  EXPECT_EQ(line[0], original[0]);
  MixAmbientLight(line, 3, 128);
  // Halves are cut off, not rounded: 51 x 128 >> 8 = 25, and 255 becomes 127.
  EXPECT_EQ(line[0], Pix32(1, 100, 50, 25));
  EXPECT_EQ(line[1], Pix32(2, 127, 127, 127));
  MixAmbientLight(line, 3, 0);
  EXPECT_EQ(line[2], Pix32(3, 0, 0, 0));

  // Tries each value a byte can hold. Up to 22 the numbers carry over; above that they become 0.
  for (int32_t m = 0; m < 256; ++m) {
    const PixelApplyMode c = ConvertLightApplyMode(static_cast<LightApplyMode>(m));
    EXPECT_EQ(int(c), m <= 22 ? m : 0) << m;
  }
}

// ---------------------------------------------------------------------------
// The vector paths against the one-pixel paths, byte for byte

TEST(PixelApplyModes, VectorPathsEqualScalarPaths) {
  Seeded rnd(21);
  // Lengths below, at and beyond a group of four pixels. 333 is 83 groups and one pixel over, so
  // both the grouped part and the tail are exercised.
  const int32_t lengths[] = {1, 3, 4, 5, 7, 8, 13, 64, 333};
  // The ends of the range, their neighbours and the extremes of int. Both paths have to limit them
  // in the same way.
  const int32_t oddWeights[] = {0, 256, 255, 1, -1, 257, -70000, 70000, INT_MIN, INT_MAX};
  for (int32_t m = 0; m < 256; ++m) {
    for (int32_t n : lengths) {
      std::vector<Pix32> base(n), layer(n), other(n);
      std::vector<int32_t> weights(n), weights2(n);
      std::vector<uint8_t> flags(n);
      for (int32_t i = 0; i < n; ++i) {
        base[i] = rnd.Pixel();
        // About one pixel in four equals its base. Random pixels would rarely match, and ties are
        // where two implementations easily part.
        layer[i] = rnd.Below(4) == 0 ? base[i] : rnd.Pixel();
        other[i] = rnd.Pixel();
        weights[i] = rnd.Below(8) == 0 ? oddWeights[rnd.Below(10)] : rnd.Below(257);
        weights2[i] = rnd.Below(257);
        flags[i] = uint8_t(rnd.Below(3));
      }
      // The division by 3 leaves room to add up to 256: INT_MAX / 3 = 715827882, so the sum stays
      // within an int.
      const int32_t mix = rnd.Below(4) == 0 ? 256 : oddWeights[rnd.Below(10)] / 3 + rnd.Below(257);
      const PixelApplyMode mode = Mode(m);
      // Gives both implementations their own copy of the layer row and compares the whole rows.
      // The callers' lambdas hide the differing argument lists, so one helper serves all the forms
      // that write a single row.
      auto same = [&](const char* form, auto fast, auto scalar) {
        std::vector<Pix32> a = layer, b = layer;
        fast(a.data());
        scalar(b.data());
        EXPECT_EQ(a, b) << form << " mode " << m << " n " << n;
      };
      const Pix32* bp = base.data();
      same("plain", [&](Pix32* l) { ApplyPixelLine(bp, l, n, mode); },
           [&](Pix32* l) { ScalarApply::ApplyPixelLine(bp, l, n, mode); });
      same("plain+flags", [&](Pix32* l) { ApplyPixelLine(bp, l, n, mode, flags.data()); },
           [&](Pix32* l) { ScalarApply::ApplyPixelLine(bp, l, n, mode, flags.data()); });
      same("weighted", [&](Pix32* l) { ApplyPixelLine(bp, l, n, weights.data(), mode); },
           [&](Pix32* l) { ScalarApply::ApplyPixelLine(bp, l, n, weights.data(), mode); });
      same("weighted+flags",
           [&](Pix32* l) { ApplyPixelLine(bp, l, n, weights.data(), mode, flags.data()); },
           [&](Pix32* l) {
             ScalarApply::ApplyPixelLine(bp, l, n, weights.data(), mode, flags.data());
           });
      same("fixed", [&](Pix32* l) { ApplyPixelLine(bp, l, n, mix, mode); },
           [&](Pix32* l) { ScalarApply::ApplyPixelLine(bp, l, n, mix, mode); });
      same("fixed+flags", [&](Pix32* l) { ApplyPixelLine(bp, l, n, mix, mode, flags.data()); },
           [&](Pix32* l) { ScalarApply::ApplyPixelLine(bp, l, n, mix, mode, flags.data()); });
      {
        // This form writes two rows, the result and the layer, so it needs copies of both and two
        // comparisons.
        std::vector<Pix32> ra = other, rb = other, la = layer, lb = layer;
        ApplyPixelLine(bp, ra.data(), la.data(), n, mode, mix);
        ScalarApply::ApplyPixelLine(bp, rb.data(), lb.data(), n, mode, mix);
        EXPECT_EQ(ra, rb) << "three rows, mode " << m << " n " << n;
        EXPECT_EQ(la, lb) << "three rows, mode " << m << " n " << n;
      }
      {
        // The colour forms: lines and the levels written back.
        const Pix32 colour = rnd.Pixel();
        const int32_t ambients[] = {-5, 0, 1, 100, 255, 256, 300};
        const int32_t ambient = ambients[rnd.Below(7)];
        std::vector<Pix32> ca = layer, cb = layer, aa = layer, ab = layer;
        // The levels are written back as well, so each of the four calls gets its own array.
        // Sharing one would feed the second call levels that are already limited.
        std::vector<int32_t> lca = weights, lcb = weights, laa = weights, lab = weights;
        ApplyPixelLine(ca.data(), colour, n, lca.data(), mode);
        ScalarApply::ApplyPixelLine(cb.data(), colour, n, lcb.data(), mode);
        ApplyPixelLineAmbient(aa.data(), colour, n, laa.data(), mode, ambient);
        ScalarApply::ApplyPixelLineAmbient(ab.data(), colour, n, lab.data(), mode, ambient);
        EXPECT_EQ(ca, cb) << "colour, mode " << m << " n " << n;
        EXPECT_EQ(lca, lcb) << "colour, mode " << m << " n " << n;
        EXPECT_EQ(aa, ab) << "ambient " << ambient << ", mode " << m << " n " << n;
        EXPECT_EQ(laa, lab) << "ambient " << ambient << ", mode " << m << " n " << n;
      }
      // The threshold forms take no mode. Two rounds per length are enough, and repeating them for
      // all 256 numbers would check nothing new.
      if (m < 2) {
        const int32_t t = rnd.Below(300) - 20;
        same("threshold", [&](Pix32* l) { MixLineThreshold(bp, l, n, t); },
             [&](Pix32* l) { ScalarApply::MixLineThreshold(bp, l, n, t); });
        same("threshold, weights", [&](Pix32* l) { MixLineThreshold(bp, l, n, t, weights.data()); },
             [&](Pix32* l) { ScalarApply::MixLineThreshold(bp, l, n, t, weights.data()); });
        same("threshold, two weights",
             [&](Pix32* l) { MixLineThreshold(bp, l, n, t, weights.data(), weights2.data()); },
             [&](Pix32* l) {
               ScalarApply::MixLineThreshold(bp, l, n, t, weights.data(), weights2.data());
             });
      }
    }
  }
}

TEST(PixelApplyModes, HslModesVectorPathOverManyPixels) {
  // The HSL modes work in floats four pixels at a time: pixels whose
  // channels tie, greys, the ends and the middle of the range, paired with
  // each other, and random pairs.
  const int32_t levels[] = {0, 1, 2, 63, 64, 126, 127, 128, 129, 191, 254, 255};
  // 12 x 12 x 12 = 1728 pixels. The 12 with three equal channels are the greys, where hue has no
  // meaning.
  std::vector<Pix32> grid;
  for (int32_t r : levels)
    for (int32_t g : levels)
      for (int32_t b : levels) grid.push_back(Pix32(uint8_t(r ^ g), uint8_t(r), uint8_t(g), uint8_t(b)));
  std::vector<Pix32> base, layer;
  // Pairs each grid pixel with each fifth one, about 597000 pairs. The start moves with i, so over
  // five neighbouring pixels all partners get their turn.
  for (size_t i = 0; i < grid.size(); ++i)
    for (size_t j = i % 5; j < grid.size(); j += 5) {
      base.push_back(grid[i]);
      layer.push_back(grid[j]);
    }
  Seeded rnd(41);
  for (int32_t i = 0; i < 100000; ++i) {
    base.push_back(rnd.Pixel());
    layer.push_back(rnd.Pixel());
  }
  const int32_t n = int32_t(base.size());
  for (int32_t m = 17; m <= 20; ++m) {
    std::vector<Pix32> fast = layer, scalar = layer;
    ApplyPixelLine(base.data(), fast.data(), n, Mode(m));
    ScalarApply::ApplyPixelLine(base.data(), scalar.data(), n, Mode(m));
    int32_t wrong = 0;
    for (int32_t i = 0; i < n && wrong < 5; ++i) {
      // Matches are passed over quickly, and five mismatches end the loop for this mode, since one
      // fault could touch a large part of the pairs.
      if (fast[i] == scalar[i]) continue;
      ++wrong;
      ADD_FAILURE() << "mode " << m << " base " << std::hex << base[i].Value() << " layer "
                    << layer[i].Value() << ": " << fast[i].Value() << ", one at a time "
                    << scalar[i].Value();
    }
  }
  // The colour forms with each grid pixel as the colour.
  for (int32_t m = 17; m <= 20; ++m) {
    for (size_t c = 0; c < grid.size(); c += 7) {
      std::vector<Pix32> fast(grid), scalar(grid);
      // Level 256 gives the full result. A smaller level would mix in the pixel and could hide a
      // difference of one step.
      std::vector<int32_t> lf(grid.size(), 256), ls(grid.size(), 256);
      ApplyPixelLine(fast.data(), grid[c], int32_t(grid.size()), lf.data(), Mode(m));
      ScalarApply::ApplyPixelLine(scalar.data(), grid[c], int32_t(grid.size()), ls.data(), Mode(m));
      ASSERT_EQ(fast, scalar) << "mode " << m << " colour " << std::hex << grid[c].Value();
    }
  }
}

TEST(PixelApplyModes, ScalarThresholdIsTheChannelRule) {
  Seeded rnd(31);
  const int32_t n = 500;
  std::vector<Pix32> base(n), layer(n);
  std::vector<int32_t> w1(n), w2(n);
  for (int32_t i = 0; i < n; ++i) {
    base[i] = rnd.Pixel();
    layer[i] = rnd.Pixel();
    w1[i] = rnd.Below(257);
    w2[i] = rnd.Below(257);
  }
  for (int32_t t : {0, 1, 17, 100, 254, 255, 256}) {
    std::vector<Pix32> one = layer, two = layer;
    ScalarApply::MixLineThreshold(base.data(), one.data(), n, t, w1.data());
    ScalarApply::MixLineThreshold(base.data(), two.data(), n, t, w1.data(), w2.data());
    for (int32_t i = 0; i < n; ++i) {
      // u is how far the weight is from full. At weight 0 the cube adds 256^3 >> 16 = 256, more
      // than two bytes can differ, so the base returns; at 256 it adds nothing.
      const int32_t u1 = 256 - w1[i];
      const int32_t u2 = ((256 - w1[i]) * (256 - w2[i])) >> 8;
      const int32_t t1 = int32_t((int64_t(u1) * u1 * u1) >> 16) + t;
      const int32_t t2 = int32_t((int64_t(u2) * u2 * u2) >> 16) + t;
      // blue is the first of the pixel's four bytes in memory, so indexes 0 to 3 from its address
      // reach all the channels, alpha included.
      const uint8_t* b = &base[i].blue;
      const uint8_t* l = &layer[i].blue;
      for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ((&one[i].blue)[k], ChannelThreshold(l[k], b[k], t1));
        EXPECT_EQ((&two[i].blue)[k], ChannelThreshold(l[k], b[k], t2));
      }
    }
  }
}
