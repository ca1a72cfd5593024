// Alpha from a channel.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "FilterTestSupport.h"
#include "MakeAlpha.h"

namespace {

const int16_t kW = 40;
const int16_t kH = 100;

// The identity curve: levels 0..255, gamma 1, out 0..255.
void Identity(Host* host, const PixWorld& image, AlphaInputMode mode, PcParms settings,
              ChannelFrom channel, float amount = 0) {
  MakeAlpha(host, image, image, mode, image, image, settings, amount, 0, 255, 1, 0, 255, channel,
            0);
}

// The chooser's weights for every pixel of the image, as a back end's own
// chooser computes them.
std::vector<int32_t> Weights(const PixWorld& image, PcParms settings) {
  PixelChooser chooser(0, settings, image);
  std::vector<int32_t> out;
  for (int32_t y = 0; y < image.Height(); ++y) {
    if (chooser.byProperty) {
      chooser.MakeLineBlends(image.RowAddress(y));
    } else {
      chooser.MakeLineBlends(y);
    }
    out.insert(out.end(), chooser.lineBlends, chooser.lineBlends + image.Width());
  }
  return out;
}

// A row of reds 0..255 (green and blue from the column, alpha 200).
void RedRamp(const PixWorld& image) {
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x)
      image.RowAddress(y)[x] = Pix32(200, uint8_t(x), uint8_t(x * 7 + y), uint8_t(255 - x));
}

}  // namespace

TEST(MakeAlpha, EverythingSelectedTakesTheCurveOfTheChannel) {
  // Mode 2, a chooser that selects everything: alpha = curve[channel], the
  // colours stay.
  PixWorld image(Box(kW, kH));
  for (ChannelFrom channel : {kFromRed, kFromGreen, kFromAlpha, kFromInverseBlue}) {
    FillRandom(image, 1);
    const std::vector<Pix32> before = Pixels(image);
    TestHost host;
    Identity(&host, image, kAlphaLeftOutKeep, Settings(0, 0, 0), channel);
    const std::vector<Pix32> after = Pixels(image);
    for (size_t i = 0; i < after.size(); ++i) {
      const Pix32 s = before[i];
      const uint8_t v = channel == kFromRed     ? s.red
                        : channel == kFromGreen ? s.green
                        : channel == kFromAlpha ? s.alpha
                                                : uint8_t(255 - s.blue);
      ASSERT_EQ(after[i], Pix32(v, s.red, s.green, s.blue)) << channel << " " << i;
    }
    EXPECT_EQ(host.GetProgressPolls(), 2);  // rows 0 and 64
  }
  // Levels 64..192, gamma 1 into 0..255: 64 and below 0, 96 gives 64, 128
  // gives 128, 160 gives 191, 192 and above 255; from luma.
  PixWorld row(Box(7, 1));
  SetRow(row, 0,
         {Opaque(0, 0, 0), Opaque(64, 64, 64), Opaque(96, 96, 96), Opaque(128, 128, 128),
          Opaque(160, 160, 160), Opaque(192, 192, 192), Opaque(255, 255, 255)});
  MakeAlpha(nullptr, row, row, kAlphaLeftOutKeep, row, row, Settings(0, 0, 0), 0, 64, 192, 1, 0,
            255, kFromLuma, 0);
  const uint8_t alphas[] = {0, 0, 64, 128, 191, 255, 255};
  for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(At(row, x, 0).alpha, alphas[x]) << x;
  // outLow = outHigh: a flat curve.
  FillRandom(image, 2);
  MakeAlpha(nullptr, image, image, kAlphaLeftOutClear, image, image, Settings(0, 0, 0), 0, 10, 90,
            2, 77, 77, kFromLuma, 0);
  for (const Pix32& p : Pixels(image)) ASSERT_EQ(p.alpha, 77);
}

TEST(MakeAlpha, AHardChooserGivesTheLeftOutAlphaOfTheMode) {
  // Red 100..255 without softness: the left half (red 200) is selected and
  // takes the curve (inverse red: 55), the right half (red 50) is left out.
  PixWorld image(Box(kW, kH));
  struct Case {
    AlphaInputMode mode;
    int32_t leftOut;  // -1: the source alpha
  } cases[] = {{kAlphaLeftOutClear, 0}, {kAlphaLeftOutOpaque, 255}, {kAlphaLeftOutKeep, -1},
               {AlphaInputMode(7), 0}};
  for (const Case& c : cases) {
    Lcg g{3};
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        image.RowAddress(y)[x] =
            Pix32(uint8_t(g.Next() >> 24), x < kW / 2 ? 200 : 50, uint8_t(x), uint8_t(y));
    const std::vector<Pix32> before = Pixels(image);
    Identity(nullptr, image, c.mode, Settings(2, 100, 255), kFromInverseRed);
    const std::vector<Pix32> after = Pixels(image);
    for (size_t i = 0; i < after.size(); ++i) {
      const Pix32 s = before[i];
      const uint8_t a = s.red == 200 ? 55 : c.leftOut < 0 ? s.alpha : uint8_t(c.leftOut);
      ASSERT_EQ(after[i], Pix32(a, s.red, s.green, s.blue)) << c.mode << " " << i;
    }
  }
}

TEST(MakeAlpha, ASoftChooserBlendsTheAlphas) {
  // Red 100..200 with softness 40 over a ramp of reds: each pixel's alpha is
  // ((256 - w) a0 + curve w) >> 8 with the chooser's weight w.
  PixWorld image(Box(256, 3));
  const PcParms soft = Settings(2, 100, 200, 40);
  RedRamp(image);
  const std::vector<int32_t> weights = Weights(image, soft);
  const std::vector<Pix32> before = Pixels(image);
  bool sawHalf = false;
  for (AlphaInputMode mode : {kAlphaLeftOutClear, kAlphaLeftOutOpaque, kAlphaLeftOutKeep}) {
    RedRamp(image);
    // A curve that is 0 everywhere.
    MakeAlpha(nullptr, image, image, mode, image, image, soft, 0, 0, 255, 1, 0, 0, kFromGreen, 0);
    const std::vector<Pix32> after = Pixels(image);
    for (size_t i = 0; i < after.size(); ++i) {
      const Pix32 s = before[i];
      const int32_t w = weights[i];
      const int32_t a0 = mode == kAlphaLeftOutClear ? 0 : mode == kAlphaLeftOutOpaque ? 255 : 200;
      ASSERT_EQ(after[i], Pix32(uint8_t(((256 - w) * a0) >> 8), s.red, s.green, s.blue)) << i;
      if (w == 128 && mode == kAlphaLeftOutOpaque) {
        // (128 x 255 + 0) >> 8
        EXPECT_EQ(after[i].alpha, 127);
        sawHalf = true;
      }
    }
  }
  EXPECT_TRUE(sawHalf);
  // The curve's value comes in by the weight: identity on green.
  RedRamp(image);
  MakeAlpha(nullptr, image, image, kAlphaLeftOutKeep, image, image, soft, 0, 0, 255, 1, 0, 255,
            kFromGreen, 0);
  const std::vector<Pix32> after = Pixels(image);
  for (size_t i = 0; i < after.size(); ++i) {
    const Pix32 s = before[i];
    const int32_t w = weights[i];
    EXPECT_EQ(after[i].alpha, ((256 - w) * 200 + s.green * w) >> 8) << i;
  }
}

TEST(MakeAlpha, AmountMixesTheSourceAlphaBack) {
  // Amount 50: every weight 256 x (256 - 128) >> 8 = 128, through the blend
  // even with a hard chooser.
  PixWorld image(Box(kW, 4));
  FillRandom(image, 4);
  const std::vector<Pix32> before = Pixels(image);
  Identity(nullptr, image, kAlphaLeftOutKeep, Settings(0, 0, 0), kFromBlue, 50);
  const std::vector<Pix32> after = Pixels(image);
  for (size_t i = 0; i < after.size(); ++i) {
    const Pix32 s = before[i];
    ASSERT_EQ(after[i], Pix32(uint8_t((128 * s.alpha + 128 * s.blue) >> 8), s.red, s.green, s.blue));
  }
  // Mode 0 mixes with the left-out alpha 0 instead: half the blue.
  FillRandom(image, 4);
  Identity(nullptr, image, kAlphaLeftOutClear, Settings(0, 0, 0), kFromBlue, 50);
  const std::vector<Pix32> half = Pixels(image);
  for (size_t i = 0; i < half.size(); ++i) ASSERT_EQ(half[i].alpha, (128 * before[i].blue) >> 8);
  // Amount 100: every weight 0, the left-out alpha everywhere.
  FillRandom(image, 4);
  Identity(nullptr, image, kAlphaLeftOutOpaque, Settings(0, 0, 0), kFromBlue, 100);
  for (const Pix32& p : Pixels(image)) ASSERT_EQ(p.alpha, 255);
}

TEST(MakeAlpha, SeparateImages) {
  // Colours from the source, the channel from the alpha source, the chooser
  // from its own image; the destination a top-down view, the others owned.
  PixWorld source(Box(kW, kH));
  PixWorld alphaSource(Box(kW, kH));
  PixWorld chooserImage(Box(kW, kH));
  TopDown dest(kW, kH);
  FillRandom(source, 5);
  FillRandom(alphaSource, 6);
  FillRandom(dest.world, 7);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      chooserImage.RowAddress(y)[x] = Opaque(y < kH / 2 ? 255 : 0, 0, 0);
  const std::vector<Pix32> s = Pixels(source);
  const std::vector<Pix32> a = Pixels(alphaSource);
  MakeAlpha(nullptr, source, alphaSource, kAlphaLeftOutKeep, dest.world, chooserImage,
            Settings(2, 128, 255), 0, 0, 255, 1, 255, 0, kFromLuma, 0);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const size_t i = size_t(y) * kW + x;
      // Inverted output: 255 - luma of the alpha source where selected.
      const uint8_t alpha = y < kH / 2 ? uint8_t(255 - a[i].Luminance()) : s[i].alpha;
      ASSERT_EQ(At(dest.world, x, y), Pix32(alpha, s[i].red, s[i].green, s[i].blue)) << x << " " << y;
    }
  EXPECT_EQ(Pixels(source), s);
  EXPECT_EQ(Pixels(alphaSource), a);
}

TEST(MakeAlpha, AStopLeavesTheRowsNotYetDone) {
  // The channel "empty" through the identity curve gives alpha 0 (flags),
  // and (51 x 0 + 0 x 205) >> 8 = 0 with amount 20 (weights).
  PixWorld image(Box(kW, kH));
  for (float amount : {0.0f, 20.0f}) {
    FillRandom(image, 8);
    const std::vector<Pix32> before = Pixels(image);
    TestHost host;
    host.SetStopAfter(1);
    Identity(&host, image, kAlphaLeftOutClear, Settings(0, 0, 0), kFromEmpty, amount);
    const std::vector<Pix32> after = Pixels(image);
    for (size_t i = 0; i < after.size(); ++i) {
      Pix32 expected = before[i];
      if (i < size_t(64) * kW) expected.alpha = 0;
      ASSERT_EQ(after[i], expected) << amount << " " << i;
    }
  }
}

TEST(MakeAlpha, AnAlphaSourceSmallerThanTheDestinationIsNotRead) {
  PixWorld image(Box(kW, kH));
  FillRandom(image, 9);
  const std::vector<Pix32> before = Pixels(image);
  for (ShortRect box : {Box(kW - 1, kH), Box(kW, kH - 1)}) {
    PixWorld small(box);
    FillRandom(small, 10);
    MakeAlpha(nullptr, image, small, kAlphaLeftOutClear, image, image, Settings(0, 0, 0), 0, 0,
              255, 1, 0, 255, kFromRed, 0);
    EXPECT_EQ(Pixels(image), before);
  }
  PixWorld none;
  MakeAlpha(nullptr, image, none, kAlphaLeftOutClear, image, image, Settings(0, 0, 0), 0, 0, 255,
            1, 0, 255, kFromRed, 0);
  EXPECT_EQ(Pixels(image), before);
}

TEST(MakeAlpha, MemoryThatCannotBeHadLeavesTheImageAndShowsTheMemoryAlert) {
  // The chooser's lines, the engine's line and the mixer's four rows, hard
  // and soft: each refusal with the memory alert.
  for (const PcParms& settings : {Settings(0, 0, 0), Settings(2, 60, 200, 30)}) {
    EXPECT_GE(SweepAllocationFailures(
                  [&](Host* host, const PixWorld& w) {
                    MakeAlpha(host, w, w, kAlphaLeftOutClear, w, w, settings, 0, 10, 240, 1.5f, 0,
                              255, kFromLuma, 0);
                  },
                  kW, kH, true),
              7);
  }
}

TEST(MakeAlpha, FastRowWorkEqualsThePlainOne) {
  // Widths 0..37 (whole blocks of four and every tail), seeded pixels,
  // bytes and flags (zero and non-zero), weights across and beyond 0..256,
  // forced and kept left-out alphas, into a separate row and in place.
  Lcg g{11};
  const int32_t oddWeights[] = {INT32_MIN, -65536, -1, 0, 1, 127, 128, 255, 256, 257, 65536,
                                INT32_MAX};
  for (int32_t n = 0; n <= 37; ++n)
    for (int32_t round = 0; round < 6; ++round) {
      std::vector<Pix32> src(size_t(n) + 1), line(size_t(n) + 1);
      std::vector<unsigned char> bytes(size_t(n) + 1), flags(size_t(n) + 1);
      std::vector<int32_t> weights(size_t(n) + 1);
      for (int32_t i = 0; i <= n; ++i) {
        src[i] = Pix32::FromValue(g.Next());
        line[i] = Pix32::FromValue(g.Next());
        bytes[i] = uint8_t(g.Next() >> 24);
        flags[i] = (g.Next() >> 31) != 0 ? uint8_t(g.Next() >> 24) : 0;
        const uint32_t r = g.Next();
        weights[i] = (r & 3) == 0 ? oddWeights[(r >> 8) % 12] : int32_t((r >> 8) % 258);
      }
      // The last element lies beyond n: neither form may touch it.
      const bool force = (round & 1) != 0;
      const uint8_t leftOut = round < 2 ? 0 : round < 4 ? 255 : uint8_t(g.Next() >> 24);
      using AlphaLines::Blend;
      using AlphaLines::BlendPlain;
      using AlphaLines::Flag;
      using AlphaLines::FlagPlain;
      using AlphaLines::WithAlpha;
      using AlphaLines::WithAlphaPlain;
      struct Form {
        const char* name;
        std::function<void(const Pix32*, Pix32*)> fast, plain;
      } forms[] = {
          {"WithAlpha", [&](const Pix32* s, Pix32* d) { WithAlpha(s, bytes.data(), d, n); },
           [&](const Pix32* s, Pix32* d) { WithAlphaPlain(s, bytes.data(), d, n); }},
          {"Blend",
           [&](const Pix32* s, Pix32* d) {
             Blend(s, line.data(), d, weights.data(), n, force, leftOut);
           },
           [&](const Pix32* s, Pix32* d) {
             BlendPlain(s, line.data(), d, weights.data(), n, force, leftOut);
           }},
          {"Flag",
           [&](const Pix32* s, Pix32* d) {
             Flag(s, line.data(), d, flags.data(), n, force, leftOut);
           },
           [&](const Pix32* s, Pix32* d) {
             FlagPlain(s, line.data(), d, flags.data(), n, force, leftOut);
           }},
      };
      for (const Form& f : forms) {
        std::vector<Pix32> a(size_t(n) + 1, Pix32::FromValue(0x5A5A5A5Au)), b = a;
        f.fast(src.data(), a.data());
        f.plain(src.data(), b.data());
        ASSERT_EQ(a, b) << f.name << " n " << n << " round " << round;
        ASSERT_EQ(a[size_t(n)], Pix32::FromValue(0x5A5A5A5Au));
        // In place: the destination is the source.
        std::vector<Pix32> c = src, d = src;
        f.fast(c.data(), c.data());
        f.plain(d.data(), d.data());
        ASSERT_EQ(c, d) << f.name << " in place, n " << n << " round " << round;
      }
    }
  // The plain forms themselves, on worked pixels: weight 128 of a line
  // alpha 0 against the forced 255 gives 127; weight 300 takes the line
  // pixel's alpha; weight -5 the forced alpha; a flag keeps the line pixel.
  const Pix32 s(200, 1, 2, 3), l(0, 9, 9, 9);
  const int32_t w[] = {128, 300, -5};
  Pix32 out[3];
  const Pix32 srcs[] = {s, s, s}, lines[] = {l, l, l};
  AlphaLines::BlendPlain(srcs, lines, out, w, 3, true, 255);
  EXPECT_EQ(out[0], Pix32(127, 1, 2, 3));
  EXPECT_EQ(out[1], Pix32(0, 1, 2, 3));
  EXPECT_EQ(out[2], Pix32(255, 1, 2, 3));
  const unsigned char f[] = {1, 0, 0};
  AlphaLines::FlagPlain(srcs, lines, out, f, 3, false, 0);
  EXPECT_EQ(out[0], l);
  EXPECT_EQ(out[1], s);
  AlphaLines::FlagPlain(srcs, lines, out, f, 3, true, 0);
  EXPECT_EQ(out[1], Pix32(0, 1, 2, 3));
}
