// The chroma key.
#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "ChromaKey.h"
#include "FilterTestSupport.h"

namespace {

// The slot's defaults: levels 100, balance 150, other weight 50, key gain 40,
// spill share 50, spill mix 50, spill excess 150.
struct Settings9 {
  float blueLevel = 100, balance = 150, greenLevel = 100, redLevel = 100, otherWeight = 50,
        keyGain = 40, spillShare = 50, spillMix = 50, spillExcess = 150;
};

const Pix32 kKey(0, 60, 80, 160);  // alpha, red, green, blue

ShortRect Whole(const PixWorld& w) { return ShortRect{0, 0, int16_t(w.Height()), int16_t(w.Width())}; }

void Key(const PixWorld& image, Pix32 key, const Settings9& s, ShortRect rect) {
  ChromaKey(image, key, s.blueLevel, s.balance, s.greenLevel, s.redLevel, s.otherWeight, s.keyGain,
            s.spillShare, s.spillMix, s.spillExcess, rect);
}

// One pixel keyed with the settings over the whole image.
Pix32 KeyOne(Pix32 pixel, Pix32 key, const Settings9& s) {
  PixWorld one(Box(1, 1));
  SetRow(one, 0, {pixel});
  Key(one, key, s, Whole(one));
  return At(one, 0, 0);
}

// Balance 100 and other weight 100 make s1 = w = 1 exactly, so that with the
// default gains the key amount is (D - max(P, Q)) / 64: values worked by hand.
Settings9 Plain() {
  Settings9 s;
  s.balance = 100;
  s.otherWeight = 100;
  return s;
}

}  // namespace

TEST(ChromaKey, ThePixelOfTheKeyColourBecomesTransparentWithItsColours) {
  // The raw key amount is about 1.16: held at 1, so k = 0.
  for (uint8_t alpha : {255, 128, 1})
    EXPECT_EQ(KeyOne(Pix32(alpha, 60, 80, 160), kKey, Settings9()), Pix32(0, 60, 80, 160));
}

TEST(ChromaKey, GreysKeepAlphaAndColours) {
  // Negative raw amount: nothing keyed; the spill limit of a grey is its own
  // blue.
  for (int v : {0, 1, 77, 128, 200, 255})
    for (uint8_t alpha : {255, 90, 20}) {
      const Pix32 grey(alpha, uint8_t(v), uint8_t(v), uint8_t(v));
      EXPECT_EQ(KeyOne(grey, kKey, Settings9()), grey) << v;
    }
}

TEST(ChromaKey, TheDominantChannelFollowsTheKeyColour) {
  struct Case {
    Pix32 key;
    const std::type_info& strategy;
  } cases[] = {
      {Pix32(0, 60, 80, 160), typeid(BlueScreenDominant)},
      {Pix32(0, 100, 100, 50), typeid(GreenScreenDominant)},  // red = green above blue
      {Pix32(0, 50, 200, 10), typeid(GreenScreenDominant)},
      {Pix32(0, 90, 90, 90), typeid(BlueScreenDominant)},  // blue wins every tie
      {Pix32(0, 90, 10, 90), typeid(BlueScreenDominant)},
      {Pix32(0, 10, 90, 90), typeid(BlueScreenDominant)},
      {Pix32(0, 200, 10, 20), typeid(RedScreenDominant)},
      {Pix32(0, 0, 0, 0), typeid(BlueScreenDominant)},
  };
  for (const Case& c : cases) {
    PixWorld image(Box(2, 2));
    FillWith(image, Opaque(1, 2, 3));
    ChromaKeyer keyer(image, c.key, 100, 150, 100, 100, 50, 40, 50, 50, 150, Whole(image));
    ASSERT_NE(keyer.dominant, nullptr);
    EXPECT_EQ(typeid(*keyer.dominant), c.strategy) << c.key.Value();
  }
  // Seen in the picture: red = green above blue keys a pure green out, as
  // only the green strategy does; pure red and pure blue stay.
  const Pix32 key(0, 100, 100, 50);
  EXPECT_EQ(KeyOne(Opaque(0, 200, 0), key, Settings9()), Pix32(0, 0, 200, 0));
  EXPECT_EQ(KeyOne(Opaque(200, 0, 0), key, Settings9()), Opaque(200, 0, 0));
  EXPECT_EQ(KeyOne(Opaque(0, 0, 200), key, Settings9()), Opaque(0, 0, 200));
  // A red screen keys pure red.
  EXPECT_EQ(KeyOne(Opaque(200, 0, 0), Pix32(0, 200, 10, 20), Settings9()).alpha, 0);
}

TEST(ChromaKey, DerivedValues) {
  PixWorld image(Box(1, 1));
  ChromaKeyer keyer(image, kKey, 100, 150, 200, 0, 50, 40, 50, 20, 150, Whole(image));
  ASSERT_NE(keyer.dominant, nullptr);
  EXPECT_FLOAT_EQ(keyer.blueGain, 1.0f / 256);
  EXPECT_FLOAT_EQ(keyer.greenGain, 1.2f / 256);
  EXPECT_FLOAT_EQ(keyer.redGain, 0.8f / 256);
  const DominantColor& d = *keyer.dominant;
  EXPECT_FLOAT_EQ(d.s1, 1.1f);
  EXPECT_FLOAT_EQ(d.s2, 4.0f);
  EXPECT_FLOAT_EQ(d.w, 0.9f);
  EXPECT_FLOAT_EQ(d.q, 0.5f);
  EXPECT_FLOAT_EQ(d.s, 0.2f);
  EXPECT_FLOAT_EQ(d.e, 0.5f);
  EXPECT_FLOAT_EQ(d.m, 0.8f);
}

TEST(ChromaKey, PartlyKeyedPixelsAreUnmixedAndDespilled) {
  // Key (10, 0, 20); pixel (8, 0, 56): key amount (56 - 8) / 64 = 0.75,
  // k = 0.25. Blue (56 - 20 x 0.75) / 0.25 = 164, red (8 - 7.5) / 0.25 = 2,
  // green 0.
  const Pix32 key(0, 10, 0, 20);
  // Alpha 40 x 0.25 = 10, not above 25: the spill is left.
  EXPECT_EQ(KeyOne(Pix32(40, 8, 0, 56), key, Plain()), Pix32(10, 2, 0, 164));
  // Alpha 200 x 0.25 = 50: blue is held at trunc(0.5 x max(2 - 0, 0)) = 1.
  EXPECT_EQ(KeyOne(Pix32(200, 8, 0, 56), key, Plain()), Pix32(50, 2, 0, 1));
  // Alpha 104 x 0.25 = 26 is just above 25, 103 gives 25.
  EXPECT_EQ(KeyOne(Pix32(104, 8, 0, 56), key, Plain()), Pix32(26, 2, 0, 1));
  EXPECT_EQ(KeyOne(Pix32(103, 8, 0, 56), key, Plain()), Pix32(25, 2, 0, 164));
  // Un-mixing below 0 holds at 0: key amount 0.5 (blue 32), the key's
  // share of red, 30, is more than the pixel's 0.
  const Pix32 k2(0, 60, 0, 160);
  EXPECT_EQ(KeyOne(Pix32(255, 0, 0, 32), k2, Plain()), Pix32(127, 0, 0, 0));
  // Above 255 holds at 255: a black key, blue 56 gives the amount 0.875,
  // k = 0.125, blue 56 / 0.125 = 448; alpha 40 x 0.125 = 5 skips the spill.
  EXPECT_EQ(KeyOne(Pix32(40, 0, 0, 56), Pix32(0, 0, 0, 0), Plain()), Pix32(5, 0, 0, 255));
}

TEST(ChromaKey, SpillOfTheForeground) {
  // (100, 120, 125) on a blue screen: raw amount negative, so alpha and
  // colours stay; the spill limit 0.5 x 20 + 0.5 x 100 + 0.5 x 120 = 120
  // takes blue from 125 to 120.
  EXPECT_EQ(KeyOne(Opaque(100, 120, 125), kKey, Settings9()), Opaque(100, 120, 120));
  // Spill excess 150 with P far above Q: the limit 0.5 x 10 + 0.5 x 10 +
  // 0.5 x 190 = 105 leaves blue 50.
  EXPECT_EQ(KeyOne(Opaque(200, 10, 50), kKey, Settings9()), Opaque(200, 10, 50));
  // Spill excess 0 (e = -1): the limit 5 + 5 - 190 is negative, blue 0.
  Settings9 s;
  s.spillExcess = 0;
  EXPECT_EQ(KeyOne(Opaque(200, 10, 50), kKey, s), Opaque(200, 10, 0));
  // Green screen: green held by red and blue.
  EXPECT_EQ(KeyOne(Opaque(100, 125, 120), Pix32(0, 20, 200, 30), Settings9()),
            Opaque(100, 120, 120));
  // Red screen: red held by green and blue.
  EXPECT_EQ(KeyOne(Opaque(125, 100, 120), Pix32(0, 200, 20, 30), Settings9()),
            Opaque(120, 100, 120));
}

TEST(ChromaKey, OutsideTheRectangleEverythingBecomesTransparent) {
  const int16_t w = 9, h = 7;
  PixWorld image(Box(w, h));
  TopDown topDown(w, h);
  for (const PixWorld* world : {&image, &topDown.world}) {
    FillWith(*world, Opaque(120, 120, 120));  // a grey keeps itself
    world->RowAddress(3)[4] = Opaque(60, 80, 160);
    Key(*world, kKey, Settings9(), ShortRect{2, 3, 5, 7});
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
        const Pix32 p = At(*world, x, y);
        if (x == 4 && y == 3) {
          EXPECT_EQ(p, Pix32(0, 60, 80, 160));
        } else {
          EXPECT_EQ(p, Pix32(inside ? 255 : 0, 120, 120, 120)) << x << " " << y;
        }
      }
  }
  // A rectangle that covers nothing, or lies beyond the image, or is
  // inverted: every pixel transparent, colours kept.
  for (ShortRect r : {ShortRect{0, 0, 0, 0}, ShortRect{3, 3, 3, 9}, ShortRect{0, 9, 7, 20},
                      ShortRect{5, 5, 2, 2}, ShortRect{-10, -10, -1, -1}}) {
    PixWorld all(Box(w, h));
    FillWith(all, Opaque(120, 130, 140));
    Key(all, kKey, Settings9(), r);
    for (const Pix32& p : Pixels(all)) EXPECT_EQ(p, Pix32(0, 120, 130, 140));
  }
  // A rectangle larger than the image keys every pixel.
  PixWorld big(Box(w, h));
  FillWith(big, Opaque(120, 120, 120));
  big.RowAddress(6)[8] = Opaque(60, 80, 160);
  Key(big, kKey, Settings9(), ShortRect{-5, -5, 100, 100});
  std::vector<Pix32> expected(size_t(w) * h, Opaque(120, 120, 120));
  expected.back() = Pix32(0, 60, 80, 160);
  EXPECT_EQ(Pixels(big), expected);
}

TEST(ChromaKey, HostileSettingsStayInBounds) {
  // Settings far outside the slot's ranges, and not numbers: every pixel is
  // still written from finite values (no conversion sees a NaN), and a key
  // never raises an alpha.
  const float odd[] = {0.0f, -1e30f, 1e30f, __builtin_nanf(""), 200.0f, -200.0f};
  PixWorld image(Box(16, 4));
  auto alphasNeverRise = [&](const std::vector<Pix32>& before) {
    const std::vector<Pix32> after = Pixels(image);
    for (size_t i = 0; i < after.size(); ++i) ASSERT_LE(after[i].alpha, before[i].alpha) << i;
  };
  for (float v : odd) {
    FillRandom(image, 5);
    std::vector<Pix32> before = Pixels(image);
    ChromaKey(image, kKey, v, v, v, v, v, v, v, v, v, Whole(image));
    alphasNeverRise(before);
    FillRandom(image, 6);
    before = Pixels(image);
    ChromaKey(image, Pix32(0, 200, 3, 4), 100, 150, 100, 100, v, 40, v, 50, v, Whole(image));
    alphasNeverRise(before);
  }
  // Gains that are not numbers key nothing: every alpha stays.
  FillRandom(image, 7);
  std::vector<Pix32> before = Pixels(image);
  const float nan = __builtin_nanf("");
  ChromaKey(image, kKey, nan, 150, nan, nan, 50, 40, 50, 50, 150, Whole(image));
  std::vector<Pix32> after = Pixels(image);
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].alpha, before[i].alpha) << i;
  // A huge key gain keys the key colour out at once; the un-mixing of a
  // near-zero k holds at 0..255.
  FillWith(image, Opaque(60, 80, 160));
  image.RowAddress(0)[0] = Opaque(60, 80, 150);
  ChromaKey(image, kKey, 100, 150, 100, 100, 50, 1e30f, 50, 50, 150, Whole(image));
  for (const Pix32& p : Pixels(image)) EXPECT_EQ(p.alpha, 0);
}

TEST(ChromaKey, AStrategyThatCannotBeHadLeavesTheImage) {
  PixWorld image(Box(8, 8));
  FillRandom(image, 3);
  image.RowAddress(1)[1] = Opaque(60, 80, 160);
  const std::vector<Pix32> before = Pixels(image);
  {
    StMemoryFaults faults(0, 1);
    ChromaKeyer keyer(image, kKey, 100, 150, 100, 100, 50, 40, 50, 50, 150, Whole(image));
    EXPECT_EQ(keyer.dominant, nullptr);
    EXPECT_EQ(UMemoryFaults::Pending(), 0);
  }
  EXPECT_EQ(Pixels(image), before);
  EXPECT_EQ(
      SweepAllocationFailures(
          [](Host*, const PixWorld& w) {
            ChromaKey(w, kKey, 100, 150, 100, 100, 50, 40, 50, 50, 150, Whole(w));
          },
          16, 8),
      1);
}

TEST(ChromaKey, FourPixelFormEqualsThePlainOne) {
  // Every strategy, settings across the slot's ranges and beyond (finite ones
  // far outside take the four-pixel form, others fall back), pixels near the
  // key colour (partly keyed, despilled or keyed whole) and anywhere, widths
  // with every tail and rectangles that cut rows: byte for byte the result
  // of the one-pixel form.
  const Pix32 keys[] = {kKey, Pix32(0, 40, 190, 60), Pix32(0, 210, 50, 40), Pix32(0, 90, 90, 40),
                        Pix32(0, 90, 90, 90)};
  Lcg g{21};
  auto slotValue = [&](float top) { return float(g.Next() % 2001) * top / 2000.0f; };
  int32_t partly = 0;
  for (int32_t round = 0; round < 60; ++round) {
    const Pix32 key = keys[round % 5];
    float v[9];
    for (int32_t i = 0; i < 9; ++i) v[i] = slotValue(i == 5 ? 100.0f : 200.0f);
    if (round % 6 == 1) {
      const Settings9 d;
      const float defaults[9] = {d.blueLevel,   d.balance,  d.greenLevel, d.redLevel,   d.otherWeight,
                                 d.keyGain,     d.spillShare, d.spillMix, d.spillExcess};
      for (int32_t i = 0; i < 9; ++i) v[i] = defaults[i];
    }
    if (round % 6 == 2) v[5] = 1e30f;                    // key gain far beyond
    if (round % 6 == 3) v[1] = -1e30f;                   // balance far beyond
    if (round % 6 == 4) v[8] = __builtin_nanf("");       // spill: one at a time
    if (round % 6 == 5) v[(round / 6) % 9] = -1e7f;      // beyond the four-pixel bounds for spill
    const int16_t w = int16_t(1 + round % 19), h = 5;
    PixWorld fast(Box(w, h)), plain(Box(w, h));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t r = g.Next();
        Pix32 p = Pix32::FromValue(g.Next());
        if ((r & 1) != 0) {
          auto around = [&](uint8_t c) { return uint8_t(std::min(255, std::max(0, int(c) + int((r >> 8) % 61) - 30))); };
          p = Pix32(uint8_t(r >> 24), around(key.red), around(key.green), around(key.blue));
          if ((r & 6) == 0) p = Pix32(uint8_t(r >> 24), key.red, key.green, key.blue);
        }
        fast.RowAddress(y)[x] = p;
        plain.RowAddress(y)[x] = p;
      }
    const ShortRect rect = round % 3 == 0 ? Whole(fast)
                                          : ShortRect{1, int16_t(round % 4), 4, int16_t(w - round % 3)};
    const std::vector<Pix32> before = Pixels(plain);
    ChromaKeyer keyer(fast, key, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], rect);
    ASSERT_NE(keyer.dominant, nullptr);
    keyer.image = &plain;
    keyer.ProcessPlain();
    ASSERT_EQ(Pixels(fast), Pixels(plain)) << "round " << round;
    const std::vector<Pix32> after = Pixels(plain);
    for (size_t i = 0; i < after.size(); ++i)
      partly += after[i].alpha > 0 && after[i].alpha < before[i].alpha;
  }
  EXPECT_GT(partly, 50);  // the cases reach partly keyed pixels
}
