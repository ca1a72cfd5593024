// The tone slots: MultiTone (id 27) and Posterize (id 35), their back ends,
// the levels nobody's segment covers, the seeded shuffles, and what they do
// when memory is short or the host asks them to stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "Captured.h"
#include "FilterTestSupport.h"
#include "KeyFrame.h"
#include "KeyFrameList.h"
#include "MultiTone.h"
#include "PixelChooser.h"
#include "Posterize.h"
#include "SlotTestSupport.h"
#include "ToneFilters.h"
#include "URandom.h"
#include "UMemoryFaults.h"

namespace {

Pix32 Grey(uint8_t v, uint8_t alpha = 255) { return Pix32(alpha, v, v, v); }
Pix32 Rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t alpha = 255) { return Pix32(alpha, r, g, b); }

class ToneFilterTest : public SlotTest {
 protected:
  ToneFilterTest() { Size(8, 4); }
  // Runs the slot over one row of pixels (the rest of the image is grey 50)
  // and answers that row.
  std::vector<Pix32> Run(BaseFilter* slot, const std::vector<Pix32>& row) {
    FillWith(Image(), Grey(50));
    for (size_t i = 0; i < row.size(); ++i) Image().RowAddress(1)[i] = row[i];
    slot->Process();
    return std::vector<Pix32>(Image().RowAddress(1), Image().RowAddress(1) + row.size());
  }
  Pix32 RunOne(BaseFilter* slot, Pix32 p) { return Run(slot, {p})[0]; }
};

// ---------------------------------------------------------------------------
// MultiTone

TEST_F(ToneFilterTest, NewSlotsHaveNoOptionsAndTheirTabSets) {
  const struct {
    uint8_t id;
    int16_t tabSet;
  } cases[] = {{27, 3029}, {35, 3043}};
  for (const auto& c : cases) {
    BaseFilter* slot = Add(c.id);
    EXPECT_EQ(slot->GetTabSetID(), c.tabSet);
    EXPECT_TRUE(slot->GetOptions().Options().empty()) << int(c.id);
    slot->GetOptions().SetOption(10004, 3);
    slot->ResetOptions();
    EXPECT_TRUE(slot->GetOptions().Options().empty()) << int(c.id);
  }
  EXPECT_NE(dynamic_cast<MultiToneFilter*>(Add(27)), nullptr);
  EXPECT_NE(dynamic_cast<PosterizeFilter*>(Add(35)), nullptr);
}

TEST_F(ToneFilterTest, MultiToneAtItsDefaults) {
  // Greys have their own value as luma.
  const std::vector<Pix32> got =
      Run(Add(27), {Grey(96, 200), Grey(128, 7), Grey(255, 0), Grey(0, 255), Grey(64, 90), Grey(192)});
  const std::vector<Pix32> want = {Rgb(42, 86, 113, 200), Rgb(57, 115, 148, 7), Rgb(253, 252, 251, 0),
                                   Rgb(0, 0, 0, 255),     Rgb(27, 57, 78, 90),   Rgb(165, 82, 16)};
  EXPECT_EQ(got, want);
  // The rest of the image (grey 50 between 0 and 64): trunc(c2 x 50 / 64).
  EXPECT_EQ(At(Image(), 0, 0), Rgb(21, 44, 60));
}

TEST_F(ToneFilterTest, MultiToneColourThreeStandingForThePixel) {
  BaseFilter* slot = Add(27);
  slot->GetOptions().SetOption(10007, 1);
  // (101, 96, 84) has luma 96: trunc(c2 x 32 / 64) + (own x 128 >> 8).
  // (140, 125, 118) has luma 128: its own colour exactly.
  const std::vector<Pix32> got = Run(slot, {Rgb(101, 96, 84, 33), Rgb(140, 125, 118, 44)});
  EXPECT_EQ(got[0], Rgb(13 + 50, 28 + 48, 39 + 42, 33));
  EXPECT_EQ(got[1], Rgb(140, 125, 118, 44));
}

TEST_F(ToneFilterTest, MultiToneOutputAndInputChoices) {
  const struct {
    uint32_t output, input;
    Pix32 in, out;
  } cases[] = {
      {1, 0, Grey(96, 9), Rgb(42, 96, 96, 9)},   // red only
      {2, 0, Grey(96), Rgb(96, 86, 96)},         // green only
      {6, 0, Grey(96), Rgb(96, 86, 113)},        // green and blue
      {8, 0, Grey(96, 9), Rgb(42, 86, 113, 9)},  // as 0
      {7, 0, Grey(96), Rgb(54, 10, 17)},         // |toned - unfiltered|
      {0, 4, Grey(0), Rgb(253, 252, 251)},       // the gradient the other way
      {0, 1, Rgb(96, 0, 255), Rgb(42, 86, 113)}, // red is the level
      {0, 7, Rgb(0, 0, 159), Rgb(42, 86, 113)},  // inverse blue
  };
  for (const auto& c : cases) {
    BaseFilter* slot = Add(27);
    slot->GetOptions().SetOption(10008, c.output);
    slot->GetOptions().SetOption(10004, c.input);
    EXPECT_EQ(RunOne(slot, c.in), c.out) << c.output << " " << c.input;
  }
}

TEST_F(ToneFilterTest, MultiToneAmountAndChooser) {
  BaseFilter* slot = Add(27);
  Key(slot, 116, 100.0f);
  FillRandom(Image(), 4);
  std::vector<Pix32> before = Pixels(Image());
  slot->Process();
  EXPECT_EQ(Pixels(Image()), before);
  // Half: s + ((L - s) x 128 >> 8).
  Key(slot, 116, 50.0f);
  EXPECT_EQ(RunOne(slot, Grey(96)), Rgb(96 - 27, 96 - 5, 96 + 8));
  // A chooser that selects nothing.
  BaseFilter* none = Add(27);
  none->GetOptions().SetOption(10000, 99);
  FillRandom(Image(), 5);
  before = Pixels(Image());
  none->Process();
  EXPECT_EQ(Pixels(Image()), before);
  // The difference of every pixel, then the chooser (red 0..100) puts the
  // unfiltered pixels back where it does not select, judged on the track's
  // image, which by then holds the difference: (24, 97, 155) of grey 200 is
  // selected, (223, 0, 0) of pure red is not.
  BaseFilter* difference = Add(27);
  difference->GetOptions().SetOption(10008, 7);
  difference->GetOptions().SetOption(10000, 2);
  Key(difference, 104, 0.0f);
  Key(difference, 105, 100.0f);
  EXPECT_EQ(Run(difference, {Grey(96), Grey(200, 3), Rgb(255, 0, 0, 4)}),
            (std::vector<Pix32>{Rgb(54, 10, 17), Rgb(24, 97, 155, 3), Rgb(255, 0, 0, 4)}));
}

TEST_F(ToneFilterTest, MultiTonePositionsNeverCoincide) {
  // p126 = 0 stands at 0.1, p172 = 0 at 0.1 percent of it and p173 = 100 at
  // 99.9 percent: positions 0, 0.0001, 0.1, 255.7441, 256. Level 1 lies
  // between colour 3 (at 0.1) and colour 4 (at 255.7441).
  BaseFilter* slot = Add(27);
  Key(slot, 126, 0.0f);
  Key(slot, 172, 0.0f);
  Key(slot, 173, 100.0f);
  const float m = 0.1f, four = (256.0f - m) * 99.9f * 0.01f + m;
  const Pix32 got = RunOne(slot, Grey(1));
  EXPECT_EQ(got.red, uint8_t((57.0f * (four - 1.0f) + 165.0f * (1.0f - m)) / (four - m)));
  EXPECT_EQ(got.red, 57);
  // Level 255 still lies below colour 4.
  const Pix32 top = RunOne(slot, Grey(255));
  EXPECT_EQ(top.green, uint8_t((115.0f * (four - 255.0f) + 82.0f * (255.0f - m)) / (four - m)));
  EXPECT_EQ(top.green, 82);
}

TEST_F(ToneFilterTest, MultiToneLevelsNoSegmentCovers) {
  const struct {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> options;
    Pix32 in, out;
  } cases[] = {
      // Colour 5 unused: from colour 4's level up, colour 4.
      {"no 5", {{10005, 2}}, Grey(255), Rgb(165, 82, 16)},
      {"no 5", {{10005, 2}}, Grey(192, 5), Rgb(165, 82, 16, 5)},
      // Colour 4 standing for the pixel, colour 5 unused: the pixel itself.
      {"4 pixel", {{10005, 2}, {10002, 1}}, Rgb(250, 230, 200, 6), Rgb(250, 230, 200, 6)},
      // One colour: every level.
      {"3 only", {{10003, 2}, {10006, 2}, {10002, 2}, {10005, 2}}, Grey(3), Rgb(57, 115, 148)},
      {"3 only", {{10003, 2}, {10006, 2}, {10002, 2}, {10005, 2}}, Grey(250, 1), Rgb(57, 115, 148, 1)},
      {"3 pixel", {{10003, 2}, {10006, 2}, {10007, 1}, {10002, 2}, {10005, 2}}, Rgb(1, 2, 3, 4), Rgb(1, 2, 3, 4)},
      // Colour 1 unused: level 0 extends the segment of colours 2 and 3
      // ((c2 x 128 - c3 x 64) / 64, low 8 bits).
      {"no 1", {{10003, 9}}, Grey(0), Rgb(253, 255, 8)},
  };
  for (const auto& c : cases) {
    BaseFilter* slot = Add(27);
    for (const auto& o : c.options) slot->GetOptions().SetOption(o.first, o.second);
    EXPECT_EQ(RunOne(slot, c.in), c.out) << c.what;
  }
  // No colour used: the image stays.
  BaseFilter* slot = Add(27);
  for (uint32_t key : {10002, 10003, 10005, 10006, 10007}) slot->GetOptions().SetOption(key, 3);
  slot->GetOptions().SetOption(10008, 7);
  FillRandom(Image(), 3);
  const std::vector<Pix32> before = Pixels(Image());
  slot->Process();
  EXPECT_EQ(Pixels(Image()), before);
  // Nor does an input choice that names no channel change anything.
  BaseFilter* unknown = Add(27);
  unknown->GetOptions().SetOption(10004, 8);
  unknown->Process();
  EXPECT_EQ(Pixels(Image()), before);
}

// The back end's own table, with the options the slot never gives.
struct Lookup {
  PixWorld image{Box(4, 1)};
  PixWorld one{Box(4, 1)};
  PixWorld two{Box(4, 1)};
  PcParms all;
  PixelChooser chooser{0, all, image};
  Pix32 colours[5] = {Rgb(0, 0, 0), Rgb(27, 57, 78), Rgb(57, 115, 148), Rgb(165, 82, 16), Rgb(255, 255, 255)};
  float positions[5] = {0.0f, 64.0f, 128.0f, 192.0f, 256.0f};
  ColorOption options[5] = {kOptionColour, kOptionColour, kOptionColour, kOptionColour, kOptionColour};

  std::unique_ptr<MultiToneFilterRender> Make(float scale = 1.0f, ColorLoopMode loop = kLoopBackAndForth) {
    auto r = std::make_unique<MultiToneFilterRender>(image, image, image, 0.0f, chooser, kInputLuma, one, two,
                                                     options, colours);
    r->MakeMultiToneLookup(colours, options, positions, scale, loop);
    return r;
  }
};

TEST(MultiToneLookup, MixModesAndWeightsOfEachPairOfEnds) {
  // Level 16 of the first segment: w = 64; level 80 of the second: w = 64.
  const struct {
    ColorOption lo, hi;
    uint8_t mode;
    int32_t weight;
    int red;  // -1: not compared
  } cases[] = {
      {kOptionColour, kOptionMixImage1, 3, 64, 0},
      {kOptionColour, kOptionMixImage2, 4, 64, 0},
      {kOptionMixImage1, kOptionColour, 3, 192, 27 * 16 / 64},
      {kOptionMixImage2, kOptionColour, 4, 192, 27 * 16 / 64},
      {kOptionMixImage1, kOptionMixImage1, 1, -1, -1},
      {kOptionMixImage2, kOptionMixImage2, 2, 192, -1},
      {kOptionMixImage1, kOptionMixImage2, 5, 192, -1},
      {kOptionMixImage2, kOptionMixImage1, 5, 64, -1},
  };
  for (const auto& c : cases) {
    Lookup l;
    l.options[0] = c.lo;
    l.options[1] = c.hi;
    const auto r = l.Make();
    EXPECT_TRUE(r->mixed);
    EXPECT_EQ(r->mixModes[16], c.mode) << int(c.lo) << int(c.hi);
    if (c.weight >= 0) {
      EXPECT_EQ(r->weights[16], c.weight) << int(c.lo) << int(c.hi);
    }
    if (c.red >= 0) {
      EXPECT_EQ(r->tables[0][16], c.red) << int(c.lo) << int(c.hi);
    }
    // Segments of two colours stay plain while the flag is set.
    EXPECT_EQ(r->mixModes[200], 0);
    EXPECT_EQ(r->tables[0][200], (165 * 56 + 255 * 8) / 64);
  }
  // Colour 2 standing for the pixel, colour 1 a colour: level 16 takes
  // trunc(c1 x 48 / 64) = 0 and adds the pixel by 64.
  Lookup l;
  l.colours[0] = Rgb(200, 100, 7);
  l.options[1] = kOptionMixImage1;
  const auto r = l.Make();
  EXPECT_EQ(r->tables[0][16], 150);
  EXPECT_EQ(r->tables[1][16], 75);
  EXPECT_EQ(r->tables[2][16], 5);
  EXPECT_EQ(r->weights[16], 64);
  // Without a pixel the flag is clear.
  Lookup plain;
  plain.options[2] = kOptionUnused;
  EXPECT_FALSE(plain.Make()->mixed);
}

TEST(MultiToneLookup, MixedLineOfEachMode) {
  Lookup l;
  l.options[0] = kOptionMixImage1;
  l.options[1] = kOptionMixImage2;
  l.options[3] = kOptionMixImage1;
  const auto r = l.Make();
  // Source levels 16 (images blended, weight 192), 100 (c3's fixed part
  // trunc(c3 x 36 / 64) plus image 2 by 112), 160 (trunc(c3 x 32 / 64) plus
  // image 1 by 128), 255 (trunc(255 x 63 / 64) = 251 plus image 1 by 4).
  const Pix32 src[4] = {Grey(16, 77), Grey(100, 1), Grey(160, 2), Grey(255, 3)};
  const Pix32 one[4] = {Rgb(10, 200, 0), Rgb(1, 1, 1), Rgb(100, 0, 255), Rgb(255, 0, 64)};
  const Pix32 two[4] = {Rgb(100, 50, 255), Rgb(200, 100, 50), Rgb(9, 9, 9), Rgb(9, 9, 9)};
  for (int32_t i = 0; i < 4; ++i) {
    l.one.RowAddress(0)[i] = one[i];
    l.two.RowAddress(0)[i] = two[i];
  }
  ASSERT_EQ(r->mixModes[16], 5);
  ASSERT_EQ(r->mixModes[100], 4);
  ASSERT_EQ(r->weights[100], 112);
  ASSERT_EQ(r->mixModes[160], 3);
  ASSERT_EQ(r->weights[160], 128);
  ASSERT_EQ(r->mixModes[255], 3);
  ASSERT_EQ(r->weights[255], 4);
  Pix32 line[4];
  r->MakeMultiToneMixedLine(src, line, 0);
  // b + ((a - b) x 192 >> 8), rounding toward minus infinity.
  EXPECT_EQ(line[0], Rgb(100 - 68, 50 + 112, 255 - 192, 77));
  EXPECT_EQ(line[1], Rgb(32 + 87, 64 + 43, 83 + 21, 1));
  EXPECT_EQ(line[2], Rgb(28 + 50, 57 + 0, 74 + 127, 2));
  EXPECT_EQ(line[3], Rgb(251 + 3, 251, 251 + 1, 3));

  // Colour 1 unused, colour 2 the pixel: level 0 extends the segment up to
  // colour 3 with w = -256: tables trunc(c3 x -64 / 64) in their low 8 bits,
  // the pixel added by 512.
  Lookup e;
  e.options[0] = kOptionUnused;
  e.options[1] = kOptionMixImage1;
  const auto x = e.Make();
  EXPECT_EQ(x->tables[0][0], uint8_t(-57));
  EXPECT_EQ(x->weights[0], 512);
  e.one.RowAddress(0)[0] = Rgb(10, 20, 30);
  const Pix32 black[4] = {Grey(0, 9), Grey(0), Grey(0), Grey(0)};
  x->MakeMultiToneMixedLine(black, line, 0);
  EXPECT_EQ(line[0], Rgb(uint8_t(-57 + 20), uint8_t(-115 + 40), uint8_t(-148 + 60), 9));
}

TEST(MultiToneLookup, MixedLineFourAtATimeEqualsThePlainForm) {
  // Every option of every colour, every input choice, positions of the
  // defaults and squeezed ones whose extended segments need more than 16
  // bits of weight, rows of 1 to 9 and 37 pixels.
  const int16_t w = 37;
  PixWorld image(Box(w, 1)), one(Box(w, 1)), two(Box(w, 1));
  FillRandom(image, 1);
  FillRandom(one, 2);
  FillRandom(two, 3);
  PcParms all;
  PixelChooser chooser(0, all, image);
  const Pix32 colours[5] = {Rgb(0, 0, 0), Rgb(27, 57, 78), Rgb(57, 115, 148), Rgb(165, 82, 16), Rgb(255, 255, 255)};
  const float even[5] = {0.0f, 64.0f, 128.0f, 192.0f, 256.0f};
  const float squeezed[5] = {0.0f, 0.0001f, 0.1f, 255.7441f, 256.0f};
  int32_t fast = 0, plain = 0;
  for (int32_t combo = 0; combo < 1024; ++combo) {
    ColorOption options[5];
    for (int32_t k = 0, c = combo; k < 5; ++k, c /= 4) options[k] = ColorOption(c % 4);
    for (const float* positions : {even, squeezed}) {
      const InputChannelChoice input = InputChannelChoice(combo % 8);
      MultiToneFilterRender r(image, image, image, 0.0f, chooser, input, one, two, options, colours);
      r.MakeMultiToneLookup(colours, options, positions, combo % 3 == 0 ? 1.5f : 1.0f, ColorLoopMode(combo % 3));
      (r.FastMixedLine() ? fast : plain) += 1;
      std::vector<Pix32> a(w), b(w);
      r.MakeMultiToneMixedLine(image.RowAddress(0), a.data(), 0);
      r.MakeMultiToneMixedLinePlain(image.RowAddress(0), b.data(), 0);
      ASSERT_EQ(a, b) << combo;
      for (int32_t n = 1; n <= 9; ++n) {
        r.width = n;
        std::vector<Pix32> c(w, Pix32::Transparent), d(w, Pix32::Transparent);
        r.MakeMultiToneMixedLine(image.RowAddress(0), c.data(), 0);
        r.MakeMultiToneMixedLinePlain(image.RowAddress(0), d.data(), 0);
        ASSERT_EQ(c, d) << combo << " " << n;
        ASSERT_EQ(c[size_t(n)], Pix32::Transparent);
      }
    }
  }
  // Both forms were met.
  EXPECT_GT(fast, 1000);
  EXPECT_GT(plain, 0);
}

TEST(MultiToneLookup, ScaledLevelsFoldBack) {
  const auto plain = Lookup().Make();
  const auto twiceBack = Lookup().Make(2.0f, kLoopBackAndForth);
  const auto twiceWrap = Lookup().Make(2.0f, kLoopWrap);
  const auto twiceOpen = Lookup().Make(2.0f, ColorLoopMode(2));
  for (int32_t c = 0; c < 3; ++c) {
    // 200 x 2 = 400: back and forth 512 - 400 = 112, wrapped 144, unfolded
    // beyond the last colour: white.
    EXPECT_EQ(twiceBack->tables[c][200], plain->tables[c][112]);
    EXPECT_EQ(twiceWrap->tables[c][200], plain->tables[c][144]);
    EXPECT_EQ(twiceOpen->tables[c][200], 255);
    EXPECT_EQ(twiceBack->tables[c][50], plain->tables[c][100]);
  }
  // A negative scale folds -10 to 512 - 10 - 0.01, then back to 10.01.
  const auto negative = Lookup().Make(-1.0f, kLoopBackAndForth);
  EXPECT_EQ(negative->tables[0][10], uint8_t(27.0f * (512.0f - (512.0f - 10.0f - 0.01f)) / 64.0f));
  EXPECT_EQ(negative->tables[1][10], 8);
}

TEST_F(ToneFilterTest, MultiToneRefusedMemoryLeavesTheImage) {
  for (uint32_t output : {0u, 1u, 7u}) {
    for (uint32_t pixel : {0u, 1u}) {
      BaseFilter* slot = Add(27);
      slot->GetOptions().SetOption(10008, output);
      slot->GetOptions().SetOption(10007, pixel);
      const Sweep sweep = SweepSlotFailures(slot, 11, 40);
      // Each with the memory alert: the back end's line buffer, its
      // chooser's two lines and the copy, when one is made (its world and
      // its pixels).
      EXPECT_EQ(sweep.quiet, 0) << output;
      EXPECT_EQ(sweep.alerts, output == 0 ? 3 : 5) << output;
    }
  }
}

// ---------------------------------------------------------------------------
// Posterize

// Runs the slot over a row of every value (red v, green 255 - v, blue v) and
// answers what each channel made of each input value.
struct ChannelTables {
  uint8_t red[256], green[256], blue[256];
};

class PosterizeTest : public ToneFilterTest {
 protected:
  PosterizeTest() { Size(256, 2); }
  ChannelTables Tables(BaseFilter* slot) {
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t v = 0; v < 256; ++v) Image().RowAddress(y)[v] = Rgb(uint8_t(v), uint8_t(255 - v), uint8_t(v), uint8_t(v ^ 0x5A));
    slot->Process();
    ChannelTables t;
    for (int32_t v = 0; v < 256; ++v) {
      const Pix32 p = Image().RowAddress(1)[v];
      EXPECT_EQ(p.alpha, uint8_t(v ^ 0x5A));
      t.red[v] = p.red;
      t.green[255 - v] = p.green;
      t.blue[v] = p.blue;
    }
    return t;
  }
  static std::vector<uint8_t> Of(const uint8_t* t) { return std::vector<uint8_t>(t, t + 256); }
};

TEST_F(PosterizeTest, DefaultsGiveSixEvenLevels) {
  const ChannelTables t = Tables(Add(35));
  for (const uint8_t* table : {t.red, t.green, t.blue}) {
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[25], 0);
    EXPECT_EQ(table[26], 51);
    EXPECT_EQ(table[76], 51);
    EXPECT_EQ(table[77], 102);
    EXPECT_EQ(table[127], 102);
    EXPECT_EQ(table[128], 153);
    EXPECT_EQ(table[229], 204);
    EXPECT_EQ(table[230], 255);
    EXPECT_EQ(table[255], 255);
  }
}

TEST_F(PosterizeTest, LevelCountsAndBias) {
  const struct {
    float levels, bias;
    std::vector<std::pair<int, int>> map;  // input, output
  } cases[] = {
      {2.0f, 0.0f, {{0, 0}, {127, 0}, {128, 255}, {255, 255}}},
      {3.0f, 0.0f, {{63, 0}, {64, 127}, {191, 127}, {192, 255}}},
      {2.6f, 0.0f, {{63, 0}, {64, 127}}},  // rounds to 3
      {6.0f, 100.0f, {{0, 0}, {1, 1}, {6, 1}, {7, 11}, {39, 11}, {40, 66}, {160, 66}, {161, 255}}},
      {6.0f, -100.0f, {{94, 0}, {95, 188}, {215, 188}, {216, 243}, {248, 243}, {249, 253}, {254, 253}, {255, 255}}},
  };
  for (const auto& c : cases) {
    BaseFilter* slot = Add(35);
    Key(slot, 202, c.levels);
    Key(slot, 205, c.bias);
    const ChannelTables t = Tables(slot);
    for (const auto& m : c.map) EXPECT_EQ(t.red[m.first], m.second) << c.levels << " " << c.bias << " " << m.first;
  }
  // Bias 100: exactly the levels 0, 0, 1, 11, 66, 255 (the first two merge).
  BaseFilter* slot = Add(35);
  Key(slot, 203, 6.0f);
  Key(slot, 205, 100.0f);
  const ChannelTables t = Tables(slot);
  std::vector<uint8_t> levels;
  for (int v = 0; v < 256; ++v)
    if (levels.empty() || levels.back() != t.green[v]) levels.push_back(t.green[v]);
  EXPECT_EQ(levels, (std::vector<uint8_t>{0, 1, 11, 66, 255}));
}

TEST_F(PosterizeTest, FiftyLevelsIsTheIdentity) {
  std::vector<uint8_t> identity(256);
  for (int v = 0; v < 256; ++v) identity[v] = uint8_t(v);
  BaseFilter* slot = Add(35);
  Key(slot, 204, 49.5f);  // rounds to 50
  Key(slot, 208, 20.0f);  // no swap changes it
  EXPECT_EQ(Of(Tables(slot).blue), identity);
  Key(slot, 204, 49.4f);
  EXPECT_NE(Of(Tables(slot).blue), identity);
}

// What the shuffle makes of L levels with S swaps from a channel's sub-seed,
// computed here from the generator: the level each band receives.
std::vector<int32_t> ExpectedOrder(uint32_t subSeed, int32_t levels, int32_t swaps) {
  URandom::srand(subSeed);
  std::vector<int32_t> order(static_cast<size_t>(levels));
  for (int32_t i = 0; i < levels; ++i) order[size_t(i)] = i;
  for (int32_t s = 0; s < swaps; ++s) {
    int32_t a = URandom::rand() * levels / 32768, c = URandom::rand() * levels / 32768;
    while (a == c) {
      a = URandom::rand() * levels / 32768;
      c = URandom::rand() * levels / 32768;
    }
    std::swap(order[size_t(a)], order[size_t(c)]);
  }
  return order;
}

// Parameters 202 to 204 and 206 to 208 move together by their lock rings;
// these tests set each channel on its own.
void Unlock(BaseFilter* slot, std::initializer_list<uint32_t> ids) {
  KeyFrameList* keys = slot->GetKeyFrameList();
  for (int32_t k = 1; k <= keys->GetCount(); ++k)
    for (uint32_t id : ids)
      if (ParameterRecord* r = keys->GetFrameRef(k)->GetRecord(id)) r->SetLock(0);
}

TEST_F(PosterizeTest, SwapsShuffleTheLevelsBySeed) {
  // Six levels 0, 51, ..., 255; band j starts after the boundary 25.5 + 51 (j - 1).
  const int band[6] = {0, 26, 77, 128, 179, 230};
  auto check = [&](const uint8_t* table, uint32_t subSeed, int32_t swaps) {
    const std::vector<int32_t> order = ExpectedOrder(subSeed, 6, swaps);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(table[band[j]], 51 * order[size_t(j)]) << j;
  };
  BaseFilter* slot = Add(35);
  Key(slot, 190, 17.8f);  // seed 17
  Key(slot, 206, 3.0f);
  Unlock(slot, {206, 207, 208});
  Key(slot, 207, 4.0f);
  Key(slot, 208, 5.0f);
  const ChannelTables t = Tables(slot);
  URandom::srand(17);
  const uint32_t r1 = uint32_t(URandom::rand()), r2 = uint32_t(URandom::rand()), r3 = uint32_t(URandom::rand());
  check(t.red, r1, 3);
  check(t.green, r2, 4);
  check(t.blue, r3, 5);
  EXPECT_NE(Of(t.red), Of(Tables(Add(35)).red));

  // Another frame, the same tables.
  host.InitPart(20);
  const ChannelTables later = Tables(slot);
  EXPECT_EQ(Of(later.red), Of(t.red));
  EXPECT_EQ(Of(later.green), Of(t.green));
  EXPECT_EQ(Of(later.blue), Of(t.blue));
  // Another seed, other shuffles in every channel.
  Key(slot, 190, 18.0f);
  const ChannelTables other = Tables(slot);
  EXPECT_NE(Of(other.red), Of(t.red));
  EXPECT_NE(Of(other.green), Of(t.green));
  EXPECT_NE(Of(other.blue), Of(t.blue));
  // One channel's swap count leaves the others' shuffles.
  Key(slot, 190, 17.0f);
  Key(slot, 208, 9.0f);
  const ChannelTables blue = Tables(slot);
  EXPECT_EQ(Of(blue.red), Of(t.red));
  EXPECT_EQ(Of(blue.green), Of(t.green));
  EXPECT_NE(Of(blue.blue), Of(t.blue));
  // The same settings in every channel still shuffle each its own way.
  BaseFilter* same = Add(35);
  for (uint32_t id : {206u, 207u, 208u}) Key(same, id, 4.0f);
  const ChannelTables s = Tables(same);
  EXPECT_FALSE(Of(s.red) == Of(s.green) && Of(s.green) == Of(s.blue));
}

TEST_F(PosterizeTest, AmountChooserAndBlendDriver) {
  BaseFilter* slot = Add(35);
  Key(slot, 116, 100.0f);
  FillRandom(Image(), 21);
  std::vector<Pix32> before = Pixels(Image());
  slot->Process();
  EXPECT_EQ(Pixels(Image()), before);
  // Half the source back: s + ((L - s) x 128 >> 8).
  Key(slot, 116, 50.0f);
  const ChannelTables t = Tables(slot);
  EXPECT_EQ(t.red[127], 127 + ((102 - 127) * 128 >> 8));
  EXPECT_EQ(t.red[128], 128 + ((153 - 128) * 128 >> 8));
  // A chooser that selects nothing.
  BaseFilter* none = Add(35);
  none->GetOptions().SetOption(10000, 99);
  FillRandom(Image(), 22);
  before = Pixels(Image());
  none->Process();
  EXPECT_EQ(Pixels(Image()), before);
}

TEST_F(PosterizeTest, DamagedValuesStayBounded) {
  // Level counts below 2 count as 2; swap counts beyond 50 as 50; values
  // that are no number and huge biases end as tables like any other.
  const struct {
    float levels, swaps, bias;
    int at128;
  } cases[] = {
      {1.0f, 0.0f, 0.0f, 255},          {0.0f, 0.0f, 0.0f, 255},
      {-7.0f, 0.0f, 0.0f, 255},         {NAN, 0.0f, 0.0f, -1},
      {6.0f, 0.0f, NAN, -1},             {6.0f, 0.0f, 1e30f, -1},
      {1.0f, 2e9f, 0.0f, -1},           {6.0f, 1e30f, -1e30f, -1},
  };
  for (const auto& c : cases) {
    BaseFilter* slot = Add(35);
    Key(slot, 202, c.levels);
    Key(slot, 206, c.swaps);
    Key(slot, 205, c.bias);
    const ChannelTables t = Tables(slot);
    if (c.at128 >= 0) {
      EXPECT_EQ(t.red[128], c.at128) << c.levels << " " << c.bias;
    }
  }
}

TEST_F(PosterizeTest, RefusedMemoryLeavesTheImageWithTheMemoryAlert) {
  BaseFilter* slot = Add(35);
  Key(slot, 206, 2.0f);
  const Sweep sweep = SweepSlotFailures(slot, 6, 40);
  // The copy (its world and its pixels), the chooser's two lines and the
  // line buffer, each with the alert.
  EXPECT_EQ(sweep.quiet, 0);
  EXPECT_EQ(sweep.alerts, 5);
}

TEST_F(ToneFilterTest, AStopLeavesTheRowsNotYetWritten) {
  Size(16, 150);
  for (uint8_t id : {27, 35}) {
    BaseFilter* slot = Add(id);
    FillRandom(Image(), 30);
    const std::vector<Pix32> before = Pixels(Image());
    host.SetStopAfter(1);
    slot->Process();
    host.SetStopAfter(-1);
    for (int32_t y = 0; y < 150; ++y) {
      const std::vector<Pix32> row(Image().RowAddress(y), Image().RowAddress(y) + 16);
      const std::vector<Pix32> was(before.begin() + y * 16, before.begin() + (y + 1) * 16);
      if (y < 64) {
        EXPECT_NE(row, was) << int(id) << " " << y;
      } else {
        EXPECT_EQ(row, was) << int(id) << " " << y;
      }
    }
  }
}

}  // namespace
