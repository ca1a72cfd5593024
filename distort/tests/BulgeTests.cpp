/*
 * Checks the bulge filter FixedBulge by rendering noise images and comparing the results pixel by
 * pixel. Tests pass image settings in Args and running conditions in Call to Render, which draws
 * into a destination pre-filled with a marker colour, so pixels the filter did not write can be
 * told apart. The expected image is the source itself, a second render under other conditions, or
 * the output of ByHand, which works out the geometry separately and drives FixedBulgeSupport and
 * BulgeProcess directly. Later tests cover progress polls, stopping, refused memory and extreme
 * arguments, where pooled and single-threaded output must still agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Bulge.h"
#include "BulgeSupport.h"
#include "ChooserSupport.h"
#include "FilterMath.h"
#include "NoiseImages.h"
#include "PixelChooser.h"
#include "ProcessMap.h"
#include "ProgressRecordingHost.h"
#include "RefusalSweep.h"
#include "TestHost.h"
#include "Wavetables.h"

namespace {

// FixedBulge's arguments, at the parameters' defaults: strength 0.04,
// spread 0.0195, radius 0.25, angle 0, aspect 1, rim 0, the centre in the
// middle; no pinning, pin amount 0.5.
struct Args {
  float strength = 0.04f;
  float spread = 0.0195f;
  float radius = 0.25f;
  float angle = 0.0f;
  float aspect = 1.0f;
  float rim = 0.0f;
  PinMode pin = kPinNone;
  float centreX = 0.5f;
  float centreY = 0.5f;
  FilterQuality filterQuality = kFilterArea;
  float pinAmount = 0.5f;
  // When set, radius is a length in pixels instead of a fraction of the image width.
  bool inPixels = false;
};

// How a render is run, as opposed to what it draws. The defaults give full quality on the calling
// thread, with no chooser or process map, and a stopAfter of -1 lets the render finish.
struct Call {
  RenderQuality quality = kQualityFull;
  int32_t workers = 0;
  bool fields = false;
  int32_t stopAfter = -1;
  PixelChooser** choosers = nullptr;
  int32_t chooserCount = 0;
  ProcessMap* processMap = nullptr;
};

// Passing seen lets a test read the host's records afterwards, but its worker, field and stop
// settings are overwritten from c first. The box is top, left, bottom, right, and the default
// stands for the source's own box.
PixWorld Render(const PixWorld& source, const Args& a, const Call& c, TestHost* seen = nullptr,
                ShortRect box = ShortRect{0, 0, 0, 0}) {
  TestHost own;
  TestHost& host = seen != nullptr ? *seen : own;
  host.SetWorkers(c.workers);
  // Field rendering reaches the filter twice, through the host here and as the 1 or 0 argument
  // below, and the two must agree.
  host.SetFieldRendering(c.fields);
  host.SetStopAfter(c.stopAfter);
  // A bottom of 0 marks the box as not given, so a test of a mismatched destination has to use a
  // non-zero bottom.
  if (box.bottom == 0) box = source.Box();
  PixWorld out = Untouched(box);
  FixedBulge(&host, source, out, a.strength, a.spread, a.radius, a.angle, a.aspect, a.rim, a.pin,
             a.centreX, a.centreY, a.filterQuality, c.fields ? 1 : 0, c.quality, c.processMap,
             a.pinAmount, c.choosers, c.chooserCount, a.inPixels);
  return out;
}

// Compares the half-open range from..to, so an empty range counts as equal.
bool SamePixels(const Pix32* a, const Pix32* b, int32_t from, int32_t to) {
  for (int32_t x = from; x < to; ++x)
    if (!(a[x] == b[x])) return false;
  return true;
}

// What FixedBulge makes of the defaults on an image W wide and H high, by
// the rule: strength and spread sqrt(8 x value) x W, the strength added to
// the spread, the radius 0.25 x W.
struct ByHand {
  // Held by reference, so the image must outlive this object. The sampler is built from this
  // member and the support from the sampler, so the order of declaration matters.
  const PixWorld& source;
  FilterUtil sampler;
  std::unique_ptr<FixedBulgeSupport> support;
  ByHand(const PixWorld& image, float strengthValue, float spreadValue, uint8_t fullQuality)
      : source(image),
        sampler(source, source.Height(), source.Width(), 0,
                fullQuality ? kFilterArea : kFilterNearest) {
    // The support is built here without going through FixedBulge, so the shared global tables are
    // filled first rather than relying on an earlier render.
    gFix24ArcTanDegrees.Initialize();
    MakeWavetable(&gSineWaveTable, kWaveSine, 0);
    const float W = float(source.Width());
    // The root is taken of the magnitude and the sign put back after it, as a negative value would
    // give NaN. For 0.04 at width 72 this is sqrt(0.32) x 72 = 40.73; for -0.03 it is -35.27.
    float strength = std::sqrt(std::fabs(8.0f * strengthValue)) * W;
    if (strengthValue < 0.0f) strength = -strength;
    float spread = std::sqrt(std::fabs(8.0f * spreadValue)) * W;
    if (spreadValue < 0.0f) spread = -spread;
    // Only a bulge widens the spread: at width 72, 0.0195 gives 28.44, which becomes 69.17 with a
    // strength of 40.73 but stays 28.44 for a pinch.
    if (strength > 0.0f) spread = spread + strength;
    const float radius = 0.25f * W;
    // Points are given row first, so the height supplies the first coordinate of the centre.
    support.reset(new FixedBulgeSupport(
        Vector2(float(source.Height()) * 0.5f, W * 0.5f), strength, radius, spread, 0.0f, 1.0f,
        1.0f, 0.0f, source.Height(), source.Width(), 0, kPinNone, sampler, fullQuality, nullptr,
        nullptr, 0, 0.5f));
  }
  // Runs the whole image as one job on the calling thread. The radius must be the same quarter of
  // the width that the support was built with.
  PixWorld Render(Host* host) {
    PixWorld out = Untouched(source.Box());
    const float radius = 0.25f * float(source.Width());
    BulgeProcess p(host, out, source, support.get(), &sampler, radius, radius * radius, 1.0f,
                   Vector2(float(source.Height()) * 0.5f, float(source.Width()) * 0.5f),
                   sampler.quality == kFilterArea ? 1 : 0, nullptr);
    p.Process();
    return out;
  }
};

}  // namespace

TEST(Bulge, StrengthAndSpreadAreSignedRootsOfEightTimesTheValueTimesTheWidth) {
  EXPECT_NEAR(std::sqrt(8.0f * 0.04f) * 720.0f, 407.29f, 0.005f);
  const PixWorld source = Noise(72, 48);
  for (float strength : {0.04f, -0.03f}) {
    for (RenderQuality q : {kQualityDraft, kQualityFull}) {
      Args a;
      a.strength = strength;
      Call c;
      c.quality = q;
      const PixWorld out = Render(source, a, c);
      TestHost host;
      ByHand hand(source, strength, 0.0195f, q == kQualityFull ? 1 : 0);
      ASSERT_EQ(hand.support->valid, 1);
      EXPECT_TRUE(SameRows(out, hand.Render(&host))) << strength << " " << q;
      // Without this, a filter and a hand calculation that both merely copied the source would
      // pass.
      EXPECT_FALSE(SameRows(out, source));
    }
  }
  // The pinch's spread is not raised by the strength: e = (spread - strength) x R.
  ByHand pinch(source, -0.03f, 0.0195f, 1);
  const float W = 72.0f;
  EXPECT_FLOAT_EQ(pinch.support->spread, std::sqrt(8.0f * 0.0195f) * W);
  // The pinch's strength is negative, so subtracting it adds its size: (28.44 + 35.27) x 18 =
  // about 1146.8, where 18 is the radius, a quarter of 72.
  EXPECT_NEAR(pinch.support->profileDivisor,
              (std::sqrt(8.0f * 0.0195f) + std::sqrt(8.0f * 0.03f)) * W * 18.0f, 0.01f);
}

// In draft the copy must be exact even with a stretched, turned ellipse, since nearest-pixel
// sampling hides tiny coordinate errors that area sampling shows.
TEST(Bulge, StrengthAndSpreadZeroLeaveTheImage) {
  const PixWorld source = Noise(61, 43);
  Args a;
  a.strength = 0.0f;
  a.spread = 0.0f;
  a.aspect = 1.0f;
  Call c;
  c.quality = kQualityDraft;
  EXPECT_TRUE(SameRows(Render(source, a, c), source));
  a.aspect = 2.0f;
  a.angle = 25.0f;
  EXPECT_TRUE(SameRows(Render(source, a, c), source));
  // By area the corners' rounding (a 64th of a pixel at most) may mix a
  // trace of a neighbour.
  c.quality = kQualityFull;
  // A limit of 8 levels in 255, about 3 percent, admits a trace of a neighbouring pixel but is far
  // too tight for a general shift of a noise image.
  for (float aspect : {1.0f, 2.0f}) {
    a.aspect = aspect;
    const PixWorld out = Render(source, a, c);
    for (int32_t r = 0; r < 43; ++r) {
      for (int32_t x = 0; x < 61; ++x) {
        const Pix32 p = out.RowAddress(r)[x], s = source.RowAddress(r)[x];
        ASSERT_LE(std::abs(int(p.red) - int(s.red)), 8) << r << " " << x;
        ASSERT_LE(std::abs(int(p.green) - int(s.green)), 8) << r << " " << x;
        ASSERT_LE(std::abs(int(p.blue) - int(s.blue)), 8) << r << " " << x;
        ASSERT_LE(std::abs(int(p.alpha) - int(s.alpha)), 8) << r << " " << x;
      }
    }
  }
}

// The radius follows the width even when measured down the image: 0.25 x 72 = 18. The centre lies
// at row -0.5 x 48 = -24, so the bulge ends 6 rows above the image.
TEST(Bulge, ACentreOutsideTheImageThatTheRadiusDoesNotReachCopiesIt) {
  const PixWorld source = Noise(72, 48);
  Args a;
  a.centreY = -0.5f;  // 24 rows above, the radius 18
  for (RenderQuality q : {kQualityDraft, kQualityFull}) {
    for (int32_t workers : {0, 2}) {
      Call c;
      c.quality = q;
      c.workers = workers;
      EXPECT_TRUE(SameRows(Render(source, a, c), source)) << q << " " << workers;
    }
  }
  a.centreY = 0.5f;
  a.centreX = 1.3f;  // 21.6 columns right of the edge, the radius 18
  EXPECT_TRUE(SameRows(Render(source, a, Call()), source));
}

// Takes the touched rows and the span left..right of each from ByHand's support, then requires
// exact source pixels everywhere else. The span is half open: right is the first column past it.
TEST(Bulge, RowsOutsideTheBulgeAndColumnsOutsideTheSpanAreTheSource) {
  const PixWorld source = Noise(80, 60);
  for (RenderQuality q : {kQualityDraft, kQualityFull}) {
    Call c;
    c.quality = q;
    const PixWorld out = Render(source, Args(), c);
    ByHand hand(source, 0.04f, 0.0195f, q == kQualityFull ? 1 : 0);
    const FixedBulgeSupport& s = *hand.support;
    int32_t used = 0, changed = 0;
    for (int32_t r = 0; r < 60; ++r) {
      const Pix32* o = out.RowAddress(r);
      const Pix32* in = source.RowAddress(r);
      if (!s.rowUsed[r]) {
        EXPECT_TRUE(SamePixels(o, in, 0, 80)) << r;
        continue;
      }
      ++used;
      // Strict bounds keep both comparisons below from running over empty ranges, which would pass
      // without checking a pixel.
      EXPECT_GT(s.left[r], 0);
      EXPECT_LT(s.right[r], 80);
      EXPECT_TRUE(SamePixels(o, in, 0, s.left[r])) << r;
      EXPECT_TRUE(SamePixels(o, in, s.right[r], 80)) << r;
      if (!SamePixels(o, in, s.left[r], s.right[r])) ++changed;
    }
    // The radius is 20: rows 11..49 meet it, 10..49 in draft (the centre
    // half a row up).
    EXPECT_EQ(used, q == kQualityFull ? 39 : 40);
    // Looser than the count of used rows, because a short span near the top or bottom of the bulge
    // need not alter a pixel.
    EXPECT_GT(changed, 30);
  }
}

// Splitting the rows among workers must not change a byte, whatever the shape, pinning, quality or
// field setting.
TEST(Bulge, ThePoolGivesTheBytesOfTheCallingThread) {
  const PixWorld source = Noise(96, 70);
  struct Shape {
    float aspect, angle, rim;
    PinMode pin;
  } shapes[] = {{1.0f, 0.0f, 0.0f, kPinNone},
                {3.0f, 30.0f, 20.0f, kPinNone},
                {1.0f, 0.0f, 30.0f, kPinAllEdges},
                {0.4f, -70.0f, 0.0f, kPinLeft}};
  for (const Shape& sh : shapes) {
    for (RenderQuality q : {kQualityDraft, kQualityFull}) {
      for (bool fields : {false, true}) {
        Args a;
        a.aspect = sh.aspect;
        a.angle = sh.angle;
        a.rim = sh.rim;
        a.pin = sh.pin;
        // The radius is 0.4 x 96 = 38.4 about row 0.55 x 70 = 38.5, so the round shapes run past
        // the bottom edge at row 70 and the clipped case is covered too.
        a.radius = 0.4f;
        a.centreX = 0.45f;
        a.centreY = 0.55f;
        // Made afresh for each combination, so the reference render has 0 workers even after the
        // loop below has set 4.
        Call c;
        c.quality = q;
        c.fields = fields;
        const PixWorld alone = Render(source, a, c);
        EXPECT_FALSE(SameRows(alone, source));
        // No marker colour may remain, so rows outside the bulge must have been copied rather than
        // skipped.
        EXPECT_EQ(CountPixels(alone, kUntouched), 0);
        for (int32_t workers : {1, 4}) {
          c.workers = workers;
          EXPECT_TRUE(SameRows(Render(source, a, c), alone))
              << sh.aspect << " " << q << " " << fields << " " << workers;
        }
      }
    }
  }
}

TEST(Bulge, ADraftReadsTheNearestPixelOfEachUpperCorner) {
  // A strong bulge in draft: every pixel of a used row's span is the
  // nearest source pixel of its upper-left corner, or transparent outside.
  const PixWorld source = Noise(64, 40);
  Args a;
  a.strength = 0.2f;
  a.radius = 0.5f;
  Call c;
  c.quality = kQualityDraft;
  const PixWorld out = Render(source, a, c);
  // Only its sampler is used here, along with the global tables its constructor fills; its support
  // has a radius of 16 instead of 32.
  ByHand hand(source, 0.2f, 0.0195f, 0);
  // The radius differs from ByHand's: make the support as FixedBulge does.
  const float W = 64.0f;
  // sqrt(1.6) x 64 = 80.95, and the spread becomes 25.28 + 80.95 = 106.23.
  const float strength = std::sqrt(8.0f * 0.2f) * W;
  const float spread = std::sqrt(8.0f * 0.0195f) * W + strength;
  FixedBulgeSupport s(Vector2(20.0f, 32.0f), strength, 0.5f * W, spread, 0.0f, 1.0f, 1.0f, 0.0f,
                      40, 64, 0, kPinNone, hand.sampler, 0, nullptr, nullptr, 0, 0.5f);
  ASSERT_EQ(s.valid, 1);
  // In draft the centre is half a pixel up and left.
  EXPECT_EQ(s.centre.v, 19 * 256 + 128);
  EXPECT_EQ(s.centre.h, 31 * 256 + 128);
  // A row of 64 pixels has 65 corner positions.
  std::vector<Fixed24Point> corners(65);
  int32_t checked = 0;
  for (int32_t r = 0; r < 40; ++r) {
    if (!s.rowUsed[r]) continue;
    s.BulgeLineSource(r, corners.data());
    for (int32_t j = s.left[r]; j < s.right[r]; ++j) {
      const Fixed24Point p = corners[j];
      Pix32 expected = Pix32::Transparent;
      // Adding half a pixel before the shift rounds to the nearest, halves upward: 19.5 is 4992,
      // and (4992 + 128) >> 8 = 20.
      const int32_t v = (p.v + 128) >> 8, h = (p.h + 128) >> 8;
      // The low side is tested before rounding and the high side after it. A coordinate of -100
      // would round to 0 yet counts as outside, and 39.5 rounds to 40, past the last row.
      if (p.v >= 0 && p.h >= 0 && v < 40 && h < 64) expected = source.RowAddress(v)[h];
      ASSERT_EQ(out.RowAddress(r)[j], expected) << r << " " << j;
      ++checked;
    }
  }
  // Guards against the loop passing because hardly any row was used; the image has 2560 pixels.
  EXPECT_GT(checked, 1000);
}

TEST(Bulge, TheFilterQualityIsNotReadAndAnAspectBelowATenthIsATenth) {
  const PixWorld source = Noise(50, 36);
  for (RenderQuality q : {kQualityDraft, kQualityFull}) {
    Call c;
    c.quality = q;
    Args a;
    a.aspect = 0.1f;
    a.angle = 40.0f;
    const PixWorld tenth = Render(source, a, c);
    a.aspect = 0.05f;
    EXPECT_TRUE(SameRows(Render(source, a, c), tenth));
    a.aspect = -3.0f;
    EXPECT_TRUE(SameRows(Render(source, a, c), tenth));
    // NaN compares false with everything, so a limit written only as "less than a tenth" would let
    // it through; the result must still be that of a tenth.
    a.aspect = NAN;
    EXPECT_TRUE(SameRows(Render(source, a, c), tenth));
    Args b;
    const PixWorld area = Render(source, b, c);
    // The render quality alone decides the sampling, so changing this argument must leave every
    // byte as it was, in draft as well as at full quality.
    b.filterQuality = kFilterNearest;
    EXPECT_TRUE(SameRows(Render(source, b, c), area));
    b.filterQuality = kFilterBilinear;
    EXPECT_TRUE(SameRows(Render(source, b, c), area));
  }
}

// The default fraction of 0.25 on a width of 60 is 15 pixels, so both forms must give the same
// bytes.
TEST(Bulge, TheRadiusCanBeGivenInPixels) {
  const PixWorld source = Noise(60, 40);
  Args a;
  const PixWorld fraction = Render(source, a, Call());
  a.inPixels = true;
  a.radius = 15.0f;
  EXPECT_TRUE(SameRows(Render(source, a, Call()), fraction));
}

TEST(Bulge, AChooserOrProcessMapThatKeepsNothingLeavesTheSource) {
  const int16_t W = 40, H = 30;
  const PixWorld source = Noise(W, H);
  PixelChooser none(0, Settings(99, 0, 0), source);
  PixelChooser* list[1] = {&none};
  ProcessMap map(H, W, false, true);
  ASSERT_TRUE(map.valid);
  // A process map value of 4096 holds a pixel entirely at the source, and 2048 halfway, as the
  // second part of the test uses.
  for (int32_t i = 0; i < W * H; ++i) map.buffer[i] = 4096;
  for (RenderQuality q : {kQualityDraft, kQualityFull}) {
    Call c;
    c.quality = q;
    c.choosers = list;
    c.chooserCount = 1;
    EXPECT_TRUE(SameRows(Render(source, Args(), c), source)) << q;
    // A separate Call, so the map is tried without the chooser, which would leave the source
    // unchanged by itself.
    Call m;
    m.quality = q;
    m.processMap = &map;
    EXPECT_TRUE(SameRows(Render(source, Args(), m), source)) << q;
  }
  // Half the process map's weight keeps part of the bulge.
  for (int32_t i = 0; i < W * H; ++i) map.buffer[i] = 2048;
  Call m;
  m.processMap = &map;
  const PixWorld half = Render(source, Args(), m);
  EXPECT_FALSE(SameRows(half, source));
  // Together with the check above, this shows that the half-weight image is neither the source nor
  // the full bulge.
  EXPECT_FALSE(SameRows(half, Render(source, Args(), Call())));
  m.workers = 2;
  EXPECT_TRUE(SameRows(Render(source, Args(), m), half));
}

TEST(Bulge, ADestinationOfAnotherSizeIsNotDrawn) {
  const PixWorld source = Noise(30, 20);
  // One column too few here and one row too many below: either mismatch must leave the whole
  // destination alone, with no partial drawing.
  EXPECT_TRUE(AllUntouched(Render(source, Args(), Call(), nullptr, ShortRect{0, 0, 20, 29})));
  EXPECT_TRUE(AllUntouched(Render(source, Args(), Call(), nullptr, ShortRect{0, 0, 21, 30})));
}

TEST(Bulge, ItsJobsTellTheHostNothingDone) {
  // The bulge's jobs poll with (0, 0), before rows 0 and 64 of 100.
  const PixWorld source = Noise(30, 100);
  Args a;
  // 2 x 30 = 60 pixels about row 50 reaches from -10 to 110, so every row is work for the bulge.
  a.radius = 2.0f;
  ProgressRecordingHost host;
  Render(source, a, Call(), &host);
  // Two equal entries, each a poll of (0, 0): the 100 rows make one band of 64 and one of 36.
  const std::vector<ProgressRecordingHost::Poll> expected(2, {0, 0});
  EXPECT_EQ(host.GetPolls(), expected);
}

TEST(Bulge, AStopLeavesTheRestOfTheBand) {
  const int16_t W = 30, H = 100;
  const PixWorld source = Noise(W, H);
  Args a;
  a.radius = 2.0f;  // every row
  Call c;
  // Stops at the very first poll, which comes before any row is drawn, so nothing may be written
  // and no second poll may follow.
  c.stopAfter = 0;
  TestHost host;
  EXPECT_TRUE(AllUntouched(Render(source, a, c, &host)));
  EXPECT_EQ(host.GetProgressPolls(), 1);
  // One poll is allowed through, so rows 0 to 63 are finished as in an unstopped render and the
  // last 36 keep the marker colour.
  c.stopAfter = 1;
  const PixWorld all = Render(source, a, Call());
  const PixWorld part = Render(source, a, c);
  for (int32_t r = 0; r < H; ++r)
    for (int32_t x = 0; x < W; ++x)
      ASSERT_EQ(part.RowAddress(r)[x], r < 64 ? all.RowAddress(r)[x] : kUntouched) << r;
}

TEST(Bulge, RefusedMemoryDrawsAllOrNothing) {
  const int16_t W = 26, H = 19;
  const PixWorld source = Noise(W, H);
  // Also with a chooser, whose weight map and work rows can be refused too.
  PixelChooser none(0, Settings(99, 0, 0), source);
  PixelChooser* list[1] = {&none};
  for (int32_t choosers : {0, 1}) {
    for (float aspect : {1.0f, 2.0f}) {
      for (RenderQuality q : {kQualityDraft, kQualityFull}) {
        for (int32_t workers : {0, 2}) {
          SCOPED_TRACE(testing::Message() << choosers << " choosers, aspect " << aspect << ", quality " << int(q)
                                          << ", " << workers << " workers");
          Args a;
          a.aspect = aspect;
          Call c;
          c.quality = q;
          c.workers = workers;
          c.choosers = choosers > 0 ? list : nullptr;
          c.chooserCount = choosers;
          // Rendered with all memory granted. With the chooser, which keeps nothing, this image is
          // the source itself.
          const PixWorld reference = Render(source, a, c);
          const RefusalTally tally = SweepRefusals(reference, workers, [&](TestHost& host, const PixWorld& out) {
            // Called directly instead of through Render, because the sweep supplies its own host
            // and destination for each run.
            FixedBulge(&host, source, out, a.strength, a.spread, a.radius, a.angle, a.aspect, a.rim, a.pin,
                       a.centreX, a.centreY, a.filterQuality, 0, q, nullptr, a.pinAmount, c.choosers,
                       c.chooserCount, false);
          });
          EXPECT_GT(tally.runs, 8);
          EXPECT_GT(tally.nothing, 6);
          // A failed render must not be silent: the alerts add up to exactly the number of runs
          // that drew nothing.
          EXPECT_EQ(tally.alerts, tally.nothing);
        }
      }
    }
  }
}

// No expected picture exists for such arguments, so the test asks only that each render finishes
// and that two workers give the bytes of the calling thread.
TEST(Bulge, HostileArgumentsRenderTheSameOnThePoolAndAlone) {
  const int16_t W = 24, H = 18;
  const PixWorld source = Noise(W, H);
  // Besides NaN and the infinities, 4e9 exceeds 32 bits as it stands, and -3e7 does so once scaled
  // to 256ths of a pixel.
  const float wild[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 4e9f, -3e7f, 0.0f, 1e-30f, -2.0f};
  // The fixed seed makes case n the same on each run of a build. All arguments share one sequence,
  // so adding or moving a draw changes every later case.
  uint32_t seed = 2024;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after very few steps, so they are dropped before the
    // remainders below are taken.
    return seed >> 8;
  };
  for (int32_t n = 0; n < 200; ++n) {
    Args a;
    // The conversion to signed comes before the subtraction; unsigned, 0 - 250 would wrap to about
    // 4.29 billion. The range is -0.25 to 0.249.
    a.strength = float(int32_t(next() % 500) - 250) / 1000.0f;
    a.spread = float(int32_t(next() % 500) - 250) / 1000.0f;
    a.radius = float(next() % 2000) / 1000.0f;
    a.angle = float(int32_t(next() % 720) - 360);
    a.aspect = float(next() % 110) / 10.0f;
    a.rim = float(next() % 100);
    a.centreX = float(int32_t(next() % 400) - 200) / 100.0f;
    a.centreY = float(int32_t(next() % 400) - 200) / 100.0f;
    a.pin = PinMode(next() % 12);
    a.pinAmount = float(next() % 100) / 100.0f;
    float* slots[] = {&a.strength, &a.spread,  &a.radius,  &a.angle,  &a.aspect,
                      &a.rim,      &a.centreX, &a.centreY, &a.pinAmount};
    // Both draws may hit the same slot, so one or two of the nine arguments are replaced.
    for (int32_t k = 0; k < 2; ++k) *slots[next() % 9] = wild[next() % 10];
    Call c;
    c.quality = next() % 2 == 0 ? kQualityFull : kQualityDraft;
    c.fields = next() % 3 == 0;
    const PixWorld alone = Render(source, a, c);
    c.workers = 2;
    ASSERT_TRUE(SameRows(Render(source, a, c), alone)) << n;
  }
}
