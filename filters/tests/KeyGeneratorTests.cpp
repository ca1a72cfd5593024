// The key generators: the luma, colour and two-way keyers, their tables and
// distances, and the region walk of their back ends.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Captured.h"
#include "FilterTestSupport.h"
#include "KeyGenerators.h"
#include "TestHost.h"
#include "UMemoryFaults.h"
#include "Wavetables.h"

namespace {

// A grey of v has luma v.
Pix32 Grey(int v, int alpha = 255) {
  return Pix32(uint8_t(alpha), uint8_t(v), uint8_t(v), uint8_t(v));
}

// An opaque pixel whose channels sum to d (0..765), red first.
Pix32 AtDistance(int d) {
  const int r = std::min(d, 255);
  const int g = std::min(std::max(d - 255, 0), 255);
  const int b = d - r - g;
  return Opaque(r, g, b);
}

// The image as rows of letters: k keyed (alpha 140, see Region), c copied
// (255), t made transparent (0), ? anything else.
std::vector<std::string> Map(const PixWorld& w) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < w.Height(); ++y) {
    std::string row;
    for (int32_t x = 0; x < w.Width(); ++x) {
      const int a = At(w, x, y).alpha;
      row += a == 140 ? 'k' : a == 255 ? 'c' : a == 0 ? 't' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

// Keys an opaque grey 105 image of width x height by luma type 0, level
// 100.5, softness 10 (a key of 140) inside or outside the region.
std::vector<std::string> Region(int16_t width, int16_t height, float left, float top,
                                float right, float bottom, RegionOfInterest region,
                                bool outsideTransparent) {
  PixWorld src(Box(width, height));
  PixWorld dst(Box(width, height));
  FillWith(src, Grey(105));
  FillRandom(dst, 77);
  LinearLuma(nullptr, src, dst, 100.5f, 0, 10, kKeepBelowLevel, kInputLuma, left, top, right,
             bottom, region, outsideTransparent);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      Pix32 p = At(dst, x, y);
      p.alpha = 255;
      EXPECT_EQ(p, Grey(105)) << "colours at " << x << " " << y;
    }
  return Map(dst);
}

typedef std::vector<std::string> Rows;

std::vector<int> Alphas(const PixWorld& w) {
  std::vector<int> out;
  for (const Pix32& p : Pixels(w)) out.push_back(p.alpha);
  return out;
}

// The luma keyer's table, read through the back end: opaque greys 0..255
// keyed over the whole image give alpha = key.
std::vector<int> LumaKeys(float level, float halfWidth, float softness, LumaKeyType type) {
  PixWorld src(Box(256, 1));
  PixWorld dst(Box(256, 1));
  for (int v = 0; v < 256; ++v) src.RowAddress(0)[v] = Grey(v);
  LinearLuma(nullptr, src, dst, level, halfWidth, softness, type, kInputLuma, 0, 0, 256, 1,
             kKeyInsideRectangle, true);
  return Alphas(dst);
}

// The colour keyer's table: opaque pixels at distances 0..765 from black.
std::vector<int> ColourKeys(float tolerance, float softness, MatchMethod method = kMatchRGB) {
  PixWorld src(Box(766, 1));
  PixWorld dst(Box(766, 1));
  for (int d = 0; d < 766; ++d) src.RowAddress(0)[d] = AtDistance(d);
  LinearColorKey(nullptr, src, dst, tolerance, 0, 0, 0, softness, Pix32::Black, 0, 0, 766, 1,
                 kKeyInsideRectangle, true, kAlphaKey, method);
  return Alphas(dst);
}

// Each entry from `from` on, as listed.
void ExpectRun(const std::vector<int>& keys, int from, const std::vector<int>& expected) {
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(keys[from + i], expected[i]) << "entry " << from + i;
}

void ExpectAll(const std::vector<int>& keys, int from, int to, int value) {
  for (int i = from; i <= to; ++i) EXPECT_EQ(keys[i], value) << "entry " << i;
}

}  // namespace

TEST(KeyGenerators, KeyedAlphaIsTheProductOverFullScale) {
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t k = 0; k < 256; ++k) {
      ASSERT_EQ(KeyedAlpha(a, k), a * k / 255) << a << " " << k;
      ASSERT_EQ(AddedKeyAlpha(a, k), 255 - (255 - a) * k / 255) << a << " " << k;
    }
  EXPECT_EQ(AddedKeyAlpha(40, 0), 255u);
  EXPECT_EQ(AddedKeyAlpha(40, 255), 40u);
}

TEST(KeyGenerators, FloatWrappedMod) {
  EXPECT_EQ(WrappedMod(370.0f, 360.0f), 10.0f);
  EXPECT_EQ(WrappedMod(0.0f, 360.0f), 0.0f);
  EXPECT_EQ(WrappedMod(179.5f, 360.0f), 179.5f);
  // Below 0: m - fmod(-v, m) - 0.01 in single precision.
  EXPECT_EQ(WrappedMod(-10.0f, 360.0f), 360.0f - 10.0f - 0.01f);
  EXPECT_EQ(WrappedMod(-360.0f, 360.0f), 360.0f - 0.01f);
  EXPECT_EQ(WrappedMod(-370.0f, 360.0f), 350.0f - 0.01f);
  // The integer form is still the one for integers.
  EXPECT_EQ(WrappedMod(-1, 360), 359);
}

TEST(KeyGenerators, ColourKeyToleranceTenSoftnessFive) {
  for (MatchMethod m : {kMatchRGB, kMatchRGBSum}) {
    const std::vector<int> keys = ColourKeys(10, 5, m);
    ExpectAll(keys, 0, 14, 0);
    for (int d = 15; d <= 29; ++d) EXPECT_EQ(keys[d], (d - 15) * 17) << d;
    ExpectAll(keys, 30, 765, 255);
  }
  // Tolerance and softness 0 key nothing; softness above the tolerance
  // starts the ramp below 0.
  ExpectAll(ColourKeys(0, 0), 0, 765, 255);
  const std::vector<int> wide = ColourKeys(10, 20);  // lo -30, hi 30: (d + 30) x 255 / 60
  ExpectRun(wide, 0, {127, 131, 136});
  EXPECT_EQ(wide[29], 250);
  ExpectAll(wide, 30, 765, 255);
  // The tolerance's top end: hi = 765, lo = 750.
  const std::vector<int> top = ColourKeys(255, 5);
  ExpectAll(top, 0, 749, 0);
  ExpectRun(top, 750, {0, 17});
  EXPECT_EQ(top[764], 238);
  EXPECT_EQ(top[765], 255);
}

TEST(KeyGenerators, MatchMethodThreeGivesTheKeysOfZero) {
  PixWorld src(Box(64, 70));
  FillRandom(src, 5);
  PixWorld a(Box(64, 70));
  PixWorld b(Box(64, 70));
  const Pix32 key(255, 90, 140, 60);
  // Weights count only with method 0, so method 3 with weights is method 0
  // without them.
  LinearColorKey(nullptr, src, a, 60, 0, 0, 0, 25, key, 3, 4, 50, 60, kKeyInsideEllipse, false,
                 kAlphaKey, kMatchRGB);
  LinearColorKey(nullptr, src, b, 60, 100, 30, 0, 25, key, 3, 4, 50, 60, kKeyInsideEllipse, false,
                 kAlphaKey, kMatchRGBSum);
  EXPECT_EQ(Pixels(a), Pixels(b));
}

TEST(KeyGenerators, WeightedDistanceStretchesItsChannel) {
  // Red weight 100: WR = 1000, W = 333 + 256; red 30 off gives
  // (30 x 256 + 1000 x 30) / 589 = 63. Tolerance 30, softness 10: lo 60,
  // hi 90, so 63 keys to trunc(3 x 255 / 30) = 25, where the plain sum (30)
  // would key to 0.
  PixWorld src(Box(3, 1));
  PixWorld dst(Box(3, 1));
  SetRow(src, 0, {Opaque(30, 0, 0), Opaque(0, 30, 0), Opaque(0, 0, 200)});
  LinearColorKey(nullptr, src, dst, 30, 100, 0, 0, 10, Pix32::Black, 0, 0, 3, 1,
                 kKeyInsideRectangle, true, kAlphaKey, kMatchRGB);
  // Green 30: 7680 / 589 = 13 -> 0. Blue 200: 51200 / 589 = 86 -> 221.
  EXPECT_EQ(Alphas(dst), (std::vector<int>{25, 0, 221}));
  const KeyFromRGB k(30, 100, 0, 0, 10, Pix32::Black, true, src, dst, false, kMatchRGB);
  EXPECT_EQ(k.redWeight, 1000);
  EXPECT_EQ(k.averageWeight, 589);
  EXPECT_EQ(k.GetWeightedRGBDiff(Opaque(30, 0, 0)), 63);
  // All weights equal: the plain sum.
  const KeyFromRGB even(30, 40, 40, 40, 10, Pix32::Black, true, src, dst, false, kMatchRGB);
  EXPECT_EQ(even.GetWeightedRGBDiff(Opaque(17, 90, 201)), 308);
  // Weights outside 0..100 are held at the ends.
  const KeyFromRGB wild(30, -50, 1e9f, 0, 10, Pix32::Black, true, src, dst, false, kMatchRGB);
  EXPECT_EQ(wild.redWeight, 0);
  EXPECT_EQ(wild.greenWeight, 1000);
  EXPECT_EQ(wild.GetWeightedRGBDiff(Opaque(255, 255, 255)), 765);
}

TEST(KeyGenerators, HueSaturationAndLightnessDistances) {
  PixWorld none(Box(1, 1));
  const KeyFromRGB hsl(0, 0, 0, 0, 0, Opaque(255, 0, 0), false, none, none, false, kMatchHSL);
  const KeyFromRGB hs(0, 0, 0, 0, 0, Opaque(255, 0, 0), false, none, none, false,
                      kMatchHueSaturation);
  EXPECT_EQ(hsl.keyHue, 0.0f);
  EXPECT_EQ(hsl.keySaturation, 1.0f);
  EXPECT_EQ(hsl.keyLightness, 127.5f);
  // Green: hue 120 away; 1.4166666 x 120 is 170 in single precision,
  // 2.1277778 x 120 is 255.33.
  EXPECT_EQ(hsl.GetDistance(Opaque(0, 255, 0)), 170);
  EXPECT_EQ(hs.GetDistance(Opaque(0, 255, 0)), 255);
  // Blue: 240 folds to 120.
  EXPECT_EQ(hsl.GetDistance(Opaque(0, 0, 255)), 170);
  // Grey 128: saturation 1 away, lightness 0.5 away.
  EXPECT_EQ(hsl.GetDistance(Grey(128)), 255);
  EXPECT_EQ(hs.GetDistance(Grey(128)), 383);
  // Hue -30.1 (red above blue above green): 2.1277778 x 30.1176 = 64.08.
  EXPECT_EQ(hs.GetDistance(Opaque(255, 0, 128)), 64);
  // Exactly the key: 0.
  EXPECT_EQ(hsl.GetDistance(Opaque(255, 0, 0)), 0);
  // Method 0 computes no key HSL.
  const KeyFromRGB plain(0, 0, 0, 0, 0, Opaque(255, 0, 0), false, none, none, false, kMatchRGB);
  EXPECT_EQ(plain.keySaturation, 0.0f);
  EXPECT_EQ(plain.keyLightness, 0.0f);
  EXPECT_EQ(plain.GetDistance(Opaque(0, 255, 0)), 510);
  // A hue difference beyond 180 folds back: key hue 280 (violet), pixel
  // hue -20 (red toward magenta): |300| -> 60 -> 127.5 -> 127.
  const KeyFromRGB violet(0, 0, 0, 0, 0, Opaque(170, 0, 255), false, none, none, false,
                          kMatchHueSaturation);
  EXPECT_EQ(violet.keyHue, 280.0f);
  EXPECT_EQ(hs.GetDistance(Opaque(0, 255, 0)), 255);
  EXPECT_EQ(violet.GetDistance(Opaque(255, 0, 85)), 127);
}

TEST(KeyGenerators, ColourKeyByHueKeysThroughTheTable) {
  // Method 1 through the back end: tolerance 100, softness 20 (lo 240,
  // hi 300): green (170) keys out, grey 128 (255) ramps, magenta at hue 60
  // away (85) keys out.
  PixWorld src(Box(3, 1));
  PixWorld dst(Box(3, 1));
  SetRow(src, 0, {Opaque(0, 255, 0), Grey(128, 200), Opaque(255, 0, 255)});
  LinearColorKey(nullptr, src, dst, 100, 50, 50, 50, 20, Opaque(255, 0, 0), 0, 0, 3, 1,
                 kKeyInsideRectangle, true, kAlphaKey, kMatchHSL);
  // Grey: t[255] = trunc(15 x 255 / 60) = 63; alpha 200 x 63 / 255 = 49.
  EXPECT_EQ(Alphas(dst), (std::vector<int>{0, 49, 0}));
  EXPECT_EQ(At(dst, 1, 0), Grey(128, 49));
}

TEST(KeyGenerators, LumaKeyTypeZeroAtAHalfLevel) {
  // Level 100.5, softness 10: 0..100 kept, 101..109 ramp from 242 to 38,
  // 110 and above keyed out.
  const std::vector<int> keys = LumaKeys(100.5f, 0, 10, kKeepBelowLevel);
  ExpectAll(keys, 0, 100, 255);
  ExpectRun(keys, 101, {242, 216, 191, 165, 140, 114, 89, 63, 38});
  ExpectAll(keys, 110, 255, 0);
  // The alpha is scaled, the colours stay.
  PixWorld src(Box(3, 1));
  PixWorld dst(Box(3, 1));
  SetRow(src, 0, {Grey(50, 77), Grey(105, 200), Grey(200, 90)});
  LinearLuma(nullptr, src, dst, 100.5f, 0, 10, kKeepBelowLevel, kInputLuma, 0, 0, 3, 1,
             kKeyInsideRectangle, false);
  EXPECT_EQ(Pixels(dst), (std::vector<Pix32>{Grey(50, 77), Grey(105, 109), Grey(200, 0)}));
}

TEST(KeyGenerators, LumaKeyTables) {
  // Type 0 near the top: the ramp stops at the table's end.
  const std::vector<int> top = LumaKeys(250, 0, 10, kKeepBelowLevel);
  ExpectAll(top, 0, 249, 255);
  ExpectRun(top, 250, {255, 229, 204, 178, 153, 127});
  // Type 1, level 100, softness 10: 0 below 90, a ramp up to 99, 255 on.
  const std::vector<int> above = LumaKeys(100, 0, 10, kKeepAboveLevel);
  ExpectAll(above, 0, 89, 0);
  ExpectRun(above, 90, {0, 25, 51, 76, 102, 127, 153, 178, 204, 229});
  ExpectAll(above, 100, 255, 255);
  // Type 1 with softness above the level: the ramp starts at 0.
  const std::vector<int> low = LumaKeys(5, 0, 10, kKeepAboveLevel);
  ExpectRun(low, 0, {127, 153, 178, 204, 229, 255});
  // Softness 0: hard at the level.
  const std::vector<int> hard = LumaKeys(127, 0, 0, kKeepAboveLevel);
  ExpectAll(hard, 0, 126, 0);
  ExpectAll(hard, 127, 255, 255);
  // Type 2, level 100, half width 20, softness 10: kept below 80, a falling
  // ramp 80..89, keyed out 90..109, a rising ramp 110..120, kept on.
  const std::vector<int> out = LumaKeys(100, 20, 10, kKeyOutBand);
  ExpectAll(out, 0, 79, 255);
  ExpectRun(out, 80, {255, 229, 204, 178, 153, 127, 102, 76, 51, 25});
  ExpectAll(out, 90, 109, 0);
  ExpectRun(out, 110, {0, 25, 51, 76, 102, 127, 153, 178, 204, 229, 255});
  ExpectAll(out, 121, 255, 255);
  // Type 3: the same band kept.
  const std::vector<int> in = LumaKeys(100, 20, 10, kKeepBand);
  ExpectAll(in, 0, 79, 0);
  ExpectRun(in, 80, {0, 25, 51, 76, 102, 127, 153, 178, 204, 229});
  ExpectAll(in, 90, 109, 255);
  ExpectRun(in, 110, {255, 229, 204, 178, 153, 127, 102, 76, 51, 25, 0});
  ExpectAll(in, 121, 255, 0);
  // Softness 0 with whole numbers: the band is a - b .. a + b - 1.
  for (LumaKeyType type : {kKeyOutBand, kKeepBand}) {
    const std::vector<int> band = LumaKeys(100, 10, 0, type);
    const int inside = type == kKeyOutBand ? 0 : 255;
    ExpectAll(band, 0, 89, 255 - inside);
    ExpectAll(band, 90, 109, inside);
    ExpectAll(band, 110, 255, 255 - inside);
  }
  // A band wider than the table: the fills stop at its end.
  const std::vector<int> wide = LumaKeys(200, 100, 0, kKeepBand);
  ExpectAll(wide, 0, 99, 0);
  ExpectAll(wide, 100, 255, 255);
}

TEST(KeyGenerators, LumaKeyChannels) {
  // Type 1, hard: each channel keys by its own value. The lumas are 67, 121
  // and 31.
  PixWorld src(Box(3, 1));
  SetRow(src, 0, {Opaque(200, 10, 10), Opaque(10, 200, 10), Opaque(10, 10, 200)});
  const struct {
    InputChannelChoice channel;
    float level;
    std::vector<int> alphas;
  } cases[] = {
      {kInputRed, 128, {255, 0, 0}},
      {kInputGreen, 128, {0, 255, 0}},
      {kInputBlue, 128, {0, 0, 255}},
      {kInputLuma, 68, {0, 255, 0}},
      {kInputLuma, 67, {255, 255, 0}},
  };
  for (const auto& c : cases) {
    PixWorld dst(Box(3, 1));
    LinearLuma(nullptr, src, dst, c.level, 0, 0, kKeepAboveLevel, c.channel, 0, 0, 3, 1,
               kKeyInsideRectangle, false);
    EXPECT_EQ(Alphas(dst), c.alphas) << int(c.channel) << " " << c.level;
  }
}

TEST(KeyGenerators, UnknownLumaTypeOrChannelKeysNothing) {
  // The keyed spans get the source pixels unchanged; the copied ones are
  // still made transparent.
  PixWorld src(Box(20, 6));
  FillRandom(src, 3);
  const int pairs[][2] = {{4, 0}, {9, 1}, {255, 3}, {0, 4}, {1, 7}, {2, 200}, {3, 5}};
  for (const auto& pair : pairs) {
    const int type = pair[0];
    const int channel = pair[1];
    PixWorld dst(Box(20, 6));
    LinearLuma(nullptr, src, dst, 127, 10, 5, LumaKeyType(type), InputChannelChoice(channel), 4,
               1, 16, 4, kKeyInsideRectangle, true);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 20; ++x) {
        Pix32 expected = At(src, x, y);
        if (!(x >= 4 && x < 16 && y >= 1 && y <= 4)) expected.alpha = 0;
        ASSERT_EQ(At(dst, x, y), expected) << type << " " << channel << " " << x << " " << y;
      }
  }
  for (int channel : {0, 4})
    for (int type : {0, 4}) {
      if (type == 0 && channel == 0) continue;
      const KeyFromChannel k(127, 10, 5, LumaKeyType(type), InputChannelChoice(channel));
      EXPECT_FALSE(k.keys);
    }
  EXPECT_TRUE(KeyFromChannel(127, 10, 5, kKeepBand, kInputBlue).keys);
}

TEST(KeyGenerators, RectangularRegions) {
  // Edges 2.7, 1.2, 7.9, 4.5: columns 2..6 and rows 1..4 (the bottom row
  // counts, the right column does not).
  EXPECT_EQ(Region(10, 6, 2.7f, 1.2f, 7.9f, 4.5f, kKeyInsideRectangle, true),
            (Rows{"tttttttttt", "ttkkkkkttt", "ttkkkkkttt", "ttkkkkkttt", "ttkkkkkttt",
                  "tttttttttt"}));
  EXPECT_EQ(Region(10, 6, 2.7f, 1.2f, 7.9f, 4.5f, kKeyOutsideRectangle, false),
            (Rows{"kkkkkkkkkk", "kkccccckkk", "kkccccckkk", "kkccccckkk", "kkccccckkk",
                  "kkkkkkkkkk"}));
  // The whole image: region 0 keys every pixel; region 1 keys none and,
  // with outside transparent, makes every pixel transparent.
  const Rows keyed(4, "kkkkkk");
  const Rows clear(4, "tttttt");
  EXPECT_EQ(Region(6, 4, 0, 0, 6, 4, kKeyInsideRectangle, true), keyed);
  EXPECT_EQ(Region(6, 4, 0, 0, 6, 4, kKeyOutsideRectangle, true), clear);
  EXPECT_EQ(Region(6, 4, 0, 0, 6, 4, kKeyOutsideRectangle, false), Rows(4, "cccccc"));
  // Crossed edges leave no keyed span: across and down.
  EXPECT_EQ(Region(6, 4, 5, 0, 2, 4, kKeyInsideRectangle, true), clear);
  EXPECT_EQ(Region(6, 4, 0, 3, 6, 1, kKeyInsideRectangle, true), clear);
  EXPECT_EQ(Region(6, 4, 5, 0, 2, 4, kKeyOutsideRectangle, true), keyed);
  EXPECT_EQ(Region(6, 4, 5, 3, 2, 1, kKeyInsideEllipse, true), clear);
  // Edges far outside the image, and unknown numbers, stay inside the rows.
  EXPECT_EQ(Region(6, 4, -1e9f, -50, 1e9f, 1e30f, kKeyInsideRectangle, true), keyed);
  EXPECT_EQ(Region(6, 4, 3, 1, 100, 100, kKeyInsideRectangle, true),
            (Rows{"tttttt", "tttkkk", "tttkkk", "tttkkk"}));
  EXPECT_EQ(Region(6, 4, NAN, NAN, NAN, NAN, kKeyOutsideRectangle, false),
            Rows(4, "kkkkkk"));
  // Regions above 3 key outside a rectangle.
  EXPECT_EQ(Region(6, 4, 1, 1, 5, 2, RegionOfInterest(7), true),
            (Rows{"kkkkkk", "kttttk", "kttttk", "kkkkkk"}));
}

TEST(KeyGenerators, EllipticalRegions) {
  // Edges 1..12 across and 2..9 down: centre (6.5, 5.5), radii 5.5 and 3.5.
  // The top and bottom rows of the box hold no pixel of the ellipse.
  const Rows inside{"tttttttttttttt", "tttttttttttttt", "tttttttttttttt",
                    "ttkkkkkkkktttt", "tkkkkkkkkkkttt", "tkkkkkkkkkkttt",
                    "tkkkkkkkkkkttt", "tkkkkkkkkkkttt", "ttkkkkkkkktttt",
                    "tttttttttttttt", "tttttttttttttt"};
  EXPECT_EQ(Region(14, 11, 1.3f, 2.2f, 12.7f, 9.9f, kKeyInsideEllipse, true), inside);
  Rows outside = inside;
  for (std::string& row : outside)
    for (char& c : row) c = c == 'k' ? 't' : 'k';
  EXPECT_EQ(Region(14, 11, 1.3f, 2.2f, 12.7f, 9.9f, kKeyOutsideEllipse, true), outside);
  // Less than a pixel wide: the rectangle rule, whose keyed span is empty.
  EXPECT_EQ(Region(10, 4, 5.2f, 0, 5.9f, 4, kKeyInsideEllipse, true), Rows(4, "tttttttttt"));
  EXPECT_EQ(Region(10, 4, 5.2f, 0, 5.9f, 4, kKeyOutsideEllipse, true), Rows(4, "kkkkkkkkkk"));
  // No height: a one-row strip of the rectangle.
  EXPECT_EQ(Region(10, 5, 2, 3.1f, 8, 3.8f, kKeyInsideEllipse, true),
            (Rows{"tttttttttt", "tttttttttt", "tttttttttt", "ttkkkkkktt", "tttttttttt"}));
}

TEST(KeyGenerators, RowsByTheirPlaceInThePicture) {
  // A bottom-up source and a top-down destination give the bytes of two
  // bottom-up images.
  PixWorld src(Box(23, 17));
  FillRandom(src, 8);
  PixWorld plain(Box(23, 17));
  TopDown view(23, 17);
  for (const PixWorld* dst : {&plain, &view.world})
    LinearColorKey(nullptr, src, *dst, 80, 0, 0, 0, 30, Pix32(255, 128, 128, 128), 3, 2.5f, 19, 14,
                   kKeyInsideEllipse, true, kAlphaKey, kMatchRGB);
  EXPECT_EQ(Pixels(plain), Pixels(view.world));
  // Keying in place gives the same as from a copy.
  PixWorld same(Box(23, 17));
  CopyInto(same, src);
  LinearColorKey(nullptr, same, same, 80, 0, 0, 0, 30, Pix32(255, 128, 128, 128), 3, 2.5f, 19, 14,
                 kKeyInsideEllipse, true, kAlphaKey, kMatchRGB);
  EXPECT_EQ(Pixels(same), Pixels(plain));
}

TEST(KeyGenerators, ImagesOfOtherSizesAreNotWritten) {
  PixWorld src(Box(10, 8));
  FillRandom(src, 1);
  for (ShortRect box : {Box(10, 9), Box(9, 8), Box(11, 7)}) {
    PixWorld dst(box);
    FillRandom(dst, 2);
    const std::vector<Pix32> before = Pixels(dst);
    TestHost host;
    LinearLuma(&host, src, dst, 100, 10, 10, kKeepBand, kInputLuma, 0, 0, 10, 8,
               kKeyInsideRectangle, true);
    LinearColorKey(&host, src, dst, 10, 0, 0, 0, 5, Pix32::Black, 0, 0, 10, 8,
                   kKeyInsideRectangle, true, kAlphaKey, kMatchRGB);
    TwoWayKey(&host, src, dst, 10, 5, 5, Pix32::Black, Pix32::White, 0, 0, 10, 8,
              kKeyInsideRectangle, true);
    EXPECT_EQ(Pixels(dst), before);
    // And none without pixels.
    LinearLuma(&host, PixWorld(), dst, 100, 10, 10, kKeepBand, kInputLuma, 0, 0, 10, 8,
               kKeyInsideRectangle, true);
    LinearLuma(&host, dst, PixWorld(), 100, 10, 10, kKeepBand, kInputLuma, 0, 0, 10, 8,
               kKeyInsideRectangle, true);
    EXPECT_EQ(Pixels(dst), before);
    EXPECT_EQ(host.GetProgressPolls(), 0);
  }
}

TEST(KeyGenerators, AStopLeavesTheRowsNotReached) {
  // Polls before rows 0, 64 and 128; the second answers stop.
  PixWorld src(Box(12, 150));
  FillRandom(src, 4);
  struct Run {
    const char* name;
    std::function<void(Host*, const PixWorld&)> run;
  } runs[] = {
      {"luma",
       [&](Host* h, const PixWorld& d) {
         LinearLuma(h, src, d, 100, 0, 30, kKeepBelowLevel, kInputLuma, 2, 3, 10, 140,
                    kKeyOutsideEllipse, true);
       }},
      {"colour",
       [&](Host* h, const PixWorld& d) {
         LinearColorKey(h, src, d, 90, 0, 0, 0, 40, Opaque(40, 200, 90), 2, 3, 10, 140,
                        kKeyInsideRectangle, true, kAlphaAddKey, kMatchRGB);
       }},
      {"two-way",
       [&](Host* h, const PixWorld& d) {
         TwoWayKey(h, src, d, 90, 30, 40, Opaque(40, 200, 90), Opaque(200, 40, 90), 2, 3, 10,
                   140, kKeyInsideEllipse, false);
       }},
  };
  for (const Run& r : runs) {
    PixWorld whole(Box(12, 150));
    TestHost free;
    r.run(&free, whole);
    EXPECT_EQ(free.GetProgressPolls(), 3) << r.name;
    for (int32_t stopAfter : {0, 1, 2}) {
      PixWorld dst(Box(12, 150));
      FillRandom(dst, 6);
      PixWorld before(Box(12, 150));
      CopyInto(before, dst);
      TestHost host;
      host.SetStopAfter(stopAfter);
      r.run(&host, dst);
      EXPECT_EQ(host.GetProgressPolls(), stopAfter + 1) << r.name;
      for (int32_t y = 0; y < 150; ++y)
        for (int32_t x = 0; x < 12; ++x)
          ASSERT_EQ(At(dst, x, y), At(y < 64 * stopAfter ? whole : before, x, y))
              << r.name << " " << stopAfter << " " << x << " " << y;
    }
  }
}

TEST(KeyGenerators, AddModeLowersTheTransparency) {
  // Tolerance 10, softness 5: distances 0, 20 and 40 key 0, 85 and 255.
  PixWorld src(Box(3, 1));
  PixWorld dst(Box(3, 1));
  SetRow(src, 0, {Pix32(100, 0, 0, 0), Pix32(100, 20, 0, 0), Pix32(100, 40, 0, 0)});
  LinearColorKey(nullptr, src, dst, 10, 0, 0, 0, 5, Pix32::Black, 0, 0, 3, 1,
                 kKeyInsideRectangle, true, kAlphaAddKey, kMatchRGB);
  // 255 - 155 x k / 255: 255, 204, 100.
  EXPECT_EQ(Alphas(dst), (std::vector<int>{255, 204, 100}));
  for (AlphaOutputMode mode : {kAlphaKey, kAlphaInvertKey, kAlphaFillKey, kAlphaInvertFill}) {
    LinearColorKey(nullptr, src, dst, 10, 0, 0, 0, 5, Pix32::Black, 0, 0, 3, 1,
                   kKeyInsideRectangle, true, mode, kMatchRGB);
    EXPECT_EQ(Alphas(dst), (std::vector<int>{0, 33, 100})) << int(mode);
  }
}

TEST(KeyGenerators, TwoWayKeyProtectsItsColour) {
  // Key colour black, tolerance 10, softness 5 (0 up to 14, 255 from 30);
  // protected red 20 with tolerance 10: T = 30.
  PixWorld src(Box(6, 1));
  PixWorld dst(Box(6, 1));
  SetRow(src, 0, {Opaque(20, 0, 0), Opaque(10, 0, 0), Opaque(0, 0, 0), Opaque(0, 0, 5),
                  Opaque(5, 0, 0), Opaque(0, 18, 0)});
  TwoWayKey(nullptr, src, dst, 10, 10, 5, Pix32::Black, Opaque(20, 0, 0), 0, 0, 6, 1,
            kKeyInsideRectangle, true);
  // d1 20, d2 0 -> t[50]; d1 10, d2 10 -> t[30]; d1 0, d2 20 -> t[10];
  // d1 5, d2 25 -> t[10]; d1 5, d2 15 -> t[20] = 85; d1 18, d2 38 -> t[18].
  EXPECT_EQ(Alphas(dst), (std::vector<int>{255, 255, 0, 0, 85, 51}));
  const KeyFromTwoWay k(10, 10, 5, Pix32::Black, src, dst, Opaque(20, 0, 0));
  EXPECT_TRUE(k.allocated);
  EXPECT_EQ(k.threshold, 30);
  EXPECT_EQ(k.GetKey(Opaque(5, 0, 0)), 85u);
  // Its protected keyer holds the protected colour, tolerance and softness.
  EXPECT_EQ(k.protectedKeyer->keyColour, Opaque(20, 0, 0));
  EXPECT_EQ(k.protectedKeyer->keyTable[14], 0);
  EXPECT_EQ(k.protectedKeyer->keyTable[16], 17);
}

TEST(KeyGenerators, TwoWayKeyWithoutProtectionIsTheColourKey) {
  PixWorld src(Box(40, 30));
  FillRandom(src, 12);
  PixWorld a(Box(40, 30));
  PixWorld b(Box(40, 30));
  const Pix32 key(255, 30, 160, 70);
  TwoWayKey(nullptr, src, a, 70, 0, 20, key, Pix32(200, 31, 161, 69), 2, 3, 35, 28,
            kKeyOutsideEllipse, true);
  LinearColorKey(nullptr, src, b, 70, 0, 0, 0, 20, key, 2, 3, 35, 28, kKeyOutsideEllipse, true,
                 kAlphaKey, kMatchRGB);
  EXPECT_EQ(Pixels(a), Pixels(b));
}

TEST(KeyGenerators, TwoWayKeyersThatCannotBeHadTouchNothingAndShowTheMemoryAlert) {
  PixWorld src(Box(30, 20));
  FillRandom(src, 2);
  const int32_t failed = SweepAllocationFailures(
      [&](Host* host, const PixWorld& dst) {
        TwoWayKey(host, src, dst, 60, 20, 10, Opaque(10, 20, 30), Opaque(200, 100, 0), 0, 0, 30,
                  20, kKeyInsideRectangle, false);
      },
      30, 20, true);
  EXPECT_EQ(failed, 2);  // each keyer's block
  // A keyer that could not be had is not polled for progress either.
  PixWorld dst(Box(30, 20));
  TestHost host;
  StMemoryFaults faults(1, 1);
  TwoWayKey(&host, src, dst, 60, 20, 10, Opaque(10, 20, 30), Opaque(200, 100, 0), 0, 0, 30, 20,
            kKeyInsideRectangle, false);
  EXPECT_EQ(host.GetProgressPolls(), 0);
}

namespace {

// MakePoints (four pixels at a time) against MakePointsPlain (one at a
// time) over rows of every length up to 13 and a long one, seeded pixels
// with some exact copies of the given colours: the same bytes, and both
// pointers left at the row's end.
template <typename Keyer>
void ExpectFastIsPlain(const Keyer& k, uint32_t seed, const std::vector<Pix32>& colours,
                       const std::string& what) {
  Lcg g{seed};
  std::vector<int> lengths;
  for (int n = 0; n <= 13; ++n)
    for (int rep = 0; rep < 6; ++rep) lengths.push_back(n);
  lengths.push_back(1031);
  for (int n : lengths) {
    std::vector<Pix32> src(n), fast(n + 1, Pix32::Transparent), plain(n + 1, Pix32::Transparent);
    for (Pix32& p : src) {
      p = Pix32::FromValue(g.Next());
      if (!colours.empty() && g.Next() % 4 == 0) {
        const Pix32 c = colours[g.Next() % colours.size()];
        p = Pix32(p.alpha, c.red, c.green, c.blue);
      }
    }
    const Pix32* s1 = src.data();
    Pix32* d1 = fast.data();
    k.MakePoints(s1, d1, fast.data() + n);
    const Pix32* s2 = src.data();
    Pix32* d2 = plain.data();
    k.MakePointsPlain(s2, d2, plain.data() + n);
    ASSERT_EQ(fast, plain) << what << " length " << n;
    ASSERT_EQ(s1, src.data() + n) << what;
    ASSERT_EQ(d1, fast.data() + n) << what;
    ASSERT_EQ(s2, src.data() + n) << what;
    ASSERT_EQ(d2, plain.data() + n) << what;
  }
  // An end at or before the destination writes nothing and moves nothing.
  Pix32 one[4] = {Pix32::White, Pix32::White, Pix32::White, Pix32::White};
  const Pix32 from[4] = {Pix32::Black, Pix32::Black, Pix32::Black, Pix32::Black};
  const Pix32* s = from;
  Pix32* d = one + 4;
  k.MakePoints(s, d, one);
  EXPECT_EQ(s, from);
  EXPECT_EQ(d, one + 4);
  EXPECT_EQ(one[0], Pix32::White);
}

}  // namespace

TEST(KeyGenerators, FourAtATimeIsThePlainPath) {
  uint32_t seed = 1;
  const float shapes[][3] = {{100.5f, 0, 10}, {127, 20, 30}, {0, 0, 0},
                             {255, 255, 255}, {50, 10, 0},  {200, 7.5f, 3.25f}};
  for (int type = 0; type <= 4; ++type)
    for (int channel = 0; channel <= 4; ++channel)
      for (const auto& shape : shapes) {
        const KeyFromChannel k(shape[0], shape[1], shape[2], LumaKeyType(type),
                               InputChannelChoice(channel));
        ExpectFastIsPlain(k, ++seed, {},
                          "luma " + std::to_string(type) + " " + std::to_string(channel));
      }
  PixWorld none(Box(1, 1));
  const float ranges[][2] = {{10, 5}, {60, 30}, {0, 0}, {255, 255}, {255, 0}, {33.3f, 70}};
  // Greys (no hue; black and white at the ends of the saturation's two
  // forms), channels that tie for the largest or the smallest, and the
  // lightness's turn at 127.5.
  const std::vector<Pix32> hueCases = {
      Grey(0), Grey(255), Grey(127), Grey(128), Opaque(200, 200, 10), Opaque(10, 200, 200),
      Opaque(200, 10, 200), Opaque(255, 255, 254), Opaque(1, 0, 0), Opaque(0, 0, 1),
      Opaque(255, 0, 0), Opaque(127, 128, 127), Opaque(0, 255, 255), Opaque(128, 127, 127),
      Opaque(30, 20, 20), Opaque(20, 30, 40)};
  const float weights[][3] = {{0, 0, 0}, {40, 0, 100}, {100, 100, 100}, {1, 99, 50}, {0.05f, 0, 0}};
  Lcg g{99};
  for (int method : {0, 1, 2, 3, 9})
    for (bool add : {false, true})
      for (size_t r = 0; r < std::size(ranges); ++r) {
        // Random key colours, and the hue cases as keys.
        const Pix32 key = r % 2 == 0 ? Pix32::FromValue(g.Next()) : hueCases[g.Next() % 16];
        std::vector<Pix32> colours = hueCases;
        colours.push_back(key);
        for (const auto& w : weights) {
          const bool weighted = w[0] != 0 || w[1] != 0 || w[2] != 0;
          const KeyFromRGB k(ranges[r][0], w[0], w[1], w[2], ranges[r][1], key, weighted, none,
                             none, add, MatchMethod(method));
          ExpectFastIsPlain(k, ++seed, colours,
                            "colour " + std::to_string(method) + " " + std::to_string(add));
        }
      }
  // Every pixel of a coarse lattice of colours against hue keys, through
  // both hue methods.
  std::vector<Pix32> lattice;
  for (int r = 0; r < 256; r += 17)
    for (int gr = 0; gr < 256; gr += 17)
      for (int b = 0; b < 256; b += 17) lattice.push_back(Opaque(r, gr, b));
  for (int method : {1, 2})
    for (const Pix32& key :
         {Opaque(255, 0, 0), Opaque(170, 0, 255), Grey(128), Opaque(3, 200, 90)}) {
      const KeyFromRGB k(100, 0, 0, 0, 60, key, false, none, none, false, MatchMethod(method));
      std::vector<Pix32> fast(lattice.size()), plain(lattice.size());
      const Pix32* s1 = lattice.data();
      Pix32* d1 = fast.data();
      k.MakePoints(s1, d1, fast.data() + fast.size());
      const Pix32* s2 = lattice.data();
      Pix32* d2 = plain.data();
      k.MakePointsPlain(s2, d2, plain.data() + plain.size());
      ASSERT_EQ(fast, plain) << method;
    }
  for (float protectedTolerance : {0.0f, 10.0f, 120.5f, 255.0f, 1e6f})
    for (const auto& range : ranges) {
      const Pix32 key = Pix32::FromValue(g.Next());
      const Pix32 saved = Pix32::FromValue(g.Next());
      const KeyFromTwoWay k(range[0], protectedTolerance, range[1], key, none, none, saved);
      ASSERT_TRUE(k.allocated);
      ExpectFastIsPlain(k, ++seed, {key, saved},
                        "two-way " + std::to_string(protectedTolerance));
    }
}
