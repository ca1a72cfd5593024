// The channel mixer: channel buffers, the channel shift, the restores, and
// the channel blur.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "BoxBlurReference.h"
#include "Captured.h"
#include "ChannelMixer.h"
#include "FilterTestSupport.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

// Checks channel extraction, per-line channel shifting and the restore steps on small images, then
// the whole-image calls ChannelShift and BlurSomePixels on taller ones. Expected pixels come from
// per-pixel formulas written out here, or from BoxBlurTwoPasses for the blurs, and the comparisons
// are exact, so a rounding difference of one fails. The restores write into the destination in
// place, so a test that needs the filtered pixels copies them before the call. The later tests
// cover an early stop, failed allocations and views that share one block of memory.
const int16_t kW = 36;
// The height has to exceed 128: the progress tests expect three polls, which fits one poll per
// started band of 64 rows (64 + 64 + 12 = 140). With 128 rows or fewer those counts would no
// longer fit.
const int16_t kH = 140;

// The weights add up to 256, so a grey keeps its value and white gives 255 * 256 >> 8 = 255. No
// clamp is needed.
int Luma(Pix32 p) { return (77 * p.red + 150 * p.green + 29 * p.blue) >> 8; }
// Rises to 254 at 127, stays at 254 for 128, then falls to 0 at 255. Results are always even and
// never reach 255.
int Fold(int v) { return v < 128 ? 2 * v : 2 * (255 - v); }

// Each ChannelFrom, written out.
const std::function<int(Pix32)> kFrom[15] = {
    [](Pix32 p) { return int(p.red); },
    [](Pix32 p) { return int(p.green); },
    [](Pix32 p) { return int(p.blue); },
    [](Pix32 p) { return int(p.alpha); },
    [](Pix32 p) { return Luma(p); },
    [](Pix32) { return 255; },
    [](Pix32) { return 0; },
    [](Pix32 p) { return 255 - p.red; },
    [](Pix32 p) { return 255 - p.green; },
    [](Pix32 p) { return 255 - p.blue; },
    [](Pix32 p) { return 255 - Luma(p); },
    [](Pix32 p) { return Fold(p.red); },
    [](Pix32 p) { return Fold(p.green); },
    [](Pix32 p) { return Fold(p.blue); },
    [](Pix32 p) { return Fold(Luma(p)); },
};

// The pixel with the channels of `mask` (0xAARRGGBB bytes) from `from`.
Pix32 Take(Pix32 to, Pix32 from, uint32_t mask) {
  // Bits outside the mask stay from `to`, so a mask of 0 returns `to` unchanged. This lets one
  // table of masks describe what each restore copies back.
  return Pix32::FromValue((to.Value() & ~mask) | (from.Value() & mask));
}

}  // namespace

// Compares MakeChannelBuffer with the kFrom table for each of the fifteen sources on random rows,
// then repeats chosen cases with literal numbers. The literals matter because Luma and Fold in
// this file could otherwise share a mistake with the mixer.
TEST(ChannelMixer, EveryChannelSourceOfTheShift) {
  PixWorld image(Box(kW, 8));
  FillRandom(image, 3);
  // Pix32 takes alpha first, so the second pixel is red 100, green 200, blue 255 and the third is
  // red 127, green 128, blue 0. The literal checks below rely on these positions.
  SetRow(image, 0, {Pix32(255, 255, 255, 255), Pix32(0, 100, 200, 255), Pix32(7, 127, 128, 0)});
  ChannelMixer mixer(image, image, kFromRed, kFromGreen, kFromBlue, kFromAlpha, 16);
  ASSERT_EQ(mixer.valid, 1);
  EXPECT_EQ(mixer.selection, &image);
  EXPECT_EQ(mixer.filterType, 16);
  EXPECT_EQ(mixer.width, kW);
  std::vector<unsigned char> out(kW);
  for (int32_t from = 0; from < 15; ++from)
    for (int32_t y = 0; y < 8; ++y) {
      mixer.MakeChannelBuffer(out.data(), image.RowAddress(y), static_cast<ChannelFrom>(from));
      for (int32_t x = 0; x < kW; ++x)
        ASSERT_EQ(out[x], kFrom[from](At(image, x, y))) << from << " " << x << "," << y;
    }
  // The examples: luma of white is 255; folds of 100, 200, 255, 127, 128.
  mixer.MakeChannelBuffer(out.data(), image.RowAddress(0), kFromLuma);
  EXPECT_EQ(out[0], 255);
  mixer.MakeChannelBuffer(out.data(), image.RowAddress(0), kFromFoldedRed);
  EXPECT_EQ(out[1], 200);  // red 100
  mixer.MakeChannelBuffer(out.data(), image.RowAddress(0), kFromFoldedGreen);
  EXPECT_EQ(out[1], 110);  // green 200
  EXPECT_EQ(out[2], 254);  // green 128
  mixer.MakeChannelBuffer(out.data(), image.RowAddress(0), kFromFoldedBlue);
  EXPECT_EQ(out[1], 0);    // blue 255
  mixer.MakeChannelBuffer(out.data(), image.RowAddress(0), kFromFoldedRed);
  EXPECT_EQ(out[2], 254);  // red 127
  // A value naming no channel writes nothing.
  std::fill(out.begin(), out.end(), 77);
  // The buffer was filled with 77 beforehand, so even a write of zeros would show.
  mixer.MakeChannelBuffer(out.data(), image.RowAddress(0), static_cast<ChannelFrom>(15));
  for (unsigned char b : out) ASSERT_EQ(b, 77);
}

// Runs the fast and the plain form on the same row and compares whole buffers, which makes the
// plain form the standard that the fast one has to match.
TEST(ChannelMixer, FastChannelBuffersEqualThePlainOnes) {
  // Widths 1..40 (whole blocks of sixteen and every tail), each ChannelFrom
  // and one that names no channel.
  for (int16_t w = 1; w <= 40; ++w) {
    PixWorld image(Box(w, 3));
    FillRandom(image, uint32_t(w));
    ChannelMixer mixer(image, image, kFromRed, kFromGreen, kFromBlue, kFromAlpha, 16);
    ASSERT_EQ(mixer.valid, 1);
    for (int32_t from = 0; from <= 15; ++from)
      for (int32_t y = 0; y < 3; ++y) {
        // Each buffer has one byte more than the row, and both start as 9. A fast form that writes
        // one byte past the width then differs from the plain one, and for the value 15 both must
        // leave the 9s alone.
        std::vector<unsigned char> fast(size_t(w) + 1, 9), plain(size_t(w) + 1, 9);
        mixer.MakeChannelBuffer(fast.data(), image.RowAddress(y), ChannelFrom(from));
        mixer.MakeChannelBufferPlain(plain.data(), image.RowAddress(y), ChannelFrom(from));
        ASSERT_EQ(fast, plain) << w << " " << from << " " << y;
      }
  }
}

// Red and green always name a real channel, while alpha and blue also meet 15, which must give 0.
// The steps pair different sources in one call, so a mix-up between output channels shows.
TEST(ChannelMixer, ShiftChannelsBuildsEachOutputChannel) {
  PixWorld image(Box(kW, 4));
  FillRandom(image, 8);
  std::vector<Pix32> line(kW);
  for (int32_t r = 0; r < 15; r += 2)
    for (int32_t a = 0; a < 17; a += 3) {
      const int32_t g = (r + 5) % 15;
      // For example, a = 6 gives b = 15, so blue is the unnamed one, while a = 15 gives b = 8 and
      // alpha is. The two are never unnamed in the same call.
      const int32_t b = (a + 9) % 16;  // 15 names no channel: 0
      ChannelMixer mixer(image, image, ChannelFrom(r), ChannelFrom(g), ChannelFrom(b),
                         ChannelFrom(a), 16);
      mixer.ShiftChannels(image.RowAddress(2), line.data());
      for (int32_t x = 0; x < kW; ++x) {
        const Pix32 s = At(image, x, 2);
        // The arguments run alpha, red, green, blue. The tests against 15 also keep kFrom, which
        // has fifteen entries, from being read past its end.
        const Pix32 expected(uint8_t(a < 15 ? kFrom[a](s) : 0), uint8_t(kFrom[r](s)),
                             uint8_t(kFrom[g](s)), uint8_t(b < 15 ? kFrom[b](s) : 0));
        ASSERT_EQ(line[x], expected) << r << " " << g << " " << b << " " << a;
      }
    }
}

// Runs whole images through the shift: first with every pixel selected at amount 0, where the
// result is the shifted pixel itself, then with a hard selection, then with amount 50.
TEST(ChannelMixer, ChannelShiftBackEnd) {
  PixWorld source(Box(kW, kH));
  FillRandom(source, 12);
  struct Case {
    ChannelFrom r, g, b, a;
    std::function<Pix32(Pix32)> expected;
  } cases[] = {
      {kFromRed, kFromGreen, kFromBlue, kFromAlpha, [](Pix32 s) { return s; }},
      {kFromBlue, kFromGreen, kFromRed, kFromAlpha,
       [](Pix32 s) { return Pix32(s.alpha, s.blue, s.green, s.red); }},
      {kFromRed, kFromGreen, kFromBlue, kFromFull,
       [](Pix32 s) { return Pix32(255, s.red, s.green, s.blue); }},
      {kFromRed, kFromGreen, kFromBlue, kFromEmpty,
       [](Pix32 s) { return Pix32(0, s.red, s.green, s.blue); }},
  };
  for (const Case& c : cases) {
    TopDown dest(kW, kH);
    TestHost host;
    ChannelShift(&host, source, dest.world, Settings(0, 0, 0), 0, c.r, c.g, c.b, c.a, 0);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        ASSERT_EQ(At(dest.world, x, y), c.expected(At(source, x, y))) << x << "," << y;
    EXPECT_EQ(host.GetProgressPolls(), 3);
  }
  // A hard selection leaves the unselected pixels as the source; amount 50
  // mixes half.
  TopDown dest(kW, kH);
  // This selection takes pixels whose red lies in 0..99, judged on the source and not on the
  // swapped result, hence s.red in the check below.
  ChannelShift(nullptr, source, dest.world, Settings(2, 0, 99), 0, kFromBlue, kFromGreen,
               kFromRed, kFromAlpha, 0);
  TopDown half(kW, kH);
  ChannelShift(nullptr, source, half.world, Settings(0, 0, 0), 50, kFromBlue, kFromGreen,
               kFromRed, kFromAlpha, 0);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const Pix32 s = At(source, x, y);
      const Pix32 swapped(s.alpha, s.blue, s.green, s.red);
      ASSERT_EQ(At(dest.world, x, y), s.red <= 99 ? swapped : s);
      // The shift rounds down for negative differences too. Red 10 and blue 21 give 10 + (1408 >>
      // 8) = 15 one way and 21 + (-1408 >> 8) = 21 - 6 = 15 the other. Alpha and green are mapped
      // to themselves, so they need no mixing.
      auto m = [](int a, int b) { return uint8_t(a + (((b - a) * 128) >> 8)); };
      ASSERT_EQ(At(half.world, x, y),
                Pix32(s.alpha, m(s.red, s.blue), s.green, m(s.blue, s.red)));
    }
}

// Each output choice keeps some filtered colours and copies the others back from the source. Alpha
// is in none of the masks, so it must stay as the destination had it.
TEST(ChannelMixer, RestoreByOutputChoice) {
  PixWorld source(Box(kW, 6));
  FillRandom(source, 4);
  const uint32_t kR = 0x00FF0000, kG = 0x0000FF00, kB = 0x000000FF;
  // Indexed by choice: entry 1 restores green and blue, so only red stays filtered, while entry 8
  // restores all three colours.
  const uint32_t restored[9] = {0, kG | kB, kR | kB, kR | kG, kB, kG, kR, 0, kR | kG | kB};
  for (int32_t choice = 0; choice < 10; ++choice) {
    // The difference computes new values instead of copying channels, so a mask cannot describe
    // it; the next test covers it.
    if (choice == kOutputDifference) continue;
    PixWorld dest(Box(kW, 6));
    FillRandom(dest, 5);
    const std::vector<Pix32> before = Pixels(dest);
    // Every pixel is selected at amount 0, so the selection brings nothing back and only the
    // restore by choice shows in the result.
    PixelChooser chooser(0, Settings(0, 0, 0), source);
    ChannelMixer mixer(source, dest, source, static_cast<OutputChannelChoice>(choice));
    mixer.CopySource(chooser);
    // Choice 9 lies beyond the table and must restore nothing.
    const uint32_t mask = choice < 9 ? restored[choice] : 0;
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < kW; ++x)
        ASSERT_EQ(At(dest, x, y), Take(before[size_t(y) * kW + x], At(source, x, y), mask))
            << choice;
  }
}

// Checks that the difference is taken before the selection is applied: a selected pixel shows the
// difference, and one outside the selection shows the plain source, not a difference.
TEST(ChannelMixer, DifferenceThenTheSelectionMixesTheSourceBack) {
  PixWorld source(Box(kW, 6));
  FillRandom(source, 14);
  for (int32_t hard = 0; hard < 2; ++hard) {
    PixWorld dest(Box(kW, 6));
    FillRandom(dest, 15);
    const std::vector<Pix32> filtered = Pixels(dest);
    PixelChooser chooser(0, hard ? Settings(3, 0, 120) : Settings(0, 0, 0), source);
    ChannelMixer mixer(source, dest, source, kOutputDifference);
    mixer.CopySource(chooser);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const Pix32 s = At(source, x, y);
        const Pix32 f = filtered[size_t(y) * kW + x];
        auto d = [](int a, int b) { return uint8_t(a > b ? a - b : b - a); };
        // Only the colours are differenced, and alpha stays that of the filtered pixel. Outside
        // the selection the source comes back whole, its alpha included.
        const Pix32 diff(f.alpha, d(s.red, f.red), d(s.green, f.green), d(s.blue, f.blue));
        const bool in = !hard || s.green <= 120;
        ASSERT_EQ(At(dest, x, y), in ? diff : s) << hard << " " << x << "," << y;
      }
  }
}

// Exercises the CopySource overload for BlurChannels, where the value names the channels that stay
// blurred and all the others, alpha included, come back from the source. The value 9 names nothing
// and must change nothing.
TEST(ChannelMixer, RestoreOfTheBlurredChannels) {
  PixWorld source(Box(kW, 6));
  FillRandom(source, 24);
  const uint32_t kR = 0x00FF0000, kG = 0x0000FF00, kB = 0x000000FF, kA = 0xFF000000;
  // The channels each value copies back from the source.
  const uint32_t restored[10] = {0,       kA,      kR | kG | kB, kG | kB | kA, kR | kB | kA,
                                 kR | kG | kA, kB | kA, kG | kA, kR | kA, 0};
  for (int32_t channels = 0; channels < 10; ++channels) {
    PixWorld dest(Box(kW, 6));
    FillRandom(dest, 25);
    const std::vector<Pix32> before = Pixels(dest);
    ChannelMixer mixer(source, dest, source, kOutputRGB);
    mixer.CopySource(static_cast<BlurChannels>(channels));
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < kW; ++x)
        ASSERT_EQ(At(dest, x, y),
                  Take(before[size_t(y) * kW + x], At(source, x, y), restored[channels]))
            << channels;
  }
}

// With no blur, mixing the source with itself changes nothing, so the result has to equal the
// source whatever the selection, the amount of 40 or the channels.
TEST(ChannelMixer, ChannelBlurWithBothRadiiZeroCopiesTheSource) {
  PixWorld source(Box(kW, kH));
  FillRandom(source, 34);
  const PcParms selections[] = {Settings(99, 0, 0), Settings(2, 0, 100, 20)};
  for (const PcParms& p : selections)
    for (int32_t channels = 0; channels < 9; ++channels) {
      TopDown dest(kW, kH);
      BlurSomePixels(nullptr, source, dest.world, source, 0, 0, p, 40, 0,
                     static_cast<BlurChannels>(channels));
      ASSERT_EQ(Pixels(dest.world), Pixels(source)) << channels;
    }
}

TEST(ChannelMixer, ChannelBlurIsTheBoxBlurKeptToTheSelection) {
  PixWorld source(Box(kW, kH));
  FillRandom(source, 44);
  struct Case {
    // Radii count in 1/256 of a pixel: 2304 is 9 whole pixels, and 300 is one pixel and 44/256.
    // The cases cover each axis alone, a wide blur and radii below one pixel.
    int32_t h, v;
  } radii[] = {{384, 512}, {512, 0}, {0, 300}, {2304, 2304}, {100, 1}};
  for (const Case& r : radii) {
    PixWorld blurred(source.Box());
    BoxBlurTwoPasses(source, blurred, r.h, r.v);
    // Every pixel selected: the box blur itself.
    TopDown all(kW, kH);
    TestHost host;
    BlurSomePixels(&host, source, all.world, source, r.h, r.v, Settings(0, 0, 0), 0, 0,
                   kBlurAll);
    ASSERT_EQ(Pixels(all.world), Pixels(blurred)) << r.h << " " << r.v;
    EXPECT_EQ(host.GetProgressPolls(), 3);
    // A hard selection: the source outside it.
    TopDown hard(kW, kH);
    // Selects blue from 100 to 255.
    BlurSomePixels(nullptr, source, hard.world, source, r.h, r.v, Settings(4, 100, 255), 0, 0,
                   kBlurAll);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const Pix32 s = At(source, x, y);
        ASSERT_EQ(At(hard.world, x, y), s.blue >= 100 ? At(blurred, x, y) : s);
      }
  }
  // 384 is the fractional box of radius 2 with weight 128; 512 the whole box
  // of radius 2: they differ.
  PixWorld a(source.Box()), b(source.Box());
  // Confirms that the random image tells the two radii apart; if they gave equal pixels, the cases
  // above could not catch a blur that rounds 384 up to 512.
  BoxBlurTwoPasses(source, a, 384, 0);
  BoxBlurTwoPasses(source, b, 512, 0);
  EXPECT_NE(Pixels(a), Pixels(b));
}

// Runs each partial choice from 1 to 8, not alpha alone. All are compared with one blur of all
// four channels, so choosing channels may only decide what is restored, never alter the blurred
// values.
TEST(ChannelMixer, ChannelBlurOfAlphaChangesOnlyAlpha) {
  PixWorld source(Box(kW, kH));
  FillRandom(source, 54);
  PixWorld blurred(source.Box());
  BoxBlurTwoPasses(source, blurred, 768, 768);
  for (int32_t channels = 1; channels < 9; ++channels) {
    TopDown dest(kW, kH);
    BlurSomePixels(nullptr, source, dest.world, source, 768, 768, Settings(0, 0, 0), 0, 0,
                   static_cast<BlurChannels>(channels));
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const Pix32 s = At(source, x, y);
        const Pix32 b = At(blurred, x, y);
        const Pix32 d = At(dest.world, x, y);
        // Blurred: 1 RGB, 2 A, 3 R, 4 G, 5 B, 6 RG, 7 RB, 8 GB.
        const bool red = channels == 1 || channels == 3 || channels == 6 || channels == 7;
        const bool green = channels == 1 || channels == 4 || channels == 6 || channels == 8;
        const bool blue = channels == 1 || channels == 5 || channels == 7 || channels == 8;
        const bool alpha = channels == 2;
        ASSERT_EQ(d.red, red ? b.red : s.red) << channels;
        ASSERT_EQ(d.green, green ? b.green : s.green) << channels;
        ASSERT_EQ(d.blue, blue ? b.blue : s.blue) << channels;
        ASSERT_EQ(d.alpha, alpha ? b.alpha : s.alpha) << channels;
      }
  }
}

// Shows the order of the steps: the blur fills the whole destination, the selection then mixes the
// source back row by row until the stop, and the channel restore still runs over the full height.
TEST(ChannelMixer, ChannelBlurRestoresEveryRowAfterAStop) {
  // The engine stops at row 64 (the blurred rows below stay as the blur left
  // them), but alpha comes back from the source on every row.
  PixWorld source(Box(kW, kH));
  FillRandom(source, 64);
  PixWorld blurred(source.Box());
  BoxBlurTwoPasses(source, blurred, 512, 512);
  TopDown dest(kW, kH);
  TestHost host;
  host.SetStopAfter(1);
  BlurSomePixels(&host, source, dest.world, source, 512, 512, Settings(2, 0, 100), 0, 0,
                 kBlurRGB);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const Pix32 s = At(source, x, y);
      // A pixel in row 70 with red 200 is outside the selection, yet keeps its blurred colours
      // because the mixing never got that far. In row 10 the same pixel would be the source again.
      Pix32 expected = y >= 64 || s.red <= 100 ? At(blurred, x, y) : s;
      expected.alpha = s.alpha;
      ASSERT_EQ(At(dest.world, x, y), expected) << x << "," << y;
    }
}

TEST(ChannelMixer, ShiftAndBlurWriteNothingWithoutTheirMemory) {
  // Every allocation of each back end fails in turn: the destination is left
  // as it was, or, when the failure met none, the result is whole. Every
  // refusal, the work image's too, shows the memory alert, and no box.
  PixWorld source(Box(kW, kH));
  FillRandom(source, 74);
  // The three runs take different paths: a shift with a partial amount, a blur limited to a
  // region, and a blur with both radii zero, which needs memory although it only copies.
  const std::function<void(Host*, const PixWorld&)> backEnds[] = {
      [&](Host* h, const PixWorld& d) {
        ChannelShift(h, source, d, Settings(1, 0, 150, 30), 20, kFromBlue, kFromFoldedRed,
                     kFromLuma, kFromFull, 0);
      },
      [&](Host* h, const PixWorld& d) {
        BlurSomePixels(h, source, d, source, 900, 300, Region(10, 0, 40, 10, 60, 18), 10, 0,
                       kBlurRedBlue);
      },
      [&](Host* h, const PixWorld& d) {
        BlurSomePixels(h, source, d, source, 0, 0, Region(13, 30, 120, 10, 60, 18), 0, 0,
                       kBlurAll);
      },
  };
  for (const auto& run : backEnds)
    EXPECT_GE(SweepAllocationFailures(run, kW, kH, true), 3);
}

TEST(ChannelMixer, ChannelBlurOfViewsThatShareMemory) {
  // A top-down and a bottom-up view of one block: the blur cannot run in
  // place, so it goes through a work image of the whole frame. Every pixel
  // selected: the destination view holds the blur of the source as it was.
  std::vector<Pix32> memory(size_t(kW) * kH);
  PixWorld down(kW, kH, kW * 4, memory.data());
  // The negative height makes this view bottom-up, so row 0 here is the last row of `down`.
  // Writing one view's first rows therefore overwrites source rows that the other still has to
  // read.
  PixWorld up(kW, -kH, kW * 4, memory.data());
  FillRandom(down, 84);
  PixWorld original(Box(kW, kH));
  // The copy has to be made before the blur, which overwrites the shared block and leaves no
  // source to compute the expected image from.
  CopyInto(original, down);
  PixWorld blurred(Box(kW, kH));
  BoxBlurTwoPasses(original, blurred, 640, 384);
  BlurSomePixels(nullptr, down, up, down, 640, 384, Settings(0, 0, 0), 0, 0, kBlurAll);
  EXPECT_EQ(Pixels(up), Pixels(blurred));
  // In place (the filters' usual call with a source that is not a copy):
  // the source is the blurred image by the time the selection, the amount
  // and the restore read it, so the result is the blur everywhere.
  FillRandom(down, 85);
  CopyInto(original, down);
  BoxBlurTwoPasses(original, blurred, 2304, 700);
  BlurSomePixels(nullptr, down, down, down, 2304, 700, Settings(2, 0, 150, 30), 20, 0,
                 kBlurGreenBlue);
  // Red is blurred as well, although kBlurGreenBlue would normally restore it: the restore copies
  // red from the image that has already been blurred.
  EXPECT_EQ(Pixels(down), Pixels(blurred));
}
