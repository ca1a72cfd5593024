// The key slots (ids 18 to 24 and 28 to 30): what a track's image looks
// like after the slot runs, from its parameters and options.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "ChromaKey.h"
#include "PixWorld.h"
#include "Captured.h"
#include "FilterTestSupport.h"
#include "SlotTestSupport.h"
#include "KeyFilters.h"
#include "MakeAlpha.h"
#include "UMemoryFaults.h"

namespace {

const Pix32 kMatte(9, 200, 100, 50);

class KeyFilterTest : public SlotTest {
 protected:
  KeyFilterTest() { Size(16, 16); }
  // Grey pixels whose level is their index (0..255 on a 16 x 16 image).
  void FillGreys() {
    for (int32_t y = 0; y < Image().Height(); ++y)
      for (int32_t x = 0; x < Image().Width(); ++x) {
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
    FillGreys();
    BaseFilter* slot = Add(29);
    slot->GetOptions().SetOption(10000, c.invert);
    slot->GetOptions().SetOption(10005, c.fill);
    Key(slot, 184, kMatte);
    slot->Process();
    for (int32_t v = 0; v < 256; ++v) {
      const Pix32 p = At(Image(), v % 16, v / 16);
      const bool keyed = v < 127;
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
    Image().RowAddress(0)[0] = Pix32(255, 250, 5, 5);
    BaseFilter* slot = Add(30);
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
      Key(slot, 180, 0.6f);
      Key(slot, 182, 0.6f);
      slot->Process();
      for (const Pix32& p : Pixels(Image())) ASSERT_EQ(p.alpha, 0) << int(id) << " " << region;
      // Kept outside: the image as it was.
      FillRandom(Image(), 3);
      const std::vector<Pix32> before = Pixels(Image());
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
    if (c.id == 29) slot->GetOptions().SetOption(10002, 9);  // keys nothing
    TopDown reference(c.width, 24);
    CopyInto(reference.world, Image());
    BlurAlpha(reference.world, c.radius, c.radius, 0);
    Key(slot, 179, 100.0f);
    slot->Process();
    EXPECT_EQ(Pixels(Image()), Pixels(reference.world)) << int(c.id);
  }
}

TEST_F(KeyFilterTest, AWorkCopyThatCannotBeHadLeavesTheImageAndShowsTheMemoryAlert) {
  for (uint8_t id : {28, 29, 30}) {
    FillRandom(Image(), 12);
    const std::vector<Pix32> before = Pixels(Image());
    BaseFilter* slot = Add(id);
    slot->GetOptions().SetOption(10000, 1);
    slot->GetOptions().SetOption(10001, 1);
    Key(slot, 179, 50.0f);
    Captured::Clear();
    {
      StMemoryFaults faults(0, 1000);
      slot->Process();
    }
    EXPECT_EQ(Pixels(Image()), before) << int(id);
    // Every step that finds no memory says so; the memory alert is 3.
    ASSERT_FALSE(host.GetAlerts().empty()) << int(id);
    for (int16_t alert : host.GetAlerts()) EXPECT_EQ(alert, 3) << int(id);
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
    host.SetStopAfter(stopAfter < 0 ? 1000000 : stopAfter);
    slot->Process();
    for (const Pix32& p : Pixels(Image())) ASSERT_EQ(p.alpha, stopAfter < 0 ? 255 : 0) << stopAfter;
  }
}

TEST_F(KeyFilterTest, TheSimpleKeysCallTheirImageKeyWithTheRoutedValues) {
  const Pix32 key(7, 60, 80, 160);
  const Pix32 background(200, 10, 20, 30);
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
    EXPECT_NE(Pixels(direct.world), before) << int(c.id);
    BaseFilter* slot = Add(c.id);
    slot->GetOptions().SetOption(10000, c.invert);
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
  const ShortRect area = {0, 0, 20, 40};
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

// The area inset from the left (0.25 of 40: column 10) and the top (0.5 of
// 20: row 10); a spread of 10 tenths is one full pass. Its leftward sweeps
// run on to column 1 along the area's rows and its upward sweeps to row 1
// along the area's columns: an opaque pixel left of the area in one of its
// rows spreads one column right, and one above it in one of its columns one
// row down; nothing else changes.
TEST_F(KeyFilterTest, CleanUpAlphaInsetFromTheLeftAndTopSweepsOnOutOfItsArea) {
  Size(40, 20);
  Image().Fill(Image().Box(), Pix32(0, 10, 20, 30));
  const Pix32 opaque(255, 10, 20, 30);
  Image().RowAddress(12)[3] = opaque;
  Image().RowAddress(5)[20] = opaque;
  BaseFilter* slot = Add(24);
  Key(slot, 153, 0.25f);
  Key(slot, 154, 0.5f);
  Key(slot, 147, 10.0f);
  slot->Process();
  std::vector<std::pair<int32_t, int32_t>> seen;  // row, column
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const Pix32 p = At(Image(), x, y);
      EXPECT_EQ(p.Value() & 0x00FFFFFFu, Pix32(0, 10, 20, 30).Value() & 0x00FFFFFFu);
      if (p.alpha != 0) {
        EXPECT_EQ(p.alpha, 255);
        seen.emplace_back(y, x);
      }
    }
  const std::vector<std::pair<int32_t, int32_t>> expected = {{5, 20}, {6, 20}, {12, 3}, {12, 4}};
  EXPECT_EQ(seen, expected);
}

// A nominal width of 0 counts as scale 1; other nominal widths scale the
// blur and the choke by the rendered width over them, 1 and above included.
TEST_F(KeyFilterTest, CleanUpAlphaScalesByTheRenderedWidthUnlessTheNominalWidthIs0) {
  const struct {
    int16_t nominal;
    int32_t blur, choke;  // 1/256 px and 16.16 for blur 2, choke -5
  } cases[] = {{0, 512, -32768}, {40, 512, -32768}, {20, 1024, -65536}, {10, 2048, -131072}, {80, 256, -16384}};
  for (const auto& c : cases) {
    Size(40, 20);
    host.GetPrefs().frameWidth = c.nominal;
    ASSERT_EQ(host.GetAspectX(), float(c.nominal));
    FillRandom(Image(), 60);
    TopDown direct(40, 20);
    CopyInto(direct.world, Image());
    BlurAlpha(direct.world, c.blur, c.blur, 0);
    direct.world.ChokeAlphaRect(&host, c.choke, ShortRect{0, 0, 20, 40});
    BaseFilter* slot = Add(24);
    Key(slot, 148, 2.0f);
    Key(slot, 147, -5.0f);
    slot->Process();
    EXPECT_EQ(Pixels(Image()), Pixels(direct.world)) << c.nominal;
  }
}

// ---- Make Alpha Key (18) and Chroma Key (19) ----

TEST_F(KeyFilterTest, TheMakeAlphaAndChromaKeySlotsAreMadeWithTheirTabSets) {
  BaseFilter* alpha = Add(18);
  BaseFilter* chroma = Add(19);
  EXPECT_NE(dynamic_cast<MakeAlphaFilter*>(alpha), nullptr);
  EXPECT_NE(dynamic_cast<ChromaKeyFilter*>(chroma), nullptr);
  EXPECT_EQ(alpha->GetTabSetID(), 3018);
  EXPECT_EQ(chroma->GetTabSetID(), 3019);
}

// At its defaults (curve 0..255, gamma 1, everything chosen) with the red
// channel (option 10002 = 0) every pixel's alpha becomes its red; the
// colours stay.
TEST_F(KeyFilterTest, MakeAlphaAtItsDefaultsTakesTheAlphaFromTheChannel) {
  FillRandom(Image(), 70);
  const std::vector<Pix32> before = Pixels(Image());
  Add(18)->Process();
  const std::vector<Pix32> after = Pixels(Image());
  for (size_t i = 0; i < after.size(); ++i) {
    ASSERT_EQ(after[i].alpha, before[i].red) << i;
    ASSERT_EQ(after[i].red, before[i].red) << i;
    ASSERT_EQ(after[i].green, before[i].green) << i;
    ASSERT_EQ(after[i].blue, before[i].blue) << i;
  }
}

// The slot equals the direct call with the routed values: the image as
// every input, amount 0, the curve p135, p136, p137 / 100 (held at 0.1 or
// above), p138, p139, the channel of option 10002 and the mode of 10003,
// the chooser's settings; then the softening p179 (radius W x p179 x 0.05).
TEST_F(KeyFilterTest, MakeAlphaCallsItsBackEndWithTheRoutedValues) {
  Size(40, 20);
  const struct {
    float p137;
    float gamma;
    uint32_t mode, channel, chooser;
    float softness;
    int32_t radius;
  } cases[] = {
      {100, 1.0f, 2, 0, 0, 0, 0},   {5, 0.1f, 2, 4, 0, 0, 0},     {50, 0.5f, 1, 1, 0, 0, 0},
      {0, 0.1f, 0, 2, 0, 0, 0},     {250, 2.5f, 2, 7, 1, 0, 0},   {10, 0.1f, 0, 3, 1, 0, 0},
      {100, 1.0f, 1, 0, 1, 50, 100}, {100, 1.0f, 2, 4, 0, 25, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p137 << " mode " << c.mode << " channel " << c.channel << " chooser "
                                    << c.chooser << " softness " << c.softness);
    FillRandom(Image(), 71);
    TopDown direct(40, 20);
    CopyInto(direct.world, Image());
    PcParms chooser;
    chooser.mode = uint8_t(c.chooser);
    chooser.pixelAspect = host.GetPixelAspect();
    if (c.chooser == 1) {
      chooser.low = 40.0f;
      chooser.high = 200.0f;
      chooser.softness = 20.0f;
    }
    const PixWorld& w = direct.world;
    MakeAlpha(&host, w, w, AlphaInputMode(c.mode), w, w, chooser, 0.0f, 20.0f, 230.0f, c.gamma, 10.0f, 240.0f,
              ChannelFrom(c.channel), 0);
    if (c.radius != 0) BlurAlpha(w, c.radius, c.radius, 0);
    const std::vector<Pix32> before = Pixels(Image());
    BaseFilter* slot = Add(18);
    slot->GetOptions().SetOption(10002, c.channel);
    slot->GetOptions().SetOption(10003, c.mode);
    slot->GetOptions().SetOption(10000, c.chooser);
    Key(slot, 104, 40.0f);
    Key(slot, 105, 200.0f);
    Key(slot, 106, 20.0f);
    Key(slot, 135, 20.0f);
    Key(slot, 136, 230.0f);
    Key(slot, 137, c.p137);
    Key(slot, 138, 10.0f);
    Key(slot, 139, 240.0f);
    Key(slot, 179, c.softness);
    slot->Process();
    EXPECT_NE(Pixels(Image()), before);
    EXPECT_EQ(Pixels(Image()), Pixels(direct.world));
  }
}

// The slot's defaults: levels 100, balance 150, green and red levels 100,
// other weight 50, key gain 40, spill 50, 50, 150, key colour (60, 80,
// 160): a pixel of exactly the key colour becomes transparent with its
// colours kept; a grey pixel stays as it is.
TEST_F(KeyFilterTest, ChromaKeyAtItsDefaultsKeysTheKeyColourOut) {
  Size(40, 20);
  FillWith(Image(), Pix32(255, 60, 80, 160));
  Image().RowAddress(3)[5] = Pix32(255, 128, 128, 128);
  Add(19)->Process();
  EXPECT_EQ(At(Image(), 0, 0), Pix32(0, 60, 80, 160));
  EXPECT_EQ(At(Image(), 39, 19), Pix32(0, 60, 80, 160));
  EXPECT_EQ(At(Image(), 5, 3), Pix32(255, 128, 128, 128));
}

// The keyed area is the image less its insets: left p24 and right p26 of
// the width, top p25 and bottom p27 of the height, each truncated; outside
// it the pixels become transparent, inside a grey keeps its alpha. Each
// case equals the direct call with the slot's values.
TEST_F(KeyFilterTest, ChromaKeyKeysTheAreaInsideItsInsets) {
  Size(40, 20);
  const struct {
    float left, top, right, bottom;
    ShortRect area;  // top, left, bottom, right
  } cases[] = {
      {0, 0, 0, 0, {0, 0, 20, 40}},
      {0.1f, 0.2f, 0.3f, 0.05f, {4, 4, 19, 28}},
      {0.26f, 0.49f, 0.24f, 0.01f, {9, 10, 20, 31}},
      {0.6f, 0, 0.6f, 0, {0, 24, 20, 16}},  // crossed: nothing inside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " " << c.top << " " << c.right << " " << c.bottom);
    FillWith(Image(), Pix32(255, 128, 128, 128));
    BaseFilter* slot = Add(19);
    // The insets move together until their lock ring is opened.
    KeyFrameList* keys = slot->GetKeyFrameList();
    for (int32_t k = 1; k <= keys->GetCount(); ++k)
      for (uint32_t id : {24u, 25u, 26u, 27u}) {
        keys->GetFrameRef(k)->ActivateParam(id, 5);
        keys->GetFrameRef(k)->GetRecord(id)->SetLock(0);
      }
    Key(slot, 24, c.left);
    Key(slot, 25, c.top);
    Key(slot, 26, c.right);
    Key(slot, 27, c.bottom);
    slot->Process();
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        const bool inside = y >= c.area.top && y < c.area.bottom && x >= c.area.left && x < c.area.right;
        ASSERT_EQ(At(Image(), x, y), Pix32(inside ? 255 : 0, 128, 128, 128)) << x << " " << y;
      }
    // Against the direct call over seeded pixels, with every setting moved
    // off its default.
    FillRandom(Image(), 80);
    TopDown direct(40, 20);
    CopyInto(direct.world, Image());
    const Pix32 colour(255, 30, 200, 40);
    ChromaKey(direct.world, colour, 90, 140, 110, 95, 60, 30, 40, 70, 120, c.area);
    const uint32_t ids[] = {61, 62, 63, 64, 65, 66, 157, 158, 159};
    const float values[] = {90, 140, 110, 95, 60, 30, 40, 70, 120};
    for (size_t i = 0; i < 9; ++i) Key(slot, ids[i], values[i]);
    Key(slot, 59, colour);
    slot->Process();
    EXPECT_EQ(Pixels(Image()), Pixels(direct.world));
  }
}

// A strategy, chooser, line or mixer buffer that cannot be had leaves the
// image as it was; the copy and the chooser say so with the memory alert.
TEST_F(KeyFilterTest, TheMakeAlphaAndChromaKeySlotsWithoutMemoryLeaveTheImage) {
  for (uint8_t id : {18, 19}) {
    FillWith(Image(), Pix32(255, 60, 80, 160));
    const std::vector<Pix32> before = Pixels(Image());
    BaseFilter* slot = Add(id);
    if (id == 18) slot->GetOptions().SetOption(10000, 1);  // a soft chooser
    Captured::Clear();
    {
      StMemoryFaults faults(0, 1000);
      slot->Process();
    }
    EXPECT_EQ(Pixels(Image()), before) << int(id);
    ASSERT_FALSE(host.GetAlerts().empty()) << int(id);
    for (int16_t alert : host.GetAlerts()) EXPECT_EQ(alert, 3) << int(id);
  }
}

TEST_F(KeyFilterTest, EachRefusalOfTheChromaAndTwoWayKeysLeavesTheImageAndShowsTheMemoryAlert) {
  // The chroma key's strategy object; the two-way key's work copy (its world
  // and its pixels) and its two keyers: a refused one leaves the key out, and
  // the memory alert says so.
  BaseFilter* chroma = Add(19);
  BaseFilter* twoWay = Add(30);
  Key(twoWay, 177, 40.0f);
  const struct {
    BaseFilter* slot;
    int32_t refusals;
  } cases[] = {{chroma, 1}, {twoWay, 4}};
  for (const auto& c : cases) {
    const Sweep sweep = SweepSlotFailures(c.slot, 17, 10);
    EXPECT_EQ(sweep.quiet, 0) << c.slot->GetTabSetID();
    EXPECT_EQ(sweep.alerts, c.refusals) << c.slot->GetTabSetID();
  }
}

}  // namespace
