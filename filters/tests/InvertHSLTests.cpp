// The invert and hue/saturation/lightness back ends: their pixel results,
// the selection, the amount, the progress poll and memory that cannot be had.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "FilterTestSupport.h"
#include "InvertHSL.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

const int16_t kW = 24;
const int16_t kH = 150;  // rows 0, 64 and 128 poll

// The back end on one pixel (a 3 x 2 image of it, in place, every pixel
// selected, amount 0).
Pix32 InvertOne(Pix32 p, InvertChannelChoice choice) {
  PixWorld image(Box(3, 2));
  FillWith(image, p);
  Invert(nullptr, image, image, image, Settings(0, 0, 0), 0, choice, 0);
  const Pix32 out = At(image, 2, 1);
  for (const Pix32& q : Pixels(image)) EXPECT_EQ(q, out);
  return out;
}

Pix32 HSLOne(Pix32 p, float hue, float saturation, float lightness) {
  PixWorld image(Box(3, 2));
  FillWith(image, p);
  HSL(nullptr, image, image, image, Settings(0, 0, 0), 0, hue, saturation, lightness, 0);
  return At(image, 1, 1);
}

// Runs one back end over a copy of `source` in place.
typedef std::function<void(Host*, const PixWorld&, const PcParms&, float amount)> BackEnd;

std::vector<Pix32> RunInPlace(const BackEnd& run, const PixWorld& source, const PcParms& p,
                              float amount, Host* host = nullptr) {
  PixWorld image(source.Box());
  CopyInto(image, source);
  run(host, image, p, amount);
  return Pixels(image);
}

const BackEnd kLumaInverted = [](Host* h, const PixWorld& w, const PcParms& p, float amount) {
  Invert(h, w, w, w, p, amount, kInvertLuma, 0);
};
const BackEnd kColoursInverted = [](Host* h, const PixWorld& w, const PcParms& p, float amount) {
  Invert(h, w, w, w, p, amount, kInvertRGB, 0);
};
const BackEnd kHSL = [](Host* h, const PixWorld& w, const PcParms& p, float amount) {
  HSL(h, w, w, w, p, amount, 75, -30, 20, 0);
};

}  // namespace

TEST(Invert, EachChoiceTurnsOverItsChannels) {
  const Pix32 red(255, 255, 0, 0), green(255, 0, 255, 0), blue(255, 0, 0, 255);
  const Pix32 any(200, 10, 20, 30);
  const struct {
    uint8_t choice;
    Pix32 in, out;
  } cases[] = {
      {0, red, Pix32(255, 0, 255, 255)},
      {1, red, Pix32(0, 0, 255, 255)},
      {2, any, Pix32(55, 10, 20, 30)},
      {3, any, Pix32(200, 245, 20, 30)},
      {4, any, Pix32(200, 10, 235, 30)},
      {5, any, Pix32(200, 10, 20, 225)},
      {6, any, Pix32(200, 245, 235, 30)},
      {7, any, Pix32(200, 245, 20, 225)},
      {8, any, Pix32(200, 10, 235, 225)},
      // Luma: a grey's Q row sums to -0.005, so grey 128 does not stay grey.
      {9, Pix32(77, 128, 128, 128), Pix32(77, 126, 127, 125)},
      {9, green, Pix32(255, 0, 211, 0)},
      {9, blue, Pix32(255, 196, 197, 255)},
      {9, Pix32::White, Pix32::Black},
      {9, Pix32::Black, Pix32::White},
      // Hue: red stays, green and blue swap.
      {10, red, red},
      {10, green, blue},
      {10, blue, green},
      // Saturation: a grey of lightness 100 becomes fully saturated at hue
      // 0; a fully saturated colour becomes its lightness, truncated.
      {11, Pix32(9, 100, 100, 100), Pix32(9, 200, 0, 0)},
      {11, red, Pix32(255, 127, 127, 127)},
      {11, Pix32(255, 200, 0, 0), Pix32(255, 100, 100, 100)},
      // Lightness: black becomes white.
      {12, Pix32(40, 0, 0, 0), Pix32(40, 255, 255, 255)},
      {12, Pix32(255, 255, 0, 0), Pix32(255, 255, 0, 0)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(InvertOne(c.in, InvertChannelChoice(c.choice)), c.out)
        << int(c.choice) << " " << std::hex << c.in.Value();
}

TEST(Invert, LumaResultsAreHeldWithinTheBytes) {
  // Every colour of a coarse grid: the limits hold and white and black swap.
  PixWorld image(Box(64, 64));
  int32_t i = 0;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x, ++i)
      image.RowAddress(y)[x] = Pix32(uint8_t(i), uint8_t((i & 15) * 17), uint8_t(((i >> 4) & 15) * 17),
                                     uint8_t(((i >> 8) & 15) * 17));
  const std::vector<Pix32> before = Pixels(image);
  Invert(nullptr, image, image, image, Settings(0, 0, 0), 0, kInvertLuma, 0);
  const std::vector<Pix32> after = Pixels(image);
  int32_t clipped = 0;
  for (size_t k = 0; k < after.size(); ++k) {
    ASSERT_EQ(after[k].alpha, before[k].alpha);
    const Pix32 p = before[k];
    const double y = 0.299 * p.red + 0.587 * p.green + 0.114 * p.blue;
    // The inverted luma of the result is near 255 - y unless a channel
    // was held at an end.
    const Pix32 q = after[k];
    const bool held = q.red == 0 || q.red == 255 || q.green == 0 || q.green == 255 || q.blue == 0 ||
                      q.blue == 255;
    if (held) {
      ++clipped;
      continue;
    }
    const double y2 = 0.299 * q.red + 0.587 * q.green + 0.114 * q.blue;
    EXPECT_NEAR(y2, 255.0 - y, 2.0) << k;
  }
  EXPECT_GT(clipped, 0);
}

TEST(Invert, AChoiceAbove12LeavesTheDestination) {
  for (uint8_t choice : {13, 99, 255}) {
    PixWorld source(Box(kW, 8));
    FillRandom(source, 3);
    TopDown dest(kW, 8);
    FillWith(dest.world, Pix32::FromValue(0x12345678));
    Invert(nullptr, source, dest.world, source, Settings(0, 0, 0), 0, InvertChannelChoice(choice), 0);
    for (const Pix32& p : Pixels(dest.world)) ASSERT_EQ(p, Pix32::FromValue(0x12345678)) << int(choice);
  }
}

TEST(Invert, AnotherDestinationAndRowOrderGiveTheSameBytes) {
  // A bottom-up source into a top-down destination equals the image
  // inverted in place, for a choice of each form.
  PixWorld source(Box(kW, 40));
  FillRandom(source, 4);
  for (uint8_t choice : {0, 1, 7, 9, 10, 11, 12}) {
    const std::vector<Pix32> inPlace = RunInPlace(
        [choice](Host*, const PixWorld& w, const PcParms& p, float a) {
          Invert(nullptr, w, w, w, p, a, InvertChannelChoice(choice), 0);
        },
        source, Settings(0, 0, 0), 0);
    TopDown dest(kW, 40);
    Invert(nullptr, source, dest.world, source, Settings(0, 0, 0), 0, InvertChannelChoice(choice), 0);
    EXPECT_EQ(Pixels(dest.world), inPlace) << int(choice);
  }
}

TEST(Invert, TheSelectionImageChoosesThePixels) {
  // The selection image is red on the left half: selecting red 200..255
  // inverts the left half of the source only.
  PixWorld source(Box(kW, 10));
  FillRandom(source, 5);
  PixWorld selection(Box(kW, 10));
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < kW; ++x) selection.RowAddress(y)[x] = x < kW / 2 ? Pix32::Red : Pix32::Blue;
  TopDown dest(kW, 10);
  Invert(nullptr, source, dest.world, selection, Settings(2, 200, 255), 0, kInvertRGB, 0);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const Pix32 s = At(source, x, y);
      const Pix32 inverted = Pix32::FromValue(s.Value() ^ 0x00FFFFFFu);
      ASSERT_EQ(At(dest.world, x, y), x < kW / 2 ? inverted : s) << x << "," << y;
    }
}

TEST(HSL, HueSaturationAndLightnessMoveAsTheyShould) {
  const Pix32 red(255, 255, 0, 0), green(255, 0, 255, 0), blue(255, 0, 0, 255);
  EXPECT_EQ(HSLOne(red, 120, 0, 0), green);
  EXPECT_EQ(HSLOne(green, 120, 0, 0), blue);
  EXPECT_EQ(HSLOne(blue, 120, 0, 0), red);
  EXPECT_EQ(HSLOne(red, -120, 0, 0), blue);
  EXPECT_EQ(HSLOne(red, 360 * 3 + 120, 0, 0), green);
  // Saturation -100: every pixel grey at its own lightness.
  EXPECT_EQ(HSLOne(Pix32(255, 200, 100, 50), 0, -100, 0), Pix32(255, 125, 125, 125));
  EXPECT_EQ(HSLOne(Pix32(17, 200, 100, 50), 0, -100, 0), Pix32(17, 125, 125, 125));
  // +100 leaves greys grey (and turns a colour fully saturated).
  EXPECT_EQ(HSLOne(Pix32(255, 90, 90, 90), 0, 100, 0), Pix32(255, 90, 90, 90));
  EXPECT_EQ(HSLOne(Pix32(255, 150, 100, 100), 0, 100, 0), Pix32(255, 250, 0, 0));
  // Lightness +100 white, -100 black, alpha kept.
  for (const Pix32& p : {red, Pix32(30, 200, 100, 50), Pix32(255, 90, 90, 90)}) {
    EXPECT_EQ(HSLOne(p, 45, 10, 100), Pix32(p.alpha, 255, 255, 255)) << std::hex << p.Value();
    EXPECT_EQ(HSLOne(p, 45, 10, -100), Pix32(p.alpha, 0, 0, 0)) << std::hex << p.Value();
  }
  // Full lightness is white at any hue and saturation.
  for (int32_t v = 1; v < 255; v += 3)
    EXPECT_EQ(HSLOne(Pix32(255, uint8_t(v), uint8_t(255 - v), 40), 10, 0, 100), Pix32::White) << v;
}

TEST(InvertAndHSL, TheAmountMixesTheSourceBack) {
  PixWorld source(Box(kW, 30));
  FillRandom(source, 7);
  const std::vector<Pix32> s = Pixels(source);
  for (const BackEnd* run : {&kColoursInverted, &kLumaInverted, &kHSL}) {
    const std::vector<Pix32> full = RunInPlace(*run, source, Settings(0, 0, 0), 0);
    EXPECT_NE(full, s);
    EXPECT_EQ(RunInPlace(*run, source, Settings(0, 0, 0), 100), s);
    const std::vector<Pix32> half = RunInPlace(*run, source, Settings(0, 0, 0), 50);
    for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(half[i], Mix(s[i], full[i], 128)) << i;
  }
  // Invert's choice 0 at 50 is halfway between each byte and its complement.
  const std::vector<Pix32> half = RunInPlace(kColoursInverted, source, Settings(0, 0, 0), 50);
  for (size_t i = 0; i < s.size(); ++i) {
    const int r = s[i].red;
    ASSERT_EQ(half[i].red, uint8_t(r + (((255 - r - r) * 128) >> 8))) << i;
    ASSERT_EQ(half[i].alpha, s[i].alpha);
  }
}

TEST(InvertAndHSL, AHardSelectionKeepsTheWholeSourceAndATinyAmountTakesTheFlags) {
  PixWorld source(Box(kW, 30));
  FillRandom(source, 8);
  const std::vector<Pix32> s = Pixels(source);
  const PcParms hard = Settings(2, 60, 180);  // red 60..180
  for (const BackEnd* run : {&kColoursInverted, &kLumaInverted, &kHSL}) {
    const std::vector<Pix32> full = RunInPlace(*run, source, Settings(0, 0, 0), 0);
    const std::vector<Pix32> out = RunInPlace(*run, source, hard, 0);
    int32_t selected = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const bool in = s[i].red >= 60 && s[i].red <= 180;
      selected += in;
      ASSERT_EQ(out[i], in ? full[i] : s[i]) << i;
      ASSERT_EQ(out[i].alpha, s[i].alpha);
    }
    EXPECT_GT(selected, 50);
    // Below 0.390625 nothing is mixed back; at 0.4 one 256th is.
    EXPECT_EQ(RunInPlace(*run, source, hard, 0.3f), out);
    EXPECT_EQ(RunInPlace(*run, source, hard, 0.39f), out);
    const std::vector<Pix32> tiny = RunInPlace(*run, source, hard, 0.4f);
    EXPECT_NE(tiny, out);
    for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(tiny[i], Mix(s[i], out[i], 255)) << i;
  }
}

TEST(InvertAndHSL, ASoftSelectionMixesByItsWeights) {
  PixWorld source(Box(kW, 30));
  FillRandom(source, 9);
  const std::vector<Pix32> s = Pixels(source);
  const PcParms soft = Settings(1, 80, 170, 40);
  const auto weights = Weights(soft, source);
  for (const BackEnd* run : {&kColoursInverted, &kLumaInverted, &kHSL}) {
    const std::vector<Pix32> full = RunInPlace(*run, source, Settings(0, 0, 0), 0);
    for (float amount : {0.0f, 0.3f, 40.0f}) {
      const std::vector<Pix32> out = RunInPlace(*run, source, soft, amount);
      const int32_t keep = 256 - int32_t(amount * 2.56);
      for (int32_t y = 0; y < source.Height(); ++y)
        for (int32_t x = 0; x < kW; ++x) {
          const size_t i = size_t(y) * kW + x;
          ASSERT_EQ(out[i], Mix(s[i], full[i], (weights[y][x] * keep) >> 8)) << amount << " " << x << "," << y;
        }
    }
  }
}

TEST(InvertAndHSL, AStopLeavesTheRowsFromTheNextPoll) {
  PixWorld source(Box(kW, kH));
  FillRandom(source, 10);
  const std::vector<Pix32> s = Pixels(source);
  for (const BackEnd* run : {&kColoursInverted, &kHSL})
    for (float amount : {0.0f, 30.0f}) {
      const std::vector<Pix32> full = RunInPlace(*run, source, Settings(0, 0, 0), amount);
      TestHost host;
      host.SetStopAfter(1);
      const std::vector<Pix32> out = RunInPlace(*run, source, Settings(0, 0, 0), amount, &host);
      EXPECT_EQ(host.GetProgressPolls(), 2);
      for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(out[i], i < size_t(64) * kW ? full[i] : s[i]) << i;
    }
}

TEST(InvertAndHSL, MemoryThatCannotBeHadLeavesTheDestinationAndShowsTheMemoryAlert) {
  const PcParms choosers[] = {Settings(0, 0, 0), Settings(2, 60, 180), Settings(1, 80, 170, 40)};
  for (const PcParms& p : choosers)
    for (float amount : {0.0f, 50.0f}) {
      // The chooser's buffers and the line buffer.
      EXPECT_GE(SweepAllocationFailures(
                    [&](Host* h, const PixWorld& d) { Invert(h, d, d, d, p, amount, kInvertHue, 0); },
                    kW, 20, true),
                2);
      EXPECT_GE(SweepAllocationFailures(
                    [&](Host* h, const PixWorld& d) { HSL(h, d, d, d, p, amount, 30, 20, 10, 0); }, kW,
                    20, true),
                2);
    }
}
