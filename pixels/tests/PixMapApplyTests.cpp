// The whole-image driver of the apply modes and the unsharp mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "ApplySupport.h"
#include "BankQueue.h"
#include "ChooserSupport.h"
#include "GuardedMemory.h"
#include "PixelApplyModes.h"
#include "PixelChooser.h"
#include "UMemoryFaults.h"

using namespace applytest;

namespace {

const int16_t kW = 9;
const int16_t kH = 5;

// Reads through RowAddress, so the result runs from row 0 down whichever way the rows lie in
// memory. Pixel (x, y) is at y * width + x, and images of different row order can be compared
// directly.
std::vector<Pix32> Pixels(const PixWorld& w) {
  std::vector<Pix32> v;
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) v.push_back(w.RowAddress(y)[x]);
  return v;
}
void Fill(const PixWorld& w, uint32_t seed) {
  Seeded rnd(seed);
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) w.RowAddress(y)[x] = rnd.Pixel();
}
// A blurred-looking layer: the source with small offsets, so that the
// threshold decides pixel by pixel.
void Near(const PixWorld& layer, const PixWorld& source, uint32_t seed) {
  Seeded rnd(seed);
  for (int32_t y = 0; y < source.Height(); ++y)
    for (int32_t x = 0; x < source.Width(); ++x) {
      Pix32 p = source.RowAddress(y)[x];
      // Steps through the four bytes of the pixel from blue on, alpha included. The sum is clamped
      // before the cast, which would otherwise wrap 260 to 4.
      uint8_t* c = &p.blue;
      for (int32_t k = 0; k < 4; ++k) c[k] = uint8_t(std::min(255, std::max(0, c[k] + rnd.Below(61) - 30)));
      layer.RowAddress(y)[x] = p;
    }
}

// Source and destination of the test size, with the destination's pixels
// kept as they were.
struct Images {
  // The destination doubles as the blurred layer of the unsharp mask. Both the apply modes and the
  // mask overwrite it, so the expected values have to come from the copies s and d, taken before
  // the run.
  PixWorld source{Box(kW, kH)};
  PixWorld destination{Box(kW, kH)};
  std::vector<Pix32> s, d;
  explicit Images(uint32_t seed, bool blurred = false) {
    Fill(source, seed);
    if (blurred) {
      Near(destination, source, seed + 1);
    } else {
      Fill(destination, seed + 1);
    }
    s = Pixels(source);
    d = Pixels(destination);
  }
};

// The unsharp mask of one byte: sharpened by strength k, then held within
// t of the sharpened value.
int32_t Sharpened(int32_t b, int32_t l, int32_t k) {
  // Works in 1/256 steps and clamps before dividing; 65280 is 255 x 256. With k = 256, b = 100 and
  // l = 80: 512 x 100 - 256 x 80 = 30720, which is 120, the base plus its distance from the layer.
  const int32_t v = (k + 256) * b - k * l;
  return v <= 0 ? 0 : (v >= 65280 ? 255 : v / 256);
}
// Clamps base to layer - t .. layer + t. With layer 120 and base 100, t = 5 gives 115 and t = 30
// leaves 100. A negative t counts as 0, which returns the layer; without that the two limits would
// cross.
int32_t Held(int32_t layer, int32_t base, int32_t t) {
  if (t < 0) t = 0;
  return base < layer - t ? layer - t : (base > layer + t ? layer + t : base);
}
// Here b is the source and l the blurred layer. The sharpened byte takes the layer's place in
// Held, so a source byte within t of its sharpened value stays unchanged and a larger difference
// is reduced to t. Alpha is treated like the colours.
Pix32 Unsharp(const Pix32& b, const Pix32& l, int32_t k, int32_t t) {
  Pix32 out;
  const uint8_t* bb = &b.blue;
  const uint8_t* ll = &l.blue;
  uint8_t* o = &out.blue;
  for (int32_t c = 0; c < 4; ++c) o[c] = uint8_t(Held(Sharpened(bb[c], ll[c], k), bb[c], t));
  return out;
}
// Turns the unselected part of a weight, 0..256, into an addition to the threshold: 0 stays 0, 128
// gives 32 and 256 gives 256. The last exceeds the largest byte difference, so such a pixel keeps
// its source value.
int32_t Cube(int32_t u) { return int32_t((int64_t(u) * u * u) >> 16); }

// A chooser over an image of red values: red 10 weighs 0, 55 weighs 128,
// 75 weighs 256 (red 50..100, softness 10).
struct RedChooser {
  PixWorld image;
  PixelChooser* chooser;
  RedChooser(int16_t w, int16_t h, uint32_t pattern) : image(Box(w, h)) {
    const int reds[3] = {10, 55, 75};
    // The pattern picks one of the three reds by position, modulo 3. Pattern 1 starts with 55 at
    // (0, 0) and pattern 2 with 75, so the two differ there; pattern 4 repeats the image of
    // pattern 1.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        image.RowAddress(y)[x] = Opaque(reds[(x * pattern + y + pattern) % 3], 0, 0);
    chooser = new PixelChooser(0, Settings(2, 50, 100, 10), image);
  }
  // The chooser goes first; the image it was built from is a member and is destroyed only after
  // this body.
  ~RedChooser() { delete chooser; }
  // Derived from the image and not from the chooser's map, so that the expected values do not
  // depend on the map under test.
  int32_t Weight(int32_t x, int32_t y) const {
    const int32_t red = image.RowAddress(y)[x].red;
    return red == 10 ? 0 : (red == 55 ? 128 : 256);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Apply

TEST(PixMapApply, EffectAmountZeroCopiesTheSource) {
  // The effect amount runs from the source at 0 to the result of the mode at 256, so 0 replaces
  // the destination by the source whatever the mode.
  Images im(1);
  PixMapApply apply(im.source, im.destination, kApplyMultiply, 100, 0);
  EXPECT_TRUE(apply.Apply());
  EXPECT_EQ(Pixels(im.destination), im.s);
}

TEST(PixMapApply, ModeZeroAtFullEffectChangesNothing) {
  Images im(2);
  PixMapApply none(im.source, im.destination, kApplyNone, 100, 256);
  EXPECT_TRUE(none.Apply());
  EXPECT_EQ(Pixels(im.destination), im.d);
  // A mode amount of 0 turns the mode into 0.
  PixMapApply zero(im.source, im.destination, kApplyScreen, 0, 256);
  EXPECT_TRUE(zero.Apply());
  EXPECT_EQ(zero.applyMode, kApplyNone);
  EXPECT_EQ(Pixels(im.destination), im.d);
}

TEST(PixMapApply, ModeAmountMovesTheDestinationTowardTheMode) {
  // Mode 1, mode amount 128, effect 256: each colour channel halfway (shift
  // 8) from max(source, destination) back to the destination; alpha stays.
  Images im(3);
  PixMapApply apply(im.source, im.destination, kApplyLighten, 128, 256);
  EXPECT_TRUE(apply.Apply());
  const std::vector<Pix32> out = Pixels(im.destination);
  for (size_t i = 0; i < out.size(); ++i) {
    const Pix32 &s = im.s[i], &d = im.d[i];
    // For source 200 and destination 100 this is 200 + ((-100 x 128) >> 8) = 150. The shift rounds
    // a negative product down: 101 over 100 gives 101 - 1 = 100, where a division would leave 101.
    auto half = [](int32_t sv, int32_t dv) {
      const int32_t m = std::max(sv, dv);
      return uint8_t(m + (((dv - m) * 128) >> 8));
    };
    EXPECT_EQ(out[i], Pix32(d.alpha, half(s.red, d.red), half(s.green, d.green),
                            half(s.blue, d.blue)))
        << i;
  }
}

TEST(PixMapApply, BothAmountsAndEveryMode) {
  for (int32_t m = 0; m <= 30; ++m) {
    for (const auto& amounts : {std::pair<int, int>{100, 256}, {200, 77}, {256, 200}, {256, 256}}) {
      // Made anew for each pair of amounts, since Apply leaves its result in the destination.
      Images im(10 + m);
      PixMapApply apply(im.source, im.destination, Mode(m), amounts.first, amounts.second);
      EXPECT_TRUE(apply.Apply());
      const std::vector<Pix32> out = Pixels(im.destination);
      for (size_t i = 0; i < out.size(); ++i) {
        const Pix32 &s = im.s[i], &d = im.d[i];
        Pix32 want;
        // Mode 25 takes its threshold from 256, one more than the unsharp mask, which counts from
        // 255: mode amount 100 gives 156 here and 155 there.
        if (m == 25) {
          // The sharpening step at the effect amount, then the threshold
          // 256 - mode amount.
          want = Unsharp(s, d, 3 * amounts.second, 256 - amounts.first);
        } else if (m != 0 && amounts.first < 256) {
          // Two steps whose order matters for rounding: the result of the mode goes back toward
          // the destination by 256 - mode amount, then the source is mixed toward that by the
          // effect amount. For 200 and 77 these are 56 and 77 parts of 256. Alpha is put back in
          // between, so the first step cannot change it.
          Pix32 r = Mixed(PlainPixel(m, s, d), d, 256 - amounts.first);
          r.alpha = d.alpha;
          want = Mixed(s, r, amounts.second);
        } else {
          // The fixed-mix form at the effect amount.
          const bool computes = WeightedComputes(m) || m == 26;
          // A mode that computes nothing in this form leaves the destination as its result, so the
          // output is a plain mix of source and destination.
          want = Mixed(s, computes ? PlainPixel(m, s, d) : d, amounts.second);
        }
        ASSERT_EQ(out[i], want) << "mode " << m << " amounts " << amounts.first << " "
                                << amounts.second << " pixel " << i;
      }
    }
  }
}

TEST(PixMapApply, EachImageInItsOwnRowOrder) {
  Images im(40);
  // The same pixels in top-down memory.
  std::vector<Pix32> top(size_t(kW) * kH);
  // Wraps the memory of the vector with a positive row step, which makes row 0 the first in
  // memory. The vector has to outlive the wrapper.
  const PixWorld wrapped(kW, kH, int16_t(kW * 4), top.data());
  ASSERT_FALSE(wrapped.IsBottomUp());
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) wrapped.RowAddress(y)[x] = im.d[size_t(y) * kW + x];
  PixMapApply a(im.source, im.destination, kApplyOverlay, 180, 200);
  PixMapApply b(im.source, wrapped, kApplyOverlay, 180, 200);
  EXPECT_TRUE(a.Apply());
  EXPECT_TRUE(b.Apply());
  EXPECT_EQ(Pixels(wrapped), Pixels(im.destination));
  // The comparison above would also hold if both runs had done nothing; this rules that out.
  EXPECT_NE(Pixels(wrapped), im.d);
}

TEST(PixMapApply, NoWorkRowLeavesTheDestination) {
  Images im(50);
  // A mode amount and an effect amount that are both between 0 and 256 need the work row.
  PixMapApply apply(im.source, im.destination, kApplyDarken, 100, 200);
  {
    StMemoryFaults faults(0, 1);
    EXPECT_FALSE(apply.Apply());
  }
  // The failure has to show before the first row is written, as a partly combined destination
  // would differ from the copy.
  EXPECT_EQ(Pixels(im.destination), im.d);
  // The paths without a work row do not fail.
  PixMapApply full(im.source, im.destination, kApplyDarken, 256, 200);
  // At mode amount 256 the result is mixed in one step, so the run succeeds with the faults still
  // in force.
  StMemoryFaults faults(0, 100);
  EXPECT_TRUE(full.Apply());
}

TEST(PixMapApply, OnlyTheRowsBothImagesHave) {
  // A destination smaller than the source, its last row flush against an
  // inaccessible page: only the shared part is combined.
  Images im(60);
  const int16_t w = 4, h = 3;
  // Exactly 4 x 3 x 4 = 48 bytes, while the source has 9 x 5 pixels. A pass that took its size
  // from the source would run past the block and fault on the page, which is the real check of
  // this test.
  GuardedBlock block(size_t(w) * h * 4);
  const PixWorld small(w, h, int16_t(w * 4), block.Data());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) small.RowAddress(y)[x] = Pix32(9, 9, 9, 9);
  PixMapApply apply(im.source, small, kApplyMultiply, 100, 200);
  EXPECT_TRUE(apply.Apply());
  PixMapApply sharpen(im.source, small, kApplySharpen, 200, 256);
  EXPECT_TRUE(sharpen.Apply());
  PixMapApply unsharp(im.source, small, 200, 256, kChoosersLimitBoth, nullptr, 0);
  EXPECT_TRUE(unsharp.ApplyUnSharpMask());
  MixPixMapsThreshold(im.source, small, 10);
  EXPECT_NE(small.RowAddress(0)[0], Pix32(9, 9, 9, 9));
}

TEST(PixMapApply, MixPixMapsThreshold) {
  Images im(70, true);
  std::vector<Pix32> top(size_t(kW) * kH);
  const PixWorld wrapped(kW, kH, int16_t(kW * 4), top.data());
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) wrapped.RowAddress(y)[x] = im.d[size_t(y) * kW + x];
  // The source is held within 12 of the layer and written over it: layer 100 with source 130 gives
  // 112, with source 95 it gives 95.
  MixPixMapsThreshold(im.source, wrapped, 12);
  const std::vector<Pix32> out = Pixels(wrapped);
  // Counts the bytes where the limit cuts in. Without such bytes a plain copy of the source would
  // pass too.
  int32_t moved = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* b = &im.s[i].blue;
    const uint8_t* l = &im.d[i].blue;
    for (int32_t c = 0; c < 4; ++c) {
      EXPECT_EQ((&out[i].blue)[c], Held(l[c], b[c], 12));
      if (std::abs(l[c] - b[c]) > 12) ++moved;
    }
  }
  EXPECT_GT(moved, 10);
}

// ---------------------------------------------------------------------------
// ApplyUnSharpMask

TEST(PixMapApply, UnsharpMaskAmounts) {
  // Both pairs must give back the source, for different reasons. Mode amount 0 makes the threshold
  // 255, which no byte difference exceeds; effect amount 0 makes the strength 0, so the sharpened
  // value is the source itself.
  for (const auto& amounts : {std::pair<int, int>{0, 256}, {200, 0}}) {
    Images im(80, true);
    PixMapApply apply(im.source, im.destination, amounts.first, amounts.second,
                      kChoosersLimitBoth, nullptr, 0);
    EXPECT_TRUE(apply.ApplyUnSharpMask());
    EXPECT_EQ(Pixels(im.destination), im.s);
  }
  // Mode amount 255: threshold 0, the full sharpening stays; 256 gives a
  // threshold of -1, taken as 0; 100: threshold 155.
  for (const auto& amounts : {std::pair<int, int>{255, 256}, {256, 256}, {100, 256}, {230, 90}}) {
    // The strength is three times the effect amount, so 256 adds three times the difference
    // between source and layer. The pair 230 and 90 gives k = 270 and t = 25. The option passed
    // below has no influence with an empty list.
    Images im(81, true);
    PixMapApply apply(im.source, im.destination, amounts.first, amounts.second,
                      kChoosersLimitAmount, nullptr, 0);
    EXPECT_EQ(apply.applyMode, kApplySharpen);
    EXPECT_EQ(apply.activeChoosers, 0);
    // -1 stands for no active chooser; otherwise this is a position in the list.
    EXPECT_EQ(apply.lastActiveChooser, -1);
    EXPECT_TRUE(apply.ApplyUnSharpMask());
    const std::vector<Pix32> out = Pixels(im.destination);
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], Unsharp(im.s[i], im.d[i], 3 * amounts.second, 255 - amounts.first))
          << amounts.first << " pixel " << i;
  }
}

TEST(PixMapApply, ConstructionCountsActiveChoosersAndBuildsTheirMaps) {
  Images im(90);
  RedChooser a(kW, kH, 1), b(kW, kH, 2);
  // A mode 0 chooser is not active: it counts in chooserCount but gets no map. Placed between the
  // two others, it makes the last active position, 2, differ from what a list of only active
  // choosers would give.
  PixelChooser all(0, Settings(0, 0, 0), a.image);
  PixelChooser* list[3] = {a.chooser, &all, b.chooser};
  const struct {
    UnSharpPixelChooserOption option;
    bool amount, threshold;
  } options[] = {{kChoosersLimitAmount, true, false},
                 {kChoosersLimitThreshold, false, true},
                 {kChoosersLimitBoth, true, true},
                 {static_cast<UnSharpPixelChooserOption>(7), false, false}};
  // The value 7 is none of the three options and must switch on neither limit.
  for (const auto& o : options) {
    PixMapApply apply(im.source, im.destination, 200, 256, o.option, list, 3);
    EXPECT_EQ(apply.applyMode, kApplySharpen);
    EXPECT_EQ(apply.chooserCount, 3);
    EXPECT_EQ(apply.activeChoosers, 2);
    EXPECT_EQ(apply.lastActiveChooser, 2);
    EXPECT_EQ(apply.choosersLimitAmount, o.amount);
    EXPECT_EQ(apply.choosersLimitThreshold, o.threshold);
    EXPECT_EQ(apply.width, kW);
  }
  // The maps belong to the choosers and are still there after the PixMapApply objects that had
  // them built are gone.
  EXPECT_TRUE(a.chooser->useMap);
  EXPECT_TRUE(b.chooser->useMap);
  EXPECT_EQ(all.map, nullptr);
  // The weights the tests below rely on.
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(a.chooser->map->Row(y)[x], a.Weight(x, y));
}

TEST(PixMapApply, AMapThatCannotBeHadLeavesThroughTheException) {
  Images im(91);
  RedChooser a(kW, kH, 1);
  PixelChooser* list[1] = {a.chooser};
  {
    StMemoryFaults faults(0, 1);
    EXPECT_THROW(PixMapApply(im.source, im.destination, 200, 256, kChoosersLimitBoth, list, 1),
                 std::bad_alloc);
  }
  // The failed construction leaves the chooser without a map, so the next one can build it from
  // the start.
  EXPECT_EQ(a.chooser->map, nullptr);
  PixMapApply again(im.source, im.destination, 200, 256, kChoosersLimitBoth, list, 1);
  EXPECT_NE(a.chooser->map, nullptr);
}

TEST(PixMapApply, OneChooserLimitsAmountThresholdOrBoth) {
  const int32_t modeAmount = 220, effect = 200;  // t = 35, k = 600
  for (UnSharpPixelChooserOption o : {kChoosersLimitAmount, kChoosersLimitThreshold, kChoosersLimitBoth}) {
    Images im(100, true);
    RedChooser a(kW, kH, 1);
    PixelChooser* list[1] = {a.chooser};
    PixMapApply apply(im.source, im.destination, modeAmount, effect, o, list, 1);
    EXPECT_TRUE(apply.ApplyUnSharpMask());
    const std::vector<Pix32> out = Pixels(im.destination);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const size_t i = size_t(y) * kW + x;
        // With both limits, weight 256 gives k = 600 and t = 35; weight 128 gives k = 300 and t =
        // 35 + 32 = 67; weight 0 gives k = 0 and t = 291, which leaves the source pixel.
        const int32_t w = a.Weight(x, y);
        const bool amount = o != kChoosersLimitThreshold, threshold = o != kChoosersLimitAmount;
        const int32_t k = amount ? (3 * effect * w) >> 8 : 3 * effect;
        const int32_t t = 255 - modeAmount + (threshold ? Cube(256 - w) : 0);
        ASSERT_EQ(out[i], Unsharp(im.s[i], im.d[i], k, t)) << "option " << int(o) << " pixel " << i;
      }
  }
}

TEST(PixMapApply, TwoChoosersMultiplyTheirWeights) {
  const int32_t modeAmount = 240, effect = 256;
  Images im(110, true);
  RedChooser a(kW, kH, 1), b(kW, kH, 2), c(kW, kH, 4);
  // The third chooser has the same weights as the first. If it did count, its weight would enter
  // the product a second time and show wherever it is 128.
  PixelChooser* list[3] = {a.chooser, b.chooser, c.chooser};  // the third plays no part
  PixMapApply apply(im.source, im.destination, modeAmount, effect, kChoosersLimitBoth, list, 3);
  EXPECT_TRUE(apply.ApplyUnSharpMask());
  const std::vector<Pix32> out = Pixels(im.destination);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const size_t i = size_t(y) * kW + x;
      const int32_t w1 = a.Weight(x, y), w2 = b.Weight(x, y);
      // The strength takes the product of the weights, the threshold the product of what they
      // lack. Two weights of 128 give k = 768 / 4 = 192 and t = 15 + Cube(64) = 19. One full
      // weight is enough to keep the threshold at 15.
      const int32_t k = (3 * effect * w1 * w2) >> 16;
      const int32_t t = 255 - modeAmount + Cube(((256 - w1) * (256 - w2)) >> 8);
      ASSERT_EQ(out[i], Unsharp(im.s[i], im.d[i], k, t)) << "pixel " << i;
    }
}

TEST(PixMapApply, ChoosersWithoutAMapLimitNothing) {
  // Mode 99 and mode 0 choosers have no map: wherever they stand in the
  // list, the unsharp mask is what the mapped choosers alone give.
  const int32_t modeAmount = 210, effect = 180;
  Images im(120, true);
  // Each run gets its own copy of the layer, because the mask overwrites it and the results are
  // compared with each other.
  auto run = [&](std::vector<PixelChooser*> list) {
    PixWorld d(Box(kW, kH));
    im.destination.CopyTo(d);
    PixMapApply apply(im.source, d, modeAmount, effect, kChoosersLimitBoth, list.data(),
                      int32_t(list.size()));
    EXPECT_TRUE(apply.ApplyUnSharpMask());
    return Pixels(d);
  };
  RedChooser a(kW, kH, 1), b(kW, kH, 2);
  PixelChooser none(0, Settings(99, 0, 0), a.image);
  PixelChooser all(0, Settings(0, 0, 0), a.image);
  // Makes sure that the mode 99 chooser is not passed over just for selecting everything, as the
  // mode 0 chooser may be.
  ASSERT_FALSE(none.allSelected);
  const std::vector<Pix32> plain = run({});
  EXPECT_NE(plain, im.d);
  EXPECT_EQ(run({&none}), plain);
  EXPECT_EQ(run({&all, &none}), plain);
  const std::vector<Pix32> one = run({a.chooser});
  // Shows that the mapped chooser does limit something; otherwise the equalities below would prove
  // nothing.
  EXPECT_NE(one, plain);
  EXPECT_EQ(run({&none, a.chooser}), one);
  EXPECT_EQ(run({a.chooser, &none}), one);
  EXPECT_EQ(run({&all, a.chooser}), one);
  const std::vector<Pix32> two = run({a.chooser, b.chooser});
  EXPECT_NE(two, one);
  EXPECT_EQ(run({&none, a.chooser, &all, b.chooser}), two);
}

TEST(PixMapApply, AMapSmallerThanTheImageLimitsNothing) {
  const int32_t modeAmount = 210, effect = 180;
  Images im(130, true);
  PixWorld d(Box(kW, kH));
  // Copied before the first run, which overwrites im.destination; the second run needs the same
  // layer.
  im.destination.CopyTo(d);
  // Its map is 7 x 4 against an image of 9 x 5, too small in both directions, so it is left out as
  // a whole instead of limiting the part it covers.
  RedChooser small(kW - 2, kH - 1, 1);
  PixelChooser* list[1] = {small.chooser};
  PixMapApply limited(im.source, im.destination, modeAmount, effect, kChoosersLimitBoth, list, 1);
  EXPECT_TRUE(limited.ApplyUnSharpMask());
  PixMapApply plain(im.source, d, modeAmount, effect, kChoosersLimitBoth, nullptr, 0);
  EXPECT_TRUE(plain.ApplyUnSharpMask());
  EXPECT_EQ(Pixels(im.destination), Pixels(d));
}

// Sharpening into the source gives the source the bytes ApplyUnSharpMask
// gives the destination, where the destination holds the blurred source in
// its first `blurred` columns and the source after them; inline and on a
// pool, the amounts that leave the source among them.
TEST(PixMapApply, SharpeningIntoTheSourceGivesTheUnsharpMasksBytes) {
  const int16_t w = 77, h = 300;  // several bands, rows of more than one SSE step and a tail
  BankQueue pool(4);
  const struct {
    int32_t mode, effect;
  } amounts[] = {{220, 200}, {255, 256}, {0, 256}, {200, 0}};
  for (const auto& a : amounts) {
    // The width 77 is 19 x 4 + 1, so 76 and 77 end just before and after the last pixel of the
    // row. 0 blurs no column, and 500 lies past the row and has to act like 77.
    for (const int32_t blurred : {0, 1, 4, 37, 76, 77, 500}) {
      for (BankQueue* p : {static_cast<BankQueue*>(nullptr), &pool}) {
        SCOPED_TRACE(testing::Message() << a.mode << "/" << a.effect << ", blurred " << blurred
                                        << (p != nullptr ? ", pool" : ""));
        PixWorld source(Box(w, h)), layer(Box(w, h)), expected(Box(w, h));
        Fill(source, 90);
        Near(layer, source, 91);
        // The mask from a copy: the columns past `blurred` hold the source.
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x)
            expected.RowAddress(y)[x] = x < blurred ? layer.RowAddress(y)[x] : source.RowAddress(y)[x];
        // Has to run before SharpenIntoSource, which overwrites the source that this call still
        // reads.
        PixMapApply(source, expected, a.mode, a.effect, kChoosersLimitBoth, nullptr, 0).ApplyUnSharpMask();
        PixMapApply apply(source, layer, a.mode, a.effect, kChoosersLimitBoth, nullptr, 0);
        apply.SharpenIntoSource(blurred, p);
        EXPECT_EQ(Pixels(source), Pixels(expected));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// On a pool: the rows go in bands on the workers, with the bytes of the
// passes on this thread (a frame tall enough for several bands; both images
// in the other row order than each other).

TEST(PixMapApply, EveryPassOnAPoolGivesTheBytesOfThePassHere) {
  const int16_t w = 64, h = 1100;
  PixWorld source(Box(w, h));
  Fill(source, 300);
  std::vector<Pix32> original(size_t(w) * h), layerPixels(original.size());
  Seeded rnd(301);
  // Filled once and kept as the common start of the runs; the layer itself works on layerPixels.
  for (Pix32& p : original) p = rnd.Pixel();
  // The layer top-down, the source bottom-up.
  PixWorld layer(w, int16_t(h), int16_t(w * 4), layerPixels.data());
  RedChooser a(w, h, 1), b(w, h, 2);
  PixelChooser* list[2] = {a.chooser, b.chooser};
  struct Pass {
    const char* name;
    void (*run)(const PixWorld& source, const PixWorld& layer, PixelChooser** list, BankQueue* pool);
  } passes[] = {
      {"apply none at 100", [](const PixWorld& s, const PixWorld& l, PixelChooser**, BankQueue* p) {
         EXPECT_TRUE(PixMapApply(s, l, kApplyNone, 256, 100).Apply(p));
       }},
      {"apply sharpen", [](const PixWorld& s, const PixWorld& l, PixelChooser**, BankQueue* p) {
         EXPECT_TRUE(PixMapApply(s, l, kApplySharpen, 200, 180).Apply(p));
       }},
      {"unsharp mask, no chooser", [](const PixWorld& s, const PixWorld& l, PixelChooser**, BankQueue* p) {
         EXPECT_TRUE(PixMapApply(s, l, 220, 200, kChoosersLimitBoth, nullptr, 0).ApplyUnSharpMask(p));
       }},
      {"unsharp mask, two choosers", [](const PixWorld& s, const PixWorld& l, PixelChooser** c, BankQueue* p) {
         EXPECT_TRUE(PixMapApply(s, l, 220, 200, kChoosersLimitBoth, c, 2).ApplyUnSharpMask(p));
       }},
      {"threshold mix", [](const PixWorld& s, const PixWorld& l, PixelChooser**, BankQueue* p) {
         MixPixMapsThreshold(s, l, 40, p);
       }},
  };
  for (const Pass& pass : passes) {
    std::vector<Pix32> here;
    // 0 has to come first: that run has no pool and sets the bytes the others are compared with.
    for (int32_t workers : {0, 1, 2, 4}) {
      std::unique_ptr<BankQueue> pool(workers > 0 ? new BankQueue(workers) : nullptr);
      // Restores the layer in place. The wrapper keeps the address of these pixels, so both
      // vectors must have the same size, or the assignment could move the storage.
      layerPixels = original;
      pass.run(source, layer, list, pool.get());
      if (workers == 0) {
        here = Pixels(layer);
        EXPECT_NE(here, original) << pass.name << ": the pass changed nothing";
      } else {
        ASSERT_EQ(Pixels(layer), here) << pass.name << ", " << workers << " workers";
      }
    }
  }
}
