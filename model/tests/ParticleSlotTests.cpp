// The particle and scatter slots (ids 36, 37 and 41) and the loader of the
// particles' alpha shapes: their defaults, the record or arguments each
// hands its back end, the pixel chooser of Advanced 2D Particles, and what a
// refused work copy does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FilterTestSupport.h"
#include "ParticleFilters.h"
#include "PixelShifter.h"
#include "ScatterBackEnd.h"
#include "SlotTestSupport.h"

namespace {

// Gives the tests a slot host and an image of 40 by 24, so 960 pixels, at draft quality. The three
// helpers add a slot by its id and cast it without a check. That id 36, 41 or 37 really makes the
// class cast to is shown by dynamic_cast in NewSlotsAreTheirClassesWithTheirTabSetsAndDefaults.
class ParticleSlotTest : public SlotTest {
 protected:
  ParticleSlotTest() {
    Size(40, 24);
    host.SetQuality(kQualityDraft);
  }
  ParticleFilter* Advanced() { return static_cast<ParticleFilter*>(Add(36)); }
  BasicParticleFilter* Basic() { return static_cast<BasicParticleFilter*>(Add(41)); }
  ScatterFilter* Scatter() { return static_cast<ScatterFilter*>(Add(37)); }
  // What the particle back end makes of the image as it is now (the image is
  // not touched).
  std::vector<Pix32> Particles(const ParticleDataBlock& block) {
    // Runs the back end directly on a copy, as the reference that a slot's own Process is compared
    // with. Call it before Process, which overwrites the image the copy is taken from. The
    // destination starts transparent, so the result holds nothing but what the back end drew.
    const int16_t w = Image().Width(), h = Image().Height();
    TopDown source(w, h), destination(w, h);
    CopyInto(source.world, Image());
    FillWith(destination.world, Pix32::Transparent);
    DoScatter(&host, source.world, destination.world, &block, false, 0);
    return Pixels(destination.world);
  }
  // Few particles that fly straight right at full speed, far out of the
  // frame at progress 3000.
  static void FlyOut(BaseFilter* slot) {
    // The particle count is the whole part of parameter 209 times ten to the power of option
    // 10002, here 1 x 10^2.
    Key(slot, 209, 1.0f);
    slot->GetOptions().SetOption(10002, 2);  // 100 particles
    slot->GetOptions().SetOption(10010, 1);  // one direction
    Key(slot, 211, 5000.0f);
    // Parameter 212 becomes the record's speed variation. At 0 the particles keep the speed set by
    // parameter 211, so none lags behind inside the frame.
    Key(slot, 212, 0.0f);
    Key(slot, 210, 3000.0f);
  }
};

// ---- The alpha shapes

TEST(ParticleShapes, AShapeIsLoadedRowByRowIntoTheAlpha) {
  PixWorld shape;
  ASSERT_TRUE(LoadParticleShape(shape, 1));
  ASSERT_EQ(shape.Width(), 3);
  ASSERT_EQ(shape.Height(), 2);
  // The six bytes all differ, so a loader that mixed up rows and columns, or started the second
  // row at the wrong byte, would fail.
  const uint8_t expected[2][3] = {{0x00, 0x40, 0x80}, {0xFF, 0x10, 0x20}};
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(shape.RowAddress(r)[c].alpha, expected[r][c]) << r << c;
  // A second, larger shape checks that the size comes from the resource and not from the first
  // case. Its left edge is opaque in row 2 and empty in row 4. The same shape 5 is drawn in the
  // rendering test below.
  PixWorld disc;
  ASSERT_TRUE(LoadParticleShape(disc, 5));
  EXPECT_EQ(disc.Width(), 5);
  EXPECT_EQ(disc.RowAddress(2)[0].alpha, 0xFF);
  EXPECT_EQ(disc.RowAddress(4)[0].alpha, 0x00);
}

TEST(ParticleShapes, NoNumberAbsentShortOrEmptyShapesAreNotLoaded) {
  // 0: no shape; 2: fewer bytes than its sizes; 3: no columns; 4: negative
  // height; 6: not even its sizes; 100: no such resource; far numbers whose
  // id leaves 16 bits.
  for (int32_t n : {0, 2, 3, 4, 6, 100, 28769, -4000, INT32_MAX, INT32_MIN}) {
    // A new world for each number, so that pixels found after a refusal could only come from that
    // refused load.
    PixWorld shape;
    EXPECT_FALSE(LoadParticleShape(shape, n)) << n;
    EXPECT_FALSE(shape.HasPixels()) << n;
  }
}

// The mantissa loses its fraction before it is scaled: 40.9 with exponent 1 gives 40 x 10 = 400,
// not 409. Exponents of 0 and below do not scale, so 40 with -2 stays 40. Results outside 32 bits
// are held at the nearer limit: 21 x 10^8 still fits below 2147483647, 22 x 10^8 does not, and -5
// x 10^9 gives INT32_MIN. With an exponent of INT32_MAX the answer must come without two thousand
// million multiplications, also for a mantissa of 0, which never reaches a limit.
TEST(ParticleShapes, TheCountIsHeldAtTheLimitAndStopsEarly) {
  const struct {
    float mantissa;
    int32_t exponent;
    int32_t count;
  } cases[] = {{40.0f, 3, 40000},   {40.0f, 0, 40},        {40.0f, -2, 40},     {40.9f, 1, 400},
               {100.0f, 7, 1000000000}, {40.0f, 8, INT32_MAX}, {21.0f, 8, 2100000000}, {22.0f, 8, INT32_MAX},
               {2.0f, 9, 2000000000}, {7.0f, INT32_MAX, INT32_MAX}, {0.0f, INT32_MAX, 0},
               {-5.0f, 9, INT32_MIN}, {-5.0f, 2, -500}};
  for (const auto& c : cases) EXPECT_EQ(ParticleCount(c.mantissa, c.exponent), c.count) << c.mantissa << " " << c.exponent;
}

// ---- The particle slots' records

TEST_F(ParticleSlotTest, NewSlotsAreTheirClassesWithTheirTabSetsAndDefaults) {
  // The pairs are option id and value. The comparison is with the whole set, so an option that a
  // new slot should not have fails the test as well.
  const std::vector<std::pair<uint32_t, uint32_t>> particles = {{10002, 3}, {10003, 1}};
  BaseFilter* advanced = Add(36);
  ASSERT_NE(dynamic_cast<ParticleFilter*>(advanced), nullptr);
  EXPECT_EQ(advanced->GetTabSetID(), 3045);
  EXPECT_EQ(OptionsOf(advanced), particles);
  BaseFilter* basic = Add(41);
  ASSERT_NE(dynamic_cast<BasicParticleFilter*>(basic), nullptr);
  EXPECT_EQ(basic->GetTabSetID(), 3046);
  EXPECT_EQ(OptionsOf(basic), particles);
  BaseFilter* scatter = Add(37);
  ASSERT_NE(dynamic_cast<ScatterFilter*>(scatter), nullptr);
  EXPECT_EQ(scatter->GetTabSetID(), 3049);
  EXPECT_TRUE(OptionsOf(scatter).empty());
  // Option 10002 is not among the defaults of this slot, so the reset has to remove it, not merely
  // put values back. Option 10007 of the basic slot is the same case beside defaults that must
  // survive.
  scatter->GetOptions().SetOption(10002, 1);
  scatter->ResetOptions();
  EXPECT_TRUE(OptionsOf(scatter).empty());
  basic->GetOptions().SetOption(10007, 1);
  basic->ResetOptions();
  EXPECT_EQ(OptionsOf(basic), particles);
}

TEST_F(ParticleSlotTest, ANewAdvancedSlotsRecord) {
  PixWorld shape;
  // MakeBlock stores the address of the shape and does not need it to have pixels. Whether a shape
  // was loaded is told by the second argument alone, which becomes shapeLoaded.
  const ParticleDataBlock b = Advanced()->MakeBlock(&shape, false);
  // Option 10002 starts at 3, so the default mantissa of 40 is multiplied by 1000.
  EXPECT_EQ(b.count, 40000);
  EXPECT_EQ(b.gridBias, 500.0f);
  EXPECT_EQ(b.progress, 1000.0f);
  EXPECT_EQ(b.speed, 500.0f);
  EXPECT_EQ(b.speedVariation, 0.5f);
  EXPECT_EQ(b.gravity, 0.0f);
  EXPECT_EQ(b.direction, 0);
  EXPECT_EQ(b.pointX, 0.5f);
  EXPECT_EQ(b.pointY, 0.5f);
  // Angles in the record are the parameter plus 90 degrees, so a direction of 0 is stored as 90.
  EXPECT_EQ(b.directionAngle, 90.0f);
  EXPECT_EQ(b.spiralScale, 1.0f);
  EXPECT_EQ(b.spiralAspect, 0.0f);
  EXPECT_EQ(b.gravityDirection, 1);
  EXPECT_EQ(b.gravityPointX, 0.5f);
  EXPECT_EQ(b.gravityPointY, 0.5f);
  EXPECT_EQ(b.gravityAngle, 180.0f);  // 90 + 90
  EXPECT_FALSE(b.vanishPastPoint);
  EXPECT_FALSE(b.sampleAtPosition);
  EXPECT_FALSE(b.bounce);
  EXPECT_FALSE(b.keepSource);
  EXPECT_EQ(b.shapeLoaded, 0);
  EXPECT_TRUE(b.shapeUsesAlpha);
  EXPECT_FALSE(b.shapeInvert);
  EXPECT_EQ(b.sculptLength, 1000.0f);
  EXPECT_EQ(b.shapeMode, 0);
  EXPECT_EQ(b.shape, &shape);
  EXPECT_EQ(b.seed, 0);
  // The record holds one less than parameter 220, so 1 here stands for a parameter of 2.
  EXPECT_EQ(b.overlap, 1);
  EXPECT_EQ(b.density, 1.0f);
  EXPECT_EQ(b.scale, 1.0f);
  EXPECT_EQ(b.opacity, 100.0f);
  EXPECT_EQ(b.orientation, 0);
  EXPECT_EQ(b.orientationAngle, 0.0f);
  EXPECT_EQ(b.delaySpan, 10000.0f);
  EXPECT_EQ(b.drawOrder, 0);
}

// Each parameter gets a value of its own, so that two fields filled from each other's parameter
// would show. The fractions tell which values are cut and which are scaled: the seed 77.9 becomes
// 77 and the grid bias -250.7 becomes -250, both towards zero, while the progress 45.5 is
// multiplied by ten to 455 with its fraction kept.
TEST_F(ParticleSlotTest, TheAdvancedRecordTakesEachParameterAndOption) {
  ParticleFilter* slot = Advanced();
  const struct {
    uint32_t id;
    float value;
  } values[] = {{190, 77.9f}, {209, 12.5f}, {233, -250.7f}, {210, 45.5f}, {221, 60.0f},  {280, 32.0f},
                {281, 250.0f}, {282, 50.0f}, {220, 7.0f},  {214, -2.0f}, {215, 3.0f},   {218, 0.25f},
                {219, 0.75f},  {213, 45.0f}, {212, 20.0f}, {211, 1234.0f}, {216, 150.0f}, {217, -30.0f},
                {234, 250.0f}, {235, -12.0f}};
  for (const auto& v : values) Key(slot, v.id, v.value);
  EffectOptions& o = slot->GetOptions();
  o.SetOption(10002, 1);
  o.SetOption(10003, 2);
  o.SetOption(10004, 5);
  o.SetOption(10005, 1);
  o.SetOption(10006, 1);
  // 0x100 has no bit set in its low byte, so it would read as 0 if the option were cut to a byte.
  o.SetOption(10009, 0x100);
  o.SetOption(10010, 3);
  PixWorld shape;
  const ParticleDataBlock b = slot->MakeBlock(&shape, true);
  EXPECT_EQ(b.seed, 77);
  // 12.5 is cut to 12 before it is multiplied by ten; scaling first would give 125.
  EXPECT_EQ(b.count, 120);
  EXPECT_EQ(b.gridBias, -250.0f);
  EXPECT_EQ(b.progress, 455.0f);
  EXPECT_EQ(b.opacity, 60.0f);
  EXPECT_EQ(b.sculptLength, 320.0f);
  // Parameters 281, 282 and 234 are percentages: 250 becomes 2.5 and 50 becomes 0.5. Parameter
  // 235, the spiral's aspect, is taken as it is.
  EXPECT_EQ(b.density, 2.5f);
  EXPECT_EQ(b.scale, 0.5f);
  EXPECT_EQ(b.overlap, 6);
  EXPECT_EQ(b.pointX, -2.0f);
  EXPECT_EQ(b.pointY, 3.0f);
  EXPECT_EQ(b.gravityPointX, 0.25f);
  EXPECT_EQ(b.gravityPointY, 0.75f);
  EXPECT_EQ(b.directionAngle, 135.0f);
  EXPECT_EQ(b.speedVariation, 2.0f);
  EXPECT_EQ(b.speed, 1234.0f);
  EXPECT_EQ(b.gravity, 150.0f);
  // The same quarter turn is added as for the direction: -30 + 90 = 60.
  EXPECT_EQ(b.gravityAngle, 60.0f);
  EXPECT_EQ(b.spiralScale, 2.5f);
  EXPECT_EQ(b.spiralAspect, -12.0f);
  EXPECT_EQ(b.gravityDirection, 2);
  EXPECT_TRUE(b.sampleAtPosition);
  EXPECT_TRUE(b.keepSource);
  EXPECT_EQ(b.drawOrder, 1);
  EXPECT_TRUE(b.vanishPastPoint);
  EXPECT_EQ(b.direction, 3);
  EXPECT_EQ(b.shapeLoaded, 1);
}

TEST_F(ParticleSlotTest, TheBasicRecordFixesGravityShapeScaleAndStacking) {
  BasicParticleFilter* slot = Basic();
  // Values the basic slot does not read.
  for (uint32_t id : {216u, 217u, 218u, 219u, 220u, 280u, 281u, 282u}) Key(slot, id, 3.0f);
  // The advanced record takes its gravity direction from this option, but here the direction must
  // stay 1.
  slot->GetOptions().SetOption(10003, 3);
  slot->GetOptions().SetOption(10006, 1);
  Key(slot, 209, 5.0f);
  Key(slot, 221, 40.0f);
  Key(slot, 213, -90.0f);
  PixWorld shape;
  const ParticleDataBlock b = slot->MakeBlock(&shape, false);
  // Option 10002 keeps its default of 3, so the count is 5 x 1000.
  EXPECT_EQ(b.count, 5000);
  EXPECT_EQ(b.opacity, 40.0f);
  EXPECT_EQ(b.directionAngle, 0.0f);
  EXPECT_EQ(b.gravity, 0.0f);
  EXPECT_EQ(b.gravityDirection, 1);
  EXPECT_EQ(b.gravityPointX, 0.5f);
  EXPECT_EQ(b.gravityPointY, 0.5f);
  EXPECT_EQ(b.gravityAngle, 90.0f);
  EXPECT_EQ(b.sculptLength, 1000.0f);
  EXPECT_EQ(b.overlap, 1);
  EXPECT_EQ(b.density, 1.0f);
  EXPECT_EQ(b.scale, 1.0f);
  EXPECT_EQ(b.drawOrder, 2);
  EXPECT_EQ(b.orientation, 0);
  EXPECT_EQ(b.orientationAngle, -90.0f);
  EXPECT_EQ(b.shape, &shape);
  EXPECT_EQ(b.delaySpan, 10000.0f);
}

// The overlap is parameter 220 cut to a whole number, less one, so 2.5 gives 1. A value a hair
// below a whole number counts as that number: 2.9999995 is taken as 3 and gives 2, where plain
// cutting would give 1. The slot is keyed again for each row, which also shows that MakeBlock
// reads the parameters afresh at each call.
TEST_F(ParticleSlotTest, OverlapAndScalesOfTheAdvancedSlot) {
  ParticleFilter* slot = Advanced();
  const struct {
    float parameter;
    int32_t overlap;
  } overlaps[] = {{2.0f, 1}, {1.0f, 0}, {2.9999995f, 2}, {10.0f, 9}, {2.5f, 1}};
  for (const auto& o : overlaps) {
    Key(slot, 220, o.parameter);
    EXPECT_EQ(slot->MakeBlock(nullptr, false).overlap, o.overlap) << o.parameter;
  }
  // Percentages become factors. A parameter a hair off 100, on either side, must give exactly 1,
  // which the multiplication by 0.01 alone does not yield for 99.99995.
  const struct {
    float parameter;
    float scale;
  } scales[] = {{99.99995f, 1.0f}, {100.00005f, 1.0f}, {100.0f, 1.0f}, {150.0f, 1.5f}, {0.0f, 0.0f},
                {50.0f, 0.5f}};
  for (const auto& s : scales) {
    Key(slot, 281, s.parameter);
    Key(slot, 282, s.parameter);
    const ParticleDataBlock b = slot->MakeBlock(nullptr, false);
    EXPECT_EQ(b.density, s.scale) << s.parameter;
    EXPECT_EQ(b.scale, s.scale) << s.parameter;
  }
  // Exactly 1, not merely the nearest float of the product.
  EXPECT_NE(99.99995f * 0.01f, 1.0f);
}

// The two slots read option 10007 differently. The basic slot takes the low byte n as the
// orientation and (n - 1) x 90 as the angle, so 0 gives -90 and 255 gives 254 x 90 = 22860. The
// advanced slot compares the whole signed value: above 0 the orientation is 1, and only 1 to 4
// choose an angle, with 0 for other values. So 0x101 is 1 for the basic slot but no known choice
// for the advanced one, and 0x80000001, negative as a signed number, gives the advanced slot
// orientation 0.
TEST_F(ParticleSlotTest, OrientationOfBothParticleSlots) {
  ParticleFilter* advanced = Advanced();
  BasicParticleFilter* basic = Basic();
  const struct {
    uint32_t option;
    int32_t advancedOrientation;
    float advancedAngle;
    int32_t basicOrientation;
    float basicAngle;
  } cases[] = {{0, 0, 0.0f, 0, -90.0f},     {1, 1, 270.0f, 1, 0.0f},    {2, 1, 90.0f, 2, 90.0f},
               {3, 1, 0.0f, 3, 180.0f},     {4, 1, 180.0f, 4, 270.0f},  {5, 1, 0.0f, 5, 360.0f},
               {255, 1, 0.0f, 255, 22860.0f}, {0x101, 1, 0.0f, 1, 0.0f}, {0x80000001u, 0, 0.0f, 1, 0.0f}};
  for (const auto& c : cases) {
    advanced->GetOptions().SetOption(10007, c.option);
    basic->GetOptions().SetOption(10007, c.option);
    const ParticleDataBlock a = advanced->MakeBlock(nullptr, false);
    const ParticleDataBlock b = basic->MakeBlock(nullptr, false);
    EXPECT_EQ(a.orientation, c.advancedOrientation) << c.option;
    EXPECT_EQ(a.orientationAngle, c.advancedAngle) << c.option;
    EXPECT_EQ(b.orientation, c.basicOrientation) << c.option;
    EXPECT_EQ(b.orientationAngle, c.basicAngle) << c.option;
  }
}

// ---- Rendering

TEST_F(ParticleSlotTest, BothParticleSlotsDrawTheirRecordFromACopyOfTheImage) {
  for (uint8_t id : {36, 41}) {
    SCOPED_TRACE(int(id));
    BaseFilter* slot = Add(id);
    Key(slot, 209, 20.0f);
    slot->GetOptions().SetOption(10002, 1);  // 200 particles
    Key(slot, 190, 9.0f);
    // Drawn once without workers and once with two. The reference uses the same host, so both
    // pictures are made with the same number of workers.
    for (int32_t workers : {0, 2}) {
      host.SetWorkers(workers);
      // Process works in place, so the same random picture is laid again before each turn, and the
      // reference is made from it before the slot runs.
      FillRandom(Image(), 17);
      const ParticleDataBlock block = id == 36 ? static_cast<ParticleFilter*>(slot)->MakeBlock(nullptr, false)
                                               : static_cast<BasicParticleFilter*>(slot)->MakeBlock(nullptr, false);
      const std::vector<Pix32> want = Particles(block);
      // Without a difference between picture and reference, a slot that did nothing would pass.
      EXPECT_NE(want, Pixels(Image()));
      slot->Process();
      EXPECT_EQ(Pixels(Image()), want) << workers;
    }
  }
  EXPECT_TRUE(host.GetAlerts().empty());
}

TEST_F(ParticleSlotTest, AtProgressZeroTheSourceIsLaidAtTheOpacity) {
  for (uint8_t id : {36, 41}) {
    BaseFilter* slot = Add(id);
    Key(slot, 210, 0.0f);
    Key(slot, 221, 40.0f);
    FillRandom(Image(), 3);
    // Only progress and opacity are set, and the other fields stay as the block's constructor
    // leaves them. The slot, with its own default record, must still draw the same picture.
    ParticleDataBlock block;
    block.progress = 0.0f;
    block.opacity = 40.0f;
    const std::vector<Pix32> want = Particles(block);
    slot->Process();
    EXPECT_EQ(Pixels(Image()), want) << int(id);
  }
}

TEST_F(ParticleSlotTest, AShapeThatIsNotThereDrawsAsNoShapeAndOneThatIsDrawsOtherwise) {
  host.SetQuality(kQualityFull);
  for (uint8_t id : {36, 41}) {
    SCOPED_TRACE(int(id));
    BaseFilter* slot = Add(id);
    Key(slot, 209, 4.0f);
    slot->GetOptions().SetOption(10002, 1);
    Key(slot, 210, 50.0f);
    // Refills the image with one colour before each drawing, so that two results can differ only
    // through the shape number in option 10008.
    auto render = [&](uint32_t shape) {
      slot->GetOptions().SetOption(10008, shape);
      FillWith(Image(), Pix32(255, 200, 100, 50));
      slot->Process();
      return Pixels(Image());
    };
    const std::vector<Pix32> none = render(0);
    EXPECT_EQ(render(100), none);
    EXPECT_EQ(render(2), none);  // a short resource counts as absent
    // Keeps the two comparisons above from passing merely because shapes are never drawn.
    EXPECT_NE(render(5), none);
  }
}

TEST_F(ParticleSlotTest, AChooserThatSelectsNothingLeavesTheImage) {
  ParticleFilter* slot = Advanced();
  // The slot's default particles would change the picture, so an unchanged one shows that the
  // choice of 99 kept each pixel out of the effect.
  slot->GetOptions().SetOption(10000, 99);
  FillRandom(Image(), 8);
  const std::vector<Pix32> before = Pixels(Image());
  slot->Process();
  EXPECT_EQ(Pixels(Image()), before);
}

// Dark pixels are not selected: they stay where they are while the light
// ones fly out of the frame.
TEST_F(ParticleSlotTest, UnselectedPixelsStayWhileTheSelectedFlyOut) {
  ParticleFilter* slot = Advanced();
  FlyOut(slot);
  slot->GetOptions().SetOption(10000, 1);  // luminance
  // Selects luminance from 128 to 255. The channels of the dark colour are at most 30 and those of
  // the light one at least 230, so the two fall on opposite sides of the limit however luminance
  // weighs the channels.
  Key(slot, 104, 128.0f);
  Key(slot, 105, 255.0f);
  Key(slot, 106, 0.0f);
  const Pix32 dark(255, 10, 20, 30), light(255, 250, 240, 230);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x) Image().RowAddress(y)[x] = (x + y) % 3 == 0 ? dark : light;
  slot->Process();
  int32_t stayed = 0;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const Pix32 p = Image().RowAddress(y)[x];
      if ((x + y) % 3 == 0) {
        EXPECT_EQ(p, dark) << x << " " << y;
        ++stayed;
      } else {
        EXPECT_EQ(p.alpha, 0) << x << " " << y;
      }
    }
  // Three neighbouring rows hold 40 dark pixels between them, one for each column, so 24 rows hold
  // 8 x 40 = 320.
  EXPECT_EQ(stayed, 320);
  // Without a chooser everything flies out.
  slot->GetOptions().SetOption(10000, 0);
  // The whole image now has the colour that stayed in place above, so it is the chooser, not the
  // colour, that held those pixels.
  FillWith(Image(), dark);
  slot->Process();
  for (const Pix32& p : Pixels(Image())) ASSERT_EQ(p.alpha, 0);
}

TEST_F(ParticleSlotTest, TheUnfilteredImageIsAppliedOverTheParticlesByOption10012) {
  ParticleFilter* slot = Advanced();
  FlyOut(slot);
  FillRandom(Image(), 12);
  const std::vector<Pix32> before = Pixels(Image());
  // Process without the option first, to show that the particles leave nothing behind. What the
  // second run shows can then come only from the unfiltered image.
  slot->GetOptions().SetOption(10012, 0);
  slot->Process();
  for (const Pix32& p : Pixels(Image())) ASSERT_EQ(p, Pix32::Transparent);
  // Mode 1 (the lighter of each channel, the alpha the result's) over what
  // the particles left, which is nothing: the unfiltered colours at alpha 0.
  for (int32_t i = 0; i < 40 * 24; ++i) Image().RowAddress(i / 40)[i % 40] = before[size_t(i)];
  // The low byte of 0x201 is the mode, 1; the bits above it must not matter. The lighter of a
  // channel and 0 is the channel itself.
  slot->GetOptions().SetOption(10012, 0x201);
  slot->Process();
  const std::vector<Pix32> got = Pixels(Image());
  for (size_t i = 0; i < got.size(); ++i) {
    Pix32 want = before[i];
    want.alpha = 0;
    ASSERT_EQ(got[i], want) << i;
  }
}

// ---- Scatterize

TEST_F(ParticleSlotTest, TheScatterArguments) {
  ScatterFilter* slot = Scatter();
  // By default the distance is 8 percent, and the centre is the middle of the 40 by 24 image: h is
  // 0.5 x 40 = 20 and v is 0.5 x 24 = 12.
  ScatterArguments a = slot->MakeArguments(Image().Box());
  EXPECT_EQ(a.amount, 1.0);
  EXPECT_DOUBLE_EQ(a.distance, 0.08);
  // (0 + 90) degrees and a further quarter turn: a half turn.
  EXPECT_NEAR(a.angle, 3.14159265359, 1e-12);
  EXPECT_EQ(a.centre.h, 20);
  EXPECT_EQ(a.centre.v, 12);
  EXPECT_EQ(a.type, 0);
  EXPECT_EQ(a.seed, 0);
  EXPECT_TRUE(a.ordered);

  Key(slot, 222, 50.0f);
  Key(slot, 213, 90.0f);
  Key(slot, 214, 0.26f);
  Key(slot, 215, -1.5f);
  Key(slot, 190, 412.6f);
  slot->GetOptions().SetOption(10002, 0x302);
  // The rectangle is given as top, left, bottom, right, so it is 720 wide and 480 high. The centre
  // may lie outside it: -1.5 x 480 = -720. The type is the low byte of 0x302, the seed 412.6 loses
  // its fraction, and the angle is 90 + 90 + 90 = 270 degrees.
  a = slot->MakeArguments(ShortRect{0, 0, 480, 720});
  EXPECT_DOUBLE_EQ(a.distance, 0.5);
  EXPECT_NEAR(a.angle, 3.14159265359 * 1.5, 1e-12);
  EXPECT_EQ(a.centre.h, 187);  // trunc(0.26 x 720)
  EXPECT_EQ(a.centre.v, -720);
  EXPECT_EQ(a.type, 2);
  EXPECT_EQ(a.seed, 412);
}

TEST_F(ParticleSlotTest, ScatterizeShiftsThePixelsInPlace) {
  ScatterFilter* slot = Scatter();
  Key(slot, 190, 31.0f);
  // Taken from the slot so that the reference gets the very same double; its value is checked in
  // TheScatterArguments.
  const double angle = slot->MakeArguments(Image().Box()).angle;
  for (uint32_t type : {0u, 1u, 2u}) {
    slot->GetOptions().SetOption(10002, type);
    FillRandom(Image(), 21);
    TopDown want(40, 24);
    CopyInto(want.world, Image());
    PixelShifter shifter(&host, want.world.Box(), nullptr);
    // The reference calls the shifter with the default arguments written out, apart from the seed
    // 31 and the type. The point gives v before h, so {12, 20} is the middle of the image.
    shifter.Shift(want.world, 1.0, 0.08, angle, ShortPoint{12, 20}, ShiftType(type), 31, true);
    const std::vector<Pix32> before = Pixels(Image());
    slot->Process();
    EXPECT_EQ(Pixels(Image()), Pixels(want.world)) << type;
    EXPECT_NE(Pixels(Image()), before) << type;
  }
}

// Each type is tried, since each must leave a pixel where it is when there is no distance to move
// it.
TEST_F(ParticleSlotTest, ScatterizeAtDistanceZeroLeavesTheImage) {
  ScatterFilter* slot = Scatter();
  Key(slot, 222, 0.0f);
  for (uint32_t type : {0u, 1u, 2u}) {
    slot->GetOptions().SetOption(10002, type);
    FillRandom(Image(), 4);
    const std::vector<Pix32> before = Pixels(Image());
    slot->Process();
    EXPECT_EQ(Pixels(Image()), before) << type;
  }
}

TEST_F(ParticleSlotTest, ScatterizeKeepsTheUnselectedPixels) {
  ScatterFilter* slot = Scatter();
  Key(slot, 222, 30.0f);
  // A chooser that selects nothing: the mix restores the unfiltered image.
  slot->GetOptions().SetOption(10000, 99);
  FillRandom(Image(), 5);
  std::vector<Pix32> before = Pixels(Image());
  slot->Process();
  EXPECT_EQ(Pixels(Image()), before);
  // Option 10003 lays the unfiltered image over the scattered one: mode 1
  // keeps the lighter of each channel and the scattered alpha.
  slot->GetOptions().SetOption(10000, 0);
  FillRandom(Image(), 6);
  before = Pixels(Image());
  slot->Process();
  const std::vector<Pix32> scattered = Pixels(Image());
  EXPECT_NE(scattered, before);
  // The first run scattered the image in place. With the same picture and an unchanged seed the
  // second run scatters alike, and that is why the first result can serve to work out the expected
  // mix.
  for (int32_t i = 0; i < 40 * 24; ++i) Image().RowAddress(i / 40)[i % 40] = before[size_t(i)];
  slot->GetOptions().SetOption(10003, 1);
  slot->Process();
  const std::vector<Pix32> got = Pixels(Image());
  for (size_t i = 0; i < got.size(); ++i) {
    const Pix32 want(scattered[i].alpha, std::max(before[i].red, scattered[i].red),
                     std::max(before[i].green, scattered[i].green), std::max(before[i].blue, scattered[i].blue));
    ASSERT_EQ(got[i], want) << i;
  }
}

// ---- Refused memory

TEST_F(ParticleSlotTest, ARefusedWorkCopyLeavesTheImageAndShowsTheMemoryAlert) {
  for (uint8_t id : {36, 37, 41}) {
    BaseFilter* slot = Add(id);
    Key(slot, 209, 10.0f);
    // Option 10002 means different things here: for the scatter slot it is the type, for the
    // particle slots the power of ten, giving 10 x 10^2 = 1000 particles.
    slot->GetOptions().SetOption(10002, id == 37 ? 0 : 2);
    if (id == 36) {
      // A chooser with a mask world: the lighter pixels are selected.
      slot->GetOptions().SetOption(10000, 1);
      Key(slot, 104, 100.0f);
      Key(slot, 105, 255.0f);
    }
    // The picture is handed over as a function, not laid once, because a run that succeeds changes
    // the image.
    EXPECT_GT(SweepRefusals(slot, [&] { FillRandom(Image(), 5); }, 400), 1) << int(id);
  }
}

}  // namespace
