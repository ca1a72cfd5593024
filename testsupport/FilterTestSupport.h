// Images of the filter tests: owned (bottom-up) worlds filled with seeded
// pixels, top-down views of memory of their own, and snapshots to compare.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Captured.h"
#include "ChooserSupport.h"
#include "PixWorld.h"
#include "PixelChooser.h"
#include "SeededNumbers.h"
#include "TestHost.h"
#include "Thrown.h"
#include "UMemoryFaults.h"

// The generator of the tests' pixels.
using Lcg = SeededLcg;

// Every pixel of image row y, left to right, row after row.
inline std::vector<Pix32> Pixels(const PixWorld& w) {
  std::vector<Pix32> out;
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) out.push_back(w.RowAddress(y)[x]);
  return out;
}

inline Pix32 At(const PixWorld& w, int32_t x, int32_t y) { return w.RowAddress(y)[x]; }

// Seeded pixels of every value, alpha included.
inline void FillRandom(const PixWorld& w, uint32_t seed) {
  Lcg g{seed};
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) w.RowAddress(y)[x] = Pix32::FromValue(g.Next());
}

inline void FillWith(const PixWorld& w, Pix32 p) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) w.RowAddress(y)[x] = p;
}

// Copies b's pixels into a (the same size).
inline void CopyInto(const PixWorld& a, const PixWorld& b) {
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) a.RowAddress(y)[x] = b.RowAddress(y)[x];
}

// A top-down world over memory it keeps alive.
struct TopDown {
  std::vector<Pix32> memory;
  PixWorld world;
  TopDown(int16_t width, int16_t height)
      : memory(size_t(width) * size_t(height)),
        world(width, height, int16_t(width * 4), memory.data()) {}
};

// s + (((l - s) x w) >> 8) per byte, on signed values with an arithmetic
// shift: the engine's mix of a filtered pixel l into the source pixel s.
inline Pix32 Mix(Pix32 s, Pix32 l, int32_t w) {
  auto m = [w](int a, int b) { return uint8_t(a + (((b - a) * w) >> 8)); };
  return Pix32(m(s.alpha, l.alpha), m(s.red, l.red), m(s.green, l.green), m(s.blue, l.blue));
}

// The weights a chooser gives each row, from a chooser of its own.
inline std::vector<std::vector<int32_t>> Weights(const PcParms& p, const PixWorld& source) {
  PixelChooser c(0, p, source);
  std::vector<std::vector<int32_t>> rows;
  for (int32_t y = 0; y < source.Height(); ++y) {
    c.ComputeLineBlends(y);
    rows.emplace_back(c.lineBlends, c.lineBlends + c.width);
  }
  return rows;
}

// An identity table with a twist that moves every value (v -> 255 - v).
inline void InvertTable(uint8_t* t) {
  for (int32_t v = 0; v < 256; ++v) t[v] = uint8_t(255 - v);
}

// Seeded tables.
inline void RandomTable(uint8_t* t, uint32_t seed) {
  Lcg g{seed};
  for (int32_t v = 0; v < 256; ++v) t[v] = uint8_t(g.Next() >> 24);
}

// Runs a back end into a destination of width x height (seeded pixels) with
// each of its allocations failing in turn, until a run meets none. A run
// whose failure met an allocation leaves the destination as it was, whether
// it returns or throws the memory failure; any other gives the whole result.
// A refusal met and not thrown posts the memory alert once or nothing (with
// alerting, once: the back end says so whenever it leaves its step out); a
// thrown one posts none (its caller tells); no run shows a box. Answers how
// many runs met a failure.
inline int32_t SweepAllocationFailures(const std::function<void(Host*, const PixWorld&)>& run,
                                       int16_t width, int16_t height, bool alerting = false) {
  TopDown whole(width, height);
  FillRandom(whole.world, 9);
  run(nullptr, whole.world);
  const std::vector<Pix32> wholePixels = Pixels(whole.world);
  int32_t failedRuns = 0;
  for (int32_t skip = 0;; ++skip) {
    TopDown dest(width, height);
    FillRandom(dest.world, 9);
    const std::vector<Pix32> before = Pixels(dest.world);
    TestHost host;
    bool met;
    int32_t thrown;
    {
      StMemoryFaults faults(skip, 1);
      thrown = ThrownCode([&] { run(&host, dest.world); });
      met = UMemoryFaults::Pending() == 0;
    }
    EXPECT_TRUE(thrown == 0 || (met && thrown == memFullErr)) << skip << " threw " << thrown;
    if (met) {
      ++failedRuns;
      EXPECT_EQ(Pixels(dest.world), before) << skip;
    } else {
      EXPECT_EQ(Pixels(dest.world), wholePixels) << skip;
    }
    // A refusal the back end meets itself says so with the memory alert (3),
    // once and alone; the run that meets none posts nothing.
    if (met && thrown == 0 && alerting) {
      EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3}) << skip;
    } else if (met && thrown == 0) {
      EXPECT_TRUE(host.GetAlerts().empty() || host.GetAlerts() == std::vector<int16_t>{3}) << skip;
    } else {
      EXPECT_TRUE(host.GetAlerts().empty()) << skip;
    }
    EXPECT_TRUE(Captured::Boxes().empty()) << skip;
    Captured::Clear();
    if (!met || ::testing::Test::HasFailure()) break;
  }
  return failedRuns;
}
