#include <gtest/gtest.h>

#include <vector>

#include "LineLighter.h"

namespace {

// A lighter of one model with ambient 128 and a light colour of red 200,
// green 255, blue 0.
LineLighter Model(uint8_t model, bool subtract = false) {
  LineLighter l;
  l.lightModel = model;
  l.subtractSpecular = subtract ? 1 : 0;
  l.ambient = 128;
  l.ambientShifted = 128 * 256;
  l.lightColour = Pix32(255, 200, 255, 0);
  return l;
}

// Pixel (alpha 77, red 100, green 0, blue 250) lit with diffuse 64 and
// specular 32.
Pix32 Lit(const LineLighter& l) {
  Pix32 p(77, 100, 0, 250);
  const PointLightLevels level{64, 32};
  l.LightLine(&p, &level, 0, 1);
  return p;
}

}  // namespace

TEST(LineLighter, SetUpChoosesTheModel) {
  struct Case {
    SpecularApplyMode mode;
    int32_t ambient, diffuse, specular;
    Pix32 colour;
    uint8_t coloured, model;
  };
  const Pix32 white = Pix32::White, red = Pix32::Red, nearlyWhite(255, 255, 255, 254);
  const Case cases[] = {
      {kSpecularAdd, 128, 0, 0, red, 0, 0},         {kSpecularAdd, 128, 50, 0, white, 0, 1},
      {kSpecularAdd, 0, 50, 0, red, 1, 2},          {kSpecularAdd, 128, 50, 0, nearlyWhite, 1, 3},
      {kSpecularAdd, 128, 0, 40, red, 1, 4},        {kSpecularAdd, 128, 50, 40, white, 0, 5},
      {kSpecularAdd, 128, 50, 40, red, 1, 6},       {kSpecularSubtract, 128, 0, 40, white, 0, 6},
      {kSpecularSubtract, 128, 50, 0, white, 0, 1}, {kSpecularSubtract, 0, 50, 0, red, 1, 2},
      {kSpecularAdd, 128, -5, -1, red, 0, 0},
  };
  for (const Case& c : cases) {
    const LineLighter l(c.mode, c.ambient, c.diffuse, c.specular, c.colour);
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.ambient << " " << c.diffuse << " "
                                    << c.specular);
    EXPECT_EQ(l.coloured, c.coloured);
    EXPECT_EQ(l.lightModel, c.model);
    EXPECT_EQ(l.subtractSpecular, c.mode == kSpecularSubtract ? 1 : 0);
    EXPECT_EQ(l.hasDiffuse, c.diffuse > 0 ? 1 : 0);
    EXPECT_EQ(l.hasSpecular, c.specular > 0 ? 1 : 0);
    EXPECT_EQ(l.ambient, c.ambient);
    EXPECT_EQ(l.ambientShifted, c.ambient * 256);
    EXPECT_EQ(l.lightColour, c.colour);
  }
  const LineLighter none;
  EXPECT_EQ(none.lightModel, 0);
  EXPECT_EQ(none.ambient, 256);
}

TEST(LineLighter, EachModelsFormula) {
  // Channels (red, green, blue) worked by hand from c = (100, 0, 250),
  // cl = (200, 255, 0), a = 128, A = 32768, d = 64, s = 32.
  struct Case {
    uint8_t model;
    bool subtract;
    uint8_t red, green, blue;
  };
  const Case cases[] = {
      {0, false, 50, 0, 125},  {1, false, 75, 0, 187},  {2, false, 19, 0, 0},
      {3, false, 69, 0, 125},  {4, false, 75, 31, 125}, {5, false, 107, 32, 219},
      {6, false, 94, 31, 125}, {6, true, 44, 31, 125},
  };
  for (const Case& c : cases) {
    const Pix32 p = Lit(Model(c.model, c.subtract));
    EXPECT_EQ(p, Pix32(77, c.red, c.green, c.blue)) << int(c.model) << " " << c.subtract;
  }
  // A value without a formula leaves the pixel.
  EXPECT_EQ(Lit(Model(7)), Pix32(77, 100, 0, 250));
}

TEST(LineLighter, SubtractedSpecularTakesTheMagnitude) {
  // A black channel under a strong subtracted specular brightens again.
  LineLighter l = Model(6, true);
  Pix32 p(255, 0, 0, 0);
  const PointLightLevels level{0, 256};
  l.LightLine(&p, &level, 0, 1);
  // |0 - cl x 256 x 256| >> 16 = cl.
  EXPECT_EQ(p, Pix32(255, 200, 255, 0));
}

TEST(LineLighter, ResultsAbove254BecomeFull) {
  LineLighter l = Model(1);
  l.ambient = 256;
  const PointLightLevels level{256, 0};
  // c x 512 >> 8: 127 -> 254 stays, 128 -> 256, 250 -> 500 held at 255.
  Pix32 p(9, 127, 128, 250);
  l.LightLine(&p, &level, 0, 1);
  EXPECT_EQ(p, Pix32(9, 254, 255, 255));
  // Negative levels never wrap a channel.
  Pix32 q(9, 127, 128, 250);
  const PointLightLevels negative{-1000, 0};
  l.LightLine(&q, &negative, 0, 1);
  EXPECT_EQ(q, Pix32(9, 0, 0, 0));
}

TEST(LineLighter, OnlyTheSpanIsLit) {
  const LineLighter l = Model(3);
  std::vector<Pix32> line(6, Pix32(200, 100, 0, 250));
  std::vector<PointLightLevels> levels(6, PointLightLevels{64, 32});
  l.LightLine(line.data(), levels.data(), 2, 5);
  for (int32_t x = 0; x < 6; ++x)
    EXPECT_EQ(line[x], x >= 2 && x < 5 ? Pix32(200, 69, 0, 125) : Pix32(200, 100, 0, 250)) << x;
  // Model 0 reads no levels.
  const LineLighter dark = Model(0);
  dark.LightLine(line.data(), nullptr, 0, 2);
  EXPECT_EQ(line[0], Pix32(200, 50, 0, 125));
  l.LightLine(line.data(), levels.data(), 4, 4);  // an empty span
}
