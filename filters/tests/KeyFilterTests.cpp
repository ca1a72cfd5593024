// The linear key slots (ids 28, 29 and 30): what a track's image looks like
// after the slot runs, from its parameters and options.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "PixWorld.h"
#include "Captured.h"
#include "FilterTestSupport.h"
#include "SlotTestSupport.h"
#include "KeyFilters.h"
#include "UMemoryFaults.h"

namespace {

// The channels run alpha, red, green, blue, and all four values differ, so a swapped channel shows
// up. The fill checks expect 200, 100 and 50. The 9 is expected nowhere, because a fill must leave
// the matte's alpha out of the image.
const Pix32 kMatte(9, 200, 100, 50);

// The 16 x 16 default gives exactly 256 pixels, one for each grey level. Tests that need another
// shape call Size again before they fill the image.
class KeyFilterTest : public SlotTest {
 protected:
  KeyFilterTest() { Size(16, 16); }
  // Grey pixels whose level is their index (0..255 on a 16 x 16 image).
  void FillGreys() {
    for (int32_t y = 0; y < Image().Height(); ++y)
      for (int32_t x = 0; x < Image().Width(); ++x) {
        // The cast keeps the level equal to the index only up to 255, so an image of more than 256
        // pixels would start again at 0. The tests that use these greys find level v at column v %
        // 16, row v / 16, which also relies on the width of 16: level 127 is at (15, 7).
        const uint8_t v = uint8_t(y * Image().Width() + x);
        Image().RowAddress(y)[x] = Pix32(255, v, v, v);
      }
  }
};

TEST_F(KeyFilterTest, TheSlotsAreMadeWithTheirTabSetsAndTheLumaKeysDefault) {
  BaseFilter* colour = Add(28);
  BaseFilter* luma = Add(29);
  BaseFilter* twoWay = Add(30);
  EXPECT_NE(dynamic_cast<LinearColorKeyFilter*>(colour), nullptr);
  EXPECT_NE(dynamic_cast<LinearLumaKeyFilter*>(luma), nullptr);
  EXPECT_NE(dynamic_cast<TwoWayKeyFilter*>(twoWay), nullptr);
  EXPECT_EQ(colour->GetTabSetID(), 3032);
  EXPECT_EQ(luma->GetTabSetID(), 3035);
  EXPECT_EQ(twoWay->GetTabSetID(), 3037);
  EXPECT_EQ(luma->GetOptions().GetOption(10002), 1u);
  // The reset needs a changed option to undo. Option 10002 must come back as 1, so a reset that
  // merely zeroed the options would fail here.
  luma->GetOptions().SetOption(10003, 2);
  luma->ResetOptions();
  EXPECT_EQ(luma->GetOptions().GetOption(10003), 0u);
  EXPECT_EQ(luma->GetOptions().GetOption(10002), 1u);
  EXPECT_EQ(colour->GetOptions().GetOption(10002), 0u);
}

TEST_F(KeyFilterTest, TheColourAndTwoWayKeysAtTheirDefaultsLeaveTheImageUnchanged) {
  for (uint8_t id : {28, 30}) {
    FillRandom(Image(), 5 + id);
    const std::vector<Pix32> before = Pixels(Image());
    Add(id)->Process();
    EXPECT_EQ(Pixels(Image()), before) << int(id);
  }
}

TEST_F(KeyFilterTest, TheLumaKeyAfterResetKeysOutLumaBelow127) {
  FillGreys();
  Add(29)->Process();
  for (int32_t v = 0; v < 256; ++v) {
    const Pix32 p = At(Image(), v % 16, v / 16);
    // The default edge is hard: 126 gives alpha 0 and 127 gives 255, with no ramp between them.
    EXPECT_EQ(p.alpha, v < 127 ? 0 : 255) << v;
    EXPECT_EQ(p.red, v);
    EXPECT_EQ(p.blue, v);
  }
}

TEST_F(KeyFilterTest, TheLumaKeysOutputStepsInvertAndFill) {
  const struct {
    uint32_t invert, fill;
  } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& c : cases) {
    // Process writes into the image itself, so each case needs fresh greys; after a fill the old
    // levels are gone.
    FillGreys();
    BaseFilter* slot = Add(29);
    slot->GetOptions().SetOption(10000, c.invert);
    slot->GetOptions().SetOption(10005, c.fill);
    Key(slot, 184, kMatte);
    slot->Process();
    for (int32_t v = 0; v < 256; ++v) {
      const Pix32 p = At(Image(), v % 16, v / 16);
      const bool keyed = v < 127;
      // The != acts as an exclusive or. Level 100 is keyed: without invert it ends at 0, with
      // invert at 255. Level 200 goes the other way. The source alpha is 255 throughout, so no
      // other values occur.
      EXPECT_EQ(p.alpha, (keyed != (c.invert != 0)) ? 0 : 255) << v;
      EXPECT_EQ(p.red, c.fill ? 200 : v);
      EXPECT_EQ(p.green, c.fill ? 100 : v);
      EXPECT_EQ(p.blue, c.fill ? 50 : v);
    }
  }
}

TEST_F(KeyFilterTest, TheColourKeysOutputModesFollowItsOptions) {
  // At tolerance 0 the key keeps every pixel; only the output step shows.
  const struct {
    // Invert counts with output 0 but is ignored with output 1, where alpha stays as it was.
    // Output 7 fills and still inverts, and 0x100 gives the same result as 0.
    uint32_t invert, output;
    bool inverted, filled;
  } cases[] = {{0, 0, false, false}, {1, 0, true, false}, {0, 2, false, true},
               {1, 7, true, true},   {0, 1, false, false}, {1, 1, false, false},
               {1, 0x100, true, false}};
  for (const auto& c : cases) {
    FillRandom(Image(), 21);
    const std::vector<Pix32> before = Pixels(Image());
    BaseFilter* slot = Add(28);
    slot->GetOptions().SetOption(10000, c.invert);
    slot->GetOptions().SetOption(10002, c.output);
    Key(slot, 184, kMatte);
    slot->Process();
    const std::vector<Pix32> after = Pixels(Image());
    for (size_t i = 0; i < after.size(); ++i) {
      SCOPED_TRACE(testing::Message() << c.invert << " " << c.output << " " << i);
      // The random alphas are partial, so inversion is checked as 255 - alpha (200 becomes 55),
      // not just as a swap of 0 and 255. ASSERT ends the test at the first wrong pixel instead of
      // reporting hundreds.
      ASSERT_EQ(after[i].alpha, c.inverted ? 255 - before[i].alpha : before[i].alpha);
      ASSERT_EQ(after[i].red, c.filled ? 200 : before[i].red);
      ASSERT_EQ(after[i].green, c.filled ? 100 : before[i].green);
      ASSERT_EQ(after[i].blue, c.filled ? 50 : before[i].blue);
    }
  }
}

TEST_F(KeyFilterTest, TheColourKeyCutsOrAddsItsKey) {
  // The key colour itself is keyed out (distance 0 at tolerance 10, softness 5).
  const Pix32 key(255, 40, 90, 140);
  const struct {
    // The key value is 0 here. Cutting gives 100 x 0 / 255 = 0, while adding scales the
    // transparency instead: 255 - 155 x 0 / 255 = 255.
    uint32_t output;
    uint8_t alpha;  // of a pixel of the key colour with alpha 100
  } cases[] = {{0, 0}, {1, 255}};
  for (const auto& c : cases) {
    FillWith(Image(), Pix32(100, 40, 90, 140));
    BaseFilter* slot = Add(28);
    slot->GetOptions().SetOption(10002, c.output);
    Key(slot, 59, key);
    Key(slot, 177, 10.0f);
    Key(slot, 178, 5.0f);
    slot->Process();
    EXPECT_EQ(At(Image(), 3, 7), Pix32(c.alpha, 40, 90, 140)) << c.output;
  }
}

TEST_F(KeyFilterTest, TheTwoWayKeyKeysItsColourAndInvertsOnItsOwnOption) {
  const Pix32 key(255, 40, 90, 140);
  for (uint32_t invert : {0u, 1u}) {
    FillWith(Image(), key);
    // One pixel far from the key: its channels differ by 210 + 85 + 135 = 430. It must come out
    // opposite to the rest of the image in both runs.
    Image().RowAddress(0)[0] = Pix32(255, 250, 5, 5);
    BaseFilter* slot = Add(30);
    // The two-way key inverts on 10001, where the linear colour and luma keys use 10000.
    slot->GetOptions().SetOption(10001, invert);
    Key(slot, 59, key);
    Key(slot, 177, 10.0f);
    slot->Process();
    EXPECT_EQ(At(Image(), 5, 5).alpha, invert ? 255 : 0);
    EXPECT_EQ(At(Image(), 0, 0).alpha, invert ? 0 : 255);
    EXPECT_EQ(At(Image(), 5, 5).red, 40);
  }
}

TEST_F(KeyFilterTest, CrossedInsetsWithOutsideTransparentClearEveryPixel) {
  // Outside transparent is option 10004 at 0 for the linear keys and 10005
  // at 0 for the two-way key.
  for (uint8_t id : {28, 29, 30}) {
    for (uint32_t region : {0u, 2u}) {
      FillRandom(Image(), 3);
      BaseFilter* slot = Add(id);
      slot->GetOptions().SetOption(10003, region);
      // The two insets add up to 1.2, more than the whole image, so the edges cross and no pixel
      // is left inside the region.
      Key(slot, 180, 0.6f);
      Key(slot, 182, 0.6f);
      slot->Process();
      for (const Pix32& p : Pixels(Image())) ASSERT_EQ(p.alpha, 0) << int(id) << " " << region;
      // Kept outside: the image as it was.
      FillRandom(Image(), 3);
      const std::vector<Pix32> before = Pixels(Image());
      // The option is changed on the slot that has already run, so Process has to read its options
      // afresh on each call.
      slot->GetOptions().SetOption(id == 30 ? 10005 : 10004, 1);
      slot->Process();
      EXPECT_EQ(Pixels(Image()), before) << int(id) << " " << region;
    }
  }
}

TEST_F(KeyFilterTest, SofteningTakesBothRadiiFromTheWidth) {
  // p179 = 100: radius 3600 (1/256 px) both ways on a 720-wide frame, 900
  // on a 180-wide one, though the frame is only 24 high.
  const struct {
    uint8_t id;
    int16_t width;
    int32_t radius;
  } cases[] = {{28, 720, 3600}, {30, 180, 900}, {29, 180, 900}};
  for (const auto& c : cases) {
    Size(c.width, 24);
    FillRandom(Image(), 77);
    BaseFilter* slot = Add(c.id);
    // The luma key's default type would cut alpha below 127, and the result could then not match a
    // blur alone. The other two slots keep the image at their defaults.
    if (c.id == 29) slot->GetOptions().SetOption(10002, 9);  // keys nothing
    TopDown reference(c.width, 24);
    CopyInto(reference.world, Image());
    // Both radii are the same number, 5 x the width at this setting. Taken from the height, the
    // vertical one would be 24 x 5 = 120.
    BlurAlpha(reference.world, c.radius, c.radius, 0);
    Key(slot, 179, 100.0f);
    slot->Process();
    EXPECT_EQ(Pixels(Image()), Pixels(reference.world)) << int(c.id);
  }
}

TEST_F(KeyFilterTest, AWorkCopyThatCannotBeHadLeavesTheImageWithNoAlert) {
  for (uint8_t id : {28, 29, 30}) {
    FillRandom(Image(), 12);
    const std::vector<Pix32> before = Pixels(Image());
    BaseFilter* slot = Add(id);
    // Invert is switched on under both option numbers, since the two-way key uses 10001. A slot
    // that skipped only the softening and still ran its output step would change the image and
    // fail.
    slot->GetOptions().SetOption(10000, 1);
    slot->GetOptions().SetOption(10001, 1);
    Key(slot, 179, 50.0f);
    Captured::Clear();
    {
      // The inner block confines the allocation faults to Process; the checks below run after they
      // have ended.
      StMemoryFaults faults(0, 1000);
      slot->Process();
    }
    EXPECT_EQ(Pixels(Image()), before) << int(id);
    EXPECT_TRUE(host.GetAlerts().empty()) << int(id);
  }
}

TEST_F(KeyFilterTest, AStoppedKeyStillRunsTheOutputStep) {
  // Every pixel is the key colour: keyed, then inverted, it is opaque; with
  // the walk stopped before its first row, the inversion alone clears it.
  const Pix32 key(255, 40, 90, 140);
  for (int32_t stopAfter : {-1, 0}) {
    FillWith(Image(), key);
    BaseFilter* slot = Add(28);
    slot->GetOptions().SetOption(10000, 1);
    Key(slot, 59, key);
    Key(slot, 177, 10.0f);
    // The limit of 1000000 means no stop, as the walk polls only once per 64 rows. With 0 the
    // first poll already answers stop.
    host.SetStopAfter(stopAfter < 0 ? 1000000 : stopAfter);
    slot->Process();
    for (const Pix32& p : Pixels(Image())) ASSERT_EQ(p.alpha, stopAfter < 0 ? 255 : 0) << stopAfter;
  }
}

TEST_F(KeyFilterTest, TheSimpleKeysCallTheirImageKeyWithTheRoutedValues) {
  const Pix32 key(7, 60, 80, 160);
  const Pix32 background(200, 10, 20, 30);
  // Each case runs the image call directly on a copy and the slot on the original, then compares
  // the pixels. Invert 5 must arrive as 1, and slot 23 makes the same call whatever the option
  // says.
  const struct {
    uint8_t id;
    uint32_t invert;
    std::function<void(const PixWorld&)> direct;
  } cases[] = {
      {20, 0, [&](const PixWorld& w) { w.RGBDifference(key, 30.0f, 0); }},
      {20, 5, [&](const PixWorld& w) { w.RGBDifference(key, 30.0f, 1); }},
      {21, 0, [&](const PixWorld& w) { w.LuminanceKey(key, 30.0f, 0); }},
      {21, 1, [&](const PixWorld& w) { w.LuminanceKey(key, 30.0f, 1); }},
      {22, 0, [&](const PixWorld& w) { w.LumaDarker(key, 0); }},
      {22, 1, [&](const PixWorld& w) { w.LumaDarker(key, 1); }},
      {23, 0, [&](const PixWorld& w) { w.PremultipliedAlpha(background); }},
      {23, 1, [&](const PixWorld& w) { w.PremultipliedAlpha(background); }},
  };
  for (const auto& c : cases) {
    FillRandom(Image(), 40 + c.id);
    TopDown direct(Image().Width(), Image().Height());
    CopyInto(direct.world, Image());
    c.direct(direct.world);
    const std::vector<Pix32> before = Pixels(Image());
    // Guards against an empty pass: if the direct call changed nothing, a slot that did nothing
    // would match it.
    EXPECT_NE(Pixels(direct.world), before) << int(c.id);
    BaseFilter* slot = Add(c.id);
    slot->GetOptions().SetOption(10000, c.invert);
    // All three parameters are set for each id, though slot 22 needs only the key colour and slot
    // 23 only the background.
    Key(slot, 59, key);
    Key(slot, 58, 30.0f);
    Key(slot, 146, background);
    slot->Process();
    EXPECT_EQ(Pixels(Image()), Pixels(direct.world)) << int(c.id) << " " << c.invert;
  }
  EXPECT_EQ(Add(20)->GetTabSetID(), 3022);
  EXPECT_EQ(Add(21)->GetTabSetID(), 3023);
  EXPECT_EQ(Add(22)->GetTabSetID(), 3024);
  EXPECT_EQ(Add(23)->GetTabSetID(), 3025);
}

TEST_F(KeyFilterTest, CleanUpAlphaRoutesItsLevelsBlurAndChoke) {
  Size(40, 20);
  // At the defaults nothing runs.
  FillRandom(Image(), 50);
  std::vector<Pix32> before = Pixels(Image());
  Add(24)->Process();
  EXPECT_EQ(Pixels(Image()), before);
  // Low 10 reaches the level step as 25, tolerance 80 as 204, high 100 as
  // 255; blur 2 px is 512 in 1/256 px; choke -5 tenths is -32768 (16.16).
  FillRandom(Image(), 51);
  TopDown direct(40, 20);
  CopyInto(direct.world, Image());
  // The order is top, left, bottom, right, so 20 is the height and 40 the width.
  const ShortRect area = {0, 0, 20, 40};
  // The order of level, blur and choke matters, because each step works on the alpha left by the
  // one before. Low is 10 x 255 / 100 = 25.5, cut to 25. Tolerance 80 and high 100 are the slot's
  // defaults, as the test sets only low, blur and choke.
  direct.world.AdjustAlphaLevel(&host, 1, 204, 25, 255, area);
  BlurAlpha(direct.world, 512, 512, 0);
  direct.world.ChokeAlphaRect(&host, -32768, area);
  BaseFilter* slot = Add(24);
  Key(slot, 151, 10.0f);
  Key(slot, 148, 2.0f);
  Key(slot, 147, -5.0f);
  slot->Process();
  EXPECT_EQ(Pixels(Image()), Pixels(direct.world));
  EXPECT_EQ(slot->GetTabSetID(), 3026);
}

}  // namespace
