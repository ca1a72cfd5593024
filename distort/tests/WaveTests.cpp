/*
 * Renders small noise images through Wave and compares the result pixel by pixel with the source,
 * with rows worked out by hand, or with a second render of the same settings. Most tests take a
 * settings block from Busy, change a few fields and pass it with a Call to Render, which prepares
 * a host and returns the new destination. Wave converts the block in place, so a block is copied
 * or rebuilt before a render that must start from the same settings. Destinations made by Render
 * begin filled with kUntouched, which lets a test tell pixels never written from pixels drawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Bulge.h"
#include "ChooserSupport.h"
#include "NoiseImages.h"
#include "PixelApplyModes.h"
#include "PixelChooser.h"
#include "ProcessMap.h"
#include "ProgressRecordingHost.h"
#include "RefusalSweep.h"
#include "TestHost.h"
#include "Wave.h"
#include "WaveBlocks.h"
#include "WaveSupport.h"
#include "Wavetables.h"

namespace {

// The defaults give a full quality render of a whole frame on the calling thread, with no stop and
// no choosers. The chooser list is only borrowed, so the caller's array must outlive the render.
struct Call {
  RenderQuality quality = kQualityFull;
  int32_t workers = 0;
  bool fields = false;
  // How many progress polls pass before the host asks for a stop: 0 stops at the first poll, 1 at
  // the second, and the default of -1 lets the render finish.
  int32_t stopAfter = -1;
  PixelChooser** choosers = nullptr;
  int32_t chooserCount = 0;
};

// The wave of `source` into a fresh destination first filled with
// kUntouched; the block as Wave leaves it goes back in `block`.
PixWorld Render(const PixWorld& source, WaveBackEndDataBlock& block, const Call& c,
                TestHost* seen = nullptr, ShortRect box = ShortRect{0, 0, 0, 0}) {
  // Used when the caller passes no host. A test that wants to read the poll count afterwards
  // passes its own, since this one is gone on return.
  TestHost own;
  TestHost& host = seen != nullptr ? *seen : own;
  host.SetWorkers(c.workers);
  host.SetFieldRendering(c.fields);
  host.SetStopAfter(c.stopAfter);
  // A bottom of 0 stands for "the same box as the source", so a destination without rows cannot be
  // asked for through Render.
  if (box.bottom == 0) box = source.Box();
  PixWorld out = Untouched(box);
  Wave(&host, source, out, block, c.quality, c.fields, c.choosers, c.chooserCount, nullptr);
  return out;
}

// A block with a wave, a decay, pinning and a shaded light.
WaveBackEndDataBlock Busy(int32_t W, int32_t H, bool lit) {
  WaveSettings s;
  s.Set(81, 0.04f).Set(82, 0.02f).Set(83, 0.07f).Set(84, 35.0f).Set(86, 20.0f);
  s.Set(243, 0.1f).Set(244, 0.2f).Set(245, 0.9f).Set(246, 0.7f).Set(247, 30.0f);
  // Setting 236 alone depends on `lit`; a lit and an unlit block are otherwise built from the same
  // settings.
  s.Set(236, lit ? 70.0f : 0.0f).Set(240, 60.0f).Set(241, 40.0f);
  s.colour = Pix32(255, 250, 200, 90);
  s.lightMode = 4;
  return MakeWaveBlock(W, H, s);
}

}  // namespace

TEST(Wave, NoDisplacementAndNoLightCopiesTheSource) {
  const PixWorld source = Noise(37, 23);
  WaveBackEndDataBlock b = Busy(37, 23, false);
  b.amplitude = 0.0f;
  b.crossAmplitude = 0.0f;
  // These values would show if the early return were missed: the unit conversion raises a
  // wavelength below one pixel to 1, so one that is still 0 after the render proves the conversion
  // never ran.
  b.units = 3;
  b.wavelength = 0.0f;
  b.direction = NAN;
  for (RenderQuality q : {kQualityDraft, kQualityFull}) {
    Call c;
    c.quality = q;
    WaveBackEndDataBlock copy = b;
    EXPECT_TRUE(SameRows(Render(source, copy, c), source));
    EXPECT_EQ(copy.wavelength, 0.0f);  // returned before the units
  }
  // Into a larger destination: the source's pixels, the rest untouched.
  WaveBackEndDataBlock copy = b;
  // The box is top, left, bottom, right: 25 rows of 40 pixels, against a source of 23 rows of 37.
  const PixWorld out = Render(source, copy, Call(), nullptr, ShortRect{0, 0, 25, 40});
  for (int32_t r = 0; r < 25; ++r)
    for (int32_t x = 0; x < 40; ++x)
      EXPECT_EQ(out.RowAddress(r)[x], r < 23 && x < 37 ? source.RowAddress(r)[x] : kUntouched);
}

TEST(Wave, LightWithoutDisplacementCopiesEachRowThenLightsIt) {
  const int16_t W = 41, H = 29;
  const PixWorld source = Noise(W, H);
  WaveBackEndDataBlock b = Busy(W, H, true);
  b.amplitude = 0.0f;
  b.crossAmplitude = 0.0f;
  // Without light this would fall back to the plain copy, and the rows worked out below would
  // prove nothing about lighting.
  ASSERT_GT(b.lightIntensity, 0);
  for (RenderQuality q : {kQualityDraft, kQualityFull}) {
    Call c;
    c.quality = q;
    WaveBackEndDataBlock used = b;
    const PixWorld out = Render(source, used, c);
    // The rows by hand: a copy lit by the levels of the upper corner row in
    // draft, of the lower one at full quality.
    TestHost host;
    WaveTable table;
    // Built from the block as Wave left it, so the support here works from the converted values.
    MakeWaveTable(table, used);
    FixedWaveSupport support(&host, 0, used, &table, 0.0f, W, H, nullptr, 0, nullptr);
    ASSERT_EQ(support.valid, 1);
    ASSERT_EQ(support.distorts, 0);
    // A row of W pixels has W + 1 corners, hence the extra entry in both arrays.
    std::vector<Fixed24Point> corners(W + 1);
    std::vector<int32_t> levels(W + 1);
    int32_t changed = 0;
    for (int32_t r = 0; r < H; ++r) {
      // At full quality the last row asks for corner row H, one past the last pixel row; in draft
      // the rows asked for end at H - 1.
      support.WaveLineSource(q == kQualityFull ? r + 1 : r, corners.data(), levels.data());
      std::vector<Pix32> row(source.RowAddress(r), source.RowAddress(r) + W);
      ApplyPixelLineAmbient(row.data(), b.lightColour, W, levels.data(),
                            PixelApplyMode(b.lightApplyMode), 256);
      for (int32_t x = 0; x < W; ++x) {
        ASSERT_EQ(out.RowAddress(r)[x], row[size_t(x)]) << q << " " << r << " " << x;
        changed += row[size_t(x)] != source.RowAddress(r)[x];
      }
    }
    // Keeps the comparison from passing on a light that does nothing: more than 297 of the 1189
    // pixels must differ from the source.
    EXPECT_GT(changed, W * H / 4);
  }
}

TEST(Wave, UnitsScaleTheAmplitudesAndTheWavelength) {
  const int16_t W = 40, H = 20;
  const PixWorld source = Noise(W, H);
  // The factors expected for each unit. Units 7 stands for a value outside 0 to 3 and must act
  // like 1, leaving everything as given.
  struct Case {
    uint8_t units;
    float amplitude;  // times the given
    float wavelength;
  } cases[] = {{0, 0.1f, 1.0f}, {1, 1.0f, 1.0f}, {2, 10.0f, 5.0f}, {3, 100.0f, 100.0f},
               {7, 1.0f, 1.0f}};
  for (const Case& k : cases) {
    WaveBackEndDataBlock b = Busy(W, H, false);
    // 4 pixels here, which the factors turn into 4, 4, 20, 400 and 4. All stay above one pixel, so
    // the minimum tested at the end does not disturb these cases.
    b.wavelength = 0.1f * W;
    b.amplitude = 0.5f;
    b.crossAmplitude = 0.25f;
    b.units = k.units;
    WaveBackEndDataBlock used = b;
    const PixWorld out = Render(source, used, Call());
    EXPECT_FLOAT_EQ(used.amplitude, 0.5f * k.amplitude) << int(k.units);
    EXPECT_FLOAT_EQ(used.crossAmplitude, 0.25f * k.amplitude) << int(k.units);
    EXPECT_FLOAT_EQ(used.wavelength, 0.1f * W * k.wavelength) << int(k.units);
    // The converted block as it stands renders the same.
    WaveBackEndDataBlock plain = used;
    // Units 1 multiply by 1, so the already converted values are not scaled a second time.
    plain.units = 1;
    EXPECT_TRUE(SameRows(Render(source, plain, Call()), out)) << int(k.units);
  }
  // units 2 of 0.1 W is half the width.
  WaveBackEndDataBlock b = Busy(W, H, false);
  b.wavelength = 0.1f * W;
  b.units = 2;
  Render(source, b, Call());
  EXPECT_FLOAT_EQ(b.wavelength, 0.5f * W);
  // Below one pixel after the units: one pixel.
  b = Busy(W, H, false);
  b.wavelength = 0.3f;
  b.units = 1;
  Render(source, b, Call());
  EXPECT_EQ(b.wavelength, 1.0f);
}

TEST(Wave, AWholePixelShiftReadsTheNextColumnAndTheEdgeGoesTransparent) {
  // A square wave is 1.0 over its first half period: with a wavelength of
  // twice the width every corner moves exactly one pixel right.
  const int16_t W = 30, H = 12;
  const PixWorld source = Noise(W, H);
  WaveBackEndDataBlock b = Busy(W, H, false);
  b.waveForm = kWaveSquare;
  b.amplitude = 1.0f;
  b.crossAmplitude = 0.0f;
  b.wavelength = 2.0f * W;
  b.direction = 0.0f;
  b.phase = 0.0f;
  b.pinMode = 0;
  // Keeps the wave at full strength to the end of the decay; a weaker wave would shift by less
  // than a whole pixel.
  b.decayEndLevel = 1.0f;
  for (RenderQuality q : {kQualityDraft, kQualityFull}) {
    Call c;
    c.quality = q;
    WaveBackEndDataBlock used = b;
    const PixWorld out = Render(source, used, c);
    for (int32_t r = 0; r < H; ++r) {
      // Stops at column W - 2, the last one whose right neighbour is still in the source.
      for (int32_t x = 0; x + 1 < W; ++x)
        ASSERT_EQ(out.RowAddress(r)[x], source.RowAddress(r)[x + 1]) << q << " " << r << " " << x;
      // The last pixel's corner lies at 256 x W: inside the draft test, but
      // it rounds to column W, outside the source.
      if (q == kQualityDraft) {
        // Draft must give exactly the transparent pixel, while at full quality only the alpha is
        // fixed and the colour is left open.
        EXPECT_EQ(out.RowAddress(r)[W - 1], Pix32::Transparent);
      } else {
        EXPECT_EQ(out.RowAddress(r)[W - 1].alpha, 0);
      }
    }
  }
}

TEST(Wave, ThePoolAndTheCallingThreadDrawTheSameBytes) {
  const int16_t W = 97, H = 61;
  const PixWorld source = Noise(W, H);
  for (bool lit : {false, true}) {
    for (RenderQuality q : {kQualityDraft, kQualityFull}) {
      for (bool fields : {false, true}) {
        Call c;
        c.quality = q;
        c.fields = fields;
        WaveBackEndDataBlock b = Busy(W, H, lit);
        const PixWorld alone = Render(source, b, c);
        // Two renders that both did nothing would also match, so the reference must differ from
        // the source and have every pixel written.
        EXPECT_FALSE(SameRows(alone, source));
        EXPECT_FALSE(AnyUntouched(alone));
        for (int32_t workers : {1, 2, 4}) {
          c.workers = workers;
          // A fresh block, because the render above has already converted `b`.
          WaveBackEndDataBlock again = Busy(W, H, lit);
          EXPECT_TRUE(SameRows(Render(source, again, c), alone))
              << lit << " " << q << " " << fields << " " << workers;
        }
      }
    }
  }
}

TEST(Wave, AStopBeforeTheFirstRowLeavesTheBandAndALaterOneTheRestOfIt) {
  const int16_t W = 30, H = 100;
  const PixWorld source = Noise(W, H);
  Call c;
  c.stopAfter = 0;
  WaveBackEndDataBlock b = Busy(W, H, true);
  TestHost host;
  EXPECT_TRUE(AllUntouched(Render(source, b, c, &host)));
  // The single poll comes before row 0, and the stop ends the render there.
  EXPECT_EQ(host.GetProgressPolls(), 1);
  // Stopped before row 64: rows 0..63 drawn as a whole render draws them.
  c.stopAfter = 1;
  WaveBackEndDataBlock whole = Busy(W, H, true);
  const PixWorld all = Render(source, whole, Call());
  b = Busy(W, H, true);
  const PixWorld part = Render(source, b, c);
  for (int32_t r = 0; r < H; ++r) {
    for (int32_t x = 0; x < W; ++x) {
      ASSERT_EQ(part.RowAddress(r)[x], r < 64 ? all.RowAddress(r)[x] : kUntouched) << r;
    }
  }
  // Jobs on the pool never ask.
  c.workers = 2;
  b = Busy(W, H, true);
  TestHost pooled;
  // `c` still asks for a stop after one poll. Had the jobs polled, the picture could have been cut
  // short at row 64; instead it matches the whole render.
  EXPECT_TRUE(SameRows(Render(source, b, c, &pooled), all));
  EXPECT_EQ(pooled.GetProgressPolls(), 0);
}

TEST(Wave, ItsJobsTellTheHostOneDoneWhileTheDestinationHasPixels) {
  // 130 rows on the calling thread: polls before rows 0, 64 and 128, each
  // (1, 0) since the destination holds pixel memory; full quality and draft.
  const int16_t W = 21, H = 130;
  const PixWorld source = Noise(W, H);
  for (RenderQuality quality : {kQualityFull, kQualityDraft}) {
    Call c;
    c.quality = quality;
    WaveBackEndDataBlock b = Busy(W, H, true);
    ProgressRecordingHost host;
    Render(source, b, c, &host);
    const std::vector<ProgressRecordingHost::Poll> expected(3, {1, 0});
    EXPECT_EQ(host.GetPolls(), expected) << quality;
  }
}

TEST(Wave, AChooserThatSelectsNothingKeepsTheSource) {
  const int16_t W = 33, H = 21;
  const PixWorld source = Noise(W, H);
  PixelChooser none(0, Settings(99, 0, 0), source);
  PixelChooser* list[1] = {&none};
  for (RenderQuality q : {kQualityDraft, kQualityFull}) {
    Call c;
    c.quality = q;
    c.choosers = list;
    c.chooserCount = 1;
    // Unlit but with its wave intact, so it is the chooser's zero weights that keep the source and
    // not the early return for a block without displacement.
    WaveBackEndDataBlock b = Busy(W, H, false);
    EXPECT_TRUE(SameRows(Render(source, b, c), source)) << q;
  }
}

TEST(Wave, ChoosersAndAProcessMapWeighTheSameOnThePool) {
  const int16_t W = 61, H = 45;
  const PixWorld source = Noise(W, H);
  PixelChooser ellipse(0, Region(10, 0.1f, 0.4f, 0.2f, 0.5f, 0.4f), source);
  PixelChooser bright(0, Settings(1, 60, 255, 40), source);
  PixelChooser* list[2] = {&ellipse, &bright};
  // The map takes its height before its width, the reverse of Noise.
  ProcessMap map(H, W, false, true);
  // Weights spread over 0 to 4096, differing from pixel to pixel; for example row 1, column 2 gets
  // 97 + 62 = 159.
  for (int32_t r = 0; r < H; ++r)
    for (int32_t x = 0; x < W; ++x) map.Row(r)[x] = (r * 97 + x * 31) % 4097;
  for (bool lit : {false, true}) {
    for (RenderQuality q : {kQualityDraft, kQualityFull}) {
      PixWorld alone(source.Box()), pooled(source.Box()), free(source.Box());
      for (int32_t workers : {0, 3}) {
        TestHost host;
        host.SetWorkers(workers);
        WaveBackEndDataBlock b = Busy(W, H, lit);
        Wave(&host, source, workers == 0 ? alone : pooled, b, q, false, list, 2, &map);
      }
      EXPECT_TRUE(SameRows(alone, pooled)) << lit << " " << q;
      // Without the weights the wave moves more pixels.
      TestHost host;
      WaveBackEndDataBlock b = Busy(W, H, lit);
      Wave(&host, source, free, b, q, false, nullptr, 0, nullptr);
      // Counts the pixels equal to the source with and without the weights. The weighed render
      // must keep over 274 more of the 2745, which shows that the choosers and the map really hold
      // the wave back.
      int32_t keptWeighed = 0, keptFree = 0;
      for (int32_t r = 0; r < H; ++r) {
        for (int32_t x = 0; x < W; ++x) {
          keptWeighed += alone.RowAddress(r)[x] == source.RowAddress(r)[x];
          keptFree += free.RowAddress(r)[x] == source.RowAddress(r)[x];
        }
      }
      EXPECT_GT(keptWeighed, keptFree + W * H / 10) << lit << " " << q;
    }
  }
}

TEST(Wave, ADestinationOfAnotherSizeIsNotDrawn) {
  const PixWorld source = Noise(30, 20);
  WaveBackEndDataBlock b = Busy(30, 20, true);
  // One column too narrow, then below one row too tall. A plain copy accepts a larger destination,
  // but a wave that displaces pixels needs the source's exact size.
  EXPECT_TRUE(AllUntouched(Render(source, b, Call(), nullptr, ShortRect{0, 0, 20, 29})));
  b = Busy(30, 20, true);
  EXPECT_TRUE(AllUntouched(Render(source, b, Call(), nullptr, ShortRect{0, 0, 21, 30})));
}

TEST(WaveAndBulge, AChooserOfAnotherSizeDrawsNothingWithoutTheMemoryAlert) {
  // The supports cannot weigh the corners with a chooser of another image's
  // size: settings they cannot render, not a want of memory (a support
  // refused its memory alerts: RefusedMemoryDrawsAllOrNothing of each).
  const int16_t W = 26, H = 19;
  const PixWorld source = Noise(W, H);
  // One column wider than the source is enough to make the chooser unusable.
  const PixWorld other = Noise(W + 1, H);
  PixelChooser wrong(0, Settings(1, 60, 255, 40), other);
  PixelChooser* list[1] = {&wrong};
  // Both effects sit behind one signature, so the same checks run on each with its own host and
  // destination.
  const std::function<void(TestHost&, const PixWorld&)> backEnds[] = {
      [&](TestHost& host, const PixWorld& out) {
        WaveBackEndDataBlock b = Busy(W, H, true);
        Wave(&host, source, out, b, kQualityFull, false, list, 1, nullptr);
      },
      [&](TestHost& host, const PixWorld& out) {
        FixedBulge(&host, source, out, 0.04f, 0.0195f, 0.25f, 0.0f, 1.0f, 0.0f, kPinNone, 0.5f, 0.5f,
                   kFilterArea, 0, kQualityFull, nullptr, 0.5f, list, 1, false);
      },
  };
  for (const auto& run : backEnds) {
    TestHost host;
    PixWorld out = Untouched(source.Box());
    run(host, out);
    EXPECT_TRUE(AllUntouched(out));
    // Alert 3 is the memory alert; leaving the destination untouched for a bad chooser must not
    // raise it.
    EXPECT_EQ(host.CountAlerts(3), 0);
  }
}

TEST(Wave, RefusedMemoryDrawsAllOrNothing) {
  const int16_t W = 26, H = 19;
  const PixWorld source = Noise(W, H);
  const WaveBackEndDataBlock block = Busy(W, H, false);
  for (RenderQuality q : {kQualityDraft, kQualityFull}) {
    for (int32_t workers : {0, 2}) {
      SCOPED_TRACE(testing::Message() << "quality " << int(q) << ", " << workers << " workers");
      Call c;
      c.quality = q;
      c.workers = workers;
      WaveBackEndDataBlock b = block;
      const PixWorld reference = Render(source, b, c);
      const RefusalTally tally = SweepRefusals(reference, workers, [&](TestHost& host, const PixWorld& out) {
        // Each run of the sweep starts from the same settings, since Wave changes the block it
        // receives.
        WaveBackEndDataBlock used = block;
        Wave(&host, source, out, used, q, false, nullptr, 0, nullptr);
      });
      // The lower bounds make sure the sweep really refused memory many times, and the last check
      // ties the number of alerts to the number of runs that drew nothing.
      EXPECT_GT(tally.runs, 25);
      EXPECT_GT(tally.nothing, 20);
      EXPECT_EQ(tally.alerts, tally.nothing);
    }
  }
}

TEST(Wave, HostileBlocksRenderTheSameOnThePoolAndAlone) {
  const int16_t W = 24, H = 18;
  const PixWorld source = Noise(W, H);
  const float wild[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 4e9f, -3e7f, 0.0f, 1e-30f};
  // A fixed seed makes each run repeat the same 200 blocks, so the `n` printed on failure
  // identifies a case that can be reproduced.
  uint32_t seed = 2024;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short cycles, so they are dropped before the
    // callers take remainders.
    return seed >> 8;
  };
  for (int32_t n = 0; n < 200; ++n) {
    WaveBackEndDataBlock b = Busy(W, H, next() % 2 == 0);
    // Pointers into this round's `b`. The 16 entries must match the remainder used below, as must
    // the 9 wild values.
    float* fields[] = {&b.amplitude,    &b.crossAmplitude, &b.wavelength,   &b.direction,
                       &b.phase,        &b.chaos,          &b.chaosVariant, &b.waveDistortion,
                       &b.lightAngle,   &b.lightHeight,    &b.decayStartX,  &b.decayEndY,
                       &b.decayEndLevel, &b.pinAmount,     &b.lightCurve,   &b.lightFall};
    // The same field may be picked twice, so a block gets between one and three wild values.
    for (int32_t k = 0; k < 3; ++k) *fields[next() % 16] = wild[next() % 9];
    b.units = uint8_t(next() % 6);
    b.waveForm = uint8_t(next());
    b.pinMode = uint8_t(next() % 12);
    b.lightApplyMode = uint8_t(next() % 30);
    // The unsigned product wraps, so the intensity can turn out huge or negative.
    if (next() % 4 == 0) b.lightIntensity = int32_t(next() * 977u);
    // Gives amounts from -50 to 349, so negative ones are tried too.
    if (next() % 5 == 0) b.amount = int32_t(next() % 400) - 50;
    Call c;
    c.quality = next() % 2 == 0 ? kQualityFull : kQualityDraft;
    c.fields = next() % 3 == 0;
    // Copied once all fields are set, so both renders start from identical blocks although each
    // converts its own.
    WaveBackEndDataBlock b1 = b, b2 = b;
    const PixWorld alone = Render(source, b1, c);
    c.workers = 2;
    // Only agreement between the pool and the calling thread is checked; what such a block should
    // look like is left open.
    ASSERT_TRUE(SameRows(Render(source, b2, c), alone)) << n;
  }
}
