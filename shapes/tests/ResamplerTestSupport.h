// Helpers of the aspect, rotate and scaled resampler tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "PixWorld.h"
#include "PixelAreaTestSupport.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace ResamplerTest {

// What a destination holds before drawing; no resampler writes it in these
// tests' pictures by chance.
constexpr Pix32 kSentinel(1, 2, 3, 4);

// Every pixel, row 0 first.
inline std::vector<Pix32> Pixels(const PixWorld& w) {
  std::vector<Pix32> p;
  for (int32_t y = 0; y < w.Height(); ++y)
    p.insert(p.end(), w.RowAddress(y), w.RowAddress(y) + w.Width());
  return p;
}

// n when rows 0 .. n - 1 were written (some pixel is not the sentinel) and
// every later row holds only the sentinel; -1 for any other pattern.
inline int32_t DrawnRows(const PixWorld& w) {
  int32_t drawn = 0;
  bool untouchedSeen = false;
  for (int32_t y = 0; y < w.Height(); ++y) {
    bool written = false;
    for (int32_t x = 0; x < w.Width(); ++x) written = written || w.RowAddress(y)[x] != kSentinel;
    if (written && untouchedSeen) return -1;
    if (written) ++drawn;
    untouchedSeen = untouchedSeen || !written;
  }
  return drawn;
}

// A stop request: with `workers` pool workers (0: none) and the host asking
// to stop after `stopAfter` polls (-1: never), `drawn` rows are written and
// the host is polled `polls` times.
struct StopCase {
  int32_t workers, stopAfter, drawn, polls;
};

// draw(host, dest) for each case into a fresh width x height destination.
template <typename Draw>
void ExpectStops(const std::vector<StopCase>& cases, int16_t width, int16_t height, Draw draw) {
  for (const StopCase& c : cases) {
    TestHost host;
    host.SetWorkers(c.workers);
    host.SetStopAfter(c.stopAfter);
    std::unique_ptr<PixWorld> dest(PixelAreaTest::MakeUniform(width, height, kSentinel));
    draw(host, *dest);
    EXPECT_EQ(DrawnRows(*dest), c.drawn) << c.workers << " " << c.stopAfter;
    EXPECT_EQ(host.GetProgressPolls(), c.polls) << c.workers << " " << c.stopAfter;
  }
}

// Refuses the memory block (a table) after `skip` others, for skip = 0,
// 1 ..., while make(host) builds a resampler into dest, until one comes out
// valid; each invalid one must draw nothing through draw(resampler) and no
// alert may be posted (the caller reports the failure). Answers how many
// were refused, with no pool and with two workers (the same count).
template <typename Make, typename Draw>
int32_t CountRefusals(const PixWorld& dest, Make make, Draw draw) {
  int32_t counts[2] = {0, 0};
  for (int32_t k = 0; k < 2; ++k) {
    TestHost host;
    host.SetWorkers(2 * k);
    for (int32_t skip = 0; skip < 20; ++skip) {
      StMemoryFaults faults(skip, 1, UMemoryFaults::kBlocks);
      auto resampler = make(host);
      if (resampler->valid) break;
      ++counts[k];
      draw(*resampler);
      EXPECT_EQ(DrawnRows(dest), 0) << skip;
    }
    EXPECT_EQ(host.CountAlerts(3), 0);
  }
  EXPECT_EQ(counts[0], counts[1]);
  return counts[0];
}

}  // namespace ResamplerTest
