#include <gtest/gtest.h>

#include <cmath>

#include "PixHSL.h"

namespace {
Pix32 RoundTrip(const Pix32& p) {
  PixHSL hsl(&p);
  Pix32 out(0, 1, 2, 3);
  hsl.makeRGB(&out);
  return out;
}
}  // namespace

TEST(PixHSL, FromPixels) {
  struct Case {
    uint8_t r, g, b;
    float hue, saturation, lightness;
    int32_t wholeHue;
  } cases[] = {
      {200, 100, 50, 20.0f, 0.6f, 125.0f, 20},
      {100, 100, 100, 0.0f, 0.0f, 100.0f, 0},
      {255, 0, 0, 0.0f, 1.0f, 127.5f, 0},
      {0, 255, 0, 120.0f, 1.0f, 127.5f, 120},
      {0, 0, 255, 240.0f, 1.0f, 127.5f, 240},
      {255, 0, 255, -60.0f, 1.0f, 127.5f, 300},  // red and blue tie: the red formula
      {0, 255, 255, 180.0f, 1.0f, 127.5f, 180},  // green and blue tie: the green formula
      {255, 255, 255, 0.0f, 0.0f, 255.0f, 0},
      {0, 0, 0, 0.0f, 0.0f, 0.0f, 0},
      {250, 200, 150, 30.0f, 100.0f / 110.0f, 200.0f, 30},  // light: d / (510 - sum)
  };
  for (const Case& c : cases) {
    const Pix32 p(77, c.r, c.g, c.b);
    const PixHSL hsl(&p);
    EXPECT_FLOAT_EQ(hsl.hue, c.hue) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_FLOAT_EQ(hsl.saturation, c.saturation) << int(c.r);
    EXPECT_FLOAT_EQ(hsl.lightness, c.lightness) << int(c.r);
    EXPECT_EQ(hsl.alpha, 77);
    EXPECT_EQ(PixHSL::HSLHue(&p), c.wholeHue) << int(c.r);
    EXPECT_FLOAT_EQ(PixHSL::HSLSatNormal(&p), c.saturation) << int(c.r);
  }
  const Pix32 pink(255, 255, 0, 128);
  const PixHSL hsl(&pink);
  EXPECT_NEAR(hsl.hue, -30.12f, 0.01f);
  EXPECT_EQ(PixHSL::HSLHue(&pink), 330);  // -30 after truncation, plus 360
}

TEST(PixHSL, RoundTripsNeverComeBackHigher) {
  const Pix32 exact[] = {Pix32(255, 100, 100, 100), Pix32(255, 255, 0, 0), Pix32(255, 0, 255, 0),
                         Pix32(255, 0, 0, 255),     Pix32(255, 255, 255, 255), Pix32(0, 0, 0, 0),
                         Pix32(9, 40, 40, 40)};
  for (const Pix32& p : exact) EXPECT_EQ(RoundTrip(p).Value(), p.Value()) << std::hex << p.Value();

  // Every conversion truncates: a channel may come back one lower, never higher.
  int32_t lower = 0;
  for (int32_t r = 0; r < 256; r += 15) {
    for (int32_t g = 0; g < 256; g += 17) {
      for (int32_t b = 0; b < 256; b += 13) {
        const Pix32 p(200, uint8_t(r), uint8_t(g), uint8_t(b));
        const Pix32 q = RoundTrip(p);
        ASSERT_EQ(q.alpha, 200);
        const int32_t dr = p.red - q.red, dg = p.green - q.green, db = p.blue - q.blue;
        ASSERT_TRUE(dr >= 0 && dr <= 1 && dg >= 0 && dg <= 1 && db >= 0 && db <= 1)
            << r << "," << g << "," << b << " -> " << int(q.red) << "," << int(q.green) << ","
            << int(q.blue);
        lower += dr + dg + db;
      }
    }
  }
  EXPECT_GT(lower, 0);  // the truncation does show somewhere
}

TEST(PixHSL, StoredHuesAreReducedIntoOneTurn) {
  PixHSL a, b;
  a.saturation = b.saturation = 0.8f;
  a.lightness = b.lightness = 90.0f;
  a.alpha = b.alpha = 0x1FF;  // the low byte is stored
  struct Pair {
    float stored, same;
  } pairs[] = {{-120.0f, 240.0f}, {480.0f, 120.0f}, {-700.0f, 20.0f}};
  for (const Pair& p : pairs) {
    a.hue = p.stored;
    b.hue = p.same;
    Pix32 x, y;
    a.makeRGB(&x);
    b.makeRGB(&y);
    EXPECT_EQ(x.Value(), y.Value()) << p.stored;
    EXPECT_EQ(x.alpha, 0xFF);
  }
  // A huge hue is reduced at once instead of by two million turns.
  a.hue = 3.6e7f;  // a hundred thousand turns, hue and hue +- 120 exact
  Pix32 huge;
  a.makeRGB(&huge);
  a.hue = 0.0f;
  Pix32 zero;
  a.makeRGB(&zero);
  EXPECT_EQ(huge.Value(), zero.Value());
  // Hostile fields give some pixel, never an undefined conversion.
  PixHSL wild;
  wild.hue = NAN;
  wild.saturation = 3.0f;
  wild.lightness = 1000.0f;
  Pix32 out;
  wild.makeRGB(&out);
  EXPECT_EQ(out.red, 255);
}

TEST(PixHSL, ValueFunctionSegments) {
  struct Case {
    float h;
    uint8_t expected;
  } cases[] = {{0.0f, 40}, {30.0f, 120}, {60.0f, 200}, {179.0f, 200}, {210.0f, 120},
               {240.0f, 40}, {359.0f, 40}, {-330.0f, 120}, {390.0f, 120}};
  for (const Case& c : cases) {
    unsigned char out = 0;
    PixHSL::PixValue(&out, 40.0f, 200.0f, c.h);
    EXPECT_EQ(out, c.expected) << c.h;
  }
  // The grey path truncates the lightness.
  PixHSL grey;
  grey.lightness = 99.9f;
  grey.alpha = 3;
  Pix32 out;
  grey.makeRGB(&out);
  EXPECT_EQ(out.Value(), Pix32(3, 99, 99, 99).Value());
}
