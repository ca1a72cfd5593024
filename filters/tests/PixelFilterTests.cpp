// The lookup-table colour engine: construction, the six drivers, the line of
// each kind, the selection, the amount and the progress poll.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ChannelMixer.h"
#include "FilterTestSupport.h"
#include "PixelFilters.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

// The images hold 40 x 150 = 6000 pixels, which the counts of selected and changed pixels below
// are measured against.
const int16_t kW = 40;
const int16_t kH = 150;  // rows 0, 64 and 128 poll
// Destinations start out filled with this value, so a pixel that still equals it was not written
// by the driver.
const Pix32 kMarker = Pix32::FromValue(0x12345678);

// The drivers share one signature, so a table of cases can hold them and call them alike. Many
// tests pass null services, and the drivers then run to the end without a host to poll.
typedef void (PixelFilter::*Driver)(RenderServices*);

// The seed is fixed, so any two Images have the same source pixels and their results can be
// compared directly. The source and the destination store their rows in opposite directions, so a
// driver that stepped both the same way would mix up rows.
struct Images {
  PixWorld source{Box(kW, kH)};
  TopDown dest{kW, kH};
  Images() {
    FillRandom(source, 11);
    FillWith(dest.world, kMarker);
  }
};

// A subclass with every line routine of its own, recording the rows.
class RecordingFilter : public PixelFilter {
 public:
  using PixelFilter::PixelFilter;
  std::vector<int32_t> lookupRows;
  std::vector<int32_t> alphaRows;
  int32_t plainLookups = 0;
  // Each output pixel tells where it came from: alpha is the row, red the column and blue the
  // source's blue. Rows reach 149 and columns 39, so both fit a byte. Both LookupLine overloads
  // are overridden here, since overriding one alone would hide the other by name.
  void LookupLine(const Pix32* src, Pix32* line, int32_t row) override {
    lookupRows.push_back(row);
    for (int32_t i = 0; i < width; ++i) line[i] = Pix32(uint8_t(row), uint8_t(i), 9, src[i].blue);
  }
  // This form is given no row, so it can only count its calls. It puts the source's red into blue,
  // which tells its pixels from those of the row form.
  void LookupLine(const Pix32* src, Pix32* dst) override {
    ++plainLookups;
    for (int32_t i = 0; i < width; ++i) dst[i] = Pix32(1, 2, 3, src[i].red);
  }
  // Colours are copied and alpha becomes the column number, so a later step that changes alpha can
  // be checked from the column alone.
  void MakeAlphaLine(const Pix32* src, Pix32* line, int32_t row) override {
    alphaRows.push_back(row);
    for (int32_t i = 0; i < width; ++i) {
      line[i] = src[i];
      line[i].alpha = uint8_t(i);
    }
  }
};

}  // namespace

TEST(PixelFilter, ConstructionKeepsTheImagesAndStartsWithIdentityTables) {
  // The rectangle does not start at zero, so the size must come from differences: 37 - 7 = 30 wide
  // and 25 - 5 = 20 high.
  PixWorld source(ShortRect{5, 7, 25, 37});
  // The leading 1 turns fields on; the filter takes its fieldRendering from the chooser, and the
  // work form below halves its vertical extent because of it.
  PixelChooser chooser(1, Settings(0, 0, 0), source);
  PixelFilter f(source, source, source, 12.5f, 14, chooser, 1);
  EXPECT_EQ(f.width, 30);
  EXPECT_EQ(f.height, 20);
  EXPECT_EQ(f.source, &source);
  EXPECT_EQ(f.chooser, &chooser);
  EXPECT_EQ(f.amount, 12.5f);
  EXPECT_EQ(f.kind, 14);
  EXPECT_EQ(f.alphaOnly, 1);
  EXPECT_EQ(f.fieldRendering, 1);
  EXPECT_EQ(f.mixer, nullptr);
  EXPECT_EQ(f.workWorld, nullptr);
  EXPECT_EQ(f.ignoreChooser, 0);
  EXPECT_EQ(f.inputChoice, kInputLuma);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(f.offsets[i], 0);
  ASSERT_EQ(f.ready, 1);
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t v = 0; v < 256; ++v) ASSERT_EQ(f.tables[c][v], v);
  for (int32_t i = 0; i < 30; ++i) ASSERT_EQ(f.lineBuffer[i], Pix32::Black);

  PixelFilter g(source, source, source, 0, 12, chooser, 0, kInputInverseBlue);
  EXPECT_EQ(g.inputChoice, kInputInverseBlue);

  // The work form: the vertical extent halves with fields (toward zero), and
  // no work image means not ready.
  PixWorld work(ShortRect{0, 0, 20, 30});
  PixelFilter h(source, source, source, 0, 2, chooser, 0, &work, 768, -5);
  EXPECT_EQ(h.ready, 1);
  EXPECT_EQ(h.workWorld, &work);
  EXPECT_EQ(h.workExtentH, 768);
  // -5 / 2 truncates to -2, where an arithmetic shift right would give -3. The horizontal extent,
  // 768, is not halved.
  EXPECT_EQ(h.workExtentV, -2);
  PixelFilter none(source, source, source, 0, 2, chooser, 0, nullptr, 256, 256);
  EXPECT_EQ(none.ready, 0);
  // With fields off the vertical extent is kept whole, even an odd one such as 513.
  PixelChooser frames(0, Settings(0, 0, 0), source);
  PixelFilter k(source, source, source, 0, 2, frames, 0, &work, 256, 513);
  EXPECT_EQ(k.workExtentV, 513);
}

TEST(PixelFilter, ALineBufferThatCannotBeHadLeavesTheFilterNotReady) {
  PixWorld source(Box(8, 8));
  PixelChooser chooser(0, Settings(0, 0, 0), source);
  // The fault is set after the source and the chooser have their memory, so it falls on the
  // filter's own allocation. The check of Pending below makes sure that it was really used up
  // there.
  StMemoryFaults faults(0, 1);
  PixelFilter f(source, source, source, 0, 10, chooser, 0);
  EXPECT_EQ(f.ready, 0);
  EXPECT_EQ(UMemoryFaults::Pending(), 0);
  // A driver of a filter that is not ready writes nothing.
  FillWith(source, kMarker);
  // The source is the destination too, so a driver that wrote in spite of ready being 0 would
  // overwrite the marker. MakeBCLookup must also be harmless to call in this state.
  f.MakeBCLookup(0, 100);
  f.DoRGBLookup(nullptr);
  f.DoitBlend(nullptr);
  EXPECT_EQ(At(source, 3, 3), kMarker);
}

TEST(PixelFilter, HardPropertySelectionGivesUnselectedPixelsTheWholeSource) {
  // Red 60..180 selected, amount 0, each direct driver and the flag driver;
  // the destination is a top-down view and the source bottom-up.
  struct Case {
    const char* name;
    int16_t kind;
    Driver driver;
    // Gives the expected value of a selected pixel from the source pixel, the destination pixel
    // before the run and the three tables. Unselected pixels need no function, since they get the
    // source with every driver.
    std::function<Pix32(Pix32 s, Pix32 d, const uint8_t (*t)[256])> selected;
  } cases[] = {
      {"DoRGBLookup", 10, &PixelFilter::DoRGBLookup,
       [](Pix32 s, Pix32, const uint8_t(*t)[256]) {
         // Kind 10 sends all three colours through table 0, and alpha is copied.
         return Pix32(s.alpha, t[0][s.red], t[0][s.green], t[0][s.blue]);
       }},
      {"DoRGBLookup3", 11, &PixelFilter::DoRGBLookup3,
       [](Pix32 s, Pix32, const uint8_t(*t)[256]) {
         return Pix32(s.alpha, t[0][s.red], t[1][s.green], t[2][s.blue]);
       }},
      {"DoAlphaLookup", 10, &PixelFilter::DoAlphaLookup,
       [](Pix32 s, Pix32 d, const uint8_t(*t)[256]) {
         // Only alpha is looked up, and the colours already in the destination stay. An unselected
         // pixel is replaced whole, colours included, so the two cases differ in more than alpha.
         d.alpha = t[0][s.alpha];
         return d;
       }},
      {"DoLookup3", 12, &PixelFilter::DoLookup3,
       [](Pix32 s, Pix32, const uint8_t(*t)[256]) {
         // The filter is built with kInputRed, so red indexes all three tables and the tables
         // supply red, green and blue in that order.
         return Pix32(s.alpha, t[0][s.red], t[1][s.red], t[2][s.red]);
       }},
      {"DoitnoBlend 1002", 1002, &PixelFilter::DoitnoBlend,
       [](Pix32 s, Pix32, const uint8_t(*t)[256]) {
         return Pix32(s.alpha, t[0][s.red], t[1][s.green], t[2][s.blue]);
       }},
  };
  for (const Case& c : cases) {
    Images im;
    PixelChooser chooser(0, Settings(2, 60, 180), im.source);
    PixelFilter f(im.source, im.dest.world, im.source, 0, c.kind, chooser, 0, kInputRed);
    // Each table has its own seed, so a driver that used the wrong table for a channel would give
    // other bytes.
    for (int32_t t = 0; t < 3; ++t) RandomTable(f.tables[t], 100 + t);
    TestHost host;
    (f.*c.driver)(&host);
    int32_t selected = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const Pix32 s = At(im.source, x, y);
        // Both ends of the range belong to the selection: 60 and 180 are in, 59 and 181 are out.
        const bool in = s.red >= 60 && s.red <= 180;
        selected += in;
        const Pix32 expected = in ? c.selected(s, kMarker, f.tables) : s;
        ASSERT_EQ(At(im.dest.world, x, y), expected) << c.name << " " << x << "," << y;
      }
    // The range takes 121 of the 256 red values. These two bounds make sure that the loop above
    // met both selected and unselected pixels, since a run with only one sort would pass without
    // testing the other.
    EXPECT_GT(selected, 1000) << c.name;
    EXPECT_LT(selected, kW * kH - 1000) << c.name;
  }
}

TEST(PixelFilter, AmountHundredLeavesTheSourceForEveryKind) {
  // Kinds 0 and 77 have no line of their own, yet they too must give the source. At amount 100, a
  // = 256, so even a full weight becomes 256 x (256 - 256) >> 8 = 0 and nothing of the line gets
  // through.
  const int16_t kinds[] = {2, 8, 10, 11, 12, 13, 14, 16, 18, 1000, 1001, 1002, 1003, 0, 77};
  const PcParms choosers[] = {Settings(0, 0, 0), Settings(1, 50, 200, 30), Settings(2, 50, 200)};
  for (const PcParms& p : choosers)
    for (int16_t kind : kinds) {
      Images im;
      FillRandom(im.dest.world, 5);  // the filtered image of kind 2
      PixelChooser chooser(0, p, im.source);
      PixelFilter f(im.source, im.dest.world, im.source, 100.0f, kind, chooser, 0);
      // Kind 16 takes its line from the mixer. The mixer is set for the other kinds as well, so
      // that the loop can treat them all alike.
      ChannelMixer mixer(im.source, im.dest.world, kFromBlue, kFromAlpha, kFromRed, kFromLuma, 16);
      f.mixer = &mixer;
      // 255 - v never equals v for a byte, so any share of an inverted pixel that leaked through
      // at a large enough weight would differ from the source.
      for (int32_t t = 0; t < 3; ++t) InvertTable(f.tables[t]);
      f.DoitBlend(nullptr);
      ASSERT_EQ(Pixels(im.dest.world), Pixels(im.source)) << int(p.mode) << " kind " << kind;
    }
}

TEST(PixelFilter, AmountFiftyMixesHalfOfTheLookupIntoTheSource) {
  // a = trunc(50 x 2.56) = 128: every weight 256 becomes 128.
  Images im;
  PixelChooser chooser(0, Settings(0, 0, 0), im.source);
  PixelFilter f(im.source, im.dest.world, im.source, 50.0f, 1002, chooser, 0);
  for (int32_t t = 0; t < 3; ++t) RandomTable(f.tables[t], 7 + t);
  f.DoitBlend(nullptr);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const Pix32 s = At(im.source, x, y);
      const Pix32 l(s.alpha, f.tables[0][s.red], f.tables[1][s.green], f.tables[2][s.blue]);
      // The shift rounds down, also for negative differences. From 200 to 50 gives 200 + ((-150 x
      // 128) >> 8) = 125, while from 10 to 7 gives 10 + (-384 >> 8) = 8, not 9. Replacing the
      // shift by a division would change such pixels.
      auto half = [](int a, int b) { return uint8_t(a + (((b - a) * 128) >> 8)); };
      const Pix32 expected(s.alpha, half(s.red, l.red), half(s.green, l.green),
                           half(s.blue, l.blue));
      ASSERT_EQ(At(im.dest.world, x, y), expected) << x << "," << y;
    }
  // Kind 2 mixes half of the destination's own pixels.
  Images two;
  FillRandom(two.dest.world, 9);
  // Kind 2 mixes in place, so the filtered image must be copied before the driver overwrites it.
  const std::vector<Pix32> filtered = Pixels(two.dest.world);
  PixelChooser all(0, Settings(0, 0, 0), two.source);
  PixelFilter g(two.source, two.dest.world, two.source, 50.0f, 2, all, 0);
  g.DoitBlend(nullptr);
  const std::vector<Pix32> src = Pixels(two.source);
  const std::vector<Pix32> out = Pixels(two.dest.world);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], Mix(src[i], filtered[i], 128)) << i;
}

TEST(PixelFilter, SmallAmountsTakeTheBlendDriverWithoutScaling) {
  // 0.3 x 2.56 truncates to 0: the same as amount 0; 0.4 gives a = 1.
  const PcParms soft = Settings(1, 40, 220, 40);
  // Each run starts from new Images with the same source, so two results differ only through the
  // amount. 0.4 x 2.56 = 1.024 gives a = 1, which lowers a full weight from 256 to 256 x 255 >> 8
  // = 255; that is enough to change some bytes.
  auto run = [&](float amount) {
    Images im;
    PixelChooser chooser(0, soft, im.source);
    PixelFilter f(im.source, im.dest.world, im.source, amount, 1001, chooser, 0);
    InvertTable(f.tables[0]);
    f.DoitBlend(nullptr);
    return Pixels(im.dest.world);
  };
  EXPECT_EQ(run(0.3f), run(0.0f));
  EXPECT_NE(run(0.4f), run(0.0f));
  // And the soft weights are applied as the chooser gives them.
  Images im;
  const auto weights = Weights(soft, im.source);
  const std::vector<Pix32> out = run(0.3f);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const Pix32 s = At(im.source, x, y);
      // Only table 0 was inverted, yet all three colours are expected inverted, because kind 1001
      // uses table 0 for each of them.
      const Pix32 l(s.alpha, uint8_t(255 - s.red), uint8_t(255 - s.green), uint8_t(255 - s.blue));
      ASSERT_EQ(out[size_t(y) * kW + x], Mix(s, l, weights[y][x])) << x << "," << y;
    }
}

TEST(PixelFilter, AlphaOnlyInPlaceNeverChangesTheColours) {
  const int16_t kinds[] = {8, 10, 14};
  const PcParms choosers[] = {Settings(0, 0, 0), Settings(3, 30, 200), Settings(3, 30, 200, 25)};
  for (int16_t kind : kinds)
    for (const PcParms& p : choosers)
      for (int32_t blend = 0; blend < 2; ++blend) {
        PixWorld image(Box(kW, kH));
        FillRandom(image, 21);
        const std::vector<Pix32> before = Pixels(image);
        PixelChooser chooser(0, p, image);
        // One image is source, destination and selection image at once, and the final 1 asks for
        // alpha only. Giving an unselected pixel its source back then changes nothing, so each
        // colour must equal its value from before the run.
        PixelFilter f(image, image, image, blend ? 50.0f : 0.0f, kind, chooser, 1);
        InvertTable(f.tables[0]);
        if (blend) {
          f.DoitBlend(nullptr);
        } else {
          f.DoAlphaLookup(nullptr);
        }
        const std::vector<Pix32> after = Pixels(image);
        int32_t changed = 0;
        for (size_t i = 0; i < after.size(); ++i) {
          ASSERT_EQ(after[i].red, before[i].red);
          ASSERT_EQ(after[i].green, before[i].green);
          ASSERT_EQ(after[i].blue, before[i].blue);
          // Counting the changed alphas keeps the test from passing when the filter does nothing
          // at all.
          changed += after[i].alpha != before[i].alpha;
        }
        EXPECT_GT(changed, 1000) << kind << " " << int(p.mode) << " " << blend;
      }
}

TEST(PixelFilter, IgnoreChooserFiltersEveryPixel) {
  // Red 200..100 selects nothing (the chooser becomes mode 99).
  const Driver drivers[] = {&PixelFilter::DoRGBLookup, &PixelFilter::DoitnoBlend,
                            &PixelFilter::DoitBlend};
  for (Driver d : drivers)
    for (int32_t ignore = 0; ignore < 2; ++ignore) {
      Images im;
      PixelChooser chooser(0, Settings(2, 200, 100), im.source);
      ASSERT_EQ(chooser.mode, 99);
      PixelFilter f(im.source, im.dest.world, im.source, 0, 10, chooser, 0);
      InvertTable(f.tables[0]);
      // The flag is read when the driver runs, so setting it after construction is enough. It
      // overrides even a chooser that selects nothing; without it each pixel gets the source.
      f.ignoreChooser = uint8_t(ignore);
      (f.*d)(nullptr);
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
          const Pix32 s = At(im.source, x, y);
          const Pix32 expected =
              ignore ? Pix32(s.alpha, uint8_t(255 - s.red), uint8_t(255 - s.green),
                             uint8_t(255 - s.blue))
                     : s;
          ASSERT_EQ(At(im.dest.world, x, y), expected) << ignore << " " << x << "," << y;
        }
    }
}

TEST(PixelFilter, AStopAtRowSixtyFourLeavesTheRestUntouched) {
  struct Case {
    Driver driver;
    int16_t kind;
    PcParms p;
  } cases[] = {
      {&PixelFilter::DoRGBLookup, 10, Settings(0, 0, 0)},
      {&PixelFilter::DoRGBLookup3, 11, Settings(2, 50, 200)},
      {&PixelFilter::DoAlphaLookup, 10, Settings(0, 0, 0)},
      {&PixelFilter::DoLookup3, 12, Settings(2, 50, 200)},
      {&PixelFilter::DoitnoBlend, 1001, Settings(0, 0, 0)},
      {&PixelFilter::DoitnoBlend, 2, Settings(2, 50, 200)},
      {&PixelFilter::DoitBlend, 1001, Settings(1, 50, 200, 20)},
      {&PixelFilter::DoitBlend, 2, Settings(1, 50, 200, 20)},
  };
  for (const Case& c : cases) {
    Images im;
    // A second set with the same source runs to the end and shows what the finished rows of the
    // stopped run should hold.
    Images whole;
    TestHost host;
    // One poll is let through: the poll at row 0 goes on and the one at row 64 stops, which makes
    // the two polls expected below.
    host.SetStopAfter(1);
    TestHost free;
    PixelChooser chooser(0, c.p, im.source);
    PixelFilter f(im.source, im.dest.world, im.source, 0, c.kind, chooser, 0);
    PixelChooser chooser2(0, c.p, whole.source);
    PixelFilter g(whole.source, whole.dest.world, whole.source, 0, c.kind, chooser2, 0);
    InvertTable(f.tables[0]);
    InvertTable(g.tables[0]);
    (f.*c.driver)(&host);
    (g.*c.driver)(&free);
    EXPECT_EQ(host.GetProgressPolls(), 2);
    EXPECT_EQ(free.GetProgressPolls(), 3);  // rows 0, 64 and 128
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        ASSERT_EQ(At(im.dest.world, x, y), y < 64 ? At(whole.dest.world, x, y) : kMarker)
            << c.kind << " " << x << "," << y;
  }
}

TEST(PixelFilter, ColourBalanceOffsetsClampAndKeepAlpha) {
  PixWorld source(Box(4, 1));
  SetRow(source, 0, {Pix32(9, 250, 5, 128), Pix32(200, 0, 255, 3), Pix32(0, 128, 10, 250),
                     Pix32(255, 255, 0, 0)});
  TopDown dest(4, 1);
  PixelChooser chooser(0, Settings(0, 0, 0), source);
  // The amount is not zero, but 0.2 x 2.56 truncates to a = 0, so the blend driver applies the
  // offsets at full strength.
  PixelFilter f(source, dest.world, source, 0.2f, 11, chooser, 0);
  f.correctionMode = kCorrectOffset;
  // Offsets run blue, green, red, alpha, while the tables run red, green, blue. Index 0 therefore
  // means blue here but red in tables[0].
  f.offsets[0] = -10;  // blue
  f.offsets[1] = 10;   // green
  // Added to 255 this still fits in 32 bits, so the sum is clamped to 255 rather than wrapping
  // round.
  f.offsets[2] = 2000000000;  // red: clamps whatever the size
  f.offsets[3] = 50;   // alpha is copied
  InvertTable(f.tables[0]);  // not read in this mode
  f.DoitBlend(nullptr);
  // From (9, 250, 5, 128): red clamps to 255, green is 5 + 10 = 15, blue is 128 - 10 = 118, and
  // alpha stays 9 despite its offset of 50.
  EXPECT_EQ(At(dest.world, 0, 0), Pix32(9, 255, 15, 118));
  EXPECT_EQ(At(dest.world, 1, 0), Pix32(200, 255, 255, 0));
  EXPECT_EQ(At(dest.world, 2, 0), Pix32(0, 255, 20, 240));
  EXPECT_EQ(At(dest.world, 3, 0), Pix32(255, 255, 10, 0));
  // 250 + 10 is 255 and 5 - 10 is 0.
  f.offsets[2] = -300;
  // The second run starts again from the source and not from the first result: red is 250 - 300,
  // clamped to 0, and green and blue come out as before.
  f.DoitBlend(nullptr);
  EXPECT_EQ(At(dest.world, 0, 0), Pix32(9, 0, 15, 118));
  // The other correction modes use tables 0, 1, 2.
  f.correctionMode = kCorrectGain;
  f.DoitBlend(nullptr);
  // Table 0 is now read and gives red 255 - 250 = 5; tables 1 and 2 are still identity, so green 5
  // and blue 128 pass through.
  EXPECT_EQ(At(dest.world, 0, 0), Pix32(9, 5, 5, 128));
}

TEST(PixelFilter, KindTwoPutsTheSourceBackWhereTheSelectionDoesNotReach) {
  // The destination already holds the filtered image.
  {
    Images im;
    FillRandom(im.dest.world, 31);
    // The driver overwrites the destination, so the filtered pixels are kept here for the
    // comparison.
    const std::vector<Pix32> filtered = Pixels(im.dest.world);
    PixelChooser chooser(0, Settings(4, 70, 170), im.source);
    PixelFilter f(im.source, im.dest.world, im.source, 0, 2, chooser, 0);
    f.DoitnoBlend(nullptr);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const Pix32 s = At(im.source, x, y);
        const bool in = s.blue >= 70 && s.blue <= 170;
        // The selection is read from the source's blue, not from the filtered image. Where it does
        // not reach, the filtered pixel is replaced by the source, alpha included.
        ASSERT_EQ(At(im.dest.world, x, y), in ? filtered[size_t(y) * kW + x] : s);
      }
  }
  {
    Images im;
    FillRandom(im.dest.world, 32);
    const std::vector<Pix32> filtered = Pixels(im.dest.world);
    const PcParms soft = Settings(4, 70, 170, 30);
    const auto weights = Weights(soft, im.source);
    PixelChooser chooser(0, soft, im.source);
    PixelFilter f(im.source, im.dest.world, im.source, 30.0f, 2, chooser, 0);
    f.DoitBlend(nullptr);
    // a = trunc(30 x 2.56) = 76: weights x 180 >> 8.
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        ASSERT_EQ(At(im.dest.world, x, y), Mix(At(im.source, x, y), filtered[size_t(y) * kW + x],
                                                (weights[y][x] * 180) >> 8));
  }
}

TEST(PixelFilter, RegionWeightsComeFromTheRowNumber) {
  // An ellipse is geometric and soft: the blend driver takes the weights of
  // each row from its position.
  const PcParms ellipse = Region(10, 0, 50, 10, 70, 20);
  Images im;
  const auto weights = Weights(ellipse, im.source);
  PixelChooser chooser(0, ellipse, im.source);
  ASSERT_TRUE(chooser.isGeometric);
  PixelFilter f(im.source, im.dest.world, im.source, 0, 1001, chooser, 0);
  InvertTable(f.tables[0]);
  f.DoitBlend(nullptr);
  int32_t partial = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const Pix32 s = At(im.source, x, y);
      const Pix32 l(s.alpha, uint8_t(255 - s.red), uint8_t(255 - s.green), uint8_t(255 - s.blue));
      // Counts the weights strictly between 0 and 256, so the check after the loop can tell that
      // the soft edge was really met and not just a hard inside and outside.
      partial += weights[y][x] > 0 && weights[y][x] < 256;
      ASSERT_EQ(At(im.dest.world, x, y), Mix(s, l, weights[y][x])) << x << "," << y;
    }
  EXPECT_GT(partial, 50);
}

TEST(PixelFilter, EverythingSelectedMatchesEveryFlagSetByProperty) {
  // Mode 0 takes the whole-row paths; red 0..255 selects every pixel through
  // the flags and weights of each row. Byte for byte the same.
  struct Case {
    Driver driver;
    int16_t kind;
    float amount;
  } cases[] = {
      {&PixelFilter::DoRGBLookup, 10, 0},     {&PixelFilter::DoRGBLookup3, 11, 0},
      {&PixelFilter::DoAlphaLookup, 10, 0},   {&PixelFilter::DoLookup3, 12, 0},
      {&PixelFilter::DoitnoBlend, 1002, 0},   {&PixelFilter::DoitnoBlend, 2, 0},
      {&PixelFilter::DoitBlend, 1002, 0.2f},  {&PixelFilter::DoitBlend, 1002, 50},
      {&PixelFilter::DoitBlend, 2, 0.2f},     {&PixelFilter::DoitBlend, 2, 70},
      {&PixelFilter::DoitBlend, 16, 35},      {&PixelFilter::DoitnoBlend, 16, 0},
  };
  for (const Case& c : cases) {
    std::vector<Pix32> results[2];
    // Both passes rebuild the images, mixer and tables from the same seeds, so only the chooser
    // differs between them.
    for (int32_t k = 0; k < 2; ++k) {
      Images im;
      FillRandom(im.dest.world, 40);
      PixelChooser chooser(0, k == 0 ? Settings(0, 0, 0) : Settings(2, 0, 255), im.source);
      // Red 0..255 takes in every pixel, but the chooser does not report it as allSelected. That
      // is what sends the second pass through the flags and weights; otherwise both passes would
      // take the same path.
      ASSERT_EQ(chooser.allSelected, k == 0 ? 1 : 0);
      PixelFilter f(im.source, im.dest.world, im.source, c.amount, c.kind, chooser, 0,
                    kInputGreen);
      ChannelMixer mixer(im.source, im.dest.world, kFromFoldedLuma, kFromAlpha, kFromRed,
                         kFromInverseGreen, 16);
      f.mixer = &mixer;
      for (int32_t t = 0; t < 3; ++t) RandomTable(f.tables[t], 50 + t);
      (f.*c.driver)(nullptr);
      results[k] = Pixels(im.dest.world);
    }
    EXPECT_EQ(results[0], results[1]) << c.kind << " " << c.amount;
  }
}

TEST(PixelFilter, ImagesOfOtherSizesAreNotWalked) {
  PixWorld source(Box(kW, 20));
  FillRandom(source, 3);
  PixWorld taller(Box(kW, 30));
  PixWorld narrow(Box(kW - 1, 20));
  PixWorld empty;
  FillWith(taller, kMarker);
  PixelChooser chooser(0, Settings(0, 0, 0), source);
  // A destination taller than the source, a narrow selection image, none.
  PixelFilter a(source, taller, source, 0, 10, chooser, 0);
  // Filters a, b and c all write to the same tall image, so one check for markers after the three
  // covers them all.
  a.DoRGBLookup(nullptr);
  a.DoitBlend(nullptr);
  PixelFilter b(source, taller, narrow, 0, 10, chooser, 0);
  b.DoitnoBlend(nullptr);
  PixelFilter c(source, taller, empty, 0, 10, chooser, 0);
  c.DoLookup3(nullptr);
  for (const Pix32& p : Pixels(taller)) ASSERT_EQ(p, kMarker);
  // A shorter destination is walked over its own rows.
  PixWorld shorter(Box(kW, 10));
  PixelFilter d(source, shorter, source, 0, 10, chooser, 0);
  d.DoRGBLookup(nullptr);
  // The tables are identity, so a looked-up pixel equals its source, and the ten rows that exist
  // must match the first ten of the source's twenty.
  for (int32_t y = 0; y < 10; ++y) ASSERT_EQ(At(shorter, 5, y), At(source, 5, y));
}

TEST(PixelFilter, InputChoicesIndexTheTables) {
  struct Case {
    InputChannelChoice choice;
    // Gives the table index that a choice should produce. The luma weights 77 + 150 + 29 add up to
    // 256, so white gives 255 x 256 >> 8 = 255 and the index stays within 0..255; the inverse
    // choices take 255 minus the index.
    std::function<int(Pix32)> index;
  } cases[] = {
      {kInputLuma, [](Pix32 p) { return (77 * p.red + 150 * p.green + 29 * p.blue) >> 8; }},
      {kInputRed, [](Pix32 p) { return int(p.red); }},
      {kInputGreen, [](Pix32 p) { return int(p.green); }},
      {kInputBlue, [](Pix32 p) { return int(p.blue); }},
      {kInputInverseLuma,
       [](Pix32 p) { return 255 - ((77 * p.red + 150 * p.green + 29 * p.blue) >> 8); }},
      {kInputInverseRed, [](Pix32 p) { return 255 - p.red; }},
      {kInputInverseGreen, [](Pix32 p) { return 255 - p.green; }},
      {kInputInverseBlue, [](Pix32 p) { return 255 - p.blue; }},
  };
  for (const Case& c : cases) {
    for (int32_t hard = 0; hard < 2; ++hard) {
      Images im;
      // The hard case selects by alpha, 0 to 127, so that selected and unselected pixels meet
      // within a row. The other case takes the path for wholly selected rows.
      PixelChooser chooser(0, hard ? Settings(5, 0, 127) : Settings(0, 0, 0), im.source);
      PixelFilter f(im.source, im.dest.world, im.source, 0, 12, chooser, 0, c.choice);
      for (int32_t t = 0; t < 3; ++t) RandomTable(f.tables[t], 60 + t);
      f.DoLookup3(nullptr);
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
          const Pix32 s = At(im.source, x, y);
          const int i = c.index(s);
          const Pix32 l(s.alpha, f.tables[0][i], f.tables[1][i], f.tables[2][i]);
          const bool in = !hard || s.alpha <= 127;
          ASSERT_EQ(At(im.dest.world, x, y), in ? l : s) << int(c.choice) << " " << hard;
        }
      // Outside a driver the line routine reads the byte tables themselves:
      // the same bytes as the driver's packed tables.
      std::vector<Pix32> line(kW);
      // LookupLine knows nothing of the selection, so its output can be compared with the
      // destination only when every pixel was selected.
      for (int32_t y = 0; y < kH && !hard; ++y) {
        f.LookupLine(im.source.RowAddress(y), line.data());
        for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(line[x], At(im.dest.world, x, y));
      }
    }
  }
  // A choice that names no channel writes no looked-up pixel: a whole
  // selected row stays, an unselected pixel still gets the source.
  for (int32_t hard = 0; hard < 2; ++hard) {
    Images im;
    PixelChooser chooser(0, hard ? Settings(5, 0, 127) : Settings(0, 0, 0), im.source);
    PixelFilter f(im.source, im.dest.world, im.source, 0, 12, chooser, 0,
                  static_cast<InputChannelChoice>(8));
    f.DoLookup3(nullptr);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const Pix32 s = At(im.source, x, y);
        const bool in = !hard || s.alpha <= 127;
        // Selected pixels keep the marker, since nothing was looked up for them; the source is put
        // back for the others whatever the choice is.
        ASSERT_EQ(At(im.dest.world, x, y), in ? kMarker : s);
      }
  }
}

TEST(PixelFilter, SubclassLinesServeTheirKinds) {
  // Kinds 1000 and 1003: the row form with the row number; 12 and 13 and a
  // wholly selected DoLookup3 row: the plain form; 18: the alpha line, whose
  // alpha then goes through table 0.
  const int16_t rowKinds[] = {1000, 1003};
  for (int16_t kind : rowKinds) {
    Images im;
    PixelChooser chooser(0, Settings(0, 0, 0), im.source);
    RecordingFilter f(im.source, im.dest.world, im.source, 0, kind, chooser, 0);
    f.DoitnoBlend(nullptr);
    // One call for each row, with row numbers from 0 upwards in order; a subclass may rely on that
    // number to know its position.
    ASSERT_EQ(f.lookupRows.size(), size_t(kH));
    for (int32_t y = 0; y < kH; ++y) ASSERT_EQ(f.lookupRows[y], y);
    EXPECT_EQ(At(im.dest.world, 7, 100), Pix32(100, 7, 9, At(im.source, 7, 100).blue));
  }
  const int16_t plainKinds[] = {12, 13};
  for (int16_t kind : plainKinds) {
    Images im;
    PixelChooser chooser(0, Settings(0, 0, 0), im.source);
    RecordingFilter f(im.source, im.dest.world, im.source, 0, kind, chooser, 0);
    f.DoitnoBlend(nullptr);
    // Kinds 12 and 13 call the form without a row, once for each row. DoLookup3 does the same for
    // wholly selected rows, so the count doubles after it.
    EXPECT_EQ(f.plainLookups, kH);
    EXPECT_EQ(At(im.dest.world, 3, 3), Pix32(1, 2, 3, At(im.source, 3, 3).red));
    f.DoLookup3(nullptr);
    EXPECT_EQ(f.plainLookups, 2 * kH);
  }
  Images im;
  PixelChooser chooser(0, Settings(0, 0, 0), im.source);
  RecordingFilter f(im.source, im.dest.world, im.source, 0, 18, chooser, 0);
  InvertTable(f.tables[0]);
  f.DoitnoBlend(nullptr);
  EXPECT_EQ(f.alphaRows.size(), size_t(kH));
  for (int32_t x = 0; x < kW; ++x) {
    Pix32 expected = At(im.source, x, 9);
    // Two steps in a row: the alpha line stores the column, then the inverted table 0 is applied,
    // so column 7 ends as 248. The colours remain those of the source.
    expected.alpha = uint8_t(255 - x);
    ASSERT_EQ(At(im.dest.world, x, 9), expected);
  }
}

TEST(PixelFilter, AKindWithoutALineKeepsTheLineBuffer) {
  // An unknown kind, and kind 16 without a mixer, leave the line as it was:
  // opaque black at first.
  const int16_t kinds[] = {0, 16, 99};
  for (int16_t kind : kinds) {
    Images im;
    PixelChooser chooser(0, Settings(0, 0, 0), im.source);
    // The filter's mixer starts as null and is not set here, so kind 16 has nothing to make a line
    // from.
    PixelFilter f(im.source, im.dest.world, im.source, 0, kind, chooser, 0);
    f.DoitnoBlend(nullptr);
    for (const Pix32& p : Pixels(im.dest.world)) ASSERT_EQ(p, Pix32::Black) << kind;
  }
}

TEST(PixelFilter, LumaLookupsOfEveryRowLengthMatchTheTables) {
  // The driver looks four lumas up at a time: rows of 1 to 9 pixels give the
  // bytes of the line routine outside a driver, which reads the tables as
  // they are, and of the luma written out.
  for (int16_t w = 1; w <= 9; ++w)
    for (InputChannelChoice choice : {kInputLuma, kInputInverseLuma}) {
      // Widths 1 to 9 cover no, one and two full groups of four with the various remainders, so
      // both the grouped lookup and the leftover pixels are reached.
      PixWorld source(Box(w, 3));
      FillRandom(source, uint32_t(w));
      // White puts the first index at 255, or at 0 for the inverse choice, so the ends of the
      // tables are read as well.
      SetRow(source, 0, {Pix32::White});
      TopDown dest(w, 3);
      PixelChooser chooser(0, Settings(0, 0, 0), source);
      PixelFilter f(source, dest.world, source, 0, 12, chooser, 0, choice);
      for (int32_t t = 0; t < 3; ++t) RandomTable(f.tables[t], 70 + t);
      f.DoLookup3(nullptr);
      std::vector<Pix32> line(w);
      for (int32_t y = 0; y < 3; ++y) {
        f.LookupLine(source.RowAddress(y), line.data());
        for (int32_t x = 0; x < w; ++x) {
          const Pix32 s = At(source, x, y);
          int i = (77 * s.red + 150 * s.green + 29 * s.blue) >> 8;
          if (choice == kInputInverseLuma) i = 255 - i;
          const Pix32 l(s.alpha, f.tables[0][i], f.tables[1][i], f.tables[2][i]);
          // The same expected pixel is checked against both results, so a failure shows whether
          // the line routine or the driver went wrong.
          ASSERT_EQ(line[x], l) << w << " " << x << "," << y;
          ASSERT_EQ(At(dest.world, x, y), l) << w << " " << x << "," << y;
        }
      }
    }
}
