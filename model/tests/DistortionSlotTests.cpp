// The ripple, wave and bulge slots (ids 4, 5 and 6): their defaults, the
// record or arguments each hands its back end, that each renders through
// its back end from a copy of the image, and what a refused work copy does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Bulge.h"
#include "DistortionFilters.h"
#include "FilterTestSupport.h"
#include "Ripple.h"
#include "SlotTestSupport.h"
#include "Wave.h"

namespace {

class DistortionSlotTest : public SlotTest {
 protected:
  DistortionSlotTest() {
    Size(48, 32);
    host.SetFrameRate(30.0f);
  }
  RippleFilter* Ripple() { return static_cast<RippleFilter*>(Add(4)); }
  WaveFilter* WaveSlot() { return static_cast<WaveFilter*>(Add(5)); }
  BulgeFilter* Bulge() { return static_cast<BulgeFilter*>(Add(6)); }
  // The image as the back end makes it from a copy of the image now; the
  // image is not touched.
  template <class Render>
  std::vector<Pix32> Expected(Render render) {
    const int16_t w = Image().Width(), h = Image().Height();
    TopDown source(w, h), destination(w, h);
    CopyInto(source.world, Image());
    CopyInto(destination.world, Image());
    render(source.world, destination.world);
    return Pixels(destination.world);
  }
};

TEST_F(DistortionSlotTest, NewSlotsAreTheirClassesWithTheirTabSetsAndDefaults) {
  const std::vector<std::pair<uint32_t, uint32_t>> distortion = {{10001, 1}, {10004, 1}, {10006, 8}};
  BaseFilter* ripple = Add(4);
  ASSERT_NE(dynamic_cast<RippleFilter*>(ripple), nullptr);
  EXPECT_EQ(ripple->GetTabSetID(), 3002);
  EXPECT_EQ(OptionsOf(ripple), distortion);
  BaseFilter* wave = Add(5);
  ASSERT_NE(dynamic_cast<WaveFilter*>(wave), nullptr);
  EXPECT_EQ(wave->GetTabSetID(), 3006);
  EXPECT_EQ(OptionsOf(wave), distortion);
  BaseFilter* bulge = Add(6);
  ASSERT_NE(dynamic_cast<BulgeFilter*>(bulge), nullptr);
  EXPECT_EQ(bulge->GetTabSetID(), 3009);
  EXPECT_TRUE(OptionsOf(bulge).empty());
  // Resetting clears what was set and takes the defaults again.
  ripple->GetOptions().SetOption(10003, 2);
  ripple->GetOptions().SetOption(10004, 3);
  ripple->ResetOptions();
  EXPECT_EQ(OptionsOf(ripple), distortion);
}

TEST_F(DistortionSlotTest, TheRippleRecordAtTheDefaults) {
  host.InitPart(10);
  const RippleBackEndDataBlock b = Ripple()->MakeBlock();
  EXPECT_EQ(b.centreX, 0.5f);
  EXPECT_EQ(b.centreY, 0.5f);
  EXPECT_EQ(b.wavelength, 0.0625f);
  EXPECT_EQ(b.amplitude, 0.03125f);
  EXPECT_EQ(b.twistAmplitude, 0.0f);
  EXPECT_EQ(b.radius, 0.25f);
  EXPECT_EQ(b.waveForm, 0);
  EXPECT_EQ(b.pinMode, 1);
  EXPECT_EQ(b.unusedOption, 0);
  EXPECT_EQ(b.aspect, 1.0f);
  // The host at frame 10 of 30 a second and speed 10: a third of a second, 120
  // degrees.
  EXPECT_FLOAT_EQ(b.phase, -120.0f);
  EXPECT_EQ(b.angle, 0.0f);
  EXPECT_EQ(b.twistScaling, 0);
  EXPECT_EQ(b.units, 1);
  EXPECT_EQ(b.chaos, 0.0f);
  EXPECT_EQ(b.chaosVariant, 0.0f);  // the parameter table's default 0 (its range starts at 10)
  EXPECT_EQ(b.innerRadius, 0.0f);
  EXPECT_EQ(b.softness, 0.0f);
  EXPECT_EQ(b.waveDistortion, 0.0f);
  EXPECT_EQ(b.lightPhaseOffset, -90.0f);
  EXPECT_EQ(b.lightIntensity, 0);
  EXPECT_EQ(b.lightColour, Pix32(255, 255, 255, 255));
  EXPECT_EQ(b.lightPlateau, 0.0f);
  EXPECT_EQ(b.lightFall, 40.0f);
  EXPECT_EQ(b.lightRise, 40.0f);
  EXPECT_EQ(b.lightAngle, 0.0f);
  EXPECT_EQ(b.lightHeight, 25.0f);
  EXPECT_EQ(b.lightApplyMode, 8);
  EXPECT_EQ(b.lightCurve, 0.0f);
  EXPECT_EQ(b.lightBackSharpness, 200.0f);
  EXPECT_EQ(b.lightBackDarkening, 40.0f);
  EXPECT_EQ(b.pinAmount, 0.5f);
  EXPECT_EQ(b.unusedLong, 0);
  for (const Vector2& p : b.unusedPoints) {
    EXPECT_EQ(p.v, 0.0f);
    EXPECT_EQ(p.h, 0.0f);
  }
  EXPECT_EQ(b.amount, 256);
}

TEST_F(DistortionSlotTest, TheRippleRecordTakesEachParameterAndOption) {
  RippleFilter* slot = Ripple();
  const struct {
    uint32_t id;
    float value;
  } values[] = {{79, 0.25f}, {80, 0.75f}, {73, 0.125f}, {71, 0.2f},  {72, 0.1f},   {74, 1.0f},
                {76, 50.0f}, {78, 30.0f}, {77, 45.0f},  {141, 60.0f}, {140, 70.0f}, {198, 0.5f},
                {199, 25.0f}, {200, -40.0f}, {236, 150.0f}, {238, 12.0f}, {240, 33.0f}, {241, 7.0f},
                {239, -20.0f}};
  for (const auto& v : values) Key(slot, v.id, v.value);
  Key(slot, 237, Pix32(0, 10, 20, 30));  // transparent
  EffectOptions& o = slot->GetOptions();
  o.SetOption(10000, 3);
  o.SetOption(10001, 0x105);  // the low byte is the pin mode
  o.SetOption(10002, 7);
  o.SetOption(10003, 2);
  o.SetOption(10004, 3);
  o.SetOption(10006, 23);  // beyond the light modes
  host.InitPart(0);
  const RippleBackEndDataBlock b = slot->MakeBlock();
  EXPECT_EQ(b.centreX, 0.25f);
  EXPECT_EQ(b.centreY, 0.75f);
  EXPECT_EQ(b.wavelength, 0.125f);
  EXPECT_EQ(b.amplitude, 0.2f);
  EXPECT_EQ(b.twistAmplitude, 0.1f);
  EXPECT_EQ(b.radius, 1.0f);
  EXPECT_EQ(b.waveForm, 3);
  EXPECT_EQ(b.pinMode, 5);
  EXPECT_EQ(b.unusedOption, 7);
  EXPECT_EQ(b.aspect, 6.0f);
  EXPECT_EQ(b.phase, -30.0f);  // part 0: minus the phase parameter
  EXPECT_EQ(b.angle, 45.0f);
  EXPECT_EQ(b.twistScaling, 2);
  EXPECT_EQ(b.units, 3);
  EXPECT_FLOAT_EQ(b.chaos, 0.6f);
  EXPECT_FLOAT_EQ(b.chaosVariant, 7.0f);
  EXPECT_EQ(b.innerRadius, 0.5f);
  EXPECT_EQ(b.softness, 0.25f);
  EXPECT_FLOAT_EQ(b.waveDistortion, -0.4f);
  EXPECT_EQ(b.lightIntensity, 384);
  EXPECT_EQ(b.lightColour, Pix32(255, 10, 20, 30));  // always opaque
  EXPECT_EQ(b.lightFall, 12.0f);
  EXPECT_EQ(b.lightRise, 12.0f);
  EXPECT_EQ(b.lightAngle, 33.0f);
  EXPECT_EQ(b.lightHeight, 7.0f);
  EXPECT_EQ(b.lightApplyMode, 0);  // mode 23 is no light mode: none
  EXPECT_EQ(b.lightCurve, -20.0f);
}

TEST_F(DistortionSlotTest, PhaseAspectAndLightAmountOfTheRippleAndTheWave) {
  RippleFilter* ripple = Ripple();
  WaveFilter* wave = WaveSlot();
  // Phase: part 0 gives minus the phase parameter; part 15 at 30 frames per
  // second and speed 10 is half a second, 180 degrees less.
  const struct {
    int32_t part;
    float fps, speed, phase, expected;
  } phases[] = {{0, 30.0f, 10.0f, 40.0f, -40.0f},
                {15, 30.0f, 10.0f, 40.0f, -220.0f},
                {15, 30.0f, 10.0f, 0.0f, -180.0f},
                {30, 30.0f, -10.0f, 0.0f, 360.0f},
                {25, 25.0f, 20.0f, -90.0f, -630.0f}};
  for (const auto& p : phases) {
    host.InitPart(p.part);
    host.SetFrameRate(p.fps);
    Key(ripple, 78, p.phase);
    Key(ripple, 75, p.speed);
    Key(wave, 86, p.phase);
    Key(wave, 85, p.speed);
    EXPECT_EQ(ripple->MakeBlock().phase, p.expected) << p.part << " " << p.speed;
    EXPECT_EQ(wave->MakeBlock(48, 32).phase, p.expected) << p.part << " " << p.speed;
  }
  // Aspect: 0 gives 1, 100 gives 11, -100 gives 1/11.
  const struct {
    float parameter, factor;
  } aspects[] = {{0.0f, 1.0f}, {100.0f, 11.0f}, {-100.0f, 1.0f / 11.0f}, {-10.0f, 0.5f}};
  for (const auto& a : aspects) {
    Key(ripple, 76, a.parameter);
    EXPECT_EQ(ripple->MakeBlock().aspect, a.factor) << a.parameter;
  }
  // The light amount reaches the record times 2.56, truncated.
  const struct {
    float amount;
    int32_t intensity;
  } lights[] = {{100.0f, 256}, {0.0f, 0}, {400.0f, 1024}, {50.5f, 129}, {1.0f, 2}};
  for (const auto& l : lights) {
    Key(ripple, 236, l.amount);
    Key(wave, 236, l.amount);
    EXPECT_EQ(ripple->MakeBlock().lightIntensity, l.intensity) << l.amount;
    EXPECT_EQ(wave->MakeBlock(48, 32).lightIntensity, l.intensity) << l.amount;
  }
}

TEST_F(DistortionSlotTest, InFieldsEachPartIsHalfAFrameOfTheWavesTravel) {
  // A host that renders fields counts fields: its part 2n is frame n, and
  // the wave is where the frames put it (speed 10 at 30 frames a second:
  // frame 15 is half a second, 180 degrees on).
  RippleFilter* ripple = Ripple();
  WaveFilter* wave = WaveSlot();
  Key(ripple, 78, 40.0f);
  Key(ripple, 75, 10.0f);
  Key(wave, 86, 40.0f);
  Key(wave, 85, 10.0f);
  const struct {
    bool fields;
    int32_t part;
    float expected;
  } cases[] = {{false, 15, -220.0f}, {true, 30, -220.0f}, {true, 15, -130.0f},
               {true, 1, -46.0f},    {false, 1, -52.0f},  {true, 0, -40.0f}};
  for (const auto& c : cases) {
    host.SetFieldRendering(c.fields);
    host.InitPart(c.part);
    EXPECT_FLOAT_EQ(ripple->MakeBlock().phase, c.expected) << c.fields << " " << c.part;
    EXPECT_FLOAT_EQ(wave->MakeBlock(48, 16).phase, c.expected) << c.fields << " " << c.part;
  }
}

TEST_F(DistortionSlotTest, TheWaveRecordScalesLengthsAndPointsToPixels) {
  WaveFilter* slot = WaveSlot();
  host.InitPart(0);
  WaveBackEndDataBlock b = slot->MakeBlock(720, 480);
  EXPECT_EQ(b.wavelength, 45.0f);      // 0.0625 x 720
  EXPECT_EQ(b.amplitude, 22.5f);       // 0.03125 x 720
  EXPECT_EQ(b.crossAmplitude, 0.0f);
  EXPECT_EQ(b.direction, 0.0f);
  EXPECT_EQ(b.waveForm, 0);
  EXPECT_EQ(b.pinMode, 1);
  EXPECT_EQ(b.unusedOption, 0);
  EXPECT_EQ(b.phase, 0.0f);
  EXPECT_EQ(b.units, 1);
  EXPECT_EQ(b.chaos, 0.0f);
  EXPECT_EQ(b.chaosVariant, 0.0f);  // the parameter table's default 0 (its range starts at 10)
  EXPECT_EQ(b.waveDistortion, 0.0f);
  EXPECT_EQ(b.lightPhaseOffset, 0.0f);
  EXPECT_EQ(b.lightColour, Pix32(255, 255, 255, 255));
  EXPECT_EQ(b.lightFall, 40.0f);
  EXPECT_EQ(b.lightRise, 40.0f);
  EXPECT_EQ(b.lightHeight, 25.0f);
  EXPECT_EQ(b.lightApplyMode, 8);
  EXPECT_EQ(b.lightBackSharpness, 200.0f);
  EXPECT_EQ(b.lightBackDarkening, 40.0f);
  EXPECT_EQ(b.decayStartX, 0.0f);    // 0 x 720
  EXPECT_EQ(b.decayStartY, 240.0f);  // 0.5 x 480
  EXPECT_EQ(b.decayEndX, 720.0f);    // 1 x 720
  EXPECT_EQ(b.decayEndY, 240.0f);
  EXPECT_EQ(b.decayEndLevel, 1.0f);  // 100 %
  EXPECT_EQ(b.pinAmount, 0.5f);
  EXPECT_EQ(b.amount, 256);

  Key(slot, 83, 0.25f);
  Key(slot, 81, 0.5f);
  Key(slot, 82, 0.125f);
  Key(slot, 84, 270.0f);
  Key(slot, 142, 30.0f);
  Key(slot, 243, -2.0f);
  Key(slot, 244, 3.0f);
  Key(slot, 245, 0.25f);
  Key(slot, 246, -0.5f);
  Key(slot, 247, 50.0f);
  Key(slot, 237, Pix32(4, 1, 2, 3));
  slot->GetOptions().SetOption(10002, 2);  // stored as 1
  b = slot->MakeBlock(100, 40);
  EXPECT_EQ(b.wavelength, 25.0f);
  EXPECT_EQ(b.amplitude, 50.0f);
  EXPECT_EQ(b.crossAmplitude, 12.5f);
  EXPECT_EQ(b.direction, 270.0f);
  EXPECT_EQ(b.unusedOption, 1);
  EXPECT_EQ(b.chaosVariant, 3.0f);
  EXPECT_EQ(b.decayStartX, -200.0f);
  EXPECT_EQ(b.decayStartY, 120.0f);
  EXPECT_EQ(b.decayEndX, 25.0f);
  EXPECT_EQ(b.decayEndY, -20.0f);
  EXPECT_EQ(b.decayEndLevel, 0.5f);
  EXPECT_EQ(b.lightColour, Pix32(255, 1, 2, 3));
  for (uint32_t option : {0u, 1u, 3u, 0x102u}) {
    slot->GetOptions().SetOption(10002, option);
    EXPECT_EQ(slot->MakeBlock(100, 40).unusedOption, option == 0x102u ? 1 : uint8_t(option)) << option;
  }
}

TEST_F(DistortionSlotTest, TheBulgeArguments) {
  BulgeFilter* slot = Bulge();
  host.SetQuality(kQualityDraft);
  BulgeArguments a = slot->MakeArguments();
  EXPECT_EQ(a.strength, 0.04f);
  EXPECT_EQ(a.spread, 0.0195f);
  EXPECT_EQ(a.radius, 0.25f);
  EXPECT_EQ(a.angle, 0.0f);
  EXPECT_EQ(a.aspect, 1.0f);
  EXPECT_EQ(a.rim, 0.0f);
  EXPECT_EQ(a.pinMode, 0);
  EXPECT_EQ(a.centreX, 0.5f);
  EXPECT_EQ(a.centreY, 0.5f);
  EXPECT_EQ(a.filterQuality, 0);
  EXPECT_EQ(a.fields, 0);
  EXPECT_EQ(a.quality, kQualityDraft);
  EXPECT_EQ(a.pinAmount, 0.5f);

  Key(slot, 87, -0.1f);
  Key(slot, 88, 0.2f);
  Key(slot, 89, 1.5f);
  Key(slot, 90, 30.0f);
  Key(slot, 91, -100.0f);
  Key(slot, 92, 40.0f);
  Key(slot, 93, 0.1f);
  Key(slot, 94, -0.3f);
  slot->GetOptions().SetOption(10000, 9);
  slot->GetOptions().SetOption(10001, 2);
  host.SetFieldRendering(true);
  host.SetQuality(kQualityFull);
  a = slot->MakeArguments();
  EXPECT_EQ(a.strength, -0.1f);
  EXPECT_EQ(a.spread, 0.2f);
  EXPECT_EQ(a.radius, 1.5f);
  EXPECT_EQ(a.angle, 30.0f);
  EXPECT_EQ(a.aspect, 1.0f / 11.0f);
  EXPECT_EQ(a.rim, 40.0f);
  EXPECT_EQ(a.pinMode, 9);
  EXPECT_EQ(a.centreX, 0.1f);
  EXPECT_EQ(a.centreY, -0.3f);
  EXPECT_EQ(a.filterQuality, 2);
  EXPECT_EQ(a.fields, 1);
  EXPECT_EQ(a.quality, kQualityFull);
}

// Each slot renders exactly what its back end makes from a copy of the
// image with the slot's record, at the host's quality; the ripple and the
// bulge take the host's field flag, the wave never does.
TEST_F(DistortionSlotTest, EachSlotRendersItsBackEndFromACopyOfTheImage) {
  RippleFilter* ripple = Ripple();
  Key(ripple, 236, 60.0f);  // lit
  WaveFilter* wave = WaveSlot();
  Key(wave, 236, 60.0f);
  BulgeFilter* bulge = Bulge();
  Key(bulge, 91, 30.0f);
  host.InitPart(7);
  const struct {
    RenderQuality quality;
    bool fields;
    int32_t workers;
  } cases[] = {{kQualityDraft, false, 0}, {kQualityFull, false, 0}, {kQualityFull, true, 0},
               {kQualityDraft, true, 2}, {kQualityFull, false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.quality << " " << c.fields << " " << c.workers);
    host.SetQuality(c.quality);
    host.SetFieldRendering(c.fields);
    host.SetWorkers(c.workers);

    FillRandom(Image(), 41);
    RippleBackEndDataBlock rb = ripple->MakeBlock();
    std::vector<Pix32> want = Expected([&](const PixWorld& s, const PixWorld& d) {
      FixedRipple(&host, s, d, rb, c.quality, c.fields, nullptr, 0, nullptr);
    });
    EXPECT_NE(want, Pixels(Image()));
    ripple->Process();
    EXPECT_EQ(Pixels(Image()), want) << "ripple";

    FillRandom(Image(), 42);
    WaveBackEndDataBlock wb = wave->MakeBlock(48, 32);
    want = Expected([&](const PixWorld& s, const PixWorld& d) {
      PixelChooser* none[1] = {nullptr};
      Wave(&host, s, d, wb, c.quality, false, none, 0, nullptr);
    });
    EXPECT_NE(want, Pixels(Image()));
    wave->Process();
    EXPECT_EQ(Pixels(Image()), want) << "wave";

    FillRandom(Image(), 43);
    want = Expected([&](const PixWorld& s, const PixWorld& d) {
      FixedBulge(&host, s, d, 0.04f, 0.0195f, 0.25f, 0.0f, 4.0f, 0.0f, 0, 0.5f, 0.5f, 0, c.fields ? 1 : 0,
                 c.quality, nullptr, 0.5f, nullptr, 0, false);
    });
    EXPECT_NE(want, Pixels(Image()));
    bulge->Process();
    EXPECT_EQ(Pixels(Image()), want) << "bulge";
  }
  EXPECT_TRUE(host.GetAlerts().empty());
}

// With the chaos amount at 50 the chaos setting (140 of the ripple, 142 of
// the wave) left unkeyed is its default 0, so the frame is the one made with
// the setting keyed to 0; a setting of 20 makes another frame.
TEST_F(DistortionSlotTest, AnUnkeyedChaosSettingDrawsAsOneKeyedToZero) {
  host.SetQuality(kQualityFull);
  for (uint8_t id : {4, 5}) {
    SCOPED_TRACE(int(id));
    BaseFilter* slot = Add(id);
    const uint32_t setting = id == 4 ? 140 : 142;
    Key(slot, 141, 50.0f);
    Key(slot, 236, 60.0f);
    auto frame = [&] {
      FillRandom(Image(), 17);
      slot->Process();
      return Pixels(Image());
    };
    const float variant =
        id == 4 ? static_cast<RippleFilter*>(slot)->MakeBlock().chaosVariant
                : static_cast<WaveFilter*>(slot)->MakeBlock(48, 32).chaosVariant;
    EXPECT_EQ(variant, 0.0f);
    const std::vector<Pix32> unkeyed = frame();
    Key(slot, setting, 0.0f);
    EXPECT_EQ(frame(), unkeyed);
    Key(slot, setting, 20.0f);
    EXPECT_NE(frame(), unkeyed);
  }
}

// A work copy that cannot be had leaves the image as it was, with the memory alert;
// every other refusal is the back end's (the whole frame, or the image as
// it was, or the memory alert).
TEST_F(DistortionSlotTest, ARefusedWorkCopyLeavesTheImageAndShowsTheMemoryAlert) {
  for (uint8_t id : {4, 5, 6}) {
    BaseFilter* slot = Add(id);
    EXPECT_GT(SweepRefusals(slot, [&] { FillRandom(Image(), 5); }, 200), 1) << int(id);
  }
}

}  // namespace
